/*
 * Builds the sampler's parameter kinds, each keeping a pointer to its sampler and registering a
 * class name where one is set. The volume kind converts between linear gain and decibel text in
 * both directions. The pan kind converts between 0..1 and the "L n", "CR" and "R n" texts, with n
 * as a percentage of one side. The static text helpers are the ones that valueToText uses.
 */
#include "sampler/pads/SxParams.h"

#include "engine/files/TextNumbers.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // 1e-24 is -480 dB, so a tiny positive gain still gives a finite number.
    constexpr float minGain = 1.0e-24f;     // keeps the logarithm of a silent gain finite
} // namespace

SxVolParam::SxVolParam (ADspModule* module, SxSampler* owner, const std::string& name, float min, float max, float def)
    : ADspParam (module, name, min, max, def, 0, 0), sampler (owner)
{
    setClassName ("SxVolParam");
}

void SxVolParam::setValue (float x, int)
{
    // The code passed in is ignored; every change notifies with valueChanged.
    ADspParam::setValue (x, Notification::valueChanged);
}

float SxVolParam::textToValue (const std::string& text) const
{
    // The text is read as decibels: "-6" gives 10^(-0.3), about 0.501.
    float db = 0.0f;
    scanText (text, "%f", db);
    return static_cast<float> (std::pow (10.0, 0.05 * static_cast<double> (db)));
}

std::string SxVolParam::gainText (float gain)
{
    // Only an exact zero shows as "MUTE".
    if (gain == 0.0f)
        return "MUTE";

    const float db = 20.0f * std::log10 (std::max (gain, minGain));
    // A gain of 0.5 is -6.02 dB, shown as "-6.0 dB"; a gain of 4 is 12.04 dB, shown as "12 dB".
    return formatText (db < -10.0f || db > 10.0f ? "%.0f dB" : "%.1f dB", static_cast<double> (db));
}

std::string SxVolParam::valueToText (float x, bool) const
{
    return gainText (x);
}

//==============================================================================
SxPanParam::SxPanParam (ADspModule* module, SxSampler* owner, const std::string& name, float min, float max, float def)
    : ADspParam (module, name, min, max, def, 0, 0), sampler (owner)
{
    setClassName ("SxPanParam");
}

float SxPanParam::textToValue (const std::string& text) const
{
    // "CR", an empty text, or a text not starting with L or R reads as the centre, 0.5.
    if (text == "CR")
        return 0.5f;
    if (text.empty())
        return 0.5f;

    const char side = text[0];
    const bool left = side == 'L' || side == 'l';
    const bool right = side == 'R' || side == 'r';
    if (! left && ! right)
        return 0.5f;

    float amount = 0.0f;
    scanText (std::string_view (text).substr (1), "%f", amount);
    // Percent is clamped to 0..100: "L 50" reads as 0.25, and "R 150" reads as 1.
    amount = std::clamp (amount, 0.0f, 100.0f);
    return left ? 0.5f - amount / 200.0f : 0.5f + amount / 200.0f;
}

std::string SxPanParam::panText (float pan)
{
    // Values within 0.0025 of the centre, under half a percent, show as "CR".
    if (pan > 0.4975f && pan < 0.5025f)
        return "CR";
    // A pan of 0.25 gives (0.5 - 0.25) * 200 = 50, so "L 50".
    if (pan < 0.5f)
        return formatText ("L %.0f", static_cast<double> ((0.5f - pan) * 200.0f));
    return formatText ("R %.0f", static_cast<double> ((pan - 0.5f) * 200.0f));
}

std::string SxPanParam::valueToText (float x, bool) const
{
    return panText (x);
}

//==============================================================================
SxADspParam::SxADspParam (ADspModule* module, SxSampler* owner, const std::string& name, float min, float max, float def)
    : ADspParam (module, name, min, max, def, 0, 1), sampler (owner)
{
    setClassName ("SxADspParam");
}

SxFreqParam::SxFreqParam (ADspModule* module, SxSampler* owner, const std::string& name, float min, float max, float def)
    : FreqParam (module, name, min, max, def, 0, 0), sampler (owner)
{
}

SxEnumParam::SxEnumParam (ADspModule* module, SxSampler* owner, const std::string& name, const std::vector<std::string>& items)
    : EnumParam (module, name, items), sampler (owner)
{
}

SxResetParam::SxResetParam (ADspModule* module, const std::string& name, const std::vector<std::string>& items)
    : EnumParam (module, name, items)
{
}

SxPercentParam::SxPercentParam (ADspModule* module, SxSampler* owner, const std::string& name, float min, float max, float def)
    : PercentParam (module, name, min, max, def), sampler (owner)
{
}

SxIntegerParam::SxIntegerParam (ADspModule* module, SxSampler* owner, const std::string& name, float min, float max, float def)
    : IntegerParam (module, name, min, max, def, 0, 0), sampler (owner)
{
}

HvOneStringParam::HvOneStringParam (ADspModule* module, const std::string& name, const std::string& initialText)
    : StringParam (module, name, initialText)
{
}

} // namespace velta
