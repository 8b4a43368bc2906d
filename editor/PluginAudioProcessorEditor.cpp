/*
 * Builds the editor window around one PluginView and registers the factory that makes it.
 */
#include "editor/PluginAudioProcessorEditor.h"

#include "editor/PluginView.h"
#include "plugin/PluginAudioProcessor.h"

namespace velta
{

PluginAudioProcessorEditor::PluginAudioProcessorEditor (PluginAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    auto& engine = *processor.getEngine();
    view = std::make_unique<PluginView> (&processor, engine);
    // The page must be built before setSize, which takes the window size from the view.
    view->buildPage (&processor);
    addAndMakeVisible (*view);
    setSize (view->getWidth(), view->getHeight());
    startTimer (timerPeriodMs);
}

PluginAudioProcessorEditor::~PluginAudioProcessorEditor()
{
    view.reset();
    stopTimer();
}

void PluginAudioProcessorEditor::closeDialogs()
{
    view->closeDialogs();
}

void installPluginEditor()
{
    // Makes a new editor for each call; the caller takes the returned pointer.
    PluginAudioProcessor::setEditorFactory ([] (PluginAudioProcessor& processor) -> juce::AudioProcessorEditor* {
        return new PluginAudioProcessorEditor (processor);
    });
}

} // namespace velta
