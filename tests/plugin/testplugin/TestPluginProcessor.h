#pragma once

// The test plug-in: a small processor built through the same VST 2 layer and CMake
// function as the real plug-ins, so the tests can drive every host call that matters.
// A legacy gain parameter, three programs, a state chunk that reports what the block
// saw (MIDI events, transport), and an editor with one label. Host threads as in JUCE.
// The plug-ins make it as a HostLinkProcessor unless built with
// VELTA_TEST_PLUGIN_WITHOUT_HOST_LINK.

#include "plugin/PluginEntry.h"

#include <atomic>

namespace velta::test
{

class TestPluginProcessor : public juce::AudioProcessor
{
public:
    TestPluginProcessor();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override; // audio thread only

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return numTestPrograms; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override { currentProgram = index; }
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    // "midi=<events> bpm=<tempo> playing=<0|1>", the chunk the host saves.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void*, int) override {}

    // Legacy host parameters, the path the real processor takes.
    int getNumParameters() override { return 1; }
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float newValue) override;

    static constexpr int numTestPrograms = 3;
    static constexpr const char* editorText = "VELTA test editor";
    static constexpr int editorWidth = 320;
    static constexpr int editorHeight = 120;

private:
    std::atomic<float> gain { 1.0f };
    std::atomic<int> midiEventCount { 0 };
    std::atomic<double> lastTempo { 0.0 };
    std::atomic<bool> lastPlaying { false };
    int currentProgram = 0;
};

} // namespace velta::test
