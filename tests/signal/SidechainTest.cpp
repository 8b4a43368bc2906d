/*
 * Tests of the Sidechain module, in its mono (147) and stereo (148) variants. They check how its
 * input is routed to Chain, Signal and Bypass depending on mode, channel, power and Direct SC, and
 * how per-channel slots carry a sender's audio to receivers, including across separate graphs and
 * threads. The Unit helper wraps one module with a test-owned source pin and three recording
 * sinks. Its clock is ticked by hand, so parameter changes take effect at points the test chooses.
 * Slot state is static in Sidechain and shared by every module in every graph, and one test checks
 * that it is freed when the last module goes.
 */
#include "modules/signal/Delays.h"
#include "modules/signal/Sidechain.h"

#include "engine/graph/EngineHooks.h"
#include "ModuleTestSupport.h"
#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace velta;
using velta::test::pinNames;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    // Output indices follow the pin order Chain, Signal, Bypass that the factory test checks.
    constexpr int chainOut = 0;
    constexpr int signalOut = 1;
    constexpr int bypassOut = 2;
    // Channel indices match the positions of the Channel parameter's items "A" to "F".
    constexpr int channelA = 0;
    constexpr int channelB = 1;
    constexpr int channelC = 2;
    constexpr int channelD = 3;
    constexpr int channelE = 4;
    constexpr int channelF = 5;

    // Mapped in configure to the Mode parameter's index: send is 0 ("SEND") and receive is 1
    // ("RECEIVE").
    enum class Mode { send, receive };

    // Mode and channel of a module, powered on; its next clock tick applies them.
    void configure (Sidechain& module, Mode mode, int channel)
    {
        module.getModeParam()->setIndex (mode == Mode::receive ? 1 : 0);
        module.getChannelParam()->setIndex (channel);
        // Index 1 is "ON". None of these three changes shows in routing or slots until the
        // module's clockTick runs.
        module.getPowerParam()->setIndex (1);
    }

    // A stereo Sidechain in a graph whose three outputs each end in a recording sink; its
    // input is fed block by block by the test (no engine blocks), and its clock is
    // ticked by hand.
    struct Unit
    {
        // 148 is the stereo variant and 147 the mono one; the pins used below are picked by
        // isStereo so one helper serves both.
        Unit (SignalGraph& graph, int typeId = 148)
        {
            module = graph.add<Sidechain> (typeId);
            // Each of the three outputs gets its own sink, so take(o) sees only what output o
            // delivered.
            for (int o = 0; o < 3; ++o)
            {
                sinks[o] = graph.make<RecordingSink>();
                if (module->isStereo())
                    module->getStereoOutputs()[static_cast<size_t> (o)]->connect (sinks[o]->stereo);
                else
                    module->getMonoOutputs()[static_cast<size_t> (o)]->connect (sinks[o]->mono);
            }
            // The source is a plain pin owned by the unit, not a graph module, so push feeds the
            // module's In directly and no engine block runs.
            if (module->isStereo())
                source.connect (module->getStereoInputs()[0]);
            else
                monoSource.connect (module->getMonoInputs()[0]);
        }

        // The module outlives the unit in its graph: it must not keep a source that is gone.
        ~Unit()
        {
            // The source pin is a member and is destroyed with the unit, so the module's input is
            // cut first.
            if (module->isStereo())
                module->getStereoInputs()[0]->disconnect();
            else
                module->getMonoInputs()[0]->disconnect();
        }

        // Pushes numSamples of the ramp first, first + 1, ... (negated on the right).
        void push (float first, int numSamples, bool silent = false)
        {
            // The right side is the negated left, so a receiver can check that both sides of a
            // sample travel together. Example: push(65, 2) gives left 65, 66 and right -65, -66.
            std::vector<float> left (static_cast<size_t> (numSamples)), right (left.size());
            for (int i = 0; i < numSamples; ++i)
            {
                left[static_cast<size_t> (i)] = first + static_cast<float> (i);
                right[static_cast<size_t> (i)] = -left[static_cast<size_t> (i)];
            }
            if (module->isStereo())
                source.push (left.data(), right.data(), numSamples, 0, silent);
            else
                monoSource.push (left.data(), numSamples, 0, silent);
        }

        // One tick of the module's clock. configure, switchOff and the Direct/Power parameters
        // take effect here.
        void tick() { module->clockTick (64); }

        // Sets mode and channel, powers the module on and lets its clock apply that.
        void join (Mode mode, int channel)
        {
            configure (*module, mode, channel);
            tick();
        }

        void switchOff()
        {
            module->getPowerParam()->setIndex (0);
            tick();
        }

        // The samples a sink heard since the last call.
        std::vector<float> take (int output)
        {
            // Left samples of every block recorded since the last clear. An output that delivered
            // no block yields an empty vector, which the tests treat as different from a block of
            // zeros.
            auto heard = sinks[output]->leftSamples();
            // Clearing makes the next take see only later blocks.
            sinks[output]->blocks.clear();
            return heard;
        }

        bool isSilent (int output) const
        {
            // Reads the silent flag of the sink's pin, which can change without any block being
            // pushed.
            return module->isStereo() ? sinks[output]->stereo->isSilent() : sinks[output]->mono->isSilent();
        }

        Sidechain* module = nullptr;
        RecordingSink* sinks[3] = {};
        // Both pins exist, but the constructor connects only the one matching the variant.
        OutputPinS source { nullptr, "Source" };
        OutputPinM monoSource { nullptr, "Source" };
    };

    // Same values as push's left side: ramp(1, 3) is {1, 2, 3}.
    std::vector<float> ramp (float first, int n)
    {
        std::vector<float> values (static_cast<size_t> (n));
        std::iota (values.begin(), values.end(), first);
        return values;
    }
} // namespace

TEST (Sidechain, FactoryBuildsBothVariantsWithTheirPinsParametersAndHelpIds)
{
    SignalGraph graph;
    // Both variants must come out of the factory with the same names and parameters but different
    // pin kinds.
    for (const int typeId : { 147, 148 })
    {
        SCOPED_TRACE (typeId);
        // Created straight from the factory rather than added through the test graph.
        auto module = DspModuleFactory::instance().create (graph.root.get(), typeId, 44100);
        auto* sidechain = dynamic_cast<Sidechain*> (module.get());
        ASSERT_NE (sidechain, nullptr);
        EXPECT_EQ (sidechain->isStereo(), typeId == 148);
        EXPECT_EQ (sidechain->getName(), "Sidechain");
        EXPECT_EQ (sidechain->getHelpId(), "Sidechain");
        EXPECT_TRUE (EngineHooks::isSidechainModule (*sidechain));

        const std::vector<std::string> outs { "Chain", "Signal", "Bypass" };
        if (typeId == 148)
        {
            EXPECT_EQ (pinNames (sidechain->getStereoInputs()), std::vector<std::string> { "In" });
            EXPECT_EQ (pinNames (sidechain->getStereoOutputs()), outs);
            EXPECT_TRUE (sidechain->getMonoOutputs().empty());
            EXPECT_EQ (sidechain->getStereoInputs()[0]->getHelpId(), "SidechainC");
            EXPECT_EQ (sidechain->getStereoOutputs()[2]->getHelpId(), "SidechainF");
        }
        else
        {
            EXPECT_EQ (pinNames (sidechain->getMonoInputs()), std::vector<std::string> { "In" });
            EXPECT_EQ (pinNames (sidechain->getMonoOutputs()), outs);
            EXPECT_TRUE (sidechain->getStereoOutputs().empty());
            EXPECT_EQ (sidechain->getMonoOutputs()[0]->getHelpId(), "SidechainD");
            EXPECT_EQ (sidechain->getMonoOutputs()[1]->getHelpId(), "SidechainE");
        }

        // Stored presets address the parameters by name and position.
        EXPECT_EQ (pinNames (sidechain->getParams()), (std::vector<std::string> { "Mode", "Channel", "Power", "Direct SC" }));
        EXPECT_EQ (sidechain->getModeParam()->getItems(), (std::vector<std::string> { "SEND", "RECEIVE" }));
        EXPECT_EQ (sidechain->getChannelParam()->getItems(), (std::vector<std::string> { "A", "B", "C", "D", "E", "F" }));
        EXPECT_EQ (sidechain->getPowerParam()->getItems(), (std::vector<std::string> { "OFF", "ON" }));
        EXPECT_EQ (sidechain->getDirectParam()->getItems(), (std::vector<std::string> { "OFF", "ON" }));
        // Every parameter is treated as an EnumParam, and each starts at index 0: Mode SEND,
        // Channel A, Power OFF, Direct OFF.
        for (auto* param : sidechain->getParams())
            EXPECT_EQ (static_cast<EnumParam*> (param)->getIndex(), 0) << param->getName();
        EXPECT_EQ (sidechain->getModeParam()->getHelpId(), "SidechainA");
        EXPECT_EQ (sidechain->getChannelParam()->getHelpId(), "SidechainB");
        // The root's engine parameter clock lists the module as a slow observer.
        EXPECT_TRUE (graph.root->getEngineParamClock()->isSlowObserver (sidechain));
    }

    SignalGraph other;
    // A module of another type id must not be taken for a sidechain.
    auto* volume = other.add<ADspModule> (3);
    EXPECT_FALSE (EngineHooks::isSidechainModule (*volume));
}

TEST (Sidechain, WithPowerAndDirectOffTheInputGoesToBypassOnly)
{
    SignalGraph graph;
    Unit unit (graph);

    // Before the first tick nothing is decided and the input takes "Bypass".
    unit.push (1.0f, 64);
    // No tick has run yet, so the module has no slot decision and passes its input on Bypass.
    EXPECT_EQ (unit.take (bypassOut), ramp (1.0f, 64));

    unit.tick();
    // After a tick the default channel A is selected, but with power off the module does not join
    // the slot.
    EXPECT_EQ (unit.module->getSlotIndex(), channelA);
    EXPECT_FALSE (unit.module->isInSlot());
    unit.push (65.0f, 64);
    EXPECT_EQ (unit.take (bypassOut), ramp (65.0f, 64));
    // Chain and Signal deliver no blocks at all here, unlike a receiver's Chain, which delivers
    // zeros.
    EXPECT_TRUE (unit.take (chainOut).empty());
    EXPECT_TRUE (unit.take (signalOut).empty());
    EXPECT_TRUE (unit.isSilent (chainOut));
    EXPECT_TRUE (unit.isSilent (signalOut));
    EXPECT_FALSE (unit.isSilent (bypassOut));

    // A silent input silences "Bypass" too.
    unit.source.setSilent (true);
    EXPECT_TRUE (unit.isSilent (bypassOut));
    // A push flagged silent records no block.
    unit.push (0.0f, 64, true);
    EXPECT_TRUE (unit.take (bypassOut).empty());
}

TEST (Sidechain, AReceiverBypassesUntilASenderComesThenHearsItOnChain)
{
    // Sender and receiver in two engines, as in two plug-in instances.
    SignalGraph sendGraph, receiveGraph;
    Unit sender (sendGraph);
    Unit receiver (receiveGraph);

    // A receiver registers even though no sender exists yet.
    receiver.join (Mode::receive, channelB);
    EXPECT_TRUE (receiver.module->isInSlot());
    receiver.push (1000.0f, 64);
    EXPECT_EQ (receiver.take (bypassOut), ramp (1000.0f, 64));
    EXPECT_TRUE (receiver.take (signalOut).empty());
    // While no sender is present, the receiver's own input stays on Bypass and Signal gets
    // nothing.
    EXPECT_EQ (receiver.take (chainOut), std::vector<float> (64, 0.0f)) << "silence on Chain, not nothing";

    sender.join (Mode::send, channelB);
    // Once the sender has ticked, the slot query reports it immediately.
    EXPECT_TRUE (Sidechain::slotHasSender (channelB));
    sender.push (1.0f, 64);
    EXPECT_EQ (sender.take (bypassOut), ramp (1.0f, 64)) << "a sender's own signal goes on through Bypass";

    // The receiver moves over at its next block, without waiting for its clock.
    receiver.push (2000.0f, 64);
    // The sender wrote 1..64 before this block, so Chain reads exactly those samples while Signal
    // carries the receiver's own 2000.. input.
    EXPECT_EQ (receiver.take (chainOut), ramp (1.0f, 64));
    EXPECT_EQ (receiver.take (signalOut), ramp (2000.0f, 64));
    EXPECT_TRUE (receiver.take (bypassOut).empty());
    EXPECT_FALSE (receiver.isSilent (chainOut));
    EXPECT_FALSE (receiver.isSilent (signalOut));
    EXPECT_TRUE (receiver.isSilent (bypassOut));

    // Stereo: the right side travels too.
    sender.push (65.0f, 64);
    receiver.push (0.0f, 64);
    // Only one block, because the earlier take on Chain cleared the sink.
    ASSERT_EQ (receiver.sinks[chainOut]->blocks.size(), 1u);
    // The sender pushed right -65, -66, ..., so the first right sample read must be -65.
    EXPECT_EQ (receiver.sinks[chainOut]->rightSamples().front(), -65.0f);
}

TEST (Sidechain, ASenderThatStopsLeavesItsReceiversSilentNotStuck)
{
    SignalGraph graph;
    // Both units in one graph; the slot works the same as across graphs.
    Unit sender (graph), receiver (graph);
    sender.join (Mode::send, channelA);
    receiver.join (Mode::receive, channelA);

    sender.push (1.0f, 64);
    receiver.push (500.0f, 64);
    EXPECT_EQ (receiver.take (chainOut), ramp (1.0f, 64));

    // A sender whose engine stops calling: the receiver reads silence.
    receiver.push (500.0f, 64);
    EXPECT_EQ (receiver.take (chainOut), std::vector<float> (64, 0.0f));

    // A sender that is switched off: Chain goes silent and keeps delivering silence.
    sender.switchOff();
    EXPECT_FALSE (Sidechain::slotHasSender (channelA));
    for (int block = 0; block < 3; ++block)
    {
        receiver.push (600.0f, 64);
        EXPECT_EQ (receiver.take (chainOut), std::vector<float> (64, 0.0f)) << block;
        EXPECT_TRUE (receiver.sinks[chainOut]->stereo->isSilent());
        // With no sender the receiver falls back to putting its input on Bypass, as before any
        // sender joined.
        EXPECT_EQ (receiver.take (bypassOut), ramp (600.0f, 64)) << "the receiver's input is back on Bypass";
    }
}

TEST (Sidechain, AReceiverJoiningEmptiesTheSlotForEveryone)
{
    SignalGraph graph;
    Unit sender (graph), first (graph), second (graph);
    configure (*second.module, Mode::receive, channelC);
    sender.join (Mode::send, channelC);
    first.join (Mode::receive, channelC);

    sender.push (1.0f, 64);
    // Its joining discards the 1..64 the first receiver had not read, so the first one reads zeros
    // next.
    second.tick(); // joins: what the first receiver had not read yet is gone
    first.push (0.0f, 64);
    EXPECT_EQ (first.take (chainOut), std::vector<float> (64, 0.0f));

    sender.push (65.0f, 64);
    first.push (0.0f, 64);
    second.push (0.0f, 64);
    // Each receiver reads the same sender samples on its own, so both get 65..128.
    EXPECT_EQ (first.take (chainOut), ramp (65.0f, 64));
    EXPECT_EQ (second.take (chainOut), ramp (65.0f, 64));
}

TEST (Sidechain, ASecondSenderWaitsOnBypassAndTakesTheSlotWhenTheFirstLeaves)
{
    SignalGraph graph;
    Unit first (graph), second (graph), receiver (graph);
    first.join (Mode::send, channelB);
    // The slot already has a sender, so the second one is left pending rather than taking over.
    second.join (Mode::send, channelB);
    receiver.join (Mode::receive, channelB);
    EXPECT_TRUE (first.module->isInSlot());
    EXPECT_FALSE (second.module->isInSlot());
    EXPECT_TRUE (second.module->isRegistrationPending());

    first.push (1.0f, 64);
    second.push (1000.0f, 64);
    // A pending sender passes its input on Bypass, and the receiver hears only the first sender's
    // 1..64.
    EXPECT_EQ (second.take (bypassOut), ramp (1000.0f, 64));
    receiver.push (0.0f, 64);
    EXPECT_EQ (receiver.take (chainOut), ramp (1.0f, 64)) << "only the first sender is heard";

    first.switchOff();
    second.push (2000.0f, 64);
    // Freeing the slot does not move the waiting sender in at once; it joins at its own tick.
    EXPECT_FALSE (second.module->isInSlot()) << "it takes the slot at its next tick";
    second.tick();
    EXPECT_TRUE (second.module->isInSlot());
    second.push (3000.0f, 64);
    receiver.push (0.0f, 64);
    EXPECT_EQ (receiver.take (chainOut), ramp (3000.0f, 64));
}

TEST (Sidechain, AReceiverThatFellBehindReadsTheOldestSamplesAndAShortSlotReadsSilence)
{
    SignalGraph graph;
    Unit sender (graph), receiver (graph);
    sender.join (Mode::send, channelA);
    receiver.join (Mode::receive, channelA);

    // Fewer samples than a block: silence, and they stay for the next read.
    sender.push (1.0f, 30);
    receiver.push (0.0f, 64);
    EXPECT_EQ (receiver.take (chainOut), std::vector<float> (64, 0.0f));
    sender.push (31.0f, 40);
    receiver.push (0.0f, 64);
    // 30 + 40 = 70 unread, so this block reads 1..64 and leaves 65..70, six samples, unread.
    EXPECT_EQ (receiver.take (chainOut), ramp (1.0f, 64));

    // 25,000 more samples than read: the ring keeps the last 20,000.
    float next = 71.0f;
    // written starts at 6 for those leftovers. 500 pushes of 50 bring 25,000 more, so next ends at
    // 25,071 and the last value written is 25,070.
    for (int written = 6; written < 25006; written += 50)
    {
        sender.push (next, 50);
        next += 50.0f;
    }
    receiver.push (0.0f, 64);
    receiver.push (0.0f, 64);
    // If the ring keeps the last 20,000 values, the oldest is 25,070 - 19,999 = 5,071, which
    // equals next - 20,000. The two reads then return 5,071..5,198.
    const float oldest = next - 20000.0f;
    EXPECT_EQ (receiver.take (chainOut), ramp (oldest, 128));
}

TEST (Sidechain, ASeventhReceiverIsRefusedUntilAPlaceIsFree)
{
    SignalGraph graph;
    Unit sender (graph);
    std::vector<std::unique_ptr<Unit>> receivers;
    for (int i = 0; i < 7; ++i)
    {
        // Receivers alternate stereo (even i) and mono (odd i), so both variants share the same
        // receiver count.
        receivers.push_back (std::make_unique<Unit> (graph, i % 2 == 0 ? 148 : 147));
        receivers.back()->join (Mode::receive, channelC);
    }
    sender.join (Mode::send, channelC);

    auto& seventh = *receivers.back();
    // The first receivers fill the places, and the test expects six to be accepted and the seventh
    // left pending.
    EXPECT_EQ (Sidechain::getNumReceivers (channelC), Sidechain::maxReceivers);
    EXPECT_TRUE (seventh.module->isRegistrationPending());
    EXPECT_FALSE (seventh.module->isInSlot());

    sender.push (1.0f, 64);
    for (auto& unit : receivers)
        unit->push (100.0f, 64);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (receivers[static_cast<size_t> (i)]->take (chainOut), ramp (1.0f, 64)) << i;
    // A refused receiver's Chain reads zeros while the six accepted ones each get 1..64.
    EXPECT_EQ (seventh.take (chainOut), std::vector<float> (64, 0.0f));
    EXPECT_EQ (seventh.take (bypassOut), ramp (100.0f, 64)) << "a refused receiver keeps its input on Bypass";

    receivers.front()->switchOff();
    // Switching one receiver off frees a place, which the seventh takes at its own next tick.
    seventh.tick();
    EXPECT_TRUE (seventh.module->isInSlot());
    sender.push (65.0f, 64);
    seventh.push (0.0f, 64);
    EXPECT_EQ (seventh.take (chainOut), ramp (65.0f, 64));
}

TEST (Sidechain, DirectScAndPowerSwitchEachOtherOff)
{
    SignalGraph graph;
    Unit unit (graph), receiver (graph);
    unit.join (Mode::send, channelD);
    receiver.join (Mode::receive, channelD);
    EXPECT_TRUE (unit.module->isInSlot());

    unit.module->getDirectParam()->setIndex (1);
    // Direct SC on makes the tick turn Power off and give up the sender slot.
    unit.tick();
    EXPECT_EQ (unit.module->getPowerParam()->getIndex(), 0);
    EXPECT_FALSE (unit.module->isInSlot()) << "a direct module gives its slot up";
    EXPECT_FALSE (Sidechain::slotHasSender (channelD));

    // Direct: the module's own input goes to Chain, nothing to Bypass.
    unit.push (1.0f, 64);
    // In direct mode Chain carries the module's own input and Bypass delivers nothing.
    EXPECT_EQ (unit.take (chainOut), ramp (1.0f, 64));
    EXPECT_TRUE (unit.take (bypassOut).empty());

    unit.module->getPowerParam()->setIndex (1);
    // Turning Power on makes the tick turn Direct off, and the module rejoins its channel as
    // sender.
    unit.tick();
    EXPECT_EQ (unit.module->getDirectParam()->getIndex(), 0);
    EXPECT_TRUE (unit.module->isInSlot()) << "powered again, it takes its slot back";
    unit.push (65.0f, 64);
    receiver.push (0.0f, 64);
    EXPECT_EQ (receiver.take (chainOut), ramp (65.0f, 64));
}

TEST (Sidechain, AWaitingModuleSwitchedOffOrDirectStopsWaiting)
{
    // Both ways of disabling a pending sender must cancel its wait.
    for (const bool direct : { false, true })
    {
        SCOPED_TRACE (direct);
        SignalGraph graph;
        Unit first (graph), second (graph);
        first.join (Mode::send, channelB);
        second.join (Mode::send, channelB);
        ASSERT_TRUE (second.module->isRegistrationPending());

        if (direct)
            second.module->getDirectParam()->setIndex (1);
        else
            second.module->getPowerParam()->setIndex (0);
        second.tick();
        EXPECT_FALSE (second.module->isRegistrationPending());

        first.switchOff();
        // Even after the slot is freed and the disabled module ticks again, it must not claim the
        // slot.
        second.tick();
        EXPECT_FALSE (Sidechain::slotHasSender (channelB)) << "a module that is off takes no slot";
    }
}

TEST (Sidechain, TheLastModuleFreesTheSlotsAndTheNextStartsEmpty)
{
    {
        SignalGraph graph;
        Unit sender (graph), receiver (graph);
        EXPECT_TRUE (Sidechain::slotsExist());
        sender.join (Mode::send, channelE);
        receiver.join (Mode::receive, channelE);
        sender.push (1.0f, 64);
    }
    // With no module left, the shared slots no longer exist.
    EXPECT_FALSE (Sidechain::slotsExist());

    SignalGraph graph;
    Unit receiver (graph);
    EXPECT_TRUE (Sidechain::slotsExist());
    // The slots created for the new module are empty: no sender and no receivers carried over from
    // the inner scope.
    for (int slot = 0; slot < Sidechain::numSlots; ++slot)
    {
        EXPECT_FALSE (Sidechain::slotHasSender (slot));
        EXPECT_EQ (Sidechain::getNumReceivers (slot), 0);
    }
    receiver.join (Mode::receive, channelE);
    receiver.push (0.0f, 64);
    EXPECT_EQ (receiver.take (chainOut), std::vector<float> (64, 0.0f));
}

TEST (Sidechain, TheStereoAndFourChannelEntriesMarkEveryHostBlockInTheSlots)
{
    SignalGraph graph;
    graph.add<Sidechain> (148);
    graph.source()->connect (graph.sink());
    // A 100-sample host block through the stereo entry records length 100 in every slot.
    graph.feed (100, 100);
    for (int slot = 0; slot < Sidechain::numSlots; ++slot)
        EXPECT_EQ (Sidechain::getBlockLength (slot), 100);

    std::vector<float> in (37, 0.0f), out (37);
    // The four-channel entry records its 37-sample block length too.
    ASSERT_TRUE (graph.root->processQuad (in.data(), in.data(), in.data(), in.data(), out.data(), out.data(), 37));
    EXPECT_EQ (Sidechain::getBlockLength (channelA), 37);
}

TEST (Sidechain, ALatencyProbeKeepsWhatCameBeforeTheModule)
{
    // Audio In -> ModDelay (100 samples) -> Sidechain -> Bypass -> Audio Out.
    SignalGraph graph;
    auto* delay = graph.add<ModDelayS> (85);
    auto* sidechain = graph.add<Sidechain> (148);
    graph.source()->connect (delay->getInPin());
    delay->getOutPin()->connect (sidechain->getStereoInputs()[0]);
    sidechain->getStereoOutputs()[bypassOut]->connect (graph.sink());
    // The whole graph's latency is the engine delay plus the delay module's 100 samples, so the
    // Sidechain's Bypass path neither adds latency nor hides what came before it.
    EXPECT_EQ (graph.root->getLatency(), SignalGraph::engineDelay + 100);

    // Through Chain alone the module adds nothing.
    SignalGraph direct;
    auto* module = direct.add<Sidechain> (148);
    direct.source()->connect (module->getStereoInputs()[0]);
    module->getStereoOutputs()[chainOut]->connect (direct.sink());
    module->getDirectParam()->setIndex (1);
    // With Direct on and only Chain used, the module adds no latency beyond the engine's own.
    EXPECT_EQ (direct.root->getLatency(), SignalGraph::engineDelay);
}

namespace
{
    // An algorithm whose first Sidechain sends "Chain" to the host; inputConnected: the
    // host's main pair also reaches its "In".
    std::string quadAlgorithm (bool inputConnected)
    {
        // src and dest count modules in listed order, so 1 is "SC" and 3 is "Audio Out". "SC 2" is
        // there to check that the first Sidechain is the one chosen.
        std::string text = R"(V|13
<PLX4><ALGO name="VELTA">
  <MODULE id="0" name="Audio In"><OS name="St Out"/></MODULE>
  <MODULE id="148" name="SC"/>
  <MODULE id="148" name="SC 2"/>
  <MODULE id="1" name="Audio Out"><IS name="St In"/></MODULE>
  <STEREOX src="1" srcname="Chain" dest="3" destname="St In"/>
)";
        // Optionally wires the host's main pair into "SC"'s "In".
        if (inputConnected)
            text += R"(  <STEREOX src="0" srcname="St Out" dest="1" destname="In"/>
)";
        return text + "</ALGO></PLX4>\n";
    }
} // namespace

TEST (Sidechain, TheFourChannelEntryFeedsTheSecondInputPairToTheFirstDirectSidechain)
{
    for (const bool inputConnected : { true, false })
    {
        SCOPED_TRACE (inputConnected);
        // Registered on every pass, before the root loads the algorithm text.
        registerSignalModules (DspModuleFactory::instance());
        auto root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
        std::string error;
        ASSERT_TRUE (root->loadAlgorithmText (quadAlgorithm (inputConnected), "<PLX4PREFS/>", error)) << error;
        // The root must pick "SC", the first Sidechain in the algorithm, not "SC 2".
        auto* first = dynamic_cast<Sidechain*> (root->getSidechainModule());
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getName(), "SC");
        // Direct must be on for the four-channel entry to feed the second pair into this module.
        first->getDirectParam()->setIndex (1);
        root->setActive (true);

        // Main pair: 1, 2, 3, ...; second pair: -1000 - t and 1000 + t.
        const int total = 64 * 20;
        std::vector<float> main (static_cast<size_t> (total)), sideL (main.size()), sideR (main.size());
        for (int t = 0; t < total; ++t)
        {
            main[static_cast<size_t> (t)] = static_cast<float> (t + 1);
            sideL[static_cast<size_t> (t)] = -1000.0f - static_cast<float> (t);
            sideR[static_cast<size_t> (t)] = 1000.0f + static_cast<float> (t);
        }
        std::vector<float> outL (main.size()), outR (main.size());
        // Host blocks of 160 samples: 1,280 samples make exactly 8 calls.
        for (int done = 0; done < total; done += 160)
        {
            const auto at = static_cast<size_t> (done);
            const int n = std::min (160, total - done);
            ASSERT_TRUE (root->processQuad (main.data() + at, main.data() + at, sideL.data() + at, sideR.data() + at,
                                            outL.data() + at, outR.data() + at, n));
        }

        // After the engine's sub-block of delay, every sample is the second pair's.
        for (int t = 0; t + SignalGraph::engineDelay < total; ++t)
        {
            ASSERT_EQ (outL[static_cast<size_t> (t + SignalGraph::engineDelay)], sideL[static_cast<size_t> (t)]) << t;
            ASSERT_EQ (outR[static_cast<size_t> (t + SignalGraph::engineDelay)], sideR[static_cast<size_t> (t)]) << t;
        }

        // The stereo entry has no second pair: the module passes its own input.
        std::vector<float> in (128, 0.5f), out (128, 9.0f);
        ASSERT_TRUE (root->processStereo (in.data(), in.data(), out.data(), out.data(), 128));
        // Unconnected, "In" is silent, so the module passes 0.
        EXPECT_EQ (out.back(), inputConnected ? 0.5f : 0.0f);
    }
}

TEST (Sidechain, SendsAndReceivesBetweenTwoEnginesOnTwoThreads)
{
    // Two engines, as two plug-in instances on two host audio threads: one sends its
    // input, a ramp (negated on the right), on channel F; the other plays channel F.
    // While they run, the message thread switches the sender off and on, so the slot
    // changes hands. Every block the receiver hears is silence or a whole piece of the
    // ramp, and the ramp only moves forward.
    SignalGraph sendGraph, receiveGraph;
    auto* sender = sendGraph.add<Sidechain> (148);
    sendGraph.source()->connect (sender->getStereoInputs()[0]);
    sender->getStereoOutputs()[bypassOut]->connect (sendGraph.sink());
    configure (*sender, Mode::send, channelF);
    // The ramp starts at 1, so any zero the receiver hears is silence and not part of the ramp.
    sendGraph.left = [] (int t) { return static_cast<float> (t + 1); };
    sendGraph.right = [] (int t) { return -static_cast<float> (t + 1); };

    auto* receiver = receiveGraph.add<Sidechain> (148);
    receiveGraph.source()->connect (receiver->getStereoInputs()[0]);
    receiver->getStereoOutputs()[chainOut]->connect (receiveGraph.sink());
    configure (*receiver, Mode::receive, channelF);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds (30);
    std::atomic<bool> stop { false };
    std::atomic<int> received { 0 };     // samples the receiving engine has run
    std::atomic<int> heardSamples { 0 }; // of them, samples of the ramp
    std::vector<float> heardL, heardR;

    std::thread sendThread ([&] {
        // Never more than a ring ahead, as two real instances run at one rate.
        for (int sent = 0; ! stop.load() && Clock::now() < deadline;)
        {
            // The sender stays at most slotCapacity samples ahead of what the receiver has run, so
            // the ring never overwrites samples still unread.
            if (sent > received.load() + Sidechain::slotCapacity)
            {
                std::this_thread::yield();
                continue;
            }
            sendGraph.feed (128, 128);
            sent += 128;
        }
    });
    std::thread receiveThread ([&] {
        while (! stop.load() && Clock::now() < deadline)
        {
            receiveGraph.feed (64, 64);
            // Start of the 64 samples just heard. A negative value means the sink has not yet
            // heard a full block, so nothing is collected.
            const int t = receiveGraph.numHeard() - 64;
            if (t >= 0)
            {
                int ramp = 0;
                for (int i = 0; i < 64; ++i)
                {
                    heardL.push_back (receiveGraph.leftAt (t + i));
                    heardR.push_back (receiveGraph.rightAt (t + i));
                    // Counts non-zero samples, which are ramp samples because the ramp never
                    // reaches 0.
                    ramp += heardL.back() != 0.0f ? 1 : 0;
                }
                heardSamples.fetch_add (ramp);
            }
            // Counted whether or not the block was collected, so the sender's throttle always
            // makes progress.
            received.fetch_add (64);
        }
    });

    // Every wait also ends at the deadline, so a hang shows up as a failed count rather than a
    // stuck test.
    auto waitUntil = [&] (auto condition) {
        while (! condition() && Clock::now() < deadline)
            std::this_thread::yield();
    };

    // Hand-overs while both run, each after the receiver has heard more of the ramp.
    for (int round = 0; round < 4; ++round)
    {
        // Each round waits for 4,096 more ramp samples, then turns the sender off and on again,
        // waiting each time until the slot shows the change.
        const int target = heardSamples.load() + 4096;
        waitUntil ([&] { return heardSamples.load() >= target; });
        sender->getPowerParam()->setIndex (0);
        waitUntil ([] { return ! Sidechain::slotHasSender (channelF); });
        sender->getPowerParam()->setIndex (1);
        waitUntil ([] { return Sidechain::slotHasSender (channelF); });
    }
    const int target = heardSamples.load() + 20000;
    waitUntil ([&] { return heardSamples.load() >= target; });
    stop.store (true);
    sendThread.join();
    receiveThread.join();

    // 4 rounds × 4,096 + 20,000 = 36,384 ramp samples at least.
    EXPECT_GE (heardSamples.load(), 4 * 4096 + 20000) << "the receiver heard too little before the deadline";

    float last = 0.0f;
    // heardL and heardR are written only by the receiving thread and read here after both threads
    // have joined.
    for (size_t block = 0; block + 64 <= heardL.size(); block += 64)
    {
        float previous = 0.0f;
        for (size_t i = block; i < block + 64; ++i)
        {
            const float x = heardL[i];
            ASSERT_EQ (heardR[i], -x) << "the sides of a sample belong together, at " << i;
            // Silent samples are skipped, so a block may mix silence with the ramp.
            if (x == 0.0f)
                continue;
            // Across blocks the ramp may jump forward after a hand-over but never back. Example:
            // ... 70 then 200 passes, but 70 then 50 fails.
            ASSERT_GT (x, last) << "the ramp went backwards at " << i;
            if (previous != 0.0f)
            {
                // Within one block, consecutive ramp samples must step by exactly 1, so a block
                // cannot join two separate pieces of the ramp.
                ASSERT_EQ (x, previous + 1.0f) << "a block mixes two pieces of the ramp at " << i;
            }
            previous = x;
            last = x;
        }
    }
}
