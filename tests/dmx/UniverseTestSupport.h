#pragma once

// An engine root for lighting tests, a universe built under it (not added to its
// graph, so a test can destroy it), and the process-wide values put back after each test.

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/LightingHooks.h"
#include "dmx/universe/Oscillators.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/HostInfo.h"
#include "output/DmxHandler.h"
#include "support/DmxHandlerSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace velta::test
{

class UniverseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keepOutputThreadQuiet();
        universe = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
        universe->setAltKeyQuery ([this] { return altDown; });
        universe->timerCallback();  // the construction's own notifications
    }

    void TearDown() override
    {
        universe.reset();
        lfoSpeedFactor.set (1.0f);
        lfoClockSync.set (true);
        crossfadeSeconds.set (0.0f);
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

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    std::unique_ptr<DmxUniverse> universe;
    bool altDown = false;
};

} // namespace velta::test
