#pragma once

// Small modules for the controls' tests where the shipped algorithm has no parameter of
// the kind: a module of plain switches and one of enum parameters, each added to a root
// with every parameter published and given a graphic and a control type.

#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"

#include <memory>
#include <string>
#include <vector>

namespace velta::test
{

class TestSwitches : public ADspModule
{
public:
    TestSwitches (CompoundModule& root, const std::vector<std::string>& names)
        : ADspModule (9970, "Switches", 44100.0, &root, 0, 1)
    {
        for (const auto& name : names)
            addParam (new ADspParam (this, name, 0.0f, 1.0f, 0.0f, 0, 0));
    }
};

class TestChoices : public ADspModule
{
public:
    TestChoices (CompoundModule& root, const std::vector<std::string>& names, const std::vector<std::string>& items)
        : ADspModule (9971, "Choices", 44100.0, &root, 0, 1)
    {
        for (const auto& name : names)
            addParam (new EnumParam (this, name, items));
    }

    EnumParam& choice (int i) const { return *static_cast<EnumParam*> (getParam (i)); }
};

// Adds module to root and publishes its parameters with graphic and control type.
template <typename Module>
Module& addPublished (CompoundModule& root, std::unique_ptr<Module> module, const std::string& graphic, int controlType)
{
    auto& added = *module;
    root.addModule (std::move (module));
    for (auto* p : added.getParams())
    {
        root.publishParam (p);
        root.setGraphicFile (p, graphic);
        root.setControlType (p, controlType);
    }
    return added;
}

} // namespace velta::test
