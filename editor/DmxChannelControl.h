#pragma once

// The channel strips of the main page: one fader per DMX channel with its name (the
// channel number, or the name of the fixture that starts there), its fixture label and
// its value text. Besides setting one value, the strips carry the channel selection the
// rest of the editor works on: a click selects, shift selects a range from the channel
// clicked last, ctrl adds or (released without moving) removes, a double click selects
// one function across all fixtures of a type, and dragging a selected strip moves every
// selected channel. The selection lives in the channel parameters, so it survives page
// switches and is shared with macros and the global controls.
//
// Message thread, apart from Observer::update: crossfades and oscillators change channel
// values on the audio thread, which only sets atomic flags; the page's 30 ms refresh
// redraws the shown strips that changed, however many notifications came.

#include "editor/PluginEnumControl.h"

namespace velta
{

class DmxChannelController;
class DmxChannelParam;
class XYControl;

// The events a strip sends its controller.
struct ChannelEvent
{
    enum : int
    {
        doubleClick = 0,   // select the same function across the fixtures of one type
        press = 1,         // select this channel
        clearOthers = 2,   // a plain press on an unselected channel drops the selection first
        rangePress = 3,    // shift: select from the last clicked channel to this one
        drag = 4,          // every selected channel follows this strip
        ctrlRelease = 5    // ctrl released on a selected channel without moving: deselect it
    };
};

class DmxChannelView : public PluginEnumView
{
public:
    DmxChannelView (DmxChannelController& controller, DmxChannelParam& param, const std::string& graphicFile, int x, int y, float value);

    // Stops being the selection's anchor.
    ~DmxChannelView() override;

    DmxChannelParam& getChannel() const noexcept { return channelParam; }

    // The strip clicked last, which a shift-click extends from; null when none is open.
    static DmxChannelView* getAnchor() noexcept;
    static void setAnchor (DmxChannelView* view) noexcept;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    int countSelectedOnPage() const;
    void send (int code);

    DmxChannelController& controller;
    DmxChannelParam& channelParam;
    bool dragged = false;
    bool wasSelected = false;
    bool selectionChanged = false;
};

class DmxChannelController : public PluginParamController
{
public:
    // Name label 17 pixels above the strip; fixture and value labels below it, 8 pixels
    // wider on each side.
    static constexpr int nameOffsetY = -17;
    static constexpr int valueOffsetY = 155;
    static constexpr int fixtureLabelRise = 12;
    static constexpr int labelOverhang = 8;
    static constexpr int labelHeight = 17;
    static constexpr int nameLabelHeight = 15;
    // Neighbouring strips stand this far apart; a fixture's name spans its strips.
    static constexpr int stripPitch = 46;
    static constexpr int nameInset = 10;
    static constexpr juce::uint32 textColour = 0xFFE0E0E0;
    static constexpr juce::uint32 fixtureNameColour = 0xFFDC9E66;

    DmxChannelController (PluginViewContainer& container, CompoundModule& root, DmxChannelParam& param, int x, int y, XYControl* xyModule);
    ~DmxChannelController() override;

    void updateView (int index) override;

    // Any notification marks the strip dirty; a selection change (18) also marks the
    // page's selection controls for the refresh. Any thread.
    void update (Observable* source, int code) override;

    void beginChange (PluginObjectView* view) override;
    void valueChanged (PluginObjectView* view) override;
    void endChange (PluginObjectView* view) override;
    void viewEvent (PluginObjectView* view, int code) override;
    void viewMoved (PluginObjectView* view, int x, int y) override;

    PluginObjectView* getMainView() const noexcept override;

    DmxChannelView* getView() const noexcept { return view; }
    DmxChannelParam& getChannel() const noexcept { return channel; }
    PluginLabelView* getNameLabel() const noexcept { return nameLabel; }
    PluginLabelView* getFixtureLabel() const noexcept { return fixtureLabel; }
    PluginLabelView* getValueLabel() const noexcept { return valueLabel; }

    // The name label spans the fixture's strips: the channel's own name over two strips
    // when it is a number, else the fixture's name left aligned over every following
    // strip without a name.
    void updateNameLabel();

    // The X-Y pad's axes take part in presets exactly while no selected fixture has a
    // pan or tilt channel.
    void updatePanTiltActive();

    // The channel strips of the page, in the page's order; only the selected ones.
    std::vector<DmxChannelView*> channelViews() const;
    std::vector<DmxChannelView*> selectedViews() const;

private:
    void select (DmxChannelView& v, bool on);

    DmxChannelParam& channel;
    XYControl* xyModule = nullptr;
    DmxChannelView* view = nullptr;
    PluginLabelView* nameLabel = nullptr;
    PluginLabelView* fixtureLabel = nullptr;
    PluginLabelView* valueLabel = nullptr;
    int nameOffsetX = 0;
    std::atomic<bool> selectionDirty { false };
};

} // namespace velta
