#pragma once

// The global crossfade time shared by preset crossfades and oscillator morphs.

#include <atomic>

namespace velta
{

// Seconds; 0 at load (no crossfade). Also called the global crossfade time. Written
// by "Fade Down", MIDI controller 112, the host link and the macro API; read when a
// crossfade is armed and when an oscillator pair starts a morph. Any thread.
inline std::atomic<float> crossfadeSeconds { 0.0f };

} // namespace velta
