/*
 * Keeps the meters' measured levels. VuParam's level, target and hold state are atomics shared
 * between scanBlock on the audio thread, which jumps the level to a new peak (or minimum) and
 * restarts the hold, and getNormalisedValue on the message thread, which steps the level toward
 * the target once the hold has run out. getPosition maps the level's dB value onto the parameter's
 * min..max. makeMeterLevel builds and links a meter level, and StringVuParam pairs a text with a
 * level.
 */
#include "modules/control/LevelParams.h"

#include "engine/graph/ADspModule.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    constexpr double silenceFloor = 1.0e-24;    // the lowest level taken a logarithm of

    // Rest levels: a meter drawn upwards rests at -40 dB, one drawn downwards just
    // below full scale.
    constexpr float upRest = 0.01f, upRestTarget = 0.0f;
    constexpr float downRest = 0.99f, downRestTarget = 1.0f;

    constexpr float levelBuildMin = -144.0f, levelBuildMax = 60.0f, levelDefault = -144.0f;
    constexpr float levelMin = -60.0f, levelMax = 0.0f;
} // namespace

float levelToDecibels (float level) noexcept
{
    // The floor keeps the logarithm defined for zero and negative levels: 0.01 gives -40 dB, 0
    // gives -480.
    return static_cast<float> (20.0 * std::log10 (std::max (static_cast<double> (level), silenceFloor)));
}

//==============================================================================
VuParam::VuParam (ADspModule* owner, const std::string& name, float min, float max, float def)
    : VolParam (owner, name, min, max, def, 0, 0)
{
    setClassName ("VuParam");
    // Without an owner the sample rate keeps its 44100 default.
    if (owner != nullptr)
        setSampleRate (owner->getSampleRateDouble());
    // No Direction is linked yet at this point, so a new parameter rests in the upward state.
    resetLevel();
}

bool VuParam::isDirectionDown() const
{
    // Any index above 0 counts as downward.
    return direction != nullptr && direction->getIndex (true) > 0;
}

void VuParam::resetLevel()
{
    const bool down = isDirectionDown();
    const float rest = down ? downRest : upRest;
    level.store (rest, std::memory_order_relaxed);
    // The stored value follows the level, so it reads as the rest level too.
    storeValue (rest);
    target.store (down ? downRestTarget : upRestTarget, std::memory_order_relaxed);
}

void VuParam::setRunning (bool shouldRun)
{
    // Whether it starts or stops, the meter falls back to rest first.
    resetLevel();
    running.store (shouldRun, std::memory_order_relaxed);
}

void VuParam::scanBlock (int numSamples)
{
    // The hold counter advances by n even while the meter is not running.
    const int n = std::clamp (numSamples, 0, blockSize);
    holdCounter.fetch_add (static_cast<uint32_t> (n), std::memory_order_relaxed);

    if (! running.load (std::memory_order_relaxed) || n == 0)
        return;

    const bool down = isDirectionDown();
    const float* input = getModulationBuffer();
    float peak = level.load (std::memory_order_relaxed);
    bool newPeak = false;
    // last starts at the old target, so a block with no finite sample leaves the target as it was.
    float last = target.load (std::memory_order_relaxed);

    // Equal magnitudes count as new peaks and restart the hold. A sample that is not a
    // number, or infinite, is skipped: the level could never fall back from it.
    for (int i = 0; i < n; ++i)
    {
        const float m = std::fabs (input[i]);
        if (! std::isfinite (m))
            continue;
        // For example, with peak 0.5 an upward meter takes 0.5 itself as a new peak (>=), which
        // restarts the hold; a downward one follows the smallest magnitude instead.
        if (down ? m <= peak : m >= peak)
        {
            peak = m;
            newPeak = true;
        }
        // The target becomes the block's last finite magnitude, not its peak.
        last = m;
    }

    if (newPeak)
    {
        level.store (peak, std::memory_order_relaxed);
        holding.store (true, std::memory_order_relaxed);
        // The counter is cleared after this block's fetch_add, so the hold counts from the end of
        // the peak's block.
        holdCounter.store (0, std::memory_order_relaxed);
    }
    target.store (last, std::memory_order_relaxed);
    storeValue (level.load (std::memory_order_relaxed));
}

float VuParam::getNormalisedValue (int) const
{
    // Without a Decay link the level never steps.
    if (decay == nullptr)
        return 0.0f;

    // Hold's value is multiplied by the sample rate to get samples: 0.5 at 48000 Hz holds for
    // 24000 samples.
    const float holdSamples = (hold != nullptr ? hold->getValue (0) : 0.0f) * getSampleRate();
    const bool held = holding.load (std::memory_order_relaxed)
                   && static_cast<float> (holdCounter.load (std::memory_order_relaxed)) < holdSamples;

    if (! held)
    {
        // Once the hold ends, every later read takes a step until a new peak arrives.
        holding.store (false, std::memory_order_relaxed);
        holdCounter.store (0, std::memory_order_relaxed);

        // Decay is the share of the distance to the target kept per step.
        float current = level.load (std::memory_order_relaxed);
        const float gap = current - target.load (std::memory_order_relaxed);
        // For example, level 0.5, target 0.1 and decay 0.9 give 0.5 - 0.1 * 0.4 = 0.46.
        const auto next = static_cast<float> (static_cast<double> (current)
                                              - (1.0 - static_cast<double> (decay->getValue (0))) * static_cast<double> (gap));
        // A peak the scan stored meanwhile stands.
        level.compare_exchange_strong (current, next, std::memory_order_relaxed);
    }

    return getPosition();
}

float VuParam::getPosition() const
{
    const double d = levelToDecibels (level.load (std::memory_order_relaxed));
    const double min = getMin();
    const double range = static_cast<double> (getMax()) - min;
    // For example, over -60..0 a level of 0.1 (-20 dB) gives 40 / 60 = 0.667; a zero range gives
    // 0.
    const double r = range != 0.0 ? (d - min) / range : 0.0;
    // The result is clamped to 0..1, and a NaN ratio fails both tests, so it also gives 0.
    return r > 1.0 ? 1.0f : (r > 0.0 ? static_cast<float> (r) : 0.0f);
}

std::string VuParam::getValueText (bool precise) const
{
    // getLevel rather than getNormalisedValue, so building the text never steps the level.
    return valueToText (levelToDecibels (getLevel()), precise);
}

VuParam* makeMeterLevel (ADspModule& owner, const std::string& name, EnumParam* direction, ADspParam* decay, ADspParam* hold)
{
    auto* level = new VuParam (&owner, name, levelBuildMin, levelBuildMax, levelDefault);
    level->setDecayParam (decay);
    level->setHoldParam (hold);
    // The constructor's resetLevel ran before this link existed, so a downward meter keeps the
    // upward rest until resetLevel or setRunning is next called.
    level->setDirectionParam (direction);
    level->setMin (levelMin);
    level->setMax (levelMax);
    return level;
}

//==============================================================================
StringVuParam::StringVuParam (ADspModule* owner, const std::string& name, const std::string& initialText)
    : StringParam (owner, name, initialText, 0)
{
    setClassName ("StringVuParam");
}

void StringVuParam::setTextAndLevel (const std::string& text, float newLevel)
{
    // The level goes in first, so an observer that setText notifies reads the level that belongs
    // to the new text.
    level.store (newLevel, std::memory_order_relaxed);
    setText (text, false);
}

} // namespace velta
