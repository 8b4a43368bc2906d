/*
 * Wraps a Limiter as a graph module with one input, one signal output and one gain output, stereo
 * for variant 1 and mono otherwise. Each arriving block is cut into pieces of at most maxBlock
 * frames, and each piece is limited into the next of two scratch sets and pushed to "Out" and
 * "Gain". Parameter values reach the Limiter only through clockTick: the constructor calls it
 * once, and after joinParamClock the root's clock calls it. A call with no samples is the latency
 * probe, which adds the Limiter's delay to the latency it reports.
 */
#include "modules/control/LimiterModule.h"

#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"

#include <algorithm>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    // The Limiter's output ceiling; it is fixed here and is not exposed as a parameter.
    constexpr double ceiling = 1.0;
    const char* const autoGainItems[] = { "OFF", "ON" };
} // namespace

// Only variant 1 builds the stereo pins; every other variant builds mono, and the unused pin
// pointers stay null.
LimiterModule::LimiterModule (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 1, 1),
      stereo (variant == 1)
{
    if (stereo)
    {
        stereoIn = new InputPinS (this, "In", StereoInputHandler::bind<&LimiterModule::handleStereo> (this));
        stereoOut = new OutputPinS (this, "Out");
        gainOut = new OutputPinM (this, "Gain");
        stereoOut->setKeepsBlocks (true);
        addInputPinS (stereoIn);
        addOutputPinS (stereoOut);
        addOutputPinM (gainOut);
        stereoOut->setHelpId ("LimiterModuleA");
        gainOut->setHelpId ("LimiterModuleB");
    }
    else
    {
        monoIn = new InputPinM (this, "In", MonoInputHandler::bind<&LimiterModule::handleMono> (this));
        monoOut = new OutputPinM (this, "Out");
        gainOut = new OutputPinM (this, "Gain");
        monoOut->setKeepsBlocks (true);
        addInputPinM (monoIn);
        addOutputPinM (monoOut);
        addOutputPinM (gainOut);
        monoOut->setHelpId ("LimiterModuleC");
        gainOut->setHelpId ("LimiterModuleD");
    }

    gainOut->setKeepsBlocks (true);

    thresh = new VolParam (this, "Thresh", -60.0f, 0.0f, 0.0f, 0, smoothed);
    releaseTime = new TimeParam (this, "Release", 0.1f, 60000.0f, 100.0f, 0, smoothed);
    lookahead = new TimeParam (this, "Lookahead", 0.1f, 10.0f, 3.0f, 0, 0);
    autoGain = new EnumParam (this, "AutoGain", autoGainItems, 2);
    addParam (thresh);
    addParam (releaseTime);
    addParam (lookahead);
    addParam (autoGain);
    // Narrows the release range set at construction to 0.5 to 500; the default of 100 lies inside
    // it.
    releaseTime->setMin (0.5f);
    releaseTime->setMax (500.0f);

    // The Limiter must exist before clockTick, which dereferences it; reset then hands it the
    // module's rate and clears its delay.
    limiter = std::make_unique<Limiter> (rate, 1.0, ceiling, 1.0, releaseTime->getValue (0), lookahead->getValue (0));
    clockTick (0);
    reset();

    // From here the root's clock calls clockTick; the destructor leaves the clock again.
    signal::joinParamClock (*this);

    setHelpId ("LimiterModule");
    thresh->setHelpId ("LimiterModuleE");
    releaseTime->setHelpId ("LimiterModuleF");
    lookahead->setHelpId ("LimiterModuleG");
    autoGain->setHelpId ("LimiterModuleH");
}

LimiterModule::~LimiterModule()
{
    signal::leaveParamClock (*this);
}

void LimiterModule::reset()
{
    // The scratch sets stay as they are: a block pushed last may still be read in place.
    limiter->setSampleRate (sampleRate);
    limiter->reset();
}

void LimiterModule::clockTick (int)
{
    limiter->setThreshold (thresh->getValue (0));
    limiter->setRelease (releaseTime->getValue (0));
    limiter->setLookahead (lookahead->getValue (0));
    limiter->setAutoGain (autoGain->getIndex (true) == 1);
}

//==============================================================================
LimiterModule::Scratch& LimiterModule::nextScratch() noexcept
{
    // Flips between 0 and 1: from the starting 0, the first call returns scratch[1], the next
    // scratch[0], and so on.
    scratchIndex = 1 - scratchIndex;
    return scratch[static_cast<size_t> (scratchIndex)];
}

int LimiterModule::handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    // An empty or negative count is the latency probe; nothing is processed and no scratch set is
    // used.
    if (numSamples <= 0)
    {
        // Apply the current settings first, so the probe reports the delay that will run.
        clockTick (0);
        return stereoOut->push (nullptr, nullptr, 0, latency + limiter->getLatency(), silent);
    }

    // With numSamples at 2.5 times maxBlock, pieces of maxBlock, maxBlock and half of maxBlock go
    // out, each written into the other scratch set from the one before.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - done);
        auto& block = nextScratch();
        limiter->process (left + done, right + done, block.left.data(), block.right.data(), n, block.gain.data());
        // The latency is passed on as it came; the Limiter's delay is reported only through the
        // probe.
        stereoOut->push (block.left.data(), block.right.data(), n, latency, silent);
        gainOut->push (block.gain.data(), n, latency, silent);
    }
    // Returns 0 whatever the pushes returned; only the probe passes a push's result back.
    return 0;
}

int LimiterModule::handleMono (const float* samples, int numSamples, int latency, bool silent)
{
    if (numSamples <= 0)
    {
        clockTick (0);
        return monoOut->push (nullptr, 0, latency + limiter->getLatency(), silent);
    }

    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - done);
        auto& block = nextScratch();
        // Mono uses only the left buffer of the set; its right buffer is left untouched.
        limiter->processMono (samples + done, block.left.data(), n, block.gain.data());
        monoOut->push (block.left.data(), n, latency, silent);
        gainOut->push (block.gain.data(), n, latency, silent);
    }
    return 0;
}

} // namespace velta
