#include "editor/PluginRemoteDisplayView.h"

#include "dmx/universe/DmxChannelParam.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/model/ADspParam.h"

namespace velta
{

namespace
{
    const juce::Colour textColour { 0xFFFFFF00 };
    constexpr float textHeight = 14.0f;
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
    if (auto* param = dynamic_cast<ADspParam*> (source))
    {
        lastChanged = param;
        pending = true;
    }
}

juce::String PluginRemoteDisplayView::textFor (const ADspParam& param)
{
    const auto& name = param.getName();
    if (name != "Preset" && name != "Bank" && ! param.isDragging())
        return {};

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
        if (const auto text = textFor (*param); text.isNotEmpty())
        {
            timedText = text;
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
