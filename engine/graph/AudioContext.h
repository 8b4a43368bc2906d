#pragma once

// Whether the calling thread is inside the engine's audio work: a host block running
// through the graph or the MIDI dispatch that follows it. Observers that parameters
// reach from there (a MIDI-mapped or modulated control) can tell, and leave what must
// not run on the audio thread (file work, allocation, long locks) for their idle.
// Any thread; each thread has its own answer.

namespace velta::AudioContext
{

// True while a Scope lives on this thread.
bool isActive() noexcept;

// Marks the calling thread as inside the engine's audio work for its lifetime; nests.
class Scope
{
public:
    Scope() noexcept;
    ~Scope();

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

} // namespace velta::AudioContext
