/*
 * Implements the test processor: an editor showing one fixed label at a fixed size, a stereo-only
 * bus layout, and a block that records the transport and MIDI count it saw, applies the gain and
 * swallows the MIDI. A state chunk reports those records back as text. The host drives the legacy
 * one-parameter path, where only index 0 exists and other indices read as empty or zero, and three
 * fixed program names. The factory at the end builds either the bare processor or one that also
 * inherits HostLinkProcessor, chosen at build time.
 */
#include "TestPluginProcessor.h"

namespace velta::test
{
namespace
{
// Sized by numTestPrograms, and read only by getProgramName after its range check.
const char* const programNames[TestPluginProcessor::numTestPrograms] = { "Alpha", "Beta", "Gamma" };

class TestPluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit TestPluginEditor (TestPluginProcessor& processor) : juce::AudioProcessorEditor (processor)
    {
        label.setText (TestPluginProcessor::editorText, juce::dontSendNotification);
        addAndMakeVisible (label);
        setSize (TestPluginProcessor::editorWidth, TestPluginProcessor::editorHeight);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void resized() override { label.setBounds (getLocalBounds()); }

private:
    juce::Label label;
};
} // namespace

TestPluginProcessor::TestPluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

const juce::String TestPluginProcessor::getName() const
{
    return JucePlugin_Name;
}

// Each prepare restarts the count, so the chunk reports only the events seen since the last
// prepare.
void TestPluginProcessor::prepareToPlay (double, int)
{
    midiEventCount = 0;
}

bool TestPluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void TestPluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The tempo is kept only when the host supplies one, so a missing tempo leaves the last known
    // value; the playing flag follows every position the host gives.
    if (auto* head = getPlayHead())
    {
        if (auto position = head->getPosition())
        {
            if (auto bpm = position->getBpm())
                lastTempo = *bpm;
            lastPlaying = position->getIsPlaying();
        }
    }

    buffer.applyGain (gain.load());
    midiEventCount += midi.getNumEvents();
    // Cleared because the processor produces no MIDI.
    midi.clear();
}

juce::AudioProcessorEditor* TestPluginProcessor::createEditor()
{
    return new TestPluginEditor (*this);
}

const juce::String TestPluginProcessor::getProgramName (int index)
{
    // Out-of-range indices, negative ones included, read as an empty name instead of indexing past
    // the array.
    return juce::isPositiveAndBelow (index, numTestPrograms) ? programNames[index] : "";
}

void TestPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // For example, 3 events at 127.6 bpm while playing give "midi=3 bpm=128 playing=1"; the text
    // is appended without a terminating zero.
    const auto text = "midi=" + juce::String (midiEventCount.load())
                    + " bpm=" + juce::String (juce::roundToInt (lastTempo.load()))
                    + " playing=" + juce::String (lastPlaying.load() ? 1 : 0);
    destData.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

const juce::String TestPluginProcessor::getParameterName (int index)
{
    return index == 0 ? "Gain" : "";
}

float TestPluginProcessor::getParameter (int index)
{
    return index == 0 ? gain.load() : 0.0f;
}

const juce::String TestPluginProcessor::getParameterText (int index)
{
    return index == 0 ? juce::String (gain.load(), 2) : "";
}

void TestPluginProcessor::setParameter (int index, float newValue)
{
    // Values outside 0..1 are clamped, so setParameter (0, 2.0f) stores 1.0 and the gain never
    // amplifies; every other index is ignored.
    if (index == 0)
        gain = juce::jlimit (0.0f, 1.0f, newValue);
}

} // namespace velta::test

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
#if VELTA_TEST_PLUGIN_WITHOUT_HOST_LINK
    return new velta::test::TestPluginProcessor();
#else
    // An empty struct, because the two bases supply everything; it is compiled only when the build
    // flag is not set.
    struct HostLinkTestProcessor : velta::test::TestPluginProcessor, velta::HostLinkProcessor
    {
    };
    return new HostLinkTestProcessor();
#endif
}
