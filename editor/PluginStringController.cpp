/*
 * Shows a string parameter as a knob-view strip button, with an optional value label at an offset
 * read from the GUI prefs. A press on the button opens the dialog that nameDialogFor picks from
 * the parameter's name. A confirmed answer is written into the string parameter. For the two
 * rename names, the current text is the selected preset's or bank's name from the PresetControl.
 * When nothing is selected, the dialog refuses instead, both on opening and again at the answer.
 * The constructor joins the parameter's observers last and the destructor leaves them first.
 */
#include "editor/PluginStringController.h"

#include "editor/EditorPrefs.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginUserMessage.h"
#include "editor/PluginViewContainer.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/PresetControl.h"

namespace velta
{

namespace
{
    constexpr int labelHeight = 15;
    // The button's colour, yellow.
    constexpr juce::uint32 buttonColour = 0xFFFFFF00;
} // namespace

std::optional<NameDialog> nameDialogFor (const std::string& name, const std::string& current)
{
    // Four names open a dialog. Either rename name with an empty current name gets a plain message
    // instead of a text prompt, and every other name gets none.
    if (name == "NewBank")
        return NameDialog { true, "Type a name for your new bank:", current };
    if (name == "NewPreset")
        return NameDialog { true, "Type a name for your new preset:", current };
    if (name == "EditBank")
        return current.empty() ? NameDialog { false, "No bank loaded", "Please highlight a bank first!" }
                               : NameDialog { true, "Modify the bank name:", current };
    if (name == "EditPreset")
        return current.empty() ? NameDialog { false, "No preset loaded", "Please highlight a preset first!" }
                               : NameDialog { true, "Modify the preset name:", current };
    return std::nullopt;
}

PluginStringController::PluginStringController (PluginViewContainer& page, CompoundModule& engineRoot, StringParam& p, int x, int y)
    : PluginParamController (page, engineRoot, p, nullptr), text (p)
{
    const bool showValue = getShowValue();
    view = container.addView (std::make_unique<PluginKnobView> (this, &param, getGraphicFile(), x, y, param.getNormalisedBaseValue(),
                                                                PluginKnobView::drawStrip, 0, 0, juce::Colour (buttonColour)));
    view->setControlType (getTweakControlType());

    const auto prefs = readStringPrefs (getGuiPrefsText(), param.getName());
    // Without prefs, the label starts half a view width left of the view and just below it. A 40
    // by 20 view gives the offset (−20, 20).
    valOffsetX = prefs.valOffsetX.value_or (-view->getWidth() / 2);
    valOffsetY = prefs.valOffsetY.value_or (view->getHeight());
    if (showValue)
        valueLabel = container.addView (std::make_unique<PluginLabelView> (this, x + valOffsetX, y + valOffsetY, view->getWidth(), labelHeight,
                                                                           param.getValueText (false), true, juce::Colour (prefs.valueColour),
                                                                           prefs.fontSize, false));
    addShown (view);
    addShown (valueLabel);
    // Last, after every view exists, so an update on another thread meets a built controller.
    startObserving();
}

PluginStringController::~PluginStringController()
{
    stopObserving();
}

void PluginStringController::setVisible (bool shouldBeVisible)
{
    PluginParamController::setVisible (shouldBeVisible);
}

void PluginStringController::updateView (int)
{
    // Does nothing unless a notification has marked the controller dirty.
    refreshView (*view, valueLabel);
}

void PluginStringController::beginChange (PluginObjectView* v)
{
    // The dialog opens on the press itself, not on release.
    if (v == view)
        runNameDialog();
}

bool PluginStringController::isRename() const
{
    return param.getName() == "EditPreset" || param.getName() == "EditBank";
}

std::string PluginStringController::currentName() const
{
    // Only the rename names ask the preset control. Any other name, or a root without that
    // control, gives the string parameter's own text.
    auto* control = isRename() ? PresetControl::findIn (root) : nullptr;
    if (control == nullptr)
        return text.getText();

    if (param.getName() == "EditPreset")
    {
        CmPreset* preset = nullptr;
        int index = -1;
        // Empty when no preset is selected, which makes nameDialogFor refuse.
        return control->findSelectedPreset (preset, index) ? preset->getName() : std::string();
    }
    CmPresetBank* bank = nullptr;
    int index = -1;
    return control->findSelectedBank (bank, index) ? bank->getName() : std::string();
}

void PluginStringController::runNameDialog()
{
    const auto ask = nameDialogFor (param.getName(), currentName());
    // Names without a dialog make the press do nothing.
    if (! ask)
        return;

    // Replaces any dialog this controller still holds.
    dialog = std::make_unique<PluginUserMessage> ("blankDlg.png");
    keepDialogOf (container, *dialog);
    const auto title = juce::String::fromUTF8 (ask->title.c_str());
    const auto body = juce::String::fromUTF8 (ask->text.c_str());
    // A text prompt reports back through nameAnswered, while a plain message has no callback.
    if (ask->asksText)
        dialog->askText (title, body, juce::ModalCallbackFunction::forComponent (nameAnswered, this), false);
    else
        dialog->showMessage (title, body, false);
}

void PluginStringController::nameAnswered (int result, PluginStringController* controller)
{
    // Dropped when the controller went while the dialog was open.
    if (controller == nullptr || result != PluginUserMessage::answerOk || controller->dialog == nullptr)
        return;

    // The highlight may have gone while the dialog was open (a bank chosen by MIDI or a
    // foot switch): the rename would then do nothing, so the dialog says why instead.
    if (controller->isRename() && controller->currentName().empty())
    {
        // An empty current name turns a rename name into its refusal message.
        if (const auto refusal = nameDialogFor (controller->param.getName(), {}))
            controller->dialog->showMessage (juce::String::fromUTF8 (refusal->title.c_str()), juce::String::fromUTF8 (refusal->text.c_str()),
                                             false);
        return;
    }
    // The entered text goes into the string parameter, for the rename names as well.
    controller->text.setText (controller->dialog->getEnteredText().toStdString());
}

void PluginStringController::viewMoved (PluginObjectView* v, int x, int y)
{
    if (v != view)
        return;
    view->setTopLeftPosition (x, y);
    // The label keeps its offset from the view, and only the view's position is stored.
    moveLabel (valueLabel, x + valOffsetX, y + valOffsetY);
    storePosition (x, y);
}

PluginObjectView* PluginStringController::getMainView() const noexcept
{
    return view;
}

} // namespace velta
