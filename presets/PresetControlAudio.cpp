// What the audio thread hands the Preset Controller: autoplay time, counted in the audio
// work and turned into preset switches at idle, and the MIDI choices, queued there and
// made at idle.

#include "presets/PresetControl.h"

#include "engine/midi/MidiPreferences.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace velta
{

// Defined once for every controller: receiveMidi holds it while appending, and drainMidi holds it
// only for the swap.
std::mutex presetMidiLock;

namespace
{
// Sixteenths between two autoplay switches for each item of "Autoplay Bank".
constexpr int autoplaySixteenths[] = { 0, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 };
constexpr int numAutoplayItems = static_cast<int> (std::size (autoplaySixteenths));

// Far beyond any real period, and far from overflowing the counter.
constexpr int64_t longestPeriod = int64_t (1) << 48;

// Turns a sample count into a period from 1 to longestPeriod; NaN and anything below one sample
// give 1, so process never compares against a zero period.
int64_t toPeriod (double samples)
{
    if (! (samples >= 1.0))
        return 1;
    if (samples >= static_cast<double> (longestPeriod))
        return longestPeriod;
    return static_cast<int64_t> (samples);
}

// Samples per beat in single precision, times the item's beats, truncated.
int64_t barPeriod (int item, double sampleRate, double tempo)
{
    // For example, 48000 Hz at 120 BPM gives 24000 samples per beat.
    const double perBeat = sampleRate * 60.0 / tempo;
    // The negated test also sends NaN and infinity (a tempo of zero) to the longest period.
    if (! (perBeat < static_cast<double> (std::numeric_limits<float>::max())))
        return longestPeriod;  // a tempo next to nothing

    const float samplesPerBeat = static_cast<float> (perBeat);
    // A sixteenth is a quarter beat. Item 4 (16 sixteenths) at 24000 samples per beat gives 24000
    // * 16 * 0.25 = 96000 samples.
    return toPeriod (static_cast<double> (samplesPerBeat) * autoplaySixteenths[std::clamp (item, 0, numAutoplayItems - 1)] * 0.25);
}

int64_t clockOffset (int64_t period)
{
    // The counter starts at the clock's position within one period, so the first switch lands when
    // the global sample count reaches the next multiple of period.
    return static_cast<int64_t> (GlobalClock::instance().getSampleCount()) % period;
}
} // namespace

//==============================================================================
// Autoplay.

void PresetControl::process (int numSamples)
{
    const int mode = autoplayMode.load (std::memory_order_acquire);
    // 0 is off and -1 is never set. The acquire pairs with the setters' release stores, so the
    // period and counter written before the mode are seen here.
    if (mode <= 0)
        return;

    if (hostInfo != nullptr)
    {
        const double tempo = hostInfo->getTempo();
        // Only a changed, positive tempo recomputes the period, compared in the float precision
        // lastTempo keeps.
        if (tempo > 0.0 && static_cast<float> (tempo) != lastTempo.load (std::memory_order_relaxed))
        {
            lastTempo.store (static_cast<float> (tempo), std::memory_order_relaxed);
            // A time in seconds stays that time whatever the tempo.
            if (! autoplayBySeconds.load (std::memory_order_relaxed))
            {
                autoplayPeriod.store (barPeriod (mode, getSampleRateDouble(), tempo), std::memory_order_relaxed);
                // Restarting the count keeps a tempo change from firing a switch at once from a
                // count made under the old period.
                autoplayCounter.store (0, std::memory_order_relaxed);
            }
        }
    }

    const int64_t period = std::max<int64_t> (1, autoplayPeriod.load (std::memory_order_relaxed));
    int64_t counter = autoplayCounter.fetch_add (std::max (numSamples, 0), std::memory_order_relaxed) + std::max (numSamples, 0);
    if (counter < period)
        return;

    // One switch per call: a period shorter than the call leaves no more to show.
    counter -= period;
    // With period 1000, counter 900 and a 256-sample block, the counter reaches 1156 and is stored
    // as 156, with one switch queued. With period 100, the leftover 206 is cut to 6.
    autoplayCounter.store (counter < period ? counter : counter % period, std::memory_order_relaxed);
    // idle turns these into a call to autoplaySwitches; the audio thread never changes the preset
    // itself.
    pendingSwitches.fetch_add (1, std::memory_order_relaxed);
}

void PresetControl::setAutoplayItem (int item)
{
    item = std::clamp (item, 0, numAutoplayItems - 1);
    // Choosing the bar item that is already running keeps its period and phase. Coming from
    // seconds mode always recomputes.
    if (item == autoplayMode.load (std::memory_order_relaxed) && ! autoplayBySeconds.load (std::memory_order_relaxed))
        return;

    // Item 0 stores only the mode, which turns autoplay off and leaves the old period in place.
    if (item > 0)
    {
        const int64_t period = barPeriod (item, getSampleRateDouble(), lastTempo.load (std::memory_order_relaxed));
        autoplayPeriod.store (period, std::memory_order_relaxed);
        autoplayCounter.store (clockOffset (period), std::memory_order_relaxed);
        autoplayBySeconds.store (false, std::memory_order_relaxed);
    }
    // Stored last, with release, so the audio thread never sees the new mode with the old period.
    autoplayMode.store (item, std::memory_order_release);
}

void PresetControl::setAutoplaySeconds (float seconds)
{
    // Zero, negative and NaN seconds turn autoplay off.
    if (! (seconds > 0.0f))
    {
        autoplayMode.store (0, std::memory_order_release);
        return;
    }

    const int64_t period = toPeriod (static_cast<double> (seconds) * getSampleRateDouble());
    autoplayPeriod.store (period, std::memory_order_relaxed);
    autoplayCounter.store (clockOffset (period), std::memory_order_relaxed);
    autoplayBySeconds.store (true, std::memory_order_relaxed);
    // Mode 1 with autoplayBySeconds set makes process ignore tempo changes.
    autoplayMode.store (1, std::memory_order_release);
}

void PresetControl::autoplaySwitches (int count)
{
    // Switches that came faster than idle end where they would have ended one by one.
    const int n = preset->getNumItems();
    int k = 0;
    if (n > 0)
    {
        // After a bank change the run starts at the first item; otherwise it starts at the item
        // after the current one, wrapping past the end.
        int first = bankChanged ? 0 : preset->getIndex (true) + 1;
        if (first >= n)
            first = 0;
        // With 5 items, current item 3 and count 3, first is 4 and k is (4 + 3 - 1) % 5 = 1, the
        // same as stepping through 4, 0, 1.
        k = static_cast<int> ((static_cast<int64_t> (first) + count - 1) % n);
    }

    // Set only around the forced choice, so the reaction it triggers can tell that the choice came
    // from autoplay.
    choosingForAutoplay = true;
    preset->forceIndex (k);
    choosingForAutoplay = false;
}

//==============================================================================
// MIDI.

bool PresetControl::receiveMidi (const MidiMessage& m, bool)
{
    const auto& prefs = MidiPreferences::instance();

    bool take = false;
    // A note-on with velocity 0 is not taken, and only notes on the bank or preset channel are
    // taken.
    if (m.kind == MidiMessage::noteOn)
        take = m.data2 != 0 && (m.channel == prefs.midiBankCh.load (std::memory_order_relaxed)
                                || m.channel == prefs.midiPresetCh.load (std::memory_order_relaxed));
    else if (m.kind == MidiMessage::controller)
        take = m.data1 == 32;
    else if (m.kind == MidiMessage::programChange)
        take = true;

    if (! take)
        return false;

    const std::lock_guard<std::mutex> guard (presetMidiLock);
    // Past capacity, the message is counted as dropped but still reported as taken.
    if (midiQueue.size() < midiQueueCapacity)
        midiQueue.push_back (m);
    else
        droppedMidi.fetch_add (1, std::memory_order_relaxed);
    return true;
}

void PresetControl::drainMidi()
{
    {
        // Both lists hold their full capacity: a swap, never an allocation.
        const std::lock_guard<std::mutex> guard (presetMidiLock);
        // The swap hands the audio thread the list emptied at the end of the last drain.
        midiQueue.swap (midiDraining);
    }

    const auto& prefs = MidiPreferences::instance();
    for (const MidiMessage& m : midiDraining)
    {
        const int channel = m.channel;

        if (m.kind == MidiMessage::noteOn && m.data2 != 0)
        {
            const int bankLo = prefs.midiBankLo.load (std::memory_order_relaxed);
            const int presetLo = prefs.midiPresetLo.load (std::memory_order_relaxed);
            // The bank test comes first, so on a shared channel a note in both ranges chooses a
            // bank. With a bank range starting at 36, note 38 chooses item 2.
            if (channel == prefs.midiBankCh.load (std::memory_order_relaxed) && m.data1 >= bankLo
                && m.data1 <= prefs.midiBankHi.load (std::memory_order_relaxed))
                bank->setIndex (m.data1 - bankLo);
            else if (channel == prefs.midiPresetCh.load (std::memory_order_relaxed) && m.data1 >= presetLo
                     && m.data1 <= prefs.midiPresetHi.load (std::memory_order_relaxed))
                preset->forceIndex (m.data1 - presetLo);
        }
        else if (m.kind == MidiMessage::controller && m.data1 == 32)
        {
            // The controller's value is used as the bank item itself.
            bank->setIndex (m.data2);
        }
        else if (m.kind == MidiMessage::programChange)
        {
            // Forced, so a program change to the preset already chosen runs the reaction again.
            preset->forceIndex (m.data1);
        }
    }
    // Clearing keeps the capacity for the next swap.
    midiDraining.clear();
}

} // namespace velta
