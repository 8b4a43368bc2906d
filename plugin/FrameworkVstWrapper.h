// The framework's VST 2 wrapper, compiled once into each plug-in: cmake/VeltaPlugin.cmake
// generates a one-line unit that includes this file and compiles it with that plug-in's
// JucePlugin_* settings. It builds against our own interface definitions, creates the
// processor through createPluginFilterForEntry so that our entry can see it, and leaves
// the names VSTPluginMain and main to our entry (PluginEntry.cpp). The product library
// compiles it once for both editions, whose identities the entry then shows. Include
// nowhere else.

#include "platform/vst2/VstInterface.h"

// Declared here rather than through PluginEntry.h: the wrapper must be the first to
// include the JUCE headers, with its own settings for them.
namespace juce { class AudioProcessor; }
namespace velta { juce::AudioProcessor* createPluginFilterForEntry(); }

#define createPluginFilter velta::createPluginFilterForEntry
#define VSTPluginMain veltaFrameworkVstPluginMain

// The wrapper's own "main" alias stays in the library as a weak symbol: the strong one
// of our entry replaces it at link time.
#pragma weak main_plugin

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>

#undef VSTPluginMain
#undef createPluginFilter

#include "plugin/PluginIdentity.h"

namespace velta
{
// What this library's framework settings make of it; the product string
// (velta_add_plugin's PRODUCT) the framework's wrapper does not know apart from the name.
const PluginIdentity& getBuiltInIdentity()
{
    static const PluginIdentity identity { JucePlugin_Name, VeltaPlugin_ProductString, JucePlugin_VSTUniqueID,
                                           velta::vst2::JucePlugin_VSTCategory, JucePlugin_IsSynth };
    return identity;
}
} // namespace velta
