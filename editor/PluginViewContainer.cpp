/*
 * Paints a page's decoration from the DESIGN prefs into one image (a background gradient, a
 * highlight, boxes, labels and logos), then hosts the page's views on top of it. The page blinks
 * an LED while the DMX output is online and shows it off while offline. It reflects the selected
 * DMX channels' shared settings in the global fade and X-Y pad modules, and offers each parameter
 * a pop-up menu for MIDI learn, forgetting and fixtures, whose learn step shows a modal overlay
 * removed by a timer poll. While the page is inactive, the mouse, the cursor keys and drag and
 * drop move the picked view through its listener.
 */
#include "editor/PluginViewContainer.h"

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/GlobalDmx.h"
#include "editor/EditorFont.h"
#include "editor/EditorPrefs.h"
#include "editor/ParamMenu.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginUserMessage.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "modules/control/XYControl.h"
#include "output/DmxHandler.h"
#include "resources/EmbeddedResources.h"

#include <cmath>

namespace velta
{

namespace
{
    // An embedded image, decoded once and kept by the framework's image cache.
    juce::Image embeddedImage (const char* name)
    {
        // A missing resource gives a null juce::Image, which callers can test with isValid().
        int size = 0;
        const char* data = findEmbeddedResource (name, size);
        return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    }

    // Pulls one channel toward 255: for c = 55 and divisor 2, 255 - 200 / 2 = 155; divisor 1
    // leaves c as it is.
    juce::uint8 channelToward255 (juce::uint8 c, float divisor)
    {
        return static_cast<juce::uint8> (255.0f - (255.0f - static_cast<float> (c)) / divisor);
    }

    // Each channel c becomes 255 - (255 - c) / divisor: nearer white for larger divisors.
    juce::Colour lighten (juce::Colour c, float divisor)
    {
        return juce::Colour (channelToward255 (c.getRed(), divisor), channelToward255 (c.getGreen(), divisor),
                             channelToward255 (c.getBlue(), divisor), c.getAlpha());
    }

    // Each channel c becomes c / divisor.
    juce::Colour darken (juce::Colour c, float divisor)
    {
        // The cast truncates: 201 / 2 gives 100.
        const auto scale = [divisor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) / divisor); };
        return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
    }

    // Clamps to 0..1 first, so out-of-range prefs values give 0 or 255; 0.25 gives 63.75, rounded
    // to 64.
    juce::uint8 alphaByte (float alpha)
    {
        return static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f));
    }

    // Rounded rectangles of a box: corners of 14 pixels, and of 4 where the box's edge
    // turns square.
    constexpr float roundCorner = 14.0f;
    constexpr float squareCorner = 4.0f;
    // Stroke width of every box outline; r is inset by half of it on each side so the stroke stays
    // inside the box.
    constexpr float edgeWidth = 2.0f;
    // Height of the title strip drawn across the top of a titled box.
    constexpr int titleBarHeight = 24;

    // Clipping to one quadrant lets the same rectangle be drawn with a different corner radius and
    // outline colour per quadrant; the saved state restores the clip afterwards.
    void fillAndOutline (juce::Graphics& g, juce::Rectangle<int> clip, juce::Rectangle<float> r, float corner, juce::Colour fill,
                         juce::Colour outline)
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (clip);
        g.setColour (fill);
        g.fillRoundedRectangle (r, corner);
        g.setColour (outline);
        g.drawRoundedRectangle (r, corner, edgeWidth);
    }

    void drawBox (juce::Graphics& g, const DesignPrefs::Box& box)
    {
        // bright 0 gives divisor 1 and keeps the colour; the box's alpha replaces the colour's
        // own.
        auto colour = lighten (juce::Colour (box.colour), box.bright + 1.0f).withAlpha (alphaByte (box.alpha));
        const int x = box.x, y = box.y, w = box.w, h = box.h;
        // The halves split the box into four quadrants, each drawn separately below.
        const int w2 = w / 2, h2 = h / 2;
        const juce::Rectangle<float> r (static_cast<float> (x + 1), static_cast<float> (y + 1), static_cast<float> (w - 2),
                                        static_cast<float> (h - 2));
        // Scales each channel by f and gives an opaque colour; the title colour puts the alpha
        // back.
        const auto scaled = [&colour] (float f) {
            return juce::Colour (static_cast<juce::uint8> (colour.getRed() * f), static_cast<juce::uint8> (colour.getGreen() * f),
                                 static_cast<juce::uint8> (colour.getBlue() * f));
        };
        // Each channel pushed a sixth of the way toward white: red 55 becomes 255 - 200 / 1.2,
        // about 88.
        const auto light = juce::Colour (channelToward255 (colour.getRed(), 1.2f), channelToward255 (colour.getGreen(), 1.2f),
                                         channelToward255 (colour.getBlue(), 1.2f));
        // Each channel at five sixths: 120 becomes 100.
        const auto dark = scaled (5.0f / 6.0f);

        // Upper left and lower right get the round corner, the other two the square one; only the
        // lower right quadrant has the dark outline here.
        fillAndOutline (g, { x, y, w2, h2 }, r, roundCorner, colour, light);
        fillAndOutline (g, { x + w2, y + h2, w2, h2 }, r, roundCorner, colour, dark);
        fillAndOutline (g, { x + w2, y, w2, h2 }, r, squareCorner, colour, light);
        fillAndOutline (g, { x, y + h2, w2, h2 }, r, squareCorner, colour, light);

        if (box.title.size() > 0)
        {
            const auto titleColour = scaled (0.5f).withAlpha (colour.getAlpha());
            // The title strip is the box's rectangle filled again, clipped to the top 24 pixels,
            // with the round corner on the left half and the square one on the right, so it
            // follows the box's own corners.
            for (const auto& [clip, corner] : { std::pair (juce::Rectangle<int> (x, y, w2, titleBarHeight), roundCorner),
                                                std::pair (juce::Rectangle<int> (x + w2, y, w2, titleBarHeight), squareCorner) })
            {
                const juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (clip);
                g.setColour (titleColour);
                g.fillRoundedRectangle (r, corner);
            }
            g.setColour (juce::Colours::black);
            g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 15.0f));
            // Centred in the strip, shortened with an ellipsis when it does not fit.
            g.drawText (juce::String::fromUTF8 (box.title.c_str()), juce::Rectangle<int> (x, y, w, titleBarHeight),
                        juce::Justification::centred, true);
        }

        // Redraws the outline dark over the right edge of the upper half and over the lower left
        // quadrant from x + 2, so the right and bottom edges read dark all along while the left
        // and top stay light.
        for (const auto clip : { juce::Rectangle<int> (x + w - 2, y, 4, h2), juce::Rectangle<int> (x + 2, y + h2, w2, h2) })
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (clip);
            g.setColour (dark);
            g.drawRoundedRectangle (r, squareCorner, edgeWidth);
        }
    }
} // namespace

juce::Image renderDesign (const DesignPrefs& design, int width, int height)
{
    // At least 1 by 1, so a page of zero size still gets a valid image; the image starts fully
    // transparent.
    juce::Image image (juce::Image::ARGB, std::max (width, 1), std::max (height, 1), true);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto w = static_cast<float> (width), h = static_cast<float> (height);

    // A DESIGN without its BG draws the default background.
    const auto& bg = design.background;
    // The texture is drawn first, so the gradient fill laid over it lets it show through only as
    // far as the background's alpha allows.
    PluginImage texture (bg.texture);
    if (texture.hasValidFirstFrame())
        g.drawImageAt (texture.getFrame (0), 0, 0);

    const juce::Colour colour (bg.colour);
    const auto alpha = alphaByte (bg.alpha);
    // gradLight 0 and gradDark 0 both give divisor 1; gradDark 1 halves every channel of the dark
    // end.
    const auto light = lighten (colour, bg.gradLight + 1.0f).withAlpha (alpha);
    const auto dark = darken (colour, bg.gradDark + 1.0f).withAlpha (alpha);
    // A linear gradient from the top left corner (light) to the bottom right corner (dark).
    g.setGradientFill (juce::ColourGradient (light, 0.0f, 0.0f, dark, w, h, false));
    g.fillAll();

    // The highlight: the colour at full saturation, brighter, fading out from the upper
    // right within 30 % of the way to the lower left corner.
    const auto highlight = lighten (juce::Colour (colour.getHue(), 1.0f, colour.getBrightness(), colour.getAlpha()), 2.5f);
    // Radial, centred at 90 % of the width and 10 % of the height, with its radius reaching the
    // lower left corner.
    juce::ColourGradient glow (highlight.withAlpha (0.5f), 0.9f * w, 0.1f * h, highlight.withAlpha (0.0f), 0.0f, h, true);
    glow.addColour (0.3, highlight.withAlpha (0.0f));
    g.setGradientFill (glow);
    g.fillAll();

    // Boxes are drawn in list order, so a later box paints over an earlier one.
    for (const auto& box : design.boxes)
        drawBox (g, box);

    for (const auto& label : design.labels)
    {
        // Labels take their own bounds and colour, centred, with an ellipsis when too long.
        g.setColour (juce::Colour (label.colour));
        g.setFont (juce::Font (static_cast<float> (label.fontSz)));
        g.drawText (juce::String::fromUTF8 (label.text.c_str()), label.x, label.y, label.w, label.h, juce::Justification::centred, true);
    }

    for (const auto& logo : design.logos)
    {
        const juce::Font font (resolveTypefaceName (juce::String::fromUTF8 (logo.fontFace.c_str())),
                               juce::String::fromUTF8 (logo.fontStyle.c_str()), static_cast<float> (logo.fontSz));
        // Any align other than "left" right-justifies the logo.
        const auto justification = logo.align == "left" ? juce::Justification::left : juce::Justification::right;
        const auto text = juce::String::fromUTF8 (logo.text.c_str());
        g.setFont (font);
        g.setColour (juce::Colour (logo.shadowCol));
        // The shadow goes first, one pixel right and down of the text, so the text drawn next
        // covers all of it but its offset edge.
        g.drawText (text, logo.xMargin + 1, logo.y + 1, width + 1 - 2 * logo.xMargin, logo.h, justification, false);
        g.setColour (juce::Colour (logo.colour));
        // The text spans the page width less xMargin on each side.
        g.drawText (text, logo.xMargin, logo.y, width - 2 * logo.xMargin, logo.h, justification, false);
    }
    return image;
}

//==============================================================================
PluginViewContainer::PluginViewContainer (const std::string& backgroundFile, int index, int fallbackWidth, int fallbackHeight)
    : PluginObjectView (nullptr),
      messageDialog (std::make_unique<PluginUserMessage> ("blankDlg.png")),
      background (backgroundFile),
      pageIndex (index)
{
    // Any background name containing ".bmp" only warns; the page still loads whatever the image
    // gives.
    if (backgroundFile.find (".bmp") != std::string::npos)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Oops", "Trying to open a bmp. Use only pngs!");
        // The box just shown is the modal one; it goes with the page at the latest.
        oopsBox = juce::Component::getCurrentlyModalComponent();
    }

    // A background that yields no size (for instance one that failed to load) leaves the page at
    // the fallback size.
    const int width = static_cast<int> (background.getWidth());
    const int height = static_cast<int> (background.getHeight());
    setBounds (0, 0, width > 0 ? width : fallbackWidth, height > 0 ? height : fallbackHeight);

    // Must follow setBounds: renderDesign sizes the decoration from getWidth and getHeight.
    readDesign();

    ledOnImage = embeddedImage ("ledOn_png");
    ledOffImage = embeddedImage ("ledOff_png");
    led.setImagePlacement (juce::RectanglePlacement::centred);
    addAndMakeVisible (led);
    led.setBounds (ledX, ledY, ledWidth, ledHeight);
    // With ledState true, setLed (true) sets it to false and shows the off image, so the LED
    // starts off until the first timer tick finds the output online.
    ledState = true;
    setLed (true);

    // The page hears its own key presses, which nudge the picked view in layout editing.
    addKeyListener (this);
    startTimer (ledTimer, ledPeriodMs);
}

PluginViewContainer::~PluginViewContainer()
{
    // Both timers stop before anything is torn down, so no tick reaches a half-destroyed page.
    stopTimer (ledTimer);
    stopTimer (learnTimer);
    removeLearnOverlay();
    // The pointer is null once the box has gone; deleting null does nothing.
    delete oopsBox.getComponent();

    // The non-owning pointers are cleared before views, which owns the views, destroys them.
    pickedView = nullptr;
    viewOrder.clear();
    views.clear();
    removeKeyListener (this);
}

void PluginViewContainer::setEngine (CompoundModule& root)
{
    // All three pointers are cleared before the scan, so a module missing from this engine leaves
    // its pointer null; if a kind occurs more than once, the last one wins.
    engine = &root;
    universe = nullptr;
    globalFade = nullptr;
    xyModule = nullptr;
    for (auto* module : root.getModules())
    {
        if (auto* u = dynamic_cast<DmxUniverse*> (module))
            universe = u;
        else if (auto* fade = dynamic_cast<GlobalDmx*> (module))
            globalFade = fade;
        else if (auto* xy = dynamic_cast<XYControl*> (module))
            xyModule = xy;
    }
}

void PluginViewContainer::adoptView (std::unique_ptr<PluginObjectView> view)
{
    // viewOrder keeps non-owning pointers in adoption order and views owns the same views; both
    // grow together.
    view->setVisible (true);
    addAndMakeVisible (*view);
    viewOrder.push_back (view.get());
    views.push_back (std::move (view));
}

//==============================================================================
void PluginViewContainer::setLed (bool offline)
{
    // Offline forces the LED off and returns early when it already is; online toggles it on every
    // call, so the LED blinks with each LED timer tick.
    if (offline && ! ledState)
        return;
    ledState = offline ? false : ! ledState;
    led.setImage (ledState ? ledOnImage : ledOffImage);
}

void PluginViewContainer::timerCallback (int timerId)
{
    if (timerId == ledTimer)
    {
        bool offline = true;
        {
            // dmxLock is held only while reading the output's state; setLed runs after it is
            // released.
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            // With no output instance the page counts as offline.
            if (auto* output = DmxHandler::GetInstanceWithoutCreating())
                offline = output->IsOffline();
        }
        setLed (offline);
    }
    else if (timerId == learnTimer && learnCompleted.exchange (false))
    {
        removeLearnOverlay();
    }
}

//==============================================================================
void PluginViewContainer::readDesign()
{
    CompoundModule::loadGuiPrefsMember();
    // Cleared first, so prefs with no DESIGN leave paint to fall back on the background image.
    decoration = juce::Image();
    // Each DESIGN entry is rendered, but only the last one is kept.
    for (const auto& design : readDesignPrefs (getGuiPrefsText()))
        decoration = renderDesign (design, getWidth(), getHeight());
}

void PluginViewContainer::paint (juce::Graphics& g)
{
    if (decoration.isValid())
        g.drawImageAt (decoration, 0, 0);
    else if (background.hasValidFirstFrame())
        g.drawImageAt (background.getFrame (0), 0, 0);
}

//==============================================================================
void PluginViewContainer::clearSelectedChannelViews()
{
    // Only channels shown through knob views of this page are deselected.
    for (auto* view : viewOrder)
        if (auto* knob = dynamic_cast<PluginKnobView*> (view))
            if (auto* channel = dynamic_cast<DmxChannelParam*> (knob->getParam()); channel != nullptr && channel->isSelected())
                channel->setSelected (false);
}

void PluginViewContainer::refreshSelection()
{
    // The X-Y module is made active even when the page has no global fade module.
    if (xyModule != nullptr)
        xyModule->setActive (true);

    if (globalFade == nullptr)
        return;

    clearSelectedChannelViews();
    // Every setting is shown as -1, the same value commonValue gives when the selection is empty
    // or differs.
    globalFade->showModType (-1);
    globalFade->showModAmount (-1.0f);
    globalFade->showModPhase (-1.0f);
    globalFade->showModSpeed (-1);
    globalFade->showModShape (-1.0f);
    globalFade->showStlFreq (-1);
    globalFade->showStlGain (-1.0f);
    globalFade->showStlAttack (-1.0f);
    globalFade->showStlRelease (-1.0f);
    globalFade->showStlDir (-1);
    globalFade->showInvert (-1);
    globalFade->showEnabled (-1);
}

namespace
{
    // The selected channels' common value of one setting, -1 where they differ or none
    // is selected.
    template <typename Value, typename Read>
    Value commonValue (const std::vector<DmxChannelParam*>& selected, DmxUniverse& fallback, Read read)
    {
        // Starting at -1 makes an empty selection give -1; values 3 and 3 give 3, while 3 then 4
        // returns -1 at the second channel.
        Value common = -1;
        bool first = true;
        for (auto* channel : selected)
        {
            // A channel without a universe of its own is read from the page's universe.
            auto* universe = channel->getUniverse() != nullptr ? channel->getUniverse() : &fallback;
            const Value value = read (*universe, channel->getChannel());
            if (first)
                common = value;
            else if (value != common)
                return -1;
            first = false;
        }
        return common;
    }
} // namespace

void PluginViewContainer::syncSelectionControls()
{
    // Without an engine or a universe nothing is updated.
    if (engine == nullptr || universe == nullptr)
        return;

    if (globalFade != nullptr)
    {
        std::vector<DmxChannelParam*> selected;
        // Scans every published parameter of the engine, so channels selected on other pages count
        // too.
        const auto published = engine->getPublishedParams();
        for (auto* param : *published)
            if (auto* channel = dynamic_cast<DmxChannelParam*> (param); channel != nullptr && channel->isSelected())
                selected.push_back (channel);

        auto& u = *universe;
        globalFade->showModType (commonValue<int> (selected, u, [] (DmxUniverse& x, int n) { return x.getOscType (n); }));
        globalFade->showModAmount (commonValue<float> (selected, u, [] (DmxUniverse& x, int n) { return x.getOscAmount (n); }));
        globalFade->showModPhase (commonValue<float> (selected, u, [] (DmxUniverse& x, int n) { return x.getOscChase (n); }));
        globalFade->showModSpeed (commonValue<int> (selected, u, [] (DmxUniverse& x, int n) { return x.getOscSpeed (n); }));
        globalFade->showModShape (commonValue<float> (selected, u, [] (DmxUniverse& x, int n) { return x.getOscShape (n); }));
        globalFade->showStlFreq (commonValue<int> (selected, u, [] (DmxUniverse& x, int n) { return x.getStlBand (n); }));
        globalFade->showStlGain (commonValue<float> (selected, u, [] (DmxUniverse& x, int n) { return x.getStlGain (n); }));
        globalFade->showStlAttack (commonValue<float> (selected, u, [] (DmxUniverse& x, int n) { return x.getStlAttack (n); }));
        globalFade->showStlRelease (commonValue<float> (selected, u, [] (DmxUniverse& x, int n) { return x.getStlRelease (n); }));
        globalFade->showStlDir (commonValue<int> (selected, u, [] (DmxUniverse& x, int n) { return x.getStlDirection (n); }));
        globalFade->showInvert (commonValue<int> (selected, u, [] (DmxUniverse& x, int n) { return x.getInvert (n); }));
        globalFade->showEnabled (commonValue<int> (selected, u, [] (DmxUniverse& x, int n) { return x.getEnabled (n); }));
        // The phase range runs from 0 to the number of selected channels: four selected gives
        // 0..4.
        globalFade->setModPhaseRange (0.0f, static_cast<float> (selected.size()));
    }

    if (xyPadModule != nullptr)
    {
        std::vector<DmxChannelParam*> pans, tilts;
        // The pan and tilt channels selected in the universe become the pad's targets; an empty
        // selection gives it empty target lists.
        universe->getSelectedPanTilt (pans, tilts);
        xyPadModule->setTargets (std::vector<ADspParam*> (pans.begin(), pans.end()), std::vector<ADspParam*> (tilts.begin(), tilts.end()));
    }
}

//==============================================================================
void PluginViewContainer::showParamMenu (ADspParam* param)
{
    if (param == nullptr)
        return;
    // Shared so the menu and its fixture map live on until the asynchronous answer arrives.
    auto menu = std::make_shared<ParamMenu> (buildParamMenu (*param, getFixtureLibraryFolder()));
    menuChannel = menu->channel;
    // The answer comes after the click; a page closed meanwhile does nothing.
    menu->menu.showMenuAsync (juce::PopupMenu::Options(), [page = juce::Component::SafePointer<PluginViewContainer> (this), param, menu] (int result) {
        if (page != nullptr)
            page->applyParamMenuChoice (*param, menu->channel, menu->fixtures, result);
    });
}

void PluginViewContainer::applyParamMenuChoice (ADspParam& param, DmxChannelParam* channel, const std::map<int, juce::File>& fixtures, int result)
{
    // Recorded again so a later rename answer works on the channel this menu was built for.
    menuChannel = channel;
    auto* channelUniverse = channel != nullptr ? channel->getUniverse() : nullptr;

    switch (result)
    {
        case learnItem:
            // Learning needs the engine: it arms the engine for this parameter, then shows the
            // overlay that waits for completion.
            if (engine == nullptr)
                return;
            engine->armMidiLearn (&param);
            showLearnOverlay();
            return;

        case forgetItem:
            // Sets the parameter to any channel with no controller.
            param.setMidiAssignment (MidiAssignment::anyChannel, MidiAssignment::noController, -1);
            return;

        case noFixtureItem:
            if (channelUniverse != nullptr)
                channelUniverse->removeFixture (channel->getChannel());
            return;

        case renameFixtureItem:
        {
            std::string name;
            // Renaming is offered only to a channel whose universe reports a fixture name for it.
            if (channelUniverse == nullptr || ! channelUniverse->getFixtureName (channel->getChannel(), name))
                return;
            keepDialogOf (*this, *messageDialog);
            // forComponent hands the callback a null page if the page was deleted before the
            // answer came.
            messageDialog->askText ("Edit the fixture name:", juce::String::fromUTF8 (name.c_str()),
                                    juce::ModalCallbackFunction::forComponent (
                                        +[] (int answer, PluginViewContainer* page) {
                                            if (page != nullptr)
                                                page->applyFixtureRename (answer);
                                        },
                                        this),
                                    false);
            return;
        }

        default:
            break;
    }

    // Any other result is looked up as a fixture; one found in neither the cases nor the map does
    // nothing.
    const auto fixture = fixtures.find (result);
    if (fixture == fixtures.end() || channelUniverse == nullptr)
        return;
    const auto& file = fixture->second;
    channelUniverse->loadFixture (file.getFileNameWithoutExtension().toStdString(), file.getFullPathName().toStdString(), channel->getChannel(),
                                  true);
}

void PluginViewContainer::applyFixtureRename (int result)
{
    // Only an OK answer renames, using the text typed into the shared message dialog.
    if (result != PluginUserMessage::answerOk || menuChannel == nullptr || menuChannel->getUniverse() == nullptr)
        return;
    menuChannel->getUniverse()->renameFixture (menuChannel->getChannel(), messageDialog->getEnteredText().toStdString());
}

//==============================================================================
void PluginViewContainer::showLearnOverlay()
{
    // One overlay at a time, and none without an engine.
    if (learnOverlay != nullptr || engine == nullptr)
        return;

    // The flag keeps the page from joining the engine's observers twice.
    if (! observingEngine)
        engine->addObserver (this);
    observingEngine = true;
    // A completion left over from an earlier learn must not remove the new overlay at once.
    learnCompleted = false;

    const auto image = embeddedImage ("learn_png");
    learnOverlay = std::make_unique<juce::ImageButton>();
    learnOverlay->setImages (false, true, true, image, 1.0f, {}, image, 1.0f, {}, image, 1.0f, {});
    // Centred on the page, sized to the image.
    learnOverlay->setBounds (getWidth() / 2 - image.getWidth() / 2, getHeight() / 2 - image.getHeight() / 2, image.getWidth(),
                             image.getHeight());
    addAndMakeVisible (*learnOverlay);
    // Modal, so other components take no clicks while learning; the overlay's own click reaches
    // buttonClicked.
    learnOverlay->enterModalState (true, nullptr, false);
    learnOverlay->addListener (this);
    startTimer (learnTimer, learnPollMs);
}

void PluginViewContainer::closeDialogs()
{
    removeLearnOverlay();
    // Only a box still modal is dismissed here; the box itself is deleted with the page.
    if (oopsBox != nullptr && oopsBox->isCurrentlyModal (false))
        oopsBox->exitModalState (0);
}

void PluginViewContainer::removeLearnOverlay()
{
    // Leaving the engine's observers waits for a report running on another thread.
    if (observingEngine && engine != nullptr)
        engine->removeObserver (this);
    // The flag is cleared even without an engine, so a later showLearnOverlay joins the observers
    // again.
    observingEngine = false;
    stopTimer (learnTimer);

    if (learnOverlay != nullptr)
    {
        // The listener goes before the button is destroyed, so no click reaches a deleted button.
        learnOverlay->removeListener (this);
        learnOverlay->exitModalState (0);
        learnOverlay.reset();
    }
}

void PluginViewContainer::update (Observable*, int code)
{
    // May run on another thread, so it only sets the atomic flag for the learn poll; other codes
    // are ignored.
    if (code == Notification::midiLearnDone)
        learnCompleted = true;
}

void PluginViewContainer::buttonClicked (juce::Button* button)
{
    // Removed by the next poll, not inside its own click. The engine stays armed: the
    // next controller is still learned.
    if (button != nullptr && button == learnOverlay.get())
        learnCompleted = true;
}

//==============================================================================
void PluginViewContainer::setActive (bool shouldBeActive)
{
    // The page itself keeps taking the mouse: it picks the views in layout editing.
    PluginObject::setActive (shouldBeActive);
    // Every view follows the page's state; inactive views leave the clicks to the page's layout
    // editing.
    for (auto* view : viewOrder)
        view->setActive (shouldBeActive);
}

void PluginViewContainer::mouseDown (const juce::MouseEvent& e)
{
    // Inactive means layout editing: the first view in viewOrder under the mouse is picked, so
    // among overlapping views the earliest adopted wins.
    if (! isActive())
    {
        const auto point = e.getEventRelativeTo (this).getPosition();
        for (auto* view : viewOrder)
            if (view->getBounds().contains (point))
            {
                pickedView = view;
                pickedView->setSelected (true);
                pickPosition = point;
                break;
            }
    }

    const auto at = e.getEventRelativeTo (this).getPosition();
    // A click in the top left corner region refreshes the selection in either mode.
    if (at.y < selectionCornerY && at.x < selectionCornerX)
        refreshSelection();
}

void PluginViewContainer::mouseDrag (const juce::MouseEvent& e)
{
    // Moves happen only in layout editing, with a picked view that has a listener to do the move.
    if (isActive() || pickedView == nullptr || pickedView->getListener() == nullptr)
        return;
    const auto at = e.getEventRelativeTo (this).position;
    // A drag whose distance rounds to 0 moves nothing: from (100, 50) to (100.4, 50) is skipped;
    // otherwise the mouse position itself, not an offset, goes to the listener.
    if (juce::roundToInt (at.getDistanceFrom (pickPosition.toFloat())) != 0)
        pickedView->getListener()->viewMoved (pickedView, static_cast<int> (at.x), static_cast<int> (at.y));
}

void PluginViewContainer::mouseUp (const juce::MouseEvent&)
{
    if (pickedView != nullptr)
        pickedView->setSelected (false);
    pickedView = nullptr;
}

bool PluginViewContainer::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Returns false when no view is picked, leaving the key to other listeners.
    if (pickedView == nullptr || pickedView->getListener() == nullptr)
        return false;

    // Each cursor key asks for a one-pixel move; any other key is not handled.
    auto position = pickedView->getPosition();
    if (key == juce::KeyPress::upKey)
        position.y -= 1;
    else if (key == juce::KeyPress::downKey)
        position.y += 1;
    else if (key == juce::KeyPress::leftKey)
        position.x -= 1;
    else if (key == juce::KeyPress::rightKey)
        position.x += 1;
    else
        return false;

    pickedView->getListener()->viewMoved (pickedView, position.x, position.y);
    return true;
}

void PluginViewContainer::itemDropped (const SourceDetails& details)
{
    // Only a drop whose source is one of this page's views moves; it centres that view on the drop
    // point, so a 40 by 40 view dropped at (200, 100) is asked to go to (180, 80).
    for (auto* view : viewOrder)
        if (details.sourceComponent.get() == view && view->getListener() != nullptr)
        {
            view->getListener()->viewMoved (view, details.localPosition.x - view->getWidth() / 2,
                                            details.localPosition.y - view->getHeight() / 2);
            return;
        }
}

} // namespace velta
