/*
 * Checks the process-wide DspModuleFactory. instance() must return a single object, and the
 * factory builds its own terminator and compound modules by type id with the given parent and
 * sample rate. Unknown or unregistered ids yield nullptr, and registerClass binds a creator to a
 * named class or unbinds it. The last test walks the module type table and builds every registered
 * id. Registrations change the shared factory, so the test that registers Switch1N unbinds it
 * before ending.
 */
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"

#include "EngineTestModules.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velta;

namespace
{
    std::unique_ptr<CompoundModule> makeRoot()
    {
        return std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    }
} // namespace

TEST (DspModuleFactory, IsOneProcessWideObject)
{
    EXPECT_EQ (&DspModuleFactory::instance(), &DspModuleFactory::instance());
    EXPECT_EQ (DspModuleFactory::instance().getClassName(), "DspModuleFactory");
}

TEST (DspModuleFactory, BuildsTheEnginesOwnModules)
{
    auto root = makeRoot();
    auto& factory = DspModuleFactory::instance();

    // Each case gives a type id with its expected default name, stereo or mono terminator type,
    // direction and help id.
    struct Case { int id; const char* name; bool stereo; bool input; const char* helpId; };
    const Case cases[] = {
        { 0, "Audio In", true, true, "TerminatorS" },
        { 1, "Audio Out", true, false, "TerminatorSA" },
        { 25, "Audio In", false, true, "Terminator" },
        { 26, "Audio Out", false, false, "TerminatorA" },
    };

    for (const auto& c : cases)
    {
        auto module = factory.create (root.get(), c.id, 48000);
        ASSERT_NE (module, nullptr) << c.id;
        EXPECT_EQ (module->getName(), c.name);
        EXPECT_EQ (module->getTypeId(), c.id);
        EXPECT_EQ (module->getParent(), root.get());
        // The rate is passed as an integer and read back as a float.
        EXPECT_EQ (module->getSampleRate(), 48000.0f);
        EXPECT_EQ (module->getHelpId(), c.helpId);
        EXPECT_EQ (module->getClassName(), "ADspModule");
        EXPECT_EQ (module->getFlagA(), 0);
        EXPECT_EQ (module->getFlagB(), 1);

        if (c.stereo)
        {
            auto* t = dynamic_cast<TerminatorS*> (module.get());
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (t->isInput(), c.input);
            EXPECT_EQ (t->getInPin()->getName(), "St In");
            EXPECT_EQ (t->getOutPin()->getName(), "St Out");
            // Pin kinds swap with direction: an input's in pin has kind 1 and its out pin kind 0,
            // and an output is the reverse.
            EXPECT_EQ (t->getInPin()->getKind(), c.input ? 1 : 0);
            EXPECT_EQ (t->getOutPin()->getKind(), c.input ? 0 : 1);
        }
        else
        {
            auto* t = dynamic_cast<Terminator*> (module.get());
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (t->isInput(), c.input);
            EXPECT_EQ (t->getInPin()->getName(), "Mono In");
            EXPECT_EQ (t->getOutPin()->getName(), "Mono Out");
            EXPECT_EQ (t->getIsInputParam()->getName(), "IsInput");
            EXPECT_EQ (t->getIsInputParam()->getKind(), 1);
        }
    }

    // A compound built by the factory acts as a nested one, with no clock, no host and its
    // creation flag false.
    auto nested = factory.create (root.get(), CompoundModule::typeIdCompound, 48000);
    auto* compound = dynamic_cast<CompoundModule*> (nested.get());
    ASSERT_NE (compound, nullptr);
    EXPECT_EQ (compound->getName(), "Compound module");
    EXPECT_EQ (compound->getParent(), root.get());
    EXPECT_EQ (compound->getEngineParamClock(), nullptr);
    EXPECT_EQ (compound->getHost(), nullptr);
    EXPECT_FALSE (compound->getCreationFlag());
}

TEST (DspModuleFactory, UnknownIdsAndUnregisteredFamiliesYieldNone)
{
    auto root = makeRoot();
    auto& factory = DspModuleFactory::instance();
    // None of these ids, including negative and very large values, builds anything.
    for (int id : { -1, 12, 29, 185, 9999, 20001 })
        EXPECT_EQ (factory.create (root.get(), id, 44100), nullptr) << id;

    // Known ids whose family is not linked into this program.
    EXPECT_FALSE (factory.isRegistered (3));
    // addModule passes on the factory's nullptr and leaves the compound empty.
    EXPECT_EQ (root->addModule (3), nullptr);
    EXPECT_TRUE (root->getModules().empty());
}

TEST (DspModuleFactory, FamilyRegistrationBindsEveryRowOfItsClass)
{
    auto& factory = DspModuleFactory::instance();
    // The creator gets the table row, the parent and the rate, and must apply the row's name and
    // the rate itself, since the test reads them back from the module.
    const auto creator = [] (const ModuleTypeInfo& info, CompoundModule* parent, unsigned rate) -> ADspModule* {
        auto* module = new test::CountingModule (parent, info.typeId);
        module->setName (info.defaultName);
        module->setSampleRate (static_cast<int> (rate));
        return module;
    };

    // Registering Switch1N is expected to return 14, and an unknown class name returns 0.
    EXPECT_EQ (factory.registerClass ("Switch1N", creator), 14);
    EXPECT_EQ (factory.registerClass ("NoSuchClass", creator), 0);

    auto root = makeRoot();
    // Id 115 is bound by the Switch1N registration; its name "Switch" comes from the table row
    // through the creator.
    auto* module = root->addModule (115);
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->getTypeId(), 115);
    EXPECT_EQ (module->getName(), "Switch");
    EXPECT_EQ (module->getParent(), root.get());
    EXPECT_EQ (root->getModules(), std::vector<ADspModule*> { module });

    // Passing nullptr unbinds the class, so later tests see the factory without it.
    factory.registerClass ("Switch1N", nullptr);
    EXPECT_FALSE (factory.isRegistered (115));
}

// Every id some family has registered in this program builds a module that carries
// its id and its default name; as families are linked in, this covers the whole table.
TEST (DspModuleFactory, EveryRegisteredIdBuildsItsClassUnderItsDefaultName)
{
    auto root = makeRoot();
    auto& factory = DspModuleFactory::instance();
    const auto* table = getModuleTypeTable();
    int built = 0;

    // Ids with no registered family are skipped, so this test grows as more families are linked
    // in.
    for (size_t i = 0; i < getNumModuleTypes(); ++i)
    {
        if (! factory.isRegistered (table[i].typeId))
            continue;

        auto module = factory.create (root.get(), table[i].typeId, 44100);
        ASSERT_NE (module, nullptr) << table[i].typeId;
        EXPECT_EQ (module->getTypeId(), table[i].typeId);
        EXPECT_EQ (module->getName(), table[i].defaultName);
        EXPECT_EQ (module->getParent(), root.get());
        ++built;
    }
    // The lower bound of 5 matches the five modules the factory builds in
    // BuildsTheEnginesOwnModules.
    EXPECT_GE (built, 5);
}
