#pragma once

// The naming buttons of the preset page ("NewBank", "NewPreset", "EditBank",
// "EditPreset"): a press asks for a name in the message dialog, and OK writes it into
// the text parameter, which makes the Preset Controller create the bank or preset or
// rename the selected one. The rename buttons start from the name of the bank or preset
// the page highlights, and say so when none is highlighted. The controller is a
// component (never shown) so that a dialog's answer reaches it only while it exists.
// Message thread, apart from Observer::update.

#include "editor/PluginParamController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace velta
{

class PluginKnobView;
class PluginUserMessage;
class StringParam;

// What a naming button asks: a text entry (question) starting from the current text, or
// a message; none for other names.
struct NameDialog
{
    bool asksText = true;
    std::string title;
    std::string text;
};

std::optional<NameDialog> nameDialogFor (const std::string& paramName, const std::string& currentText);

class PluginStringController : public juce::Component, public PluginParamController
{
public:
    PluginStringController (PluginViewContainer& container, CompoundModule& root, StringParam& param, int x, int y);
    ~PluginStringController() override;

    void updateView (int index) override;
    void setVisible (bool shouldBeVisible) override;

    // A press opens the dialog; the view's value changes are not passed on.
    void beginChange (PluginObjectView* view) override;
    void valueChanged (PluginObjectView*) override {}
    void viewMoved (PluginObjectView* view, int x, int y) override;

    PluginObjectView* getMainView() const noexcept override;
    PluginKnobView* getView() const noexcept { return view; }
    PluginLabelView* getValueLabel() const noexcept { return valueLabel; }

    // The dialog opened last, until the next one opens.
    PluginUserMessage* getDialog() const noexcept { return dialog.get(); }

    void runNameDialog();

private:
    static void nameAnswered (int result, PluginStringController* controller);

    bool isRename() const;
    // For a rename button the name of the highlighted bank or preset, empty when none
    // is; for the others the parameter's text.
    std::string currentName() const;

    std::unique_ptr<PluginUserMessage> dialog;
    StringParam& text;
    PluginKnobView* view = nullptr;
    PluginLabelView* valueLabel = nullptr;
    int valOffsetX = 0, valOffsetY = 0;
};

} // namespace velta
