#pragma once

// Turns a module type id into a new module of the right class, default name and
// variant, created under a parent compound at its sample rate. The ids, names and
// variants are the rows of ModuleTypeTable; each module family binds a creator to its
// class's rows through an explicit registration call at start-up (the engine binds its
// own on first use). An id with no row, or whose class no family has registered yet,
// yields none. Registration: message thread at start-up; create: message thread.

#include "engine/graph/ModuleTypeTable.h"
#include "engine/model/PlxObject.h"

#include <atomic>
#include <memory>
#include <vector>

namespace velta
{

class ADspModule;
class CompoundModule;

class DspModuleFactory : public PlxObject
{
public:
    // Builds the module of one row; the row gives type id, default name and variant.
    using Creator = ADspModule* (*) (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate);

    // The process-wide factory, created on first use with the engine's own classes
    // (terminators and the compound module) registered.
    static DspModuleFactory& instance();

    // Binds creator to every row of className; returns how many rows it bound (0 for a
    // class the table does not know).
    int registerClass (const char* className, Creator creator);

    // Whether a creator is bound to the id.
    bool isRegistered (int typeId) const noexcept;

    // A new module owned by the caller, or null for an id nothing can build. It is not
    // added to parent: CompoundModule::addModule does that.
    std::unique_ptr<ADspModule> create (CompoundModule* parent, int typeId, unsigned sampleRate) const;

private:
    DspModuleFactory();

    // One slot per table row, in table order.
    std::vector<std::atomic<Creator>> creators;
};

// Binds the engine's own classes (Terminator, TerminatorS, CompoundModule); instance()
// calls it, and it may be called again.
void registerEngineModules (DspModuleFactory& factory);

} // namespace velta
