// The framework's factory of this plug-in's processor; compiled once per edition with
// that edition's JucePlugin_* settings.

#include "plugin/PluginAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velta::PluginAudioProcessor (JucePlugin_IsSynth ? velta::PluginEdition::instrument
                                                               : velta::PluginEdition::effect);
}
