/*
 * MIDI-driven control modules. MidiControlModule adds itself to the engine root as a MIDI
 * receiver, filters messages by "Channel" and turns a smoothing time into a one-pole coefficient.
 * MidiController maps the value of one controller number between "Min" and "Max"; MidiNote turns
 * note-on and note-off messages into a gate and a target frequency, and pitch bend into a bend
 * factor. receiveMidi only sets targets: process runs the one-pole filters sample by sample
 * towards those targets and pushes the results, and clockTick recomputes a coefficient only when
 * its parameter has changed.
 */
#include "modules/control/MidiModules.h"

#include "modules/control/ControlSupport.h"
#include "modules/control/MusicalControls.h"

#include "engine/graph/EngineRoot.h"
#include "engine/model/Pins.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // Index 0 accepts every channel, and index k accepts messages whose channel equals k, as
    // acceptsChannel compares them.
    const char* const channelItems[] = { "Any", "1", "2", "3", "4", "5", "6", "7", "8",
                                         "9", "10", "11", "12", "13", "14", "15", "16" };

    // ln 2 / (12 x 8192): a bend of 8192 steps moves the pitch by one semitone per
    // semitone of range.
    constexpr double bendStep = 7.051058e-6;
    // The 14-bit position is data2 × 128 + data1, minus the centre: data2 = 64 and data1 = 0 give
    // 0, which means no bend.
    constexpr int bendCentre = 8192;
    // The bend factor is held between one octave down and one octave up.
    constexpr float lowestBend = 0.5f;
    constexpr float highestBend = 2.0f;

    // Against denormal numbers in the one-pole filters.
    constexpr float denormalGuard = 1e-20f;

    // One step of a one-pole filter towards target; a coefficient of 0 jumps.
    inline float towards (float current, float target, float coefficient) noexcept
    {
        // For example, coefficient 0.5, current 0 and target 1 give 0.5 (plus the guard). A
        // coefficient of 0 returns the target exactly, with no guard added.
        return coefficient != 0.0f ? coefficient * current + (1.0f - coefficient) * target + denormalGuard : target;
    }
} // namespace

namespace control
{
MidiControlModule::MidiControlModule (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    // Without an engine root the module receives no MIDI.
    if (auto* root = findEngineRoot (this))
        root->addMidiReceiver (this);

    channelParam = new EnumParam (this, "Channel", channelItems, static_cast<int> (std::size (channelItems)));
    addParam (channelParam);
}

MidiControlModule::~MidiControlModule()
{
    leaveEngine();
}

void MidiControlModule::leaveEngine()
{
    // Once a call has cleared joined, later calls return at once, so the removal runs a single
    // time even when derived and base destructors both call this.
    if (! joined)
        return;

    joined = false;
    signal::leaveParamClock (*this);
    if (auto* root = findEngineRoot (this))
        root->removeMidiReceiver (this);
}

bool MidiControlModule::acceptsChannel (const MidiMessage& message) const noexcept
{
    const int channel = channelParam->getIndex (true);
    // Any channel other than "Any" accepts only messages whose channel equals the parameter's
    // index.
    return channel == 0 || channel == message.channel;
}

float MidiControlModule::smoothingCoefficient (float milliseconds) const noexcept
{
    // 0 ms gives exp (-infinity), 0.
    return static_cast<float> (std::exp (-1000.0 / (static_cast<double> (milliseconds) * getSampleRateDouble())));
}
} // namespace control

//==============================================================================
MidiController::MidiController (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : MidiControlModule (typeId, name, rate, parentModule)
{
    setClassName ("MidiController");
    setHelpId ("MidiController");

    controllerParam = new IntegerParam (this, "Controller", 0.0f, 127.0f, 0.0f);
    addParam (controllerParam);
    minParam = new ADspParam (this, "Min", -100000.0f, 100000.0f, 0.0f, 0, control::smoothed);
    minParam->setRange (0.0f, 20000.0f);
    addParam (minParam);
    maxParam = new ADspParam (this, "Max", -100000.0f, 100000.0f, 1.0f, 0, control::smoothed);
    maxParam->setRange (0.0f, 20000.0f);
    addParam (maxParam);
    smoothParam = new ADspParam (this, "Smooth", 0.0f, 100.0f, 30.0f, 0, control::smoothed);
    addParam (smoothParam);

    signal::joinParamClock (*this);

    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);

    channelParam->setHelpId ("MidiControllerA");
    controllerParam->setHelpId ("MidiControllerB");
    minParam->setHelpId ("MidiControllerD");
    maxParam->setHelpId ("MidiControllerD");
    smoothParam->setHelpId ("MidiControllerC");
}

MidiController::~MidiController()
{
    leaveEngine();
}

bool MidiController::receiveMidi (const MidiMessage& message, bool)
{
    // Only controller messages on an accepted channel pass.
    if (! acceptsChannel (message) || message.kind != MidiMessage::controller)
        return false;

    // data1 holds the controller number, compared against the parameter's value as a float.
    if (controllerParam->getValue (0) != static_cast<float> (message.data1))
        return false;

    const float min = minParam->getValue (0);
    const float max = maxParam->getValue (0);
    // For example, Min 0, Max 1 and data2 = 64 give 64 / 127, about 0.504.
    target = min + (max - min) * (static_cast<float> (message.data2) / 127.0f);
    return true;
}

// There is no input pin: each call pushes n samples of the smoothed value, with latency 0 and not
// silent.
void MidiController::process (int numSamples)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return;

    float block[signal::maxBlockSize];
    for (int i = 0; i < n; ++i)
    {
        current = towards (current, target, coefficient);
        block[i] = current;
    }
    outPin->push (block, n, 0, false);
}

void MidiController::clockTick (int)
{
    const float smooth = smoothParam->getValue (0);
    // The exponential is recomputed only when "Smooth" has changed, not on every tick.
    if (smooth != coefficientSmooth)
    {
        coefficientSmooth = smooth;
        coefficient = smoothingCoefficient (smooth);
    }
}

//==============================================================================
MidiNote::MidiNote (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : MidiControlModule (typeId, name, rate, parentModule)
{
    setClassName ("MidiNote");
    setHelpId ("MidiNote");

    legatoParam = new ADspParam (this, "Legato", 0.0f, 1000.0f, 0.0f, 0, control::smoothed);
    addParam (legatoParam);
    pitchbendParam = new IntegerParam (this, "Pitchbend", 0.0f, 12.0f, 2.0f);
    addParam (pitchbendParam);
    smoothParam = new ADspParam (this, "Smooth", 0.0f, 100.0f, 30.0f, 0, control::smoothed);
    addParam (smoothParam);

    signal::joinParamClock (*this);

    gatePin = new OutputPinM (this, "Gate");
    addOutputPinM (gatePin);
    freqPin = new OutputPinM (this, "Freq");
    addOutputPinM (freqPin);
    periodPin = new OutputPinM (this, "Period");
    addOutputPinM (periodPin);

    channelParam->setHelpId ("MidiNoteA");
    legatoParam->setHelpId ("MidiNoteF");
    pitchbendParam->setHelpId ("MidiNoteD");
    smoothParam->setHelpId ("MidiNoteE");
    gatePin->setHelpId ("MidiNoteB");
    freqPin->setHelpId ("MidiNoteC");
}

MidiNote::~MidiNote()
{
    leaveEngine();
}

bool MidiNote::receiveMidi (const MidiMessage& message, bool secondPass)
{
    if (! acceptsChannel (message))
        return false;

    if (message.kind == MidiMessage::pitchBend)
    {
        const int position = message.data2 * 128 + message.data1 - bendCentre;
        // Full up (data1 = data2 = 127) gives position 8191; with "Pitchbend" at 2 the factor is
        // exp (0.1155), about 1.1224, which is two semitones.
        const auto bend = static_cast<float> (std::exp (pitchbendParam->getValue (0) * bendStep * position));
        // At "Pitchbend" 12 the full bend already reaches about 2, so the clamp keeps the factor
        // within one octave either way.
        targetBend = std::clamp (bend, lowestBend, highestBend);
        return true;
    }

    if (message.kind != MidiMessage::noteOff && message.kind != MidiMessage::noteOn)
        return false;

    // A note-on with velocity 0 counts as a release, just like a note-off.
    const int velocity = message.kind == MidiMessage::noteOff ? 0 : message.data2;

    // Counted before anything may refuse the note, so a refused note counts, and counts
    // again when it comes back in the second pass.
    heldNotes = std::max (heldNotes + (velocity > 0 ? 1 : -1), 0);

    // For example, with two notes held, releasing one leaves heldNotes at 1, and the gate stays
    // open.
    if (velocity == 0 && heldNotes > 0)
        return false;                   // another note still holds the gate

    if (velocity > 0 && gate > 0.0f && ! secondPass)
        return false;                   // busy: a free module may take it first

    // Velocity 127 gives a gate of 1.0. A release sets the gate to 0 and keeps the target
    // frequency, so "Freq" holds the last note.
    gate = static_cast<float> (velocity) / 127.0f;
    if (velocity == 0)
        return true;

    targetFrequency = noteToFrequency (message.data1);
    return true;
}

void MidiNote::process (int numSamples)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return;

    // The gate goes out as a constant block at the value set by the last accepted message.
    signal::pushConstant (*gatePin, gate, n);

    float block[signal::maxBlockSize];
    float periods[signal::maxBlockSize];
    for (int i = 0; i < n; ++i)
    {
        currentFrequency = towards (currentFrequency, targetFrequency, glideCoefficient);
        currentBend = towards (currentBend, targetBend, bendCoefficient);
        block[i] = currentFrequency * currentBend;
        // The period is 1000 divided by the bent frequency: 440 gives about 2.27.
        periods[i] = 1000.0f / block[i];
    }
    freqPin->push (block, n, 0, false);
    periodPin->push (periods, n, 0, false);
}

void MidiNote::clockTick (int)
{
    const float smooth = smoothParam->getValue (0);
    if (smooth != coefficientSmooth)
    {
        coefficientSmooth = smooth;
        // Only the bend filter uses "Smooth"; the frequency glide uses "Legato" below.
        bendCoefficient = smoothingCoefficient (smooth);
    }

    const float legato = legatoParam->getValue (0);
    if (legato != coefficientLegato)
    {
        coefficientLegato = legato;
        glideCoefficient = smoothingCoefficient (legato);
    }
}

// Neither targetBend nor the gate changes, so a bend still in force glides back from 1 to its
// target.
void MidiNote::reset()
{
    heldNotes = 0;
    currentBend = 1.0f;
}

//==============================================================================
void registerMidiModules (DspModuleFactory& factory)
{
    // Binds each class name to the creator for that class.
    factory.registerClass ("MidiController", &signal::createModule<MidiController>);
    factory.registerClass ("MidiNote", &signal::createModule<MidiNote>);
}

} // namespace velta
