#pragma once

// An engine loaded from a version 13 description the way the plug-in's own is built:
// host audio in -> "DMX Univ" -> host audio out, the universe's 512 channels published
// under their numbers, and "Global Fade" with its controls renamed by position as the
// shipped description names them, 14 of them published. Further modules can be
// appended. Each test puts the process-wide lighting values back afterwards.

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/GlobalDmx.h"
#include "dmx/modules/LightingHooks.h"
#include "dmx/modules/LightingModules.h"
#include "dmx/universe/Oscillators.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "engine/model/GlobalClock.h"
#include "output/DmxHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velta::test
{

// One PARAM element with every attribute the shipped description writes.
inline std::string paramXml (const std::string& name, float val, float min, float max, bool visible)
{
    return "<PARAM val=\"" + std::to_string (val) + "\" min=\"" + std::to_string (min) + "\" max=\""
         + std::to_string (max) + "\" smooth=\"0\" sfactor=\"1\" curve=\"0\" chaos=\"1\" visible=\""
         + (visible ? "1" : "0") + "\" name=\"" + name + "\" cc=\"-1\" ch=\"" + (visible ? "0" : "-51")
         + "\" nrpn=\"-1\"/>";
}

// The universe with its channels under their numbers and the shipped names of the rest.
inline std::string universeModuleXml()
{
    std::string xml = "<MODULE id=\"11006\" x=\"0\" y=\"0\" name=\"DMX Univ\">";
    for (int n = 1; n <= DmxUniverse::numChannels; ++n)
        xml += paramXml (std::to_string (n), 0.0f, 0.0f, 1.0f, true);
    xml += paramXml ("Page", 1.0f, 1.0f, 16.0f, false);
    xml += paramXml ("DmxNextPage", 0.0f, 0.0f, 1.0f, true);
    xml += paramXml ("DmxPrevPage", 0.0f, 0.0f, 1.0f, true);
    xml += paramXml ("Master Speed", 1.0f, 0.25f, 4.0f, true);
    xml += paramXml ("MasterTempo", 120.0f, 60.0f, 300.0f, true);
    xml += paramXml ("Macros", 0.0f, 0.0f, 1.0f, true);
    return xml + "<IS name=\"In\"/><OS name=\"Out\"/></MODULE>";
}

// "Global Fade" as the shipped description builds it: its seventeen controls renamed
// by position; all but "Fade In", "Autoplay Bank" and "ModTime" published.
inline std::string globalFadeModuleXml()
{
    struct Control
    {
        const char* name;
        float val, min, max;
        bool visible;
    };
    const Control controls[] = {
        { "Grand Master", 1.0f, 0.0f, 1.0f, true },   // Grand Master
        { "Fade In", 1.0f, 0.0f, 30.0f, false },      // Fade Up
        { "Crossfade", 1.0f, 0.0f, 3600.0f, true },   // Fade Down
        { "Type", 0.0f, 0.0f, 1.0f, true },           // ModType
        { "Amount", 0.5f, 0.0f, 1.0f, true },         // ModAmount
        { "Offset", 0.0f, 0.0f, 1.0f, true },         // ModPhase
        { "Speed", 0.0f, 0.0f, 1.0f, true },          // ModSpeed
        { "Shape", 0.5f, 0.0f, 1.0f, true },          // ModShape
        { "Band", 0.0f, 0.0f, 1.0f, true },           // StlFreq
        { "Level", 0.0f, 0.0f, 5.0f, true },          // StlGain
        { "Attack", 0.0f, 0.0f, 10.0f, true },        // StlAttack
        { "Release", 0.0f, 0.0f, 250.0f, true },      // StlRelease
        { "Dir", 0.0f, 0.0f, 1.0f, true },            // StlDir
        { "Invert", 0.0f, 0.0f, 1.0f, true },         // Invert
        { "Autoplay Bank", 0.0f, 0.0f, 1.0f, false }, // Autoplay Bank
        { "ModTime", 0.0f, 0.0f, 3600.0f, false },    // ModTime
        { "Enabled", 0.0f, 0.0f, 1.0f, true },        // Enabled
    };

    std::string xml = "<MODULE id=\"11002\" x=\"0\" y=\"0\" name=\"Global Fade\">";
    for (const auto& c : controls)
        xml += paramXml (c.name, c.val, c.min, c.max, c.visible);
    return xml + "</MODULE>";
}

// Modules 0..3: Audio In, Audio Out, DMX Univ, Global Fade; then extraModules.
inline std::string lightingAlgorithm (const std::string& extraModules = {})
{
    return "V|13\n<PLX4><ALGO name=\"VELTA\" desc=\"\">"
           "<MODULE id=\"0\" name=\"Audio In\"><OS name=\"St Out\"/></MODULE>"
           "<MODULE id=\"1\" name=\"Audio Out\"><IS name=\"St In\"/></MODULE>"
         + universeModuleXml() + globalFadeModuleXml() + extraModules
         + "<STEREOX src=\"0\" srcname=\"St Out\" dest=\"2\" destname=\"In\"/>"
           "<STEREOX src=\"2\" srcname=\"Out\" dest=\"1\" destname=\"St In\"/>"
           "</ALGO></PLX4>";
}

struct LightingEngine
{
    explicit LightingEngine (const std::string& extraModules = {})
    {
        root.setProductName ("VELTA");
        registerLightingModules (DspModuleFactory::instance());
        std::string error;
        loaded = root.loadAlgorithmText (lightingAlgorithm (extraModules), "<PLX4PREFS/>", error);
        universe = dynamic_cast<DmxUniverse*> (root.getModules().at (2));
        globalFade = dynamic_cast<GlobalDmx*> (root.getModules().at (3));
        root.setActive (true);
    }

    // A published parameter of the engine by name (as presets and the host reach it).
    ADspParam& control (const std::string& name)
    {
        ADspParam* param = root.findParam (name);
        if (param == nullptr)
            throw std::runtime_error ("no parameter " + name);
        return *param;
    }

    // Host blocks of blockSize until total samples went through the engine.
    void run (int total, int blockSize = 512)
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        for (; total > 0; total -= blockSize)
        {
            const int n = std::min (blockSize, total);
            root.processStereo (left.data(), right.data(), left.data(), right.data(), n);
        }
    }

    void select (std::initializer_list<int> channelIndices)
    {
        for (int i : channelIndices)
            universe->getChannelParam (i)->setSelected (true);
    }

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    bool loaded = false;
    DmxUniverse* universe = nullptr;
    GlobalDmx* globalFade = nullptr;
};

// Host audio in real time: play runs the engine's blocks for the given milliseconds and
// fires the universe's 25 ms timer as the message thread would.
struct HostPlayback
{
    explicit HostPlayback (LightingEngine& engineToPlay) : engine (engineToPlay) {}

    void play (int milliseconds)
    {
        for (int t = 0; t < milliseconds; t += DmxUniverse::timerPeriodMs)
        {
            playedSamples += 44100.0 * DmxUniverse::timerPeriodMs / 1000.0;
            const int due = static_cast<int> (playedSamples) - fedSamples;
            engine.run (due, 256);
            fedSamples += due;
            engine.universe->timerCallback();
        }
    }

    LightingEngine& engine;
    double playedSamples = 0.0;
    int fedSamples = 0;
};

// Makes root an active engine that passes host audio straight through, with a module of
// the type beside the graph (run by the engine's blocks and parameter clock); returns it.
inline ADspModule* addBesidePassThrough (CompoundModule& root, int typeId)
{
    registerLightingModules (DspModuleFactory::instance());
    auto* in = static_cast<TerminatorS*> (root.addModule (0));
    ADspModule* module = root.addModule (typeId);
    auto* out = static_cast<TerminatorS*> (root.addModule (1));
    in->getOutPin()->connect (out->getInPin());
    root.setActive (true);
    return module;
}

// Puts back what the lighting modules change process-wide.
class LightingTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        crossfadeSeconds.reset();
        lfoSpeedFactor.set (1.0f);
        lfoClockSync.set (true);
        LightingHooks::setWriteBankFile (nullptr);
        DmxHandler::SetGrandMaster (1.0f);
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::outputValues.fill (0);
        DmxHandler::invertFlags.fill (0);
        DmxHandler::dimmerFlags.fill (1);
    }

    static uint8_t outputByte (int slot)
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        return DmxHandler::outputValues[(size_t) slot];
    }

    static bool dimmerFlag (int slot)
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        return DmxHandler::dimmerFlags[(size_t) slot] != 0;
    }
};

} // namespace velta::test
