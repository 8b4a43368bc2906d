// The framework's factory of the product's processor: the edition whose entry is
// running decides which processor it makes. The editor lies above the plug-in shell: its
// factory is installed here, before the first processor exists.

#include "editor/PluginAudioProcessorEditor.h"
#include "plugin/PluginAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    velta::installPluginEditor();
    const auto* identity = velta::getEntryIdentity();
    return new velta::PluginAudioProcessor (identity != nullptr && identity->synth != 0 ? velta::PluginEdition::instrument
                                                                                        : velta::PluginEdition::effect);
}
