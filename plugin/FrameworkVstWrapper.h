// The framework's VST 2 wrapper, compiled once into each plug-in: cmake/VeltaPlugin.cmake
// generates a one-line unit that includes this file and compiles it with that plug-in's
// JucePlugin_* settings. It builds against our own interface definitions, creates the
// processor through createPluginFilterForEntry so that our entry can see it, and leaves
// the names VSTPluginMain and main to our entry (PluginEntry.cpp). Include nowhere else.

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

namespace velta
{
// The product string of this plug-in (velta_add_plugin's PRODUCT), which the
// framework's wrapper does not know apart from the name.
const char* pluginProductString()
{
    return VeltaPlugin_ProductString;
}
} // namespace velta
