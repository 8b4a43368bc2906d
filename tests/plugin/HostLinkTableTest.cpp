// The host link table, called through the table as a host application calls it: shows,
// banks and presets of banks on disk, tempo and volume, the foot-switch actions of an
// attached client, and the output's suspension with an interface on a pseudo-terminal.

#include "presets/ControllerTestSupport.h"
#include "support/DmxHandlerSupport.h"
#include "support/FootswitchTestSupport.h"
#include "support/UsbInterfaceEmulator.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/universe/Oscillators.h"
#include "output/UserSettings.h"
#include "platform/vst2/VstInterface.h"
#include "plugin/HostLinkTable.h"
#include "plugin/PluginGlobals.h"
#include "presets/ShowManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace velta;
using namespace velta::test;
using namespace std::chrono_literals;

namespace
{
using Strings = std::vector<std::string>;

// The table as a host application sees it: entries cast back to their C signatures.
struct Table
{
    // Fills the table again before every lookup, so each call sees the entries fillHostLinkTable
    // installs, and casts the chosen entry back to the C signature a host would use.
    template <typename Signature>
    static Signature* at (int index)
    {
        fillHostLinkTable();
        return reinterpret_cast<Signature*> (HostLinkTable[index]);
    }

    // The entries by index: 0 attach, 1 tempo, 2 volume, 3 status, 4 to 7 shows, 8 and 9 banks, 10
    // and 11 presets of a bank, 12 load a preset, 13 suspend and 14 resume.
    static void attach (void* client) { at<void (void*)> (0) (client); }
    static void setTempo (float bpm) { at<void (float)> (1) (bpm); }
    static void setVolume (float value) { at<void (float)> (2) (value); }
    static int status() { return at<int()> (3)(); }
    static int numShows() { return at<int()> (4)(); }
    static const char* currentShow() { return at<const char*()> (5)(); }
    static const char* showName (int i) { return at<const char* (int)> (6) (i); }
    static bool selectShow (const char* name) { return at<bool (const char*)> (7) (name); }
    static int numBanks() { return at<int()> (8)(); }
    static const char* bankName (int i) { return at<const char* (int)> (9) (i); }
    static int numPresets (const char* bank) { return at<int (const char*)> (10) (bank); }
    static const char* presetName (const char* bank, int i) { return at<const char* (const char*, int)> (11) (bank, i); }
    static void loadPreset (const char* bank, const char* preset, float seconds)
    {
        at<void (const char*, const char*, float)> (12) (bank, preset, seconds);
    }
    static void suspend() { at<void()> (13)(); }
    static void resume() { at<void()> (14)(); }
};

std::string shown (const char* s)
{
    // Turns null into "(null)", so a null and a text can be compared with EXPECT_EQ and printed in
    // traces.
    return s != nullptr ? s : "(null)";
}

// Non-finite inputs for the cases in which the table must ignore a value.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

class HostLinkTableTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // An empty port list is set before the user settings are recreated, so these tests start
        // with no interface.
        home.setEnv ("VELTA_DMX_PORTS", "");
        UserSettings::recreate();
        DmxHandler::setTimings (quickHandlerTimings());

        data = getUserDataFolder();
        ASSERT_FALSE (data.empty());
        folder = data + "/Presets";
        std::filesystem::create_directories (folder);

        // A "Volume" parameter ranging from -96 to 12 with a default of 0; the table's volume
        // entry reaches it through hostVolumeParam.
        volume = new ADspParam (e.settings, "Volume", -96.0f, 12.0f, 0.0f, 0, 0);
        e.settings->addParam (volume);
        // The table works on the engine named by currentEngine and on the ShowManager singleton,
        // so both point at this test's engine.
        shows.setEngine (&e.root);
        shows.setCurrentShowName ("");
        currentEngine = &e.root;
        hostVolumeParam = volume;
    }

    void TearDown() override
    {
        // The client, the suspension and the globals are process-wide, so they are reset here to
        // keep them out of later tests.
        Table::attach (nullptr);
        Table::resume();
        currentEngine = nullptr;
        hostVolumeParam = nullptr;
        shows.forgetEngine (&e.root);
        shows.setCurrentShowName ("");
        // Kill is repeated until no output is left, so the next test starts without one.
        while (DmxHandler::GetInstanceWithoutCreating() != nullptr)
            DmxHandler::Kill();
        DmxHandler::setTimings ({});
        UserSettings::recreate();
        crossfadeSeconds.set (0.0f);
        lfoClockSync.set (true);
        ControllerTest::TearDown();
    }

    void makeShowFolder (const std::string& show)
    {
        // An empty folder under Shows is enough for the attach to list a show by its name.
        std::filesystem::create_directories (data + "/Shows/" + show);
    }

    ShowManager& shows = ShowManager::getInstance();
    std::string data;
    ADspParam* volume = nullptr;
};
} // namespace

// First in this file: the show list is process-wide and only an attach fills it.
TEST_F (HostLinkTableTest, ShowsAreListedByTheAttachAndAnsweredFromThatList)
{
    makeShowFolder ("Tour");
    makeShowFolder ("Club");
    // Before any attach the list is empty, whatever folders are on disk.
    EXPECT_EQ (Table::numShows(), 0);
    EXPECT_EQ (Table::showName (0), nullptr);

    Table::attach (nullptr);
    makeShowFolder ("Later");  // not listed until the next attach
    // Two shows, not three: "Later" was made after the attach filled the list.
    EXPECT_EQ (Table::numShows(), 2);
    EXPECT_EQ (shown (Table::showName (0)), "Club");
    EXPECT_EQ (shown (Table::showName (1)), "Tour");
    // Indexes past the end, negative indexes and INT_MIN all give null.
    for (int outside : { 2, -1, std::numeric_limits<int>::min() })
        EXPECT_EQ (Table::showName (outside), nullptr) << outside;

    // With the current show name set empty, the current show reads as "Default Show".
    EXPECT_EQ (shown (Table::currentShow()), "Default Show");
    EXPECT_TRUE (Table::selectShow ("Tour"));
    EXPECT_EQ (shown (Table::currentShow()), "Tour");
    // Refused: an unknown show, an empty name, "..", a path through the Shows folder and null.
    // Each refusal keeps "Tour" as the current show.
    for (const char* refused : { "Nowhere", "", "..", "../Shows/Tour", static_cast<const char*> (nullptr) })
    {
        EXPECT_FALSE (Table::selectShow (refused)) << shown (refused);
        EXPECT_EQ (shows.getCurrentShow(), "Tour");
    }
    EXPECT_TRUE (Table::selectShow ("Default Show"));
    // Choosing "Default Show" points the engine's banks back at the user data folder's Presets.
    EXPECT_EQ (e.root.getEnginePresets().getBanksFolder(), data + "/Presets");
}

TEST_F (HostLinkTableTest, BanksAndPresetsAreListedAgainOnEveryCall)
{
    makeShow ({ { "Openers", { "o0", "o1" } }, { "Closers", { "c0", "c1", "c2" } } });

    EXPECT_EQ (Table::numBanks(), 2);
    // Banks come in the order makeShow gives them, Openers before Closers.
    EXPECT_EQ (shown (Table::bankName (0)), "Openers");
    EXPECT_EQ (shown (Table::bankName (1)), "Closers");
    EXPECT_EQ (shown (Table::presetName ("Closers", 2)), "c2");

    struct Case
    {
        const char* bank;
        int index;
        int count;        // entry 10
        const char* name;  // entry 11, null for none
    };
    // Indexes past either end give null; bank names are matched exactly, so a different case, an
    // unknown bank or null gives a count of 0 and no name.
    const Case cases[] = {
        { "Openers", 0, 2, "o0" },
        { "Openers", 1, 2, "o1" },
        { "Openers", 2, 2, nullptr },
        { "Openers", -1, 2, nullptr },
        { "Closers", 2, 3, "c2" },
        { "closers", 0, 0, nullptr },  // names are exact
        { "Nowhere", 0, 0, nullptr },
        { nullptr, 0, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (shown (c.bank) + " " + std::to_string (c.index));
        EXPECT_EQ (Table::numPresets (c.bank), c.count);
        EXPECT_EQ (shown (Table::presetName (c.bank, c.index)), shown (c.name));
    }
    for (int outside : { 2, 3, -1 })
        EXPECT_EQ (Table::bankName (outside), nullptr) << outside;

    // A bank added on disk and loaded shows at the next call.
    makeShow ({ { "Openers", { "o0" } }, { "Closers", { "c0" } }, { "Encores", { "e0" } } });
    // Only the third bank is checked: it is a new one, present on disk and loaded after the
    // earlier calls.
    EXPECT_EQ (shown (Table::bankName (2)), "Encores");

    // Without an engine every list is empty.
    shows.forgetEngine (&e.root);
    // Once the engine is forgotten every count is 0 and every name null, even for a bank that is
    // on disk.
    EXPECT_EQ (Table::numBanks(), 0);
    EXPECT_EQ (Table::bankName (0), nullptr);
    EXPECT_EQ (Table::numPresets ("Openers"), 0);
    EXPECT_EQ (Table::presetName ("Openers", 0), nullptr);
}

TEST_F (HostLinkTableTest, APresetNameIsReplacedByTheNextListOfAnotherBank)
{
    makeShow ({ { "X", { "xx-first" } }, { "Y", { "y" } } });

    // The text lives in the list that entry 10 fills again: after the call for Y the
    // same place holds Y's preset.
    const char* name = Table::presetName ("X", 0);
    // The pointer is only read here, before another bank is listed; each later name is asked for
    // again.
    ASSERT_EQ (shown (name), "xx-first");
    EXPECT_EQ (Table::numPresets ("Y"), 1);
    EXPECT_EQ (shown (Table::presetName ("Y", 0)), "y");
    // X has one preset, so after X is listed again, index 1 is past its end.
    EXPECT_EQ (Table::presetName ("X", 1), nullptr);
    EXPECT_EQ (shown (Table::presetName ("X", 0)), "xx-first");
}

TEST_F (HostLinkTableTest, LoadPresetAppliesTheNamedPresetWithTheCrossfadeTime)
{
    makeShow ({ { "Openers", { "o0", "o1", "o2" } }, { "Closers", { "o1" } } });

    struct Case
    {
        const char* bank;
        const char* preset;
        float seconds;
        std::string applied;  // the engine's current preset afterwards
        float speed;          // preset i stores "Speed" i
        float crossfade;
    };
    // A finite time sets the crossfade, clamped at 0 as in the -3 case; NaN and infinity keep the
    // last time. Each preset's Speed is its index in its own bank, so Closers' o1 gives 0. An
    // unknown preset or bank still sets the time but changes no preset, and a null bank or preset
    // changes nothing at all.
    const Case cases[] = {
        { "Openers", "o2", 2.5f, "o2", 2.0f, 2.5f },
        { "Openers", "o1", notANumber, "o1", 1.0f, 2.5f },      // the time stays
        { "Openers", "o0", infinity, "o0", 0.0f, 2.5f },
        { "Openers", "o1", -3.0f, "o1", 1.0f, 0.0f },           // never below 0
        { "Closers", "o1", 0.5f, "o1", 0.0f, 0.5f },             // Closers' own
        { "Openers", "missing", 1.0f, "o1", 0.0f, 1.0f },        // nothing applied
        { "Nowhere", "o2", 1.5f, "o1", 0.0f, 1.5f },
        { nullptr, "o2", 4.0f, "o1", 0.0f, 1.5f },               // nothing at all
        { "Openers", nullptr, 4.0f, "o1", 0.0f, 1.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (shown (c.bank) + "/" + shown (c.preset) + " " + std::to_string (c.seconds));
        Table::loadPreset (c.bank, c.preset, c.seconds);
        EXPECT_EQ (currentPreset(), c.applied);
        EXPECT_EQ (e.param ("Speed").getValue(), c.speed);
        EXPECT_EQ (crossfadeSeconds.get(), c.crossfade);
    }
    EXPECT_EQ (presetItem(), 0);  // applied directly, not chosen in the Preset Controller
}

TEST_F (HostLinkTableTest, TempoAndVolumeReachTheCurrentEngineAndNonFiniteValuesAreIgnored)
{
    HostInfo& info = *e.root.getHostInfo();
    struct Case
    {
        float value;
        double tempo;
        float volume;
    };
    // Trace of the first case: 140 becomes the tempo and the volume clamps to 12. Then -6.5 leaves
    // the tempo because it is not above 0, but it is a valid volume. Non-finite values change
    // neither, -200 clamps to -96, and 90 sets both again.
    const Case cases[] = {
        { 140.0f, 140.0, 12.0f },  // the volume stays in its range
        { -6.5f, 140.0, -6.5f },   // no tempo at or below 0
        { notANumber, 140.0, -6.5f },
        { infinity, 140.0, -6.5f },
        { -infinity, 140.0, -6.5f },
        { -200.0f, 140.0, -96.0f },
        { 90.0f, 90.0, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        Table::setTempo (c.value);
        Table::setVolume (c.value);
        EXPECT_EQ (info.getTempo(), c.tempo);
        EXPECT_EQ (volume->getValue(), c.volume);
    }

    // The host's notification code of a user's change.
    CodeRecorder codes;
    volume->addObserver (&codes);
    // A set from the table sends exactly one valueChanged to observers.
    Table::setVolume (0.0f);
    volume->removeObserver (&codes);
    EXPECT_EQ (codes.codes, (std::vector<int> { Notification::valueChanged }));

    // Without an engine or a "Volume" nothing happens.
    currentEngine = nullptr;
    hostVolumeParam = nullptr;
    // With neither global set, the tempo stays at 90 and the volume at the 0 from the observer
    // step.
    Table::setTempo (100.0f);
    Table::setVolume (3.0f);
    EXPECT_EQ (info.getTempo(), 90.0);
    EXPECT_EQ (volume->getValue(), 0.0f);
}

TEST_F (HostLinkTableTest, AnAttachedClientTakesNextAndPreviousPresetWhileObserversGetTheRest)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } }, { "B", { "b0" } } });
    e.root.addModule (std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &e.root));
    FswHandler& switches = DmxHandler::GetInstanceWithoutCreating()->GetFswHandler();
    DecisionRecorder recorder;
    switches.addObserver (&recorder);
    // Queues the action under dmxLock, then runs the foot-switch timer directly so the action is
    // handled before the next line.
    const auto deliver = [&] (int action) {
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            switches.setPendingAction (switchA, action);
        }
        switches.timerCallback();
    };

    // Without a client the universe moves the Preset Controller (the first step after
    // loading the bank takes its first preset).
    deliver (FswAction::nextPreset);
    deliver (FswAction::nextPreset);
    EXPECT_EQ (presetItem(), 1);

    FakeHostApplication application;
    lfoClockSync.set (true);
    // Attaching a client also turns LFO clock sync off.
    Table::attach (application.recordAddress());
    EXPECT_FALSE (lfoClockSync.get());

    deliver (FswAction::nextPreset);
    deliver (FswAction::previousPreset);
    EXPECT_EQ (presetItem(), 1);
    EXPECT_EQ (bankItem(), 0);
    // Next and previous preset went to the client as functions 1 and 2, with actions 1 and 2 and
    // the client's record address. The Preset Controller stayed on item 1.
    ASSERT_EQ (application.calls.size(), 2u);
    EXPECT_EQ (application.calls[0].function, 1);
    EXPECT_EQ (application.calls[0].record, application.recordAddress());
    EXPECT_EQ (application.calls[0].action, 1);
    EXPECT_EQ (application.calls[1].function, 2);
    EXPECT_EQ (application.calls[1].action, 2);

    // Bank actions are not taken by the client, so this one still moves the bank and reaches the
    // observers.
    deliver (FswAction::nextBank);
    EXPECT_EQ (bankItem(), 1);
    std::vector<int> observed;
    for (const auto& d : recorder.get())
        observed.push_back (d.action);
    // Observers saw only the actions the client did not take.
    EXPECT_EQ (observed, (std::vector<int> { FswAction::nextPreset, FswAction::nextPreset, FswAction::nextBank }));

    // Detached: the actions go to the observers again.
    Table::attach (nullptr);
    deliver (FswAction::previousPreset);
    // After the detach the client gets no new call.
    EXPECT_EQ (application.calls.size(), 2u);
    EXPECT_EQ (recorder.get().back().action, FswAction::previousPreset);
    switches.removeObserver (&recorder);
}

TEST_F (HostLinkTableTest, SuspendStopsFramesKeepsTheInterfaceAndHoldsForALaterOutput)
{
    const std::string portLink = home.path() + "/ttyDMX0";
    UsbInterfaceEmulator device { portLink };
    home.setEnv ("VELTA_DMX_PORTS", portLink);

    // No output yet: not connected, and asking creates none.
    EXPECT_EQ (Table::status(), 0);
    EXPECT_EQ (DmxHandler::GetInstanceWithoutCreating(), nullptr);

    const auto startOutput = [] {
        DmxHandler* handler = DmxHandler::GetInstance();
        handler->Initialise();
        return handler;
    };
    // Each foot-switch message is read in one pass of the output thread: once the
    // second one is queued, everything sent before the first has reached the interface.
    int stamp = 0;
    // Each message is waited for until the output thread has queued it; the queue is cleared each
    // time, so the second wait only ends after a new pass.
    const auto twoPasses = [&] (DmxHandler& handler) {
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE (device.sendFootSwitch (0, true, ++stamp));
            ASSERT_TRUE (waitUntil ([&] {
                const std::lock_guard<std::recursive_mutex> guard (dmxLock);
                const int queued = handler.GetFswHandler().getNumQueuedEvents();
                handler.GetFswHandler().clearEvents();
                return queued > 0;
            }));
        }
    };

    DmxHandler* handler = startOutput();
    ASSERT_TRUE (waitUntil ([] { return Table::status() == 1; }));
    ASSERT_TRUE (device.waitForFrames (1, 5s));

    // Suspended, the output sends no frames but keeps its connection, so the status stays 1. A
    // single parameter request shows that the interface was not opened again.
    Table::suspend();
    twoPasses (*handler);
    int frames = device.numFrames();
    twoPasses (*handler);
    EXPECT_EQ (device.numFrames(), frames);
    EXPECT_EQ (Table::status(), 1);
    EXPECT_EQ (device.numParameterRequests(), 1);  // still the first connection

    // A new output, while still suspended, connects and sends nothing.
    DmxHandler::Kill();
    ASSERT_EQ (DmxHandler::GetInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (Table::status(), 0);
    frames = device.numFrames();
    handler = startOutput();
    ASSERT_TRUE (waitUntil ([] { return Table::status() == 1; }));
    twoPasses (*handler);
    EXPECT_EQ (device.numFrames(), frames);

    Table::resume();
    // After resume, frames flow again, at least two beyond the earlier count.
    EXPECT_TRUE (device.waitForFrames (frames + 2, 5s));
}

TEST (HostLinkTableEntries, TheTableHoldsFifteenEntriesAndIsInstalledOnlyForAHostLinkProcessor)
{
    vst2::AEffect effect {};
    // Both a null processor and a null effect are refused, and the effect's user field stays null.
    EXPECT_FALSE (installHostLinkTableForProcessor (&effect, nullptr));
    EXPECT_EQ (effect.user, nullptr);
    EXPECT_FALSE (installHostLinkTableForProcessor (nullptr, nullptr));

    installHostLinkTable (&effect);
    // The effect's user field then points at the table, and every entry up to hostLinkTableSize is
    // filled.
    EXPECT_EQ (effect.user, static_cast<void*> (HostLinkTable));
    for (int i = 0; i < hostLinkTableSize; ++i)
        EXPECT_NE (HostLinkTable[i], nullptr) << i;
    installHostLinkTable (nullptr);
}
