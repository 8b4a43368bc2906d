// The real processor over an algorithm description cut short, as a damaged build would
// carry it: the entry must give the host no instance and undo the start-up.

#include "plugin/PluginAudioProcessor.h"

namespace
{
std::string damagedTexts (const std::string& resourceName)
{
    return resourceName == "VELTA_pub" ? std::string ("V|13\n<ALGOS><ALGO name=\"VELTA\"><MODULE") : std::string();
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velta::PluginAudioProcessor (velta::PluginEdition::effect, &damagedTexts);
}
