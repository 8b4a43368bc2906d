/*
 * Stores a preset's parameter values and texts in two vectors and edits values by name. Each
 * setter finds the first parameter with exactly that name by a linear scan and changes it in
 * place. A missing name does nothing, and later entries that repeat a name are never reached.
 */
#include "engine/presets/CmPreset.h"

namespace velta
{

CmPresetParam::CmPresetParam (const std::string& paramName, float v, uint8_t channel, uint8_t cc, int16_t nrpn)
    : name (paramName), value (v), midiChannel (channel), midiCc (cc), midiNrpn (nrpn)
{
}

void CmPresetParam::getMidiCc (uint8_t& channel, uint8_t& cc) const noexcept
{
    channel = midiChannel;
    cc = midiCc;
}

void CmPresetParam::setMidiCc (uint8_t channel, uint8_t cc) noexcept
{
    midiChannel = channel;
    midiCc = cc;
}

void CmPresetParam::getMidiNrpn (uint8_t& channel, int16_t& nrpn) const noexcept
{
    channel = midiChannel;
    nrpn = midiNrpn;
}

void CmPresetParam::setMidiNrpn (uint8_t channel, int16_t nrpn) noexcept
{
    midiChannel = channel;
    midiNrpn = nrpn;
}

// The base is built with channel, controller and NRPN all 0, not with the none values 255 and -1
// that the field defaults give.
CmPresetStrParam::CmPresetStrParam (const std::string& paramName, const std::string& t)
    : CmPresetParam (paramName, 0.0f, 0, 0, 0), text (t)
{
}

CmPreset::CmPreset (const std::string& presetName) : name (presetName)
{
}

void CmPreset::addParam (const std::string& paramName, float value, uint8_t channel, uint8_t cc, int16_t nrpn)
{
    // Appending can reallocate the vector, so a pointer or reference into getParamsRef stays valid
    // only until the next addParam.
    params.emplace_back (paramName, value, channel, cc, nrpn);
}

void CmPreset::addStrParam (const std::string& paramName, const std::string& text)
{
    strParams.emplace_back (paramName, text);
}

CmPresetParam* CmPreset::findParam (const std::string& paramName) noexcept
{
    for (auto& p : params)
        if (p.hasName (paramName))
            return &p;
    return nullptr;
}

void CmPreset::setParamValue (const std::string& paramName, float value)
{
    if (auto* p = findParam (paramName))
        p->setValue (value);
}

void CmPreset::setParamCc (const std::string& paramName, uint8_t channel, uint8_t cc)
{
    if (auto* p = findParam (paramName))
        p->setMidiCc (channel, cc);
}

void CmPreset::setParamNrpn (const std::string& paramName, uint8_t channel, int16_t nrpn)
{
    if (auto* p = findParam (paramName))
        p->setMidiNrpn (channel, nrpn);
}

void CmPreset::setParamAll (const std::string& paramName, float value, uint8_t channel, uint8_t cc, int16_t nrpn)
{
    if (auto* p = findParam (paramName))
    {
        p->setValue (value);
        // Both calls write the shared channel field with the same value, so both assignments end
        // up on one channel.
        p->setMidiCc (channel, cc);
        p->setMidiNrpn (channel, nrpn);
    }
}

} // namespace velta
