#pragma once

// A filter unit: picks one design of the filter-design kit from a family code, a kind code,
// an order and a channel count, remembers what its setters last sent so that repeated
// settings cost nothing, and filters float blocks in place. Used by the filter modules, the
// sound-to-light bands, the crossover, the dither and the sampler voices.
// No lock: the owner calls setters and processing from one thread at a time (normally the
// audio thread); processing and setters allocate nothing.

#include "engine/dsp/filterdesign/Designs.h"

#include <cmath>
#include <limits>
#include <memory>

namespace velta
{

class FiltBuilder
{
public:
    // Family codes
    static constexpr int familyBessel = 0;
    static constexpr int familyButterworth = 1;
    static constexpr int familyChebyshevI = 2;
    static constexpr int familyRbj = 3;

    // Kind codes
    static constexpr int kindLowPass = 0;
    static constexpr int kindHighPass = 1;
    static constexpr int kindBandPass = 2;
    static constexpr int kindBandStop = 3;
    static constexpr int kindAllPass = 4;

    // Smoothed designs move to new parameters over this many processed samples.
    static constexpr int transitionSamples = 512;

    // A first output sample beyond this (or not finite) counts as a blown-up filter.
    static constexpr float overflowBound = 65536.0f;

    //==============================================================================
    // Construction: an unknown family and kind pair, or a channel count other than 1 or 2,
    // gives a unit without a design. An order above the design's maximum is capped to it.
    FiltBuilder (float sampleRate, int order, int family, int kind, int numChannels);
    virtual ~FiltBuilder();

    FiltBuilder (const FiltBuilder&) = delete;
    FiltBuilder& operator= (const FiltBuilder&) = delete;

    // The same with the arguments in the order the signal blocks pass them.
    static std::unique_ptr<FiltBuilder> create (int family, int kind, int order, float sampleRate, int numChannels);

    // Fills holder with a new unit (releasing the old one) and returns holder.
    static std::unique_ptr<FiltBuilder>& create (std::unique_ptr<FiltBuilder>& holder, int family, int kind,
                                                 int order, float sampleRate, int numChannels);

    // The design's maximum order for a family and kind pair; 0 when the pair has no design.
    static int getMaxOrder (int family, int kind);

    bool hasDesign() const { return design != nullptr; }
    int getNumChannels() const { return channelCount; }
    const Dsp::Filter* getDesign() const { return design.get(); }
    Dsp::Filter* getDesign() { return design.get(); }

    //==============================================================================
    // Setters: each passes its value on only when it differs from what was sent last.
    // setFrequency and setBand share their memory of the edges; Q starts remembered as 0,
    // every other first call passes. Values that are not finite are ignored.
    void setSampleRate (float rate);
    void setFrequency (float hz);
    void setQ (float q);
    void setOrder (int order);                  // always passed on, capped to the design's maximum
    void setRipple (float negativeDb);          // ripple of -negativeDb dB; 0 or above is ignored
    void setBand (float lowEdge, float highEdge);

    // Sets a design parameter by its kit id, bypassing the setters' memory.
    void setParam (int paramId, double value);

    //==============================================================================
    // Processing, in place. A unit without a design, or called with the wrong number of
    // channels, leaves the samples as they are. After each block a first output sample that
    // is not finite or lies beyond +-overflowBound raises the overflow flag and clears the
    // filter state, so one bad input never silences the unit for good.
    void processMono (float* samples, int numSamples);
    void processStereo (float* left, float* right, int numSamples);
    void process (float* const* channels, int numSamples);     // getNumChannels() blocks

    // source keeps the filtered signal, rest gets the input minus the filtered signal.
    void splitMono (float* source, float* rest, int numSamples);
    void splitStereo (float* sourceLeft, float* sourceRight, float* restLeft, float* restRight, int numSamples);

    bool getOverflowFlag() const { return overflowFlag; }
    void clearOverflowFlag() { overflowFlag = false; }

    // For code that runs the design's sections itself (see Dsp::Filter::isSteady): the
    // check that processing makes after each block, given the block's first output sample
    // of each channel. It reads nothing of the design unless a sample is out of bounds.
    // Only the first sample is looked at, to keep the block cost flat; a NaN or a runaway
    // later in the block is still in the state and shows at the start of the next block.
    void checkFirstOutputs (const float* firstSamples)
    {
        for (int c = 0; c < channelCount; ++c)
        {
            if (! (std::abs (firstSamples[c]) <= overflowBound))
            {
                blowUp();
                return;
            }
        }
    }

    // Clears the filter state; parameters and the overflow flag stay.
    void reset();

private:
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();

    // Unset (NaN) compares unequal to everything, so the first value always passes.
    static bool differs (float value, float last) { return ! (value == last); }

    // Raises the overflow flag and clears the filter state.
    void blowUp();

    std::unique_ptr<Dsp::Filter> design;

    float lastSampleRate = unset;
    float lastQ = 0.0f;
    float lowEdge = unset;
    float highEdge = unset;
    float lastRipple = unset;
    int maxOrder = 0;
    int channelCount = 0;  // the design's, 0 without one
    bool overflowFlag = false;
};

} // namespace velta
