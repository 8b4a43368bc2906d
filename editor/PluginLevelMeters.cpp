/*
 * Shows level parameters in two ways: a meter drawn as a bar or from an image strip, driven by
 * PluginVuMeterController, and a text readout of a string meter, driven by
 * PluginStringVuController. The meter controller repaints on a refresh while its value is dirty or
 * still moving, and stops once the shown value holds and no hold is active. The string controller
 * shares its shown level with update through atomics. A rising level replaces the shown one at
 * once; each refresh without a fresh peak lowers it by fallPerRefresh, down to 0.
 */
#include "editor/PluginLevelMeters.h"

#include "editor/ControlMaths.h"
#include "editor/EditorPrefs.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginViewContainer.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/model/ParamKinds.h"
#include "engine/graph/CompoundModule.h"
#include "modules/control/LevelParams.h"

#include <algorithm>

namespace velta
{

namespace
{
    constexpr int labelHeight = 15;
    constexpr int stringMeterWidth = 40;

    const juce::Colour barBackground { 0x80006400 };
    const juce::Colour barLit { 0xFF008000 };
    const juce::Colour barOutline { 0x80000000 };
    const juce::Colour labelColour { 0xFFFFFFFF };

    // The panel record's knob strip is no meter: such meters, and those without a
    // graphic, take the meter skin.
    constexpr const char* knobStrip = "Knobs/knob-060.png";
} // namespace

//==============================================================================
PluginVuMeterView::PluginVuMeterView (PluginObjectListener* listener, const std::string& graphicFile, int x, int y, float value, int curveNumber,
                                      bool down, bool drawBar, int w, int h)
    : PluginObjectView (listener), curve (curveNumber), directionDown (down), drawMode (drawBar)
{
    // A drawn bar takes the given size exactly, even a zero one.
    if (drawMode)
    {
        setBounds (x, y, w, h);
    }
    else
    {
        setImages (makeImages (graphicFile));
        // The strip's frame size wins; otherwise w and h are used when both are positive, and else
        // the default bar size.
        if (getImages()->hasFrames())
            setBounds (x, y, static_cast<int> (getImages()->getWidth()), static_cast<int> (getImages()->getHeight()));
        else if (w > 0 && h > 0)
            setBounds (x, y, w, h);
        else
            setBounds (x, y, defaultBarWidth, defaultBarHeight);
    }

    // The meter ignores the mouse.
    setInterceptsMouseClicks (false, false);
    showValue (value);
}

void PluginVuMeterView::showValue (float value)
{
    setValue (value);
    repaint();
}

bool PluginVuMeterView::drawsBar() const noexcept
{
    // A strip without frames is also drawn as a bar.
    return drawMode || getImages() == nullptr || ! getImages()->hasFrames();
}

const juce::Image* PluginVuMeterView::getFrame()
{
    const auto* images = getImages();
    return images != nullptr && images->hasFrames() ? &images->getFrame (0) : nullptr;
}

void PluginVuMeterView::paint (juce::Graphics& g)
{
    // The curve is applied before either kind of drawing.
    const float shown = controlmaths::applyCurve (getValue(), curve);

    if (drawsBar())
        paintBar (g, shown);
    else
        paintStrip (g, shown);

    // A drawn meter has no frame to outline.
    if (! drawMode)
        paintSelection (g);
}

void PluginVuMeterView::paintBar (juce::Graphics& g, float shown) const
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (barBackground);
    // Filled from the bottom: for h = 100 and shown = 0.3, d = 30 and the lit part spans y 70 to
    // 100.
    const int d = static_cast<int> (static_cast<float> (h) * shown);
    g.setColour (barLit);
    g.fillRect (0, h - d, w, d);
    g.setColour (barOutline);
    g.drawRect (0, h - d, w, d, 1);
}

void PluginVuMeterView::paintStrip (juce::Graphics& g, float shown) const
{
    const auto* images = getImages();
    const int w = getWidth(), h = getHeight();

    // Strips without exactly two frames show the one frame that getFrameAt picks for the level.
    if (images->getNumFrames() != 2)
    {
        const auto& frame = images->getFrameAt (shown);
        g.drawImageAt (frame, 0, 0);
        return;
    }

    // Unlit, then the lit frame over the part the level reaches.
    g.drawImageAt (images->getFrame (0), 0, 0);
    juce::Rectangle<int> lit;
    // Down meters light from the top for 1 - shown, clamped: h = 80 and shown = 0.25 light 60
    // pixels. Wide meters light from the left; the rest light from the bottom.
    if (directionDown)
        lit = { 0, 0, w, static_cast<int> (static_cast<float> (h) * std::clamp (1.0f - shown, 0.0f, 1.0f)) };
    else if (w > h)
        lit = { 0, 0, static_cast<int> (static_cast<float> (w) * shown), h };
    else
    {
        const int d = static_cast<int> (static_cast<float> (h) * shown);
        lit = { 0, h - d, w, d };
    }
    // A level of 0 leaves the rectangle empty, so only the unlit frame shows.
    if (! lit.isEmpty())
        g.drawImage (images->getFrame (1), lit.getX(), lit.getY(), lit.getWidth(), lit.getHeight(), lit.getX(), lit.getY(), lit.getWidth(),
                     lit.getHeight());
}

//==============================================================================
PluginVuMeterController::PluginVuMeterController (PluginViewContainer& page, CompoundModule& engineRoot, VuParam& p, int x, int y,
                                                  ADspParamListener* userListener)
    : PluginParamController (page, engineRoot, p, userListener), level (p)
{
    auto graphicFile = getGraphicFile();
    // Meters whose record names the knob strip, or no graphic at all, get defaultGraphic.
    if (graphicFile.empty() || graphicFile == knobStrip)
        graphicFile = defaultGraphic;

    const auto prefs = readMeterPrefs (getGuiPrefsText(), param.getName());
    view = container.addView (std::make_unique<PluginVuMeterView> (this, graphicFile, x, y, level.getPosition(), param.getCurve(),
                                                                   level.isDirectionDown(), prefs.draw != 0, prefs.w, prefs.h));
    view->setControlType (getTweakControlType());

    if (getShowValue())
        valueLabel = container.addView (std::make_unique<PluginLabelView> (this, 0, 0, view->getWidth(), labelHeight, param.getValueText (false), false,
                                                                            labelColour, 0.0f, false));
    placeLabel (x, y);

    addShown (view);
    addShown (valueLabel);
    startObserving();
}

PluginVuMeterController::~PluginVuMeterController()
{
    stopObserving();
}

void PluginVuMeterController::placeLabel (int x, int y)
{
    // The label, as wide as the meter, starts half a meter width left of it and sits just under
    // it: a 20-wide meter at x = 100 puts the label at x = 90.
    moveLabel (valueLabel, x - view->getWidth() / 2, y + view->getHeight());
}

PluginObjectView* PluginVuMeterController::getMainView() const noexcept
{
    return view;
}

void PluginVuMeterController::updateView (int)
{
    // A refresh is skipped only when nothing marked the meter dirty and the last refresh found it
    // settled.
    if (! takeDirty() && settled)
        return;

    const float shown = level.getNormalisedValue();
    // Compares the new value with the one shown before this refresh: an unchanged value with no
    // hold settles the meter, so later refreshes skip until it is marked dirty again.
    settled = shown == view->getValue() && ! level.isHolding();
    view->showValue (shown);
    showValueText (valueLabel);
}

void PluginVuMeterController::viewMoved (PluginObjectView* v, int x, int y)
{
    if (v != view)
        return;
    view->setTopLeftPosition (x, y);
    placeLabel (x, y);
    storePosition (x, y);
}

void PluginVuMeterController::imageChanged (PluginObjectView* v, const std::string& fileName)
{
    // The view keeps its strip until the page is built again.
    if (v == view)
        root.setGraphicFile (&param, fileName);
}

//==============================================================================
PluginStringVuController::PluginStringVuController (PluginViewContainer& page, CompoundModule& engineRoot, StringVuParam& p, int x, int y,
                                                    ADspParamListener* userListener)
    : PluginParamController (page, engineRoot, p, userListener), meter (p)
{
    // Starts from the current level, so the first refresh does not rise from 0.
    shownLevel.store (meter.getLevel());

    if (getShowValue())
    {
        valueLabel = container.addView (std::make_unique<PluginLabelView> (this, x, y, stringMeterWidth, labelHeight, param.getValueText (false), true,
                                                                            labelColour, 0.0f, false));
        valueLabel->setText (meter.getText());
    }

    addShown (valueLabel);
    startObserving();
}

PluginStringVuController::~PluginStringVuController()
{
    stopObserving();
}

void PluginStringVuController::update (Observable* source, int)
{
    // Levels that arrive while a gesture is active on the parameter are ignored.
    if (source != &param || param.isGestureActive())
        return;

    const double newLevel = meter.getLevel();
    double shown = shownLevel.load();
    // Only raises the shown level. A failed exchange reloads shown, so when another caller has
    // stored a higher level the loop ends without writing.
    while (newLevel > shown)
    {
        if (shownLevel.compare_exchange_weak (shown, newLevel))
        {
            // Marks the peak, so the next refresh shows it without lowering it.
            fresh.store (true);
            return;
        }
    }
}

PluginObjectView* PluginStringVuController::getMainView() const noexcept
{
    return valueLabel;
}

void PluginStringVuController::updateView (int)
{
    // Clears the mark, so the fall starts again on the refresh after a peak.
    if (! fresh.exchange (false))
    {
        // A peak that arrives meanwhile stands.
        double shown = shownLevel.load();
        shownLevel.compare_exchange_strong (shown, std::max (0.0, shown - fallPerRefresh));
    }

    if (valueLabel != nullptr)
        valueLabel->setText (levelText (getShownLevel()));
}

void PluginStringVuController::viewMoved (PluginObjectView* v, int x, int y)
{
    if (v == nullptr || v != valueLabel)
        return;
    moveLabel (valueLabel, x, y);
    storePosition (x, y);
}

std::string PluginStringVuController::levelText (float level)
{
    // Turns the level into decibels and then into text.
    return formatDecibels (levelToDecibels (level));
}

} // namespace velta
