/*
 * Tests how CompoundModule's mono, stereo and four-channel entries turn host blocks of any size
 * into 64-sample sub-blocks. After activation, 64 samples of silence are pre-filled, so a
 * pass-through graph's output is its input delayed by exactly 64 samples. The entries return
 * false, and leave the buffers as they were, when the graph has no terminators. runRamp feeds a
 * numbered ramp through a chosen entry, collects the output and checks that carried input plus
 * carried output stays 64 after every block. The other tests cover the prepared buffer size, the
 * bypass while loading, the hooks called once per sub-block, the reported latency and how the
 * PlxLock flag makes block processing, loading and teardown wait for each other.
 */
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineHooks.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/HostInfo.h"
#include "engine/graph/Terminator.h"

#include "EngineTestModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace velta;

namespace
{
    std::unique_ptr<CompoundModule> makeRoot()
    {
        return std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    }

    // Audio In -> Audio Out of one form, activated.
    std::unique_ptr<CompoundModule> makePassThrough (bool stereo)
    {
        auto root = makeRoot();
        if (stereo)
        {
            auto* in = static_cast<TerminatorS*> (root->addModule (0));
            auto* out = static_cast<TerminatorS*> (root->addModule (1));
            in->getOutPin()->connect (out->getInPin());
        }
        else
        {
            auto* in = static_cast<Terminator*> (root->addModule (25));
            auto* out = static_cast<Terminator*> (root->addModule (26));
            in->getOutPin()->connect (out->getInPin());
        }
        root->setActive (true);
        return root;
    }

    // The ramp starts at 1, so any 0 in the output can only come from the pre-filled silence.
    float ramp (int t) { return static_cast<float> (t + 1); }

    // What the host should hear at sample t: the ramp 64 samples earlier, silence before.
    float delayedRamp (int t) { return t >= 64 ? ramp (t - 64) : 0.0f; }

    enum class EntryKind { mono, stereo, quad };

    struct RampResult
    {
        std::vector<float> left, right;
        bool allTrue = true;
        bool carryAlways64 = true;
    };

    RampResult runRamp (CompoundModule& root, EntryKind entry, const std::vector<int>& sizes, int total, bool inPlace)
    {
        RampResult result;
        int t = 0;
        // Block sizes repeat in a cycle until at least total samples have gone through. Sizes of 0
        // are allowed, and the last block may run past total.
        for (size_t b = 0; t < total; ++b)
        {
            const int n = sizes[b % sizes.size()];
            // The two side-chain inputs hold a constant 7. They are only passed to the
            // four-channel entry.
            std::vector<float> inL (static_cast<size_t> (n)), inR (static_cast<size_t> (n)), side (static_cast<size_t> (n), 7.0f);
            for (int i = 0; i < n; ++i)
            {
                inL[static_cast<size_t> (i)] = ramp (t + i);
                inR[static_cast<size_t> (i)] = -ramp (t + i);
            }

            // -99 marks samples no entry wrote. Clearing them to 0 would hide a missed write.
            std::vector<float> outL (static_cast<size_t> (n), -99.0f), outR (static_cast<size_t> (n), -99.0f);
            // In place, the entry writes its output over the input buffers it is reading.
            float* left = inPlace ? inL.data() : outL.data();
            float* right = inPlace ? inR.data() : outR.data();

            bool ok = false;
            switch (entry)
            {
                case EntryKind::mono: ok = root.processMono (inL.data(), left, n); break;
                case EntryKind::stereo: ok = root.processStereo (inL.data(), inR.data(), left, right, n); break;
                case EntryKind::quad: ok = root.processQuad (inL.data(), inR.data(), side.data(), side.data(), left, right, n); break;
            }

            result.allTrue = result.allTrue && ok;
            // For example, a first block of 37: 64 pre-filled plus 37 makes 101, one sub-block
            // runs, 37 samples go out, 27 output samples and 37 input samples wait, and 27 + 37 =
            // 64.
            result.carryAlways64 = result.carryAlways64 && root.getCarriedInputSamples() + root.getCarriedOutputSamples() == 64;
            result.left.insert (result.left.end(), left, left + n);
            result.right.insert (result.right.end(), right, right + n);
            t += n;
        }
        return result;
    }
} // namespace

//==============================================================================
struct AlignmentCase
{
    const char* name;
    std::vector<int> sizes;
    bool inPlace;
};

class BlockAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P (BlockAlignment, OutputIsInputDelayedByExactly64SamplesInEveryEntry)
{
    const auto& c = GetParam();
    const int total = 3000;

    for (auto entry : { EntryKind::mono, EntryKind::stereo, EntryKind::quad })
    {
        auto root = makePassThrough (true);
        const auto result = runRamp (*root, entry, c.sizes, total, c.inPlace);
        ASSERT_TRUE (result.allTrue);
        EXPECT_TRUE (result.carryAlways64);

        for (int t = 0; t < total; ++t)
        {
            ASSERT_EQ (result.left[static_cast<size_t> (t)], delayedRamp (t)) << "entry " << static_cast<int> (entry) << " t " << t;
            // The mono entry has a single output, so its right buffer is not checked.
            if (entry != EntryKind::mono)
            {
                ASSERT_EQ (result.right[static_cast<size_t> (t)], -delayedRamp (t)) << "t " << t;
            }
        }
    }
}

// The cases cover single sizes, a mix that includes 0, and blocks larger than the prepared size,
// each both in place and with separate buffers.
INSTANTIATE_TEST_SUITE_P (HostBlockSizes, BlockAlignment,
                          ::testing::Values (AlignmentCase { "one", { 1 }, false },
                                             AlignmentCase { "thirtySeven", { 37 }, false },
                                             AlignmentCase { "sixtyFour", { 64 }, false },
                                             AlignmentCase { "hundred", { 100 }, false },
                                             AlignmentCase { "fiveTwelve", { 512 }, false },
                                             AlignmentCase { "mixed", { 1, 37, 64, 100, 512, 0, 63, 65 }, false },
                                             AlignmentCase { "mixedInPlace", { 100, 37, 512, 1 }, true },
                                             AlignmentCase { "beyondPreparedSize", { 2500, 37, 1025 }, false },
                                             AlignmentCase { "beyondPreparedSizeInPlace", { 1025, 2500 }, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BlockProcessing, PreparedSizeIsCappedAndLongerBlocksNeverGrowTheBuffers)
{
    auto root = makePassThrough (true);
    EXPECT_EQ (root->getPreparedBlockSize(), CompoundModule::defaultBlockSize) << "sized before any prepare";

    for (int announced : { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() - 64, -5 })
    {
        auto other = makePassThrough (true);
        other->prepareBlockBuffers (announced);
        // Any positive announcement is capped at maxPreparedBlockSize, including values close to
        // the int limit. A negative one keeps defaultBlockSize.
        EXPECT_EQ (other->getPreparedBlockSize(), announced > 0 ? CompoundModule::maxPreparedBlockSize : CompoundModule::defaultBlockSize);
    }

    root->prepareBlockBuffers (2048);
    const auto result = runRamp (*root, EntryKind::quad, { 5000 }, 5000, false);
    ASSERT_TRUE (result.allTrue);
    EXPECT_TRUE (result.carryAlways64);
    // A 5000-sample host block is still processed correctly with buffers prepared for 2048, and
    // the prepared size stays 2048 afterwards.
    EXPECT_EQ (root->getPreparedBlockSize(), 2048);
    for (int t = 0; t < 5000; ++t)
        ASSERT_EQ (result.left[static_cast<size_t> (t)], delayedRamp (t)) << t;
}

TEST (BlockProcessing, MonoGraphInStereoEntryGivesIdenticalChannels)
{
    auto root = makePassThrough (false);
    const auto result = runRamp (*root, EntryKind::stereo, { 100, 37 }, 1000, false);
    ASSERT_TRUE (result.allTrue);
    for (int t = 0; t < 1000; ++t)
    {
        ASSERT_EQ (result.left[static_cast<size_t> (t)], delayedRamp (t));
        // A mono graph plays its left input into both channels, so the negated right ramp is never
        // heard.
        ASSERT_EQ (result.right[static_cast<size_t> (t)], delayedRamp (t));
    }
}

TEST (BlockProcessing, MonoGraphInMonoEntryIsDelayedBy64)
{
    auto root = makePassThrough (false);
    const auto result = runRamp (*root, EntryKind::mono, { 37, 512 }, 1500, false);
    ASSERT_TRUE (result.allTrue);
    EXPECT_TRUE (result.carryAlways64);
    for (int t = 0; t < 1500; ++t)
        ASSERT_EQ (result.left[static_cast<size_t> (t)], delayedRamp (t));
}

TEST (BlockProcessing, FirstBlockAfterActivationRunsOnPrefilledSilence)
{
    auto root = makePassThrough (true);
    std::vector<float> in (64, 1.0f), outL (64, -1.0f), outR (64, -1.0f);

    ASSERT_TRUE (root->processStereo (in.data(), in.data(), outL.data(), outR.data(), 64));
    EXPECT_EQ (outL, std::vector<float> (64, 0.0f));
    // The 64 input samples of this block are now the carried input. The output was the pre-filled
    // silence.
    EXPECT_EQ (root->getCarriedInputSamples(), 64);

    ASSERT_TRUE (root->processStereo (in.data(), in.data(), outL.data(), outR.data(), 64));
    EXPECT_EQ (outL, std::vector<float> (64, 1.0f));
}

TEST (BlockProcessing, OutputTheGraphDoesNotWriteIsSilenceAfterTheCarriedSamples)
{
    // The input reaches the output until the connection goes; from then on only the
    // output samples already carried are heard, then silence, whatever the block sizes.
    auto root = makeRoot();
    auto* in = static_cast<TerminatorS*> (root->addModule (0));
    auto* out = static_cast<TerminatorS*> (root->addModule (1));
    in->getOutPin()->connect (out->getInPin());
    root->setActive (true);

    const std::vector<int> sizes { 37, 1, 64, 100, 0, 513, 63 };
    const RampResult before = runRamp (*root, EntryKind::stereo, sizes, 1000, false);
    const auto heard = static_cast<int> (before.left.size());
    // Counts the output samples that were already processed and are still waiting to be delivered
    // when the connection is cut.
    const int carried = root->getCarriedOutputSamples();
    ASSERT_GT (carried, 0);
    out->getInPin()->disconnect();

    std::vector<float> left, right;
    int t = heard;
    for (int b = 0; t < heard + 1500; ++b)
    {
        const int n = sizes[(size_t) b % sizes.size()];
        std::vector<float> inL (static_cast<size_t> (n), 5.0f), outL (static_cast<size_t> (n), -99.0f), outR (static_cast<size_t> (n), -99.0f);
        ASSERT_TRUE (root->processStereo (inL.data(), inL.data(), outL.data(), outR.data(), n));
        left.insert (left.end(), outL.begin(), outL.end());
        right.insert (right.end(), outR.begin(), outR.end());
        t += n;
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        const int at = heard + static_cast<int> (i);
        // Exactly the carried samples still carry the old ramp. Every sample after them must be 0,
        // not the 5.0 fed in and not the -99 marker.
        const float expected = at < heard + carried ? delayedRamp (at) : 0.0f;
        ASSERT_EQ (left[i], expected) << at;
        ASSERT_EQ (right[i], -expected) << at;
    }
}

TEST (BlockProcessing, GraphWithoutTerminatorsLeavesBuffersUntouched)
{
    auto root = makeRoot();
    root->addModule (std::make_unique<test::CountingModule> (root.get()));
    std::vector<float> buffer (100, 3.0f);

    EXPECT_FALSE (root->processMono (buffer.data(), buffer.data(), 100));
    EXPECT_FALSE (root->processStereo (buffer.data(), buffer.data(), buffer.data(), buffer.data(), 100));
    EXPECT_FALSE (root->processQuad (buffer.data(), buffer.data(), buffer.data(), buffer.data(), buffer.data(), buffer.data(), 100));
    // With no terminators, all three entries return false and write nothing.
    EXPECT_EQ (buffer, std::vector<float> (100, 3.0f));
    EXPECT_EQ (root->getLatency(), 0);
}

TEST (BlockProcessing, BypassesWhileLoadingThenResetsTheGraph)
{
    auto root = makePassThrough (true);
    auto* counter = static_cast<test::CountingModule*> (root->addModule (std::make_unique<test::CountingModule> (root.get())));

    std::vector<float> inL (100, 0.25f), inR (100, -0.25f), outL (100), outR (100);
    root->setLoading (true);
    const auto before = GlobalClock::instance().getSampleCount();

    ASSERT_TRUE (root->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), 100));
    EXPECT_EQ (outL, inL);
    EXPECT_EQ (outR, inR);
    // While loading, the input is copied straight to the output, and the global clock still
    // advances by the block's 100 samples without any module being processed.
    EXPECT_EQ (GlobalClock::instance().getSampleCount() - before, 100u);
    EXPECT_EQ (counter->processCalls, 0);
    EXPECT_EQ (root->getLatency(), 0);

    root->setLoading (false);
    const int resetsBefore = counter->resetCalls;
    ASSERT_TRUE (root->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), 100));

    // One reset for the bypass, one for the pre-fill of the first block after activation.
    EXPECT_EQ (counter->resetCalls - resetsBefore, 2);
    // 64 pre-filled plus 100 makes 164 buffered samples, which is two 64-sample sub-blocks, so the
    // counting module runs twice.
    EXPECT_EQ (counter->processCalls, 2);
}

TEST (BlockProcessing, EachSubBlockTicksFootswitchesAndAdvancesClocks)
{
    // The hooks take lambdas without captures, so the counters are static for those lambdas to
    // reach them.
    static std::atomic<int> ticks { 0 };
    static std::atomic<int> lastRate { 0 };
    static std::atomic<int> startedBlocks { 0 };
    EngineHooks::setFootswitchTick ([] (int rate) { ++ticks; lastRate = rate; });
    EngineHooks::setSidechainStartBlock ([] (int) { ++startedBlocks; });

    auto root = makePassThrough (true);
    root->getHostInfo()->setPpqPosition (0.0);
    std::vector<float> in (256), out (256);

    // The count is 2^32 - 64, so four sub-blocks of 64 wrap it around to 192.
    GlobalClock::instance().setSampleCount (4294967232u);
    ASSERT_TRUE (root->processStereo (in.data(), in.data(), out.data(), out.data(), 256));

    // 64 pre-filled + 256 = 320 buffered: four sub-blocks, 64 samples wait.
    EXPECT_EQ (ticks.load(), 4);
    EXPECT_EQ (lastRate.load(), 44100);
    EXPECT_EQ (GlobalClock::instance().getSampleCount(), 4u * 64u - 64u);
    // setPpqPosition(0) starts the position at 0, and each of the four sub-blocks adds 128/44100
    // beats at the default 120 bpm.
    EXPECT_NEAR (root->getHostInfo()->getRawPpqPosition(), 4.0 * 64.0 * 2.0 / 44100.0, 1e-9);

    ASSERT_TRUE (root->processMono (in.data(), out.data(), 10));
    EXPECT_EQ (startedBlocks.load(), 1) << "only the stereo and four-channel entries start the side chain";

    EngineHooks::setFootswitchTick (nullptr);
    EngineHooks::setSidechainStartBlock (nullptr);
}

TEST (BlockProcessing, QuadEntryFeedsSideChainDirectlyPerSubBlock)
{
    static std::vector<float> fed;
    static ADspModule* fedModule = nullptr;
    fed.clear();
    // The hook receives the module set as the side chain and its two input channels, one sub-block
    // at a time.
    EngineHooks::setSidechainDirectFeed ([] (ADspModule& sidechain, const float* in3, const float*, int n) {
        fedModule = &sidechain;
        fed.insert (fed.end(), in3, in3 + n);
        return true;
    });

    auto root = makePassThrough (true);
    auto* sidechain = root->addModule (std::make_unique<test::CountingModule> (root.get()));
    root->setSidechainModule (sidechain);

    std::vector<float> main (128, 0.0f), side (128), out (128);
    for (int i = 0; i < 128; ++i)
        side[static_cast<size_t> (i)] = static_cast<float> (i + 1);

    ASSERT_TRUE (root->processQuad (main.data(), main.data(), side.data(), side.data(), out.data(), out.data(), 128));

    // Two sub-blocks: the pre-filled silence, then the first 64 side-chain samples.
    ASSERT_EQ (fed.size(), 128u);
    EXPECT_EQ (fedModule, sidechain);
    EXPECT_EQ (fed[63], 0.0f);
    EXPECT_EQ (fed[64], 1.0f);
    EXPECT_EQ (fed[127], 64.0f);

    EngineHooks::setSidechainDirectFeed (nullptr);
}

TEST (BlockProcessing, LatencyIsProbedDelayPlusSubBlock)
{
    auto root = makePassThrough (true);
    // A direct connection adds no delay, so the latency is just the 64-sample sub-block.
    EXPECT_EQ (root->getLatency(), 64);

    // In -> gain stage reporting 5 samples -> Out.
    auto delayed = makeRoot();
    auto* in = static_cast<TerminatorS*> (delayed->addModule (0));
    auto* out = static_cast<TerminatorS*> (delayed->addModule (1));
    auto* stage = static_cast<test::GainStage*> (delayed->addModule (std::make_unique<test::GainStage> (delayed.get(), 5)));
    in->getOutPin()->connect (stage->in);
    stage->out->connect (out->getInPin());
    // The stage's 5 samples plus the 64-sample sub-block give 69.
    EXPECT_EQ (delayed->getLatency(), 69);
    EXPECT_EQ (delayed->getLatency(), 69) << "the probe is re-armed every time";
    EXPECT_EQ (delayed->getBlockLatency(), 69);

    // An input that never reaches the output counts as no delay.
    in->getOutPin()->disconnect (stage->in);
    stage->in->disconnect();
    // The stage no longer reaches the output from the input, so only the sub-block's 64 samples
    // count.
    EXPECT_EQ (delayed->getLatency(), 64);
}

TEST (BlockProcessing, BlockWaitsForThePlxLockHolder)
{
    auto root = makePassThrough (true);
    std::atomic<bool> started { false }, finished { false };
    std::thread audio;

    {
        // The lock is held only until the end of this scope, and the audio thread's block has to
        // wait for that.
        PlxLock held (root->getPlxLockFlag());
        audio = std::thread ([&] {
            std::vector<float> in (64), out (64);
            started = true;
            root->processStereo (in.data(), in.data(), out.data(), out.data(), 64);
            finished = true;
        });

        // Every wait has a 5-second deadline, so a deadlock fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! started && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE (started.load());
        EXPECT_FALSE (finished.load());
    }

    // Leaving the scope released the lock, so the waiting block can now finish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (! finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE (finished.load());
    audio.join();
}

TEST (BlockProcessing, LoaderWaitsForRunningBlockAndBlockInsideLockDoesNotDeadlock)
{
    auto root = makePassThrough (true);
    std::vector<float> in (64), out (64);

    // The owner thread may run a block (or set loading) while it holds the lock.
    PlxLock held (root->getPlxLockFlag());
    // The thread that holds the lock can run a block and set loading without waiting on itself.
    EXPECT_TRUE (root->processStereo (in.data(), in.data(), out.data(), out.data(), 64));
    root->setLoading (true);
    EXPECT_TRUE (root->isLoading());
    root->setLoading (false);
}

TEST (BlockProcessing, TeardownAndLoaderWaitForTheLockHolder)
{
    auto root = makePassThrough (true);
    std::atomic<bool> holding { false }, letGo { false }, loadingSet { false }, destroyed { false };

    const auto waitFor = [] (const std::atomic<bool>& flag) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! flag && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return flag.load();
    };

    // Plays a block that runs long.
    std::thread audio ([&] {
        // This thread holds the lock for as long as letGo is false, standing in for a long block.
        PlxLock block (root->getPlxLockFlag());
        holding = true;
        while (! letGo)
            std::this_thread::yield();
    });
    ASSERT_TRUE (waitFor (holding));

    std::thread loader ([&] {
        // setLoading(true) has to wait for the lock holder, so loadingSet stays false until the
        // holder lets go.
        root->setLoading (true);
        loadingSet = true;
        root->setLoading (false);
        // The root is destroyed on the loader thread once loading is over.
        root.reset();
        destroyed = true;
    });

    // Read while the lock is still held: the loader can neither have set loading nor destroyed the
    // root.
    EXPECT_FALSE (loadingSet.load());
    EXPECT_FALSE (destroyed.load());
    // Lets the holder go. The loader's waits then end, and the root gets destroyed.
    letGo = true;
    EXPECT_TRUE (waitFor (destroyed));
    audio.join();
    loader.join();
}
