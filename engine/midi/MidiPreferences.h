#pragma once

// The process-wide MIDI preferences that the plug-in reads from its settings at each
// start-up and the engine's MIDI dispatch and the lighting core read on the audio
// thread. Relaxed atomics; any thread.

#include <atomic>

namespace velta
{

struct MidiPreferences
{
    static MidiPreferences& instance();

    std::atomic<int> useMidiClock { 0 };
    std::atomic<int> useMidiTap { 0 };
    std::atomic<int> useMidiXfade { 0 };
    std::atomic<int> midiCh { 0 };           // 0 = any channel
    std::atomic<int> midiBankCh { 15 };
    std::atomic<int> midiBankLo { 0 };
    std::atomic<int> midiBankHi { 127 };
    std::atomic<int> midiPresetCh { 16 };
    std::atomic<int> midiPresetLo { 0 };
    std::atomic<int> midiPresetHi { 127 };
};

} // namespace velta
