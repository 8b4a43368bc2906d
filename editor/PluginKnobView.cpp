/*
 * Draws a parameter control from the frames of an image strip, or as a vector knob or rounded
 * button, and turns mouse gestures into listener reports according to the control type. paint
 * picks the frame from the value after the parameter's curve, and dims inactive parameters and
 * unlit one-frame buttons. A press goes through beginPress and then pressAsKnob, which reports
 * beginChange for every type except confirm; drags follow only a press that set dragPressed, and
 * mouseUp reports endChange. Confirm buttons instead find the preset control under the root
 * module, choose a message or question with knobConfirmation, and act only on an OK answer.
 */
#include "editor/PluginKnobView.h"

#include "editor/ControlMaths.h"
#include "editor/PluginUserMessage.h"
#include "editor/PluginViewContainer.h"
#include "editor/SkinNames.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ADspParam.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/PresetControl.h"

#include <algorithm>

namespace velta
{

namespace
{
    // A one-frame button is dimmed below half way; an inactive parameter's control more.
    constexpr float offButtonOpacity = 0.5f;
    // Checked before the off-button case, so an inactive one-frame button below half way is drawn
    // at 0.4, not 0.5.
    constexpr float inactiveOpacity = 0.4f;

    const juce::Colour vectorKnobBody { 0xFF303030 };

    // Caps the scaled brightness at 1, so a factor of 2.0 on a brightness of 0.7 gives 1.0 rather
    // than 1.4.
    juce::Colour scaledBrightness (juce::Colour c, float factor)
    {
        return c.withBrightness (std::min (1.0f, c.getBrightness() * factor));
    }

    // True when at least one non-null bank in the list reports itself selected; an empty list
    // gives false, so the delete-bank button then shows its message instead of the question.
    bool anyBankHighlighted (const PresetControl& control)
    {
        const auto banks = control.getBankList();
        return std::any_of (banks.begin(), banks.end(), [] (const CmPresetBank* bank) { return bank != nullptr && bank->isSelected(); });
    }
} // namespace

// The name alone decides which button this is. A delete-bank with no highlighted bank, or a preset
// button with no highlighted preset, returns a message with isQuestion false, which never reaches
// confirmed.
std::optional<KnobConfirmation> knobConfirmation (const std::string& paramName, bool bankHighlighted, bool presetHighlighted)
{
    if (paramName == "DeleteBank")
    {
        if (! bankHighlighted)
            return KnobConfirmation { false, "No bank loaded", "Please highlight a bank first!" };
        return KnobConfirmation { true, "About to permanently delete bank!",
                                  "Really delete the selected\nbank and all its presets?\n\nThis action cannot be undone!" };
    }
    if (paramName == "DeletePreset")
    {
        if (! presetHighlighted)
            return KnobConfirmation { false, "No preset loaded", "Please highlight a preset first!" };
        return KnobConfirmation { true, "About to permanently delete preset!", "Really delete the selected preset?\n\nThis action cannot be undone!" };
    }
    if (paramName == "OverwrtPst")
    {
        if (! presetHighlighted)
            return KnobConfirmation { false, "No preset loaded", "Please highlight a preset first!" };
        return KnobConfirmation { true, "Overwrite preset?", "Overwrite the selected preset\nwith the current settings?" };
    }
    return std::nullopt;
}

PluginKnobView::PluginKnobView (PluginObjectListener* listener, ADspParam* viewParam, const std::string& graphicFile, int x, int y,
                                float value, int mode, int w, int h, juce::Colour baseColour)
    : PluginObjectView (listener), param (viewParam), drawMode (mode), colour (baseColour)
{
    if (param != nullptr)
    {
        // The delete buttons arm their module's "DeleteEnable" when the user confirms.
        const auto& name = param->getName();
        // Only the two delete buttons look up DeleteEnable, and only through an owner; confirmed
        // uses deleteEnable only when it is non-null.
        if ((name == "DeleteBank" || name == "DeletePreset") && param->getOwner() != nullptr)
            deleteEnable = param->getOwner()->findParam ("DeleteEnable");
        // Kept so that paint, getFrame and dragging all map the raw value through the same curve
        // as the parameter.
        curve = param->getCurve();
    }

    if (! graphicFile.empty())
    {
        setImages (makeImages (graphicFile));
        // Taken from the plain strip once; frameFor uses this count for the selected strip too.
        frameCount = getImages()->getNumFrames();
        const auto selectedName = selectedStripName (graphicFile);
        if (! selectedName.empty())
            selectedStrip = makeImages (selectedName);

        if (w >= 1)
            setBounds (x, y, w, h);
        else
            setBounds (x, y, static_cast<int> (getImages()->getWidth()), static_cast<int> (getImages()->getHeight()));
    }
    else
    {
        // Without a graphic file the passed mode is overridden, even drawVectorButton, so a vector
        // button needs a non-empty graphic file name.
        drawMode = drawVectorKnob;
        setBounds (x, y, w, h);
    }

    setValue (value);
}

PluginImages* PluginKnobView::getSelectedStrip() const noexcept
{
    // Only sliders ship a selected variant; other strips show selection as they are.
    return selectedStrip != nullptr && selectedStrip->hasFrames() ? selectedStrip.get() : getImages();
}

const juce::Image* PluginKnobView::frameFor (float curvedValue) const
{
    // A selected parameter draws from the selected strip, which falls back to the plain one; a
    // strip without frames yields no frame, and paint then draws no image.
    const bool showSelected = param != nullptr && param->isSelected();
    const auto* strip = showSelected ? getSelectedStrip() : getImages();
    if (strip == nullptr || ! strip->hasFrames())
        return nullptr;
    return &strip->getFrameAt (controlmaths::frameCentre (curvedValue, frameCount));
}

const juce::Image* PluginKnobView::getFrame()
{
    return frameFor (controlmaths::applyCurve (getValue(), curve));
}

void PluginKnobView::paint (juce::Graphics& g)
{
    // Strip and vector knob use the curved value; the vector button gets the raw value, so its 0.5
    // threshold ignores the curve.
    const float v = controlmaths::applyCurve (getValue(), curve);

    if (drawMode == drawVectorKnob)
    {
        paintVectorKnob (g, v);
    }
    else if (drawMode == drawVectorButton)
    {
        paintVectorButton (g, getValue());
    }
    else if (const auto* frame = frameFor (v))
    {
        float opacity = 1.0f;
        if (param != nullptr && ! param->isActive())
            opacity = inactiveOpacity;
        else if (getImages() != nullptr && getImages()->getNumFrames() == 1 && v < 0.5f)
            opacity = offButtonOpacity;

        // Reset after the draw so that paintSelection below is drawn fully opaque.
        g.setOpacity (opacity);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (*frame, 0, 0, getWidth(), getHeight(), 0, 0, frame->getWidth(), frame->getHeight());
        g.setOpacity (1.0f);
    }

    // Runs in every draw mode, including when no frame was found.
    paintSelection (g);
}

// A round body 6 pixels inside the view, with a rotating grip bar and pointer; the
// pointer turns through 5.2 radians, from 2.6 left of the top to 2.6 right of it.
void PluginKnobView::paintVectorKnob (juce::Graphics& g, float v)
{
    const int w = getWidth();
    const int h = getHeight();
    // Worked size: for w = 60 the body spans x 6 to 54, with inner = 48.
    const int inner = w - 12;
    // At v = 0.5 the angle is 0 and the pointer stands straight up; v = 0 gives -2.6 and v = 1
    // gives 2.6.
    const auto turn = juce::AffineTransform::rotation (v * 5.2f - 2.6f, w / 2.0f, h / 2.0f);

    juce::Path body;
    body.addEllipse (6.0f, 6.0f, static_cast<float> (inner), static_cast<float> (h - 12));
    // The shadow is drawn before the fill, so the body covers its inner part and only the rim
    // shows.
    juce::DropShadow (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0xC0)), 5, { 2, 2 }).drawForPath (g, body);
    g.setGradientFill (juce::ColourGradient (scaledBrightness (vectorKnobBody, 2.0f), 6.0f, 6.0f, scaledBrightness (vectorKnobBody, 0.5f),
                                             static_cast<float> (inner), static_cast<float> (h - 12), false));
    g.fillPath (body);

    {
        // The saved state drops this clip at the end of the block, so the outline drawn after it
        // is not cut to the 4-pixel inset.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (4, 4, w - 8, h - 8);

        juce::Path bar;
        // Centred on the body: with inner = 48 the bar spans x 18 to 42 and the grip below spans
        // 22 to 38, both centred on w / 2 = 30.
        bar.addRectangle (static_cast<float> (inner / 4 + 6), 4.0f, static_cast<float> (inner / 2), static_cast<float> (h - 8));
        bar.applyTransform (turn);
        juce::DropShadow (juce::Colours::black, 5, {}).drawForPath (g, bar);

        juce::Path grip;
        grip.addRectangle (static_cast<float> (inner / 3 + 6), 4.0f, static_cast<float> (inner / 3), static_cast<float> (h - 8));
        grip.applyTransform (turn);
        g.setGradientFill (juce::ColourGradient (scaledBrightness (vectorKnobBody, 0.8f), 6.0f, 6.0f, scaledBrightness (vectorKnobBody, 2.0f),
                                                 static_cast<float> (inner), static_cast<float> (h - 12), false));
        g.fillPath (grip);

        g.setColour (juce::Colours::white);
        auto top = juce::Point<float> (w / 2.0f, 6.0f).transformedBy (turn);
        // The pointer runs from the body's top edge down a third of its height: for h = 60 it ends
        // at y = 48 / 3 + 6 = 22 before rotation.
        auto bottom = juce::Point<float> (w / 2.0f, static_cast<float> ((h - 12) / 3 + 6)).transformedBy (turn);
        g.drawLine ({ top, bottom }, 1.0f);
    }

    g.setColour (juce::Colour (0x80000000));
    g.drawEllipse (6.0f, 6.0f, static_cast<float> (inner), static_cast<float> (h - 12), 1.0f);
}

// A rounded button lit from its upper left; below half way it is dark.
void PluginKnobView::paintVectorButton (juce::Graphics& g, float v)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    constexpr float corner = 12.0f;
    const juce::Rectangle<float> area (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    juce::ColourGradient fill;
    // The gradient is radial, centred a third of the way across and down; when lit, the added stop
    // at 0.2 keeps the full colour around that centre.
    if (v < 0.5f)
    {
        fill = juce::ColourGradient (colour.withBrightness (0.4f), w / 3.0f, h / 3.0f, colour.withBrightness (0.2f), w, h, true);
    }
    else
    {
        fill = juce::ColourGradient (colour, w / 3.0f, h / 3.0f, colour.withBrightness (0.2f), w, h, true);
        fill.addColour (0.2, colour);
    }
    g.setGradientFill (fill);
    g.fillRoundedRectangle (area, corner);
    g.setColour (juce::Colour (0xFF202020));
    g.drawRoundedRectangle (area, corner, 1.5f);
}

//==============================================================================
void PluginKnobView::reportBegin()
{
    // With no listener the press still changes the view's value; only the report is skipped.
    if (auto* l = getListener())
        l->beginChange (this);
}

void PluginKnobView::reportValue()
{
    if (auto* l = getListener())
        l->valueChanged (this);
}

void PluginKnobView::reportEnd()
{
    if (auto* l = getListener())
        l->endChange (this);
}

void PluginKnobView::holdModulation (bool hold)
{
    // Set by momentary and drag presses and cleared at the end of mouseUp, so the parameter is
    // flagged only while it is held.
    if (param != nullptr)
        param->setDragging (hold);
}

bool PluginKnobView::beginPress (const juce::MouseEvent& e)
{
    // Cleared on every press, so a previous drag cannot let a later press of another kind be
    // dragged.
    menuGesture = false;
    dragPressed = false;
    if (! isActive())
        return false;
    // A normal press, or a right click on a view without a parameter, goes on as an ordinary
    // press.
    if (! e.mods.isPopupMenu() || param == nullptr)
        return true;

    menuGesture = true;
    // The menu opens only inside a PluginViewContainer; elsewhere a right click does nothing, but
    // it still ends the press.
    if (auto* page = dynamic_cast<PluginViewContainer*> (getParentComponent()))
        page->showParamMenu (param);
    return false;
}

void PluginKnobView::pressToDrag (const juce::MouseEvent& e)
{
    holdModulation (true);
    dragPressed = true;
    pressPosition = lastPosition = e.getPosition();
    dragValue = getValue();
    // Value per pixel: the drag range divided by controlmaths::dragSpan.
    sensitivity = (dragMaximum - dragMinimum) / controlmaths::dragSpan;

    // Tells every observer that the control was touched, with the value it shows.
    if (param != nullptr)
        param->forceValue (param->getBaseValue());
}

void PluginKnobView::mouseDown (const juce::MouseEvent& e)
{
    if (beginPress (e))
        pressAsKnob (e);
}

void PluginKnobView::pressAsKnob (const juce::MouseEvent& e)
{
    const int type = getControlType();
    // Confirm sends no beginChange, and mouseUp returns before endChange for it, so the two
    // reports stay paired.
    if (type != ControlType::confirm)
        reportBegin();

    switch (type)
    {
        case ControlType::confirm:
            askConfirmation();
            break;

        case ControlType::toggle:
            // Any value of 0 or less turns on as 1; any positive value turns off as 0.
            setValue (getValue() <= 0.0f ? 1.0f : 0.0f);
            reportValue();
            repaint();
            break;

        case ControlType::momentary:
            holdModulation (true);
            // Held at 1 until mouseUp sets it back to 0.
            setValue (1.0f);
            reportValue();
            repaint();
            break;

        default:
            pressToDrag (e);
            break;
    }
}

void PluginKnobView::mouseDrag (const juce::MouseEvent& e)
{
    // Only a drag press sets where a drag starts; other presses leave nothing to follow.
    if (! isActive() || menuGesture || ! dragPressed)
        return;

    const auto position = e.getPosition();
    // Upward and rightward motion both count as positive: 3 up and 2 right gives 5, while 3 up and
    // 3 left cancel to 0.
    const float pixels = static_cast<float> ((lastPosition.y - position.y) + (position.x - lastPosition.x));
    // Each event adds only the motion since the previous event to dragValue, which began at the
    // press value.
    lastPosition = position;

    dragValue = controlmaths::dragStep (dragValue, pixels, sensitivity, e.mods.isShiftDown(), curve, dragMinimum, dragMaximum);
    setValue (dragValue);
    reportValue();
    repaint();
}

void PluginKnobView::mouseUp (const juce::MouseEvent& e)
{
    // A right-click gesture ends here without endChange, matching the missing beginChange, and
    // leaves the hold flag alone.
    if (menuGesture)
    {
        menuGesture = false;
        return;
    }
    if (! isActive() || getControlType() == ControlType::confirm)
        return;

    if (getControlType() == ControlType::momentary)
    {
        setValue (0.0f);
        reportValue();
        repaint();
    }
    released (e);
    reportEnd();
    repaint();
    // Cleared last, after the end report.
    holdModulation (false);
}

//==============================================================================
void PluginKnobView::askConfirmation()
{
    if (param == nullptr)
        return;

    // These stay false when there is no root module or preset control, so each delete button then
    // shows its highlight-first message.
    bool bankHighlighted = false;
    bool presetHighlighted = false;
    auto* owner = param->getOwner();
    if (auto* root = owner != nullptr ? dynamic_cast<CompoundModule*> (owner->getRoot()) : nullptr)
    {
        if (const auto* control = PresetControl::findIn (*root))
        {
            bankHighlighted = anyBankHighlighted (*control);
            CmPreset* preset = nullptr;
            int index = -1;
            // Only whether a preset is highlighted matters here; the preset and index found are
            // unused.
            presetHighlighted = control->findSelectedPreset (preset, index);
        }
    }

    const auto confirmation = knobConfirmation (param->getName(), bankHighlighted, presetHighlighted);
    if (! confirmation)
        return;

    // The dialog deletes itself when it is dismissed, at the latest with the editor; its
    // answer reaches this view only while the view exists.
    auto* dialog = new PluginUserMessage ("blankDlg.png");
    keepDialogOf (*this, *dialog);
    if (confirmation->isQuestion)
        dialog->askConfirm (confirmation->title, confirmation->text, juce::ModalCallbackFunction::forComponent (confirmationAnswered, this));
    else
        dialog->showMessage (confirmation->title, confirmation->text, true);
}

void PluginKnobView::confirmationAnswered (int result, PluginKnobView* view)
{
    // Cancel, or any other result, does nothing.
    if (view != nullptr && result == PluginUserMessage::answerOk)
        view->confirmed();
}

void PluginKnobView::confirmed()
{
    // The button pulses to its maximum and back, each reported; "DeleteEnable" stays at
    // its maximum so the Preset Controller acts on the pulse.
    if (deleteEnable != nullptr)
        deleteEnable->setValue (deleteEnable->getMax());
    // The pulse sends two valueChanged reports with no beginChange or endChange around them.
    setValue (1.0f);
    reportValue();
    if (deleteEnable != nullptr)
        deleteEnable->setValue (deleteEnable->getMax());
    setValue (0.0f);
    reportValue();
}

} // namespace velta
