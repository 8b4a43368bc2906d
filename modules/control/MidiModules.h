#pragma once

// Modules that turn the engine's MIDI input into control signals; both are receivers of
// the root's MIDI dispatch (their outputs send a block every sub-block):
// - MidiController (151, "MIDI Controller"): "Out", the value of control change
//   "Controller" on "Channel" mapped onto "Min".."Max", smoothed over "Smooth" ms.
// - MidiNote (152, "MIDI Notes"): "Gate" (the velocity / 127 while a note sounds),
//   "Freq" (the note's frequency, gliding over "Legato" ms, with pitch bend of up to
//   "Pitchbend" semitones smoothed over "Smooth" ms) and "Period" (1000 / Freq, in ms).
//   A module that sounds a note refuses a new note in the dispatch's first pass, so
//   several MidiNotes share the notes played together; one that no other takes comes
//   back in the second pass. Note-offs are counted, not matched to their notes: the
//   gate closes when as many note-offs as note-ons have come.
// Built and destroyed on the message thread; the dispatch, blocks and clock ticks run on
// the audio thread. An event takes effect from the module's next block.

#include "engine/graph/ADspModule.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/model/ParamKinds.h"

#include <string>

namespace velta
{

class DspModuleFactory;

namespace control
{
// Joins the root's MIDI receivers and ParamClock, in that order around the parameters,
// and leaves both; the channel filter of "Channel" ("Any", "1" to "16").
class MidiControlModule : public ADspModule, public MidiReceiver
{
public:
    ~MidiControlModule() override;

    bool needsProcess() override { return true; }
    bool wantsProgramChanges() override { return false; }

    EnumParam* getChannelParam() const noexcept { return channelParam; }

protected:
    // Joins the root's MIDI receivers and adds "Channel".
    MidiControlModule (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the ParamClock and the MIDI receivers, once. Each final class calls it first
    // in its destructor, so that a dispatch never reaches a half-destroyed module.
    void leaveEngine();

    // Whether the message's channel passes "Channel".
    bool acceptsChannel (const MidiMessage& message) const noexcept;

    // One-pole coefficient exp (-1000 / (ms x rate)); 0 for 0 ms (no smoothing).
    float smoothingCoefficient (float milliseconds) const noexcept;

    EnumParam* channelParam = nullptr;

private:
    bool joined = true;
};
} // namespace control

//==============================================================================
class MidiController final : public control::MidiControlModule
{
public:
    MidiController (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~MidiController() override;

    bool wantsNotes() override { return false; }
    bool wantsControllers() override { return true; }
    bool receiveMidi (const MidiMessage& message, bool secondPass) override;

    // Audio thread.
    void process (int numSamples) override;
    void clockTick (int numSamples) override;

    IntegerParam* getControllerParam() const noexcept { return controllerParam; }
    ADspParam* getMinParam() const noexcept { return minParam; }
    ADspParam* getMaxParam() const noexcept { return maxParam; }
    ADspParam* getSmoothParam() const noexcept { return smoothParam; }
    OutputPinM* getOutPin() const noexcept { return outPin; }

    // Audio thread (tests read them between blocks).
    float getTarget() const noexcept { return target; }
    float getCoefficient() const noexcept { return coefficient; }

private:
    IntegerParam* controllerParam = nullptr;
    ADspParam* minParam = nullptr;
    ADspParam* maxParam = nullptr;
    ADspParam* smoothParam = nullptr;
    OutputPinM* outPin = nullptr;

    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    float coefficientSmooth = -1.0f;
};

//==============================================================================
class MidiNote final : public control::MidiControlModule
{
public:
    MidiNote (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~MidiNote() override;

    bool wantsNotes() override { return true; }
    bool wantsControllers() override { return false; }
    bool receiveMidi (const MidiMessage& message, bool secondPass) override;

    // Audio thread.
    void process (int numSamples) override;
    void clockTick (int numSamples) override;

    // Forgets the held notes and the bend reached (the host's reset or a new rate).
    void reset() override;

    ADspParam* getLegatoParam() const noexcept { return legatoParam; }
    IntegerParam* getPitchbendParam() const noexcept { return pitchbendParam; }
    ADspParam* getSmoothParam() const noexcept { return smoothParam; }
    OutputPinM* getGatePin() const noexcept { return gatePin; }
    OutputPinM* getFreqPin() const noexcept { return freqPin; }
    OutputPinM* getPeriodPin() const noexcept { return periodPin; }

    // Audio thread (tests read them between blocks).
    float getGate() const noexcept { return gate; }
    float getTargetFrequency() const noexcept { return targetFrequency; }
    float getTargetBend() const noexcept { return targetBend; }
    int getHeldNotes() const noexcept { return heldNotes; }
    float getBendCoefficient() const noexcept { return bendCoefficient; }
    float getGlideCoefficient() const noexcept { return glideCoefficient; }

private:
    ADspParam* legatoParam = nullptr;
    IntegerParam* pitchbendParam = nullptr;
    ADspParam* smoothParam = nullptr;
    OutputPinM* gatePin = nullptr;
    OutputPinM* freqPin = nullptr;
    OutputPinM* periodPin = nullptr;

    float gate = 0.0f;
    float currentFrequency = 440.0f;
    float targetFrequency = 440.0f;
    int heldNotes = 0;
    float currentBend = 1.0f;
    float targetBend = 1.0f;
    float bendCoefficient = 1.0f;
    float glideCoefficient = 1.0f;
    float coefficientSmooth = -1.0f;
    float coefficientLegato = -1.0f;
};

// Binds MidiController and MidiNote to their factory rows.
void registerMidiModules (DspModuleFactory& factory);

} // namespace velta
