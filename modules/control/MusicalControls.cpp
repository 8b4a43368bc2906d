/*
 * Three clock-driven control modules that push constant signals on every param-clock tick:
 * TempoControl a note length in ms, FreqControl the period of "Freq", NoteControl the period and
 * frequency of a chosen note and octave. Each derives from TickedControl, which leaves pin and
 * parameter creation to the subclass; each subclass calls joinClock as the last step of its
 * constructor, and TickedControl's destructor leaves the clock. TempoControl and NoteControl cache
 * their result and recompute it only when one of its inputs changes.
 */
#include "modules/control/MusicalControls.h"

#include "engine/graph/EngineRoot.h"
#include "engine/model/HostInfo.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlSupport.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <cmath>
#include <iterator>

namespace velta
{

namespace
{
    // unitItems and unitDivisors are matched by index. For example, tempo 120, unit "1/4" (divisor
    // 4) and length 1 give 60000 / 120 x 1 / 4 = 125 ms.
    const char* const unitItems[] = { "1/16", "1/8", "1/6", "1/4", "1/3", "1/2" };
    constexpr float unitDivisors[] = { 16.0f, 8.0f, 6.0f, 4.0f, 3.0f, 2.0f };

    const char* const noteItems[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // 1/12 as a float, as the note frequencies have always been computed.
    constexpr float twelfth = 0.0833333358f;
} // namespace

namespace control
{
TickedControl::TickedControl (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
}

TickedControl::~TickedControl()
{
    // Pairs with joinClock, so no tick reaches a module that is being destroyed.
    signal::leaveParamClock (*this);
}

void TickedControl::joinClock()
{
    signal::joinParamClock (*this);
}
} // namespace control

//==============================================================================
TempoControl::TempoControl (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : TickedControl (typeId, name, rate, parentModule)
{
    setClassName ("TempoControl");
    setHelpId ("TempoControl");

    msecPin = new OutputPinM (this, "msec");
    addOutputPinM (msecPin);
    tempoParam = new ADspParam (this, "Tempo", 30.0f, 250.0f, 120.0f, 0, control::smoothed);
    addParam (tempoParam);
    unitParam = new EnumParam (this, "Unit", unitItems, static_cast<int> (std::size (unitItems)));
    addParam (unitParam);
    lengthParam = new IntegerParam (this, "Length", 1.0f, 512.0f, 1.0f);
    addParam (lengthParam);

    tempoParam->setHelpId ("TempoControlA");
    unitParam->setHelpId ("TempoControlB");
    lengthParam->setHelpId ("TempoControlC");

    // Joined last, so the first tick finds the pin and parameters already made.
    joinClock();
}

float TempoControl::lengthInMilliseconds (float tempo, int unitIndex, int length) noexcept
{
    // An index outside the table falls back to divisor 1.
    const bool known = unitIndex >= 0 && unitIndex < static_cast<int> (std::size (unitDivisors));
    const float divisor = known ? unitDivisors[unitIndex] : 1.0f;
    return 60000.0f / tempo * static_cast<float> (length) / divisor;
}

void TempoControl::clockTick (int numSamples)
{
    float tempo = tempoParam->getValue (0);

    // The host's tempo wins, as reported; "Tempo" shows it within its range.
    auto* root = findEngineRoot (this);
    auto* host = root != nullptr ? root->getHostInfo() : nullptr;
    const double hostTempo = host != nullptr ? host->getTempo() : 0.0;
    // The host's tempo is used only when it is positive and finite; otherwise "Tempo" is used.
    // That rules out dividing by zero in lengthInMilliseconds.
    if (hostTempo > 0.0 && std::isfinite (hostTempo))
    {
        tempo = static_cast<float> (hostTempo);
        // Written on every tick in which the host reports a tempo.
        tempoParam->setValue (tempo, Notification::valueChanged);
    }

    const int unit = unitParam->getIndex (true);
    // The value is floored first, so 3.7 gives a length of 3.
    const int length = truncToInt (std::floor (lengthParam->getValue (0)));

    // Recomputing only on change keeps the division off most ticks; milliseconds holds the cached
    // result.
    if (tempo != lastTempo || unit != lastUnit || length != lastLength)
    {
        lastTempo = tempo;
        lastUnit = unit;
        lastLength = length;
        milliseconds = lengthInMilliseconds (tempo, unit, length);
    }

    signal::pushConstant (*msecPin, milliseconds, numSamples);
}

//==============================================================================
FreqControl::FreqControl (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : TickedControl (typeId, name, rate, parentModule)
{
    setClassName ("FreqControl");
    setHelpId ("FreqControl");

    msecPin = new OutputPinM (this, "msec");
    addOutputPinM (msecPin);
    freqParam = new ADspParam (this, "Freq", 0.01f, 20000.0f, 10.0f, 0, control::smoothed);
    addParam (freqParam);

    msecPin->setHelpId ("FreqControlB");
    freqParam->setHelpId ("FreqControlA");

    joinClock();
}

void FreqControl::clockTick (int numSamples)
{
    // The period is recomputed on every tick: the default 10 Hz gives 100 ms, and the range
    // 0.01..20000 Hz gives 100000 ms down to 0.05 ms.
    signal::pushConstant (*msecPin, 1000.0f / freqParam->getValue (0), numSamples);
}

//==============================================================================
NoteControl::NoteControl (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : TickedControl (typeId, name, rate, parentModule)
{
    setClassName ("NoteControl");
    setHelpId ("NoteControl");

    msecPin = new OutputPinM (this, "msec");
    addOutputPinM (msecPin);
    hzPin = new OutputPinM (this, "Hz");
    addOutputPinM (hzPin);
    noteParam = new EnumParam (this, "Note", noteItems, static_cast<int> (std::size (noteItems)));
    addParam (noteParam);
    octaveParam = new IntegerParam (this, "Octave", 0.0f, 9.0f, 3.0f);
    addParam (octaveParam);

    msecPin->setHelpId ("NoteControlC");
    hzPin->setHelpId ("NoteControlD");
    noteParam->setHelpId ("NoteControlA");
    octaveParam->setHelpId ("NoteControlB");

    joinClock();
}

void NoteControl::clockTick (int numSamples)
{
    const int note = noteParam->getIndex (true);
    const int octave = truncToInt (octaveParam->getValue (0));

    if (note != lastNote || octave != lastOctave)
    {
        lastNote = note;
        lastOctave = octave;
        // Note indices run C = 0 to B = 11. Octave 3 with A (index 9) gives note 45 and 110 Hz;
        // the defaults, octave 3 with C, give note 36, about 65.4 Hz.
        frequency = noteToFrequency (12 * octave + note);
    }

    // The period is divided in double from the float frequency, then narrowed back to float.
    signal::pushConstant (*msecPin, static_cast<float> (1000.0 / static_cast<double> (frequency)), numSamples);
    signal::pushConstant (*hzPin, frequency, numSamples);
}

//==============================================================================
float noteToFrequency (int note) noexcept
{
    // Note 9 is the 13.75 Hz reference: each step of 12 doubles it, so note 21 gives 27.5 Hz.
    const float exponent = static_cast<float> (note - 9) * twelfth;
    return static_cast<float> (13.75 * std::pow (2.0, static_cast<double> (exponent)));
}

void registerMusicalControlModules (DspModuleFactory& factory)
{
    // Each class is registered under the same name its constructor passes to setClassName.
    factory.registerClass ("TempoControl", &signal::createModule<TempoControl>);
    factory.registerClass ("FreqControl", &signal::createModule<FreqControl>);
    factory.registerClass ("NoteControl", &signal::createModule<NoteControl>);
}

} // namespace velta
