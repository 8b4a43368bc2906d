// The Preset Controller between two threads, as in a host: an audio thread runs blocks
// with autoplay counting and MIDI choices arriving (program changes, controller 32,
// preset notes and a MIDI-mapped "Down"), while the message thread runs idle, edits
// presets and banks and switches shows. Meant for the thread sanitizer; the checks are
// that both sides kept going and that choices were made.

#include "ControllerTestSupport.h"

#include "engine/graph/Terminator.h"
#include "engine/midi/MidiDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velta;

namespace
{
class PresetControlThreadTest : public velta::test::ControllerTest
{
protected:
    // Host audio straight through, so that blocks run the controller.
    void connectAudio()
    {
        auto* in = static_cast<TerminatorS*> (e.root.addModule (0));
        auto* out = static_cast<TerminatorS*> (e.root.addModule (1));
        in->getOutPin()->connect (out->getInPin());
        e.root.setActive (true);
    }
};

struct ChoiceCounter : public Observer
{
    void update (Observable*, int) override { ++count; }
    std::atomic<int> count { 0 };
};
} // namespace

TEST_F (PresetControlThreadTest, AutoplayAndMidiOnTheAudioThreadMeetTheMessageThreadSafely)
{
    const std::string showA = folder;
    const std::string showB = home.path() + "/Other";
    makeShow ({ { "A", { "a0", "a1", "a2", "a3" } }, { "B", { "b0", "b1" } } });
    folder = showB;
    makeShow ({ { "C", { "c0", "c1", "c2" } } });
    folder = showA;
    loadBanks (e.root, showA);
    connectAudio();

    controlParam ("Down").setMidiCc (1, 20);
    controlParam ("AutoTime").setValue (0.01f);  // a switch every 441 samples
    ChoiceCounter choices;
    text ("Now").addObserver (&choices);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> left (256), right (256);
        for (int i = 0; ! stop.load(); ++i)
        {
            ASSERT_TRUE (e.root.processStereo (left.data(), right.data(), left.data(), right.data(), 256));
            const uint8_t n = static_cast<uint8_t> (i % 5);
            const MidiEvent events[] = {
                { 0xC0, n, 0, 0 },                                    // program change
                { 0xB0, 20, static_cast<uint8_t> (i % 2 ? 127 : 0), 1 }, // the mapped "Down"
                { 0xBE, 32, static_cast<uint8_t> (i % 3), 2 },        // bank by controller 32
                { 0x9F, static_cast<uint8_t> (i % 4), 100, 3 },       // preset note on channel 16
            };
            e.root.handleMidi (events, i % 7 == 0 ? 4 : 0);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    int iterations = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while ((iterations < 200 || blocks.load() < 400 || choices.count.load() < 50) && std::chrono::steady_clock::now() < deadline)
    {
        idle();
        switch (iterations % 10)
        {
            case 1: text ("NewPreset").setText ("New " + std::to_string (iterations)); break;
            case 3:
                controlParam ("DeleteEnable").setValue (1.0f);
                controlParam ("DeletePreset").setValue (1.0f);
                controlParam ("DeletePreset").setValue (0.0f);
                break;
            case 5: text ("EditBank").setText ("Renamed " + std::to_string (iterations)); break;
            case 6: control->nextBank(); break;
            case 7: control->randomPreset(); break;
            case 8:
                if (iterations % 40 == 8)
                    loadBanks (e.root, (iterations / 40) % 2 ? showA : showB);
                break;
            default: break;
        }
        ++iterations;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    stop = true;
    audio.join();
    idle();
    text ("Now").removeObserver (&choices);

    EXPECT_GE (iterations, 200);
    EXPECT_GE (blocks.load(), 400);
    EXPECT_GE (choices.count.load(), 50);
    EXPECT_EQ (control->getBankList(), e.root.getEnginePresets().getBanks());
}
