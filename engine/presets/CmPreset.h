#pragma once

// Preset records: one stored parameter value (with its MIDI assignment), one stored
// text, and a preset holding both lists plus the modules' XML state. Plain data with
// no locks; the callers say which thread reaches them (mostly the message thread,
// macros on theirs, the audio thread when autoplay applies a preset).

#include <cstdint>
#include <string>
#include <vector>

namespace velta
{

class CmPresetBank;

// One stored parameter value, matched to an engine parameter by exact name.
class CmPresetParam
{
public:
    CmPresetParam (const std::string& name, float value, uint8_t midiChannel, uint8_t midiCc, int16_t midiNrpn);
    virtual ~CmPresetParam() = default;

    CmPresetParam (const CmPresetParam&) = default;
    CmPresetParam& operator= (const CmPresetParam&) = default;

    const std::string& getName() const noexcept { return name; }
    bool hasName (const std::string& other) const noexcept { return name == other; }

    float getValue() const noexcept { return value; }
    void setValue (float newValue) noexcept { value = newValue; }

    // The channel field is shared by the controller and the NRPN assignment, as on the
    // parameter: setting one assignment leaves the other's number alone.
    void getMidiCc (uint8_t& channel, uint8_t& cc) const noexcept;
    void setMidiCc (uint8_t channel, uint8_t cc) noexcept;
    void getMidiNrpn (uint8_t& channel, int16_t& nrpn) const noexcept;
    void setMidiNrpn (uint8_t channel, int16_t nrpn) noexcept;

    uint8_t getMidiChannel() const noexcept { return midiChannel; }
    uint8_t getMidiController() const noexcept { return midiCc; }
    int16_t getMidiNrpnNumber() const noexcept { return midiNrpn; }

private:
    std::string name;
    float value = 0.0f;
    uint8_t midiChannel = 0;  // 1..16, 128 or more = any channel
    uint8_t midiCc = 255;     // 0..127, 128 + note, 255 = none
    int16_t midiNrpn = -1;    // -1 = none
};

// One stored text of a text parameter; the inherited value and MIDI fields are 0 and unused.
class CmPresetStrParam : public CmPresetParam
{
public:
    CmPresetStrParam (const std::string& name, const std::string& text);

    std::string getText() const { return text; }

private:
    std::string text;
};

// A named set of stored values and texts plus the modules' XML state. A preset filed in
// a bank belongs to that bank; the engine owns the ones no bank holds.
class CmPreset
{
public:
    explicit CmPreset (const std::string& name);
    CmPreset (const CmPreset& other) = default;
    CmPreset& operator= (const CmPreset& other) = default;
    // Moves hand the lists over without copying them (a swap under a short lock).
    CmPreset (CmPreset&& other) noexcept = default;
    CmPreset& operator= (CmPreset&& other) noexcept = default;
    virtual ~CmPreset() = default;

    std::string getName() const { return name; }
    void setName (const std::string& newName) { name = newName; }

    std::string getBankName() const { return bankName; }
    void setBankName (const std::string& newName) { bankName = newName; }

    std::string getAlgoName() const { return algoName; }
    void setAlgoName (const std::string& newName) { algoName = newName; }

    bool isSelected() const noexcept { return selected; }
    void setSelected (bool shouldBeSelected) noexcept { selected = shouldBeSelected; }

    CmPresetBank* getBank() const noexcept { return bank; }
    void setBank (CmPresetBank* newBank) noexcept { bank = newBank; }

    // The modules' state elements under a root element; empty by default.
    const std::string& getXmlState() const noexcept { return xmlState; }
    void setXmlState (const std::string& newState) { xmlState = newState; }

    std::vector<CmPresetParam> getParams() const { return params; }
    std::vector<CmPresetParam>& getParamsRef() noexcept { return params; }
    const std::vector<CmPresetParam>& getParamsRef() const noexcept { return params; }
    std::vector<CmPresetStrParam>& getStrParams() noexcept { return strParams; }
    const std::vector<CmPresetStrParam>& getStrParams() const noexcept { return strParams; }

    // Appends without checking for an existing name.
    void addParam (const std::string& paramName, float value, uint8_t channel, uint8_t cc, int16_t nrpn);
    void addStrParam (const std::string& paramName, const std::string& text);

    // Each changes the first stored value of that name; nothing when there is none.
    void setParamValue (const std::string& paramName, float value);
    void setParamCc (const std::string& paramName, uint8_t channel, uint8_t cc);
    void setParamNrpn (const std::string& paramName, uint8_t channel, int16_t nrpn);
    void setParamAll (const std::string& paramName, float value, uint8_t channel, uint8_t cc, int16_t nrpn);

private:
    CmPresetParam* findParam (const std::string& paramName) noexcept;

    std::string name;
    std::string bankName;
    std::string algoName;
    std::vector<CmPresetParam> params;
    std::vector<CmPresetStrParam> strParams;
    bool selected = false;
    CmPresetBank* bank = nullptr;
    std::string xmlState;
};

} // namespace velta
