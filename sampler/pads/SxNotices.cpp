/*
 * Sends notices to the hook installed through setShow, or to an information alert with one OK
 * button posted asynchronously to the message loop when no hook is installed.
 */
#include "sampler/pads/SxNotices.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace velta
{

namespace
{
    // Stored and loaded atomically; null selects the default alert.
    std::atomic<SxNotices::Show> installed { nullptr };

    void showAlert (const std::string& title, const std::string& message)
    {
        // Without a message loop (a test, a scan) there is nobody to show it to.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        // The lambda captures these juce::String copies by value, so the caller's strings need not
        // outlive the call.
        const juce::String titleText (juce::CharPointer_UTF8 (title.c_str()));
        const juce::String messageText (juce::CharPointer_UTF8 (message.c_str()));
        juce::MessageManager::callAsync ([titleText, messageText] {
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::InfoIcon)
                                              .withTitle (titleText)
                                              .withMessage (messageText)
                                              .withButton ("OK"),
                                          nullptr);
        });
    }
} // namespace

void SxNotices::setShow (Show show) noexcept
{
    installed.store (show);
}

void SxNotices::show (const std::string& title, const std::string& message)
{
    // The hook is loaded once, so a setShow in between cannot swap it between the test and the
    // call.
    if (auto hook = installed.load())
        hook (title, message);
    else
        showAlert (title, message);
}

} // namespace velta
