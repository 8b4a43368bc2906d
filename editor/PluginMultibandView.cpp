/*
 * Implements the multiband panel: a painted background grid with scale labels, then child
 * components on top of it: three band boxes, three level bars, three gain-reduction bars and two
 * border grips, plus an optional smoothed spectrum image. The controller pushes values in through
 * the setters. Box tops and lifts are applied at once through RangeBand::layout, but grip
 * positions are only flagged, and refreshParts later re-lays out every column from the two border
 * positions. All children ignore the mouse, so the view hit-tests grips and boxes itself. A press
 * picks a grip, an edge or a box middle, a drag writes the new value into that part, each change
 * goes to the listener through report, and mouseUp ends the drag.
 */
#include "editor/PluginMultibandView.h"

#include "editor/EditorFont.h"
#include "resources/EmbeddedResources.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // The frequency axis's breakpoints: 11 segments of equal width.
    constexpr std::array<float, 12> breakpoints { 0.0f, 20.0f, 40.0f, 80.0f, 150.0f, 300.0f, 600.0f, 1200.0f, 2500.0f, 5000.0f, 10000.0f, 20000.0f };
    // Segments between consecutive breakpoints; the plot's width is split into this many equal
    // columns, 21 pixels each on the 231-pixel plot.
    constexpr int numSegments = 11;

    // A box's edges move by at most this share of the plot's height.
    constexpr float edgeTravel = 24.0f / 30.0f;
    constexpr int edgeZone = 10;        // pixels of a box's top or bottom that grab its edge

    constexpr int cursorWidth = 12;
    constexpr int cursorOffset = 16;    // a grip's x relative to its border's offset in the plot
    constexpr int firstCursorOffset = 14;   // the same, before the first frequency places them

    // The spectrum image's scale: 10 dB on the bottom edge, 60 dB on the top.
    constexpr float spectrumFloor = 10.0f, spectrumSpan = 50.0f;
    // Share of the gap between shown and new level closed per renderSpectrum call: nine tenths
    // when rising, three hundredths when falling.
    constexpr float spectrumRise = 0.9f, spectrumFall = 0.03f;
    constexpr float spectrumOutside = 100.0f;   // the path's closing corners, well outside the image

    const juce::Colour gridColour { 0x4C64BE64 };
    const juce::Colour scaleColour { 0xFF64BE64 };
    const juce::Colour boxColour { 0xA04A462F };
    const juce::Colour levelLow { 0x6600C400 };
    const juce::Colour levelHigh { 0x6600FF00 };
    const juce::Colour spectrumColour { 0xBFFFFF00 };

    constexpr float scaleFontHeight = 9.0f;
    // Opacity of the mute icon drawn over a muted band's box.
    constexpr float muteOpacity = 0.5f;
    // Upper bound in pixels on the mute icon's size; a smaller box shrinks it further.
    constexpr int maxMuteSize = 36;

    // Turns off clicks for the component and its children, so presses reach the multiband view's
    // own handlers.
    void ignoreMouse (juce::Component& c) { c.setInterceptsMouseClicks (false, false); }

    // Returns null when the embedded resource is missing or empty; RangeBand::paint then draws no
    // mute icon.
    std::unique_ptr<juce::Drawable> loadMuteImage()
    {
        int size = 0;
        const char* data = findEmbeddedResource ("mute_png", size);
        return data != nullptr && size > 0 ? juce::Drawable::createFromImageData (data, static_cast<size_t> (size)) : nullptr;
    }

    // Inclusive on both sides, so two boxes that share a border column both contain that x.
    bool inBox (const juce::Rectangle<int>& box, int x) noexcept { return box.getX() <= x && x <= box.getRight(); }
    // Covers the box's top row plus the edgeZone rows below it.
    bool inTopZone (const juce::Rectangle<int>& box, int x, int y) noexcept
    {
        return inBox (box, x) && box.getY() <= y && y <= box.getY() + edgeZone;
    }
    bool inBottomZone (const juce::Rectangle<int>& box, int x, int y) noexcept
    {
        return inBox (box, x) && box.getBottom() - edgeZone <= y && y <= box.getBottom();
    }
    // Strict bounds exclude both edge zones, so a box no taller than 20 pixels has no middle and
    // can't be clicked to solo.
    bool inMiddle (const juce::Rectangle<int>& box, int x, int y) noexcept
    {
        return inBox (box, x) && box.getY() + edgeZone < y && y < box.getBottom() - edgeZone;
    }
    // Strict vertically but inclusive horizontally.
    bool inCursor (const juce::Rectangle<int>& grip, int x, int y) noexcept
    {
        return grip.getX() <= x && x <= grip.getRight() && grip.getY() < y && y < grip.getBottom();
    }
} // namespace

//==============================================================================
RangeBand::RangeBand (int bandIndex) : index (bandIndex), muteImage (loadMuteImage())
{
    // The view does all hit-testing against the box bounds.
    ignoreMouse (*this);
}

void RangeBand::setTop (float newTop)
{
    top = newTop;
    layout();
}

void RangeBand::setBottom (float newBottom)
{
    bottom = newBottom;
    layout();
}

// Box top sits at (1 - top) * 0.8 * H and the whole box rises by bottom * 0.8 * H, with H =
// fullHeight. For example, with top 0.5 and bottom 0.25 on H = 150: topPx 60, bottomPx 30, so y =
// 30, height 90, and the bottom edge is at 120. x and width are kept, so refreshParts can set them
// first and call this afterwards.
void RangeBand::layout()
{
    const auto h = static_cast<float> (fullHeight);
    const int topPx = std::max (0, static_cast<int> ((1.0f - top) * edgeTravel * h));
    const int bottomPx = std::max (0, static_cast<int> (h * bottom * edgeTravel));
    setBounds (getX(), topPx - bottomPx, getWidth(), std::max (0, fullHeight - topPx));
}

void RangeBand::setMuteShown (bool shown)
{
    muteShown = shown;
    repaint();
}

void RangeBand::paint (juce::Graphics& g)
{
    // Boxes under two pixels in either direction draw nothing.
    const int w = getWidth(), h = getHeight();
    if (w < 2 || h < 2)
        return;
    // Fills inside a one-pixel margin, leaving a gap between neighbouring boxes.
    if (w > 2 && h > 2)
    {
        g.setColour (boxColour);
        g.fillRect (1, 1, w - 2, h - 2);
    }
    if (muteShown && muteImage != nullptr)
    {
        // The icon is square, the smallest of width, height and the cap, centred vertically in a
        // strip inset two pixels at each side.
        const int s = std::min ({ w, h, maxMuteSize });
        muteImage->drawWithin (g, juce::Rectangle<int> (2, h / 2 - s / 2, w - 4, s).toFloat(), juce::RectanglePlacement::centred, muteOpacity);
    }
}

//==============================================================================
VuBand::VuBand() { ignoreMouse (*this); }

void VuBand::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The bar is at least four pixels tall even at zero level.
    const int bar = std::max (4, static_cast<int> (static_cast<float> (h) * level));
    // Floor of two keeps the gradient stop ratios below from dividing by zero.
    const int w2 = std::max (2, w - 2);
    // Removes the box's lift so the bar ends two pixels above the lifted bottom edge. For example,
    // with h 150, level 0.6 and bottom 0.25: bar 90, lift 30, l = 56, filled from y 62 to 118.
    const int l = bar - static_cast<int> (static_cast<float> (h) * bottom * edgeTravel) - 4;
    if (l <= 0 || w - 2 <= 0)
        return;

    // Transparent at both sides and solid between the stops, giving the bar soft side edges.
    juce::ColourGradient gradient (juce::Colours::transparentBlack, 1.0f, 0.0f, juce::Colours::transparentBlack, static_cast<float> (w - 2), 0.0f, false);
    gradient.addColour (2.0 / w2, levelLow);
    gradient.addColour (static_cast<double> (w2 - 2) / w2, levelHigh);
    g.setGradientFill (gradient);
    g.fillRect (1, h - bar + 2, w - 2, l);
}

//==============================================================================
GainReductionBand::GainReductionBand() { ignoreMouse (*this); }

void GainReductionBand::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // A gain above 1 gives a negative reduction, so depth < 1 and nothing is drawn.
    const float reduction = 1.0f - gain;
    const int half = w / 2;
    // The bar is at most 20 pixels wide, centred in the column.
    const int bw = std::min (half, 20);
    const int x0 = half - bw / 2;
    const int depth = static_cast<int> (static_cast<float> (h) * reduction);
    if (w <= 0 || depth < 1 || bw <= 0)
        return;

    // Yellow for a light reduction, red from a quarter on.
    const float green = reduction < 0.15f ? 1.0f : (reduction < 0.25f ? 1.0f - (reduction - 0.15f) * 10.0f : 0.0f);
    const auto colour = juce::Colour (static_cast<juce::uint8> (255), static_cast<juce::uint8> (green * 255.0f), static_cast<juce::uint8> (0),
                                      static_cast<juce::uint8> (0x99));
    juce::ColourGradient gradient (juce::Colours::transparentBlack, static_cast<float> (x0), 0.0f, juce::Colours::transparentBlack,
                                   static_cast<float> (half + bw / 2), 0.0f, false);
    // The two stops fade the bar's side edges over about two pixels each.
    gradient.addColour (2.0 / bw, colour);
    gradient.addColour (static_cast<double> (bw - 2) / bw, colour);
    g.setGradientFill (gradient);
    g.fillRect (x0, 0, bw, depth);
}

//==============================================================================
FrequencyCursor::FrequencyCursor (int cursorIndex) : index (cursorIndex) { ignoreMouse (*this); }

void FrequencyCursor::setPosition (float newPosition)
{
    position = newPosition;
    // The flag lets refreshParts re-place the parts once per change instead of on every refresh.
    changed = true;
}

bool FrequencyCursor::takeChanged() noexcept
{
    // Returns the flag and clears it in one step.
    return std::exchange (changed, false);
}

//==============================================================================
PluginMultibandView::PluginMultibandView (PluginObjectListener* listener, int x, int y)
    : PluginObjectView (listener),
      spectrumImage (juce::Image::ARGB, width - plotLeft, height - scaleHeight, true)
{
    // Must precede renderBackground, which sizes its image from the component's bounds.
    setBounds (x, y, width, height);

    const int plotHeight = height - scaleHeight;
    // Until the first refreshParts, the plot's 231 pixels are split into three 77-pixel columns.
    const int pw = (width - plotLeft) / 3;
    // Children added later paint on top: gain bars over level bars over boxes.
    for (int k = 0; k < 3; ++k)
    {
        rangeBands[static_cast<size_t> (k)].setBounds (plotLeft + k * pw, 0, pw, plotHeight);
        addAndMakeVisible (rangeBands[static_cast<size_t> (k)]);
    }
    for (int k = 0; k < 3; ++k)
    {
        vuBands[static_cast<size_t> (k)].setBounds (plotLeft + k * pw, 0, pw, plotHeight);
        addAndMakeVisible (vuBands[static_cast<size_t> (k)]);
    }
    for (int k = 0; k < 3; ++k)
    {
        gainBands[static_cast<size_t> (k)].setBounds (plotLeft + k * pw, 0, pw, plotHeight);
        addAndMakeVisible (gainBands[static_cast<size_t> (k)]);
    }
    cursors[0].setBounds (pw + firstCursorOffset, 0, cursorWidth, plotHeight);
    cursors[1].setBounds (2 * pw + firstCursorOffset, 0, cursorWidth, plotHeight);
    addAndMakeVisible (cursors[0]);
    addAndMakeVisible (cursors[1]);

    // Drawn once; the grid and labels never change with values.
    renderBackground();
}

// Each breakpoint segment maps linearly into one eleventh of the axis. For example, 1000 Hz lies
// in segment 6 (600..1200), giving (6 + 400/600) / 11 ≈ 0.606. Above 10 kHz the last segment is
// extended linearly, so 20 kHz gives exactly 1, and 0 Hz or less gives 0.
float PluginMultibandView::frequencyToPosition (float hz)
{
    const auto segments = static_cast<float> (numSegments);
    if (hz > breakpoints[10])
        return 10.0f / segments + (hz - breakpoints[10]) / breakpoints[10] / segments;
    for (size_t k = 0; k < 10; ++k)
        if (breakpoints[k] < hz && hz <= breakpoints[k + 1])
            return static_cast<float> (k) / segments + (hz - breakpoints[k]) / (breakpoints[k + 1] - breakpoints[k]) / segments;
    return 0.0f;
}

float PluginMultibandView::positionToFrequency (float x) const
{
    // Here x is in view coordinates; plotLeft is removed before lookup.
    const float segment = static_cast<float> (getWidth() - plotLeft) / static_cast<float> (numSegments);
    // Clamped to the plot. For example, x = 62 gives e = 42, which falls in segment 2 (21..42), so
    // the result is 40 Hz. e = 0 matches no segment and returns 0.
    const float e = std::clamp (x - static_cast<float> (plotLeft), 0.0f, segment * static_cast<float> (numSegments));
    for (size_t k = 1; k <= static_cast<size_t> (numSegments); ++k)
    {
        const float start = static_cast<float> (k - 1) * segment;
        if (start < e && e <= static_cast<float> (k) * segment)
            return breakpoints[k - 1] + (e - start) / segment * (breakpoints[k] - breakpoints[k - 1]);
    }
    return 0.0f;
}

//==============================================================================
void PluginMultibandView::setCursorPosition (int cursor, float position)
{
    // Only two grips exist; other indices are ignored.
    if (cursor >= 0 && cursor < 2)
        cursors[static_cast<size_t> (cursor)].setPosition (position);
}

void PluginMultibandView::setBandTop (int band, float top)
{
    if (band >= 0 && band < 3)
        rangeBands[static_cast<size_t> (band)].setTop (top);
}

void PluginMultibandView::setBandBottom (int band, float bottom)
{
    if (band < 0 || band >= 3)
        return;
    rangeBands[static_cast<size_t> (band)].setBottom (bottom);
    // The level bar needs the same lift so its lower end follows the box.
    vuBands[static_cast<size_t> (band)].setBottom (bottom);
}

void PluginMultibandView::setBandLevel (int band, float level)
{
    if (band >= 0 && band < 3)
        vuBands[static_cast<size_t> (band)].setLevel (level);
}

void PluginMultibandView::setBandGain (int band, float gain)
{
    if (band >= 0 && band < 3)
        gainBands[static_cast<size_t> (band)].setGain (gain);
}

void PluginMultibandView::setSoloState (int state)
{
    soloState = state;
    // A soloed band hides the other two: state 1 mutes bands 1 and 2, state 2 mutes 0 and 2, state
    // 3 mutes 0 and 1. Any other value shows no band as muted.
    rangeBands[0].setMuteShown (state == 2 || state == 3);
    rangeBands[1].setMuteShown (state == 1 || state == 3);
    rangeBands[2].setMuteShown (state == 1 || state == 2);
}

void PluginMultibandView::setSpectrumVisible (bool visible)
{
    spectrumOn = visible;
    // Gain-reduction bars stay visible in both modes.
    for (auto& band : vuBands)
        band.setVisible (! visible);
}

void PluginMultibandView::renderSpectrum (const std::array<float, numSpectrumBands>& levels)
{
    for (size_t i = 0; i < shownLevels.size(); ++i)
    {
        const float step = levels[i] - shownLevels[i];
        // For example, shown 20 dB rising to 40 gives 38, while shown 40 falling to 20 gives 39.4.
        shownLevels[i] += step * (step > 0.0f ? spectrumRise : spectrumFall);
    }

    // Cleared each call, because the outline is only stroked over the previous frame otherwise.
    spectrumImage.clear (spectrumImage.getBounds());
    const auto w = static_cast<float> (spectrumImage.getWidth());
    const auto h = static_cast<float> (spectrumImage.getHeight());
    // Maps 10 dB to the bottom edge and 60 dB to the top. For example, with h 150, 35 dB gives y
    // 75.
    auto yOf = [h] (float db) { return h - (db - spectrumFloor) * h / spectrumSpan; };

    // A closed outline whose only edge inside the image is the spectrum's top.
    juce::Path path;
    path.startNewSubPath (-spectrumOutside, -spectrumOutside);
    path.lineTo (-spectrumOutside, yOf (shownLevels[0]));
    float x = 0.0f;
    for (size_t i = 0; i < shownLevels.size(); ++i)
    {
        // Points sit at the right end of each band's slot, so the last lands exactly on the
        // image's right edge.
        x = static_cast<float> (i + 1) * w / static_cast<float> (numSpectrumBands);
        path.lineTo (x, yOf (shownLevels[i]));
    }
    path.lineTo (x + spectrumOutside, yOf (shownLevels.back()));
    path.lineTo (x + spectrumOutside, h + spectrumOutside);
    path.lineTo (-spectrumOutside, h + spectrumOutside);
    path.closeSubPath();

    juce::Graphics g (spectrumImage);
    g.setColour (spectrumColour);
    // Only stroked, not filled; the rounded corners smooth the steps between bands.
    g.strokePath (path.createPathWithRoundedCorners (20.0f), juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void PluginMultibandView::refreshParts()
{
    const bool moved0 = cursors[0].takeChanged();
    const bool moved1 = cursors[1].takeChanged();
    if (moved0 || moved1)
    {
        // Here pw is the whole plot's width, not one column.
        const int pw = getWidth() - plotLeft;
        const int plotHeight = getHeight() - scaleHeight;
        // The grips' normalised positions become pixel offsets of the two borders from the plot's
        // left edge.
        const int d = static_cast<int> (static_cast<float> (pw) * cursors[0].getPosition());
        const int e = static_cast<int> (static_cast<float> (pw) * cursors[1].getPosition());
        cursors[0].setTopLeftPosition (d + cursorOffset, cursors[0].getY());
        cursors[1].setTopLeftPosition (e + cursorOffset, cursors[1].getY());

        // Borders out of order (the coupling has not run yet) give an empty box.
        const std::array<juce::Rectangle<int>, 3> boxes { juce::Rectangle<int> (plotLeft, 0, std::max (0, d), plotHeight),
                                                           juce::Rectangle<int> (d + plotLeft, 0, std::max (0, e - d), plotHeight),
                                                           juce::Rectangle<int> (e + plotLeft, 0, std::max (0, pw - e), plotHeight) };
        for (size_t k = 0; k < 3; ++k)
        {
            rangeBands[k].setBounds (boxes[k]);
            // Restores the box's y and height from its top and bottom values after setBounds
            // replaced them.
            rangeBands[k].layout();
            // The bars take the box's columns but keep their own full heights.
            vuBands[k].setBounds (boxes[k].getX(), 0, boxes[k].getWidth(), vuBands[k].getHeight());
            gainBands[k].setBounds (boxes[k].getX(), 0, boxes[k].getWidth(), gainBands[k].getHeight());
        }
    }

    // Repainting the bars also brings the spectrum behind them to the screen.
    for (auto& band : vuBands)
        band.repaint();
    for (auto& band : gainBands)
        band.repaint();
}

int PluginMultibandView::takeClickedBand() noexcept
{
    // Returns the 1-based band of the last press and clears it, so the same click is read once.
    return std::exchange (clickedBand, 0);
}

//==============================================================================
void PluginMultibandView::renderBackground()
{
    const int w = getWidth(), h = getHeight();
    background = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (background);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.fillAll (juce::Colours::black);

    // Column width between vertical grid lines; o below is the spacing of the six horizontal
    // divisions.
    const float m = static_cast<float> (w - plotLeft) / static_cast<float> (numSegments);
    const float o = static_cast<float> (h - scaleHeight) / 6.0f;
    const float dashes[] = { 3.0f, 2.0f };

    g.setColour (gridColour);
    for (int i = 0; i <= numSegments; ++i)
    {
        const float x = static_cast<float> (plotLeft) + static_cast<float> (i) * m;
        g.drawDashedLine ({ x, 0.5f, x, static_cast<float> (h - scaleHeight) }, dashes, 2, 1.0f);
    }
    for (int i = 0; i <= 6; ++i)
    {
        // The half-pixel offset centres the one-pixel dashed lines on pixel rows.
        const float y = static_cast<float> (i) * o + 0.5f;
        g.drawDashedLine ({ static_cast<float> (plotLeft), y, static_cast<float> (w), y }, dashes, 2, 1.0f);
    }

    g.setColour (scaleColour);
    g.setFont (makeArialFont (scaleFontHeight));
    const char* const levels[] = { "-5", "-10", "-15", "-20", "-25", "-30" };
    for (int i = 0; i < 6; ++i)
        g.drawText (levels[i], 0, static_cast<int> (static_cast<float> (i) * o + static_cast<float> (static_cast<int> (o / 2.0f))), plotLeft,
                    static_cast<int> (o), juce::Justification::centred);

    const char* const frequencies[] = { "20", "40", "80", "150", "300", "600", "1.2k", "2.5k", "5k", "10k" };
    for (int j = 0; j < 10; ++j)
        g.drawFittedText (frequencies[j], static_cast<int> (static_cast<float> (j) * m + static_cast<float> (static_cast<int> (m / 2.0f + 23.0f))),
                          h - scaleHeight + 1, static_cast<int> (m - 6.0f), scaleHeight, juce::Justification::centred, 1);
}

void PluginMultibandView::paint (juce::Graphics& g)
{
    g.drawImageAt (background, 0, 0);
    if (spectrumOn)
        g.drawImage (spectrumImage, plotLeft, 0, getWidth() - plotLeft, getHeight() - scaleHeight, 0, 0, spectrumImage.getWidth(),
                     spectrumImage.getHeight());
    // Runs before the children paint, so they cover the outline where they overlap.
    paintSelection (g);
}

void PluginMultibandView::report()
{
    // The listener reads the new state back through the view's getters.
    if (auto* l = getListener())
        l->valueChanged (this);
}

void PluginMultibandView::mouseMove (const juce::MouseEvent& e)
{
    const int x = e.x, y = e.y;
    // Grips take precedence over edges, and edges over box middles.
    auto cursor = juce::MouseCursor::NormalCursor;
    if (inCursor (cursors[0].getBounds(), x, y) || inCursor (cursors[1].getBounds(), x, y))
        cursor = juce::MouseCursor::LeftRightResizeCursor;
    else if (std::any_of (rangeBands.begin(), rangeBands.end(), [x, y] (const RangeBand& b) {
                 return inTopZone (b.getBounds(), x, y) || inBottomZone (b.getBounds(), x, y);
             }))
        cursor = juce::MouseCursor::UpDownResizeCursor;
    else if (std::any_of (rangeBands.begin(), rangeBands.end(), [x, y] (const RangeBand& b) { return inMiddle (b.getBounds(), x, y); }))
        cursor = juce::MouseCursor::CrosshairCursor;
    setMouseCursor (cursor);
}

void PluginMultibandView::mouseDown (const juce::MouseEvent& e)
{
    const int x = e.x, y = e.y;
    for (auto& grip : cursors)
    {
        if (inCursor (grip.getBounds(), x, y))
        {
            // A grip press starts a drag and is not reported until the first drag step.
            draggedCursor = &grip;
            return;
        }
    }

    // A later box takes an edge from an earlier one; every box whose middle holds the
    // press reports a click.
    for (auto& band : rangeBands)
    {
        if (inTopZone (band.getBounds(), x, y))
            topEdgeBand = &band;
        else if (inBottomZone (band.getBounds(), x, y))
            bottomEdgeBand = &band;
    }
    for (auto& band : rangeBands)
    {
        if (inMiddle (band.getBounds(), x, y))
        {
            // Stored 1-based so that 0 can mean no click.
            clickedBand = band.getIndex() + 1;
            report();
        }
    }
}

void PluginMultibandView::mouseDrag (const juce::MouseEvent& e)
{
    // Ignores presses that have not yet moved.
    if (e.getDistanceFromDragStart() < 1)
        return;

    const auto y = static_cast<float> (e.y);
    if (draggedCursor != nullptr)
    {
        // Only the frequency is stored here; the grip's pixel position changes when the controller
        // calls setCursorPosition and refreshParts.
        draggedCursor->setFrequency (positionToFrequency (static_cast<float> (e.x)));
    }
    else if (topEdgeBand != nullptr)
    {
        // Solves layout's top-edge formula for the mouse y. For example, with H 150, bottom 0.25
        // and y 60: 60 / 120 + 0.25 = 0.75, so top becomes 0.25.
        const float t = std::clamp (y / (static_cast<float> (topEdgeBand->getFullHeight()) * edgeTravel) + topEdgeBand->getBottom(), 0.0f, 1.0f);
        topEdgeBand->setTop (1.0f - t);
    }
    else if (bottomEdgeBand != nullptr)
    {
        // For example, with H 150 and y 120: t = 0.8, so bottom becomes 0.2.
        const float t = std::clamp (y / static_cast<float> (bottomEdgeBand->getFullHeight()), 0.0f, 1.0f);
        bottomEdgeBand->setBottom (1.0f - t);
    }
    else
    {
        // A press that hit neither a grip nor an edge drags nothing and reports nothing.
        return;
    }
    report();
}

void PluginMultibandView::mouseUp (const juce::MouseEvent&)
{
    // Clears every drag target, so the next press starts fresh.
    draggedCursor = nullptr;
    topEdgeBand = nullptr;
    bottomEdgeBand = nullptr;
}

} // namespace velta
