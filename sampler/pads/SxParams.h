#pragma once

// The pad sampler's own parameter kinds: engine parameters that remember their sampler
// and, for volume and pan, turn values into texts and back in their own way.
// Threads as for ADspParam.

#include "engine/model/ADspParam.h"
#include "engine/model/ParamKinds.h"

#include <string>
#include <vector>

namespace velta
{

class SxSampler;

// A linear gain shown in decibels: "MUTE" for 0, else "%.0f dB" beyond +-10 dB and
// "%.1f dB" within; a text is read as decibels. Every change notifies code 1.
class SxVolParam : public ADspParam
{
public:
    SxVolParam (ADspModule* module, SxSampler* sampler, const std::string& name, float min, float max, float def);

    void setValue (float x, int code = Notification::valueChanged) override;
    float textToValue (const std::string& text) const override;
    std::string valueToText (float x, bool precise = false) const override;

    // The text of a gain as this kind shows it.
    static std::string gainText (float gain);

    SxSampler* const sampler;
};

// The same, drawn as a horizontal slider.
class SxHSdliderVolumeParam : public SxVolParam
{
public:
    using SxVolParam::SxVolParam;
};

// 0 left, 0.5 centre, 1 right: "CR" near the centre, else "L n" or "R n" in percent.
class SxPanParam : public ADspParam
{
public:
    SxPanParam (ADspModule* module, SxSampler* sampler, const std::string& name, float min, float max, float def);

    float textToValue (const std::string& text) const override;
    std::string valueToText (float x, bool precise = false) const override;

    static std::string panText (float pan);

    SxSampler* const sampler;
};

// A plain smoothed parameter of the sampler.
class SxADspParam : public ADspParam
{
public:
    SxADspParam (ADspModule* module, SxSampler* sampler, const std::string& name, float min, float max, float def);

    SxSampler* const sampler;
};

class SxFreqParam : public FreqParam
{
public:
    SxFreqParam (ADspModule* module, SxSampler* sampler, const std::string& name, float min, float max, float def);

    SxSampler* const sampler;
};

// Enum kinds that differ only in their item count: filter mode (4), direction (2),
// MIDI export (2) and reset (3, without a sampler).
class SxEnumParam : public EnumParam
{
public:
    SxEnumParam (ADspModule* module, SxSampler* sampler, const std::string& name, const std::vector<std::string>& items);

    SxSampler* const sampler;
};

class SxWaveDirection : public SxEnumParam
{
public:
    using SxEnumParam::SxEnumParam;
};

class SxMidiExport : public SxEnumParam
{
public:
    using SxEnumParam::SxEnumParam;
};

class SxResetParam : public EnumParam
{
public:
    SxResetParam (ADspModule* module, const std::string& name, const std::vector<std::string>& items);
};

class SxPercentParam : public PercentParam
{
public:
    SxPercentParam (ADspModule* module, SxSampler* sampler, const std::string& name, float min, float max, float def);

    SxSampler* const sampler;
};

class SxIntegerParam : public IntegerParam
{
public:
    SxIntegerParam (ADspModule* module, SxSampler* sampler, const std::string& name, float min, float max, float def);

    SxSampler* const sampler;
};

// A display text.
class HvOneStringParam : public StringParam
{
public:
    HvOneStringParam (ADspModule* module, const std::string& name, const std::string& initialText);
};

} // namespace velta
