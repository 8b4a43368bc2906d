// Any text given to CompoundModule::loadAlgorithmText must load or fail cleanly: no
// crash, no leak, no undefined behaviour, whatever the header, the XML or the pipe text.

#include "tests/engine/AlgorithmTestModules.h"

#include "engine/graph/CompoundModule.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace velta;
using velta::test::AlgorithmTestShape;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the life of the process: the factory outlives every input.
    static const auto* modules = new velta::test::ScopedAlgorithmTestModules ({
        { 3, AlgorithmTestShape { 3, true, 1, 1, 2, 1 } },
        { 2, AlgorithmTestShape { 2, false, 2, 0, 1, 0 } },
        { 30, AlgorithmTestShape { 1, false, 0, 3, 0, 1 } },
    });
    (void) modules;

    CompoundModule root (CompoundModule::typeIdCompound, "Engine", 44100, nullptr, nullptr, true);
    std::string error;
    root.loadAlgorithmText (std::string (reinterpret_cast<const char*> (data), size), "", error);
    return 0;
}
