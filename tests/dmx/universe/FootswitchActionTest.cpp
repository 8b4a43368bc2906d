// The universe and the foot switches: each action reaches every Preset Controller of the
// universe's owner (stand-ins here, recording their calls), through the DMX output's
// foot-switch handler, past a host application on the host link, and from the interface
// on a pseudo-terminal through the engine's own sub-blocks; the show's patch file sets
// the switches.

#include "dmx/SetupTestSupport.h"
#include "dmx/UniverseEngineSupport.h"
#include "dmx/UniverseTestSupport.h"

#include "dmx/modules/PresetNavigator.h"
#include "output/UserSettings.h"
#include "support/DmxHandlerSupport.h"
#include "support/FootswitchTestSupport.h"
#include "support/TempHome.h"
#include "support/UsbInterfaceEmulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
using CallLog = std::vector<std::string>;

// Plays a Preset Controller: notes each choice as "<name>:<operation>" in a shared log.
class FakePresetController : public ADspModule, public PresetNavigator
{
public:
    FakePresetController (CompoundModule& parentModule, const std::string& name, CallLog& callLog)
        : ADspModule (9992, name, 44100.0, &parentModule, 0, 1), log (callLog)
    {
    }

    void nextPreset() override { note ("nextPreset"); }
    void prevPreset() override { note ("prevPreset"); }
    void randomPreset() override { note ("randomPreset"); }
    void nextBank() override { note ("nextBank"); }
    void prevBank() override { note ("prevBank"); }
    void randomBank() override { note ("randomBank"); }
    void jumpToLastPreset (bool on) override { note (on ? "lastPresetOn" : "lastPresetOff"); }

private:
    void note (const std::string& operation) { log.push_back (getName() + ":" + operation); }

    CallLog& log;
};

// Any other module of the owner.
class OtherModule : public ADspModule
{
public:
    explicit OtherModule (CompoundModule& parentModule) : ADspModule (9993, "Other", 44100.0, &parentModule, 0, 1) {}
};

void addController (CompoundModule& root, const std::string& name, CallLog& log)
{
    root.addModule (std::make_unique<FakePresetController> (root, name, log));
}

// A tap clock that moves on by 500 ms with every tap.
std::function<uint32_t()> clockStepping500()
{
    return [now = uint32_t { 100000 }]() mutable { return now += 500; };
}

class FootswitchActionTest : public UniverseTest
{
protected:
    // An action decided by the foot switches and delivered by their timer.
    void deliver (int action)
    {
        FswHandler& switches = DmxHandler::GetInstance()->GetFswHandler();
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            switches.setPendingAction (switchB, action);
        }
        switches.timerCallback();
    }

    CallLog log;
};
} // namespace

TEST_F (FootswitchActionTest, EachActionReachesEveryPresetControllerOfTheOwnerInModuleOrder)
{
    addController (root, "first", log);
    root.addModule (std::make_unique<OtherModule> (root));
    addController (root, "second", log);

    const struct
    {
        int action;
        const char* operation;
    } cases[] = {
        { FswAction::nextPreset, "nextPreset" },     { FswAction::previousPreset, "prevPreset" },
        { FswAction::randomPreset, "randomPreset" }, { FswAction::nextBank, "nextBank" },
        { FswAction::previousBank, "prevBank" },     { FswAction::randomBank, "randomBank" },
        { FswAction::lastPresetOn, "lastPresetOn" }, { FswAction::lastPresetOff, "lastPresetOff" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        log.clear();
        deliver (c.action);
        EXPECT_EQ (log, (CallLog { std::string ("first:") + c.operation, std::string ("second:") + c.operation }));
    }

    log.clear();
    for (int action : { 0, 10, -1, 1000 })
        deliver (action);
    EXPECT_TRUE (log.empty());
}

TEST_F (FootswitchActionTest, TapTempoTapsOnceForEachPresetControllerFound)
{
    universe->setMillisecondClock (clockStepping500());

    deliver (FswAction::tapTempo);  // no Preset Controller: no tap
    EXPECT_EQ (universe->getTapState().count, 0.0);

    addController (root, "first", log);
    deliver (FswAction::tapTempo);  // one tap: the first after a pause only restarts
    EXPECT_EQ (universe->getTapState().count, 0.0);

    addController (root, "second", log);
    deliver (FswAction::tapTempo);  // two more taps, each 500 ms after the last: 120 bpm
    EXPECT_EQ (universe->getTapState().count, 2.0);
    EXPECT_DOUBLE_EQ (universe->getTapState().average, 120.0);
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 120.0);
    EXPECT_TRUE (log.empty());
}

TEST_F (FootswitchActionTest, AUniverseObservesFromConstructionToDestruction)
{
    addController (root, "controller", log);
    FswHandler& switches = DmxHandler::GetInstance()->GetFswHandler();
    const int observers = switches.getNumObservers();

    {
        DmxUniverse second (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
        EXPECT_EQ (switches.getNumObservers(), observers + 1);
        deliver (FswAction::nextBank);
        EXPECT_EQ (log, (CallLog { "controller:nextBank", "controller:nextBank" }));  // both universes
    }

    EXPECT_EQ (switches.getNumObservers(), observers);
    universe.reset();
    EXPECT_EQ (switches.getNumObservers(), observers - 1);
    log.clear();
    deliver (FswAction::nextBank);
    EXPECT_TRUE (log.empty());
}

TEST_F (FootswitchActionTest, AHostApplicationTakesNextAndPreviousPresetAndTheRestStillReachTheControllers)
{
    addController (root, "controller", log);
    FakeHostApplication application;

    deliver (FswAction::nextPreset);
    deliver (FswAction::previousPreset);
    deliver (FswAction::nextBank);

    ASSERT_EQ (application.calls.size(), 2u);
    EXPECT_EQ (application.calls[0].action, FswAction::nextPreset);
    EXPECT_EQ (application.calls[1].action, FswAction::previousPreset);
    EXPECT_EQ (log, (CallLog { "controller:nextBank" }));
}

TEST_F (SetupTest, TheShowsPatchFileSetsTheFootSwitches)
{
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DmxUniverse>"
                    "<FswHandler dct=\"200\" cht=\"500\" sca=\"1\" dca=\"4\" cnhb=\"7\" tb=\"1\"/>"
                    "</DmxUniverse>\r\n");
    ASSERT_TRUE (universe->readConfig (banks));

    FootswitchSettings expected;
    expected.doubleClickTime = 200;
    expected.holdTime = 500;
    expected.singleClickActionA = FswAction::nextPreset;
    expected.doubleClickActionA = FswAction::nextBank;
    expected.holdActionB = FswAction::lastPresetOn;
    expected.invertB = 1;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    FswHandler& switches = DmxHandler::GetInstance()->GetFswHandler();
    EXPECT_EQ (switches.getSettings(), expected);
    switches.clearEvents();
    switches.pushEvent (1, switchB, true);
    EXPECT_FALSE (switches.getQueuedEvent (0).pressed);  // switch B reports the other way round
    switches.clearEvents();
}

//==============================================================================
// The whole way: the interface on a pseudo-terminal, the output thread, the engine's
// sub-blocks running the foot-switch timing, the delivery timer and the universe.
namespace
{
class FootswitchEngineTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        home.setEnv ("VELTA_DMX_PORTS", portLink);
        UserSettings::recreate();

        // A handler of the test's own that finds the interface, in place of a quiet one
        // another test may have left.
        DmxHandler::Kill();
        DmxHandler::setTimings (quickHandlerTimings());
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        handler = DmxHandler::GetInstance();
        handler->Initialise();
    }

    void TearDown() override
    {
        engine.reset();
        DmxHandler::Kill();
        keepOutputThreadQuiet();
        UserSettings::recreate();
    }

    const std::string portLink = home.path() + "/ttyDMX0";
    UsbInterfaceEmulator device { portLink };
    DmxHandler* handler = nullptr;
    std::unique_ptr<UniverseEngine> engine;
    CallLog log;
};
} // namespace

TEST_F (FootswitchEngineTest, ADoubleClickOnTheInterfaceChoosesTheNextBankAndAHoldTheLastPreset)
{
    engine = std::make_unique<UniverseEngine>();
    addController (engine->root, "controller", log);
    FswHandler& switches = handler->GetFswHandler();
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        FootswitchSettings settings;
        settings.singleClickActionA = FswAction::nextPreset;
        settings.doubleClickActionA = FswAction::nextBank;
        settings.holdActionB = FswAction::lastPresetOn;
        switches.setSettings (settings);
    }
    ASSERT_TRUE (waitUntil ([&] { return handler->GetConnectionStatus() == 1; }));

    // Runs host blocks of 256 samples and the timer until the log holds `count` entries.
    const auto playUntil = [&] (size_t count) {
        return waitUntil ([&] {
            engine->run ({ 256 }, 256);
            switches.timerCallback();
            return log.size() >= count;
        });
    };

    ASSERT_TRUE (device.sendFootSwitch (switchA, true, 100));
    ASSERT_TRUE (device.sendFootSwitch (switchA, false, 105));
    ASSERT_TRUE (device.sendFootSwitch (switchA, true, 110));
    ASSERT_TRUE (device.sendFootSwitch (switchA, false, 115));
    ASSERT_TRUE (playUntil (1));

    ASSERT_TRUE (device.sendFootSwitch (switchB, true, 200));
    ASSERT_TRUE (playUntil (2));
    ASSERT_TRUE (device.sendFootSwitch (switchB, false, 300));
    ASSERT_TRUE (playUntil (3));

    // 700 ms of audio more: nothing else comes.
    engine->run ({ 256 }, 30870);
    switches.timerCallback();
    EXPECT_EQ (log, (CallLog { "controller:nextBank", "controller:lastPresetOn", "controller:lastPresetOff" }));
}
