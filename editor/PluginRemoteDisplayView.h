#pragma once

// The status display of a page: one line of text on a skin image. It shows two texts:
// the flash text, which stays until it is replaced (the DMX output's "Flash:" texts),
// and the timed text, shown for 2000 ms over it (the "Timeout:" texts, and the name and
// new value of a watched parameter: the chosen bank or preset, or a control the user is
// pressing or dragging). With both texts empty it draws nothing, so the page shows
// through.
//
// Message thread, apart from Observer::update, which only stores the changed parameter
// and raises a flag: the page's refresh then calls handleAsyncUpdate.

#include "editor/ImageStore.h"
#include "editor/PluginObject.h"
#include "engine/model/Observable.h"

#include <atomic>
#include <vector>

namespace velta
{

class ADspParam;
class PluginViewContainer;
class TextViewTweak;

class PluginRemoteDisplayView : public PluginObjectView, public Observer, public juce::Timer
{
public:
    static constexpr int timedTextMs = 2000;

    // The view at (x + 1, y + 1) of the tweak, sized to the tweak's graphic; it watches
    // the tweak's parameters. graphicFile is not used: the tweak names the image. The
    // page adds the view.
    PluginRemoteDisplayView (TextViewTweak& tweak, PluginViewContainer& page, const std::string& graphicFile, int x, int y);

    // Leaves the watched parameters' observers first.
    ~PluginRemoteDisplayView() override;

    // A new flash text clears the timed text at the next update; a new timed text
    // (re)starts its 2000 ms there. Of two calls before the update only the later one's
    // request is carried out.
    void setFlashText (const juce::String& text);
    void setTimedText (const juce::String& text);

    const juce::String& getFlashText() const noexcept { return flashText; }
    const juce::String& getTimedText() const noexcept { return timedText; }

    // The text paint shows: the timed text when there is one, else the flash text.
    const juce::String& getShownText() const noexcept { return timedText.isNotEmpty() ? timedText : flashText; }

    // The watched parameters' changes (code 1) that show something: of "Preset" or
    // "Bank", or of a control the user holds at that moment. Any thread.
    void update (Observable* source, int code) override;

    // Whether an update waits for handleAsyncUpdate.
    bool isUpdatePending() const noexcept { return pending.load(); }

    // The waiting update: the text of the parameter changed last, then the text requests.
    void handleAsyncUpdate();

    // Clears a timed text and stops; repaints in any case.
    void timerCallback() override;

    void paint (juce::Graphics& g) override;

    // What a shown change of param says: its label (or name) " : " its value, and for a
    // DMX channel " | DMX " and its item.
    static juce::String textFor (const ADspParam& param);

private:
    enum Request : int
    {
        noRequest = 0,
        flashRequest = 1,
        timedRequest = 2
    };

    juce::String flashText, timedText;
    PluginImage background;
    std::vector<ADspParam*> watched;
    std::vector<ADspParam*> choices;  // the watched "Preset" and "Bank"
    std::atomic<ADspParam*> lastChanged { nullptr };
    std::atomic<bool> pending { false };
    int request = noRequest;
};

} // namespace velta
