#pragma once

// A plug-in-like engine for the universe's timing tests: host audio in -> "DMX Univ" ->
// host audio out, run through the engine's real block entry, plus a universe-level
// fixture that also puts back the MIDI preferences, the status text and the crossfade
// override after each test.

#include "UniverseTestSupport.h"

#include "dmx/modules/LightingModules.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "engine/midi/MidiPreferences.h"
#include "engine/model/GlobalClock.h"
#include "engine/presets/CmPreset.h"

#include <vector>

namespace velta::test
{

struct UniverseEngine
{
    UniverseEngine()
    {
        keepOutputThreadQuiet();
        root.setProductName ("VELTA");
        registerLightingModules (DspModuleFactory::instance());
        auto* in = static_cast<TerminatorS*> (root.addModule (0));
        universe = static_cast<DmxUniverse*> (root.addModule (DmxUniverse::typeId));
        auto* out = static_cast<TerminatorS*> (root.addModule (1));
        in->getOutPin()->connect (universe->getFirstInputPinS());
        universe->getFirstOutputPinS()->connect (out->getInPin());
        root.setActive (true);
    }

    // Host blocks of the given sizes in turn until total samples went in; returns the
    // number of 64-sample sub-blocks the engine ran meanwhile.
    uint32_t run (const std::vector<int>& sizes, int total, float level = 0.0f)
    {
        const uint32_t before = GlobalClock::instance().getSampleCount();
        for (size_t b = 0; total > 0; ++b)
        {
            const int n = std::min (sizes[b % sizes.size()], total);
            std::vector<float> left ((size_t) n, level), right ((size_t) n, level);
            root.processStereo (left.data(), right.data(), left.data(), right.data(), n);
            total -= n;
        }
        return (GlobalClock::instance().getSampleCount() - before) / 64;
    }

    CmPreset* addPreset (const std::string& name)
    {
        auto* preset = new CmPreset (name);
        root.getEnginePresets().addPreset (preset);
        return preset;
    }

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    DmxUniverse* universe = nullptr;
};

class UniverseMotionTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        root.setProductName ("VELTA");  // the plug-in's product: oscillators follow the tempo
        UniverseTest::SetUp();
    }

    void TearDown() override
    {
        UniverseTest::TearDown();
        crossfadeSeconds.reset();
        MidiPreferences::instance().useMidiTap = 0;
        MidiPreferences::instance().useMidiXfade = 0;
        DmxHandler::GetInstance()->SetStatusText ("");
    }

    // One pass of the tick, whatever the count so far.
    void tickOnce() { universe->tick (1103); }

    void tickTimes (int n)
    {
        for (int k = 0; k < n; ++k)
            tickOnce();
    }

    float offset (int i) { return channel (i).getModulationBuffer()[0]; }

    // Arms channel i's crossfade over the given seconds toward target, as a preset read
    // and the values after it do.
    void armTowards (int i, float seconds, float target)
    {
        crossfadeSeconds.set (seconds);
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            channel (i).armFade (channel (i).isStepped());
        }
        channel (i).setValue (target);
    }
};

} // namespace velta::test
