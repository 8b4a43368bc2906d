/*
 * Checks that registering the control modules binds each type id to a module with the expected
 * name and kind. Each id is built through the root, and the test confirms the type id, the name
 * and the parent. For the limiter and crossover ids it also checks that the stereo or mono variant
 * was chosen.
 */
#include "modules/control/ControlModules.h"
#include "modules/control/Crossover3Module.h"
#include "modules/control/LimiterModule.h"
#include "modules/control/XYControl.h"

#include "ControlTestSupport.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

TEST (ControlModules, RegistrationBindsEachIdToItsClassNameAndVariant)
{
    auto root = makeRoot();
    registerControlModules (DspModuleFactory::instance());   // a second call changes nothing

    struct Row
    {
        int typeId;
        const char* name;
        int stereo;
    };
    // Each row gives an id, its expected name and the expected stereo flag. A flag of -1 means the
    // module has no stereo variant, so only its class is checked.
    for (const auto& row : { Row { 9, "3-way Crossover", 0 }, Row { 39, "3-way Crossover", 1 },
                             Row { 10, "Limiter", 1 }, Row { 46, "Limiter", 0 }, Row { 11005, "X-Y Control", -1 } })
    {
        EXPECT_TRUE (DspModuleFactory::instance().isRegistered (row.typeId)) << row.typeId;
        auto* module = root->addModule (row.typeId);
        ASSERT_NE (module, nullptr) << row.typeId;
        EXPECT_EQ (module->getTypeId(), row.typeId);
        EXPECT_EQ (module->getName(), row.name);
        EXPECT_EQ (module->getParent(), root.get());

        // The cast picks which check applies. A module that is neither a limiter nor a crossover
        // must be the X-Y control.
        if (auto* limiter = dynamic_cast<LimiterModule*> (module))
            EXPECT_EQ (limiter->isStereo(), row.stereo == 1) << row.typeId;
        else if (auto* crossover = dynamic_cast<Crossover3Module*> (module))
            EXPECT_EQ (crossover->isStereo(), row.stereo == 1) << row.typeId;
        else
            EXPECT_NE (dynamic_cast<XYControl*> (module), nullptr) << row.typeId;
    }
}
