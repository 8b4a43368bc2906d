#pragma once

// Where the two page backgrounds put their panels and printed texts. The skin generator
// draws from these tables, and the editor's tests measure the texts against the controls
// the algorithm places on them: a text that names a control is that control's title.

namespace velta::skin
{

constexpr int pageWidth = 765;
constexpr int pageHeight = 596;

struct Box
{
    float x = 0, y = 0, w = 0, h = 0;
};

// A panel is drawn with a 1-pixel edge; texts stay wholly inside or wholly outside it.
enum class Fill
{
    panel,
    modulation,
    soundToLight,
    well
};

struct Panel
{
    Box area;
    Fill fill = Fill::panel;
};

enum class Ink
{
    heading, // small dim capitals over a group
    title,   // a control's name
    brand
};

// A text printed on the background, in Liberation Sans of the given height (ascent plus
// descent), bold. controls names the parameters it titles, separated by "|".
struct Caption
{
    const char* text;
    Box area;
    float height;
    bool centred;
    Ink ink;
    const char* controls;
};

// The knobs of both pages leave a band at the top of each frame clear, and the page
// prints the knob's title there: the value text then sits right below the knob, 40
// pixels under the control's top, as the editor preferences place it.
constexpr int knobTitleBand = 12;
constexpr int knobHeight = 40;
constexpr int knobWidth = 52;      // smallknob-060.png
constexpr int wideKnobWidth = 60;  // knob-075.png

// The title of a knob at (x, y) of the given width.
constexpr Caption knobTitle (const char* text, float x, float y, float width, const char* control)
{
    return { text, { x - 4, y, width + 8, knobTitleBand }, 10, true, Ink::title, control };
}

// The header of both pages: everything above y = headerHeight, where its edge line runs.
constexpr float headerHeight = 73.0f;
inline constexpr Panel headerPanels[] = {
    { { 355, 21, 304, 34 }, Fill::well }, // the status display's well
};
inline constexpr Caption headerCaptions[] = {
    { "DMX OUT", { 140, 54, 61, 12 }, 10, true, Ink::heading, "" },
    { "VELTA", { 196, 18, 150, 30 }, 28, true, Ink::brand, "" },
    { "STAGE LIGHTING", { 196, 48, 150, 12 }, 10, true, Ink::heading, "" },
};

// The main page: two lanes of 16 channel strips, 46 pixels apart from x = 22, the faders
// at y = 92 and 286 with their names above and their values below. Below them the X-Y
// pad, Grand Master over Crossfade, the modulation row over the sound-to-light row, the
// tempo pair and the button column; the knob rows at y = 468 and 530.
inline constexpr Box channelLanes[] = { { 6, 74, 753, 190 }, { 6, 269, 753, 190 } };
inline constexpr Panel mainPanels[] = {
    { { 8, 463, 106, 128 }, Fill::panel },
    { { 118, 463, 80, 128 }, Fill::panel },
    { { 202, 463, 398, 63 }, Fill::modulation },
    { { 202, 528, 398, 63 }, Fill::soundToLight },
    { { 604, 463, 80, 128 }, Fill::panel },
    { { 692, 463, 70, 128 }, Fill::panel },
};
inline constexpr Caption mainCaptions[] = {
    { "CHANNELS", { 22, 24, 86, 12 }, 10, true, Ink::heading, "DmxPrevPage|DmxNextPage" },
    { "PAN / TILT", { 8, 568, 106, 14 }, 10, true, Ink::heading, "X Value" },
    knobTitle ("Grand Master", 128, 468, wideKnobWidth, "Grand Master"),
    knobTitle ("Crossfade", 128, 530, wideKnobWidth, "Crossfade"),
    knobTitle ("Type", 210, 468, knobWidth, "Type"),
    knobTitle ("Amount", 270, 468, knobWidth, "Amount"),
    knobTitle ("Offset", 330, 468, knobWidth, "Offset"),
    knobTitle ("Speed", 390, 468, knobWidth, "Speed"),
    knobTitle ("Shape", 450, 468, knobWidth, "Shape"),
    knobTitle ("Enabled", 510, 468, knobWidth, "Enabled"),
    knobTitle ("Band", 210, 530, knobWidth, "Band"),
    knobTitle ("Level", 270, 530, knobWidth, "Level"),
    knobTitle ("Attack", 330, 530, knobWidth, "Attack"),
    knobTitle ("Release", 390, 530, knobWidth, "Release"),
    knobTitle ("Dir", 450, 530, knobWidth, "Dir"),
    knobTitle ("Invert", 510, 530, knobWidth, "Invert"),
    { "MOD", { 568, 488, 28, 12 }, 10, true, Ink::heading, "" },
    { "STL", { 568, 553, 28, 12 }, 10, true, Ink::heading, "" },
    knobTitle ("Master Tempo", 614, 468, wideKnobWidth, "MasterTempo"),
    knobTitle ("Master Speed", 614, 530, wideKnobWidth, "Master Speed"),
};

// The preset page: the bank list at (44, 146) and the preset list at (375, 147), 298 x
// 362 each, with their buttons in a row at y = 96 and each button's name below it;
// Autoplay Bank and the button column.
constexpr Caption buttonTitle (const char* text, float x, const char* control)
{
    return { text, { x - 2, 130, 44, 12 }, 10, true, Ink::title, control };
}

inline constexpr Panel presetPanels[] = {
    { { 34, 78, 318, 440 }, Fill::panel },
    { { 365, 78, 318, 440 }, Fill::panel },
    { { 42, 144, 302, 366 }, Fill::well },
    { { 373, 145, 302, 366 }, Fill::well },
    { { 34, 526, 110, 65 }, Fill::panel },
    { { 692, 463, 70, 128 }, Fill::panel },
};
inline constexpr Caption presetCaptions[] = {
    { "BANKS", { 44, 81, 120, 12 }, 10, false, Ink::heading, "Bank" },
    { "PRESETS", { 375, 81, 120, 12 }, 10, false, Ink::heading, "Preset" },
    buttonTitle ("Prev", 44, "BankUp"),
    buttonTitle ("Next", 88, "BankDown"),
    buttonTitle ("New", 208, "NewBank"),
    buttonTitle ("Rename", 252, "EditBank"),
    buttonTitle ("Delete", 296, "DeleteBank"),
    buttonTitle ("Prev", 375, "PresetUp"),
    buttonTitle ("Next", 419, "PresetDown"),
    buttonTitle ("New", 495, "NewPreset"),
    buttonTitle ("Rename", 539, "EditPreset"),
    buttonTitle ("Delete", 583, "DeletePreset"),
    buttonTitle ("Overwrite", 627, "OverwrtPst"),
    { "Autoplay Bank", { 49, 531, 80, knobTitleBand }, 10, true, Ink::title, "Autoplay Bank" },
};

// Page buttons whose image carries their word, centred, bold, at the given height.
struct ButtonWord
{
    const char* fileName;
    const char* word;
    float height;
};

inline constexpr ButtonWord buttonWords[] = {
    { "button-macros-002.png", "MACROS", 11 },
    { "button-presetmanager-002.png", "PRESETS", 11 },
};

} // namespace velta::skin
