// The plug-in's processor in this process, driven as the framework's wrapper drives it,
// over the shipped algorithm and a show in a temporary home. The timer is called by the
// tests themselves, so every tick is one the test chose.

#include "ProcessorTestSupport.h"
#include "resources/ShippedTexts.h"

#include "engine/graph/CompoundModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "plugin/PluginAudioProcessor.h"
#include "plugin/PluginGlobals.h"
#include "presets/BankLoading.h"
#include "presets/PresetXml.h"
#include "presets/ShowManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace velta::test
{
namespace
{
// The framework's message manager with this test thread as its message thread, as the
// host's loading thread is during the wrapper's calls.
class MessageThreadEnvironment : public ::testing::Environment
{
public:
    // Sets up the framework's GUI once for all tests and makes the test thread the message thread,
    // so processor calls that must come from the message thread are accepted here.
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
    // Dropping the initialiser shuts the framework down after every test has run.
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// Registered during static initialisation; the test framework owns and deletes the environment,
// and the pointer is kept only so the call is made.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new MessageThreadEnvironment);

// Records the name of every preset the engine applies, in order.
class AppliedPresets : public Observer
{
public:
    // Registers in the constructor and unregisters in the destructor, so an instance must not
    // outlive the engine it watches.
    explicit AppliedPresets (CompoundModule& e) : engine (e) { engine.addObserver (this); }
    ~AppliedPresets() override { engine.removeObserver (this); }

    // Only presetApplied counts; the name is read back from the engine's current preset at the
    // moment of the notification, and nothing is recorded when there is none.
    void update (Observable*, int code) override
    {
        if (code != Notification::presetApplied)
            return;
        if (auto* preset = engine.getEnginePresets().getCurrentPreset())
            names.push_back (preset->getName());
    }

    CompoundModule& engine;
    std::vector<std::string> names;
};

// A play head that reports what the test sets.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    // An empty optional stands for a host that gives no position for the block.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// A published control the host can set; the engine's volume stage is not published.
constexpr const char* hostKnown = "Grand Master";

class PluginProcessor : public TempHomeTest
{
protected:
    // Each test starts from the default show with three presets in Bank A; the show is written and
    // chosen before the processor is built, since the processor loads its programs while being
    // built.
    void SetUp() override
    {
        // No interface to find: the output thread keeps looking at a path that is not there.
        home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
        writeDefaultShow (home, "Bank A", threeTestPresets());
        ShowManager::getInstance().setCurrentShowName (ShowManager::defaultShow);
        processor = std::make_unique<PluginAudioProcessor>();
        ASSERT_TRUE (processor->hasEngine());
        // 44.1 kHz with 512-sample blocks, which runBlock's default size matches.
        processor->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // Tests that reset the processor themselves leave it null here.
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
    }

    // Valid only while processor exists and hasEngine is true.
    CompoundModule& engine() { return *processor->getEngine(); }

    // A stereo block of silence with the given MIDI, through the processor.
    void runBlock (juce::MidiBuffer midi = {}, int channels = 2, int samples = 512)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    // Linear search over the host's names; -1 when the name is not offered, which the tests guard
    // with ASSERT_GE before using the index.
    int hostIndexOf (const std::string& name)
    {
        for (int i = 0; i < processor->getNumParameters(); ++i)
            if (processor->getParameterName (i).toStdString() == name)
                return i;
        return -1;
    }

    std::unique_ptr<PluginAudioProcessor> processor;
};

// The engine and its volume parameter are published through globals while the processor lives, and
// both, with the show manager's engine, are withdrawn when it is destroyed.
TEST_F (PluginProcessor, StartsTheEngineAndPublishesItForTheHostLink)
{
    EXPECT_EQ (currentEngine.load(), &engine());
    ASSERT_NE (hostVolumeParam.load(), nullptr);
    EXPECT_EQ (hostVolumeParam.load(), engine().findParam ("Volume"));
    EXPECT_EQ (engine().getProductName(), "VELTA");
    EXPECT_EQ (engine().getVersionMajor(), 1);
    EXPECT_EQ (engine().getVersionMinor(), 7);
    EXPECT_EQ (engine().getVersionPatch(), 4);
    EXPECT_FALSE (engine().usesPresetMidi());
    EXPECT_EQ (processor->getName(), "VELTA (fx)");
    EXPECT_EQ (ShowManager::getInstance().getEngine(), &engine());

    // Released and reset here, so TearDown's null check skips it.
    processor->releaseResources();
    processor.reset();
    EXPECT_EQ (currentEngine.load(), nullptr);
    EXPECT_EQ (hostVolumeParam.load(), nullptr);
    EXPECT_EQ (ShowManager::getInstance().getEngine(), nullptr);
}

TEST_F (PluginProcessor, OffersEveryPublishedParameterInPublishingOrder)
{
    // Host indices run from 0 in the order deskParameterNames gives, and each engine parameter
    // records that index back.
    const auto expected = deskParameterNames();
    ASSERT_EQ (processor->getNumParameters(), (int) expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
    {
        EXPECT_EQ (processor->getParameterName (i).toStdString(), expected[(size_t) i]);
        EXPECT_EQ (engine().findParam (expected[(size_t) i])->getHostIndex(), i) << expected[(size_t) i];
    }
}

TEST_F (PluginProcessor, HostParameterCallsCheckTheirIndexAndIgnoreNaN)
{
    // Below zero, one past the end and the largest int all give empty names and texts and 0, and
    // setParameter with such an index has nothing to check afterwards but must not fail.
    for (const int index : { -1, processor->getNumParameters(), std::numeric_limits<int>::max() })
    {
        EXPECT_EQ (processor->getParameterName (index), "");
        EXPECT_EQ (processor->getParameter (index), 0.0f);
        EXPECT_EQ (processor->getParameterText (index), "");
        processor->setParameter (index, 0.5f);
        EXPECT_EQ (processor->getProgramName (index), "");
    }

    const int index = hostIndexOf (hostKnown);
    ASSERT_GE (index, 0);
    auto* param = engine().findParam (hostKnown);
    processor->setParameter (index, 0.75f);
    // The host's 0 to 1 maps linearly onto the parameter's range: for a range of 0 to 100, 0.75
    // gives a base value of 75.
    EXPECT_FLOAT_EQ (param->getBaseValue(), param->getMin() + 0.75f * (param->getMax() - param->getMin()));
    EXPECT_FLOAT_EQ (processor->getParameter (index), 0.75f);
    // NaN is dropped, so the last value, 0.75, is read back.
    processor->setParameter (index, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (processor->getParameter (index), 0.75f);
}

TEST_F (PluginProcessor, TheHostsWriteLosesWhileTheUserWorksTheControl)
{
    const int index = hostIndexOf (hostKnown);
    auto* param = engine().findParam (hostKnown);
    ASSERT_GE (index, 0);
    processor->setParameter (index, 0.0f);

    // While the user's gesture is active the host's write of 1.0 is dropped and the value stays 0;
    // once the gesture has ended the same write goes through.
    param->setGestureActive (true);
    processor->paramGestureBegin (param);
    processor->setParameter (index, 1.0f);
    EXPECT_FLOAT_EQ (processor->getParameter (index), 0.0f);

    param->setGestureActive (false);
    processor->paramGestureEnd (param);
    processor->setParameter (index, 1.0f);
    EXPECT_FLOAT_EQ (processor->getParameter (index), 1.0f);
}

TEST_F (PluginProcessor, ProgramsAreTheShowsPresetsAndAUserChangeLeavesThem)
{
    ASSERT_EQ (processor->getNumPrograms(), 3);
    EXPECT_EQ (processor->getProgramName (0), "A Red");
    EXPECT_EQ (processor->getProgramName (2), "C Blue");

    // Attached before any program change, so every preset applied from here on is recorded.
    AppliedPresets applied (engine());
    // setCurrentProgram only records the choice; the preset is applied on the next timerCallback.
    processor->setCurrentProgram (2);
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    processor->timerCallback();
    EXPECT_EQ (applied.names, (std::vector<std::string> { "C Blue" }));

    // The current index again does nothing, even though the preset may have changed.
    processor->setCurrentProgram (2);
    processor->timerCallback();
    EXPECT_EQ (applied.names.size(), 1u);

    // A control the host knows, moved by the user.
    auto* param = engine().findParam (hostKnown);
    // After the user moves a control the host knows, the current program reads 0.
    param->setValue (param->getMin());
    processor->paramChanged (param);
    EXPECT_EQ (processor->getCurrentProgram(), 0);

    // Beyond the list only the index is kept.
    processor->setCurrentProgram (7);
    processor->timerCallback();
    EXPECT_EQ (processor->getCurrentProgram(), 7);
    EXPECT_EQ (applied.names.size(), 1u);
}

TEST_F (PluginProcessor, TwoProgramsChosenWithinOneTickAreBothAppliedInOrder)
{
    AppliedPresets applied (engine());
    processor->setCurrentProgram (1);
    // Two choices before one tick are queued, not merged: both presets are applied, in the order
    // chosen.
    processor->setCurrentProgram (2);
    EXPECT_TRUE (applied.names.empty());
    processor->timerCallback();
    EXPECT_EQ (applied.names, (std::vector<std::string> { "B Green", "C Blue" }));
}

TEST_F (PluginProcessor, AMidiProgramChangeIsAppliedByTheTimer)
{
    AppliedPresets applied (engine());
    juce::MidiBuffer midi;
    // Channel 1, program 2, which is "C Blue"; processBlock itself applies nothing, as the empty
    // list right after shows.
    midi.addEvent (juce::MidiMessage::programChange (1, 2), 10);
    runBlock (midi);
    EXPECT_TRUE (applied.names.empty());
    // The change reaches the engine through the timer; the test ticks twice before checking.
    processor->timerCallback();
    processor->timerCallback();
    EXPECT_EQ (applied.names, (std::vector<std::string> { "C Blue" }));
}

TEST_F (PluginProcessor, OtherChannelCountsPassThroughWhileMidiStillArrives)
{
    AppliedPresets applied (engine());
    // One, three and six channels are not the stereo pair: audio passes through unchanged, but the
    // MIDI is still taken out of the buffer.
    for (const int channels : { 1, 3, 6 })
    {
        juce::AudioBuffer<float> buffer (channels, 256);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.001f * (float) (c + 1) * (float) (i % 7));
        juce::AudioBuffer<float> original (buffer);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, channels == 1 ? 0 : 1), 0);
        processor->processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty()) << channels;

        // The mono buffer's audio is not compared; only its MIDI is checked.
        if (channels == 1)
            continue;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i)) << channels << " channels";
    }
    // One tick after the loop must apply at least one of the program changes the blocks took in.
    processor->timerCallback();
    EXPECT_FALSE (applied.names.empty());
}

TEST_F (PluginProcessor, FourChannelsKeepTheSecondPairAsTheHostGaveIt)
{
    juce::AudioBuffer<float> buffer (4, 256);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, 0.01f * (float) (c + 1));
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
    {
        // Channels 2 and 3 went in as 0.03 and 0.04 and must come back exactly; only the first
        // pair is processed.
        ASSERT_EQ (buffer.getSample (2, i), 0.03f);
        ASSERT_EQ (buffer.getSample (3, i), 0.04f);
    }
}

TEST_F (PluginProcessor, TransportReachesHostInfoOnlyWhenTheHostVouchesForIt)
{
    TestPlayHead head;
    processor->setPlayHead (&head);
    auto& info = *engine().getHostInfo();

    // No position: the values stay.
    runBlock();
    // With no position from the host, host info keeps 120 BPM and 4 beats to the bar.
    EXPECT_EQ (info.getTempo(), 120.0);
    EXPECT_EQ (info.getNumerator(), 4);

    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (140.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 8 });
    position.setIsPlaying (true);
    position.setPpqPosition (16.0);
    position.setPpqPositionOfLastBarStart (15.0);
    // A full position: 140 BPM, 3/8, playing, with the last bar starting at 15 quarter notes.
    head.position = position;
    runBlock();
    EXPECT_EQ (info.getTempo(), 140.0);
    EXPECT_EQ (info.getNumerator(), 3);
    EXPECT_EQ (info.getDenominator(), 8);
    EXPECT_TRUE (info.isPlaying());
    EXPECT_EQ (info.getBarStart(), 15.0);

    // Tempo not finite or not above 0, and a zero time signature, change nothing.
    for (const double bpm : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        // Each bad tempo is sent together with a 0/0 time signature, and neither replaces the last
        // good values, 140 and 3.
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 0 });
        head.position = position;
        runBlock();
        EXPECT_EQ (info.getTempo(), 140.0) << bpm;
        EXPECT_EQ (info.getNumerator(), 3);
    }

    // Stopped: no position.
    position.setIsPlaying (false);
    head.position = position;
    // Once stopped, the raw position reads -1.
    runBlock();
    EXPECT_FALSE (info.isPlaying());
    EXPECT_EQ (info.getRawPpqPosition(), -1.0);
    // Unset before head goes out of scope.
    processor->setPlayHead (nullptr);
}

TEST_F (PluginProcessor, TheStateChunkIsTheEnginesStateAndAHostChunkIsNotApplied)
{
    juce::MemoryBlock first;
    // The chunk is the engine's preset XML, which names the algorithm.
    processor->getStateInformation (first);
    const auto text = first.toString().toStdString();
    EXPECT_NE (text.find ("<VeltaPreset"), std::string::npos);
    EXPECT_NE (text.find ("algoname=\"VELTA\""), std::string::npos);

    const int index = hostIndexOf (hostKnown);
    // The flip always moves the value unless it sits at 0.5: 0.2 becomes 0.8.
    processor->setParameter (index, 1.0f - processor->getParameter (index));
    const float changed = processor->getParameter (index);
    juce::MemoryBlock stale = first;
    // Handing back the older chunk leaves the changed value: a chunk from the host is not applied.
    processor->setStateInformation (stale.getData(), (int) stale.getSize());
    EXPECT_FLOAT_EQ (processor->getParameter (index), changed);

    juce::MemoryBlock second;
    processor->getStateInformation (second);
    // A fresh chunk carries the changed value, so it differs from the first.
    EXPECT_NE (second, first);
}

TEST_F (PluginProcessor, ResetAndReleaseLeaveTheProcessorUsable)
{
    processor->reset();
    processor->releaseResources();
    // Prepared again at another rate and block size after reset and release; a 128-sample block
    // must then run.
    processor->prepareToPlay (48000.0, 128);
    runBlock ({}, 2, 128);
    // createEditor returns null while hasEditor reports true; channel names are 1-based numbers.
    EXPECT_EQ (processor->createEditor(), nullptr);
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getInputChannelName (0), "1");
    EXPECT_EQ (processor->getOutputChannelName (1), "2");
}

// What the framework's wrapper passes on to the host: parameter changes, and programs
// or latency changed.
class HostSide : public juce::AudioProcessorListener
{
public:
    // Keeps only the latest value per index, so told holds the last value each parameter was
    // reported with.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Program and latency flags are counted separately; one notification can raise both
        // counts.
        programChanges += details.programChanged ? 1 : 0;
        latencyChanges += details.latencyChanged ? 1 : 0;
    }

    std::map<int, float> told;
    int programChanges = 0;
    int latencyChanges = 0;
};

TEST_F (PluginProcessor, TheCurrentProgramFollowsThePresetInForceAndTheHostHearsWhatItMoved)
{
    HostSide host;
    processor->addListener (&host);

    // A MIDI program change chooses "C Blue", the host's program 2.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, 2), 10);
    runBlock (midi);
    processor->timerCallback();
    processor->timerCallback();
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_GT (host.programChanges, 0);

    // Every host parameter the preset moved, with the value the host reads back; nothing
    // it left alone.
    EXPECT_FLOAT_EQ (host.told[hostIndexOf ("3")], 1.0f);
    EXPECT_EQ (host.told.count (hostIndexOf ("512")), 0u);
    // Every reported value must equal what the host reads back now.
    for (const auto& [index, value] : host.told)
        EXPECT_FLOAT_EQ (value, processor->getParameter (index)) << processor->getParameterName (index);

    // Another way of choosing: the host program of the preset follows again, and only
    // what changed is told.
    host.told.clear();
    // A preset chosen from the engine's side, not the host's: the current program still follows it
    // after one tick.
    engine().selectPreset (0, true);
    processor->timerCallback();
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (host.told[hostIndexOf ("1")], 1.0f);
    // Going from "C Blue" to "A Red" sets "1" to 1.0 and "3" back to 0.
    EXPECT_FLOAT_EQ (host.told[hostIndexOf ("3")], 0.0f);
    EXPECT_EQ (host.told.count (hostIndexOf ("512")), 0u);
    processor->removeListener (&host);
}

TEST_F (PluginProcessor, TheHostHearsWhereACrossfadeOfAPresetEnds)
{
    // A preset captured from the engine with its lighting state ("D Fade": channel 5
    // full), chosen while the crossfade time is ten seconds.
    const int crossfade = hostIndexOf ("Crossfade");
    const int five = hostIndexOf ("5");
    auto* crossfadeParam = engine().findParam ("Crossfade");
    // The crossfade time goes in through normalise, which turns 10 seconds into the host's 0 to 1.
    processor->setParameter (crossfade, crossfadeParam->normalise (10.0f));
    processor->setParameter (five, 1.0f);
    juce::MemoryBlock state;
    // The state is the engine's preset XML, so written as a .prt file in Bank A it becomes a
    // preset with channel 5 full.
    processor->getStateInformation (state);
    home.writeFile ("Documents/TORLEN/VELTA/Presets/Bank A/D Fade.prt", state.toString().toStdString());
    // Channel 5 is set back to 0 before the preset is chosen, so the fade has a distance to cover.
    processor->setParameter (five, 0.0f);
    // Rescanning the bank folder makes the new file program 3, after the three test presets.
    loadBanks (engine(), engine().getEnginePresets().getBanksFolder());
    ASSERT_EQ (processor->getProgramName (3), "D Fade");

    HostSide host;
    processor->addListener (&host);
    processor->setCurrentProgram (3);
    processor->timerCallback();
    EXPECT_EQ (processor->getCurrentProgram(), 3);
    // One tick after choosing, the ten-second fade has only begun, yet the host was told the end
    // value, 1.0.
    EXPECT_LT (processor->getParameter (five), 0.5f);  // still fading in
    EXPECT_FLOAT_EQ (host.told[five], 1.0f);            // where the fade ends
    processor->removeListener (&host);
}

TEST_F (PluginProcessor, ANewInstanceAppliesTheFirstProgramTheHostChoosesProgramZeroToo)
{
    // A reopened session chooses the program it saved; a new instance has none in force.
    AppliedPresets applied (engine());
    // A new instance reports program 0 without a preset in force, so choosing 0 applies "A Red"
    // once; choosing 0 again then does nothing.
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    processor->setCurrentProgram (0);
    processor->timerCallback();
    EXPECT_EQ (applied.names, (std::vector<std::string> { "A Red" }));
    processor->setCurrentProgram (0);
    processor->timerCallback();
    EXPECT_EQ (applied.names.size(), 1u);
}

// The delay of an impulse through the processor at a rate, in blocks of 512 samples.
int impulseDelay (PluginAudioProcessor& processor, int blocks)
{
    // A 0.25 impulse at sample 0 of both channels in the first block, silence after; the result is
    // the index of the first sample on channel 0 above 1e-6, e.g. block 1 sample 10 gives 522, or
    // -1 if none comes within the given blocks.
    for (int block = 0; block < blocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample (0, 0, 0.25f);
            buffer.setSample (1, 0, 0.25f);
        }
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            if (std::abs (buffer.getSample (0, i)) > 1.0e-6f)
                return block * 512 + i;
    }
    return -1;
}

TEST_F (PluginProcessor, TheLatencyTheHostIsToldIsTheDelayOfItsAudioAndFollowsTheRate)
{
    HostSide host;
    processor->addListener (&host);
    for (const double rate : { 44100.0, 96000.0 })
    {
        const int changesBefore = host.latencyChanges;
        processor->releaseResources();
        // Each rate is prepared afresh, so the latency is taken at that rate.
        processor->prepareToPlay (rate, 512);
        const int reported = processor->getLatencySamples();
        EXPECT_GT (reported, 64) << rate;  // the limiters' look-ahead is part of it
        // Sixteen blocks of 512 bound the delay that can be measured at 8192 samples.
        EXPECT_EQ (impulseDelay (*processor, 16), reported) << rate;
        if (rate > 44100.0)
        {
            // Going from 44.1 kHz to 96 kHz, the host must be told of a latency change exactly
            // once.
            EXPECT_EQ (host.latencyChanges, changesBefore + 1) << "the host is told again";
        }
    }
    processor->removeListener (&host);
}

TEST (PluginProcessorStartUp, ADamagedDescriptionLeavesNoEngineAndEveryCallbackCopes)
{
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    PluginAudioProcessor processor (PluginEdition::instrument,
                                    [] (const std::string& name) { return name == "VELTA_pub" ? std::string ("V|13\n<ALGOS><ALG") : std::string(); });
    EXPECT_FALSE (processor.hasEngine());
    EXPECT_FALSE (processor.isStarted());
    EXPECT_EQ (currentEngine.load(), nullptr);
    EXPECT_EQ (processor.getName(), "VELTA (instrument)");

    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, 2), 0);
    // Without an engine the audio passes unchanged, sample 3 still 0.5, and the MIDI is still
    // taken out.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.5f);
    EXPECT_TRUE (midi.isEmpty());

    // One nameless program and no parameters; the calls that follow must not fail, and the chunk
    // they leave is empty.
    EXPECT_EQ (processor.getNumParameters(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "");
    processor.setCurrentProgram (1);
    processor.setParameter (0, 0.5f);
    processor.timerCallback();
    processor.reset();
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    EXPECT_EQ (chunk.getSize(), 0u);
    processor.releaseResources();
}

// The shipped texts with one parameter hidden from the host.
std::string textsHidingGrandMaster (const std::string& name)
{
    // The description passes unchanged; the preferences get the hidden list just before their last
    // closing tag, and any other name, or preferences without that tag, gives an empty text.
    if (name == "VELTA_pub")
        return shippedDescription();
    auto prefs = shippedPreferences();
    const auto end = prefs.rfind ("</PLX4PREFS>");
    if (name != "VELTA_prefs" || end == std::string::npos)
        return {};
    // The second entry has no name; only "Grand Master" is listed as hidden.
    return prefs.insert (end, "<HIDDENPARAMS><PARAM name=\"Grand Master\"/><PARAM/></HIDDENPARAMS>\n");
}

TEST (PluginProcessorStartUp, AHiddenParameterIsSkippedWithoutShiftingTheOthersFurther)
{
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    PluginAudioProcessor processor (PluginEdition::effect, &textsHidingGrandMaster);
    ASSERT_TRUE (processor.hasEngine());
    EXPECT_EQ (processor.getHiddenParamNames(), (std::vector<std::string> { "Grand Master" }));

    auto expected = deskParameterNames();
    // The expected list is the shipped one without "Grand Master": the parameters after it move up
    // by one place, no further.
    expected.erase (std::find (expected.begin(), expected.end(), "Grand Master"));
    ASSERT_EQ (processor.getNumParameters(), (int) expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (processor.getParameterName (i).toStdString(), expected[(size_t) i]);
    // The hidden parameter has no host index; Crossfade's index is its place in the shortened
    // list.
    EXPECT_EQ (processor.getEngine()->findParam ("Grand Master")->getHostIndex(), -1);
    const auto crossfade = std::find (expected.begin(), expected.end(), "Crossfade") - expected.begin();
    EXPECT_EQ (processor.getEngine()->findParam ("Crossfade")->getHostIndex(), (int) crossfade);
}

// The shipped texts with a level meter added to the desk: its level and its Decay
// published.
std::string textsWithAMeter (const std::string& name)
{
    // The preferences pass unchanged; the description gets a five-parameter module before its
    // first closing algorithm tag, and any other name gives an empty text.
    if (name == "VELTA_prefs")
        return shippedPreferences();
    auto text = shippedDescription();
    const auto end = text.find ("</ALGO>");
    if (name != "VELTA_pub" || end == std::string::npos)
        return {};
    // Builds one parameter element; only name, value, range and whether it is published differ
    // between the five.
    auto param = [] (const char* paramName, const char* val, const char* min, const char* max, bool published) {
        return std::string ("<PARAM val=\"") + val + "\" min=\"" + min + "\" max=\"" + max + "\" smooth=\"0\" sfactor=\"1\" curve=\"0\" chaos=\"1\" visible=\""
             + (published ? "1" : "0") + "\" name=\"" + paramName + "\" cc=\"-1\" ch=\"0\" nrpn=\"-1\"/>";
    };
    // Two of the five are published: "Meter Level" and "Meter Decay".
    return text.insert (end, "<MODULE id=\"97\" x=\"0\" y=\"0\" name=\"Desk Meter\">" + param ("Meter Level", "-144", "-60", "0", true)
                                 + param ("Direction", "0", "0", "1", false) + param ("Meter Decay", "0.5", "0", "0.95", true)
                                 + param ("Hold", "0.5", "0", "5", false) + param ("Inertia", "0", "0", "500", false) + "</MODULE>");
}

TEST (PluginProcessorStartUp, AMeterIsNeitherAHostParameterNorInTheCurrentPreset)
{
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    PluginAudioProcessor processor (PluginEdition::effect, &textsWithAMeter);
    ASSERT_TRUE (processor.hasEngine());

    auto* level = processor.getEngine()->findParam ("Meter Level");
    auto* decay = processor.getEngine()->findParam ("Meter Decay");
    ASSERT_NE (level, nullptr);
    ASSERT_NE (decay, nullptr);
    EXPECT_TRUE (isMeterParam (*level));
    const auto published = processor.getEngine()->getPublishedParams();
    // The level is among the engine's published parameters even though the host does not get it.
    EXPECT_NE (std::find (published->begin(), published->end(), level), published->end());

    auto expected = deskParameterNames();
    expected.push_back ("Meter Decay");
    ASSERT_EQ (processor.getNumParameters(), (int) expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (processor.getParameterName (i).toStdString(), expected[(size_t) i]);
    // The level gets no host index; "Meter Decay" is appended as the last host parameter.
    EXPECT_EQ (level->getHostIndex(), -1);
    EXPECT_EQ (decay->getHostIndex(), (int) expected.size() - 1);

    // The snapshot of the current values, which a saved preset holds.
    const auto preset = makeCurrentPreset (*processor.getEngine());
    std::vector<std::string> stored;
    for (const auto& p : preset->getParamsRef())
        stored.push_back (p.getName());
    EXPECT_EQ (stored.back(), "Meter Decay");
    EXPECT_EQ (std::find (stored.begin(), stored.end(), "Meter Level"), stored.end());
}

TEST (PluginProcessorStartUp, FirstRunSeedsTheDataFolderFromTheInstallationOnce)
{
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    home.setEnv ("ProgramFiles(x86)", home.path() + "/programs");
    ShowManager::getInstance().setCurrentShowName (ShowManager::defaultShow);
    home.writeFile ("programs/TORLEN/VELTA/Presets/Factory/Warm.prt", presetXml ({ "Warm", { { 1, 1.0f } } }));
    // Two factory presets in the installation folder that ProgramFiles(x86) points to.
    home.writeFile ("programs/TORLEN/VELTA/Presets/Factory/Cold.prt", presetXml ({ "Cold", { { 2, 1.0f } } }));

    {
        PluginAudioProcessor processor;
        ASSERT_TRUE (processor.hasEngine());
        EXPECT_EQ (processor.getNumPrograms(), 2);
        // Program 0 is "Cold", though "Warm" was written first.
        EXPECT_EQ (processor.getProgramName (0), "Cold");
    }
    const auto seeded = home.path() + "/Documents/TORLEN/VELTA/Presets/Factory/Warm.prt";
    // The copy in the documents folder must match the factory file byte for byte.
    EXPECT_EQ (readFile (seeded), presetXml ({ "Warm", { { 1, 1.0f } } }));

    // Seeded once: a later factory preset is not copied over the user's folder.
    home.writeFile ("programs/TORLEN/VELTA/Presets/Factory/New.prt", presetXml ({ "New", {} }));
    PluginAudioProcessor again;
    EXPECT_EQ (again.getNumPrograms(), 2);
    // The file added after the first run is not copied, and the second instance still has two
    // programs.
    EXPECT_EQ (readFile (home.path() + "/Documents/TORLEN/VELTA/Presets/Factory/New.prt"), "");
}

// Start-up where the documents folder cannot hold the data folder. A folder under a
// regular file stops every user, root too; a read-only folder (chmod) stops only a user
// who is not root, so those rows are checked where it does.
TEST (PluginProcessorStartUp, ADataFolderThatCannotBeMadeOrWrittenIsNamedInTheStatusTextAndNothingIsWritten)
{
    struct Case
    {
        const char* label;
        const char* documents;  // below the home
        const char* readOnly;   // a folder made read-only, or none
        const char* problem;    // after the data folder's path; none when it is usable
    };
    // Three rows where the data folder cannot be used and one where it can.
    const Case cases[] = {
        { "under a file", "file/Documents", nullptr, " cannot be created: Not a directory." },
        { "read-only documents", "Documents", "Documents", " cannot be created: Permission denied." },
        { "read-only data folder", "Documents", "Documents/TORLEN/VELTA", " cannot be written: Permission denied." },
        { "writable", "Documents", nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TempHome home;
        home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
        home.setEnv ("ProgramFiles(x86)", home.path() + "/programs");
        home.setEnv ("XDG_DOCUMENTS_DIR", home.path() + "/" + c.documents);
        ShowManager::getInstance().setCurrentShowName (ShowManager::defaultShow);
        home.writeFile ("programs/TORLEN/VELTA/Presets/Factory/Warm.prt", presetXml ({ "Warm", { { 1, 1.0f } } }));
        // A regular file named "file", which makes the first row's documents path lie under a
        // file.
        home.writeFile ("file", "");

        const auto readOnly = c.readOnly != nullptr ? home.path() + "/" + c.readOnly : std::string();
        if (! readOnly.empty())
        {
            // The folder is made read-only, then probed: if the probe folder can still be made,
            // this user's writes are not stopped, so the row is skipped with write access
            // restored.
            std::filesystem::create_directories (readOnly);
            ::chmod (readOnly.c_str(), 0555);
            if (::mkdir ((readOnly + "/probe").c_str(), 0755) == 0)
            {
                std::cout << "[ NOTE     ] " << c.label << ": not checked, chmod does not stop this user's writes\n";
                ::chmod (readOnly.c_str(), 0755);
                continue;
            }
        }

        // Taken before the processor is built and compared after it has gone, for the rows with a
        // problem.
        const auto before = snapshotFolder (home.path());
        {
            PluginAudioProcessor processor;
            ASSERT_TRUE (processor.hasEngine());
            const auto status = processor.getEngine()->getStatusParam()->getText();
            if (c.problem != nullptr)
            {
                // With a problem there are no programs, and the status names the data folder's
                // path, the reason and what to do.
                EXPECT_EQ (processor.getNumPrograms(), 0);
                EXPECT_EQ (status, "The data folder " + home.path() + "/" + c.documents + "/TORLEN/VELTA" + c.problem
                                       + " VELTA runs without banks until you make it writable and restart the host.");
            }
            else
            {
                // Writable: the seeded "Warm" is the one program, and the status is empty.
                EXPECT_EQ (processor.getNumPrograms(), 1);
                EXPECT_EQ (status, "");
            }
        }
        if (c.problem != nullptr)
        {
            EXPECT_EQ (snapshotFolder (home.path()), before) << "something was written";
        }
        // Write access is restored after each row.
        if (! readOnly.empty())
            ::chmod (readOnly.c_str(), 0755);
    }
}

TEST (PluginProcessorStartUp, FactoryPresetsThatCannotBeCopiedAreNamedInTheStatusText)
{
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    home.setEnv ("ProgramFiles(x86)", home.path() + "/programs");
    ShowManager::getInstance().setCurrentShowName (ShowManager::defaultShow);
    // A named pipe among them: no copy takes it, whoever the user is.
    home.writeFile ("programs/TORLEN/VELTA/Presets/Factory/Warm.prt", presetXml ({ "Warm", { { 1, 1.0f } } }));
    // A named pipe with the preset extension beside a normal factory preset.
    ASSERT_EQ (::mkfifo ((home.path() + "/programs/TORLEN/VELTA/Presets/Factory/Pipe.prt").c_str(), 0644), 0);

    PluginAudioProcessor processor;
    ASSERT_TRUE (processor.hasEngine());
    // The reason is the system's.
    const auto status = processor.getEngine()->getStatusParam()->getText();
    const auto named = "The factory presets cannot be copied into " + home.path() + "/Documents/TORLEN/VELTA/Presets: ";
    // The status must start with the sentence naming the target folder, and go on past ": " with
    // the system's reason.
    EXPECT_EQ (status.rfind (named, 0), 0u) << status;
    EXPECT_GT (status.size(), named.size() + 1) << status;
}

TEST (PluginProcessorStartUp, TheStoredCurrentShowLoadsFromItsShowFolder)
{
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    writeDefaultShow (home, "Bank A", threeTestPresets());
    home.writeFile ("Documents/TORLEN/VELTA/Shows/Tour/Opening/Spot.prt", presetXml ({ "Spot", { { 5, 1.0f } } }));

    auto& shows = ShowManager::getInstance();
    shows.getShowNames();
    // "Tour" is stored as the current show, then the in-memory choice is set back to the default;
    // the processor must load "Tour" from storage.
    shows.setCurrentShowName ("Tour");
    shows.saveCurrentShow();
    shows.setCurrentShowName (ShowManager::defaultShow);

    {
        PluginAudioProcessor processor;
        EXPECT_EQ (shows.getCurrentShow(), "Tour");
        ASSERT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getProgramName (0), "Spot");
    }
    // Set back to the default for the tests that follow.
    shows.setCurrentShowName (ShowManager::defaultShow);
}

TEST (PluginProcessorStartUp, StartingWritesNothingInTheDataFolderNorThroughItsLinks)
{
    TempHome home;
    home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
    ShowManager::getInstance().setCurrentShowName (ShowManager::defaultShow);
    writeDefaultShow (home, "Bank A", threeTestPresets());
    const std::string data = home.path() + "/Documents/TORLEN/VELTA";
    // What the plug-in cannot read: a bank file and a patch file it refuses, a preset
    // caught half-written; and a bank that is a link to a folder outside.
    home.writeFile ("Documents/TORLEN/VELTA/Presets/Bank A/bank.xml", "<CmPresetBank><Tempo val=\"&t;\"/></CmPresetBank>");
    // A preset cut off after its first 100 characters.
    home.writeFile ("Documents/TORLEN/VELTA/Presets/Bank A/Torn.prt", presetXml ({ "Torn", { { 1, 1.0f } } }).substr (0, 100));
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", "<DmxUniverse><!DOCTYPE x></DmxUniverse>");
    home.writeFile ("Outside/Linked/Far.prt", presetXml ({ "Far", {} }));
    // A bank folder in the data folder that links to a folder outside it.
    ASSERT_EQ (::symlink ((home.path() + "/Outside/Linked").c_str(), (data + "/Presets/Linked").c_str()), 0);

    const auto inside = snapshotFolder (data);
    const auto outside = snapshotFolder (home.path() + "/Outside");
    {
        PluginAudioProcessor processor;
        ASSERT_TRUE (processor.hasEngine());
        // Four programs load despite the files that cannot be read.
        EXPECT_EQ (processor.getNumPrograms(), 4);
    }
    // Both snapshots are unchanged: nothing was written inside the data folder or through the
    // link.
    EXPECT_EQ (snapshotFolder (data), inside);
    EXPECT_EQ (snapshotFolder (home.path() + "/Outside"), outside);
}

} // namespace
} // namespace velta::test
