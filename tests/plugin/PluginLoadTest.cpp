// Both editions of the test plug-in, loaded through their VST 2 entry by our own host.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace velta::test
{
namespace
{
// Each row gives the edition's label, library path, effect name, product string and unique ID,
// then a further value, and last the category that runSession compares with effGetPlugCategory.
const Edition editions[] = {
    // 'VelS'; has editor, replacing, program chunks, no sound in stop.
    { "Effect", VELTA_TEST_PLUGIN_FX, "VELTA test (fx)", "VELTA-TEST-FX", 0x56656C53, 0x231, 1 },
    // 'VelI'; has editor, replacing, program chunks, synth.
    { "Instrument", VELTA_TEST_PLUGIN_INST, "VELTA test (instrument)", "VELTA-TEST-INST", 0x56656C49, 0x131, 2 },
};

// Used both for effSetBlockSize and for every buffer StereoBlock allocates, so the plug-in never
// gets more samples than it was told.
constexpr vst2::VstInt32 blockSize = 256;

struct StereoBlock
{
    // Outputs start at -1, so any sample processReplacing leaves unwritten shows as -1 rather than
    // the expected 0.5.
    explicit StereoBlock (float inputValue)
    {
        for (auto& channel : inputs)
            channel.assign (blockSize, inputValue);
        for (auto& channel : outputs)
            channel.assign (blockSize, -1.0f);
    }

    void process (vst2::AEffect& effect)
    {
        // processReplacing takes arrays of channel pointers; these point into the vectors, which
        // outlive the call.
        float* in[] = { inputs[0].data(), inputs[1].data() };
        float* out[] = { outputs[0].data(), outputs[1].data() };
        effect.processReplacing (&effect, in, out, blockSize);
    }

    std::array<std::vector<float>, 2> inputs, outputs;
};

// A whole session as a host runs it: open, prepare, events and audio, parameters,
// programs, chunk, capabilities, stop, close.
void runSession (VstTestHost& host, const Edition& edition)
{
    host.dispatch (vst2::effOpen);
    host.dispatch (vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch (vst2::effSetBlockSize, 0, blockSize);
    host.dispatch (vst2::effMainsChanged, 0, 1);

    auto& effect = *host.effect;
    // With the gain at 0.5 and every input at 1.0, every output sample must be 0.5; the display
    // text is that value to two decimals.
    effect.setParameter (&effect, 0, 0.5f);
    EXPECT_FLOAT_EQ (effect.getParameter (&effect, 0), 0.5f);
    EXPECT_EQ (host.dispatchText (vst2::effGetParamName, 0), "Gain");
    EXPECT_EQ (host.dispatchText (vst2::effGetParamDisplay, 0), "0.50");

    // Note on, note off and program change on channel 1; the three events show up as "midi=3" in
    // the chunk read after the block.
    MidiBlock midi { { 0x90, 60, 100 }, { 0x80, 60, 0 }, { 0xC0, 5, 0 } };
    EXPECT_EQ (host.dispatch (vst2::effProcessEvents, 0, 0, midi.events()), 1);
    StereoBlock block (1.0f);
    block.process (effect);
    for (auto& channel : block.outputs)
        for (float sample : channel)
            ASSERT_FLOAT_EQ (sample, 0.5f);

    // What the block saw: the three events and the host's playing transport.
    EXPECT_EQ (chunkOf (*host.effect), "midi=3 bpm=128 playing=1");
    // The block must have asked the host for the time at least once.
    EXPECT_GT (host.callsOf (vst2::audioMasterGetTime), 0);

    EXPECT_EQ (programNames (host), (std::vector<std::string> { "Alpha", "Beta", "Gamma" }));
    // Index 3 is one past the three programs, so the query returns 0.
    EXPECT_EQ (host.dispatch (vst2::effGetProgramNameIndexed, 3), 0);
    host.dispatch (vst2::effSetProgram, 0, 2);
    EXPECT_EQ (host.dispatch (vst2::effGetProgram), 2);
    EXPECT_EQ (host.dispatchText (vst2::effGetProgramName), "Gamma");

    EXPECT_EQ (host.dispatch (vst2::effCanDo, 0, 0, const_cast<char*> ("receiveVstMidiEvent")), 1);
    EXPECT_EQ (host.dispatch (vst2::effCanDo, 0, 0, const_cast<char*> ("receiveVstTimeInfo")), 1);
    // effCanDo answers 1 for yes and -1 for no: the plug-in takes MIDI and time info but does not
    // send MIDI.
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

    // Mains off comes before close, the order a host stops in.
    host.dispatch (vst2::effMainsChanged, 0, 0);
    host.close();
}

// Each parameter loads its edition's library in SetUp; instantiating is left to each test so it
// can choose the entry point.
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

    expectIdentity (host, edition);
    EXPECT_EQ (effect->numPrograms, 3);
    EXPECT_EQ (effect->numParams, 1);
    EXPECT_NE (effect->dispatcher, nullptr);
    EXPECT_NE (effect->processReplacing, nullptr);
    EXPECT_NE (effect->setParameter, nullptr);
    EXPECT_NE (effect->getParameter, nullptr);
    EXPECT_NE (effect->object, nullptr);
    // The host link table, for host applications that know it.
    EXPECT_NE (effect->user, nullptr);
    // Instantiating asks the host's version exactly once.
    EXPECT_EQ (host.callsOf (vst2::audioMasterVersion), 1);
}

TEST_P (PluginEdition, HostDrivesAWholeSession)
{
    ASSERT_NE (host.instantiate(), nullptr);
    runSession (host, GetParam());
}

TEST_P (PluginEdition, MainAliasGivesAnInstanceWithTheHostLinkTable)
{
    // The "main" alias must give the same edition as the default entry.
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
    // The framework's own entry and a mangled C++ symbol must not be visible; only the two entries
    // are exported.
    EXPECT_EQ (host.findSymbol ("veltaFrameworkVstPluginMain"), nullptr);
    EXPECT_EQ (host.findSymbol ("_Z18createPluginFilterv"), nullptr);
}

// Each test name ends in the edition's label, e.g.
// Both/PluginEdition.HostDrivesAWholeSession/Effect.
INSTANTIATE_TEST_SUITE_P (Both, PluginEdition, ::testing::ValuesIn (editions),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (PluginEntry, HostAnsweringVersionZeroGetsNoInstance)
{
    for (const auto& edition : editions)
        expectRefusedByVersionZero (edition);
}

TEST (PluginEntry, ProcessorThatPublishesNoHostLinkLeavesUserFieldEmpty)
{
    VstTestHost host;
    std::string error;
    // A third library, whose processor publishes no host link: both entries must leave the user
    // field null.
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
    // Two rounds of load, whole session and unload for each edition in one process; the second
    // round checks that an unload leaves the process able to load the library again.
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
