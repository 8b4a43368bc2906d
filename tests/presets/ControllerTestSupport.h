#pragma once

// A Preset Controller on the preset store's test engine, over banks written to real
// folders in a temporary home and loaded as the plug-in loads them. The engine's
// "Speed" tells presets apart (preset i of a bank stores i), "MasterTempo" stands for
// the universe's tempo, and the status parameter collects the controller's messages.

#include "PresetStoreTestSupport.h"

#include "engine/midi/MidiPreferences.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/HostInfo.h"
#include "engine/presets/PendingPresetQueue.h"
#include "platform/Folders.h"
#include "presets/BankFile.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "presets/PresetStoreHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velta::test
{

struct BankSpec
{
    std::string name;
    std::vector<std::string> presets;
    double tempo = 120.0;
};

class ControllerTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        registerPresetStore();
        std::filesystem::create_directories (folder);
        control = static_cast<PresetControl*> (
            e.root.addModule (std::make_unique<PresetControl> (PresetControl::typeId, PresetControl::defaultName, 44100.0, &e.root)));
        GlobalClock::instance().setSampleCount (0);
    }

    void TearDown() override
    {
        auto& prefs = MidiPreferences::instance();
        prefs.midiBankCh = 15;
        prefs.midiBankLo = 0;
        prefs.midiBankHi = 127;
        prefs.midiPresetCh = 16;
        prefs.midiPresetLo = 0;
        prefs.midiPresetHi = 127;
        prefs.midiCh = 0;
    }

    // Writes every bank's folder, preset files (preset i stores "Speed" i) and bank.xml
    // (order and tempo), then loads the folder.
    void makeShow (const std::vector<BankSpec>& banks)
    {
        for (size_t b = 0; b < banks.size(); ++b)
        {
            const std::string bankFolder = folder + "/" + banks[b].name;
            std::filesystem::create_directories (bankFolder);
            CmPresetBank record (bankFolder, banks[b].name);
            record.setOrder (static_cast<int> (b));
            record.setTempo (banks[b].tempo);
            for (size_t i = 0; i < banks[b].presets.size(); ++i)
            {
                e.param ("Speed").setValue (static_cast<float> (i));
                auto* preset = new CmPreset (banks[b].presets[i]);
                preset->setAlgoName ("VELTA");
                ASSERT_TRUE (savePresetFile (e.root, *preset, bankFolder + "/" + banks[b].presets[i] + ".prt"));
                record.addPreset (preset);
            }
            ASSERT_TRUE (writeBankXml (record));
        }
        e.param ("Speed").setValue (0.0f);
        loadBanks (e.root, folder);
    }

    // The names of the presets waiting in the engine's queue, oldest first; empties it.
    std::vector<std::string> takeQueued()
    {
        std::array<CmPreset*, PendingPresetQueue::capacity> taken {};
        const size_t n = e.root.getPendingPresets().takeAll (taken);
        std::vector<std::string> names;
        for (size_t i = 0; i < n; ++i)
            names.push_back (taken[i]->getName());
        return names;
    }

    ADspParam& controlParam (const std::string& name) const { return *control->findParam (name); }
    StringParam& text (const std::string& name) const { return *dynamic_cast<StringParam*> (control->findParam (name)); }
    int presetItem() const { return control->getPresetParam().getIndex (true); }
    int bankItem() const { return control->getBankParam().getIndex (true); }
    std::string status() { return e.root.getStatusParam()->getText(); }
    CmPresetBank* bankNamed (const std::string& name) const { return findBank (e.root, name); }
    std::vector<std::string> engineBankNames() const { return namesOf (e.root.getEnginePresets().getBanks()); }

    // The preset the engine holds as current, by name; "" when none.
    std::string currentPreset() const
    {
        const CmPreset* p = e.root.getEnginePresets().getCurrentPreset();
        return p != nullptr ? p->getName() : "";
    }

    // Applies what the controller queued, as the processor's timer does.
    void idle() { e.root.idle(); }

    std::string folder = home.path() + "/Presets";
    StoreEngine e { { "Speed", "MasterTempo" } };
    PresetControl* control = nullptr;
};

} // namespace velta::test
