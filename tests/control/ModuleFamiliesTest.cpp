/*
 * Checks that every control-module type id in the table is registered with the factory. It also
 * checks that adding that id to a rig's root compound builds an object of the expected class, with
 * that type id and the family's default name. Each family is an inclusive id range paired with a
 * name and a dynamic_cast predicate. As a result, one class can cover several ranges (SwitchN1
 * appears at 120–133 and 168–171), and one name can cover several classes. The test then
 * spot-checks that pin counts, stereo flags and step counts vary by id within a family, and that
 * of the modules sampled only the sequencers report needsProcess.
 */
#include "modules/control/DitherModule.h"
#include "modules/control/FftModules.h"
#include "modules/control/Sequencers.h"
#include "modules/control/SwitchModules.h"
#include "modules/control/TapeStop.h"
#include "modules/control/ThresholdModules.h"

#include "ModuleTestRig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velta;
using namespace velta::test;

namespace
{
    // Predicate built from a class: true when the module's dynamic type is Module or derives from
    // it, false for any other type and for a null pointer.
    template <typename Module>
    bool is (ADspModule* module)
    {
        return dynamic_cast<Module*> (module) != nullptr;
    }

    // The range is inclusive at both ends, so a single-id family has firstId equal to lastId.
    struct Family
    {
        int firstId, lastId;
        const char* name;
        std::function<bool (ADspModule*)> isClass;
    };
} // namespace

TEST (ControlModuleFamilies, EveryTypeIdBuildsItsClassUnderItsDefaultName)
{
    ModuleRig rig;
    const Family families[] = {
        { 13, 13, "Dither", is<DitherModule> },
        { 90, 91, "2-Way Switch", is<Switch2> },
        { 102, 115, "Switch", is<Switch1N> },
        { 120, 133, "Switch", is<SwitchN1> },
        { 136, 136, "8 Step Sequencer", is<StepSeq> },
        { 137, 137, "16 Step Sequencer", is<StepSeq> },
        { 138, 138, "32 Step Sequencer", is<StepSeq> },
        { 145, 146, "Rectify", is<Rectify> },
        { 155, 155, "Comparator", is<Comparator> },
        { 158, 159, "FFT", is<FFTModule> },
        { 161, 161, "FFT Collector", is<FFTCollector> },
        { 168, 171, "Switch", is<SwitchN1> },
        { 172, 172, "8 Step Melody", is<MelodySeq> },
        { 173, 173, "16 Step Melody", is<MelodySeq> },
        { 174, 174, "32 Step Melody", is<MelodySeq> },
        { 181, 181, "Melody", is<MelodySeq> },
        { 183, 183, "Tape Stop", is<TapeStop> },
    };

    registerControlModules (DspModuleFactory::instance());   // a second call changes nothing

    for (const auto& family : families)
    {
        // Walks every id in the range; for example, { 102, 115 } checks fourteen ids.
        for (int id = family.firstId; id <= family.lastId; ++id)
        {
            EXPECT_TRUE (DspModuleFactory::instance().isRegistered (id)) << id;
            auto* module = rig.root->addModule (id);
            // ASSERT rather than EXPECT, because the lines below dereference module.
            ASSERT_NE (module, nullptr) << id;
            EXPECT_TRUE (family.isClass (module)) << id;
            EXPECT_EQ (module->getTypeId(), id);
            EXPECT_EQ (module->getName(), family.name) << id;
        }
    }

    // The stereo column and the number of ways come from the type table.
    EXPECT_EQ (rig.add<Switch1N> (104)->getNumOutputs(), 4);
    // Within one family the id selects the layout: 104 gives a four-output mono switch, while 111
    // is stereo.
    EXPECT_TRUE (rig.add<Switch1N> (111)->isStereo());
    EXPECT_EQ (rig.add<SwitchN1> (170)->getNumInputs(), 11);
    // Id 137 is the "16 Step Sequencer" row, and its step count matches that name.
    EXPECT_EQ (rig.add<StepSeq> (137)->getNumSteps(), 16);
    EXPECT_TRUE (rig.add<Rectify> (146)->isStereo());
    EXPECT_FALSE (rig.add<FFTModule> (158)->isStereo());

    // Processed modules: the sequencers only.
    EXPECT_TRUE (rig.add<StepSeq> (136)->needsProcess());
    EXPECT_TRUE (rig.add<MelodySeq> (181)->needsProcess());
    // Switches and the tape stop are built without processing; only the sequencers sampled above
    // are processed.
    EXPECT_FALSE (rig.add<Switch1N> (102)->needsProcess());
    EXPECT_FALSE (rig.add<TapeStop> (183)->needsProcess());
}
