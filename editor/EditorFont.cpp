#include "editor/EditorFont.h"

namespace velta
{

namespace
{
    constexpr const char* arialCompatibleFace = "Liberation Sans";

    bool isInstalled (const juce::String& name)
    {
        // Scanned once: the font folders do not change while the plug-in runs.
        static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
        return installed.contains (name);
    }
} // namespace

juce::String resolveTypefaceName (const juce::String& name)
{
    if (isInstalled (name))
        return name;
    if (name == "Arial" && isInstalled (arialCompatibleFace))
        return arialCompatibleFace;
    return juce::Font::getDefaultSansSerifFontName();
}

juce::Font makeArialFont (float height, int styleFlags)
{
    return juce::Font (resolveTypefaceName ("Arial"), height, styleFlags);
}

} // namespace velta
