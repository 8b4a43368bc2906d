// The transport in an engine built from an algorithm description, beside a stereo
// recorder whose record switch is named "tRecord" and a solo bus whose first switch is
// named "tPos", so the names the transport sets are found in its compound.

#include "MultitrackTestSupport.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/ParamKinds.h"
#include "sampler/multitrack/MultitrackParams.h"
#include "sampler/multitrack/Recorder.h"
#include "sampler/multitrack/Solo.h"
#include "sampler/multitrack/TkTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velta
{
namespace
{
    using namespace velta::test;

    struct Desk : DescribedEngine
    {
        // The sample rate reaches the engine and with it the seconds shown by the position.
        explicit Desk (int sampleRate = 44100)
            : DescribedEngine (true, body(), sampleRate)
        {
            transport = module<TkTransport> (2);
            recorder = module<Recorder> (3);
            solo = module<Solo> (4);
        }

        static std::string body()
        {
            registerMultitrackFamilies();
            // Settings are name, value, minimum and maximum; tRecord and tPos are the names the
            // transport writes to by lookup in its compound.
            return moduleXml (TkTransport::typeId, "Transport")
                 + moduleXml (Recorder::typeIdStereo, "Tape",
                              { { "Seconds", 1, 0, 3600 }, { "Play", 0, 0, 1 }, { "Position", 0, 0, 600000 }, { "Speed", 1, 0.5f, 2 },
                                { "Direction", 1, 0, 1 }, { "Arm", 0, 0, 1 }, { "tRecord", 0, 0, 1 } })
                 + moduleXml (Solo::typeIdStereo, "Solo", { { "tPos", 0, 0, 1 } })
                 + link (true, 0, "St Out", 1, "St In");
        }

        // Looks a parameter up by name on one module only.
        ADspParam* param (ADspModule* m, const char* name) const { return m->findParam (name); }

        TkTransport* transport = nullptr;
        Recorder* recorder = nullptr;
        Solo* solo = nullptr;
    };

    TEST (TkTransport, PlayCannotBeSwitchedOffOnlyStopStopsAndTellsTheCompound)
    {
        Desk desk;
        auto* play = desk.transport->getPlayParam();

        // Off from outside while stopped: it springs back and plays.
        play->setValue (1.0f);
        play->setValue (0.0f);
        EXPECT_EQ (play->getBaseValue(), 1.0f);
        EXPECT_EQ (desk.transport->getPlaying(), 1);
        EXPECT_EQ (desk.param (desk.recorder, "Play")->getBaseValue(), 1.0f);

        desk.transport->getRecordParam()->setValue (1.0f);
        EXPECT_EQ (desk.param (desk.recorder, "tRecord")->getBaseValue(), 1.0f);

        ValueLog log;
        log.watch (desk.param (desk.recorder, "Play"));
        log.watch (desk.param (desk.recorder, "tRecord"));
        // Stop writes Play before tRecord and then clears both the transport's states and its
        // buttons.
        desk.transport->getStopParam()->setValue (1.0f);
        EXPECT_EQ (log.entries, (std::vector<std::string> { "Play=0", "tRecord=0" }));
        EXPECT_EQ (desk.transport->getPlaying(), 0);
        EXPECT_EQ (desk.transport->getRecording(), 0);
        EXPECT_EQ (play->getBaseValue(), 0.0f);
        EXPECT_EQ (desk.transport->getRecordParam()->getBaseValue(), 0.0f);
    }

    TEST (TkTransport, TellsItsObserversWhatChanged)
    {
        Desk desk;
        struct Codes : Observer
        {
            // Keeps every notify code in the order it arrives.
            void update (Observable*, int code) override { codes.push_back (code); }
            std::vector<int> codes;
        } codes;
        desk.transport->addObserver (&codes);
        desk.transport->getPlayParam()->setValue (1.0f);
        desk.transport->getRecordParam()->setValue (1.0f);
        desk.transport->getStopParam()->setValue (1.0f);
        desk.transport->removeObserver (&codes);
        // Each press gives exactly one code, in the order the presses were made.
        EXPECT_EQ (codes.codes, (std::vector<int> { TkTransport::playChanged, TkTransport::recordChanged, TkTransport::stopped }));
    }

    TEST (TkTransport, CountsTheSamplesItPlaysAndShowsThemAsTime)
    {
        Desk desk;
        // While stopped, running blocks leaves the position at 0.
        desk.feedSilence (64);
        EXPECT_EQ (desk.transport->getPosition(), 0.0) << "stopped";

        desk.transport->getPlayParam()->setValue (1.0f);
        const double before = desk.transport->getPosition();
        desk.feedSilence (44096);   // 689 sub-blocks: the first second
        // While playing at speed 1, the position grows by exactly the samples fed.
        EXPECT_EQ (desk.transport->getPosition() - before, 44096.0);
        desk.feedSilence (64);
        // After 44160 samples, the text reads one second. The base value is in seconds, exact to
        // within one 64-sample sub-block.
        EXPECT_EQ (desk.transport->getPositionParam()->getValueText(), "0 : 1 . 0");
        EXPECT_NEAR (desk.transport->getPositionParam()->getBaseValue(), 1.0f, 64.0f / 44100.0f);
    }

    TEST (TkTransport, SetsTheProcessWideSampleCountWhenPlayStarts)
    {
        Desk desk;
        // Fast forward works without Play: 640 samples at eight times the speed gives 5120.
        desk.transport->getFfwdParam()->setValue (1.0f);
        desk.feedSilence (640);    // ten sub-blocks wound at eight times the speed
        desk.transport->getFfwdParam()->setValue (0.0f);
        EXPECT_EQ (desk.transport->getPosition(), 8.0 * 640);

        // The 12345 is overwritten when play starts, so the process-wide count matches the
        // transport's 5120.
        GlobalClock::instance().setSampleCount (12345);
        desk.transport->getPlayParam()->setValue (1.0f);
        EXPECT_EQ (GlobalClock::instance().getSampleCount(), 8u * 640u);
    }

    TEST (TkTransport, RewindingStopsAtZeroAndReleasingItResumesPlayAtTheNewPosition)
    {
        Desk desk;
        desk.transport->getPlayParam()->setValue (1.0f);
        desk.feedSilence (1280);
        ASSERT_GT (desk.transport->getPosition(), 0.0);

        ValueLog log;
        log.watch (desk.param (desk.recorder, "Play"));
        log.watch (desk.param (desk.recorder, "Position"));
        // Pressing rewind stops the recorder's play but does not write its position yet.
        desk.transport->getRewParam()->setValue (1.0f);
        EXPECT_EQ (log.entries, (std::vector<std::string> { "Play=0" }));

        // Winding back from 1280 reaches zero and stays there rather than going negative.
        desk.feedSilence (1280);
        EXPECT_EQ (desk.transport->getPosition(), 0.0);
        EXPECT_EQ (desk.transport->getPositionParam()->getValueText(), "0 : 0 . 0");

        // The recorder's position is set from outside to 5. Releasing rewind restarts Play and
        // then writes the transport's own position, 0.
        desk.param (desk.recorder, "Position")->setValue (5.0f);
        log.entries.clear();
        desk.transport->getRewParam()->setValue (0.0f);
        EXPECT_EQ (log.entries, (std::vector<std::string> { "Play=1", "Position=0" }));
        EXPECT_FALSE (desk.transport->isWinding());
    }

    TEST (TkTransport, GoEndAndGoStartReachTheCompoundByName)
    {
        Desk desk;
        desk.transport->getPlayParam()->setValue (1.0f);
        desk.feedSilence (1280);
        GlobalClock::instance().setSampleCount (999);

        // GoEnd writes to tPos, the solo bus's switch, which shows that the name is found anywhere
        // in the compound.
        desk.transport->getGoEndParam()->setValue (1.0f);
        EXPECT_EQ (desk.param (desk.solo, "tPos")->getBaseValue(), 1.0f) << "100000, clamped to the parameter's range";

        ValueLog log;
        log.watch (desk.param (desk.recorder, "Rewind"));
        // GoStart pulses the recorder's Rewind up and back down.
        desk.transport->getGoStartParam()->setValue (1.0f);
        EXPECT_EQ (log.entries, (std::vector<std::string> { "Rewind=1", "Rewind=0" }));
        // GoStart also clears the transport's position, its shown time, the process-wide count set
        // to 999 above, and the recorder's position.
        EXPECT_EQ (desk.transport->getPosition(), 0.0);
        EXPECT_EQ (desk.transport->getPositionParam()->getBaseValue(), 0.0f);
        EXPECT_EQ (GlobalClock::instance().getSampleCount(), 0u);
        EXPECT_EQ (desk.recorder->getPosition(), 0.0);
    }

    TEST (TkTransport, IgnoresWindingWhileRecording)
    {
        Desk desk;
        // While recording, both wind buttons are ignored, so the position advances at speed 1.
        desk.transport->getRecordParam()->setValue (1.0f);
        desk.transport->getFfwdParam()->setValue (1.0f);
        desk.transport->getRewParam()->setValue (1.0f);
        EXPECT_FALSE (desk.transport->isWinding());
        desk.feedSilence (640);
        EXPECT_EQ (desk.transport->getPosition(), 640.0) << "recording runs at speed 1";
    }

    TEST (TkTransport, SecondTransportIgnoresItsChangesWhileTheFirstHandlesOne)
    {
        Desk first, second;
        // The observer presses the second transport's Play from within the first transport's
        // notification.
        struct Meddler : Observer
        {
            void update (Observable*, int code) override
            {
                if (code == TkTransport::playChanged)
                    other->getPlayParam()->setValue (1.0f);
            }
            TkTransport* other = nullptr;
        } meddler;
        meddler.other = second.transport;

        first.transport->addObserver (&meddler);
        first.transport->getPlayParam()->setValue (1.0f);
        first.transport->removeObserver (&meddler);

        EXPECT_EQ (first.transport->getPlaying(), 1);
        // The second transport keeps the button's value but does not act on it: it does not play,
        // and its recorder's Play stays 0.
        EXPECT_EQ (second.transport->getPlayParam()->getBaseValue(), 1.0f);
        EXPECT_EQ (second.transport->getPlaying(), 0) << "its change came while the first was busy";
        EXPECT_EQ (second.param (second.recorder, "Play")->getBaseValue(), 0.0f);
    }

    TEST (TkTransport, RunsWhileAnotherThreadDrivesIt)
    {
        Desk desk;
        std::atomic<bool> done { false };
        std::atomic<int> rounds { 0 };
        // The thread cycles through six buttons, pressing and releasing each, while this thread
        // feeds blocks.
        std::thread messageThread ([&] {
            IntegerParam* buttons[] = { desk.transport->getPlayParam(), desk.transport->getFfwdParam(), desk.transport->getRewParam(),
                                        desk.transport->getGoStartParam(), desk.transport->getRecordParam(), desk.transport->getStopParam() };
            for (int i = 0; ! done; ++i)
            {
                auto* button = buttons[i % 6];
                button->setValue (1.0f);
                button->setValue (0.0f);
                ++rounds;
                std::this_thread::yield();
            }
        });

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        // Runs at least 1000 blocks and until the thread has made 60 rounds, but stops after five
        // seconds.
        for (int block = 0; (block < 1000 || rounds < 60) && std::chrono::steady_clock::now() < deadline; ++block)
            desk.feedSilence (64);
        done = true;
        messageThread.join();

        // The test asks only that both threads made progress and that the position stayed
        // non-negative.
        EXPECT_GE (rounds.load(), 60);
        EXPECT_GE (desk.transport->getPosition(), 0.0);
    }

    TEST (TkTransport, FactoryBuildsItWithItsParametersInOrder)
    {
        Desk desk;
        std::vector<std::string> names;
        for (auto* p : desk.transport->getParams())
            names.push_back (p->getName());
        // Parameter order is fixed. Index 7 is SlowSpd, with its help id "nohelp" and a default of
        // 1.4.
        EXPECT_EQ (names, (std::vector<std::string> { "Position", "Play", "Record", "GoStart", "GoEnd", "Ffwd", "Rew", "SlowSpd",
                                                       "FastSpd", "SpdDelay", "Stop" }));
        EXPECT_EQ (desk.transport->getName(), "Transport");
        EXPECT_EQ (desk.transport->getParams()[0]->getHelpId(), "TimeParam");
        EXPECT_EQ (desk.transport->getParams()[1]->getHelpId(), "IntegerParam");
        EXPECT_EQ (desk.transport->getParams()[7]->getHelpId(), "nohelp");
        EXPECT_FLOAT_EQ (desk.transport->getParams()[7]->getBaseValue(), 1.4f);
    }
} // namespace
} // namespace velta
