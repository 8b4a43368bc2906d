#pragma once

// The delay-line building blocks of an algorithmic reverb: Comb (a feedback comb with
// a one-pole low-pass in its feedback path), CombBank (four combs in parallel, summed),
// AllPass (one all-pass delay stage: the delayed sample minus the input, fed back into
// the line) and AllPassBank (four all-passes in series). Each comes mono and stereo;
// the stereo form runs the same structure on both sides with separate state. Lengths
// are in samples (1 to 2000), so they do not follow the sample rate.
//
// Built on the message thread with every delay line at its longest, so that nothing is
// allocated afterwards; blocks and clock ticks on the audio thread. Parameters are
// taken at the ParamClock tick, that is at the start of a sub-block.

#include "engine/model/ADspParam.h"
#include "modules/signal/FilterStage.h"

#include <array>
#include <string>
#include <vector>

namespace velta
{

class DspModuleFactory;

// What the four share: stages of delay lines, one length parameter per stage, feedback
// and, for the combs, damping.
class DelayStages : public signal::FilterStage
{
public:
    static constexpr int maxLength = 2000; // samples, the longest stage

    // Leaves the ParamClock.
    ~DelayStages() override;

    // Takes the lengths, feedback and damping. A comb keeps its line when its length
    // changes and wraps at once when its position is at or past the new length; an
    // all-pass empties all of its stages when any length changes. Audio thread.
    void clockTick (int numSamples) override;

    // Empties every line and filter store and returns the positions to 0.
    void reset() override;

    bool isComb() const noexcept { return comb; }
    int getNumStages() const noexcept { return numStages; }

    // Audio thread (tests read them between blocks).
    int getLength (int stage) const noexcept { return stages[static_cast<size_t> (stage)].length; }
    int getPosition (int stage) const noexcept { return stages[static_cast<size_t> (stage)].position; }
    float getFeedback() const noexcept { return feedback; }
    float getDamp() const noexcept { return damp; }

    ADspParam* getLengthParam (int stage) const noexcept { return stages[static_cast<size_t> (stage)].lengthParam; }
    ADspParam* getFeedbackParam() const noexcept { return feedbackParam; }
    ADspParam* getDampParam() const noexcept { return dampParam; }

protected:
    // Help ids of the module and its parameters; damp is null for the all-passes.
    struct HelpIds
    {
        const char* module;
        const char* length;
        const char* feedback;
        const char* damp;
    };

    // Builds In and Out of the variant, then one length parameter per stage ("Length",
    // or "Length0" to "Length3" for four), "Feedback" and, for combs, "Damp"; takes their
    // values and joins the ParamClock.
    DelayStages (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent,
                 bool comb, int numStages, const HelpIds& helpIds);

private:
    struct Stage
    {
        std::array<std::vector<float>, 2> line;
        std::array<float, 2> store {}; // the comb's low-pass, per side
        int position = 0;              // next index to read and write, shared by both sides
        int length = 1;
        ADspParam* lengthParam = nullptr;
    };

    void processBlock (float* const* channels, int numSamples) override;
    void runComb (const float* in, float* out, int channel, int numSamples) noexcept;
    void runAllPass (float* samples, int channel, int numSamples) noexcept;
    void clearStages() noexcept;

    bool comb = false;
    int numStages = 1;
    std::array<Stage, 4> stages;

    ADspParam* feedbackParam = nullptr;
    ADspParam* dampParam = nullptr;

    float feedback = 0.0f;
    float damp = 0.0f;
    float undamp = 1.0f;
};

// Type ids 19 (mono) and 117 (stereo), "Comb": "Length", "Feedback", "Damp".
class Comb final : public DelayStages
{
public:
    Comb (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);
};

// Type ids 142 and 143, "Comb Bank": "Length0" to "Length3", "Feedback", "Damp"; the
// four combs hear the same input and their outputs are summed, unscaled.
class CombBank final : public DelayStages
{
public:
    CombBank (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);
};

// Type ids 18 and 116, "Allpass": "Length", "Feedback".
class AllPass final : public DelayStages
{
public:
    AllPass (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);
};

// Type ids 140 and 141, "Allpass Bank": "Length0" to "Length3", "Feedback"; stage 0
// runs over the whole block, then stage 1 over its output, and so on.
class AllPassBank final : public DelayStages
{
public:
    AllPassBank (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);
};

// Binds "Comb", "CombBank", "AllPass" and "AllPassBank" to their factory rows.
void registerCombModules (DspModuleFactory& factory);

} // namespace velta
