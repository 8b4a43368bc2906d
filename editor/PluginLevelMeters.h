#pragma once

// The meter controls. A level parameter (VuParam) is shown as a bar meter drawn from a
// skin strip (two frames: unlit and lit, the lit part cut to the level; any other count:
// one frame per step) or as a plain green bar; a StringVuParam as a dB figure in a small
// label with a peak hold that falls back. Meters are display-only: neither controller
// ever changes its parameter. Message thread, apart from Observer::update.

#include "editor/PluginParamController.h"

#include <atomic>
#include <string>

namespace velta
{

class StringVuParam;
class VuParam;

class PluginVuMeterView : public PluginObjectView
{
public:
    // A meter without a size of its own (no frames and no size from the preferences):
    // a slim bar.
    static constexpr int defaultBarWidth = 10;
    static constexpr int defaultBarHeight = 100;

    // drawBar: the plain bar, sized (w, h). Otherwise the strip of graphicFile, sized by
    // one frame; a strip the resources do not hold draws the plain bar too, sized (w, h)
    // when both are given, else the default bar. curve: 1 cube root, 2 cube, else linear.
    PluginVuMeterView (PluginObjectListener* listener, const std::string& graphicFile, int x, int y, float value, int curve,
                       bool directionDown, bool drawBar, int w, int h);

    // Stores the normalised value and repaints.
    void showValue (float value);

    bool isDrawMode() const noexcept { return drawMode; }
    bool isDirectionDown() const noexcept { return directionDown; }
    int getCurve() const noexcept { return curve; }

    // Whether the view paints the plain bar (draw mode, or a strip without frames).
    bool drawsBar() const noexcept;

    // The strip's first frame; none without frames.
    const juce::Image* getFrame() override;

    void paint (juce::Graphics& g) override;

private:
    void paintBar (juce::Graphics& g, float shown) const;
    void paintStrip (juce::Graphics& g, float shown) const;

    int curve = 0;
    bool directionDown = false;
    bool drawMode = false;
};

class PluginVuMeterController : public PluginParamController
{
public:
    // The skin named when the panel record names none (or the knob strip).
    static constexpr const char* defaultGraphic = "Meters/m-meterLED1-037.png";

    // Builds the meter (and, when the panel record asks, its value label below) on
    // container at (x, y).
    PluginVuMeterController (PluginViewContainer& container, CompoundModule& root, VuParam& param, int x, int y,
                             ADspParamListener* listener);
    ~PluginVuMeterController() override;

    // Each read moves the level one fall-back step. A meter is read after its level
    // changed, and then on every refresh while it holds or falls, until it shows the
    // same as the refresh before: without new blocks it still comes to rest.
    void updateView (int index) override;

    void valueChanged (PluginObjectView*) override {}
    void viewMoved (PluginObjectView* view, int x, int y) override;
    void imageChanged (PluginObjectView* view, const std::string& fileName) override;

    PluginObjectView* getMainView() const noexcept override;
    PluginVuMeterView* getView() const noexcept { return view; }
    PluginLabelView* getValueLabel() const noexcept { return valueLabel; }
    VuParam& getLevelParam() const noexcept { return level; }

private:
    void placeLabel (int x, int y);

    VuParam& level;
    PluginVuMeterView* view = nullptr;
    PluginLabelView* valueLabel = nullptr;
    bool settled = false;
};

class PluginStringVuController : public PluginParamController
{
public:
    static constexpr double fallPerRefresh = 0.02;  // of linear amplitude: 1.0 to 0 in 50 refreshes

    // The level label (40 x 15 at (x, y)) only when the panel record asks for the value;
    // without it the controller shows nothing.
    PluginStringVuController (PluginViewContainer& container, CompoundModule& root, StringVuParam& param, int x, int y,
                              ADspParamListener* listener);
    ~PluginStringVuController() override;

    // A higher level of the parameter becomes the shown level at once, unless the
    // parameter is being edited. Any thread.
    void update (Observable* source, int code) override;

    // Without a new peak the shown level falls one step; the label shows it in dB.
    void updateView (int index) override;

    // A typed text changes nothing: the next refresh writes the level again.
    void valueChanged (PluginObjectView*) override {}
    void viewMoved (PluginObjectView* view, int x, int y) override;

    // The level label; none without it.
    PluginObjectView* getMainView() const noexcept override;

    float getShownLevel() const noexcept { return static_cast<float> (shownLevel.load()); }
    PluginLabelView* getValueLabel() const noexcept { return valueLabel; }

    // A level as the label shows it, in dB as a volume's text ("0.00", "-20.0", "-40",
    // silence "-480").
    static std::string levelText (float level);

private:
    StringVuParam& meter;
    PluginLabelView* valueLabel = nullptr;
    // In double precision, so that 50 steps of 0.02 take 1.0 exactly to 0.
    std::atomic<double> shownLevel { 0.0 };
    std::atomic<bool> fresh { false };
};

} // namespace velta
