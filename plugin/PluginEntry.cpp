#include "plugin/PluginEntry.h"

#include "platform/vst2/VstInterface.h"
#include "plugin/HostLinkTable.h"

// The framework's VST 2 entry, renamed in each plug-in's wrapper unit so that the
// names the host looks up are ours.
extern "C" velta::vst2::AEffect* veltaFrameworkVstPluginMain (velta::vst2::audioMasterCallback host);

namespace velta
{
namespace
{
// The processor the framework created during the current entry call on this thread;
// hosts may scan plug-ins on several threads at once.
thread_local juce::AudioProcessor* processorOfEntry = nullptr;

vst2::AEffect* runEntry (vst2::audioMasterCallback host)
{
    processorOfEntry = nullptr;

    // Asks the host for its version (no instance when it answers 0), creates the
    // processor and the framework's wrapper around it.
    auto* effect = veltaFrameworkVstPluginMain (host);

    if (effect != nullptr && dynamic_cast<HostLinkProcessor*> (processorOfEntry) != nullptr)
    {
        fillHostLinkTable();
        effect->user = HostLinkTable;
    }

    processorOfEntry = nullptr;
    return effect;
}
} // namespace

juce::AudioProcessor* createPluginFilterForEntry()
{
    auto* processor = ::createPluginFilter();
    processorOfEntry = processor;
    return processor;
}

} // namespace velta

#define VELTA_VST_EXPORT extern "C" __attribute__ ((visibility ("default")))

VELTA_VST_EXPORT velta::vst2::AEffect* VSTPluginMain (velta::vst2::audioMasterCallback host);
VELTA_VST_EXPORT velta::vst2::AEffect* VSTPluginMain (velta::vst2::audioMasterCallback host)
{
    return velta::runEntry (host);
}

// Older Linux hosts look the entry up as "main".
VELTA_VST_EXPORT velta::vst2::AEffect* veltaVstMainAlias (velta::vst2::audioMasterCallback host) asm ("main");
VELTA_VST_EXPORT velta::vst2::AEffect* veltaVstMainAlias (velta::vst2::audioMasterCallback host)
{
    return velta::runEntry (host);
}
