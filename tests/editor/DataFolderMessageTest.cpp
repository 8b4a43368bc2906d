// The editor of an instance whose data folder could not be made: the page says why, in
// its message, each time the editor opens.

#include "EditorTestSupport.h"

#include "editor/PluginAudioProcessorEditor.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginUserMessage.h"
#include "engine/model/ParamKinds.h"
#include "plugin/PluginAudioProcessor.h"
#include "presets/ShowManager.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

TEST (DataFolderMessage, EachOpeningOfTheEditorNamesTheFolderThatCouldNotBeMade)
{
    // A documents folder under a regular file: no user, root included, can make it.
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    home.writeFile ("file", "");
    home.setEnv ("XDG_DOCUMENTS_DIR", home.path() + "/file/Documents");
    ShowManager::getInstance().setCurrentShowName (ShowManager::defaultShow);
    const auto folder = home.path() + "/file/Documents/TORLEN/VELTA";

    installPluginEditor();
    PluginAudioProcessor processor;
    ASSERT_TRUE (processor.hasEngine());
    EXPECT_NE (processor.getEngine()->getStatusParam()->getText().find (folder), std::string::npos);

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE (opening);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        auto& view = dynamic_cast<PluginAudioProcessorEditor&> (*editor).getView();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! view.getOpenErrorDialogs().empty(); })) << "no message";

        const auto dialogs = view.getOpenErrorDialogs();
        ASSERT_EQ (dialogs.size(), 1u);
        EXPECT_EQ (dialogs[0]->getTitle(), "Error");
        EXPECT_TRUE (dialogs[0]->getMessage().contains (folder + " cannot be created: Not a directory."))
            << dialogs[0]->getMessage();

        auto& ok = dialogs[0]->getCentredOkButton();
        click (ok, ok.getLocalBounds().getCentre());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return view.getOpenErrorDialogs().empty(); }));
        editor.reset();
        pumpPendingMessages();
    }
}
