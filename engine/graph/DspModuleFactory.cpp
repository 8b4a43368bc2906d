/*
 * Keeps one creator slot per row of the module type table. A type id becomes a module by finding
 * its row and calling the slot bound to that row. Families fill the slots by class name through
 * registerClass. The process-wide instance fills the engine's own three classes before it is first
 * returned.
 */
#include "engine/graph/DspModuleFactory.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/Terminator.h"

#include <cstring>

namespace velta
{

// The vector value-initializes its atomics, so every slot starts null and create answers null
// until a class is registered.
DspModuleFactory::DspModuleFactory() : creators (getNumModuleTypes())
{
    setClassName ("DspModuleFactory");
}

DspModuleFactory& DspModuleFactory::instance()
{
    // A function-local static is initialized once, even under concurrent first calls. Because it
    // is held by pointer, the factory is not destroyed at program exit.
    static DspModuleFactory* factory = [] {
        auto* f = new DspModuleFactory();
        registerEngineModules (*f);
        return f;
    }();
    return *factory;
}

int DspModuleFactory::registerClass (const char* className, Creator creator)
{
    if (className == nullptr)
        return 0;

    const auto* table = getModuleTypeTable();
    int bound = 0;
    // Every row naming the class is bound, so a class with both mono and stereo rows gets both.
    // Registering the same class again overwrites the earlier creator.
    for (size_t i = 0; i < getNumModuleTypes(); ++i)
    {
        if (std::strcmp (table[i].className, className) == 0)
        {
            creators[i].store (creator, std::memory_order_release);
            ++bound;
        }
    }
    return bound;
}

bool DspModuleFactory::isRegistered (int typeId) const noexcept
{
    const auto* row = findModuleType (typeId);
    return row != nullptr && creators[static_cast<size_t> (row - getModuleTypeTable())].load (std::memory_order_acquire) != nullptr;
}

std::unique_ptr<ADspModule> DspModuleFactory::create (CompoundModule* parent, int typeId, unsigned sampleRate) const
{
    const auto* row = findModuleType (typeId);
    if (row == nullptr)
        return nullptr;

    // The row's offset from the start of the table is its slot index, because the slots follow
    // table order.
    const auto creator = creators[static_cast<size_t> (row - getModuleTypeTable())].load (std::memory_order_acquire);
    if (creator == nullptr)
        return nullptr;

    return std::unique_ptr<ADspModule> (creator (*row, parent, sampleRate));
}

void registerEngineModules (DspModuleFactory& factory)
{
    factory.registerClass ("Terminator", [] (const ModuleTypeInfo& info, CompoundModule* parent, unsigned rate) -> ADspModule* {
        return new Terminator (info.typeId, info.defaultName, static_cast<double> (rate), info.variant == 1, parent);
    });

    factory.registerClass ("TerminatorS", [] (const ModuleTypeInfo& info, CompoundModule* parent, unsigned rate) -> ADspModule* {
        return new TerminatorS (info.typeId, info.defaultName, static_cast<double> (rate), info.variant == 1, parent);
    });

    // A nested compound: no host, creation flag 0, the rate as a whole number.
    factory.registerClass ("CompoundModule", [] (const ModuleTypeInfo& info, CompoundModule* parent, unsigned rate) -> ADspModule* {
        return new CompoundModule (info.typeId, info.defaultName, static_cast<int> (rate), parent, nullptr, false);
    });
}

} // namespace velta
