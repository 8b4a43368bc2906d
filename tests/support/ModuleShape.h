#pragma once

// What the factory must build for one type id, for modules of any pin layout: the class,
// default name and help id, the pins by kind and the parameters by name in creation
// order, whether the module polls them from the root's ParamClock and whether it is in
// the processed list. The families the rows need must be registered first.

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ADspParam.h"
#include "engine/model/ParamClock.h"
#include "engine/model/Pins.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace velta::test
{

using Names = std::vector<std::string>;

template <typename Pins>
Names pinNames (const Pins& pins)
{
    Names names;
    for (auto* pin : pins)
        names.push_back (pin->getName());
    return names;
}

template <typename Class>
std::function<bool (ADspModule*)> isClass()
{
    return [] (ADspModule* m) { return dynamic_cast<Class*> (m) != nullptr; };
}

struct ModuleShape
{
    int typeId;
    const char* name;
    std::function<bool (ADspModule*)> isClass;
    const char* helpId;
    Names monoIns, monoOuts, stereoIns, stereoOuts, params;
    bool clocked;
    std::optional<bool> processed;  // unset: not checked
};

// Builds the row's module under root and checks it; the module, for more checks.
inline std::unique_ptr<ADspModule> expectModuleShape (CompoundModule& root, const ModuleShape& row)
{
    SCOPED_TRACE (row.typeId);
    auto module = DspModuleFactory::instance().create (&root, row.typeId, 44100);
    if (module == nullptr)
    {
        ADD_FAILURE() << "no module for " << row.typeId;
        return module;
    }

    EXPECT_TRUE (row.isClass (module.get()));
    EXPECT_EQ (module->getName(), row.name);
    EXPECT_EQ (module->getHelpId(), row.helpId);
    EXPECT_EQ (pinNames (module->getMonoInputs()), row.monoIns);
    EXPECT_EQ (pinNames (module->getMonoOutputs()), row.monoOuts);
    EXPECT_EQ (pinNames (module->getStereoInputs()), row.stereoIns);
    EXPECT_EQ (pinNames (module->getStereoOutputs()), row.stereoOuts);
    EXPECT_EQ (pinNames (module->getParams()), row.params);
    EXPECT_EQ (root.getEngineParamClock()->isSlowObserver (module.get()), row.clocked);
    if (row.processed.has_value())
    {
        EXPECT_EQ (module->needsProcess(), *row.processed);
    }
    return module;
}

// One parameter as stored descriptions and the editor expect it: its kind, working
// range, default, smoothing and help id (null: the kind's own).
struct ParamShape
{
    int typeId;
    const char* name;
    std::type_index kind;
    float min, max, def;
    bool smoothed;
    const char* helpId;
};

inline void expectParamShape (CompoundModule& root, const ParamShape& p)
{
    SCOPED_TRACE (std::to_string (p.typeId) + " " + p.name);
    auto module = DspModuleFactory::instance().create (&root, p.typeId, 44100);
    ASSERT_NE (module, nullptr);
    auto* param = module->findParam (p.name);
    ASSERT_NE (param, nullptr);
    EXPECT_EQ (std::type_index (typeid (*param)), p.kind);
    EXPECT_EQ (param->getMin(), p.min);
    EXPECT_EQ (param->getMax(), p.max);
    EXPECT_EQ (param->getValue(), p.def);
    EXPECT_EQ (param->isSmoothable(), p.smoothed);
    if (p.helpId != nullptr)
    {
        EXPECT_EQ (param->getHelpId(), p.helpId);
    }
}

} // namespace velta::test
