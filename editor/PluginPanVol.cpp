/*
 * Keeps one PanVolIcon per entry of the sources table, in that order, and paints them over a
 * receding floor grid with the selection on top. A left press picks the icon to drag, a drag moves
 * it, a right press solos or unsolos it and a double click toggles its mute. Each change repaints
 * and calls the listener's valueChanged. The controller then writes every icon's volume (0 when
 * muted) and pan to the module channel with the icon's index. Every press calls beginChange and
 * every release calls endChange, so the two always pair.
 */
#include "editor/PluginPanVol.h"

#include "editor/EditorFont.h"
#include "editor/PluginViewContainer.h"
#include "modules/control/PanVolGuiModule.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Added to half the integer icon size to get the half-side of the square grab test.
    constexpr int grabMargin = 10;      // pixels around an icon that still grab it
    constexpr float edgeGap = 2.0f;     // an icon's distance from the stage's sides and back
    constexpr float frontGap = 20.0f;   // room below the front icons for their captions
    constexpr float smallestShare = 0.5f;   // an icon at the back is half its size at the front

    const juce::Colour gridColour { 0x805D6072 };
    const juce::Colour litFrom { 0xFFFFFFFF }, litTo { 0xFF00008B };
    const juce::Colour mutedFrom { 0xFF808080 }, mutedTo { 0xFF000000 };
    const juce::Colour captionColour { 0xFFFFFFFF };
    // About 0.3, so a muted icon's caption is dimmed rather than hidden.
    constexpr float mutedCaptionAlpha = 0x4C / 255.0f;
    constexpr float captionHeight = 12.0f;

    // The first places of the four sources.
    struct Source
    {
        const char* name;
        float x, y;
    };
    // View coordinates: a larger y is nearer the front and louder. Solo at y 160 in a 167 high
    // area gives volume 160 / 167 ≈ 0.96, but its drawn y is held at 167 - 18 - 20 = 129.
    constexpr Source sources[] = { { "Solo", 160.0f, 160.0f }, { "Multi 1", 0.0f, 100.0f }, { "Multi 2", 320.0f, 100.0f }, { "Multi 3", 160.0f, 60.0f } };
} // namespace

//==============================================================================
PanVolIcon::PanVolIcon (const std::string& iconName, float w, float h, float base)
    : areaWidth (w), areaHeight (h), size (base), baseSize (base), name (iconName)
{
}

void PanVolIcon::setPosition (float newX, float newY)
{
    // Pan and volume come from the requested point, before the drawn centre is held inside the
    // stage, so they still reach 0 and 1. Multi 1 at x 0 gets pan 0 while it is drawn at x 20.
    pan = std::clamp (newX / areaWidth, 0.0f, 1.0f);
    volume = std::clamp (newY / areaHeight, 0.0f, 1.0f);

    const float half = size / 2.0f;
    // half comes from the size left by the previous call, because size is recomputed only below. A
    // first call therefore uses baseSize.
    x = newX < half + edgeGap ? half + edgeGap : (newX > areaWidth - half - edgeGap ? areaWidth - half - edgeGap : newX);
    // The front limit also leaves frontGap for the caption, so y never reaches areaHeight and the
    // size share never reaches 1.
    y = newY < half + edgeGap ? half + edgeGap : (newY > areaHeight - half - frontGap ? areaHeight - half - frontGap : newY);

    // The share runs from 0.5 at the back towards 1 at the front. For y 129 in a 167 high area,
    // 129 / 167 × 0.5 + 0.5 ≈ 0.89, so a 36 pixel icon is drawn about 32 across.
    size = baseSize * std::clamp (y / areaHeight * 0.5f + 0.5f, smallestShare, 1.0f);
}

bool PanVolIcon::hits (int px, int py) const noexcept
{
    // The size is truncated before halving: a 36 pixel icon gives 18 + 10 = 28. The comparisons
    // are strict, so a point exactly on the square's edge misses.
    const int r = static_cast<int> (size) / 2 + grabMargin;
    const auto fx = static_cast<float> (px), fy = static_cast<float> (py);
    return x - static_cast<float> (r) < fx && fx < x + static_cast<float> (r) && y - static_cast<float> (r) < fy && fy < y + static_cast<float> (r);
}

void PanVolIcon::paint (juce::Graphics& g) const
{
    // The ellipse is centred on whole pixels, while the caption below uses the unrounded centre.
    const auto cx = static_cast<float> (static_cast<int> (x));
    const auto cy = static_cast<float> (static_cast<int> (y));
    const float r = size / 2.0f;

    // Lit from the upper left.
    g.setGradientFill (juce::ColourGradient (muted ? mutedFrom : litFrom, cx - r, cy - r, muted ? mutedTo : litTo, cx, cy + r, true));
    // Inset by 2 pixels on every side inside the icon's size.
    g.fillEllipse (cx - r + 2.0f, cy - r + 2.0f, size - 4.0f, size - 4.0f);

    g.setColour (muted ? captionColour.withAlpha (mutedCaptionAlpha) : captionColour);
    g.setFont (makeArialFont (captionHeight));
    // A 200 pixel box centred on x, starting at the icon's lower edge, with at most one line.
    g.drawFittedText (name, static_cast<int> (x - 100.0f), static_cast<int> (y + size * 0.5f), 200, 20, juce::Justification::centred, 1);
}

//==============================================================================
PluginPanVolView::PluginPanVolView (PluginObjectListener* listener)
    : PluginObjectView (listener)
{
    // The icons get the view's own width and height as their area, so pan and volume span the
    // whole view.
    setBounds (x, y, width, height);
    for (const auto& source : sources)
    {
        icons.push_back (std::make_unique<PanVolIcon> (source.name, static_cast<float> (width), static_cast<float> (height), iconSize));
        icons.back()->setPosition (source.x, source.y);
    }
}

void PluginPanVolView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (gridColour);
    // A floor receding from the front: the lines meet the back evenly and fan out by 50
    // pixels each towards the front.
    for (int k = 0; k <= 20; ++k)
    {
        const int top = 1 + k * (w - 2) / 20;
        g.drawLine (static_cast<float> (top), 1.0f, static_cast<float> (top + 50 * (k - 10)), static_cast<float> (h - 1), 1.0f);
    }
    for (int k = 0; k <= 20; ++k)
    {
        // Integer division spaces the 21 rows evenly to within a pixel.
        const auto row = static_cast<float> (1 + k * (h - 2) / 20);
        g.drawLine (1.0f, row, static_cast<float> (w - 1), row, 1.0f);
    }

    for (const auto& icon : icons)
        icon->paint (g);

    paintSelection (g);
}

void PluginPanVolView::changed()
{
    repaint();
    if (auto* l = getListener())
        l->valueChanged (this);
}

void PluginPanVolView::mouseDown (const juce::MouseEvent& e)
{
    // Called before the hit test, so a press on empty floor also opens a change that mouseUp
    // closes.
    if (auto* l = getListener())
        l->beginChange (this);

    // Where grab squares overlap, the first icon in the sources order wins.
    const auto hit = std::find_if (icons.begin(), icons.end(), [&e] (const auto& icon) { return icon->hits (e.x, e.y); });
    if (hit == icons.end())
        return;

    // A left press changes nothing until the drag moves the icon.
    if (! e.mods.isRightButtonDown())
    {
        draggedIcon = static_cast<int> (hit - icons.begin());
        return;
    }

    // If the hit icon is the only unmuted one, every icon is unmuted. Otherwise every other icon
    // is muted and the hit one unmuted. With all unmuted, a right click on Solo mutes the other
    // three, and a second one unmutes them again.
    const bool onlyOneUnmuted = ! (*hit)->isMuted()
                             && std::all_of (icons.begin(), icons.end(), [&hit] (const auto& icon) { return icon == *hit || icon->isMuted(); });
    for (auto& icon : icons)
        icon->setMuted (! onlyOneUnmuted && icon != *hit);
    changed();
}

void PluginPanVolView::mouseDrag (const juce::MouseEvent& e)
{
    // Still -1 after a right press or a press that hit nothing, so the drag does nothing.
    if (draggedIcon < 0)
        return;
    icons[static_cast<size_t> (draggedIcon)]->setPosition (static_cast<float> (e.x), static_cast<float> (e.y));
    changed();
}

void PluginPanVolView::mouseUp (const juce::MouseEvent&)
{
    if (auto* l = getListener())
        l->endChange (this);
    // Cleared only after endChange, so the next press starts from no dragged icon.
    draggedIcon = -1;
}

void PluginPanVolView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Every icon under the point toggles, each with its own changed call.
    for (auto& icon : icons)
    {
        if (icon->hits (e.x, e.y))
        {
            icon->setMuted (! icon->isMuted());
            changed();
        }
    }
}

//==============================================================================
PluginPanVolController::PluginPanVolController (PluginViewContainer& page, CompoundModule&, PanVolGuiModule& panel)
    : module (panel)
{
    // The controller is the view's listener, so the view's presses and changes come back to it.
    view = page.addView (std::make_unique<PluginPanVolView> (this));
}

void PluginPanVolController::valueChanged (PluginObjectView* v)
{
    // Reports from any other view are ignored.
    if (v != view)
        return;
    const auto& icons = view->getIcons();
    // The icon's index is its module channel.
    for (size_t i = 0; i < icons.size(); ++i)
        module.setChannel (static_cast<int> (i), icons[i]->isMuted() ? 0.0f : icons[i]->getVolume(), icons[i]->getPan());
}

void PluginPanVolController::viewMoved (PluginObjectView* v, int newX, int newY)
{
    // Only the view moves; no position is stored.
    if (v == view)
        view->setTopLeftPosition (newX, newY);
}

} // namespace velta
