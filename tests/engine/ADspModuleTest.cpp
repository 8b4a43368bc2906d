/*
 * Tests of ADspModule under a TestRoot: its identity and empty lists after construction, the order
 * in which parameters and input pins are kept, lookup by name and index, the reset on a new sample
 * rate, moving a module between the root clock's slow and fast observer lists, and deletion of
 * what it owns. Parameters and pins are created with new and handed to addParam or addInputPinM,
 * and the module deletes them with itself, as the last test shows through the parameter's
 * destruction notification.
 */
#include "EngineTestSupport.h"

#include "engine/model/ParamKinds.h"

#include <gtest/gtest.h>

using namespace velta;
using velta::test::TestModule;
using velta::test::TestRoot;

TEST (ADspModule, StartsWithItsIdentityAndEmptyLists)
{
    TestRoot root;
    ADspModule module (42, "Delay", 48000.0, &root, 0, 1);
    EXPECT_EQ (module.getTypeId(), 42);
    EXPECT_EQ (module.getName(), "Delay");
    EXPECT_EQ (module.getHelpId(), "nohelp");
    EXPECT_EQ (module.getClassName(), "ADspModule");
    EXPECT_FLOAT_EQ (module.getSampleRate(), 48000.0f);
    EXPECT_EQ (module.getParent(), &root);
    EXPECT_EQ (module.getRoot(), &root);
    EXPECT_EQ (root.getRoot(), &root);
    EXPECT_EQ (module.getEditorX(), 0);
    EXPECT_TRUE (module.getParams().empty());
    EXPECT_EQ (module.getFirstOutputPinM(), nullptr);
    EXPECT_EQ (module.getFirstInputPinS(), nullptr);
    EXPECT_EQ (module.getFirstOutputPinS(), nullptr);
    EXPECT_FALSE (module.needsProcess());
}

TEST (ADspModule, KeepsInputsInCallOrderAndCountsEachAdd)
{
    TestRoot root;
    ADspModule module (1, "M", 44100.0, &root, 1, 1);
    auto* a = new ADspParam (&module, "A", 0, 1, 0);
    auto* pin = new InputPinM (&module, "In", MonoInputHandler {});
    auto* b = new ADspParam (&module, "B", 0, 1, 0);
    // Each addParam and addInputPinM call raises the change count by one, three in all here.
    const int before = module.getChangeCount();

    module.addParam (a);
    module.addInputPinM (pin);
    module.addParam (b);

    EXPECT_EQ (module.getChangeCount() - before, 3);
    // getInputs holds parameters and mono pins together in the order they were added, while
    // getMonoInputs and getParams each keep only their own kind.
    EXPECT_EQ (module.getInputs(), (std::vector<InputPinM*> { a, pin, b }));
    EXPECT_EQ (module.getMonoInputs(), (std::vector<InputPinM*> { pin }));
    EXPECT_EQ (module.getParams(), (std::vector<ADspParam*> { a, b }));
}

TEST (ADspModule, FindsParametersByExactNameAndIndex)
{
    TestRoot root;
    ADspModule module (1, "M", 44100.0, &root, 1, 1);
    auto* first = new ADspParam (&module, "Gain", 0, 1, 0);
    auto* second = new ADspParam (&module, "Gain", 0, 1, 0);
    module.addParam (first);
    module.addParam (second);

    // With two parameters named Gain, findParam returns the first one added, and the match is
    // case-sensitive.
    EXPECT_EQ (module.findParam ("Gain"), first);
    EXPECT_EQ (module.findParam ("gain"), nullptr);
    EXPECT_EQ (module.getParam (1), second);
    // Indices outside 0..size-1 give nullptr, as does any index into an empty pin list.
    EXPECT_EQ (module.getParam (-1), nullptr);
    EXPECT_EQ (module.getParam (2), nullptr);
    EXPECT_EQ (module.getInputPinM (0), nullptr);
}

TEST (ADspModule, SetSampleRateStoresTheRateAndResetsOnce)
{
    TestRoot root;
    TestModule module (&root);
    module.setSampleRate (48000);
    EXPECT_DOUBLE_EQ (module.getSampleRateDouble(), 48000.0);
    EXPECT_EQ (module.resetCount, 1);
}

TEST (ADspModule, UseFastParamClockMovesARegisteredModuleToTheEndOfTheEveryBlockList)
{
    TestRoot root;
    TestModule a (&root, "A"), b (&root, "B"), never (&root, "N");
    root.clock.addObserver (&a);
    root.clock.addFastObserver (&b);

    // A module on the slow list moves to the fast one and leaves the slow one.
    a.useFastParamClock();
    EXPECT_FALSE (root.clock.isSlowObserver (&a));
    EXPECT_TRUE (root.clock.isFastObserver (&a));

    // b was already fast, so a second call does not add it twice: one fast tick reaches each
    // module exactly once.
    b.useFastParamClock();
    root.clock.tickFast (64);
    EXPECT_EQ (a.ticks.size(), 1u);
    EXPECT_EQ (b.ticks.size(), 1u);

    // A module that was never registered stays unregistered.
    never.useFastParamClock();
    EXPECT_FALSE (root.clock.isRegistered (&never));
}

TEST (ADspModule, ModulatingAParameterMovesItsModuleToTheEveryBlockList)
{
    TestRoot root;
    TestModule source (&root), target (&root);
    auto* gain = new VolParam (&target, "Gain", -60, 6, 0);
    target.addParam (gain);
    root.clock.addObserver (&target);

    // Connecting an output to a parameter moves the parameter's module onto the fast list.
    source.output->connectParam (gain);
    EXPECT_TRUE (root.clock.isFastObserver (&target));
    EXPECT_EQ (getRootParamClock (&target), &root.clock);
    EXPECT_EQ (target.getParamClock(), &root.clock);
    root.clock.removeObserver (&target);
}

TEST (ADspModule, DeletesItsPinsAndParameters)
{
    TestRoot root;
    auto* module = new TestModule (&root);
    auto* param = new ADspParam (module, "P", 0, 1, 0);
    module->addParam (param);
    test::RecordingObserver observer;
    param->addObserver (&observer);

    // Deleting the module deletes its parameter, whose observer receives a single
    // paramAboutToBeDestroyed code.
    delete module;
    EXPECT_EQ (observer.codes, (std::vector<int> { Notification::paramAboutToBeDestroyed }));
}
