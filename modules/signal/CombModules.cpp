/*
 * Implements the delay-stage engine behind Comb, CombBank, AllPass and AllPassBank, and registers
 * all four with the factory. The constructor allocates every line at maxLength and builds the
 * parameters. clockTick then copies lengths, feedback and damping into plain fields for
 * processBlock to read. processBlock sends each channel through runComb or runAllPass, which walk
 * a local copy of each stage's position, and only then advances the shared position once for the
 * whole block. clearStages zeroes lines, filter stores and positions; reset calls it, and so does
 * an all-pass length change.
 */
#include "modules/signal/CombModules.h"

#include "modules/signal/ModuleCreator.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Added to what recirculates, against denormal numbers.
    constexpr float denormalGuard = 1e-20f;

    constexpr float defaultLength = 500.0f;
    constexpr float defaultFeedback = 0.5f;
    constexpr float defaultDamp = 0.5f;
    constexpr int smoothed = 1;

    // A stage length from its parameter: truncated, and kept inside the line whatever a
    // modulation signal brings (a NaN gives the shortest).
    int stageLength (float value) noexcept
    {
        // Written as a negated comparison so that a NaN, which fails every comparison, lands here;
        // 0.5 also gives 1.
        if (! (value >= 1.0f))
            return 1;
        // Example: 500.7 gives 500 and 2500 gives 2000. Every line holds exactly maxLength
        // samples, so the last index used, length - 1, is always inside it.
        return value >= static_cast<float> (DelayStages::maxLength) ? DelayStages::maxLength : static_cast<int> (value);
    }
} // namespace

DelayStages::DelayStages (int typeId, const std::string& name, double rate, bool isStereo, ADspModule* parentModule,
                          bool isComb, int stageCount, const HelpIds& helpIds)
    : FilterStage (typeId, name, rate, isStereo, parentModule, 0, 1), comb (isComb), numStages (stageCount)
{
    addPins();

    // Only the channels in use get a line; a mono variant leaves line[1] empty, and it is never
    // touched because the runs stop at getNumChannels.
    const int numChannels = getNumChannels();
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        for (int c = 0; c < numChannels; ++c)
            stage.line[static_cast<size_t> (c)].assign (maxLength, 0.0f);

        const std::string paramName = numStages == 1 ? std::string ("Length") : "Length" + std::to_string (s);
        stage.lengthParam = new ADspParam (this, paramName, 1.0f, static_cast<float> (maxLength), defaultLength);
        stage.lengthParam->setHelpId (helpIds.length);
        addParam (stage.lengthParam);
    }

    // Feedback and Damp are both limited to 0 to 1 by their parameters.
    feedbackParam = new ADspParam (this, "Feedback", 0.0f, 1.0f, defaultFeedback, 0, smoothed);
    feedbackParam->setHelpId (helpIds.feedback);
    addParam (feedbackParam);

    if (comb)
    {
        dampParam = new ADspParam (this, "Damp", 0.0f, 1.0f, defaultDamp, 0, smoothed);
        dampParam->setHelpId (helpIds.damp);
        addParam (dampParam);
    }

    // Lines and settings are valid from the start: a block may come before the first tick.
    clockTick (0);

    signal::joinParamClock (*this);
    setHelpId (helpIds.module);
}

DelayStages::~DelayStages()
{
    signal::leaveParamClock (*this);
}

void DelayStages::clockTick (int)
{
    bool lengthChanged = false;

    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        const int length = stageLength (stage.lengthParam->getValue (0));
        // One stage is enough to mark a change, so an all-pass bank empties all four stages even
        // when only one length moved.
        lengthChanged = lengthChanged || length != stage.length;
        stage.length = length;

        // A comb keeps its samples here. Example: at position 1200, a new length of 800 restarts
        // the stage at 0, while position 300 stays where it is.
        if (stage.position >= length)
            stage.position = 0;
    }

    // An all-pass tail at the old length would ring on at the wrong spacing.
    if (lengthChanged && ! comb)
        clearStages();

    feedback = feedbackParam->getValue (0);
    if (comb)
    {
        damp = dampParam->getValue (0);
        // Damp 0.5 weighs the new delayed sample and the previous store equally; damp 0 passes the
        // delayed sample straight through.
        undamp = 1.0f - damp;
    }
}

void DelayStages::reset()
{
    clearStages();
}

void DelayStages::clearStages() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& line : stage.line)
            std::fill (line.begin(), line.end(), 0.0f);
        stage.store = {};
        stage.position = 0;
    }
}

//==============================================================================
void DelayStages::processBlock (float* const* channels, int numSamples)
{
    for (int c = 0; c < getNumChannels(); ++c)
    {
        if (comb)
        {
            // The four combs all hear the block as it came.
            float in[signal::maxBlockSize];
            // The input is copied out and the channel zeroed because runComb adds each stage's
            // output into out, which is the same buffer the input came in; numSamples must not
            // exceed maxBlockSize.
            std::copy (channels[c], channels[c] + numSamples, in);
            std::fill (channels[c], channels[c] + numSamples, 0.0f);
            runComb (in, channels[c], c, numSamples);
        }
        else
        {
            runAllPass (channels[c], c, numSamples);
        }
    }

    // Both sides start from the same position; it moves once per sample.
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        // Example: position 1990, length 2000 and a 32-sample block give 2022 % 2000 = 22, the
        // same index each channel's per-sample loop reached.
        stage.position = static_cast<int> ((stage.position + numSamples) % stage.length);
    }
}

void DelayStages::runComb (const float* in, float* out, int channel, int numSamples) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        float* line = stage.line[static_cast<size_t> (channel)].data();
        // Working copies: store goes back per channel after the loop, but position is dropped, so
        // the next channel starts from the same index.
        float store = stage.store[static_cast<size_t> (channel)];
        int position = stage.position;
        const int length = stage.length;

        for (int i = 0; i < numSamples; ++i)
        {
            // Read before the write below, so this is the sample written length samples ago.
            const float delayed = line[position] + denormalGuard;
            store = delayed * undamp + store * damp + denormalGuard;
            // The new value replaces the sample just read and comes back out exactly length
            // samples later.
            line[position] = store * feedback + in[i];
            // The output is the raw delayed sample, not the low-passed one. In CombBank the four
            // stages add into the same zeroed buffer, so their sum is unscaled.
            out[i] += delayed;

            if (++position >= length)
                position = 0;
        }

        stage.store[static_cast<size_t> (channel)] = store;
    }
}

void DelayStages::runAllPass (float* samples, int channel, int numSamples) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        float* line = stage.line[static_cast<size_t> (channel)].data();
        int position = stage.position;
        const int length = stage.length;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            // The same read-then-overwrite pattern as the comb, but with no filter and no separate
            // input copy.
            const float delayed = line[position] + denormalGuard;
            line[position] = delayed * feedback + x;
            // The stage works in place on samples, so in a bank stage 1 hears stage 0's output for
            // the whole block.
            samples[i] = delayed - x;

            if (++position >= length)
                position = 0;
        }
    }
}

//==============================================================================
Comb::Comb (int typeId, const std::string& name, double rate, bool isStereo, ADspModule* parentModule)
    : DelayStages (typeId, name, rate, isStereo, parentModule, true, 1, { "Comb", "CombA", "CombB", "CombC" })
{
}

CombBank::CombBank (int typeId, const std::string& name, double rate, bool isStereo, ADspModule* parentModule)
    : DelayStages (typeId, name, rate, isStereo, parentModule, true, 4, { "CombBank", "CombBankC", "CombBankA", "CombBankB" })
{
}

AllPass::AllPass (int typeId, const std::string& name, double rate, bool isStereo, ADspModule* parentModule)
    : DelayStages (typeId, name, rate, isStereo, parentModule, false, 1, { "AllPass", "AllPassA", "AllPassB", nullptr })
{
}

AllPassBank::AllPassBank (int typeId, const std::string& name, double rate, bool isStereo, ADspModule* parentModule)
    : DelayStages (typeId, name, rate, isStereo, parentModule, false, 4, { "AllPassBank", "AllPassBankB", "AllPassBankA", nullptr })
{
}

void registerCombModules (DspModuleFactory& factory)
{
    using signal::createVariantModule;

    factory.registerClass ("Comb", &createVariantModule<Comb>);
    factory.registerClass ("CombBank", &createVariantModule<CombBank>);
    factory.registerClass ("AllPass", &createVariantModule<AllPass>);
    factory.registerClass ("AllPassBank", &createVariantModule<AllPassBank>);
}

} // namespace velta
