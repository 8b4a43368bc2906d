// Both editions of the test plug-in, loaded through their VST 2 entry by our own host.

#include "VstTestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace velta::test
{
namespace
{
struct Edition
{
    const char* label;
    const char* path;
    const char* name;
    const char* product;
    vst2::VstInt32 uniqueId;
    vst2::VstInt32 flags;
    vst2::VstIntPtr category;
};

const Edition editions[] = {
    // 'VelS'; has editor, replacing, program chunks, no sound in stop.
    { "Effect", VELTA_TEST_PLUGIN_FX, "VELTA test (fx)", "VELTA-TEST-FX", 0x56656C53, 0x231, 1 },
    // 'VelI'; has editor, replacing, program chunks, synth.
    { "Instrument", VELTA_TEST_PLUGIN_INST, "VELTA test (instrument)", "VELTA-TEST-INST", 0x56656C49, 0x131, 2 },
};

constexpr vst2::VstInt32 blockSize = 256;

// A block's worth of events in the layout hosts send: the pointer array runs on.
struct MidiBlock
{
    explicit MidiBlock (std::initializer_list<std::array<unsigned char, 3>> messages)
    {
        for (auto& message : messages)
        {
            vst2::VstMidiEvent event {};
            event.type = vst2::kVstMidiType;
            event.byteSize = sizeof (vst2::VstMidiEvent);
            event.deltaFrames = static_cast<vst2::VstInt32> (midiEvents.size()) * 10;
            std::memcpy (event.midiData, message.data(), message.size());
            midiEvents.push_back (event);
        }
        storage.resize (sizeof (vst2::VstEvents) + midiEvents.size() * sizeof (vst2::VstEvent*));
        auto* events = reinterpret_cast<vst2::VstEvents*> (storage.data());
        events->numEvents = static_cast<vst2::VstInt32> (midiEvents.size());
        auto** pointers = events->events;
        for (auto& event : midiEvents)
            *pointers++ = reinterpret_cast<vst2::VstEvent*> (&event);
    }

    vst2::VstEvents* events() { return reinterpret_cast<vst2::VstEvents*> (storage.data()); }

    std::vector<vst2::VstMidiEvent> midiEvents;
    std::vector<unsigned char> storage;
};

struct StereoBlock
{
    explicit StereoBlock (float inputValue)
    {
        for (auto& channel : inputs)
            channel.assign (blockSize, inputValue);
        for (auto& channel : outputs)
            channel.assign (blockSize, -1.0f);
    }

    void process (vst2::AEffect& effect)
    {
        float* in[] = { inputs[0].data(), inputs[1].data() };
        float* out[] = { outputs[0].data(), outputs[1].data() };
        effect.processReplacing (&effect, in, out, blockSize);
    }

    std::array<std::vector<float>, 2> inputs, outputs;
};

std::string chunkText (VstTestHost& host)
{
    void* data = nullptr;
    const auto size = host.dispatch (vst2::effGetChunk, 0, 0, &data);
    return size > 0 && data != nullptr ? std::string (static_cast<const char*> (data), static_cast<size_t> (size))
                                       : std::string();
}

// A whole session as a host runs it: open, prepare, events and audio, parameters,
// programs, chunk, capabilities, stop, close.
void runSession (VstTestHost& host, const Edition& edition)
{
    host.dispatch (vst2::effOpen);
    host.dispatch (vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch (vst2::effSetBlockSize, 0, blockSize);
    host.dispatch (vst2::effMainsChanged, 0, 1);

    auto& effect = *host.effect;
    effect.setParameter (&effect, 0, 0.5f);
    EXPECT_FLOAT_EQ (effect.getParameter (&effect, 0), 0.5f);
    EXPECT_EQ (host.dispatchText (vst2::effGetParamName, 0), "Gain");
    EXPECT_EQ (host.dispatchText (vst2::effGetParamDisplay, 0), "0.50");

    MidiBlock midi { { 0x90, 60, 100 }, { 0x80, 60, 0 }, { 0xC0, 5, 0 } };
    EXPECT_EQ (host.dispatch (vst2::effProcessEvents, 0, 0, midi.events()), 1);
    StereoBlock block (1.0f);
    block.process (effect);
    for (auto& channel : block.outputs)
        for (float sample : channel)
            ASSERT_FLOAT_EQ (sample, 0.5f);

    // What the block saw: the three events and the host's playing transport.
    EXPECT_EQ (chunkText (host), "midi=3 bpm=128 playing=1");
    EXPECT_GT (host.callsOf (vst2::audioMasterGetTime), 0);

    EXPECT_EQ (host.dispatchText (vst2::effGetProgramNameIndexed, 0), "Alpha");
    EXPECT_EQ (host.dispatchText (vst2::effGetProgramNameIndexed, 1), "Beta");
    EXPECT_EQ (host.dispatchText (vst2::effGetProgramNameIndexed, 2), "Gamma");
    EXPECT_EQ (host.dispatch (vst2::effGetProgramNameIndexed, 3), 0);
    host.dispatch (vst2::effSetProgram, 0, 2);
    EXPECT_EQ (host.dispatch (vst2::effGetProgram), 2);
    EXPECT_EQ (host.dispatchText (vst2::effGetProgramName), "Gamma");

    EXPECT_EQ (host.dispatch (vst2::effCanDo, 0, 0, const_cast<char*> ("receiveVstMidiEvent")), 1);
    EXPECT_EQ (host.dispatch (vst2::effCanDo, 0, 0, const_cast<char*> ("receiveVstTimeInfo")), 1);
    EXPECT_EQ (host.dispatch (vst2::effCanDo, 0, 0, const_cast<char*> ("sendVstMidiEvent")), -1);

    EXPECT_EQ (host.dispatch (vst2::effGetPlugCategory), edition.category);
    EXPECT_EQ (host.dispatchText (vst2::effGetEffectName), edition.name);
    EXPECT_EQ (host.dispatchText (vst2::effGetProductString), edition.product);
    EXPECT_EQ (host.dispatchText (vst2::effGetVendorString), "TORLEN");
    EXPECT_EQ (host.dispatch (vst2::effGetVendorVersion), 0x10704);
    EXPECT_EQ (host.dispatch (vst2::effGetVstVersion), kVstVersion);

    for (auto opcode : { vst2::effGetInputProperties, vst2::effGetOutputProperties })
    {
        vst2::VstPinProperties pin {};
        EXPECT_EQ (host.dispatch (opcode, 0, 0, &pin), 1);
        EXPECT_NE (pin.flags & vst2::kVstPinIsActive, 0);
        EXPECT_NE (pin.flags & vst2::kVstPinIsStereo, 0);
        EXPECT_EQ (pin.arrangementType, vst2::kSpeakerArrStereo);
    }

    host.dispatch (vst2::effMainsChanged, 0, 0);
    host.close();
}

class PluginEdition : public ::testing::TestWithParam<Edition>
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE (host.load (GetParam().path, error)) << error;
    }

    VstTestHost host;
};

TEST_P (PluginEdition, InstanceRecordShowsTheEdition)
{
    const auto& edition = GetParam();
    auto* effect = host.instantiate();
    ASSERT_NE (effect, nullptr);

    EXPECT_EQ (effect->magic, vst2::kEffectMagic);
    EXPECT_EQ (effect->uniqueID, edition.uniqueId);
    EXPECT_EQ (effect->flags, edition.flags);
    EXPECT_EQ (effect->version, 0x10704);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->numPrograms, 3);
    EXPECT_EQ (effect->numParams, 1);
    EXPECT_NE (effect->dispatcher, nullptr);
    EXPECT_NE (effect->processReplacing, nullptr);
    EXPECT_NE (effect->setParameter, nullptr);
    EXPECT_NE (effect->getParameter, nullptr);
    EXPECT_NE (effect->object, nullptr);
    // The host link table, for host applications that know it.
    EXPECT_NE (effect->user, nullptr);
    EXPECT_EQ (host.callsOf (vst2::audioMasterVersion), 1);
}

TEST_P (PluginEdition, HostDrivesAWholeSession)
{
    ASSERT_NE (host.instantiate(), nullptr);
    runSession (host, GetParam());
}

TEST_P (PluginEdition, MainAliasGivesAnInstanceWithTheHostLinkTable)
{
    auto* viaMain = host.instantiate ("main");
    ASSERT_NE (viaMain, nullptr);
    EXPECT_EQ (viaMain->uniqueID, GetParam().uniqueId);
    void* table = viaMain->user;
    EXPECT_NE (table, nullptr);
    host.close();

    // One table serves every instance of the library.
    auto* viaEntry = host.instantiate();
    ASSERT_NE (viaEntry, nullptr);
    EXPECT_EQ (viaEntry->user, table);
}

TEST_P (PluginEdition, ExportsOnlyTheEntryPoints)
{
    EXPECT_NE (host.findSymbol ("VSTPluginMain"), nullptr);
    EXPECT_NE (host.findSymbol ("main"), nullptr);
    EXPECT_EQ (host.findSymbol ("veltaFrameworkVstPluginMain"), nullptr);
    EXPECT_EQ (host.findSymbol ("_Z18createPluginFilterv"), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Both, PluginEdition, ::testing::ValuesIn (editions),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (PluginEntry, HostAnsweringVersionZeroGetsNoInstance)
{
    for (const auto& edition : editions)
    {
        VstTestHost::Settings settings;
        settings.versionAnswer = 0;
        VstTestHost host (settings);
        std::string error;
        ASSERT_TRUE (host.load (edition.path, error)) << error;
        EXPECT_EQ (host.instantiate(), nullptr) << edition.label;
        EXPECT_EQ (host.instantiate ("main"), nullptr) << edition.label;
        EXPECT_EQ (host.callsOf (vst2::audioMasterVersion), 2);
    }
}

TEST (PluginEntry, ProcessorThatPublishesNoHostLinkLeavesUserFieldEmpty)
{
    VstTestHost host;
    std::string error;
    ASSERT_TRUE (host.load (VELTA_TEST_PLUGIN_PLAIN, error)) << error;
    for (const char* entry : { "VSTPluginMain", "main" })
    {
        auto* effect = host.instantiate (entry);
        ASSERT_NE (effect, nullptr) << entry;
        EXPECT_EQ (effect->user, nullptr) << entry;
        host.close();
    }
}

TEST (PluginEntry, LoadsProcessesAndUnloadsTwiceInOneProcess)
{
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& edition : editions)
        {
            VstTestHost host;
            std::string error;
            ASSERT_TRUE (host.load (edition.path, error)) << error;
            ASSERT_NE (host.instantiate(), nullptr);
            runSession (host, edition);
            host.unload();
        }
    }
}

} // namespace
} // namespace velta::test
