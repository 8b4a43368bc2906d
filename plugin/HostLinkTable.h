#pragma once

// The table of plain C functions that a host application which knows it finds through
// the user field of the VST instance record. One table serves every instance of the
// library. Message thread (the entry and the installers); the functions themselves run
// on the caller's thread, one call at a time: the result caches they return texts from
// are not guarded.

#include "output/HostLinkClient.h"

namespace juce
{
class AudioProcessor;
}

namespace velta
{

namespace vst2
{
struct AEffect;
}

using HostLinkFunction = void (*)();

// Number of entries a host application expects in the table.
constexpr int hostLinkTableSize = 15;

// The entries, in the order host applications call them; empty until filled.
extern HostLinkFunction HostLinkTable[hostLinkTableSize];

// Fills the entries of HostLinkTable. Called by the entry for every new instance
// that publishes the table; filling again gives the same values.
void fillHostLinkTable();

// Fills the table and stores its address in the record's user field; nothing for null.
void installHostLinkTable (vst2::AEffect* effect);

// The same, only when processor publishes the table (a HostLinkProcessor); true when
// the table was installed.
bool installHostLinkTableForProcessor (vst2::AEffect* effect, juce::AudioProcessor* processor);

// The entries, in table order. The platform's C convention; a null text argument gives
// false, 0, null or nothing. Returned texts stay valid until the next call that
// refreshes the same result: entries 8 and 9 share one list, 10 and 11 another; show
// names last until the next attach, the current show until the next entry 5.
extern "C"
{
    // 0: attaches the client (null detaches; see HostLink::attachClient: nothing else
    // clears it), lists the shows for entries 4 and 6 and stops the oscillators taking
    // their phase from the clock.
    void HostLinkAttach (HostLinkClient* client);
    // 1: the engine's tempo; nothing without an engine or for a tempo that is not finite.
    void HostLinkSetTempo (float bpm);
    // 2: the engine's "Volume" in its own range (notifies code 1); nothing without one or
    // for a value that is not finite.
    void HostLinkSetVolume (float value);
    // 3: 1 while the USB interface is connected, else 0 (also without an output).
    int HostLinkGetStatus();
    // 4: the number of shows listed by the last attach; 0 before the first.
    int HostLinkGetNumShows();
    // 5: the current show, "Default Show" when none is set.
    const char* HostLinkGetCurrentShow();
    // 6: show name i of the last attach; null out of range.
    const char* HostLinkGetShowName (int i);
    // 7: makes the show current and loads its banks; false, with nothing changed, for a
    // show that does not exist.
    bool HostLinkSelectShow (const char* name);
    // 8: lists the engine's banks; their number (0 without an engine).
    int HostLinkGetNumBanks();
    // 9: lists the banks again; name i, null out of range.
    const char* HostLinkGetBankName (int i);
    // 10: lists the presets of the bank of that name; their number (0 without one).
    int HostLinkGetNumPresets (const char* bank);
    // 11: lists that bank's presets again; name i, null out of range.
    const char* HostLinkGetPresetName (const char* bank, int i);
    // 12: the crossfade time of preset changes := seconds (0 or more; kept when not
    // finite), then applies the first preset of that name in that bank at once, on the
    // calling thread; nothing more when there is none.
    void HostLinkLoadPreset (const char* bank, const char* preset, float seconds);
    // 13, 14: frames and Art-Net stop or go on; the interface stays connected. The flag
    // holds for the process, also for an output created later.
    void HostLinkSuspendOutput();
    void HostLinkResumeOutput();
}

} // namespace velta
