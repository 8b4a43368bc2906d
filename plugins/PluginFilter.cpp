// The framework's factory of this plug-in's processor; compiled once per edition with
// that edition's JucePlugin_* settings. The editor lies above the plug-in shell: its
// factory is installed here, before the first processor exists.

#include "editor/PluginAudioProcessorEditor.h"
#include "plugin/PluginAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    velta::installPluginEditor();
    return new velta::PluginAudioProcessor (JucePlugin_IsSynth ? velta::PluginEdition::instrument
                                                               : velta::PluginEdition::effect);
}
