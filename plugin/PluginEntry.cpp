#include "plugin/PluginEntry.h"

#include "platform/vst2/VstInterface.h"
#include "plugin/HostLinkTable.h"

#include <atomic>
#include <cstring>

// The framework's VST 2 entry, renamed in each plug-in's wrapper unit so that the
// names the host looks up are ours.
extern "C" velta::vst2::AEffect* veltaFrameworkVstPluginMain (velta::vst2::audioMasterCallback host);

namespace velta
{
// Defined per plug-in, in its wrapper unit.
const char* pluginProductString();

namespace
{
// The processor the framework created during the current entry call on this thread;
// hosts may scan plug-ins on several threads at once.
thread_local juce::AudioProcessor* processorOfEntry = nullptr;

// Leaves the framework's entry when the new processor could not start.
struct InstanceRefused
{
};

// The framework's dispatcher, the same for every instance of the library.
std::atomic<vst2::AEffectDispatcherProc> frameworkDispatcher { nullptr };

// Answers the product string, which the framework's wrapper would answer with the
// plug-in's name; everything else goes to the framework. Any thread.
vst2::VstIntPtr dispatch (vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                          vst2::VstIntPtr value, void* ptr, float opt)
{
    if (opcode == vst2::effGetProductString && ptr != nullptr)
    {
        auto* text = static_cast<char*> (ptr);
        std::strncpy (text, pluginProductString(), vst2::kVstMaxProductStrLen);
        text[vst2::kVstMaxProductStrLen] = 0;
        return 1;
    }
    return frameworkDispatcher.load() (effect, opcode, index, value, ptr, opt);
}

vst2::AEffect* runEntry (vst2::audioMasterCallback host)
{
    processorOfEntry = nullptr;

    // Asks the host for its version (no instance when it answers 0), creates the
    // processor and the framework's wrapper around it.
    auto* effect = veltaFrameworkVstPluginMain (host);

    if (effect != nullptr)
    {
        frameworkDispatcher = effect->dispatcher;
        effect->dispatcher = dispatch;
    }

    installHostLinkTableForProcessor (effect, processorOfEntry);

    processorOfEntry = nullptr;
    return effect;
}
} // namespace

juce::AudioProcessor* createPluginFilterForEntry()
{
    auto* processor = ::createPluginFilter();
    if (auto* linked = dynamic_cast<HostLinkProcessor*> (processor); linked != nullptr && ! linked->isStarted())
    {
        // Undoes the instance's start-up; the framework's entry catches this and returns
        // no instance.
        delete processor;
        throw InstanceRefused {};
    }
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
