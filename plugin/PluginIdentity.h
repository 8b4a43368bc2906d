#pragma once

// How one plug-in presents itself to the host: the names, the unique id, the category
// and whether it is an instrument. Each edition's own library hands its identity to the
// product library's entry (plain data, the same layout on both sides); the entry copies
// it. Any thread.

#include "platform/vst2/VstInterface.h"

#include <cstdint>

namespace velta
{

struct PluginIdentity
{
    const char* name = nullptr;     // the effect name hosts list, "VELTA (fx)"
    const char* product = nullptr;  // the product string, "VELTA-FX"
    int32_t uniqueId = 0;           // four characters as one big-endian number: 'VelS'
    int32_t category = 0;           // VST 2 plug-in category
    int32_t synth = 0;              // 1: an instrument (the synth flag); 0: an effect (no sound in stop)
};

} // namespace velta

// The product library's entry, which each edition's VSTPluginMain calls with its
// identity: creates one instance (the processor of that edition, the framework's wrapper,
// the host link table) and returns its record, or null.
extern "C" velta::vst2::AEffect* veltaPluginEntry (velta::vst2::audioMasterCallback host, const velta::PluginIdentity* identity);
