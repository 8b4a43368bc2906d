#include "editor/PluginRemoteDisplayView.h"

#include "dmx/universe/DmxChannelParam.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/model/ADspParam.h"

#include <algorithm>

namespace velta
{

namespace
{
    const juce::Colour textColour { 0xFFFFFF00 };
    constexpr float textHeight = 14.0f;

    // Every change of these shows; of the others only those the user makes.
    bool isChoiceName (const std::string& name)
    {
        return name == "Preset" || name == "Bank";
    }
} // namespace

PluginRemoteDisplayView::PluginRemoteDisplayView (TextViewTweak& tweak, PluginViewContainer&, const std::string&, int, int)
    : PluginObjectView (nullptr), background (tweak.getGraphicFile())
{
    setBounds (tweak.getX() + 1, tweak.getY() + 1, static_cast<int> (background.getWidth()), static_cast<int> (background.getHeight()));

    for (auto* param : tweak.getParams())
    {
        if (param == nullptr)
            continue;
        watched.push_back (param);
        if (isChoiceName (param->getName()))
            choices.push_back (param);
        param->addObserver (this);
    }
    startTimer (timedTextMs);
}

PluginRemoteDisplayView::~PluginRemoteDisplayView()
{
    // Each removal waits for a notification running on another thread.
    for (auto* param : watched)
        param->removeObserver (this);
    stopTimer();
}

void PluginRemoteDisplayView::setFlashText (const juce::String& text)
{
    flashText = text;
    request = flashRequest;
    pending = true;
}

void PluginRemoteDisplayView::setTimedText (const juce::String& text)
{
    timedText = text;
    request = timedRequest;
    pending = true;
}

void PluginRemoteDisplayView::update (Observable* source, int code)
{
    if (code != Notification::valueChanged)
        return;
    auto* param = dynamic_cast<ADspParam*> (source);
    if (param == nullptr)
        return;

    // Crossfades and oscillators move hundreds of watched channels many times between
    // two refreshes; were they to replace the change waiting to be shown, a chosen
    // preset or a dragged strip would rarely reach the display. So only a change that
    // shows something replaces it, and whether it does is decided now: the user may
    // let go of a strip before the refresh.
    if (! param->isDragging() && std::find (choices.begin(), choices.end(), param) == choices.end())
        return;
    lastChanged = param;
    pending = true;
}

juce::String PluginRemoteDisplayView::textFor (const ADspParam& param)
{
    const auto& name = param.getName();
    const auto label = param.getLabel();
    auto text = juce::String::fromUTF8 ((label.empty() || label == " " ? name : label).c_str()) + " : "
                + juce::String::fromUTF8 (param.getStoredValueText (false).c_str());
    if (auto* channel = dynamic_cast<const DmxChannelParam*> (&param))
        text << " | DMX " << channel->getIndex (true, false);
    return text;
}

void PluginRemoteDisplayView::handleAsyncUpdate()
{
    if (! pending.exchange (false))
        return;

    if (auto* param = lastChanged.exchange (nullptr))
    {
        timedText = textFor (*param);
        request = timedRequest;
    }

    if (request == flashRequest)
    {
        timedText.clear();
        stopTimer();
        repaint();
    }
    else if (request == timedRequest)
    {
        startTimer (timedTextMs);
        repaint();
    }
    request = noRequest;
}

void PluginRemoteDisplayView::timerCallback()
{
    if (timedText.isNotEmpty())
    {
        timedText.clear();
        stopTimer();
    }
    repaint();
}

void PluginRemoteDisplayView::paint (juce::Graphics& g)
{
    if (flashText.isEmpty() && timedText.isEmpty())
        return;

    if (background.hasValidFirstFrame())
        g.drawImageAt (background.getFrame (0), 0, 0);
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", textHeight));
    g.setColour (textColour);
    g.drawText (getShownText(), getLocalBounds(), juce::Justification::centred, false);
    paintSelection (g);
}

} // namespace velta
