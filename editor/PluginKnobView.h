#pragma once

// The image-strip control: a knob, a fader or a button drawn from the frames of a skin
// strip (or, without one, as a vector knob or button), which takes the mouse by its
// control type. The enum view, the channel fader and the naming buttons build on it.
// Message thread only.

#include "editor/PluginObject.h"

#include <memory>
#include <optional>
#include <string>

namespace velta
{

class ADspParam;

// What a confirm button shows before it acts: a message when there is nothing to act
// on, else a question whose OK lets it act.
struct KnobConfirmation
{
    bool isQuestion = false;
    std::string title;
    std::string text;
};

// For the buttons "DeleteBank", "DeletePreset" and "OverwrtPst"; none for other names.
std::optional<KnobConfirmation> knobConfirmation (const std::string& paramName, bool bankHighlighted, bool presetHighlighted);

class PluginKnobView : public PluginObjectView
{
public:
    // Draw modes.
    static constexpr int drawStrip = 0;
    static constexpr int drawVectorKnob = 1;
    static constexpr int drawVectorButton = 2;

    // param may be null (the dialog's buttons). With a graphic file the view shows its
    // strip, sized (w, h) when w is 1 or more and one frame's size otherwise; without
    // one it is a vector knob of (w, h).
    PluginKnobView (PluginObjectListener* listener, ADspParam* param, const std::string& graphicFile, int x, int y, float value,
                    int drawMode, int w, int h, juce::Colour colour);

    ADspParam* getParam() const noexcept { return param; }
    int getFrameCount() const noexcept { return frameCount; }
    int getDrawMode() const noexcept { return drawMode; }
    int getCurve() const noexcept { return curve; }

    // The strip that shows a selected parameter; the plain strip when the graphic file
    // has no selected variant.
    PluginImages* getSelectedStrip() const noexcept;

    // The frame paint draws for the current value, or none.
    const juce::Image* getFrame() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    // The start of every press: false when the press ends here, for an inactive view or
    // a right click (which opens the parameter menu and nothing else: no gesture begins,
    // so none is left open).
    bool beginPress (const juce::MouseEvent& e);

    // The press by control type, after beginPress.
    void pressAsKnob (const juce::MouseEvent& e);

    // A release of any type but confirm, after a momentary control went back to 0 and
    // before the gesture ends.
    virtual void released (const juce::MouseEvent& e) {}

    // The press of drag-family types: remembers where the drag starts.
    void pressToDrag (const juce::MouseEvent& e);

    // Whether this gesture started with a right click (which opened the menu only).
    bool isMenuGesture() const noexcept { return menuGesture; }

    // Whether the last press started a drag at pressPosition.
    bool pressStartedDrag() const noexcept { return dragPressed; }
    juce::Point<int> getPressPosition() const noexcept { return pressPosition; }

    // The listener's reports, when there is a listener.
    void reportBegin();
    void reportValue();
    void reportEnd();

    // The modulation-hold flag of the parameter, when there is one.
    void holdModulation (bool hold);

    void setFrameCount (int count) noexcept { frameCount = count; }

private:
    void askConfirmation();
    static void confirmationAnswered (int result, PluginKnobView* view);
    void confirmed();
    const juce::Image* frameFor (float curvedValue) const;
    void paintVectorKnob (juce::Graphics& g, float v);
    void paintVectorButton (juce::Graphics& g, float v);

    ADspParam* param = nullptr;
    float dragMinimum = 0.0f;
    float dragMaximum = 1.0f;
    float dragValue = 0.0f;
    float sensitivity = 0.0f;
    int frameCount = 0;
    int curve = 0;
    std::unique_ptr<PluginImages> selectedStrip;
    juce::Point<int> pressPosition, lastPosition;
    ADspParam* deleteEnable = nullptr;
    int drawMode = drawStrip;
    juce::Colour colour;
    bool menuGesture = false;
    bool dragPressed = false;
};

} // namespace velta
