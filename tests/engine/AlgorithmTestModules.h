#pragma once

// Plain test modules for the algorithm readers, registered with the module factory under
// real type ids: each has a given number of parameters ("P0", "P1", ...; range -100 to
// 100, default 0), optionally a text parameter "Text" after them, and pins of each kind
// ("MI0", "SI0", "MO0", "SO0", ...). Their input pins accept every block. Header only, so
// the engine tests and benchmarks share it.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/ModuleTypeTable.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"

#include <map>
#include <string>
#include <vector>

namespace velta::test
{

struct AlgorithmTestShape
{
    int numParams = 0;
    bool withText = false;
    int monoIns = 0;
    int stereoIns = 0;
    int monoOuts = 0;
    int stereoOuts = 0;
};

inline std::map<int, AlgorithmTestShape>& algorithmTestShapes()
{
    static std::map<int, AlgorithmTestShape> shapes;
    return shapes;
}

class AlgorithmTestModule : public ADspModule
{
public:
    AlgorithmTestModule (int typeId, const std::string& name, double rate, ADspModule* parent, const AlgorithmTestShape& shape)
        : ADspModule (typeId, name, rate, parent, 0, 1)
    {
        setClassName ("AlgorithmTestModule");
        for (int i = 0; i < shape.numParams; ++i)
            addParam (new ADspParam (this, "P" + std::to_string (i), -100.0f, 100.0f, 0.0f));
        if (shape.withText)
            addParam (new StringParam (this, "Text", "initial"));
        for (int i = 0; i < shape.monoIns; ++i)
            addInputPinM (new InputPinM (this, "MI" + std::to_string (i), MonoInputHandler::bind<&AlgorithmTestModule::onMono> (this)));
        for (int i = 0; i < shape.stereoIns; ++i)
            addInputPinS (new InputPinS (this, "SI" + std::to_string (i), StereoInputHandler::bind<&AlgorithmTestModule::onStereo> (this)));
        for (int i = 0; i < shape.monoOuts; ++i)
            addOutputPinM (new OutputPinM (this, "MO" + std::to_string (i)));
        for (int i = 0; i < shape.stereoOuts; ++i)
            addOutputPinS (new OutputPinS (this, "SO" + std::to_string (i)));
    }

private:
    int onMono (const float*, int, int latency, bool) { return latency; }
    int onStereo (const float*, const float*, int, int latency, bool) { return latency; }
};

// Binds the test module creator to the class of every id in shapes (all rows of each
// class, so ids of one class share the creator; an id without a shape gets an empty one)
// for the life of the object, then unbinds those classes again.
class ScopedAlgorithmTestModules
{
public:
    explicit ScopedAlgorithmTestModules (const std::map<int, AlgorithmTestShape>& shapes)
    {
        auto& factory = DspModuleFactory::instance();
        for (const auto& [typeId, shape] : shapes)
        {
            algorithmTestShapes()[typeId] = shape;
            if (const auto* info = findModuleType (typeId))
            {
                factory.registerClass (info->className, [] (const ModuleTypeInfo& row, CompoundModule* parent, unsigned rate) -> ADspModule* {
                    return new AlgorithmTestModule (row.typeId, row.defaultName, rate, parent, algorithmTestShapes()[row.typeId]);
                });
                classNames.push_back (info->className);
            }
        }
    }

    ~ScopedAlgorithmTestModules()
    {
        for (const auto* name : classNames)
            DspModuleFactory::instance().registerClass (name, nullptr);
    }

    ScopedAlgorithmTestModules (const ScopedAlgorithmTestModules&) = delete;
    ScopedAlgorithmTestModules& operator= (const ScopedAlgorithmTestModules&) = delete;

private:
    std::vector<const char*> classNames;
};

} // namespace velta::test
