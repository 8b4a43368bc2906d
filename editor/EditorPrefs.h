#pragma once

// Readers of the editor preferences (root PLX4PREFS): each consumer takes what it needs
// with its own defaults. A missing or unreadable text, element or attribute never fails:
// the defaults apply. Numbers are decimal texts (not a number reads as 0), colours
// hexadecimal ARGB texts (parsePrefsColour), names compare exactly. The text is the one
// the engine keeps with its algorithm (getGuiPrefsText). Message thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta
{

// Every hexadecimal digit shifts the value left by 4 bits; other characters are
// skipped, so only the last 8 digits count ("FF0000" is transparent red).
uint32_t parsePrefsColour (std::string_view text);

// What one element gives, each attribute only when present.
struct ControlPrefsEntry
{
    std::optional<uint32_t> nameColour, valueColour, colour;
    std::optional<float> fontSize;
    std::optional<int> nameOffsetX, nameOffsetY, valOffsetX, valOffsetY;
    std::optional<std::string> icon;
    std::optional<int> draw, w, h;
};

// The first GUIPREFS under the root and its first CONTROLPREFS whose "name" is the
// parameter's name.
struct ControlPrefsLookup
{
    ControlPrefsEntry gui;
    bool matched = false;
    ControlPrefsEntry control;
};

ControlPrefsLookup lookUpControlPrefs (const std::string& prefsText, const std::string& paramName);

//==============================================================================
// The consumers.

// Knob controls: the GUIPREFS defaults, then a matching entry's; its offsets replace
// both GUIPREFS offsets (0 when it leaves one out).
struct KnobPrefs
{
    uint32_t nameColour = 0xFFFFFFFF;
    uint32_t valueColour = 0xFFFFFFFF;
    float fontSize = 12.0f;
    int nameOffsetX = 0, nameOffsetY = 0;
    int valOffsetX = 0, valOffsetY = 0;
    std::string icon;       // empty: the algorithm's graphic file stands
    int draw = 0;           // 0 image strip, 1 vector knob, 2 vector button
    int w = -1, h = -1;     // the control's size when w is 1 or more
    uint32_t colour = 0xFFFFFF00;
};

KnobPrefs readKnobPrefs (const std::string& prefsText, const std::string& paramName);

// Enum controls: no name label, and the value label sits below the view whatever the
// offsets say. Font size 0 leaves the label's own 12 points.
struct EnumPrefs
{
    uint32_t valueColour = 0xFFFFFFFF;
    float fontSize = 0.0f;
    std::string icon;
    int draw = 0;
    int w = -1, h = -1;
    uint32_t colour = 0xFFFFFF00;
};

EnumPrefs readEnumPrefs (const std::string& prefsText, const std::string& paramName);

// Text (naming) buttons: offsets only where the preferences give them; the control
// has its own otherwise.
struct StringPrefs
{
    uint32_t valueColour = 0xFFFFFFFF;
    float fontSize = 0.0f;
    std::optional<int> nameOffsetX, nameOffsetY, valOffsetX, valOffsetY;
};

StringPrefs readStringPrefs (const std::string& prefsText, const std::string& paramName);

// Level meters: only a matching entry counts.
struct MeterPrefs
{
    int draw = 0;
    int w = 0, h = 0;
};

MeterPrefs readMeterPrefs (const std::string& prefsText, const std::string& paramName);

// The bank and preset lists: the first LISTPREFS of GUIPREFS named as the list.
struct ListPrefs
{
    int width = 200;
    int height = 200;
    float fontSize = 12.0f;
};

ListPrefs readListPrefs (const std::string& prefsText, const std::string& paramName);

// The multiband display's place: the first MULTIBANDPREFS under the root.
struct MultibandPrefs
{
    int xPos = 0;
    int yPos = 0;
};

MultibandPrefs readMultibandPrefs (const std::string& prefsText);

// The page decoration: every DESIGN under the root, in order (the page draws the last).
struct DesignPrefs
{
    struct Background
    {
        std::string texture { "bg.png" };
        uint32_t colour = 0xFF8888FF;
        float alpha = 1.0f;
        float gradLight = 0.0f;
        float gradDark = 0.0f;
    };

    struct Box
    {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t colour = 0xFF8888FF;
        float bright = 0.0f;
        float alpha = 1.0f;
        std::string title;
    };

    struct Label
    {
        int x = 0, y = 0, w = 0, h = 0;
        std::string text { "label" };
        uint32_t colour = 0xFFFFFF00;
        int fontSz = 12;
    };

    struct Logo
    {
        int xMargin = 10, y = 10, h = 20;
        std::string align { "left" };   // any other text aligns right
        std::string fontFace { "Arial" };
        int fontSz = 12;
        std::string fontStyle { "Black" };
        uint32_t shadowCol = 0xFF000000;
        std::string text { "logo" };
        uint32_t colour = 0xFFFFFF00;
    };

    bool hasBackground = false;         // a DESIGN without BG has none
    Background background;
    std::vector<Box> boxes;
    std::vector<Label> labels;
    std::vector<Logo> logos;
};

std::vector<DesignPrefs> readDesignPrefs (const std::string& prefsText);

} // namespace velta
