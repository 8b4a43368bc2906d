// The recorder in an engine built from an algorithm description: the host's input
// records onto its tape and the tape plays back to the host, forward, backward and at
// half speed, sample for sample; tapes arrive from idle and are capped.

#include "MultitrackTestSupport.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/PlxObject.h"
#include "sampler/multitrack/MultitrackParams.h"
#include "sampler/multitrack/Recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velta
{
namespace
{
    using namespace velta::test;

    // Tape lengths here are seconds × 1024 samples; for example, a 2-second tape is 2048 samples.
    constexpr int rate = 1024;   // one second of tape is 16 sub-blocks

    // Audio In -> Recorder "In"; Recorder "Out" -> Audio Out.
    struct Deck : DescribedEngine
    {
        // The stereo flag chooses both the engine's channels and the recorder type. The recorder
        // is fetched as the described module at index 2.
        explicit Deck (bool stereo)
            : DescribedEngine (stereo, body (stereo), rate)
        {
            recorder = module<Recorder> (2);
        }

        // body runs as an argument to the base constructor, before Deck's own body. That is why
        // the families are registered here, ahead of building the description.
        static std::string body (bool stereo)
        {
            registerMultitrackFamilies();
            return chain (stereo, { moduleXml (stereo ? Recorder::typeIdStereo : Recorder::typeIdMono, "Tape") });
        }

        // "Seconds" set (a value it stands at does not count), the tape built by idle and
        // taken by the next block.
        void loadTape (int seconds)
        {
            // Setting 0 first makes the next set a real change even when seconds already stands at
            // that value, which starts at 1. idle then builds the tape and one 64-sample block
            // takes it.
            recorder->getSecondsParam()->setValue (0.0f);
            recorder->getSecondsParam()->setValue ((float) seconds);
            root->idle();
            feedSilence (64);
        }

        // The engine hands each sub-block on one sub-block after it came in: the take's
        // first sub-block goes in before recording starts, and one more follows it.
        void recordTake (const std::vector<float>& left, const std::vector<float>& right)
        {
            // For a 2048-sample take, head feeds samples 0 to 63 and rest feeds the other 1984
            // plus 64 zeros. The zeros push the take's last sub-block through the one-sub-block
            // delay before Stop is pressed.
            const auto head = [] (const std::vector<float>& s) { return std::vector<float> (s.begin(), s.begin() + 64); };
            const auto rest = [] (const std::vector<float>& s) {
                auto r = std::vector<float> (s.begin() + 64, s.end());
                r.resize (r.size() + 64, 0.0f);
                return r;
            };
            feed (head (left), head (right));
            recorder->getArmParam()->setValue (1.0f);
            recorder->getRecordParam()->setValue (1.0f);
            feed (rest (left), rest (right));
            // Stop is released again so that a later press counts as a change.
            recorder->getStopParam()->setValue (1.0f);
            recorder->getStopParam()->setValue (0.0f);
        }

        // Plays until "Play" drops and returns the run the host heard while it played.
        void playToTheEnd (size_t maxSamples)
        {
            // Feeds 64-sample blocks until the recorder stops playing or maxSamples is reached.
            // The 256 silent samples after that let the last played samples come out of the
            // engine's delay.
            recorder->getPlayParam()->setValue (1.0f);
            for (size_t fed = 0; fed < maxSamples && recorder->getPlaying() != 0; fed += 64)
                feedSilence (64);
            feedSilence (256);
        }

        std::vector<float> heardLeft() const { return leftFrom (0, numFed() - engineDelay); }
        std::vector<float> heardRight() const { return rightFrom (0, numFed() - engineDelay); }

        Recorder* recorder = nullptr;
    };

    // Seconds defaults to 1, and setting it to 1 again builds nothing. The first tape then comes
    // from loadTape(2): 2048 zero samples, with no right channel for mono.
    TEST (Recorder, HasNoTapeUntilSecondsChanges)
    {
        Deck deck (false);
        auto* seconds = deck.recorder->getSecondsParam();
        EXPECT_EQ (seconds->getBaseValue(), 1.0f);
        seconds->setValue (1.0f);
        deck.root->idle();
        deck.feedSilence (64);
        EXPECT_EQ (deck.recorder->getTape(), nullptr);

        deck.loadTape (2);
        ASSERT_NE (deck.recorder->getTape(), nullptr);
        EXPECT_EQ (deck.recorder->getTape()->length, 2u * rate);
        EXPECT_EQ (deck.recorder->getTape()->left, std::vector<float> (2 * rate, 0.0f));
        EXPECT_TRUE (deck.recorder->getTape()->right.empty());
        EXPECT_EQ (deck.recorder->getPosition(), 0.0);
    }

    // At the engine's default rate, 2 seconds come to 88200 samples, 44100 per second, on both
    // channels of a stereo tape.
    TEST (Recorder, SecondsAtTheFullRateGiveTheirSamples)
    {
        registerMultitrackFamilies();
        DescribedEngine engine (true, chain (true, { moduleXml (Recorder::typeIdStereo, "Tape") }));
        auto* recorder = engine.module<Recorder> (2);
        recorder->getSecondsParam()->setValue (2.0f);
        engine.root->idle();
        engine.feedSilence (64);
        ASSERT_NE (recorder->getTape(), nullptr);
        EXPECT_EQ (recorder->getTape()->length, 88200u);
        EXPECT_EQ (recorder->getTape()->right.size(), 88200u);
    }

    // After a 2048-sample take, the position is 2048 samples, shown as "0 : 2 . 0". The tape must
    // equal the take exactly, which shows head and rest line the take up with the start of
    // recording.
    TEST (Recorder, PlaysBackWhatItRecordedSampleForSample)
    {
        for (bool stereo : { false, true })
        {
            SCOPED_TRACE (stereo ? "stereo" : "mono");
            Deck deck (stereo);
            deck.loadTape (2);

            const auto take = rampSignal (2 * rate);
            const auto takeRight = rampSignal (2 * rate, -0.5f);
            deck.recordTake (take, takeRight);
            EXPECT_EQ (deck.recorder->getPosition(), 2.0 * rate);
            EXPECT_EQ (deck.recorder->getPositionParam()->getValueText(), "0 : 2 . 0");
            EXPECT_EQ (deck.recorder->getTape()->left, take);
            if (stereo)
            {
                EXPECT_EQ (deck.recorder->getTape()->right, takeRight);
            }

            // Forward from the start.
            deck.recorder->getRewindParam()->setValue (1.0f);
            deck.recorder->getRewindParam()->setValue (0.0f);
            deck.recorder->getDirectionParam()->setValue (1.0f);
            deck.playToTheEnd (4 * rate);
            EXPECT_EQ (deck.recorder->getPlayParam()->getBaseValue(), 0.0f);
            const long at = findRun (deck.heardLeft(), take);
            EXPECT_GE (at, 0) << "the take was not heard sample for sample";
            if (stereo && at >= 0)
            {
                EXPECT_EQ (findRun (deck.heardRight(), takeRight), at);
            }
        }
    }

    TEST (Recorder, PlaysBackwardFromTheEndOfATakeToItsStart)
    {
        Deck deck (false);
        deck.loadTape (1);
        const auto take = rampSignal (rate);
        deck.recordTake (take, take);
        ASSERT_EQ (deck.recorder->getPosition(), (double) rate);

        // Direction 0 plays backward from where recording left off, 1024. The take is heard
        // reversed and the position ends at 0.
        deck.recorder->getDirectionParam()->setValue (0.0f);
        deck.playToTheEnd (2 * rate);
        EXPECT_EQ (deck.recorder->getPlayParam()->getBaseValue(), 0.0f);

        const std::vector<float> reversed (take.rbegin(), take.rend());
        EXPECT_GE (findRun (deck.heardLeft(), reversed), 0) << "the take was not heard backward";
        EXPECT_EQ (deck.recorder->getPosition(), 0.0);
    }

    TEST (Recorder, PlaysAtHalfSpeedBetweenNeighbouringSamples)
    {
        Deck deck (false);
        deck.loadTape (1);
        const auto take = rampSignal (rate);
        deck.recordTake (take, take);

        deck.recorder->getRewindParam()->setValue (1.0f);
        deck.recorder->getDirectionParam()->setValue (1.0f);
        // With smoothing off, the speed goes to 0.5 at once. Each sample is then followed by the
        // midpoint to its neighbour: take[0], (take[0] + take[1]) / 2, take[1], and so on, of
        // which the first 1900 are compared.
        deck.recorder->getSpeedParam()->setSmoothing (false);
        deck.recorder->getSpeedParam()->setValue (0.5f);
        deck.playToTheEnd (4 * rate);

        std::vector<float> expected;
        for (size_t i = 0; i + 1 < take.size() && expected.size() < 1900; ++i)
        {
            expected.push_back (take[i]);
            expected.push_back (0.5f * take[i] + 0.5f * take[i + 1]);
        }
        EXPECT_GE (findRun (deck.heardLeft(), expected), 0);
    }

    TEST (Recorder, OutputIsSilentUnlessItPlays)
    {
        Deck deck (false);
        // The first input connected to the recorder's first mono output; its silence flag shows
        // whether the recorder sent anything.
        auto* listener = deck.recorder->getMonoOutputs()[0]->getInputs()[0];
        deck.feedSilence (64);
        EXPECT_TRUE (listener->isSilent()) << "no tape";

        deck.loadTape (1);
        deck.recorder->getArmParam()->setValue (1.0f);
        deck.recorder->getRecordParam()->setValue (1.0f);
        EXPECT_EQ (deck.recorder->getPlayParam()->getBaseValue(), 1.0f) << "Record sets Play";
        deck.feedSilence (64);
        EXPECT_TRUE (listener->isSilent()) << "recording";

        // Dropping Arm and Record leaves Play set, so the tape is heard.
        deck.recorder->getArmParam()->setValue (0.0f);
        deck.recorder->getRecordParam()->setValue (0.0f);
        deck.feedSilence (64);
        EXPECT_FALSE (listener->isSilent()) << "playing";

        deck.recorder->getStopParam()->setValue (1.0f);
        deck.feedSilence (64);
        EXPECT_TRUE (listener->isSilent()) << "stopped";
    }

    TEST (Recorder, ReachingTheCapStopsTheTakeWithAStatusText)
    {
        Deck deck (true);
        // The cap cuts the 2-second tape, 2048 samples, to 500 and marks it shortened.
        deck.recorder->setMaxTapeSamples (500);
        deck.loadTape (2);
        ASSERT_EQ (deck.recorder->getTape()->length, 500u);
        EXPECT_TRUE (deck.recorder->getTape()->shortened);

        deck.recorder->getArmParam()->setValue (1.0f);
        deck.recorder->getRecordParam()->setValue (1.0f);
        deck.feed (rampSignal (1000), rampSignal (1000));

        // 7 blocks of 64 fit; the eighth would pass the end and ends the take.
        EXPECT_EQ (deck.recorder->getPosition(), 448.0);
        // Recording and playing drop within the audio block, but the Record and Play parameters
        // only fall after the next idle, as do the status text. 500 samples at 1024 Hz are about
        // 0.49 s, shown as 0.5 s.
        EXPECT_EQ (deck.recorder->getRecording(), 0);
        EXPECT_EQ (deck.recorder->getPlaying(), 0) << "the deck stops: it does not play the take back";

        deck.root->idle();
        EXPECT_EQ (deck.recorder->getRecordParam()->getBaseValue(), 0.0f);
        EXPECT_EQ (deck.recorder->getPlayParam()->getBaseValue(), 0.0f);
        const auto status = deck.root->getStatusParam()->getText();
        // rfind from position 0 checks that the status starts with "Flash:".
        EXPECT_EQ (status.rfind ("Flash:", 0), 0u) << status;
        EXPECT_NE (status.find ("Tape stopped recording: its tape is full at 0.5 s"), std::string::npos) << status;
    }

    // With a tape of full length, 1024 samples, feeding 2048 stops the position at 1024. Recording
    // stays on and no status text appears, unlike the capped tape above.
    TEST (Recorder, FullLengthTapeStopsWritingWithoutStopping)
    {
        Deck deck (false);
        deck.loadTape (1);
        deck.recorder->getArmParam()->setValue (1.0f);
        deck.recorder->getRecordParam()->setValue (1.0f);
        deck.feed (rampSignal (2 * rate), {});
        EXPECT_EQ (deck.recorder->getPosition(), (double) rate);
        EXPECT_EQ (deck.recorder->getRecording(), 1);
        deck.root->idle();
        EXPECT_EQ (deck.root->getStatusParam()->getText(), "");
    }

    TEST (Recorder, NewTapeWaitsForIdleAndReplacesTheOldAtABlockStart)
    {
        Deck deck (false);
        deck.loadTape (1);
        const auto* first = deck.recorder->getTape();

        // A changed seconds value alone builds nothing during a block. idle builds the tape, and
        // only the following block swaps it in, giving 3072 samples.
        deck.recorder->getSecondsParam()->setValue (3.0f);
        deck.feedSilence (64);
        EXPECT_EQ (deck.recorder->getTape(), first) << "nothing is built on the audio thread";

        deck.root->idle();
        EXPECT_EQ (deck.recorder->getTape(), first) << "taken at the next block";
        deck.feedSilence (64);
        ASSERT_NE (deck.recorder->getTape(), first);
        EXPECT_EQ (deck.recorder->getTape()->length, 3u * rate);

        // Two requests before a block: the later tape is the one taken.
        deck.recorder->getSecondsParam()->setValue (4.0f);
        deck.root->idle();
        deck.recorder->getSecondsParam()->setValue (5.0f);
        deck.root->idle();
        deck.feedSilence (64);
        EXPECT_EQ (deck.recorder->getTape()->length, 5u * rate);
        deck.root->idle();
    }

    // The audio loop runs at least 2000 blocks and lets the message thread finish at least 50
    // rounds, both bounded by a 5-second deadline.
    TEST (Recorder, TapesArriveAndDecksMoveWhileBlocksRun)
    {
        Deck deck (true);
        deck.loadTape (1);
        deck.recorder->getDirectionParam()->setValue (1.0f);
        deck.recorder->getArmParam()->setValue (1.0f);

        // The message thread builds tapes, rewinds and switches between recording and
        // playing while the audio thread runs blocks.
        std::atomic<bool> done { false };
        std::atomic<int> rounds { 0 };
        std::thread messageThread ([&] {
            for (int i = 0; ! done; ++i)
            {
                // Seconds cycles through 1, 2 and 3, so any tape left at the end is 1024, 2048 or
                // 3072 samples long.
                deck.recorder->getSecondsParam()->setValue ((float) (1 + i % 3));
                deck.root->idle();
                deck.recorder->getRewindParam()->setValue (1.0f);
                deck.recorder->getRewindParam()->setValue (0.0f);
                // Record alternates between 0 and 1 each round, switching the deck between
                // recording and playing.
                deck.recorder->getRecordParam()->setValue ((float) (i % 2));
                deck.recorder->getPlayParam()->setValue (1.0f);
                ++rounds;
                std::this_thread::yield();
            }
        });

        const auto input = rampSignal (64);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        for (int block = 0; (block < 2000 || rounds < 50) && std::chrono::steady_clock::now() < deadline; ++block)
            deck.feed (input, input);
        done = true;
        messageThread.join();

        EXPECT_GE (rounds.load(), 50);
        deck.root->idle();
        deck.feedSilence (64);
        ASSERT_NE (deck.recorder->getTape(), nullptr);
        const auto length = deck.recorder->getTape()->length;
        EXPECT_TRUE (length == 1u * rate || length == 2u * rate || length == 3u * rate) << length;
        EXPECT_LE (deck.recorder->getPosition(), (double) length);
    }

    TEST (Recorder, InputIsADeadEndForTheLatencyProbe)
    {
        Deck deck (true);
        // The handler is called directly with null buffers, 0 samples and latency 23. It returns
        // 23 unchanged, handing the probe's latency straight back.
        EXPECT_EQ (deck.recorder->getStereoInputs()[0]->getHandler() (nullptr, nullptr, 0, 23, false), 23);
    }
} // namespace
} // namespace velta
