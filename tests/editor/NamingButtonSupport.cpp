// The preset page's naming buttons driven as a user does: press, type, confirm. Apart
// from EditorTestSupport.cpp, whose X headers take the framework's key names.

#include "EditorTestSupport.h"

#include "editor/PluginKnobView.h"
#include "editor/PluginStringController.h"
#include "editor/PluginUserMessage.h"

#include <stdexcept>

namespace velta::test
{

PluginStringController& ShippedView::nameButton (const std::string& name) const
{
    auto* c = dynamic_cast<PluginStringController*> (controllerOf (name, 1));
    if (c == nullptr)
        throw std::runtime_error ("no button " + name);
    return *c;
}

void ShippedView::nameThroughDialog (const std::string& button, const juce::String& typed)
{
    auto& b = nameButton (button);
    click (*b.getView(), { 3, 3 });
    auto* dialog = b.getDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (dialog->isVisible());
    ASSERT_TRUE (dialog->getEditField().isVisible()) << dialog->getTitle();
    dialog->getEditField().setText (typed);
    dialog->getEditField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpMessagesUntil ([dialog] { return ! dialog->isVisible(); }));
    pumpPendingMessages();
    refresh();
}

} // namespace velta::test
