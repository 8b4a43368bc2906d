#pragma once

// The processor the host instantiates: one plug-in instance. Its constructor starts the
// instance (installation folder, macro interpreter, settings, the shared DMX output, the
// engine from the embedded algorithm, first-run seeding of the data folder, the current
// show with its banks and fixture patch, the host parameter numbering, the 20 ms timer);
// its destructor tears it down again. The host callbacks hand the host's audio, MIDI,
// transport, programs, parameters and state to the engine.
//
// Threads: construction, destruction and every callback but processBlock on the host's
// message thread; processBlock on the audio thread, where it allocates nothing after
// prepareToPlay except for a block of more than 1024 MIDI events, and takes no lock of
// its own.

#include "engine/midi/MidiDispatch.h"
#include "engine/model/ADspParamListener.h"
#include "engine/model/Observable.h"
#include "plugin/PluginEntry.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace velta
{

class CompoundModule;

// Guards the host parameter numbering against the host's parameter calls; also held by
// the name, tail-length, program-count and reset calls. Recursive: a parameter change
// notifies observers, which may ask the host side again.
extern std::recursive_mutex processorLock;

enum class PluginEdition
{
    effect,      // "VELTA (fx)"
    instrument   // "VELTA (instrument)"
};

class PluginAudioProcessor : public juce::AudioProcessor,
                             public ADspParamListener,
                             public juce::Timer,
                             public Observer,
                             public HostLinkProcessor
{
public:
    // Where the engine takes its embedded texts from: the text of the named resource,
    // empty when there is none. The plug-ins use the embedded resources; a test hands in
    // a damaged description.
    using EmbeddedTextSource = std::string (*) (const std::string& resourceName);

    // Makes the editor of a processor that has an engine. The editor lies in a library
    // above this one: the plug-ins install its factory before they make a processor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (PluginAudioProcessor& processor);

    static constexpr const char* productName = "VELTA";
    static constexpr int timerPeriodMs = 20;

    // The whole start-up. When the algorithm cannot be loaded, or a part cannot start (a
    // thread the system refuses, memory exhausted), the instance has no engine
    // (hasEngine() false) and holds nothing shared; the plug-in entry then deletes it and
    // gives the host none. The engine becomes reachable from other threads (the host
    // link table, the show manager) only once the start-up is complete.
    explicit PluginAudioProcessor (PluginEdition edition = PluginEdition::effect, EmbeddedTextSource textSource = nullptr);
    ~PluginAudioProcessor() override;

    // Builds the engine from the embedded texts; false (and no engine) when the
    // algorithm does not load. Part of the start-up.
    bool createEngine();

    CompoundModule* getEngine() const noexcept { return engine.get(); }
    bool hasEngine() const noexcept { return engine != nullptr; }

    // HostLinkProcessor: an instance without engine is refused by the entry.
    bool isStarted() const override { return hasEngine(); }
    void endHostAnnouncements() override;

    // Names of the engine parameters never offered to the host, from the editor
    // preferences' HIDDENPARAMS.
    const std::vector<std::string>& getHiddenParamNames() const noexcept { return hiddenParamNames; }

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;

    // The installed factory's editor; none without a factory or an engine.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // Any thread; before the first createEditor.
    static void setEditorFactory (EditorFactory factory) noexcept;

    int getNumPrograms() override;
    // The host program of the preset in force, whichever way it was chosen (host program,
    // MIDI, the editor, a foot switch, autoplay, a macro); 0 before any preset was applied
    // and after the user moved a parameter the host knows.
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    // The engine's present state as preset XML (root VeltaPreset).
    void getStateInformation (juce::MemoryBlock& destData) override;
    // A chunk from the host is accepted and not applied: presets live in the show.
    void setStateInformation (const void*, int) override {}

    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float newValue) override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }

    //==============================================================================
    // ADspParamListener: the editor reports a user's work on a control the host knows.
    void paramGestureBegin (ADspParam* param) override;
    void paramChanged (ADspParam* param) override;
    void paramGestureEnd (ADspParam* param) override;

    // The 20 ms timer: the engine's idle pass (the Preset Controller's queued MIDI
    // choices, then the pending presets, oldest first); after a preset was applied, the
    // current program follows it and the host hears of every parameter it moved.
    // Message thread.
    void timerCallback() override;

    // Observer: the engine applied a preset (code 8), on whichever thread applied it.
    void update (Observable* source, int code) override;

private:
    void startUp();
    void readMidiPreferences();
    void readHiddenParamNames();
    void countHostParams();       // once, under processorLock
    void numberHostParams();      // gives the counted parameters their host index
    // Why the data folder cannot hold the show (named in the text); empty when it can.
    std::string seedDataFolder() const;
    void loadCurrentShow();
    void publishEngine();
    void forgetEngine();
    void followPresetInForce();
    void reportLatency();

    // The engine parameter behind a host index, or null outside the counted range.
    // Caller holds processorLock.
    ADspParam* hostParam (int index) const;

    static constexpr int noProgram = -1;

    const PluginEdition edition;
    const EmbeddedTextSource textSource;

    std::unique_ptr<CompoundModule> engine;
    bool countedByOutput = false;  // this instance is one of the DMX output's users
    int hostParamCount = -1;
    std::vector<size_t> hostParamPositions;   // host index -> position in the published list
    std::atomic<int> currentProgram { noProgram };  // noProgram until a preset was applied
    std::vector<std::string> hiddenParamNames;

    // Said in the status text at start-up and again to every editor page that opens:
    // without it a user finds no banks and no reason. Empty when the folder is usable.
    std::string dataFolderProblem;

    // The value the host last had of each host parameter, from it or told by us (under
    // processorLock), and whether a preset was applied since the timer looked (any thread).
    std::vector<float> hostKnownValues;
    std::atomic<bool> presetCameIn { false };

    // The framework delivers a program or latency change to the host later, on its
    // message thread; none may be asked for once the host closes the instance (see
    // endHostAnnouncements). The lock is held while one is asked for.
    std::mutex announcementLock;
    std::atomic<bool> announcementsEnded { false };

    // The block's MIDI events, sized in prepareToPlay.
    std::vector<MidiEvent> midiEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};

} // namespace velta
