// The status display over the shipped engine's text view, with its update and its
// 2000 ms timer driven directly: which changes it shows, with what text, for how long,
// and that it draws nothing while it has nothing to say.

#include "EditorTestSupport.h"

#include "dmx/universe/DmxChannelParam.h"
#include "editor/PluginRemoteDisplayView.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/model/ParamKinds.h"
#include "presets/BankLoading.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    class RemoteDisplay : public ShippedDesk
    {
    protected:
        void SetUp() override
        {
            ShippedDesk::SetUp();
            watchersOfOne = param ("1").getNumObservers();
            display = std::make_unique<PluginRemoteDisplayView> (root.getTextViewTweak(), page, "ignored", 0, 0);
            // "Preset" names only a preset the Preset Controller chose: a show to choose from.
            const auto show = home.path() + "/show";
            writeTestBank (root, show + "/Main", "Main", 0, { "Red", "Green", "Blue" });
            writeTestBank (root, show + "/Spare", "Spare", 1, { "Amber" });
            loadBanks (root, show);
        }

        void choosePreset (int index)
        {
            auto& preset = static_cast<EnumParam&> (param ("Preset"));
            std::thread ([&preset, index] { preset.setValue (preset.indexToValue (index)); }).join();
        }

        bool drawsNothing()
        {
            const auto image = snapshot (*display, "remote-display");
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() != 0)
                        return false;
            return true;
        }

        int watchersOfOne = 0;
        std::unique_ptr<PluginRemoteDisplayView> display;
    };
} // namespace

TEST_F (RemoteDisplay, StandsOnTheTextViewsPlaceAndWatchesItsParameters)
{
    EXPECT_EQ (display->getBounds(), juce::Rectangle<int> (358, 23, 300, 30));
    // Every placed control of the shipped algorithm, the 512 channels among them.
    EXPECT_GT (root.getTextViewTweak().getParams().size(), 512u);
    EXPECT_EQ (param ("1").getNumObservers(), watchersOfOne + 1);
    EXPECT_TRUE (display->isTimerRunning());
    EXPECT_EQ (display->getTimerInterval(), 2000);
    EXPECT_TRUE (drawsNothing());
}

TEST_F (RemoteDisplay, AChosenPresetShowsFor2000Milliseconds)
{
    display->setFlashText ("Offline");
    display->handleAsyncUpdate();

    choosePreset (1);
    EXPECT_TRUE (display->isUpdatePending());
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "Preset : Green");
    EXPECT_EQ (display->getShownText(), "Preset : Green");
    EXPECT_TRUE (display->isTimerRunning());
    EXPECT_EQ (display->getTimerInterval(), 2000);
    EXPECT_FALSE (drawsNothing());

    // The next tick clears it and stops; the flash text shows again.
    display->timerCallback();
    EXPECT_EQ (display->getTimedText(), "");
    EXPECT_FALSE (display->isTimerRunning());
    EXPECT_EQ (display->getShownText(), "Offline");
}

TEST_F (RemoteDisplay, OnlyTheLaterOfTwoChangesShows)
{
    auto& bank = static_cast<EnumParam&> (param ("Bank"));
    bank.setValue (1.0f);
    choosePreset (2);
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "Preset : Blue");

    choosePreset (0);
    bank.setValue (0.0f);
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "Bank : Main");
}

TEST_F (RemoteDisplay, AChannelShowsOnlyWhileTheUserHoldsIt)
{
    auto& channel = static_cast<DmxChannelParam&> (param ("7"));
    channel.setLabel ("Pan");

    // Moved by a preset, MIDI or an oscillator: nothing.
    channel.setValue (channel.indexToValue (40));
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "");

    channel.setDragging (true);
    channel.setValue (channel.indexToValue (128));
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "Pan : 128 | DMX 128");

    // Without a label the name stands.
    channel.setLabel (" ");
    channel.setValue (channel.indexToValue (129));
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "7 : 129 | DMX 129");
    channel.setDragging (false);

    // A change other than of the value is not shown.
    display->timerCallback();
    auto& preset = param ("Preset");
    preset.setActive (false);
    preset.setActive (true);
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "");
}

TEST_F (RemoteDisplay, ChannelsMovedByThePresetOrAnOscillatorDoNotHideTheChosenPreset)
{
    // The chosen preset's crossfade and oscillators move channels on the audio thread
    // right after the choice, before the page's next refresh.
    choosePreset (1);
    auto& channel = param ("7");
    std::thread ([&channel] {
        for (int step = 1; step <= 3; ++step)
            channel.setValue (0.25f * (float) step);
    }).join();
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "Preset : Green");

    // A later change that shows something still wins.
    choosePreset (2);
    auto& bank = static_cast<EnumParam&> (param ("Bank"));
    bank.setItems (std::vector<std::string> { "Main", "Spare" });
    bank.setValue (1.0f);
    channel.setValue (0.0f);
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "Bank : Spare");
}

TEST_F (RemoteDisplay, AStripDraggedAndReleasedBetweenTwoUpdatesShows)
{
    auto& channel = static_cast<DmxChannelParam&> (param ("7"));
    channel.setLabel ("Pan");

    // A quick drag: pressed, moved and released within one refresh period.
    channel.setDragging (true);
    channel.setValue (channel.indexToValue (128));
    channel.setDragging (false);
    // Meanwhile a crossfade moves another channel on the audio thread.
    auto& other = param ("8");
    std::thread ([&other] { other.setValue (0.5f); }).join();
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "Pan : 128 | DMX 128");
}

TEST_F (RemoteDisplay, FlashAndTimedTextsReplaceEachOther)
{
    display->setTimedText ("Connected!");
    display->handleAsyncUpdate();
    EXPECT_TRUE (display->isTimerRunning());

    // A flash text replaces a timed one at once and stops the timer.
    display->setFlashText ("Connection lost!");
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getTimedText(), "");
    EXPECT_EQ (display->getShownText(), "Connection lost!");
    EXPECT_FALSE (display->isTimerRunning());

    // "Timeout:" blanks the flash text: after the timed text, nothing.
    display->setFlashText ({});
    display->setTimedText ("Connected!");
    display->handleAsyncUpdate();
    EXPECT_EQ (display->getShownText(), "Connected!");
    EXPECT_TRUE (display->isTimerRunning());
    display->timerCallback();
    EXPECT_EQ (display->getShownText(), "");
    EXPECT_TRUE (drawsNothing());

    // A new timed text starts the 2000 ms again; a tick without one leaves the timer be.
    display->timerCallback();
    display->setTimedText ("Again");
    display->handleAsyncUpdate();
    EXPECT_TRUE (display->isTimerRunning());
    EXPECT_EQ (display->getTimerInterval(), 2000);
}

TEST_F (RemoteDisplay, LeavesTheWatchedParametersWhenItGoes)
{
    auto& preset = param ("Preset");
    const int watching = preset.getNumObservers();
    display.reset();
    EXPECT_EQ (preset.getNumObservers(), watching - 1);
    choosePreset (1);  // reaches no display
}
