// The host-facing callbacks of PluginAudioProcessor: audio, MIDI and transport, prepare
// and release, programs, legacy parameters, the state chunk, the user's gestures and the
// timer. Every callback tolerates an instance without engine.

#include "plugin/PluginAudioProcessor.h"

#include "engine/graph/AudioContext.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "presets/PresetXml.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace velta
{

namespace
{
// A block's MIDI list grows past this only for hosts that send more in one block.
constexpr size_t preparedMidiEvents = 1024;

void copyTransport (juce::AudioPlayHead* head, HostInfo& info)
{
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        info.setTempo (*bpm);

    const bool playing = position->getIsPlaying();
    if (! playing)
        info.setPpqPosition (-1.0);
    else
    {
        if (const auto barStart = position->getPpqPositionOfLastBarStart(); barStart.hasValue() && std::isfinite (*barStart))
            info.setBarStart (*barStart);
        if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            info.setPpqPosition (*ppq);
    }
    info.setPlaying (playing);

    if (const auto signature = position->getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
    {
        info.setNumerator (signature->numerator);
        info.setDenominator (signature->denominator);
    }
}
} // namespace

const juce::String PluginAudioProcessor::getName() const
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    return edition == PluginEdition::instrument ? "VELTA (instrument)" : "VELTA (fx)";
}

void PluginAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    midiEvents.reserve (preparedMidiEvents);
    if (engine == nullptr)
        return;

    if (maximumBlockSize > 0)
    {
        engine->getHostInfo()->setBlockSize (maximumBlockSize);
        engine->prepareBlockBuffers (maximumBlockSize);
    }
    if (std::isfinite (sampleRate) && sampleRate >= 1.0 && sampleRate < 1.0e7)
        engine->setSampleRate (static_cast<int> (sampleRate));

    reportLatency();
    engine->setActive (true);
}

void PluginAudioProcessor::reportLatency()
{
    // The framework passes a change on to the host (I/O changed), so a host that
    // compensates delays follows a new rate's look-ahead.
    const int latency = engine->getLatency();
    const std::lock_guard<std::mutex> guard (announcementLock);
    if (latency != getLatencySamples() && ! announcementsEnded)
        setLatencySamples (latency);
}

void PluginAudioProcessor::endHostAnnouncements()
{
    const std::lock_guard<std::mutex> guard (announcementLock);
    announcementsEnded = true;
}

void PluginAudioProcessor::releaseResources()
{
    if (engine != nullptr)
        engine->setActive (false);
}

bool PluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The plug-in shows the host two inputs and two outputs, the most it offers; a host
    // may narrow both to one.
    const int inputs = layouts.getMainInputChannels();
    const int outputs = layouts.getMainOutputChannels();
    return inputs == outputs && (outputs == 1 || outputs == 2);
}

void PluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (engine == nullptr)
    {
        midi.clear();
        return;
    }

    const AudioContext::Scope audio;
    copyTransport (getPlayHead(), *engine->getHostInfo());

    const int n = buffer.getNumSamples();
    switch (buffer.getNumChannels())
    {
        case 1:
            engine->processMono (buffer.getReadPointer (0), buffer.getWritePointer (0), n);
            break;
        case 2:
            engine->processStereo (buffer.getReadPointer (0), buffer.getReadPointer (1),
                                   buffer.getWritePointer (0), buffer.getWritePointer (1), n);
            break;
        case 4:
            // The second pair is the side-chain input and keeps the host's samples.
            engine->processQuad (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getReadPointer (2),
                                 buffer.getReadPointer (3), buffer.getWritePointer (0), buffer.getWritePointer (1), n);
            break;
        default:
            break;
    }

    midiEvents.clear();
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const int size = metadata.numBytes;
        if (size <= 0)
            continue;
        MidiEvent event;
        event.status = data[0];
        event.data1 = size > 1 ? data[1] : 0;
        event.data2 = size > 2 ? data[2] : 0;
        event.position = metadata.samplePosition;
        midiEvents.push_back (event);
    }
    if (! midiEvents.empty())
        engine->handleMidi (midiEvents);

    // The plug-in sends no MIDI.
    midi.clear();
}

double PluginAudioProcessor::getTailLengthSeconds() const
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    return 0.0;
}

void PluginAudioProcessor::reset()
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    if (engine != nullptr)
        engine->reset();
}

namespace
{
std::atomic<PluginAudioProcessor::EditorFactory> editorFactory { nullptr };
} // namespace

void PluginAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory = factory;
}

juce::AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    // Without a factory opening the editor fails and leaves no window behind.
    const auto factory = editorFactory.load();
    auto* editor = factory != nullptr && engine != nullptr ? factory (*this) : nullptr;

    // The page listens from now on: a data folder that could not be used is said again,
    // in the page's message, each time the editor opens.
    if (editor != nullptr && ! dataFolderProblem.empty())
        engine->getStatusParam()->setText (dataFolderProblem, true);
    return editor;
}

//==============================================================================
int PluginAudioProcessor::getNumPrograms()
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    // One empty program without an engine.
    return engine != nullptr ? static_cast<int> (engine->getPresets().size()) : 1;
}

int PluginAudioProcessor::getCurrentProgram()
{
    // A host saving its session asks right after a preset came in.
    if (presetCameIn.load())
        followPresetInForce();
    return std::max (currentProgram.load(), 0);
}

void PluginAudioProcessor::setCurrentProgram (int index)
{
    // A new instance has no program in force: the host's first choice applies, program
    // 0 too (a reopened session brings its preset back that way).
    if (engine == nullptr || index == currentProgram || index < 0)
        return;
    currentProgram = index;
    // Applied by the next timer tick; an index beyond the list is only stored.
    engine->selectPreset (index, false);
}

void PluginAudioProcessor::followPresetInForce()
{
    if (engine == nullptr || ! presetCameIn.exchange (false))
        return;

    // The current program is where the preset in force stands among the host's
    // programs, however it was chosen.
    CmPreset* inForce = nullptr;
    engine->getPresetApplyGuard().withLock ([&] { inForce = engine->getEnginePresets().getCurrentPreset(); });
    const auto programs = engine->getPresets();
    if (const auto found = std::find (programs.begin(), programs.end(), inForce); inForce != nullptr && found != programs.end())
        currentProgram = static_cast<int> (found - programs.begin());

    // The host hears of every parameter the preset moved, with the value a crossfade
    // ends at, so that a session saved now holds the preset's values and a reopened one
    // brings them back. Told outside the lock: the host may call back from elsewhere.
    std::vector<std::pair<int, float>> moved;
    {
        const std::lock_guard<std::recursive_mutex> lock (processorLock);
        for (int index = 0; index < static_cast<int> (hostKnownValues.size()); ++index)
        {
            const auto* param = hostParam (index);
            const float value = param != nullptr ? param->normalise (param->getTargetValue()) : 0.0f;
            if (param != nullptr && value != hostKnownValues[(size_t) index])
            {
                hostKnownValues[(size_t) index] = value;
                moved.emplace_back (index, value);
            }
        }
    }
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    for (const auto& [index, value] : moved)
        if (! announcementsEnded)
            sendParamChangeMessageToListeners (index, value);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    const std::lock_guard<std::mutex> guard (announcementLock);
    if (! announcementsEnded)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

const juce::String PluginAudioProcessor::getProgramName (int index)
{
    if (engine == nullptr)
        return {};
    const auto* preset = engine->getPreset (index);
    return preset != nullptr ? juce::String::fromUTF8 (preset->getName().c_str()) : juce::String();
}

void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (engine == nullptr)
        return;

    const auto preset = makeCurrentPreset (*engine);
    if (preset == nullptr)
        return;
    const auto text = writePresetXml (*engine, *preset);
    if (! text.empty())
        destData.append (text.data(), text.size());
}

//==============================================================================
int PluginAudioProcessor::getNumParameters()
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    return hostParamCount > 0 ? hostParamCount : 0;
}

const juce::String PluginAudioProcessor::getParameterName (int index)
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    const auto* param = hostParam (index);
    return param != nullptr ? juce::String::fromUTF8 (param->getName().c_str()) : juce::String();
}

float PluginAudioProcessor::getParameter (int index)
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    const auto* param = hostParam (index);
    return param != nullptr ? param->getNormalisedBaseValue() : 0.0f;
}

const juce::String PluginAudioProcessor::getParameterText (int index)
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    const auto* param = hostParam (index);
    return param != nullptr ? juce::String::fromUTF8 (param->getStoredValueText (false).c_str()) : juce::String();
}

void PluginAudioProcessor::setParameter (int index, float newValue)
{
    if (std::isnan (newValue))
        return;
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    auto* param = hostParam (index);
    // While the user works the control in the editor, the user wins.
    if (param == nullptr || param->isGestureActive())
        return;
    const float x = juce::jlimit (0.0f, 1.0f, newValue);
    param->setValue (param->getMin() + x * (param->getMax() - param->getMin()), Notification::valueChanged);
    if (static_cast<size_t> (index) < hostKnownValues.size())
        hostKnownValues[(size_t) index] = param->normalise (param->getTargetValue());
}

const juce::String PluginAudioProcessor::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String PluginAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

//==============================================================================
// The host knows the parameters through the framework's legacy interface, so the
// gestures go through it too.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

void PluginAudioProcessor::paramGestureBegin (ADspParam* param)
{
    if (param != nullptr && param->getHostIndex() >= 0)
        beginParameterChangeGesture (param->getHostIndex());
}

void PluginAudioProcessor::paramChanged (ADspParam* param)
{
    if (param == nullptr || param->getHostIndex() < 0)
        return;
    const float value = param->getNormalisedBaseValue();
    setParameterNotifyingHost (param->getHostIndex(), value);
    {
        const std::lock_guard<std::recursive_mutex> lock (processorLock);
        if (static_cast<size_t> (param->getHostIndex()) < hostKnownValues.size())
            hostKnownValues[(size_t) param->getHostIndex()] = value;
    }
    currentProgram = 0;
}

void PluginAudioProcessor::paramGestureEnd (ADspParam* param)
{
    if (param != nullptr && param->getHostIndex() >= 0)
        endParameterChangeGesture (param->getHostIndex());
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void PluginAudioProcessor::timerCallback()
{
    if (engine == nullptr)
        return;

    // The engine skips its modules and the queue while it loads an algorithm.
    engine->idle();
    followPresetInForce();
}

void PluginAudioProcessor::update (Observable* source, int code)
{
    // Any thread (autoplay applies on the audio thread): the timer does the rest.
    if (code == Notification::presetApplied && source == engine.get())
        presetCameIn = true;
}

} // namespace velta
