#pragma once

// An engine root with probe modules for the MIDI dispatch and preset application tests
// and benchmarks: each probe has plain and text parameters (all published), can take
// MIDI and records what it received, and records what it saw when a preset's module
// state reached it.

#include "engine/presets/CmPreset.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineHooks.h"
#include "engine/midi/MidiPreferences.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/model/ParamKinds.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velta::test
{

// Type id of probes that play the Preset Controller (see ControllerHook).
constexpr int presetControllerProbeId = 9991;

class ProbeModule : public ADspModule, public MidiReceiver
{
public:
    struct Received
    {
        uint8_t status, data1, data2;
        bool secondPass;
    };

    ProbeModule (CompoundModule& parentModule, const std::vector<std::string>& paramNames,
                 const std::vector<std::string>& textNames = {}, int typeId = 9990)
        : ADspModule (typeId, "Probe", 44100.0, &parentModule, 0, 1)
    {
        for (const auto& name : paramNames)
        {
            params_.push_back (new ADspParam (this, name, 0.0f, 1.0f, 0.0f, 0, 0));
            addParam (params_.back());
        }
        for (const auto& name : textNames)
        {
            texts_.push_back (new StringParam (this, name, ""));
            addParam (texts_.back());
        }
        if (auto* root = findEngineRoot (this))
            root->addMidiReceiver (this);
    }

    ~ProbeModule() override
    {
        if (auto* root = findEngineRoot (this))
            root->removeMidiReceiver (this);
    }

    ADspParam* param (size_t i) const { return params_.at (i); }
    StringParam* text (size_t i) const { return texts_.at (i); }

    // MidiReceiver
    bool wantsNotes() override { return notes; }
    bool wantsControllers() override { return controllers; }
    bool wantsProgramChanges() override { return programs; }
    bool receiveMidi (const MidiMessage& m, bool secondPass) override
    {
        const auto status = static_cast<uint8_t> (m.kind | (m.channel - 1));
        received.push_back ({ status, static_cast<uint8_t> (m.data1), static_cast<uint8_t> (m.data2), secondPass });
        return take ? take (secondPass) : false;
    }

    // The module state of an applied preset: "<Probe v=..."/> under the root element.
    void readXml (const juce::XmlElement& element) override
    {
        ++readXmlCalls;
        auto* root = dynamic_cast<CompoundModule*> (getRoot());
        sawApplying = root != nullptr && root->isPresetBeingApplied();
        sawCurrent = root != nullptr ? root->getEnginePresets().getCurrentPreset() : nullptr;
        if (auto* child = element.getChildByName ("Probe"))
            lastState = child->getStringAttribute ("v").toStdString();
    }

    bool notes = false, controllers = false, programs = false;
    std::function<bool (bool secondPass)> take;
    std::vector<Received> received;

    int readXmlCalls = 0;
    bool sawApplying = false;
    CmPreset* sawCurrent = nullptr;
    std::string lastState;

private:
    std::vector<ADspParam*> params_;
    std::vector<StringParam*> texts_;
};

// An engine root named and labelled like the plug-in's, holding probes whose
// parameters are all published. Owns the presets it is given.
struct TestEngine
{
    explicit TestEngine (const std::string& product = "VELTA")
    {
        root.setProductName (product);
    }

    ProbeModule& addProbe (const std::vector<std::string>& paramNames, const std::vector<std::string>& textNames = {},
                           int typeId = 9990)
    {
        auto probe = std::make_unique<ProbeModule> (root, paramNames, textNames, typeId);
        auto* raw = probe.get();
        root.addModule (std::move (probe));
        const CompoundModule::PortRebuildHold hold (root);
        for (auto* p : raw->getParams())
            root.publishParam (p);
        return *raw;
    }

    CmPreset* addPreset (const std::string& name)
    {
        auto* preset = new CmPreset (name);
        root.getEnginePresets().addPreset (preset);
        return preset;
    }

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
};

// Records the codes an observable sends.
struct CodeRecorder : public Observer
{
    void update (Observable*, int code) override
    {
        codes.push_back (code);
        if (onCode)
            onCode (code);
    }

    int count (int code) const { return static_cast<int> (std::count (codes.begin(), codes.end(), code)); }

    std::vector<int> codes;
    std::function<void (int)> onCode;
};

// Installs "is a Preset Controller" for probes of presetControllerProbeId while alive.
struct ControllerHook
{
    ControllerHook()
    {
        EngineHooks::setIsPresetController ([] (const ADspModule& m) { return m.getTypeId() == presetControllerProbeId; });
    }
    ~ControllerHook() { EngineHooks::setIsPresetController (nullptr); }
};

// Sets the MIDI channel preferences while alive, then puts the defaults back.
struct MidiChannelPrefs
{
    MidiChannelPrefs (int channel, int bankChannel, int presetChannel)
    {
        auto& prefs = MidiPreferences::instance();
        prefs.midiCh = channel;
        prefs.midiBankCh = bankChannel;
        prefs.midiPresetCh = presetChannel;
    }
    ~MidiChannelPrefs()
    {
        auto& prefs = MidiPreferences::instance();
        prefs.midiCh = 0;
        prefs.midiBankCh = 15;
        prefs.midiPresetCh = 16;
    }
};

inline MidiEvent cc (int channel, int controller, int value) { return { uint8_t (0xB0 | (channel - 1)), uint8_t (controller), uint8_t (value), 0 }; }
inline MidiEvent noteOn (int channel, int note, int velocity) { return { uint8_t (0x90 | (channel - 1)), uint8_t (note), uint8_t (velocity), 0 }; }
inline MidiEvent noteOff (int channel, int note) { return { uint8_t (0x80 | (channel - 1)), uint8_t (note), 0, 0 }; }
inline MidiEvent program (int channel, int number) { return { uint8_t (0xC0 | (channel - 1)), uint8_t (number), 0, 0 }; }
inline MidiEvent pitchBend (int channel, int lsb, int msb) { return { uint8_t (0xE0 | (channel - 1)), uint8_t (lsb), uint8_t (msb), 0 }; }

} // namespace velta::test
