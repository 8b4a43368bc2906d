#pragma once

// The delay modules: SimpleDelay (a stereo feedback delay with a time and feedback per
// side, a send level, a stereo width for the echoes and a short crossfade whenever a
// time changes), TempoDel (a whole number of note units at the host tempo, mono or
// stereo), and ModDelay (mono) and ModDelayS (stereo): a plain delay line of up to ten
// seconds, set in milliseconds or in samples, read with or without linear interpolation,
// whose time may follow a modulation signal sample by sample; the samples variant
// reports its delay to the latency probe.
//
// Each works when a block arrives and writes its output into buffers of its own. Lines
// are allocated on the message thread, at construction and when the host's rate is set
// (setSampleRate), long enough for the longest delay at the higher of the build rate and
// the host's rate; the audio thread only indexes into them, and a delay is never read
// from outside its line.

#include "engine/graph/ADspModule.h"
#include "engine/graph/EngineRoot.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"
#include "modules/signal/FilterStage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velta
{

class DspModuleFactory;

namespace signal
{
// A time in milliseconds as samples at a rate, computed in single precision as the
// delays always have and truncated; 0 for a negative time or a NaN.
int millisecondsToSamples (float milliseconds, float rate) noexcept;

// Delay lines, one per channel, all of one length. Message thread (resize), audio
// thread (the samples).
class DelayLines
{
public:
    // Gives every line the length, zeroed; nothing when it has it already. Returns
    // whether the lines were replaced.
    bool resize (int numChannels, int newLength);
    void clear() noexcept;

    int getLength() const noexcept { return length; }
    float* get (int channel) noexcept { return lines[static_cast<size_t> (channel)].data(); }

private:
    std::array<std::vector<float>, 2> lines;
    int length = 0;
};
} // namespace signal

//==============================================================================
// Type id 180, "Simple Delay": stereo In and Out; "Delay L", "Delay R" (ms), "Fb L",
// "Fb R", "Level", "Width", "SoftMs". The dry input passes at unity; "Level" sends into
// the lines; "Width" 1 keeps each side's echoes on its side, 0 gives both sides their
// mean. A change of a delay time crossfades both taps over "SoftMs" milliseconds; a
// change that comes while a crossfade runs waits for its end.
//
// The module observes its parameters. Their notifications come on any thread and only
// mark what changed; the next block takes the changes at its start.
class SimpleDelay final : public ADspModule, public Observer
{
public:
    SimpleDelay (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the observer lists of its parameters.
    ~SimpleDelay() override;

    // Marks a change (code 1) of an observed parameter for the next block. Any thread.
    void update (Observable* source, int code) override;

    // Sizes the lines for a second at the higher of the build rate and rate, then
    // resets. Message thread (the host's prepare).
    void setSampleRate (int rate) override;

    // Silences the lines and puts taps and write positions at 0; the next block starts
    // with a crossfade to the set times.
    void reset() override;

    // In's handler. Audio thread.
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);

    InputPinS* getInPin() const noexcept { return inPin; }
    OutputPinS* getOutPin() const noexcept { return outPin; }
    ADspParam* getDelayParam (int side) const noexcept { return delayParams[static_cast<size_t> (side)]; }
    ADspParam* getFeedbackParam (int side) const noexcept { return feedbackParams[static_cast<size_t> (side)]; }
    ADspParam* getLevelParam() const noexcept { return levelParam; }
    ADspParam* getWidthParam() const noexcept { return widthParam; }
    ADspParam* getSoftParam() const noexcept { return softParam; }

    // Audio thread (tests read them between blocks).
    int getLineLength() const noexcept { return lines.getLength(); }
    int getDelaySamples (int side) const noexcept;
    bool isCrossfading() const noexcept { return fadeLeft > 0; }

private:
    enum Change : uint32_t
    {
        delayLeftChange = 1,
        delayRightChange = 2,
        feedbackLeftChange = 4,
        feedbackRightChange = 8,
        levelChange = 16,
        widthChange = 32,
        delayChanges = delayLeftChange | delayRightChange,
        allChanges = 63
    };

    void applyChanges() noexcept;
    void startCrossfade() noexcept;

    InputPinS* inPin = nullptr;
    OutputPinS* outPin = nullptr;
    std::array<TimeParam*, 2> delayParams {};
    std::array<ADspParam*, 2> feedbackParams {};
    ADspParam* levelParam = nullptr;
    ADspParam* widthParam = nullptr;
    ADspParam* softParam = nullptr;

    double buildRate = 44100.0;
    signal::DelayLines lines;
    std::array<int, 2> writeIndex {};
    std::array<int, 2> tap {};
    std::array<int, 2> newTap {};
    int fadeLeft = 0;
    float fadeStep = 0.0f;
    float oldGain = 1.0f;
    float newGain = 0.0f;

    std::array<float, 2> feedback {};
    float level = 0.0f;
    float ownGain = 1.0f;
    float crossGain = 0.0f;

    std::atomic<uint32_t> pendingChanges { allChanges };
};

//==============================================================================
// Type ids 55 (mono) and 56 (stereo), "Tempo Delay": "Tempo" (bpm, shown as the host's
// tempo), "Unit" ("1/16" to "1/2"), then "Delay" (mono) or "Delay L" and "Delay R" in
// units. A delay of n units is n x (samples per beat) / (16, 8, 6, 4, 3 or 2) samples:
// at 120 bpm "1/4" x 2 is 11,025 samples at 44.1 kHz. No feedback, no dry signal. When
// a delay grows, the part of the line it newly reaches is silenced, so nothing written
// a whole line ago is heard.
class TempoDel final : public signal::FilterStage
{
public:
    TempoDel (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);

    // Leaves the ParamClock.
    ~TempoDel() override;

    // Takes the tempo, unit and delays. Audio thread.
    void clockTick (int numSamples) override;

    // Sizes the lines for ten seconds at the higher of the build rate and rate, then
    // resets. Message thread.
    void setSampleRate (int rate) override;

    // Silences the lines; positions and delays stay.
    void reset() override;

    ADspParam* getTempoParam() const noexcept { return tempoParam; }
    EnumParam* getUnitParam() const noexcept { return unitParam; }
    ADspParam* getDelayParam (int side) const noexcept { return delayParams[static_cast<size_t> (side)]; }

    // Audio thread (tests read them between blocks).
    int getDelaySamples (int side) const noexcept { return delays[static_cast<size_t> (side)]; }
    int getLineLength() const noexcept { return lines.getLength(); }

private:
    void processBlock (float* const* channels, int numSamples) override;

    EngineRoot* root = nullptr;
    ADspParam* tempoParam = nullptr;
    EnumParam* unitParam = nullptr;
    std::array<IntegerParam*, 2> delayParams {};

    double buildRate = 44100.0;
    signal::DelayLines lines;
    int readIndex = 0;
    std::array<int, 2> delays {};
};

//==============================================================================
// What ModDelay and ModDelayS share; Form is signal::MonoForm or signal::StereoForm.
// mode 0: "Delay" in milliseconds (0..10000); mode 1: "Samples" (0..ten seconds at the
// build rate), which the latency probe adds. Then "Interpolate" ("OFF", "ON"): off
// reads the whole delay at the block's first sample, on reads the delay at every
// sample and interpolates linearly between the two samples around it.
template <typename Form>
class ModDelayBase : public ADspModule
{
public:
    static constexpr int millisecondsMode = 0;
    static constexpr int samplesMode = 1;

    // Sizes the lines for ten seconds at the higher of the build rate and rate, then
    // resets. Message thread.
    void setSampleRate (int rate) override;

    // Silences the lines and returns the write position to 0.
    void reset() override;

    bool isSamplesMode() const noexcept { return samplesMode == mode; }
    ADspParam* getDelayParam() const noexcept { return delayParam; }
    EnumParam* getInterpolateParam() const noexcept { return interpolateParam; }
    typename Form::InputPin* getInPin() const noexcept { return inPin; }
    typename Form::OutputPin* getOutPin() const noexcept { return outPin; }
    int getLineLength() const noexcept { return lines.getLength(); }

protected:
    ModDelayBase (int typeId, const std::string& name, double sampleRate, int mode, ADspModule* parent,
                  typename Form::Handler handler);

    int run (const float* const* channels, int numSamples, int latency, bool silent);

private:
    // The delay in samples at sample i of the block, kept within the line.
    double delayAt (int i) const noexcept;

    int mode = millisecondsMode;
    typename Form::InputPin* inPin = nullptr;
    typename Form::OutputPin* outPin = nullptr;
    ADspParam* delayParam = nullptr;
    EnumParam* interpolateParam = nullptr;

    double buildRate = 44100.0;
    signal::DelayLines lines;
    int writeIndex = 0;
};

extern template class ModDelayBase<signal::MonoForm>;
extern template class ModDelayBase<signal::StereoForm>;

// Type ids 5 and 20 (milliseconds) and 84 (samples), "Delay": mono In and Out.
class ModDelay final : public ModDelayBase<signal::MonoForm>
{
public:
    ModDelay (int typeId, const std::string& name, double sampleRate, int mode, ADspModule* parent);

    int inputM (const float* samples, int numSamples, int latency, bool silent);
};

// Type ids 22 and 45 (milliseconds) and 85 (samples), "Delay": stereo In and Out, one
// write position for both sides.
class ModDelayS final : public ModDelayBase<signal::StereoForm>
{
public:
    ModDelayS (int typeId, const std::string& name, double sampleRate, int mode, ADspModule* parent);

    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);
};

// Binds "SimpleDelay", "TempoDel", "ModDelay" and "ModDelayS" to their factory rows.
void registerDelayModules (DspModuleFactory& factory);

} // namespace velta
