#pragma once

// The plug-in's window: the host opens it through the processor's createEditor, and the
// framework's wrapper owns and deletes it. It holds the page (PluginView), built from the
// processor's engine and sized by the algorithm's background (765 x 596 with the shipped
// one). Message thread only.

#include "plugin/PluginEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velta
{

class PluginAudioProcessor;
class PluginView;

class PluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer,
                                   public juce::DragAndDropContainer,
                                   public DialogClosingEditor
{
public:
    // The processor must have an engine.
    explicit PluginAudioProcessorEditor (PluginAudioProcessor& processor);
    ~PluginAudioProcessorEditor() override;

    // The host closes the window: the page's dialogs, menus and learn overlay go first.
    void closeDialogs() override;

    PluginView& getView() const noexcept { return *view; }

    // The view covers the whole window.
    void paint (juce::Graphics&) override {}

private:
    static constexpr int timerPeriodMs = 100;
    void timerCallback() override {}

    std::unique_ptr<PluginView> view;
};

// Makes PluginAudioProcessor's createEditor give this editor. The plug-ins call it before
// they make their processor.
void installPluginEditor();

} // namespace velta
