// The built VELTA and VELTA-Inst plug-ins, loaded through their VST 2 entry by our own
// host, in a temporary home with a show on disk, the USB interface played on a
// pseudo-terminal and Art-Net sent to a socket of this test.

#include "ProcessorTestSupport.h"
#include "PluginTestSupport.h"
#include "resources/ShippedTexts.h"
#include "support/MusicSignal.h"
#include "support/ThreadNames.h"
#include "support/UsbInterfaceEmulator.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// After the frameworks: the X headers define words such as None.
#include "X11TestSupport.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace velta::test
{
namespace
{
using namespace std::chrono_literals;

const Edition editions[] = {
    // 'VelS'; editor, replacing, program chunks, no sound in stop.
    { "Effect", VELTA_PLUGIN_FX, "VELTA (fx)", "VELTA-FX", 0x56656C53, 0x231, 1 },
    // 'VelI'; editor, replacing, program chunks, synth.
    { "Instrument", VELTA_PLUGIN_INST, "VELTA (instrument)", "VELTA-INST", 0x56656C49, 0x131, 2 },
};

constexpr vst2::VstInt32 blockSize = 512;

bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (2ms);
    }
    return true;
}

void processSilence (vst2::AEffect& effect)
{
    static std::array<std::vector<float>, 2> inputs { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    static std::array<std::vector<float>, 2> outputs { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    float* in[] = { inputs[0].data(), inputs[1].data() };
    float* out[] = { outputs[0].data(), outputs[1].data() };
    effect.processReplacing (&effect, in, out, blockSize);
}

vst2::VstIntPtr call (vst2::AEffect& effect, vst2::VstInt32 opcode, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                      void* ptr = nullptr, float opt = 0.0f)
{
    return effect.dispatcher (&effect, opcode, index, value, ptr, opt);
}

void startProcessing (vst2::AEffect& effect)
{
    call (effect, vst2::effOpen);
    call (effect, vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    call (effect, vst2::effSetBlockSize, 0, blockSize);
    call (effect, vst2::effMainsChanged, 0, 1);
}

// Art-Net from the plug-in: a socket on 127.0.0.1.
class UdpReceiver
{
public:
    UdpReceiver()
    {
        fd = socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (fd >= 0 && bind (fd, reinterpret_cast<sockaddr*> (&address), length) == 0
            && getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            port = ntohs (address.sin_port);
    }
    ~UdpReceiver()
    {
        if (fd >= 0)
            close (fd);
    }

    int getPort() const { return port; }

    std::optional<std::vector<uint8_t>> receive (int timeoutMs)
    {
        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, timeoutMs) != 1)
            return std::nullopt;
        std::vector<uint8_t> bytes (2048);
        const auto n = recv (fd, bytes.data(), bytes.size(), 0);
        if (n < 0)
            return std::nullopt;
        bytes.resize (static_cast<size_t> (n));
        return bytes;
    }

private:
    int fd = -1;
    int port = 0;
};

void writeSettings (TempHome& home, const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (const auto& [name, value] : values)
        text += "  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\n";
    text += "</PROPERTIES>\n";
    home.writeFile (".config/VELTA/VELTA.settings", text);
}

// A temporary home with a show of three presets and the interface on a pseudo-terminal.
class VeltaPlugin : public TempHomeTest
{
protected:
    void SetUp() override
    {
        writeDefaultShow (home, "Bank A", threeTestPresets());
        interface = std::make_unique<UsbInterfaceEmulator> (home.path() + "/usb-interface");
        home.setEnv ("VELTA_DMX_PORTS", interface->path());
        threadsBefore = threadNames();
    }

    void TearDown() override
    {
        host.unload();
        // The last instance gone, the output thread is gone with it.
        EXPECT_TRUE (waitUntil ([] { return ! hasThread ("DmxHandler"); }, 5s));

        // Nor is any other thread of the plug-in's (the framework's message thread and timer).
        const auto onlyOurs = [this] {
            for (const auto& name : threadNames())
                if (std::find (threadsBefore.begin(), threadsBefore.end(), name) == threadsBefore.end())
                    return false;
            return true;
        };
        EXPECT_TRUE (waitUntil (onlyOurs, 5s));
        for (const auto& name : threadNames())
            EXPECT_NE (std::find (threadsBefore.begin(), threadsBefore.end(), name), threadsBefore.end()) << name;
    }

    vst2::AEffect* load (const Edition& edition)
    {
        std::string error;
        EXPECT_TRUE (host.load (edition.path, error)) << error;
        return host.instantiate();
    }

    // Closes the editor opened into hostWindow; its window goes with it.
    void closeEditor (Display* display, Window hostWindow)
    {
        host.dispatch (vst2::effEditClose);
        EXPECT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow).empty(); }));
    }

    // Stops and unloads the plug-in, then closes the host's window and the display: no X
    // error came on the way.
    void unloadAndCloseDisplay (vst2::AEffect& effect, Display* display, Window hostWindow)
    {
        call (effect, vst2::effMainsChanged, 0, 0);
        host.unload();
        EXPECT_EQ (xErrorCount.load(), 0);
        XDestroyWindow (display, hostWindow);
        XCloseDisplay (display);
    }

    std::unique_ptr<UsbInterfaceEmulator> interface;
    std::vector<std::string> threadsBefore;
    VstTestHost host;
};

class VeltaPluginEdition : public VeltaPlugin, public ::testing::WithParamInterface<Edition>
{
};

TEST_P (VeltaPluginEdition, InstanceRecordShowsTheEditionAndTheShow)
{
    const auto& edition = GetParam();
    auto* effect = load (edition);
    ASSERT_NE (effect, nullptr);

    expectIdentity (host, edition);
    // The host link table, for host applications that know it: fifteen functions.
    ASSERT_NE (effect->user, nullptr);
    const auto* table = static_cast<void (* const*)()> (effect->user);
    for (int i = 0; i < 15; ++i)
        EXPECT_NE (table[i], nullptr) << "entry " << i;
    // It works on this instance's engine and show.
    EXPECT_EQ (reinterpret_cast<int (*)()> (table[8])(), 1);
    EXPECT_STREQ (reinterpret_cast<const char* (*) (int)> (table[9])(0), "Bank A");
    EXPECT_EQ (reinterpret_cast<int (*) (const char*)> (table[10])("Bank A"), 3);
    // The library is also the interpreter's extension module.
    EXPECT_NE (host.findSymbol ("PyInit__DmxApi"), nullptr);
    EXPECT_EQ (host.findSymbol ("_ZN5velta20PluginAudioProcessorD0Ev"), nullptr);

    // Every published parameter of the desk; no meter is published.
    EXPECT_EQ (effect->numParams, (int) deskParameterNames().size());

    // The programs are the show's presets.
    EXPECT_EQ (programNames (host), (std::vector<std::string> { "A Red", "B Green", "C Blue" }));
    EXPECT_EQ (host.dispatch (vst2::effGetProgramNameIndexed, 3), 0);
    host.dispatch (vst2::effSetProgram, 0, 1);
    EXPECT_EQ (host.dispatch (vst2::effGetProgram), 1);
}

TEST_P (VeltaPluginEdition, TheChunkIsPresetXmlOfTheEnginesState)
{
    auto* effect = load (GetParam());
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);

    const auto chunk = chunkOf (*effect);
    EXPECT_EQ (chunk.rfind ("<?xml", 0), 0u);
    EXPECT_NE (chunk.find ("<VeltaPreset"), std::string::npos);
    EXPECT_NE (chunk.find ("algoname=\"VELTA\""), std::string::npos);

    // A chunk from the host is not applied: the next one is the engine's state again.
    std::string foreign = "<?xml version=\"1.0\"?><VeltaPreset name=\"x\"/>";
    call (*effect, vst2::effSetChunk, 0, (vst2::VstIntPtr) foreign.size(), foreign.data());
    EXPECT_EQ (chunkOf (*effect), chunk);

    call (*effect, vst2::effMainsChanged, 0, 0);
}

// The area of window as an image; a null image while the window is not on the screen.
juce::Image windowImage (Display* display, Window window, juce::Rectangle<int> area)
{
    // Only a window on the screen has pixels to give.
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};
    XImage* grabbed = XGetImage (display, window, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                 AllPlanes, ZPixmap);
    if (grabbed == nullptr)
        return {};
    // A software image: the framework is not started in this process.
    juce::Image image (juce::SoftwareImageType().create (juce::Image::RGB, area.getWidth(), area.getHeight(), false));
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (grabbed, x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xFF), (juce::uint8) ((pixel >> 8) & 0xFF), (juce::uint8) (pixel & 0xFF)));
        }
    XDestroyImage (grabbed);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The editor as a Linux host opens it, while the host's audio thread runs the instance
// the whole time: into a window of the host, idled, looked at, closed, and opened and
// closed three times more; the instance then goes (TearDown: no thread of it stays).
TEST_P (VeltaPluginEdition, TheEditorOpensInTheHostsWindowAgainAndAgainWhileAudioRuns)
{
    Display* display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";
    const Window hostWindow = openHostWindow (display, 800, 640);

    auto* effect = load (GetParam());
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);
    std::atomic<bool> audioRuns { true };
    std::thread audio ([effect, &audioRuns] {
        while (audioRuns)
        {
            processSilence (*effect);
            std::this_thread::sleep_for (1ms);
        }
    });

    vst2::ERect* rect = nullptr;
    ASSERT_NE (host.dispatch (vst2::effEditGetRect, 0, 0, &rect), 0);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->right - rect->left, 765);
    EXPECT_EQ (rect->bottom - rect->top, 596);

    for (int opening = 0; opening < 4; ++opening)
    {
        SCOPED_TRACE (opening);
        EXPECT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
        ASSERT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow) == std::vector<WindowSize> { { 765, 596 } }; }))
            << "no child window of the background's size";

        if (opening == 0)
        {
            const Window editor = childWindows (display, hostWindow).front();
            const juce::Rectangle<int> whole (0, 0, 765, 596), led (160, 28, 21, 23);

            // The page drawn: the background's desk, not an empty window.
            juce::Image page;
            EXPECT_TRUE (idleUntil (host, [&] {
                page = windowImage (display, editor, whole);
                return page.isValid() && page.getPixelAt (382, 200).getBrightness() > 0.02f;
            }));

            // Online, the connection indicator blinks.
            const auto first = windowImage (display, editor, led);
            EXPECT_TRUE (idleUntil (host, [&] { return ! samePixels (windowImage (display, editor, led), first); }))
                << "the indicator never changed";

            page = windowImage (display, editor, whole);
            const juce::File folder (VELTA_SNAPSHOT_DIR);
            folder.createDirectory();
            const auto file = folder.getChildFile (std::string ("editor-") + GetParam().label + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            juce::PNGImageFormat().writeImageToStream (page, out);
        }

        host.dispatch (vst2::effEditClose);
        EXPECT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow).empty(); }))
            << "the editor's window outlived effEditClose";
    }

    audioRuns = false;
    audio.join();
    unloadAndCloseDisplay (*effect, display, hostWindow);
}

INSTANTIATE_TEST_SUITE_P (Both, VeltaPluginEdition, ::testing::ValuesIn (editions),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (VeltaPlugin, EntryRefusesAHostThatAnswersVersionZero)
{
    for (const auto& edition : editions)
    {
        expectRefusedByVersionZero (edition);
        EXPECT_FALSE (hasThread ("DmxHandler"));
    }
}

TEST_F (VeltaPlugin, AHostMayNarrowBothSidesToOneChannel)
{
    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    vst2::VstSpeakerArrangement input {}, output {};
    for (auto* arrangement : { &input, &output })
    {
        arrangement->type = vst2::kSpeakerArrMono;
        arrangement->numChannels = 1;
        arrangement->speakers[0].type = vst2::kSpeakerM;
    }
    EXPECT_EQ (call (*effect, vst2::effSetSpeakerArrangement, 0, reinterpret_cast<vst2::VstIntPtr> (&input), &output), 1);
    startProcessing (*effect);

    std::vector<float> in (blockSize, 0.25f), out (blockSize, -2.0f);
    float* ins[] = { in.data() };
    float* outs[] = { out.data() };
    for (int block = 0; block < 8; ++block)
        effect->processReplacing (effect, ins, outs, blockSize);
    for (const float sample : out)
        ASSERT_TRUE (sample > -1.5f && sample < 1.5f) << sample;
    call (*effect, vst2::effMainsChanged, 0, 0);
}

TEST_F (VeltaPlugin, TwoInstancesShareTheOutputAndReconnectItOnce)
{
    auto* first = load (editions[0]);
    ASSERT_NE (first, nullptr);
    startProcessing (*first);
    ASSERT_TRUE (interface->waitForFrames (1, 10s));
    const int requestsBefore = interface->numParameterRequests();

    // A second instance marks the shared interface offline: it is found once more and
    // the frames go on.
    host.effect = nullptr;
    auto* second = host.instantiate();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->user, first->user);
    startProcessing (*second);
    ASSERT_TRUE (interface->waitForParameterRequests (requestsBefore + 1, 10s));
    const int framesAtReconnection = interface->numFrames();
    ASSERT_TRUE (interface->waitForFrames (framesAtReconnection + 1, 10s));
    const int requestsAfter = interface->numParameterRequests();

    // Deleting one leaves the output running for the other, without a reconnection.
    call (*second, vst2::effMainsChanged, 0, 0);
    call (*second, vst2::effClose);
    const int frames = interface->numFrames();
    EXPECT_TRUE (interface->waitForFrames (frames + 5, 5s));
    EXPECT_TRUE (hasThread ("DmxHandler"));
    EXPECT_EQ (interface->numParameterRequests(), requestsAfter);

    host.effect = first;
}

TEST_F (VeltaPlugin, ADamagedDescriptionGivesNoInstanceAndLeavesNothingRunning)
{
    std::string error;
    ASSERT_TRUE (host.load (VELTA_PLUGIN_DAMAGED, error)) << error;
    EXPECT_EQ (host.instantiate(), nullptr);
    EXPECT_TRUE (waitUntil ([] { return ! hasThread ("DmxHandler"); }, 5s));
}

TEST_F (VeltaPlugin, AMidiProgramChangeBecomesLightOnArtNetAndTheInterface)
{
    UdpReceiver artNet;
    ASSERT_NE (artNet.getPort(), 0);
    writeSettings (home, { { "artOn", "1" }, { "artXmitType", "1" }, { "artAdd", "127.0.0.1" },
                           { "artPort", std::to_string (artNet.getPort()) } });

    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);

    // "C Blue": channel 3 full, 1 and 2 dark.
    MidiBlock midi { { 0xC0, 2, 0 } };
    EXPECT_EQ (host.dispatch (vst2::effProcessEvents, 0, 0, midi.events()), 1);
    processSilence (*effect);

    // The host keeps playing: the universe ticks in the blocks, the timers run between them.
    const auto lit = [] (const uint8_t* channels) { return channels[0] == 0 && channels[1] == 0 && channels[2] == 255; };
    std::optional<std::vector<uint8_t>> packet;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        processSilence (*effect);
        if (auto p = artNet.receive (10); p && p->size() == 18 + 512 && std::memcmp (p->data(), "Art-Net", 8) == 0 && lit (p->data() + 18))
        {
            packet = std::move (p);
            break;
        }
    }
    ASSERT_TRUE (packet.has_value()) << "no ArtDmx packet with the preset's channels";
    EXPECT_EQ ((*packet)[8], 0x00);  // OpDmx, low byte first
    EXPECT_EQ ((*packet)[9], 0x50);

    // The same bytes went to the interface.
    EXPECT_TRUE (waitUntil ([&] {
        for (const auto& frame : interface->frames())
            if (frame.payload.size() == 513 && frame.payload[0] == 0
                && std::equal (frame.payload.begin() + 1, frame.payload.end(), packet->begin() + 18))
                return true;
        return false;
    }, 2s));

    call (*effect, vst2::effMainsChanged, 0, 0);
}

//==============================================================================
// A new user: the installation folder laid out as scripts/install does, with the starter
// show, and no data folder yet.
class NewUser : public VeltaPlugin
{
protected:
    void SetUp() override
    {
        interface = std::make_unique<UsbInterfaceEmulator> (home.path() + "/usb-interface");
        home.setEnv ("VELTA_DMX_PORTS", interface->path());
        const char* data = std::getenv ("XDG_DATA_HOME");
        ASSERT_NE (data, nullptr);
        const std::string install = std::string (data) + "/TORLEN/VELTA";
        std::filesystem::create_directories (install);
        std::filesystem::copy (VELTA_STARTER_DIR, install, std::filesystem::copy_options::recursive);
        threadsBefore = threadNames();
    }

    // The latest frame the interface received: start code 0, then channels 1.. .
    std::vector<uint8_t> lastFrame() const
    {
        const auto frames = interface->frames();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->payload.size() == 513 && it->payload[0] == 0)
                return std::vector<uint8_t> (it->payload.begin() + 1, it->payload.end());
        return {};
    }

    // Plays blocks until a frame on the wire satisfies lit.
    bool playUntilFrame (vst2::AEffect& effect, const std::function<bool (const std::vector<uint8_t>&)>& lit, std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil ([&] {
            processSilence (effect);
            call (effect, vst2::effEditIdle);
            const auto frame = lastFrame();
            return ! frame.empty() && lit (frame);
        }, timeout);
    }

    int paramIndex (const std::string& name)
    {
        for (int i = 0; i < host.effect->numParams; ++i)
            if (host.dispatchText (vst2::effGetParamName, i) == name)
                return i;
        return -1;
    }
};

bool anyLit (const std::vector<uint8_t>& frame, int first, int last)
{
    return std::any_of (frame.begin() + first - 1, frame.begin() + last, [] (uint8_t b) { return b != 0; });
}

TEST_F (NewUser, TheStarterShowLoadsAndEachOfItsPresetsPutsLightOnTheWire)
{
    // Our host's song position stands still: the oscillators run free instead of
    // following it.
    writeSettings (home, { { "syncPlugin", "0" } });
    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);

    // The first start copied the show into the data folder.
    const char* documents = std::getenv ("XDG_DOCUMENTS_DIR");
    ASSERT_NE (documents, nullptr);
    const std::string show = std::string (documents) + "/TORLEN/VELTA/Presets";
    EXPECT_TRUE (std::filesystem::exists (show + "/Starter/Static Wash.prt"));
    EXPECT_TRUE (std::filesystem::exists (show + "/DmxConfig.xml"));

    const auto names = programNames (host);
    for (const char* name : { "Static Wash", "Tempo Chase", "Sound to Light" })
        EXPECT_NE (std::find (names.begin(), names.end(), name), names.end()) << name;

    // Each preset by its own bytes: the pars' colours and where the mover stands.
    using Frame = std::vector<uint8_t>;
    const std::vector<std::pair<std::string, std::function<bool (const Frame&)>>> looks {
        { "Static Wash", [] (const Frame& f) { return f[0] == 255 && f[1] == 140 && f[2] == 40 && f[11] == 128 && f[15] == 255; } },
        { "Tempo Chase", [] (const Frame& f) { return f[11] == 128 && f[13] == 96 && f[15] == 200 && anyLit (f, 1, 11); } },
        { "Sound to Light", [] (const Frame& f) { return f[11] == 90 && f[13] == 140 && f[15] == 255 && f[16] == 255; } },
    };
    for (const auto& [name, look] : looks)
    {
        SCOPED_TRACE (name);
        const auto program = std::find (names.begin(), names.end(), name);
        ASSERT_NE (program, names.end());
        call (*effect, vst2::effSetProgram, 0, static_cast<vst2::VstIntPtr> (program - names.begin()));
        EXPECT_TRUE (playUntilFrame (*effect, look)) << "the preset's light never reached the interface";
        if (name == "Tempo Chase")
        {
            // The chase runs: the first par goes dark and comes back with the tempo.
            EXPECT_TRUE (playUntilFrame (*effect, [] (const Frame& f) { return f[0] < 64; }));
            EXPECT_TRUE (playUntilFrame (*effect, [] (const Frame& f) { return f[0] > 192; }));
        }
    }

    // The first start left the bank file as it came, and it came as the plug-in writes it:
    // the tempo changed and set back to 120 gives the same bytes.
    const std::string bankFile = show + "/Starter/bank.xml";
    const std::string shipped = readFile (std::string (VELTA_STARTER_DIR) + "/Presets/Starter/bank.xml");
    EXPECT_EQ (readFile (bankFile), shipped);
    const int tempo = paramIndex ("MasterTempo");
    ASSERT_GE (tempo, 0);
    for (const int bpm : { 121, 120 })
    {
        effect->setParameter (effect, tempo, static_cast<float> (bpm - 60) / 240.0f);
        EXPECT_TRUE (waitUntil ([&] {
            processSilence (*effect);
            return readFile (bankFile).find ("<Tempo val=\"" + std::to_string (bpm) + ".0\"/>") != std::string::npos;
        }, 5s)) << bpm;
    }
    EXPECT_EQ (readFile (bankFile), shipped);
    call (*effect, vst2::effMainsChanged, 0, 0);
}

// The starter presets' looks on the wire, channels 1-17 of the five fixtures: what every
// frame of the look holds, and what a run of its frames shows (the chase alternating,
// the pars following the music).
using Frame = std::vector<uint8_t>;

struct StarterLook
{
    const char* name;
    std::function<bool (const Frame&)> eachFrame;
    std::function<bool (const std::vector<Frame>&)> run;
};

bool channelsAre (const Frame& f, int first, std::initializer_list<int> bytes)
{
    int n = first;
    for (const int b : bytes)
        if (f[(size_t) n++ - 1] != b)
            return false;
    return true;
}

const std::vector<StarterLook>& starterLooks()
{
    static const std::vector<StarterLook> looks {
        // Still: the pars' colours, the wash, the blinder and the mover, exactly.
        { "Static Wash",
          [] (const Frame& f) { return channelsAre (f, 1, { 255, 140, 40, 255, 140, 40, 255, 120, 30, 200, 180, 128, 0, 96, 0, 255, 255 }); },
          [] (const std::vector<Frame>&) { return true; } },
        // Channels 1-11 chase on and off with the tempo; the mover stands.
        { "Tempo Chase",
          [] (const Frame& f) {
              return channelsAre (f, 12, { 128, 0, 96, 0, 200, 255 })
                     && std::all_of (f.begin(), f.begin() + 11, [] (uint8_t b) { return b == 0 || b == 255; });
          },
          [] (const std::vector<Frame>& frames) {
              for (size_t c = 0; c < 11; ++c)
                  if (std::none_of (frames.begin(), frames.end(), [c] (const Frame& f) { return f[c] == 0; })
                      || std::none_of (frames.begin(), frames.end(), [c] (const Frame& f) { return f[c] == 255; }))
                      return false;
              return true;
          } },
        // Channels 1-11 rise from their values with the music and never fall below them;
        // the mover stands.
        { "Sound to Light",
          [] (const Frame& f) {
              const int base[] = { 255, 40, 0, 0, 40, 255, 0, 0, 255, 120, 255 };
              for (size_t c = 0; c < 11; ++c)
                  if (f[c] < base[c])
                      return false;
              return channelsAre (f, 12, { 90, 0, 140, 0, 255, 255 });
          },
          [] (const std::vector<Frame>& frames) {
              // Channels 3, 4, 7 and 8 stand at 0 without music.
              return std::any_of (frames.begin(), frames.end(), [] (const Frame& f) { return f[2] + f[3] + f[6] + f[7] > 0; });
          } },
    };
    return looks;
}

TEST_F (NewUser, EachStarterPresetIsItsOwnLookWhicheverCameBefore)
{
    // Our host's song position stands still: the oscillators run free instead of
    // following it.
    writeSettings (home, { { "syncPlugin", "0" } });
    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);
    const auto names = programNames (host);

    // Music all the time, so that a follower left running would show.
    const MusicSignal music (44100.0, 4.0);
    int position = 0;
    const auto playBlock = [&] {
        std::array<std::vector<float>, 2> in { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        for (size_t i = 0; i < (size_t) blockSize; ++i, position = (position + 1) % music.size())
        {
            in[0][i] = music.left[(size_t) position];
            in[1][i] = music.right[(size_t) position];
        }
        std::array<std::vector<float>, 2> out { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        float* ins[] = { in[0].data(), in[1].data() };
        float* outs[] = { out[0].data(), out[1].data() };
        effect->processReplacing (effect, ins, outs, blockSize);
        call (*effect, vst2::effEditIdle);
    };
    // The DMX frames the interface received from index `from` on.
    const auto framesFrom = [&] (size_t from) {
        std::vector<Frame> found;
        const auto all = interface->frames();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].payload.size() == 513 && all[i].payload[0] == 0)
                found.emplace_back (all[i].payload.begin() + 1, all[i].payload.end());
        return found;
    };

    // Every ordered pair of the three, each preset chosen after every one (itself too).
    const int order[] = { 0, 0, 1, 1, 2, 2, 0, 2, 1, 0 };
    const StarterLook* previous = nullptr;
    for (const int index : order)
    {
        const auto& look = starterLooks()[(size_t) index];
        SCOPED_TRACE (std::string (previous != nullptr ? previous->name : "nothing") + " then " + look.name);
        const auto program = std::find (names.begin(), names.end(), look.name);
        ASSERT_NE (program, names.end());

        // The frames from the first one that shows the look: at least 12 (half a second),
        // until the run shows it too.
        const auto chosenAt = (size_t) interface->numFrames();
        call (*effect, vst2::effSetProgram, 0, static_cast<vst2::VstIntPtr> (program - names.begin()));
        std::vector<Frame> received, frames;
        const bool shown = waitUntil ([&] {
            playBlock();
            received = framesFrom (chosenAt);
            frames.assign (std::find_if (received.begin(), received.end(), look.eachFrame), received.end());
            return frames.size() >= 12 && look.run (frames);
        }, 15s);

        const auto bytesOf = [] (const Frame& f) {
            std::string bytes;
            for (size_t c = 0; c < 17; ++c)
                bytes += std::to_string (f[c]) + " ";
            return bytes;
        };
        EXPECT_TRUE (shown) << "the frames do not show the look; channels 1-17 of the last: "
                            << (received.empty() ? std::string ("none") : bytesOf (received.back()));
        const auto wrong = std::find_if_not (frames.begin(), frames.end(), look.eachFrame);
        EXPECT_EQ (wrong, frames.end()) << "once shown, the look is gone in frame " << (wrong - frames.begin()) << " of "
                                         << frames.size() << ": " << (wrong != frames.end() ? bytesOf (*wrong) : "");
        previous = &look;
    }
    call (*effect, vst2::effMainsChanged, 0, 0);
}

// Presses, moves and releases the pointer as a user does, through the X server.
void dragOnScreen (Display* display, int x, int y, int toX, int toY)
{
    XTestFakeMotionEvent (display, -1, x, y, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XSync (display, False);
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i)
    {
        XTestFakeMotionEvent (display, -1, x + (toX - x) * i / steps, y + (toY - y) * i / steps, 20);
        XSync (display, False);
    }
    XTestFakeButtonEvent (display, 1, False, 20);
    XSync (display, False);
}

TEST_F (NewUser, ADragOnAChannelStripMovesItsHostParameterAndItsByteReachesTheInterface)
{
    Display* display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor));
    const Window hostWindow = openHostWindow (display, 800, 640);

    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);
    const int channel20 = paramIndex ("20");
    ASSERT_GE (channel20, 0);
    const float before = effect->getParameter (effect, channel20);

    EXPECT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
    ASSERT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow) == std::vector<WindowSize> { { 765, 596 } }; }));
    // The page has drawn once.
    ASSERT_TRUE (idleUntil (host, [&] {
        const auto page = windowImage (display, childWindows (display, hostWindow).front(), { 0, 0, 765, 596 });
        return page.isValid() && page.getPixelAt (382, 200).getBrightness() > 0.02f;
    }));

    // Channel 20's strip: the fourth of the second row, 46 pixels apart from x 22 at y 286.
    const int x = 22 + 46 * 3 + 10, y = 286 + 60;
    dragOnScreen (display, x, y, x, y - 80);
    EXPECT_TRUE (idleUntil (host, [&] { return effect->getParameter (effect, channel20) > before; })) << "the host parameter did not move";
    EXPECT_GT (host.callsOf (vst2::audioMasterAutomate), 0);

    EXPECT_TRUE (playUntilFrame (*effect, [] (const std::vector<uint8_t>& frame) { return frame[19] > 0; }))
        << "channel 20's byte never reached the interface";

    closeEditor (display, hostWindow);
    unloadAndCloseDisplay (*effect, display, hostWindow);
}


// A click of the first button at (x, y) of the screen.
void clickOnScreen (Display* display, int x, int y)
{
    XTestFakeMotionEvent (display, -1, x, y, 0);
    XTestFakeButtonEvent (display, 1, True, 10);
    XTestFakeButtonEvent (display, 1, False, 30);
    XSync (display, False);
}

// Types lower-case letters, digits and spaces, then Return, through the X server.
void typeOnScreen (Display* display, const std::string& text)
{
    for (char c : text)
    {
        const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym> (c);
        const KeyCode code = XKeysymToKeycode (display, sym);
        XTestFakeKeyEvent (display, code, True, 10);
        XTestFakeKeyEvent (display, code, False, 10);
    }
    const KeyCode enter = XKeysymToKeycode (display, XK_Return);
    XTestFakeKeyEvent (display, enter, True, 10);
    XTestFakeKeyEvent (display, enter, False, 10);
    XSync (display, False);
}

// The top-level windows on the screen that are shown.
int shownTopLevelWindows (Display* display)
{
    int shown = 0;
    for (auto window : childWindows (display, DefaultRootWindow (display)))
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            ++shown;
    }
    return shown;
}

TEST_F (VeltaPlugin, ANewBankAndPresetMadeThroughTheDialogsAppearOnDiskAndInTheProgramList)
{
    Display* display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";
    const Window hostWindow = openHostWindow (display, 800, 640);

    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);
    const char* documents = std::getenv ("XDG_DOCUMENTS_DIR");
    ASSERT_NE (documents, nullptr);
    const std::string show = std::string (documents) + "/TORLEN/VELTA/Presets";

    EXPECT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
    ASSERT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow) == std::vector<WindowSize> { { 765, 596 } }; }));
    const Window editor = childWindows (display, hostWindow).front();
    const auto pixelAt = [&] (int x, int y) { return windowImage (display, editor, { x, y, 1, 1 }).getPixelAt (0, 0); };
    ASSERT_TRUE (idleUntil (host, [&] { return pixelAt (382, 200).getBrightness() > 0.02f; }));

    // "PRESETS", then the bank list's "+".
    clickOnScreen (display, 727, 555);
    const auto bankListRow = [&] (int row) { return pixelAt (60, 146 + 22 * row + 11); };
    ASSERT_TRUE (idleUntil (host, [&] { return bankListRow (0).getBrightness() > 0.3f; })) << "the preset page did not show";
    // The dialog is a window of its own; it takes the keys.
    const int windowsBefore = shownTopLevelWindows (display);
    clickOnScreen (display, 228, 116);
    ASSERT_TRUE (idleUntil (host, [&] { return shownTopLevelWindows (display) > windowsBefore; })) << "no name dialog";
    typeOnScreen (display, "encore");
    EXPECT_TRUE (idleUntil (host, [&] { return std::filesystem::is_directory (show + "/encore"); })) << "no bank folder";

    // The new bank chosen by a click on its row, then the preset list's "+".
    // The row is drawn once the answer went through and the dialog let go of the mouse.
    const auto rowHasText = [&] (int row) {
        const auto line = windowImage (display, editor, { 45, 146 + 22 * row + 4, 100, 14 });
        for (int y = 0; y < line.getHeight(); ++y)
            for (int x = 0; x < line.getWidth(); ++x)
                if (line.getPixelAt (x, y).getBrightness() > 0.6f)
                    return true;
        return false;
    };
    ASSERT_TRUE (idleUntil (host, [&] { return shownTopLevelWindows (display) == windowsBefore && rowHasText (1); }));
    clickOnScreen (display, 100, 146 + 22 * 1 + 11);
    // Chosen, the row turns orange.
    EXPECT_TRUE (idleUntil (host, [&] { return bankListRow (1).getRed() > 150 && bankListRow (1).getBlue() < 80; }));
    clickOnScreen (display, 515, 116);
    ASSERT_TRUE (idleUntil (host, [&] { return shownTopLevelWindows (display) > windowsBefore; })) << "no name dialog";
    typeOnScreen (display, "first light");
    EXPECT_TRUE (idleUntil (host, [&] { return std::filesystem::exists (show + "/encore/first light.prt"); })) << "no preset file";

    // A VST 2 instance's program count is fixed when it is made: the new preset follows
    // the old ones, and a new instance counts it.
    const int oldCount = effect->numPrograms;
    EXPECT_EQ (host.dispatchText (vst2::effGetProgramNameIndexed, oldCount), "first light");

    host.dispatch (vst2::effEditClose);
    EXPECT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow).empty(); }));
    call (*effect, vst2::effMainsChanged, 0, 0);
    host.unload();

    effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->numPrograms, oldCount + 1);
    const auto names = programNames (host);
    EXPECT_NE (std::find (names.begin(), names.end(), "first light"), names.end());
    host.unload();
    EXPECT_EQ (xErrorCount.load(), 0);
    XDestroyWindow (display, hostWindow);
    XCloseDisplay (display);
}

// A shown top-level window of the given size, or 0.
Window shownTopLevelWindowOfSize (Display* display, int width, int height)
{
    for (auto window : childWindows (display, DefaultRootWindow (display)))
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
            && attributes.width == width && attributes.height == height)
            return window;
    }
    return 0;
}

TEST_F (NewUser, AStartupMacroChoosesPresetsWhileTheHostResumesSuspendsAndChangesTheRate)
{
    // The start-up macro chooses the starter presets in turn, on its own thread, until the
    // test asks it to stop; the plug-in's message thread runs its timers meanwhile, and
    // under the thread sanitizer any state they share unsafely ends the test.
    const std::string stop = home.path() + "/stop", rounds = home.path() + "/rounds", ended = home.path() + "/ended";
    home.writeFile (".local/share/TORLEN/VELTA/Macros/System/Startup.py",
                    "import _DmxApi as api, os\n"
                    "n = 0\n"
                    "while not os.path.exists('" + stop + "'):\n"
                    "    api.LoadPreset(n % 3)\n"
                    "    n += 1\n"
                    "    if n % 30 == 0:\n"
                    "        with open('" + rounds + "', 'w') as f:\n"
                    "            f.write(str(n))\n"
                    "open('" + ended + "', 'w').close()\n");
    const auto roundsMade = [&] { return std::atoi (readFile (rounds).c_str()); };

    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);

    for (const float rate : { 48000.0f, 96000.0f, 44100.0f, 88200.0f, 48000.0f, 44100.0f })
    {
        SCOPED_TRACE (rate);
        const int before = roundsMade();
        EXPECT_TRUE (waitUntil ([&] {
            processSilence (*effect);
            return roundsMade() >= before + 90;
        }, 20s)) << "the macro chose no more presets";
        call (*effect, vst2::effMainsChanged, 0, 0);
        call (*effect, vst2::effSetSampleRate, 0, 0, nullptr, rate);
        call (*effect, vst2::effMainsChanged, 0, 1);
    }

    home.writeFile ("stop", "");
    EXPECT_TRUE (waitUntil ([&] {
        processSilence (*effect);
        return std::filesystem::exists (ended);
    }, 20s)) << "the macro did not stop";
    call (*effect, vst2::effMainsChanged, 0, 0);
}

TEST_F (NewUser, ADocumentsFolderUnderAFileLeavesNoBanksAndTheEditorOpensWithAMessage)
{
    Display* display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";
    const Window hostWindow = openHostWindow (display, 800, 640);

    // No user, root included, can make a folder under a regular file.
    home.writeFile ("file", "");
    home.setEnv ("XDG_DOCUMENTS_DIR", home.path() + "/file/Documents");
    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);
    const auto names = programNames (host);
    EXPECT_EQ (std::find (names.begin(), names.end(), "Static Wash"), names.end());

    // The message dialog: a window of its own, 360 x 220, over the page.
    EXPECT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
    ASSERT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow) == std::vector<WindowSize> { { 765, 596 } }; }));
    constexpr int dialogWidth = 360, dialogHeight = 220;
    Window dialog = 0;
    ASSERT_TRUE (idleUntil (host, [&] { return (dialog = shownTopLevelWindowOfSize (display, dialogWidth, dialogHeight)) != 0; }))
        << "no message when the editor opened";

    // For a look: the text names the folder.
    juce::Image shown;
    EXPECT_TRUE (idleUntil (host, [&] {
        shown = windowImage (display, dialog, { 0, 0, dialogWidth, dialogHeight });
        return shown.isValid() && shown.getPixelAt (dialogWidth / 2, 100).getBrightness() > 0.0f;
    }));
    const juce::File folder (VELTA_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("data-folder-message.png");
    file.deleteFile();
    if (juce::FileOutputStream out (file); out.openedOk() && shown.isValid())
        juce::PNGImageFormat().writeImageToStream (shown, out);

    // Its OK button, centred 50 pixels above the bottom, dismisses it.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, dialog, DefaultRootWindow (display), dialogWidth / 2, dialogHeight - 40, &x, &y, &child);
    clickOnScreen (display, x, y);
    EXPECT_TRUE (idleUntil (host, [&] { return shownTopLevelWindowOfSize (display, dialogWidth, dialogHeight) == 0; }));

    closeEditor (display, hostWindow);
    unloadAndCloseDisplay (*effect, display, hostWindow);
}

// Whether the status display of the page shows a text: its letters are drawn in yellow,
// and with nothing to say it draws nothing over the page.
bool statusDisplayShowsText (const juce::Image& area)
{
    int yellow = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if (const auto c = area.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 80)
                ++yellow;
    return yellow > 20;
}

// A user of the starter show with the interface and Art-Net running: each preset chosen
// on the preset page and a strip dragged while the chase runs put their text on the
// status display, however busy the oscillators keep the channels.
TEST_F (NewUser, EveryChosenPresetAndDraggedStripShowsOnTheStatusDisplay)
{
    Display* display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor));
    UdpReceiver artNet;
    ASSERT_NE (artNet.getPort(), 0);
    writeSettings (home, { { "syncPlugin", "0" }, { "artOn", "1" }, { "artXmitType", "1" }, { "artAdd", "127.0.0.1" },
                           { "artPort", std::to_string (artNet.getPort()) } });
    const Window hostWindow = openHostWindow (display, 800, 640);

    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);
    // The host's audio thread plays all along, so the oscillators keep moving channels.
    struct AudioThread
    {
        explicit AudioThread (vst2::AEffect& e) : thread ([this, &e] {
            while (runs)
            {
                processSilence (e);
                std::this_thread::sleep_for (1ms);
            }
        }) {}
        ~AudioThread()
        {
            runs = false;
            thread.join();
        }
        std::atomic<bool> runs { true };
        std::thread thread;
    };
    std::optional<AudioThread> audio;
    audio.emplace (*effect);

    EXPECT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
    ASSERT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow) == std::vector<WindowSize> { { 765, 596 } }; }));
    const Window editor = childWindows (display, hostWindow).front();
    const auto pixelAt = [&] (int x, int y) { return windowImage (display, editor, { x, y, 1, 1 }).getPixelAt (0, 0); };
    ASSERT_TRUE (idleUntil (host, [&] { return pixelAt (382, 200).getBrightness() > 0.02f; }));
    // Each new text on the status display: drawn in yellow, and not what it showed before.
    const juce::Rectangle<int> statusArea (358, 23, 300, 30);
    const auto showsNewText = [&] (const juce::Image& before) {
        const auto now = windowImage (display, editor, statusArea);
        return statusDisplayShowsText (now) && ! samePixels (now, before);
    };

    ASSERT_TRUE (idleUntil (host, [&] { return ! interface->frames().empty(); }, 20s)) << "the interface was never found";
    // "Connected!" is up before the first choice.
    ASSERT_TRUE (idleUntil (host, [&] { return statusDisplayShowsText (windowImage (display, editor, statusArea)); }));
    clickOnScreen (display, 727, 555);
    // The chosen bank's row is lit.
    const auto bankRowLit = [&] { return pixelAt (300, 146 + 11).getBrightness() > 0.3f; };
    ASSERT_TRUE (idleUntil (host, bankRowLit)) << "the preset page did not show";

    // Rows of the starter bank: "Static Wash", "Tempo Chase", "Sound to Light".
    for (const int row : { 1, 0, 1, 2 })
    {
        SCOPED_TRACE (row);
        const auto before = windowImage (display, editor, statusArea);
        clickOnScreen (display, 430, 147 + 22 * row + 11);
        EXPECT_TRUE (idleUntil (host, [&] { return showsNewText (before); }, 1500ms)) << "the chosen preset did not show";
    }

    // The chase runs; back on the main page a strip is dragged.
    clickOnScreen (display, 727, 555);
    ASSERT_TRUE (idleUntil (host, [&] { return ! bankRowLit(); })) << "the main page did not show";
    const auto before = windowImage (display, editor, statusArea);
    const int x = 22 + 46 * 3 + 10, y = 286 + 60;
    dragOnScreen (display, x, y, x, y - 80);
    EXPECT_TRUE (idleUntil (host, [&] { return showsNewText (before); }, 1500ms)) << "the dragged strip did not show";

    const juce::File folder (VELTA_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("status-display-after-drag.png");
    file.deleteFile();
    if (juce::FileOutputStream out (file); out.openedOk())
        juce::PNGImageFormat().writeImageToStream (windowImage (display, editor, { 0, 0, 765, 596 }), out);

    closeEditor (display, hostWindow);
    audio.reset();
    unloadAndCloseDisplay (*effect, display, hostWindow);
}

// A frame on the interface whose first three channels read red, green and blue.
bool interfaceShows (UsbInterfaceEmulator& interface, std::array<uint8_t, 3> channels, std::chrono::milliseconds within,
                     const std::function<void()>& meanwhile)
{
    return waitUntil ([&] {
        meanwhile();
        const auto frames = interface.frames();
        return ! frames.empty() && frames.back().payload.size() == 513
            && std::equal (channels.begin(), channels.end(), frames.back().payload.begin() + 1);
    }, within);
}

TEST_F (VeltaPlugin, BothEditionsInOneProcessShareOneOutputAndOneInterpreter)
{
    // Each instance's start-up script notes the banks the macros see: none for the first
    // instance, whose engine does not exist yet; the first one's for the second, when
    // both editions share one interpreter and one newest universe.
    home.writeFile (".local/share/TORLEN/VELTA/Macros/System/Startup.py",
                    "from _DmxApi import GetNumBanks\n"
                    "with open('" + home.path() + "/startups', 'a') as f:\n"
                    "    f.write('%d\\n' % GetNumBanks())\n");

    VstTestHost instrumentHost;
    std::string error;
    ASSERT_TRUE (instrumentHost.load (editions[1].path, error)) << error;
    auto* instrument = instrumentHost.instantiate();
    ASSERT_NE (instrument, nullptr);
    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    expectIdentity (host, editions[0]);
    expectIdentity (instrumentHost, editions[1]);

    // One output thread, one host link table, one interpreter.
    int outputThreads = 0;
    for (const auto& name : threadNames())
        outputThreads += name == "DmxHandler" ? 1 : 0;
    EXPECT_EQ (outputThreads, 1);
    EXPECT_EQ (effect->user, instrument->user);
    EXPECT_EQ (readFile (home.path() + "/startups"), "0\n1\n");

    startProcessing (*instrument);
    startProcessing (*effect);
    ASSERT_TRUE (interface->waitForFrames (1, 10s));

    // What the effect, loaded second, chooses reaches the lights the instrument opened.
    MidiBlock midi { { 0xC0, 2, 0 } };
    EXPECT_EQ (host.dispatch (vst2::effProcessEvents, 0, 0, midi.events()), 1);
    EXPECT_TRUE (interfaceShows (*interface, { 0, 0, 255 }, 10s, [&] {
        processSilence (*instrument);
        processSilence (*effect);
    }));

    call (*instrument, vst2::effMainsChanged, 0, 0);
    call (*effect, vst2::effMainsChanged, 0, 0);
    instrumentHost.unload();
}

// The first sample of an impulse to come out, with the instance processing blocks of
// blockSize at the rate it was resumed with; -1 when none within the blocks.
int impulseDelay (vst2::AEffect& effect, int blocks)
{
    std::array<std::vector<float>, 2> inputs { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    std::array<std::vector<float>, 2> outputs { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    float* in[] = { inputs[0].data(), inputs[1].data() };
    float* out[] = { outputs[0].data(), outputs[1].data() };
    for (int block = 0; block < blocks; ++block)
    {
        inputs[0][0] = inputs[1][0] = block == 0 ? 0.25f : 0.0f;
        effect.processReplacing (&effect, in, out, blockSize);
        for (int i = 0; i < blockSize; ++i)
            if (std::abs (outputs[0][(size_t) i]) > 1.0e-6f)
                return block * blockSize + i;
    }
    return -1;
}

TEST_P (VeltaPluginEdition, TheHostIsToldTheDelayOfItsAudioAtEachRate)
{
    auto* effect = load (GetParam());
    ASSERT_NE (effect, nullptr);
    call (*effect, vst2::effOpen);
    call (*effect, vst2::effSetBlockSize, 0, blockSize);

    int previous = -1;
    for (const float rate : { 44100.0f, 96000.0f })
    {
        const int ioChangesBefore = host.callsOf (vst2::audioMasterIOChanged);
        call (*effect, vst2::effSetSampleRate, 0, 0, nullptr, rate);
        call (*effect, vst2::effMainsChanged, 0, 1);
        const int told = effect->initialDelay;
        EXPECT_GT (told, 64) << rate;  // the limiters' look-ahead is part of it
        EXPECT_EQ (impulseDelay (*effect, 16), told) << rate;

        // A change is also announced, as hosts that keep their compensation want it.
        if (previous >= 0 && told != previous)
        {
            EXPECT_TRUE (waitUntil ([&] { return host.callsOf (vst2::audioMasterIOChanged) > ioChangesBefore; }, 2s)) << rate;
        }
        previous = told;
        call (*effect, vst2::effMainsChanged, 0, 0);
    }
}

TEST_F (VeltaPlugin, AReopenedSessionBringsBackThePresetInForce)
{
    // A session: a MIDI program change chooses "C Blue"; the host asks for the program
    // and the parameters, as it does when it saves.
    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    startProcessing (*effect);
    MidiBlock midi { { 0xC0, 2, 0 } };
    host.dispatch (vst2::effProcessEvents, 0, 0, midi.events());
    ASSERT_TRUE (interfaceShows (*interface, { 0, 0, 255 }, 10s, [&] { processSilence (*effect); }));
    EXPECT_TRUE (waitUntil ([&] { return host.dispatch (vst2::effGetProgram) == 2; }, 2s));
    const int program = (int) host.dispatch (vst2::effGetProgram);
    const auto chunk = chunkOf (*effect);
    std::vector<float> parameters;
    for (int i = 0; i < effect->numParams; ++i)
        parameters.push_back (effect->getParameter (effect, i));
    call (*effect, vst2::effMainsChanged, 0, 0);
    host.close();

    // Reopened: the host restores the program, the chunk and the parameters, in the
    // order a host does, and the lights come back.
    effect = host.instantiate();
    ASSERT_NE (effect, nullptr);
    host.dispatch (vst2::effSetProgram, 0, program);
    host.dispatch (vst2::effSetChunk, 0, (vst2::VstIntPtr) chunk.size(), const_cast<char*> (chunk.data()));
    for (int i = 0; i < effect->numParams; ++i)
        effect->setParameter (effect, i, parameters[(size_t) i]);
    startProcessing (*effect);
    EXPECT_TRUE (interfaceShows (*interface, { 0, 0, 255 }, 10s, [&] { processSilence (*effect); }));
    EXPECT_EQ (host.dispatch (vst2::effGetProgram), 2);
    EXPECT_EQ (chunkOf (*effect).find ("<VeltaPreset"), chunk.find ("<VeltaPreset"));
    call (*effect, vst2::effMainsChanged, 0, 0);
}


TEST_F (VeltaPlugin, AnInstanceClosedAsItTellsTheHostOfAPresetCallsTheHostNoMore)
{
    // A slow host: the instance is closed while its message thread is still telling the
    // host what a preset moved, so that the program change would be asked for behind the
    // close's own wait for that thread.
    auto* effect = load (editions[0]);
    ASSERT_NE (effect, nullptr);
    host.answerSlowly (vst2::audioMasterAutomate, 100ms);
    host.answerSlowly (vst2::audioMasterUpdateDisplay, 300ms);
    startProcessing (*effect);
    MidiBlock midi { { 0xC0, 2, 0 } };
    host.dispatch (vst2::effProcessEvents, 0, 0, midi.events());
    processSilence (*effect);
    ASSERT_TRUE (waitUntil ([&] { return host.callsOf (vst2::audioMasterAutomate) > 0; }, 10s));
    call (*effect, vst2::effMainsChanged, 0, 0);
    host.close();
    EXPECT_EQ (host.callsAfterClose(), 0);
}

} // namespace
} // namespace velta::test
