#pragma once

// The filter-design kit's filter: a design (a parameter set turned into a cascade of
// sections) run in place over one or two channels of float blocks, with the state in double
// precision. Parameters are set by id. One thread at a time (the owner's); process() and
// reset() allocate nothing.
//
// With a transition length, a parameter change crossfades from the running filter to one
// designed for the new parameters, over that many processed samples. The new filter is
// first run from silence over the last inputs, so that it joins in near its settled state.
// (Swapping coefficients under a running direct-form state instead leaves that state
// inconsistent with the new poles: near DC it rings for seconds at hundreds of times the
// input level.) Changes made between two blocks make one crossfade, starting with the next
// block; a change that arrives during a crossfade starts the next one when it ends.
// An order change, and every change on a design without a transition length, applies at
// once and keeps the state.

#include "engine/dsp/filterdesign/Biquad.h"

#include <initializer_list>

namespace velta::Dsp
{

// Parameter ids, shared by every design that has the parameter.
enum ParamId : int
{
    idSampleRate = 0,
    idFrequency = 1,    // cutoff of a low- or high-pass, centre of a band, all-pass frequency (Hz)
    idQ = 2,
    idBandwidthHz = 4,
    idOrder = 7,
    idRippleDb = 8      // Chebyshev I pass-band ripple, positive dB
};

static constexpr int maxParams = 8;

// Values in a design's own parameter order (see getParamId).
using Params = std::array<double, maxParams>;

enum class StateForm
{
    directFormI,    // x[n-1], x[n-2], y[n-1], y[n-2] per section
    directFormII    // w[n-1], w[n-2] per section
};

class Filter
{
public:
    static constexpr int maxChannels = 2;

    // The delay elements of one section, the channels of each side by side so that a
    // two-channel pass loads them as one pair: direct form I keeps x[n-1], x[n-2], y[n-1]
    // and y[n-2], direct form II w[n-1] and w[n-2].
    struct SectionState
    {
        alignas (16) double s[4][maxChannels] {};
    };
    using State = std::array<SectionState, maxStages>;

    // Keeps the recursive state out of the denormal range on silence: each section adds it
    // to its feedback, which settles at a harmless tiny offset.
    static constexpr double denormalGuard = 1.0e-20;

    virtual ~Filter() = default;

    //==============================================================================
    // Parameters
    int getNumParams() const { return numParams; }
    int getParamId (int index) const;
    int findParamIndex (int id) const;          // -1 when the design has no such parameter
    double getParam (int index) const;          // the value last set (a transition's target)

    // Replaces one value; a value that is not finite, or an index or id the design lacks,
    // changes nothing.
    void setParam (int index, double value);
    void setParamById (int id, double value);

    // Replaces the first getNumParams() values in one step. The first set a design gets
    // applies at once; later sets go through a transition like setParam.
    void setParams (const Params& values);

    //==============================================================================
    // Smoothing
    void setTransitionLength (int samples);     // 0 (default): changes apply at once
    int getTransitionLength() const { return transitionLength; }
    bool isInTransition() const { return fading || ! (target == running); }

    //==============================================================================
    // Processing
    int getNumChannels() const { return numChannels; }
    StateForm getStateForm() const { return form; }

    // Audio thread: filters numSamples of channels[0 .. getNumChannels() - 1] in place.
    void process (int numSamples, float* const* channels);

    // Clears the delay elements and the remembered inputs of every channel; parameters and a
    // running transition stay.
    void reset();

    // The coefficients of the running filter (during a transition: the one fading out).
    const Cascade& getCascade() const { return current.cascade; }

    //==============================================================================
    // For code that runs several filters in one pass. While the filter is steady (no
    // transition running or pending), process() is recordInputs() and then getCascade()
    // run over getState() in getStateForm(). Owner's thread.
    bool isSteady() const { return ! isInTransition(); }
    State& getState() { return current.state; }
    const State& getState() const { return current.state; }

    // Keeps a block's input for the next transition, when there is a transition length.
    void recordInputs (const float* const* channels, int numSamples)
    {
        if (transitionLength > 0)
            remember (channels, 0, numSamples);
    }

protected:
    Filter (int numChannels, StateForm form, std::initializer_list<int> paramIds);

    // Turns one parameter set into a cascade; false leaves the coefficients unchanged.
    virtual bool design (const Params& values, Cascade& out) const = 0;

    // The value of parameter id in values; NaN when the design has no such parameter.
    double valueOf (const Params& values, int id) const;

private:
    struct Slot
    {
        Cascade cascade;    // no sections until the first parameter set: passes the signal through
        State state {};
    };

    // Samples mixed per pass of a crossfade, and per pass of the warm-up (stack buffers).
    static constexpr int fadeChunk = 64;

    // Inputs kept for warming up an incoming filter: settles what has a time constant up to
    // a few milliseconds at the usual rates.
    static constexpr int historyLength = 512;

    void change (const Params& next);
    void applyAtOnce (const Params& next);
    void startFade();
    void finishFade();
    void remember (const float* const* channels, int offset, int count);
    void warmUp (Slot& slot) const;

    // Runs count samples from offset of every channel through the cascade, in place.
    void runSections (const Cascade& cascade, State& state, float* const* channels, int offset, int count) const;

    int numChannels = 1;
    StateForm form = StateForm::directFormI;
    int numParams = 0;
    std::array<int, maxParams> ids {};

    Params target {};       // what the caller set last
    Params running {};      // what the running filter was designed from
    Params fadeTarget {};   // what the incoming filter of a crossfade was designed from
    bool hasParams = false;

    int transitionLength = 0;
    int fadePosition = 0;
    bool fading = false;

    Slot current;           // the running filter
    Slot incoming;          // during a crossfade: the filter fading in

    // The last inputs of each channel (only with a transition length), oldest at historyWrite
    // once full.
    std::array<std::array<float, historyLength>, maxChannels> history {};
    int historyWrite = 0;
    int historyFill = 0;
};

} // namespace velta::Dsp
