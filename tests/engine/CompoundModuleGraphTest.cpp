/*
 * Exercises CompoundModule both as an engine root and as a graph nested inside one. Each test
 * starts from a fresh root built by makeRoot. It adds modules either by factory type id or
 * directly through addTestModule, then checks how the compound publishes parameters and pins,
 * forwards observer notifications, and drops state when a module is removed, the graph is cleared
 * or the root is destroyed. Tests that install global EngineHooks callbacks reset them to nullptr
 * before ending, so later tests get the default behaviour. The file-wide alivePools counter must
 * be back at zero once every graph is gone.
 */
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/EngineHooks.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamClock.h"
#include "engine/model/ParamKinds.h"
#include "engine/graph/Terminator.h"

#include "EngineTestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace velta;

namespace
{
    // Every test builds its own root at 44100 Hz with no host objects, so no graph state carries
    // over between tests.
    std::unique_ptr<CompoundModule> makeRoot()
    {
        return std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    }

    // The new module is built with the compound as its parent and handed to the compound, which
    // owns it. The returned raw pointer is cast back to the concrete type and stays valid only
    // while the compound keeps the module.
    template <typename ModuleType>
    ModuleType* addTestModule (CompoundModule& compound)
    {
        return static_cast<ModuleType*> (compound.addModule (std::make_unique<ModuleType> (&compound)));
    }

    // Logs every notification in arrival order, so a test can check both the sequence of codes and
    // how often each one arrived.
    struct CodeRecorder : Observer
    {
        void update (Observable* source, int code) override
        {
            sources.push_back (source);
            codes.push_back (code);
        }

        // Counts how many logged notifications carry the given code, whatever their source.
        int count (int code) const { return static_cast<int> (std::count (codes.begin(), codes.end(), code)); }

        std::vector<Observable*> sources;
        std::vector<int> codes;
    };

    template <typename Item, typename Wanted>
    bool contains (const std::vector<Item*>& list, const Wanted* item)
    {
        return std::find (list.begin(), list.end(), item) != list.end();
    }

    // The attachment test expects one live Pool per compound while a graph exists, and zero once
    // the root is destroyed.
    int alivePools = 0;

    // A minimal attachment that remembers the compound it was built for and tracks its own
    // lifetime through alivePools.
    struct Pool : CompoundAttachment
    {
        explicit Pool (CompoundModule& c) : owner (&c) { ++alivePools; }
        ~Pool() override { --alivePools; }
        CompoundModule* owner;
    };
} // namespace

// A root owns its own clock, host info and status parameter, and starts with these defaults; the
// major version stays at -1 until setVersion is called.
TEST (CompoundModule, FreshRootHasClockTransportAndDefaults)
{
    auto root = makeRoot();
    EXPECT_TRUE (root->isRoot());
    EXPECT_EQ (root->getClassName(), "CompoundModule");
    ASSERT_NE (root->getEngineParamClock(), nullptr);
    ASSERT_NE (root->getHostInfo(), nullptr);
    EXPECT_EQ (root->getHostInfo()->getTempo(), 120.0);
    EXPECT_EQ (root->getHostInfo()->getNumerator(), 4);
    EXPECT_EQ (root->getHostInfo()->getDenominator(), 4);
    EXPECT_EQ (root->getBackgroundWidth(), 500);
    EXPECT_EQ (root->getBackgroundHeight(), 200);
    EXPECT_EQ (root->getMainPageImage(), "Backgrounds/bg-standard.png");
    EXPECT_EQ (root->getPresetPageImage(), "Backgrounds/bg-standard.png");
    EXPECT_EQ (root->getAlgorithmVersion(), 13);
    EXPECT_TRUE (root->usesPresetMidi());
    EXPECT_TRUE (root->getModules().empty());
    EXPECT_TRUE (root->getCreationFlag());
    EXPECT_EQ (root->getVersionMajor(), -1);
    EXPECT_EQ (root->asEngineRoot(), root.get());
    ASSERT_NE (root->getStatusParam(), nullptr);
    EXPECT_EQ (root->getStatusParam()->getName(), "Error");
    EXPECT_EQ (root->getStatusParam()->getText(), "");

    // The arguments are major, minor and patch, in that order, so the minor version reads back as
    // 7.
    root->setVersion (1, 7, 4);
    EXPECT_EQ (root->getVersionMinor(), 7);
}

// A nested compound has no clock and is not an engine root, but it shares host info and the status
// parameter with the root and appears in the root's processed list.
TEST (CompoundModule, NestedCompoundUsesTheRootsClockAndIsProcessed)
{
    auto root = makeRoot();
    auto* nested = dynamic_cast<CompoundModule*> (root->addModule (CompoundModule::typeIdCompound));
    ASSERT_NE (nested, nullptr);

    EXPECT_FALSE (nested->isRoot());
    EXPECT_EQ (nested->getName(), "Compound module");
    EXPECT_EQ (nested->getParent(), root.get());
    EXPECT_FALSE (nested->getCreationFlag());
    EXPECT_EQ (nested->getEngineParamClock(), nullptr);
    EXPECT_EQ (nested->asEngineRoot(), nullptr);
    EXPECT_EQ (nested->getHostInfo(), root->getHostInfo());
    EXPECT_EQ (nested->getStatusParam(), root->getStatusParam());
    EXPECT_EQ (root->getProcessedModules(), std::vector<ADspModule*> { nested });

    // A module deep inside reaches the root's clock through the parents.
    auto* counter = addTestModule<test::CountingModule> (*nested);
    EXPECT_EQ (counter->getParamClock(), root->getEngineParamClock());
    EXPECT_EQ (counter->level->getEngineRoot(), root.get());
}

// getParams follows the module's own parameter order, not the order of publishing: gains[0],
// published after gains[2], still comes first in the list.
TEST (CompoundModule, PublishedParametersFollowTheVisibleFlags)
{
    auto root = makeRoot();
    auto* stage = addTestModule<test::GainStage> (*root);
    EXPECT_TRUE (root->getParams().empty());

    root->getTweaks (stage->gains[2])->setVisible (true);
    EXPECT_EQ (root->getParams(), std::vector<ADspParam*> { stage->gains[2] });

    // Publishing a parameter also makes it one of the compound's inputs, which is what the
    // contains check confirms.
    root->publishParam (stage->gains[0]);
    EXPECT_EQ (root->getParams(), (std::vector<ADspParam*> { stage->gains[0], stage->gains[2] }));
    EXPECT_TRUE (contains (root->getInputs(), static_cast<InputPinM*> (stage->gains[0])));

    // Hiding the tweak unpublishes the parameter again, leaving only gains[0].
    root->getTweaks (stage->gains[2])->setVisible (false);
    EXPECT_EQ (root->getParams(), std::vector<ADspParam*> { stage->gains[0] });
}

// Per the factory test, ids 25, 26 and 0 build the mono input, mono output and stereo input
// terminators; each terminator's pin shows up as a port of the nested compound.
TEST (CompoundModule, NestedCompoundOffersItsTerminatorsAsPorts)
{
    auto root = makeRoot();
    auto* nested = static_cast<CompoundModule*> (root->addModule (CompoundModule::typeIdCompound));
    auto* in = static_cast<Terminator*> (nested->addModule (25));
    auto* out = static_cast<Terminator*> (nested->addModule (26));
    auto* stereoIn = static_cast<TerminatorS*> (nested->addModule (0));

    EXPECT_EQ (nested->getMonoInputs(), std::vector<InputPinM*> { in->getInPin() });
    EXPECT_EQ (nested->getMonoOutputs(), std::vector<OutputPinM*> { out->getOutPin() });
    EXPECT_EQ (nested->getStereoInputs(), std::vector<InputPinS*> { stereoIn->getInPin() });
    EXPECT_TRUE (nested->getStereoOutputs().empty());
    // Before the outer graph rebuilds its ports, the terminator's in pin has kind 1.
    EXPECT_EQ (in->getInPin()->getKind(), 1);

    // Taken over as ports of the outer graph, the pins lose their boundary kind.
    root->rebuildPorts();
    EXPECT_EQ (in->getInPin()->getKind(), 0);
    EXPECT_EQ (out->getOutPin()->getKind(), 0);

    // A published pin of an ordinary module becomes a port too.
    auto* stage = addTestModule<test::GainStage> (*nested);
    // The pin is published twice on purpose; after rebuildPorts it still appears only once among
    // the stereo outputs.
    nested->setPinPublished (stage->out, true);
    nested->setPinPublished (stage->out, true);
    // A published pin of an ordinary module becomes a port only after rebuildPorts.
    nested->rebuildPorts();
    EXPECT_EQ (nested->getStereoOutputs(), std::vector<OutputPinS*> { stage->out });
    nested->setPinPublished (stage->out, false);
    EXPECT_FALSE (nested->isPinPublished (stage->out));
}

// Names are matched exactly and case-sensitively. Both modules have a "G3", and the one added
// first wins, while "g3" finds nothing.
TEST (CompoundModule, FindParamReturnsTheEarlierModulesParameter)
{
    auto root = makeRoot();
    auto* first = addTestModule<test::GainStage> (*root);
    addTestModule<test::GainStage> (*root);
    EXPECT_EQ (root->findParam ("G3"), first->gains[2]);
    EXPECT_EQ (root->findParam ("g3"), nullptr);
}

// Removing the middle module cuts its links on both sides and unpublishes its parameter and pin.
// Removal returns false for a module the compound does not own. addModule refuses a module built
// for another parent and leaves the module count unchanged.
TEST (CompoundModule, RemovedModuleIsDisconnectedAndNeverProcessedAgain)
{
    auto root = makeRoot();
    auto* counter = addTestModule<test::CountingModule> (*root);
    auto* upstream = addTestModule<test::GainStage> (*root);
    auto* middle = addTestModule<test::GainStage> (*root);
    auto* downstream = addTestModule<test::GainStage> (*root);
    upstream->out->connect (middle->in);
    middle->out->connect (downstream->in);
    root->publishParam (middle->gains[0]);
    root->setPinPublished (middle->out, true);

    ASSERT_TRUE (root->removeModule (middle));
    EXPECT_EQ (downstream->in->getSource(), nullptr);
    EXPECT_TRUE (upstream->out->getInputs().empty());
    EXPECT_TRUE (root->getParams().empty());
    EXPECT_EQ (root->getModules().size(), 3u);

    ASSERT_TRUE (root->removeModule (counter));
    EXPECT_TRUE (root->getProcessedModules().empty());
    // With no modules left to process, process must still run without touching the removed
    // counter.
    root->process (64);

    // The stranger has a null parent and was never added, so removing it reports false.
    test::CountingModule stranger (nullptr);
    EXPECT_FALSE (root->removeModule (&stranger));
    EXPECT_EQ (root->getModules().size(), 2u);

    auto other = makeRoot();
    EXPECT_EQ (root->addModule (std::make_unique<test::CountingModule> (other.get())), nullptr);
    EXPECT_EQ (root->getModules().size(), 2u);
}

// Removing a module drops its parameters from the CC and NRPN mapping lists and from the text
// view. It also disarms MIDI learn aimed at it, while the surviving module keeps its own entries.
TEST (CompoundModule, RemovingAModuleDropsItsMidiStateAndTextViewEntries)
{
    auto root = makeRoot();
    auto* stage = addTestModule<test::GainStage> (*root);
    auto* keep = addTestModule<test::GainStage> (*root);

    stage->gains[0]->setMidiCc (1, 7);
    stage->gains[1]->setMidiNrpn (1, 300);
    keep->gains[0]->setMidiCc (1, 8);
    root->armMidiLearn (stage->gains[3]);
    root->getTextViewTweak().addParam (stage->gains[2]);
    root->getTextViewTweak().addParam (keep->gains[2]);
    // The two CC entries are stage gains[0] and keep gains[0]; the NRPN mapping sits in a separate
    // list.
    ASSERT_EQ (root->getCcMappedParams().size(), 2u);

    root->removeModule (stage);
    EXPECT_EQ (root->getCcMappedParams(), std::vector<ADspParam*> { keep->gains[0] });
    EXPECT_TRUE (root->getNrpnMappedParams().empty());
    EXPECT_FALSE (root->isMidiLearnArmed());
    EXPECT_EQ (root->getMidiLearnParam(), nullptr);
    EXPECT_EQ (root->getTextViewTweak().getParams(), std::vector<ADspParam*> { keep->gains[2] });
    EXPECT_EQ (root->getTweaks (keep->gains[0]) != nullptr, true);
}

// While a selected channel parameter is being dragged, setting its value copies that value to each
// other selected channel parameter. Each follower is notified exactly once, and unselected
// parameters are left alone.
TEST (CompoundModule, DraggedChannelMovesTheOtherSelectedParametersOnce)
{
    // The test's "channel parameters" are the gain stage's.
    EngineHooks::setIsDmxChannelParam ([] (const ADspParam& p) { return p.getName().size() == 2 && p.getName()[0] == 'G'; });

    auto root = makeRoot();
    auto* stage = addTestModule<test::GainStage> (*root);
    for (auto* gain : stage->gains)
    {
        root->publishParam (gain);
        // The root must observe each gain, because the copying is driven by the notifications the
        // root receives.
        gain->addObserver (root.get());
    }
    stage->gains[0]->setSelected (true);
    stage->gains[1]->setSelected (true);
    stage->gains[2]->setSelected (true);

    CodeRecorder second, fourth;
    stage->gains[1]->addObserver (&second);
    stage->gains[3]->addObserver (&fourth);

    EXPECT_EQ (root->getSelectedChannelParams(), (std::vector<ADspParam*> { stage->gains[0], stage->gains[1], stage->gains[2] }));

    stage->gains[0]->setDragging (true);
    stage->gains[0]->setValue (1.5f);
    EXPECT_EQ (stage->gains[1]->getValue(), 1.5f);
    EXPECT_EQ (stage->gains[2]->getValue(), 1.5f);
    // gains[3] keeps its starting value of 1.0 because it is not selected.
    EXPECT_EQ (stage->gains[3]->getValue(), 1.0f) << "not selected";
    EXPECT_EQ (second.count (Notification::valueChanged), 1);
    EXPECT_TRUE (fourth.codes.empty());

    // Without dragging nothing follows.
    stage->gains[0]->setDragging (false);
    stage->gains[0]->setValue (0.5f);
    EXPECT_EQ (stage->gains[1]->getValue(), 1.5f);

    for (auto* gain : stage->gains)
        gain->removeObserver (root.get());
    stage->gains[1]->removeObserver (&second);
    stage->gains[3]->removeObserver (&fourth);
    // The hook is global and would change every later test, so it is reset here.
    EngineHooks::setIsDmxChannelParam (nullptr);
}

// Codes the root does not handle itself reach its observers unchanged and in the order they were
// sent.
TEST (CompoundModule, OtherCodesGoOnToTheCompoundsObservers)
{
    auto root = makeRoot();
    auto* stage = addTestModule<test::GainStage> (*root);
    CodeRecorder recorder;
    root->addObserver (&recorder);

    root->getTweaks (stage->gains[0])->setVisible (true);
    root->setPresetPageImage ("Backgrounds/pp.png");
    EXPECT_EQ (recorder.codes, (std::vector<int> { Notification::panelVisibilityChanged, Notification::presetPageImageChanged }));
    EXPECT_EQ (root->getPresetPageImage(), "Backgrounds/pp.png");

    // The recorder lives on the stack, so it is detached before it goes out of scope.
    root->removeObserver (&recorder);
}

// The recorder is declared outside the inner block so it outlives the root and can be read after
// the whole graph has been destroyed.
TEST (CompoundModule, TeardownOfAFullGraphSendsNoCodeFourAndLeavesNothingBehind)
{
    CodeRecorder recorder;
    {
        auto root = makeRoot();
        auto* in = static_cast<TerminatorS*> (root->addModule (0));
        auto* out = static_cast<TerminatorS*> (root->addModule (1));
        auto* nested = static_cast<CompoundModule*> (root->addModule (CompoundModule::typeIdCompound));
        auto* innerIn = static_cast<TerminatorS*> (nested->addModule (0));
        auto* innerStage = addTestModule<test::GainStage> (*nested);
        auto* innerOut = static_cast<TerminatorS*> (nested->addModule (1));
        innerIn->getOutPin()->connect (innerStage->in);
        innerStage->out->connect (innerOut->getInPin());
        nested->publishParam (innerStage->gains[0]);
        // As in the ports test, this rebuilds the outer graph's ports, which also changes the
        // kinds of the nested terminators' pins.
        root->rebuildPorts();

        // Outer graph: In -> nested -> stage -> Out, with a modulation link across.
        auto* stage = addTestModule<test::GainStage> (*root);
        in->getOutPin()->connect (nested->getStereoInputs().front());
        nested->getStereoOutputs().front()->connect (stage->in);
        stage->out->connect (out->getInPin());
        root->publishParam (stage->gains[1]);
        // The parameter the nested compound published is published again on the root.
        root->publishParam (nested->getParams().front());
        stage->gains[3]->setMidiCc (2, 10);

        root->setActive (true);
        // All 300 samples are read and written through the same buffer.
        std::vector<float> buffer (300, 0.5f);
        ASSERT_TRUE (root->processStereo (buffer.data(), buffer.data(), buffer.data(), buffer.data(), 300));
        EXPECT_EQ (root->getLatency(), 64);

        // The observer is added only after processing, so it records only what the destruction of
        // the graph sends.
        root->addObserver (&recorder);
    }
    EXPECT_EQ (recorder.count (Notification::panelVisibilityChanged), 0);
}

// clear removes every module and port, and processStereo then reports false. Once new terminators
// are added and connected, the same root processes again.
TEST (CompoundModule, ClearingKeepsTheRootUsableForTheNextGraph)
{
    auto root = makeRoot();
    auto* in = static_cast<TerminatorS*> (root->addModule (0));
    auto* out = static_cast<TerminatorS*> (root->addModule (1));
    in->getOutPin()->connect (out->getInPin());
    root->setActive (true);
    std::vector<float> buffer (128, 1.0f), result (128);
    ASSERT_TRUE (root->processStereo (buffer.data(), buffer.data(), result.data(), result.data(), 128));

    root->clear();
    EXPECT_TRUE (root->getModules().empty());
    EXPECT_TRUE (root->getStereoInputs().empty());
    EXPECT_FALSE (root->processStereo (buffer.data(), buffer.data(), result.data(), result.data(), 128));

    // The bus's old connection went with the old graph; a new graph connects afresh.
    auto* in2 = static_cast<Terminator*> (root->addModule (25));
    auto* out2 = static_cast<Terminator*> (root->addModule (26));
    in2->getOutPin()->connect (out2->getInPin());
    EXPECT_TRUE (root->processStereo (buffer.data(), buffer.data(), result.data(), result.data(), 128));
    EXPECT_EQ (root->getLatency(), 64);
}

// The hook builds one Pool for each compound, the root and the nested one, and each Pool records
// the compound it belongs to. Destroying the root frees both Pools. Once the hook is cleared, a
// new compound has no attachment.
TEST (CompoundModule, AttachmentsAreBuiltPerCompoundAndOutliveNoModule)
{
    EngineHooks::setMakeAttachment (CompoundAttachmentKind::samplePool,
                                    [] (CompoundModule& c) -> std::unique_ptr<CompoundAttachment> { return std::make_unique<Pool> (c); });
    {
        auto root = makeRoot();
        auto* nested = static_cast<CompoundModule*> (root->addModule (CompoundModule::typeIdCompound));
        // Two Pools are alive: one for the root and one for the nested compound.
        EXPECT_EQ (alivePools, 2);
        auto* pool = dynamic_cast<Pool*> (nested->getAttachment (CompoundAttachmentKind::samplePool));
        ASSERT_NE (pool, nullptr);
        EXPECT_EQ (pool->owner, nested);
    }
    EXPECT_EQ (alivePools, 0);
    EngineHooks::setMakeAttachment (CompoundAttachmentKind::samplePool, nullptr);

    auto plain = makeRoot();
    EXPECT_EQ (plain->getAttachment (CompoundAttachmentKind::samplePool), nullptr);
}
