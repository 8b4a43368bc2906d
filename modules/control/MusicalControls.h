#pragma once

// Control modules that turn musical settings into constant signals, sent at each tick of
// the root ParamClock as a block of equal samples (typically into time or frequency
// parameters of other modules):
// - TempoControl (94, "Tempo Control"): "msec", the length of "Length" note units
//   ("Unit") at the host's tempo, which "Tempo" follows (its own value while the host
//   gives none).
// - FreqControl (95, "Freq Control"): "msec", the period of "Freq".
// - NoteControl (96, "Note Control"): "msec" and "Hz", the period and frequency of
//   "Note" in "Octave" (A in octave 5 is 440 Hz).
// Built and destroyed on the message thread; clock ticks on the audio thread.

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"

#include <string>

namespace velta
{

class DspModuleFactory;

namespace control
{
// Joins the root's ParamClock at construction, leaves it at destruction; in the
// processed list with nothing to do there.
class TickedControl : public ADspModule
{
public:
    ~TickedControl() override;

    bool needsProcess() override { return true; }

protected:
    TickedControl (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // The last construction step.
    void joinClock();
};
} // namespace control

//==============================================================================
class TempoControl final : public control::TickedControl
{
public:
    TempoControl (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Follows the host tempo, recomputes on a change and sends. Audio thread.
    void clockTick (int numSamples) override;

    // (60000 / tempo) x length / the unit's divisor, in single precision.
    static float lengthInMilliseconds (float tempo, int unitIndex, int length) noexcept;

    ADspParam* getTempoParam() const noexcept { return tempoParam; }
    EnumParam* getUnitParam() const noexcept { return unitParam; }
    IntegerParam* getLengthParam() const noexcept { return lengthParam; }
    OutputPinM* getMsecPin() const noexcept { return msecPin; }
    float getMilliseconds() const noexcept { return milliseconds; }

private:
    OutputPinM* msecPin = nullptr;
    ADspParam* tempoParam = nullptr;
    EnumParam* unitParam = nullptr;
    IntegerParam* lengthParam = nullptr;

    float lastTempo = 0.0f;
    int lastUnit = 0;
    int lastLength = 0;
    float milliseconds = 0.0f;
};

//==============================================================================
class FreqControl final : public control::TickedControl
{
public:
    FreqControl (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Sends 1000 / "Freq". Audio thread.
    void clockTick (int numSamples) override;

    ADspParam* getFreqParam() const noexcept { return freqParam; }
    OutputPinM* getMsecPin() const noexcept { return msecPin; }

private:
    OutputPinM* msecPin = nullptr;
    ADspParam* freqParam = nullptr;
};

//==============================================================================
class NoteControl final : public control::TickedControl
{
public:
    NoteControl (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Recomputes on a change, then sends the period and the frequency. Audio thread.
    void clockTick (int numSamples) override;

    EnumParam* getNoteParam() const noexcept { return noteParam; }
    IntegerParam* getOctaveParam() const noexcept { return octaveParam; }
    OutputPinM* getMsecPin() const noexcept { return msecPin; }
    OutputPinM* getHzPin() const noexcept { return hzPin; }

private:
    OutputPinM* msecPin = nullptr;
    OutputPinM* hzPin = nullptr;
    EnumParam* noteParam = nullptr;
    IntegerParam* octaveParam = nullptr;

    int lastNote = -1;
    int lastOctave = -1;
    float frequency = 0.0f;
};

// The frequency of a note numbered as in MIDI (69 is A at 440 Hz; octave o, note k of
// "C" to "B" is 12 o + k): 13.75 x 2^((note - 9) / 12), with the twelfth in single
// precision as the controls have always computed it. Any thread.
float noteToFrequency (int note) noexcept;

// Binds TempoControl, FreqControl and NoteControl to their factory rows.
void registerMusicalControlModules (DspModuleFactory& factory);

} // namespace velta
