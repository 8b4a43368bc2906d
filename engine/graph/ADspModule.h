#pragma once

// Base of every processing module: identity (type id, name, help id), sample rate,
// parent compound, editor position and the lists of its pins and parameters, which it
// owns. The engine drives a module only through the virtual operations below; the
// thread of each is noted. A module without a parent is an engine root.
//
// The contract of a derived module: construct the base with the factory's type id and
// default name; create pins with handlers bound to the module and parameters, and add
// them in the order the algorithm descriptions address them; register with the root's
// ParamClock and MIDI receiver list when it needs them and leave both in its
// destructor; implement reset; follow the handler contract for blocks, silence and the
// latency probe (Pins.h) and re-arm its probe flags in resetLatencyProbe.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/Observable.h"
#include "engine/model/ParamClock.h"
#include "engine/model/PlxObject.h"
#include "engine/model/RelaxedAtomic.h"

namespace juce
{
class XmlElement;
}

namespace velta
{

class ADspConnectable;
class ADspParam;
class EngineRoot;
class InputPinM;
class InputPinS;
class OutputPinM;
class OutputPinS;

class ADspModule : public PlxObject, public Observable, public ParamClockObserver, public Changeable
{
public:
    ADspModule (int typeId, const std::string& name, double sampleRate, ADspModule* parent, uint8_t flagA, uint8_t flagB);

    // Deletes every mono input, stereo input, mono output, stereo output and then every
    // parameter. Connections are not undone; the ParamClock is not touched (a derived
    // module leaves it in its own destructor).
    ~ADspModule() override;

    //==============================================================================
    // Virtual operations, with the thread each runs on.

    // After the compound added the module and its panel records. Message thread.
    virtual void onAdded() {}

    // Appends the module's own state as children of element (a preset's module state).
    // Message thread.
    virtual void writeXml (juce::XmlElement& element) {}

    // Reads the module's state from the children of element. The thread applying a preset.
    virtual void readXml (const juce::XmlElement& element) {}

    // Stores the rate, then calls reset. The host's prepare call.
    virtual void setSampleRate (int rate);

    // One of the module's pins went silent or came back: passed to every output. Audio thread.
    virtual void silenceChanged (ADspConnectable* pin, bool silent);

    // Once per sub-block for modules in the processed list. Audio thread only.
    virtual void process (int numSamples) {}

    // True puts the module in its compound's processed list. Message thread.
    virtual bool needsProcess() { return false; }

    // Periodic work (20 ms). Message thread.
    virtual void idle() {}

    // After an algorithm was loaded. Message thread.
    virtual void connectionsChanged() {}

    // After a pin stored or dropped its source. Any thread.
    virtual void monoInputConnected (InputPinM* pin) {}
    virtual void monoInputDisconnected (InputPinM* pin) {}
    virtual void stereoInputConnected (InputPinS* pin) {}
    virtual void stereoInputDisconnected (InputPinS* pin) {}

    // Clears state and recomputes rate-dependent values. The host's prepare and reset calls.
    virtual void reset() {}

    // Re-arms the inputs so that each forwards the next latency probe once. Audio thread.
    virtual void resetLatencyProbe() {}

    // This module as an engine root; nullptr unless it is one (the root compound).
    virtual EngineRoot* asEngineRoot() noexcept { return nullptr; }

    //==============================================================================
    // Pins and parameters; each add raises the change counter. Message thread.
    void addParam (ADspParam* param);
    void addInputPinM (InputPinM* pin);
    void addInputPinS (InputPinS* pin);
    void addOutputPinM (OutputPinM* pin);
    void addOutputPinS (OutputPinS* pin);

    // The first parameter whose name equals name exactly; nullptr when none.
    ADspParam* findParam (const std::string& name) const;

    // The entry, or nullptr when index is outside the list.
    ADspParam* getParam (int index) const;
    InputPinM* getInputPinM (int index) const;

    OutputPinM* getFirstOutputPinM() const;
    InputPinS* getFirstInputPinS() const;
    OutputPinS* getFirstOutputPinS() const;

    const std::vector<ADspParam*>& getParams() const noexcept { return params; }
    const std::vector<InputPinM*>& getInputs() const noexcept { return inputs; }
    const std::vector<InputPinM*>& getMonoInputs() const noexcept { return monoInputs; }
    const std::vector<InputPinS*>& getStereoInputs() const noexcept { return stereoInputs; }
    const std::vector<OutputPinM*>& getMonoOutputs() const noexcept { return monoOutputs; }
    const std::vector<OutputPinS*>& getStereoOutputs() const noexcept { return stereoOutputs; }

    //==============================================================================
    // Identity and position.
    void setName (const std::string& newName) { moduleName = newName; }
    std::string getName() const { return moduleName; }

    void setHelpId (const std::string& newHelpId) { helpId = newHelpId; }
    const std::string& getHelpId() const noexcept { return helpId; }

    int getTypeId() const noexcept { return typeId; }
    uint8_t getFlagA() const noexcept { return flagA; }
    uint8_t getFlagB() const noexcept { return flagB; }

    void setEditorX (int x) noexcept { editorX = x; }
    void setEditorY (int y) noexcept { editorY = y; }
    int getEditorX() const noexcept { return editorX; }
    int getEditorY() const noexcept { return editorY; }

    // The rate in single precision; any thread.
    float getSampleRate() const noexcept { return static_cast<float> (sampleRate); }
    double getSampleRateDouble() const noexcept { return sampleRate; }

    //==============================================================================
    // Engine links.
    ADspModule* getParent() const noexcept { return parent; }

    // The module at the top of the parent chain (this module when it has no parent).
    ADspModule* getRoot();
    const ADspModule* getRoot() const;

    // The ParamClock of the engine root above this module's parent; nullptr for a
    // module without a parent or under a top module that is no root.
    ParamClock* getParamClock() const;

    // Moves the module to the end of the root clock's every-block list when it is in
    // either list; nothing otherwise. Called when a parameter gets a modulation source.
    void useFastParamClock();

protected:
    // The compound module rebuilds its port lists; it owns none of their entries.
    std::vector<ADspParam*> params;
    std::vector<InputPinM*> inputs;
    std::vector<InputPinM*> monoInputs;
    std::vector<InputPinS*> stereoInputs;
    std::vector<OutputPinM*> monoOutputs;
    std::vector<OutputPinS*> stereoOutputs;

    ADspModule* parent = nullptr;
    // Set by the host's thread when it prepares to play; read on any thread (a macro
    // applying a preset computes periods from it).
    RelaxedAtomic<double> sampleRate { 44100.0 };

private:
    uint8_t flagB = 1;
    int editorX = 0;
    int editorY = 0;
    std::string moduleName;
    std::string helpId { "nohelp" };
    int typeId = 0;
    uint8_t flagA = 0;
};

} // namespace velta
