// Build step: draws the editor's skin images and writes them as PNG (JPEG for the two
// page backgrounds), for the embedding step to build into the plug-ins.
//
//   velta_skin_generator <output folder> <file name> ...
//
// Each file name is one of the skins below ("slider-091.png"); a strip's frames lie side
// by side, as many as the name's three-digit count says. The look is a dark stage desk:
// warm amber for what is on, a cold cyan for what is selected. The output depends on
// nothing but the code and the text face, so every run writes the same bytes; the face
// is Liberation Sans (scripts/setup installs it), and without it the step fails rather
// than draw with whatever face the machine has.

#include "tools/skingen/PageLayout.h"
#include "tools/support/ReplaceFile.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using juce::Colour;
using juce::Graphics;
using juce::Justification;
using juce::Rectangle;

// Every text on every skin asks for this face by name, and run checks that it is installed before
// any skin is drawn.
constexpr const char* faceName = "Liberation Sans";

// The desk's colours.
const Colour deskBlack { 0xFF121419 };
const Colour panel { 0xFF1B1E25 };
const Colour panelLight { 0xFF232731 };
const Colour edge { 0xFF2C313C };
const Colour edgeLight { 0xFF3B414E };
// The darkest fill, used for every recess: the fader slot, the knob's unlit track and each well
// drawn by paintWell.
const Colour well { 0xFF0B0D11 };
const Colour textLight { 0xFFD9DDE5 };
const Colour textDim { 0xFF8A919E };
const Colour textTitle { 0xFFC3C9D3 };
// Amber marks what is on: the lit part of a fader or knob, a button's on frame, the brand caption
// and the dialog headings.
const Colour amber { 0xFFFFB347 };
const Colour amberDeep { 0xFFE0861B };
// Cyan marks selection: the selected fader's frame and cap line, and the order-editing banner.
const Colour cyan { 0xFF4FD2F7 };
const Colour green { 0xFF3DDC84 };
const Colour red { 0xFFFF5A52 };

// The height is passed straight to juce::Font, so callers give the text height in pixels; the bold
// flag picks between the bold and plain styles.
juce::Font face (float height, bool bold = false)
{
    return juce::Font (faceName, height, bold ? juce::Font::bold : juce::Font::plain);
}

// Sets colour and font and then draws, so the caller needs no state on the Graphics. The final
// false tells drawText to add no ellipsis when the text is too wide. The defaults (bold, centred)
// are what most captions use.
void text (Graphics& g, const juce::String& s, Rectangle<float> area, float height, Colour colour, bool bold = true,
           Justification justification = Justification::centred)
{
    g.setColour (colour);
    g.setFont (face (height, bold));
    g.drawText (s, area, justification, false);
}

//==============================================================================
// One skin: the size of a frame, the number of frames and how to draw frame i of n.
using FramePainter = std::function<void (Graphics&, Rectangle<float> frame, int index, int numFrames)>;

// One row of the table built by skins(). The image is frameWidth x numFrames wide and frameHeight
// high, and paint is called once for each frame. jpeg picks an opaque RGB image and JPEG encoding
// instead of ARGB and PNG.
struct Skin
{
    std::string fileName;
    int frameWidth = 0;
    int frameHeight = 0;
    // A still skin keeps the default single frame, so frameValue gives it 0.
    int numFrames = 1;
    FramePainter paint;
    bool jpeg = false;
};

// Spreads the frames evenly over 0..1, first frame 0 and last frame 1: in slider-091, frame 45 of
// 91 gives 45 / 90 = 0.5. A single frame gives 0, so the disabled fader has its cap at the bottom
// and a disabled knob points to the start of its arc.
float frameValue (int index, int numFrames)
{
    return numFrames > 1 ? static_cast<float> (index) / static_cast<float> (numFrames - 1) : 0.0f;
}

//==============================================================================
// Faders: a slot with the lit part below the cap; the cap is at the bottom for 0 and
// at the top for 1.
struct FaderLook
{
    // The defaults are the plain fader; selectedFader, darkFader and disabledFader each start from
    // them and change only a few fields.
    Colour capTop { 0xFFD3D8E1 };
    Colour capBottom { 0xFF7E8593 };
    Colour fill = amber;
    Colour ticks = edgeLight;
    bool selected = false;
    bool disabled = false;
};

// The cap's centre travels between top and bottom, each kept 5 pixels plus half a cap inside the
// frame. For a 138-pixel frame at y = 0: top = 12, bottom = 126, so v = 0.5 puts the cap at 126 -
// 0.5 x 114 = 69. Drawing order matters: selection, ticks, slot, lit part, then the cap on top of
// everything.
void paintFader (Graphics& g, Rectangle<float> f, float v, const FaderLook& look)
{
    const float cx = f.getCentreX();
    const float capHeight = 14.0f;
    const float top = f.getY() + 5.0f + capHeight / 2.0f;
    const float bottom = f.getBottom() - 5.0f - capHeight / 2.0f;
    const float capY = bottom - v * (bottom - top);

    // Drawn first so that the ticks, the slot and the cap all lie over the tint.
    if (look.selected)
    {
        g.setColour (cyan.withAlpha (0.16f));
        g.fillRoundedRectangle (f.reduced (1.0f), 4.0f);
        g.setColour (cyan.withAlpha (0.85f));
        g.drawRoundedRectangle (f.reduced (1.5f), 4.0f, 1.0f);
    }

    // Ticks at every quarter of the travel.
    g.setColour (look.ticks);
    for (int i = 0; i <= 4; ++i)
    {
        // i = 0 is the bottom of the travel and i = 4 the top. Rounding and then adding half a
        // pixel puts each 1-pixel line on a pixel centre, so it stays sharp. Ends and middle get
        // 5-pixel ticks, the quarters 3-pixel ticks.
        const float y = std::round (bottom - (bottom - top) * static_cast<float> (i) / 4.0f) + 0.5f;
        const float length = (i % 2 == 0) ? 5.0f : 3.0f;
        g.drawLine (f.getX() + 3.0f, y, f.getX() + 3.0f + length, y, 1.0f);
        g.drawLine (f.getRight() - 3.0f - length, y, f.getRight() - 3.0f, y, 1.0f);
    }

    // The slot reaches 2 pixels past the cap's travel at both ends, so the cap never hangs over
    // the slot's rounded ends.
    const Rectangle<float> slot (cx - 2.5f, top - 2.0f, 5.0f, bottom - top + 4.0f);
    g.setColour (well);
    g.fillRoundedRectangle (slot, 2.5f);
    g.setColour (edge);
    g.drawRoundedRectangle (slot, 2.5f, 1.0f);

    // Nothing is lit at 0 or when disabled. The upper colour brightens with the value (0.55 of the
    // fill at v = 0 up to full fill at v = 1), while the bottom always stays at 0.45.
    if (! look.disabled && v > 0.0f)
    {
        // withTop keeps the slot's bottom, so the lit part runs from the cap's centre down. It is
        // narrowed by 1 pixel on each side to stay inside the slot's edge line.
        const auto lit = slot.withTop (capY).reduced (1.0f, 0.0f);
        g.setGradientFill (juce::ColourGradient (look.fill.withMultipliedBrightness (0.55f + 0.45f * v), cx, lit.getY(),
                                                 look.fill.withMultipliedBrightness (0.45f), cx, lit.getBottom(), false));
        g.fillRoundedRectangle (lit, 1.5f);
    }

    // A 22 x 14 cap centred on capY. Its shadow is the same shape moved 1.5 pixels down and drawn
    // first.
    const Rectangle<float> cap (cx - 11.0f, capY - capHeight / 2.0f, 22.0f, capHeight);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (cap.translated (0.0f, 1.5f), 2.5f);
    g.setGradientFill (juce::ColourGradient (look.capTop, cx, cap.getY(), look.capBottom, cx, cap.getBottom(), false));
    g.fillRoundedRectangle (cap, 2.5f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (cap, 2.5f, 1.0f);
    // The line across the cap's middle shows the state: dim grey when disabled, darkened cyan when
    // selected, otherwise near black.
    g.setColour (look.disabled ? textDim : (look.selected ? cyan.darker (0.2f) : juce::Colour (0xFF262A32)));
    g.fillRect (Rectangle<float> (cap.getX() + 3.0f, capY - 1.0f, cap.getWidth() - 6.0f, 2.0f));
}

// The look is captured by value, so every frame of the strip is painted with the same look.
FramePainter fader (FaderLook look)
{
    return [look] (Graphics& g, Rectangle<float> f, int i, int n) { paintFader (g, f, frameValue (i, n), look); };
}

// A cyan outline and tint around the frame and a paler, cyan-tinted cap.
FaderLook selectedFader()
{
    FaderLook look;
    look.selected = true;
    look.capTop = Colour (0xFFE6F8FF);
    look.capBottom = Colour (0xFF8FC9DB);
    return look;
}

// A darker cap and a dimmer fill taken from amberDeep, both still lit in proportion to the value.
FaderLook darkFader()
{
    FaderLook look;
    look.capTop = Colour (0xFF6B7280);
    look.capBottom = Colour (0xFF3C414B);
    look.fill = amberDeep.withMultipliedBrightness (0.7f);
    return look;
}

// disabled stops the lit part from being drawn and dims the cap line. The ticks use the darker
// edge colour.
FaderLook disabledFader()
{
    FaderLook look;
    look.disabled = true;
    look.capTop = Colour (0xFF4A4F59);
    look.capBottom = Colour (0xFF343841);
    look.ticks = edge;
    return look;
}

//==============================================================================
// Knobs: an arc from 7 to 5 o'clock, lit up to the value, around a dark cap with a
// pointer.
constexpr float arcStart = -2.35619449f; // -135 degrees
// JUCE measures these angles clockwise from 12 o'clock, so the arc sweeps 270 degrees. It starts
// at lower left, passes over the top and ends at lower right, leaving a gap at the bottom.
constexpr float arcEnd = 2.35619449f;

// All sizes follow the smaller side of the area. For smallknob-060, the area is 52 x 28 once the
// title band is cut off, so size = 28, arcRadius = 11.76 and bodyRadius = 8.4. The thickness is
// max(2.5, 2.1) = 2.5, because the floor keeps small knobs readable.
void paintKnob (Graphics& g, Rectangle<float> f, float v, bool disabled)
{
    const auto centre = f.getCentre();
    const float size = std::min (f.getWidth(), f.getHeight());
    const float arcRadius = size * 0.42f;
    const float arcThickness = std::max (2.5f, size * 0.075f);
    const float bodyRadius = size * 0.30f;

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, arcStart, arcEnd, true);
    g.setColour (well);
    g.strokePath (track, juce::PathStrokeType (arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Linear in the value: v = 0.5 gives angle 0, a pointer straight up.
    const float angle = arcStart + v * (arcEnd - arcStart);
    // The lit arc runs from the start to the value's angle. At 0 or when disabled only the dark
    // track shows.
    if (! disabled && v > 0.0f)
    {
        juce::Path lit;
        lit.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, arcStart, angle, true);
        g.setColour (amber.withMultipliedBrightness (0.7f + 0.3f * v));
        g.strokePath (lit, juce::PathStrokeType (arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto body = Rectangle<float> (bodyRadius * 2.0f, bodyRadius * 2.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // A shadow slightly larger than the body and offset 1.5 pixels down gives the cap a raised
    // look.
    g.fillEllipse (body.translated (0.0f, 1.5f).expanded (0.5f));
    g.setGradientFill (juce::ColourGradient (disabled ? Colour (0xFF30343C) : Colour (0xFF474D5A), centre.x, body.getY(),
                                             disabled ? Colour (0xFF1E2026) : Colour (0xFF1C1F26), centre.x, body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (edgeLight);
    g.drawEllipse (body, 1.0f);

    // The pointer runs along the same angle as the lit arc's end, from a quarter of the body's
    // radius out to 1.5 pixels inside its edge. Its width is at least 1.5 pixels.
    const auto tip = centre.getPointOnCircumference (bodyRadius - 1.5f, angle);
    const auto base = centre.getPointOnCircumference (bodyRadius * 0.25f, angle);
    g.setColour (disabled ? textDim : textLight);
    g.drawLine ({ base, tip }, std::max (1.5f, size * 0.05f));
}

// The band at the top of the frame stays clear for the title the page prints there.
FramePainter knob (bool disabled = false)
{
    // Cutting knobTitleBand (12) pixels off the top leaves a 40-pixel frame with a 28-pixel area
    // for the knob. The page's caption tables print the knob's title in that band.
    return [disabled] (Graphics& g, Rectangle<float> f, int i, int n) {
        paintKnob (g, f.withTrimmedTop (static_cast<float> (velta::skin::knobTitleBand)), frameValue (i, n), disabled);
    };
}

//==============================================================================
// Two-frame buttons: frame 0 off (raised, grey glyph), frame 1 on (lit amber, dark
// glyph).
using Glyph = std::function<void (Graphics&, Rectangle<float> area, Colour ink)>;

// The body is inset 1.5 pixels so the 1-pixel drop shadow below it stays inside the frame. The
// glyph is drawn last, in dark ink on the amber on frame and in light grey on the off frame.
void paintButton (Graphics& g, Rectangle<float> f, bool on, const Glyph& glyph)
{
    const auto body = f.reduced (1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (body.translated (0.0f, 1.0f), 5.0f);
    if (on)
        g.setGradientFill (juce::ColourGradient (amber.brighter (0.15f), 0.0f, body.getY(), amberDeep, 0.0f, body.getBottom(), false));
    else
        g.setGradientFill (juce::ColourGradient (Colour (0xFF343945), 0.0f, body.getY(), Colour (0xFF1F2229), 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, 5.0f);
    g.setColour (on ? amber.brighter (0.4f) : edgeLight);
    g.drawRoundedRectangle (body, 5.0f, 1.0f);
    glyph (g, body, on ? Colour (0xFF1A1510) : Colour (0xFFC3C9D3));
}

FramePainter button (Glyph glyph)
{
    // Only frame index 1 is on, and every other index paints the off state. The frame count is
    // ignored.
    return [glyph] (Graphics& g, Rectangle<float> f, int i, int) { paintButton (g, f, i == 1, glyph); };
}

Glyph triangle (float rotation)
{
    return [rotation] (Graphics& g, Rectangle<float> area, Colour ink) {
        juce::Path p;
        // An upward triangle built around the origin is rotated about the origin first and then
        // moved to the area's centre. Rotations of 0, pi, -pi/2 and pi/2 therefore point it up,
        // down, left and right, with positive angles turning clockwise on screen.
        p.addTriangle (0.0f, -6.0f, 7.0f, 5.0f, -7.0f, 5.0f);
        p.applyTransform (juce::AffineTransform::rotation (rotation).translated (area.getCentreX(), area.getCentreY()));
        g.setColour (ink);
        g.fillPath (p);
    };
}

// A triangle with a bar: next and previous.
Glyph skip (bool forward)
{
    return [forward] (Graphics& g, Rectangle<float> area, Colour ink) {
        const float s = forward ? 1.0f : -1.0f;
        juce::Path p;
        // s mirrors the x coordinates, so the triangle points in the direction of travel. The
        // 2-pixel bar sits at x 5..7 going forward and at -7..-5 going back, on the tip's side
        // both times.
        p.addTriangle (-5.0f * s, -6.0f, 5.0f * s, 0.0f, -5.0f * s, 6.0f);
        p.addRectangle (forward ? 5.0f : -7.0f, -6.0f, 2.0f, 12.0f);
        p.applyTransform (juce::AffineTransform::translation (area.getCentreX(), area.getCentreY()));
        g.setColour (ink);
        g.fillPath (p);
    };
}

Glyph plus()
{
    return [] (Graphics& g, Rectangle<float> area, Colour ink) {
        const auto c = area.getCentre();
        g.setColour (ink);
        // Two 14 x 3 bars crossing at the centre.
        g.fillRoundedRectangle (c.x - 7.0f, c.y - 1.5f, 14.0f, 3.0f, 1.0f);
        g.fillRoundedRectangle (c.x - 1.5f, c.y - 7.0f, 3.0f, 14.0f, 1.0f);
    };
}

Glyph bin()
{
    return [] (Graphics& g, Rectangle<float> area, Colour ink) {
        const auto c = area.getCentre();
        g.setColour (ink);
        // The lid and its handle sit above the can's outline, and three lines mark the ribs.
        g.fillRect (c.x - 7.0f, c.y - 6.0f, 14.0f, 2.0f);
        g.fillRect (c.x - 2.5f, c.y - 8.0f, 5.0f, 2.0f);
        juce::Path can;
        can.addRoundedRectangle (c.x - 5.5f, c.y - 3.0f, 11.0f, 11.0f, 1.5f);
        g.strokePath (can, juce::PathStrokeType (1.6f));
        for (float dx : { -2.5f, 0.0f, 2.5f })
            g.drawLine (c.x + dx, c.y - 0.5f, c.x + dx, c.y + 5.5f, 1.2f);
    };
}

Glyph pencil()
{
    return [] (Graphics& g, Rectangle<float> area, Colour ink) {
        juce::Path p;
        p.addRectangle (-2.0f, -8.0f, 4.0f, 12.0f);
        p.addTriangle (-2.0f, 4.5f, 2.0f, 4.5f, 0.0f, 8.5f);
        // A shaft with its tip at the bottom, turned 45 degrees clockwise about the origin, so the
        // tip ends up at lower left of the centre.
        p.applyTransform (juce::AffineTransform::rotation (0.7853982f).translated (area.getCentreX(), area.getCentreY()));
        g.setColour (ink);
        g.fillPath (p);
    };
}

// Rename: a text caret beside two letters.
Glyph caret()
{
    return [] (Graphics& g, Rectangle<float> area, Colour ink) {
        const auto c = area.getCentre();
        // The letters fill an area left of centre. The I-beam's stem at x + 7 and its two serifs
        // sit to their right.
        text (g, "ab", Rectangle<float> (c.x - 12.0f, c.y - 8.0f, 18.0f, 16.0f), 13.0f, ink, true);
        g.setColour (ink);
        g.fillRect (c.x + 7.0f, c.y - 7.0f, 1.6f, 14.0f);
        g.fillRect (c.x + 5.0f, c.y - 7.0f, 5.6f, 1.4f);
        g.fillRect (c.x + 5.0f, c.y + 5.6f, 5.6f, 1.4f);
    };
}

Glyph bars()
{
    return [] (Graphics& g, Rectangle<float> area, Colour ink) {
        const auto c = area.getCentre();
        g.setColour (ink);
        // Three bars 5 pixels apart, each 4 pixels shorter than the one above (12, 8 and 4 wide),
        // with a down arrow drawn beside them.
        for (int i = 0; i < 3; ++i)
            g.fillRoundedRectangle (c.x - 8.0f, c.y - 6.0f + 5.0f * static_cast<float> (i), 12.0f - 4.0f * static_cast<float> (i), 2.5f, 1.0f);
        juce::Path arrow;
        arrow.addTriangle (c.x + 6.0f, c.y + 2.0f, c.x + 10.0f, c.y + 2.0f, c.x + 8.0f, c.y + 7.0f);
        g.fillRect (c.x + 7.2f, c.y - 6.0f, 1.6f, 8.5f);
        g.fillPath (arrow);
    };
}

// Overwrite: an arrow down into a tray.
Glyph save()
{
    return [] (Graphics& g, Rectangle<float> area, Colour ink) {
        const auto c = area.getCentre();
        g.setColour (ink);
        // The shaft ends where the arrow head starts. The tray is an open line, so it is stroked
        // rather than filled.
        g.fillRect (c.x - 1.2f, c.y - 8.0f, 2.4f, 8.0f);
        juce::Path head;
        head.addTriangle (c.x - 5.0f, c.y - 1.0f, c.x + 5.0f, c.y - 1.0f, c.x, c.y + 4.0f);
        g.fillPath (head);
        juce::Path tray;
        tray.startNewSubPath (c.x - 8.0f, c.y + 1.0f);
        tray.lineTo (c.x - 8.0f, c.y + 7.0f);
        tray.lineTo (c.x + 8.0f, c.y + 7.0f);
        tray.lineTo (c.x + 8.0f, c.y + 1.0f);
        g.strokePath (tray, juce::PathStrokeType (1.8f));
    };
}

Glyph cross (float size)
{
    return [size] (Graphics& g, Rectangle<float> area, Colour ink) {
        const auto c = area.getCentre();
        g.setColour (ink);
        // The size is the half-width of each stroke: cross (3.0f) makes a 6 x 6 pixel X.
        g.drawLine (c.x - size, c.y - size, c.x + size, c.y + size, 2.0f);
        g.drawLine (c.x - size, c.y + size, c.x + size, c.y - size, 2.0f);
    };
}

Glyph word (const char* s, float height)
{
    // Used for the dialog buttons and the page buttons whose image carries a word. It is always
    // bold and centred in the button's body.
    return [s, height] (Graphics& g, Rectangle<float> area, Colour ink) { text (g, s, area, height, ink, true); };
}

//==============================================================================
void paintLed (Graphics& g, Rectangle<float> f, bool on)
{
    // The lit LED first gets a soft radial glow of 10 pixels radius, then the dark rim, the lens
    // and a highlight. The highlight is stronger when the LED is on.
    const auto c = f.getCentre();
    if (on)
    {
        juce::ColourGradient glow (green.withAlpha (0.55f), c.x, c.y, green.withAlpha (0.0f), c.x + 10.0f, c.y, true);
        g.setGradientFill (glow);
        g.fillEllipse (Rectangle<float> (21.0f, 21.0f).withCentre (c));
    }
    const auto lens = Rectangle<float> (13.0f, 13.0f).withCentre (c);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (lens.expanded (1.5f));
    g.setGradientFill (juce::ColourGradient (on ? green.brighter (0.6f) : Colour (0xFF2E4436), c.x - 2.0f, c.y - 3.0f,
                                             on ? green.darker (0.2f) : Colour (0xFF101A14), c.x + 4.0f, c.y + 5.0f, true));
    g.fillEllipse (lens);
    g.setColour (juce::Colours::white.withAlpha (on ? 0.7f : 0.18f));
    g.fillEllipse (c.x - 3.5f, c.y - 4.5f, 3.5f, 2.5f);
}

// A recessed display or field.
void paintWell (Graphics& g, Rectangle<float> area, float corner)
{
    // A dark inner shadow fades out over the top 6 pixels. The min keeps it inside areas that are
    // less than 6 pixels high.
    g.setColour (well);
    g.fillRoundedRectangle (area, corner);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), 0.0f, area.getY(), juce::Colours::transparentBlack, 0.0f,
                                             area.getY() + 6.0f, false));
    g.fillRoundedRectangle (area.withHeight (std::min (6.0f, area.getHeight())), corner);
    g.setColour (edge);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

void paintPad (Graphics& g, Rectangle<float> f, bool disabled)
{
    // The grid divides the inner area into quarters; the centre lines (i == 2) are heavier. Only
    // the enabled pad gets the faint amber border.
    paintWell (g, f.reduced (0.5f), 4.0f);
    const auto inner = f.reduced (4.0f);
    g.setColour (disabled ? edge.darker (0.3f) : edge);
    for (int i = 1; i < 4; ++i)
    {
        const float x = std::round (inner.getX() + inner.getWidth() * static_cast<float> (i) / 4.0f) + 0.5f;
        const float y = std::round (inner.getY() + inner.getHeight() * static_cast<float> (i) / 4.0f) + 0.5f;
        g.drawLine (x, inner.getY(), x, inner.getBottom(), i == 2 ? 1.2f : 0.8f);
        g.drawLine (inner.getX(), y, inner.getRight(), y, i == 2 ? 1.2f : 0.8f);
    }
    if (! disabled)
    {
        g.setColour (amber.withAlpha (0.35f));
        g.drawRect (inner, 1.0f);
    }
}

// The dialog body: the title sits in the band at the top, the message below, the
// buttons 50 pixels above the bottom edge.
void paintDialog (Graphics& g, Rectangle<float> f, const juce::String& heading, bool band)
{
    // The band and the amber rule use fixed y values of 14 and 8. These match the body only
    // because each frame is painted from y = 0. An empty heading draws no text, which is how
    // blankDlg keeps the band with no title and emptyDlg has neither.
    const auto body = f.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xFF272B35), 0.0f, body.getY(), Colour (0xFF17191F), 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, 8.0f);
    if (band)
    {
        g.setColour (panelLight.withAlpha (0.8f));
        g.fillRect (Rectangle<float> (body.getX() + 12.0f, 14.0f, body.getWidth() - 24.0f, 42.0f));
        g.setColour (amber);
        g.fillRoundedRectangle (Rectangle<float> (body.getX() + 12.0f, 8.0f, body.getWidth() - 24.0f, 3.0f), 1.5f);
    }
    g.setColour (edgeLight);
    g.drawRoundedRectangle (body, 8.0f, 1.5f);
    if (heading.isNotEmpty())
        text (g, heading, Rectangle<float> (body.getX() + 20.0f, 20.0f, body.getWidth() - 40.0f, 30.0f), 14.0f, amber, true);
}

FramePainter dialog (juce::String heading, bool band = true)
{
    return [heading, band] (Graphics& g, Rectangle<float> f, int, int) { paintDialog (g, f, heading, band); };
}

//==============================================================================
// The page backgrounds, 765 x 596, from the tables of PageLayout.h.
using velta::skin::pageHeight;
using velta::skin::pageWidth;

// The tables store plain floats so that PageLayout.h does not need JUCE. This converts one box for
// drawing.
Rectangle<float> toRect (const velta::skin::Box& b) { return { b.x, b.y, b.w, b.h }; }

void paintPanel (Graphics& g, Rectangle<float> area, Colour fill, float corner = 6.0f)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);
    g.setColour (edge);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

// Each Fill kind maps to one way of drawing. Wells use paintWell, and the other three kinds are
// flat panels in different colours.
void paintPanels (Graphics& g, const velta::skin::Panel* first, const velta::skin::Panel* last)
{
    using velta::skin::Fill;
    for (auto* p = first; p != last; ++p)
    {
        const auto area = toRect (p->area);
        switch (p->fill)
        {
            case Fill::well: paintWell (g, area, 4.0f); break;
            case Fill::modulation: paintPanel (g, area, Colour (0xFF1A2029)); break;
            case Fill::soundToLight: paintPanel (g, area, Colour (0xFF241F19)); break;
            case Fill::panel: paintPanel (g, area, panel); break;
        }
    }
}

void paintCaptions (Graphics& g, const velta::skin::Caption* first, const velta::skin::Caption* last)
{
    for (auto* c = first; c != last; ++c)
    {
        using velta::skin::Ink;
        // Brand text is amber, titles are light and headings dim.
        const Colour ink = c->ink == Ink::brand ? amber : (c->ink == Ink::title ? textTitle : textDim);
        text (g, c->text, toRect (c->area), c->height, ink, true, c->centred ? Justification::centred : Justification::centredLeft);
    }
}

// Both overloads take the table by reference to an array, so n is deduced and a table can grow
// without any count being updated.
template <size_t n>
void paintAll (Graphics& g, const velta::skin::Panel (&panels)[n])
{
    paintPanels (g, panels, panels + n);
}

template <size_t n>
void paintAll (Graphics& g, const velta::skin::Caption (&captions)[n])
{
    paintCaptions (g, captions, captions + n);
}

// Every page starts from this: a full-page gradient, a second gradient for the header, and a
// 1-pixel edge line at headerHeight (73). The header's panels and captions come last so that they
// lie on top.
void paintBackdrop (Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (Colour (0xFF16191F), 0.0f, 0.0f, deskBlack, 0.0f, static_cast<float> (pageHeight), false));
    g.fillAll();

    const float header = velta::skin::headerHeight;
    g.setGradientFill (juce::ColourGradient (Colour (0xFF20242C), 0.0f, 0.0f, Colour (0xFF171A20), 0.0f, header, false));
    g.fillRect (0.0f, 0.0f, static_cast<float> (pageWidth), header);
    g.setColour (edge);
    g.fillRect (0.0f, header, static_cast<float> (pageWidth), 1.0f);
    paintAll (g, velta::skin::headerPanels);
    paintAll (g, velta::skin::headerCaptions);
}

void paintMainPage (Graphics& g, Rectangle<float>, int, int)
{
    paintBackdrop (g);

    // Groups of four strips are shaded in turn, as on a desk.
    for (const auto& lane : velta::skin::channelLanes)
    {
        paintPanel (g, toRect (lane), panel);
        // Only groups 0 and 2 of the four groups of four strips are shaded. The offsets give x =
        // 22 - 8 = 14 and x = 22 + 46 x 8 - 8 = 382, each 184 pixels wide, covering strips 1 to 4
        // and 9 to 12.
        for (int group = 0; group < 4; group += 2)
        {
            const float x = 22.0f + 46.0f * static_cast<float> (group * 4) - 8.0f;
            g.setColour (panelLight);
            // Inset 1 pixel from the lane's top and bottom so the lane panel's edge line stays
            // visible.
            g.fillRect (Rectangle<float> (x, lane.y + 1.0f, 46.0f * 4.0f, lane.h - 2.0f));
        }
    }
    // Drawn after the lanes, and captions after panels, so texts always lie on top of their
    // panels.
    paintAll (g, velta::skin::mainPanels);
    paintAll (g, velta::skin::mainCaptions);
}

void paintPresetPage (Graphics& g, Rectangle<float>, int, int)
{
    paintBackdrop (g);
    paintAll (g, velta::skin::presetPanels);
    paintAll (g, velta::skin::presetCaptions);
}

// The word of a page button, as the tests read it.
Glyph buttonWord (const char* fileName)
{
    // The word and its height come from the buttonWords table that the tests read. A file name
    // missing from the table gets a glyph that draws nothing.
    for (const auto& w : velta::skin::buttonWords)
        if (std::string (w.fileName) == fileName)
            return word (w.word, w.height);
    return [] (Graphics&, Rectangle<float>, Colour) {};
}

//==============================================================================
std::vector<Skin> skins()
{
    // Brace initialisation leaves jpeg false, so only the two page backgrounds, which list it
    // explicitly, are JPEG.
    const auto withFrames = [] (std::string name, int w, int h, int n, FramePainter p) { return Skin { std::move (name), w, h, n, std::move (p) }; };
    const auto still = [] (std::string name, int w, int h, FramePainter p) { return Skin { std::move (name), w, h, 1, std::move (p) }; };

    constexpr int buttonW = 40, buttonH = 32;
    constexpr int wideW = 56, wideH = 44;
    constexpr int dialogW = 360, dialogH = 220;
    constexpr int knobW = velta::skin::knobWidth, wideKnobW = velta::skin::wideKnobWidth, knobH = velta::skin::knobHeight;

    // run finds each skin by file name, so the order here does not matter. Every three-digit count
    // in a name equals its numFrames, for example 91 frames in slider-091.png.
    std::vector<Skin> list {
        Skin { "bg.jpg", pageWidth, pageHeight, 1, paintMainPage, true },
        Skin { "bg2.jpg", pageWidth, pageHeight, 1, paintPresetPage, true },

        withFrames ("slider-091.png", 30, 138, 91, fader ({})),
        withFrames ("slider-s-091.png", 30, 138, 91, fader (selectedFader())),
        withFrames ("slider-dark-091.png", 30, 138, 91, fader (darkFader())),
        withFrames ("slider-046.png", 30, 100, 46, fader ({})),
        withFrames ("slider-s-046.png", 30, 100, 46, fader (selectedFader())),
        still ("slider-disabled.png", 30, 138, fader (disabledFader())),

        withFrames ("knob-075.png", wideKnobW, knobH, 75, knob()),
        still ("knob-disabled.png", wideKnobW, knobH, knob (true)),
        withFrames ("smallknob-060.png", knobW, knobH, 60, knob()),
        still ("smallknob-disabled.png", knobW, knobH, knob (true)),

        withFrames ("button-up-002.png", buttonW, buttonH, 2, button (triangle (0.0f))),
        withFrames ("button-down-002.png", buttonW, buttonH, 2, button (triangle (3.14159265f))),
        withFrames ("button-left-002.png", buttonW, buttonH, 2, button (triangle (-1.57079633f))),
        withFrames ("button-right-002.png", buttonW, buttonH, 2, button (triangle (1.57079633f))),
        withFrames ("button-next-002.png", buttonW, buttonH, 2, button (skip (true))),
        withFrames ("button-prev-002.png", buttonW, buttonH, 2, button (skip (false))),
        withFrames ("button-new-002.png", buttonW, buttonH, 2, button (plus())),
        withFrames ("button-delete-002.png", buttonW, buttonH, 2, button (bin())),
        withFrames ("button-edit-002.png", buttonW, buttonH, 2, button (pencil())),
        withFrames ("button-rename-002.png", buttonW, buttonH, 2, button (caret())),
        withFrames ("button-sort-002.png", buttonW, buttonH, 2, button (bars())),
        withFrames ("button-overwrite-002.png", buttonW, buttonH, 2, button (save())),
        withFrames ("button-macros-002.png", wideW, wideH, 2, button (buttonWord ("button-macros-002.png"))),
        withFrames ("button-presetmanager-002.png", wideW, wideH, 2, button (buttonWord ("button-presetmanager-002.png"))),
        withFrames ("delete-002.png", 16, 16, 2, button (cross (3.0f))),
        withFrames ("okButton-002.png", 56, 30, 2, button (word ("OK", 13.0f))),
        withFrames ("cancelButton-002.png", 56, 30, 2, button (word ("Cancel", 12.0f))),
        withFrames ("yesButton-002.png", 56, 30, 2, button (word ("Yes", 13.0f))),
        withFrames ("noButton-002.png", 56, 30, 2, button (word ("No", 13.0f))),

        still ("ledOff.png", 21, 23, [] (Graphics& g, Rectangle<float> f, int, int) { paintLed (g, f, false); }),
        still ("ledOn.png", 21, 23, [] (Graphics& g, Rectangle<float> f, int, int) { paintLed (g, f, true); }),
        still ("remote.png", 300, 30, [] (Graphics& g, Rectangle<float> f, int, int) { paintWell (g, f.reduced (0.5f), 4.0f); }),
        still ("dlgEditField.png", 280, 26, [] (Graphics& g, Rectangle<float> f, int, int) { paintWell (g, f.reduced (0.5f), 3.0f); }),

        still ("xy-001.png", 92, 92, [] (Graphics& g, Rectangle<float> f, int, int) { paintPad (g, f, false); }),
        still ("xy-disabled.png", 92, 92, [] (Graphics& g, Rectangle<float> f, int, int) { paintPad (g, f, true); }),
        still ("xy-trails.png", 12, 12,
               [] (Graphics& g, Rectangle<float> f, int, int) {
                   const auto c = f.getCentre();
                   g.setGradientFill (juce::ColourGradient (amber, c.x, c.y, amber.withAlpha (0.0f), c.x + 6.0f, c.y, true));
                   g.fillEllipse (f);
               }),

        still ("learn.png", 320, 120,
               [] (Graphics& g, Rectangle<float> f, int, int) {
                   const auto body = f.reduced (1.0f);
                   g.setColour (panel.withAlpha (0.96f));
                   g.fillRoundedRectangle (body, 10.0f);
                   g.setColour (amber);
                   g.drawRoundedRectangle (body.reduced (1.0f), 10.0f, 2.0f);
                   text (g, "MIDI LEARN", { 0.0f, 16.0f, f.getWidth(), 34.0f }, 26.0f, amber, true);
                   text (g, "Move a controller or play a note", { 0.0f, 56.0f, f.getWidth(), 20.0f }, 14.0f, textLight, false);
                   text (g, "Click here to close", { 0.0f, 84.0f, f.getWidth(), 18.0f }, 11.0f, textDim, false);
               }),

        still ("blankDlg.png", dialogW, dialogH, dialog ({})),
        still ("emptyDlg.png", dialogW, dialogH, dialog ({}, false)),
        still ("deleteBankDlg.png", dialogW, dialogH, dialog ("Delete bank")),
        still ("deletePresetDlg.png", dialogW, dialogH, dialog ("Delete preset")),
        still ("editBankDlg.png", dialogW, dialogH, dialog ("Rename bank")),
        still ("editPresetDlg.png", dialogW, dialogH, dialog ("Rename preset")),
        still ("editFixtureDlg.png", dialogW, dialogH, dialog ("Rename fixture")),
        still ("newBankDlg.png", dialogW, dialogH, dialog ("New bank")),
        still ("newPresetDlg.png", dialogW, dialogH, dialog ("New preset")),
        still ("overwritePresetDlg.png", dialogW, dialogH, dialog ("Overwrite preset")),
        still ("editOrderOnDlg.png", 240, 48,
               [] (Graphics& g, Rectangle<float> f, int, int) {
                   paintPanel (g, f.reduced (1.0f), panel, 8.0f);
                   g.setColour (cyan);
                   g.drawRoundedRectangle (f.reduced (2.0f), 8.0f, 1.5f);
                   text (g, "ORDER EDITING ON", f, 14.0f, cyan, true);
               }),
    };
    return list;
}

//==============================================================================
juce::Image drawSkin (const Skin& skin)
{
    // The last argument clears the image first, so ARGB skins start fully transparent. JPEG skins
    // use RGB because JPEG has no alpha.
    juce::Image strip (skin.jpeg ? juce::Image::RGB : juce::Image::ARGB, skin.frameWidth * skin.numFrames, skin.frameHeight, true);
    for (int i = 0; i < skin.numFrames; ++i)
    {
        // A fresh Graphics for each frame keeps clip and origin from building up between frames.
        // The clip stops anything that spills past a frame's edge from marking its neighbour. Each
        // painter sees its own rectangle starting at 0, 0.
        Graphics g (strip);
        g.reduceClipRegion (i * skin.frameWidth, 0, skin.frameWidth, skin.frameHeight);
        g.setOrigin (i * skin.frameWidth, 0);
        skin.paint (g, Rectangle<float> (0.0f, 0.0f, static_cast<float> (skin.frameWidth), static_cast<float> (skin.frameHeight)), i,
                    skin.numFrames);
    }
    return strip;
}

std::string encode (const Skin& skin, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    if (skin.jpeg)
    {
        juce::JPEGImageFormat jpeg;
        // Page backgrounds are encoded at quality 0.92; everything else is PNG, which loses
        // nothing.
        jpeg.setQuality (0.92f);
        jpeg.writeImageToStream (image, out);
    }
    else
    {
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // Copies the encoded bytes out of the stream so they can be handed on as a string.
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "velta_skin_generator: %s\n", message.c_str());
    return 1;
}

// Stops at the first failure, so files named before it stay written. With only a folder given,
// nothing is drawn and the result is 0.
int run (int argc, char** argv)
{
    if (argc < 2)
        return fail ("usage: velta_skin_generator <output folder> <file name> ...");

    // Checked before drawing, so a machine without the face fails here and never writes images in
    // another face.
    if (! juce::Font::findAllTypefaceNames().contains (faceName))
        return fail (std::string ("the face \"") + faceName + "\" is not installed (scripts/setup installs fonts-liberation2)");

    const std::string folder (argv[1]);
    const auto all = skins();
    for (int i = 2; i < argc; ++i)
    {
        const std::string name (argv[i]);
        // Each name is looked up in the whole table, so names can be given in any order and
        // repeated.
        const auto skin = std::find_if (all.begin(), all.end(), [&] (const Skin& s) { return s.fileName == name; });
        if (skin == all.end())
            return fail ("no skin is called \"" + name + "\"");
        // Draws and encodes the skin in memory and hands the bytes to replaceFile, whose result
        // decides success. A folder path with a trailing slash gives a doubled separator.
        if (! velta::tools::replaceFile (folder + "/" + name, encode (*skin, drawSkin (*skin))))
            return fail ("cannot write \"" + folder + "/" + name + "\"");
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Shuts the framework's font and image caches down again on the way out.
    const juce::ScopedJuceInitialiser_GUI framework;
    // run returns the exit status: 0 when every named skin was written, 1 after the first failure.
    return run (argc, argv);
}
