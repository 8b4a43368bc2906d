/*
 * TestRoot is a module and an EngineRoot at once: it hands out its own ParamClock and HostInfo,
 * and it keeps a MidiAssignmentIndex up to date as parameters are reassigned or destroyed.
 * TestModule passes mono blocks and the zero-length latency probe on to its output, and it records
 * what arrives, the clock ticks and the pin events so tests can check them. RecordingObserver
 * keeps every notification code in the order it arrived.
 */
#pragma once

// A minimal engine root and test modules for the engine primitive tests: the root owns a
// ParamClock and a HostInfo and keeps the MIDI lists the parameters maintain.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/graph/EngineRoot.h"
#include "engine/midi/MidiAssignmentIndex.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamClock.h"
#include "engine/model/Pins.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velta::test
{

// The root of a test tree: parameters call back into it for MIDI changes and for their own
// destruction, and the tests read the results from its public fields.
class TestRoot : public ADspModule, public EngineRoot
{
public:
    // creationFlag is only stored; getCreationFlag reports it back unchanged.
    explicit TestRoot (bool creationFlag = true, double rate = 44100.0)
        : ADspModule (20002, "Root", rate, nullptr, 0, 1), flag (creationFlag)
    {
        // Created with new and given back with release() in the destructor, never deleted
        // directly.
        hostInfo = new HostInfo (this);
    }

    ~TestRoot() override { hostInfo->release(); }

    EngineRoot* asEngineRoot() noexcept override { return this; }

    bool getCreationFlag() const override { return flag; }
    ParamClock* getEngineParamClock() override { return &clock; }
    HostInfo* getHostInfo() override { return hostInfo; }

    // The index must be updated before the new assignment is stored, because p.getMidiAssignment()
    // still has to return the old one so the index can move p out of its old list.
    void reassignMidi (ADspParam& p, const MidiAssignment& next) override
    {
        midi.update (&p, p.getMidiAssignment(), next);
        storeMidiAssignment (p, next);
    }

    void addMidiReceiver (MidiReceiver* r) override { receivers.push_back (r); }
    // Removes only the first match, and does nothing if r was never added.
    void removeMidiReceiver (MidiReceiver* r) override { eraseFirst (receivers, r); }

    // Uses the assignment p still holds to take it out of the index; the pointer is kept only as a
    // record and is compared, not followed.
    void parameterDestroyed (ADspParam* p) override
    {
        midi.remove (p, p->getMidiAssignment());
        destroyed.push_back (p);
    }

    // Copies of the index's lists, so a test can keep them while later assignments change the
    // index.
    std::vector<ADspParam*> ccMapped() const { return midi.getControllerParams(); }
    std::vector<ADspParam*> nrpnMapped() const { return midi.getNrpnParams(); }

    // Erases at most one element; any duplicates of item stay in the list.
    template <typename List, typename Item>
    static void eraseFirst (List& list, Item item)
    {
        const auto it = std::find (list.begin(), list.end(), item);
        if (it != list.end())
            list.erase (it);
    }

    bool flag;
    ParamClock clock;
    HostInfo* hostInfo = nullptr;
    MidiAssignmentIndex midi;
    std::vector<ADspParam*> destroyed;
    std::vector<MidiReceiver*> receivers;
};

// A module with one mono input, one mono output and a configurable delay: its input
// handler records what arrives, forwards blocks and the latency probe (once per arming)
// and returns what the output push returned, or its own result when nothing is connected.
class TestModule : public ADspModule
{
public:
    explicit TestModule (ADspModule* parentModule, const std::string& name = "Test", int delaySamples = 0)
        : ADspModule (1000, name, 44100.0, parentModule, 1, 1), delay (delaySamples)
    {
        input = new InputPinM (this, "In", MonoInputHandler::bind<&TestModule::handleInput> (this));
        output = new OutputPinM (this, "Out");
        addInputPinM (input);
        addOutputPinM (output);
    }

    // A call with numSamples == 0 is the latency probe; any other call is an audio block.
    int handleInput (const float* samples, int numSamples, int latency, bool silent)
    {
        ++blocksReceived;
        lastLatency = latency;
        lastNumSamples = numSamples;

        if (numSamples == 0)
        {
            // A second probe in the same arming gets -1 and goes no further, so each probe passes
            // through this module at most once.
            if (probeForwarded)
                return -1;

            probeForwarded = true;
            const int r = output->push (nullptr, 0, latency + delay, silent);
            // With nothing connected, the module reports its own output latency: for example,
            // latency 10 with delay 5 returns 15.
            return output->isConnected() ? r : latency + delay;
        }

        // Only the first sample is recorded, and only when a buffer was passed.
        if (samples != nullptr)
            lastFirstSample = samples[0];

        const int r = output->push (samples, numSamples, latency, silent);
        // Unconnected blocks return fixedResult when it is -1 or higher; otherwise, at the default
        // -2, they return the latency that came in.
        return output->isConnected() ? r : (fixedResult >= -1 ? fixedResult : latency);
    }

    void reset() override { ++resetCount; }
    // Re-arms the probe so the next zero-length call is forwarded again.
    void resetLatencyProbe() override { probeForwarded = false; }
    void clockTick (int numSamples) override { ticks.push_back (numSamples); }

    void monoInputConnected (InputPinM* pin) override { events.push_back ("connected " + pin->getName()); }
    void monoInputDisconnected (InputPinM* pin) override { events.push_back ("disconnected " + pin->getName()); }
    // The event is recorded first and then the base class runs, so the module's normal silence
    // handling still takes place.
    void silenceChanged (ADspConnectable* pin, bool silent) override
    {
        events.push_back (std::string (silent ? "silent " : "sound ") + pin->getName());
        ADspModule::silenceChanged (pin, silent);
    }

    InputPinM* input = nullptr;
    OutputPinM* output = nullptr;
    int delay = 0;
    int fixedResult = -2; // -2: return the received latency
    int blocksReceived = 0;
    // -100 and the -1 below mean that no block has arrived yet.
    int lastLatency = -100;
    int lastNumSamples = -1;
    float lastFirstSample = 0.0f;
    bool probeForwarded = false;
    int resetCount = 0;
    std::vector<int> ticks;
    std::vector<std::string> events;
};

// Records every notification it receives.
class RecordingObserver : public Observer
{
public:
    // Only the latest source is kept, but every code is appended.
    void update (Observable* source, int code) override
    {
        lastSource = source;
        codes.push_back (code);
    }

    Observable* lastSource = nullptr;
    std::vector<int> codes;
};

} // namespace velta::test
