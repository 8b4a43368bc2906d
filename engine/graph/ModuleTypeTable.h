#pragma once

// The vocabulary of algorithm files: every module type id with its class, default name
// and construction variant. The factory binds each family's creator to these rows, so
// ids and names live here only. Read-only after load; any thread.

#include <cstddef>

namespace velta
{

struct ModuleTypeInfo
{
    int typeId;
    const char* className;
    const char* defaultName;

    // 0 mono form, 1 stereo form, -1 for classes that have no stereo flag.
    int stereo;

    // The class's extra constructor argument, -1 when it takes none:
    // Terminator, TerminatorS: 1 graph input, 0 graph output; ModDelay, ModDelayS: mode;
    // EqFilter: filter kind (4 low shelf, 5 high shelf, 6 peak); Switch1N, SwitchN1:
    // number of ways; StepSeq, DmxSequencer: number of steps; AllPassBank, CombBank: 4.
    int variant;
};

// Every row, sorted by type id.
const ModuleTypeInfo* getModuleTypeTable() noexcept;
size_t getNumModuleTypes() noexcept;

// The row of an id, or null for an id no module has.
const ModuleTypeInfo* findModuleType (int typeId) noexcept;

} // namespace velta
