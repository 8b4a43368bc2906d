#pragma once

// An engine root with its own clock and transport for lighting tests, a universe
// built under it, and the process-wide values put back after each test.

#include "dmx/CrossfadeTime.h"
#include "dmx/DmxUniverse.h"
#include "dmx/LightingHooks.h"
#include "dmx/Oscillators.h"
#include "engine/ADspModule.h"
#include "engine/EngineRoot.h"
#include "engine/HostInfo.h"
#include "engine/ParamClock.h"
#include "output/DmxHandler.h"

#include <gtest/gtest.h>

#include <memory>

namespace velta::test
{

class TestRoot : public ADspModule, public EngineRoot
{
public:
    TestRoot() : ADspModule (20002, "VELTA", 44100.0, nullptr, 1, 1), hostInfo (new HostInfo (this)) {}
    ~TestRoot() override { hostInfo->release(); }

    EngineRoot* asEngineRoot() noexcept override { return this; }
    bool getCreationFlag() const override { return true; }
    ParamClock* getEngineParamClock() override { return &clock; }
    HostInfo* getHostInfo() override { return hostInfo; }
    void addCcMappedParam (ADspParam*) override {}
    void removeCcMappedParam (ADspParam*) override {}
    void addNrpnMappedParam (ADspParam*) override {}
    void removeNrpnMappedParam (ADspParam*) override {}
    void addMidiReceiver (MidiReceiver*) override {}
    void removeMidiReceiver (MidiReceiver*) override {}

    ParamClock clock;
    HostInfo* hostInfo;
};

class UniverseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        universe = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
        universe->setAltKeyQuery ([this] { return altDown; });
        universe->timerCallback();  // the construction's own notifications
    }

    void TearDown() override
    {
        universe.reset();
        lfoSpeedFactor = 1.0f;
        lfoClockSync = true;
        crossfadeSeconds = 0.0f;
        LightingHooks::setGetProductName (nullptr);
        LightingHooks::setIsApplyingPreset (nullptr);
        LightingHooks::setStoreBankTempo (nullptr);
        LightingHooks::setReadSettingInt (nullptr);
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::outputValues.fill (0);
        DmxHandler::invertFlags.fill (0);
    }

    DmxChannelParam& channel (int i) { return *universe->getChannelParam (i); }

    uint8_t outputByte (int channelNumber) const
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        return DmxHandler::outputValues[(size_t) channelNumber];
    }

    TestRoot root;
    std::unique_ptr<DmxUniverse> universe;
    bool altDown = false;
};

} // namespace velta::test
