#pragma once

// Mono and stereo pins. An output pin knows the inputs (and, mono, the parameters)
// connected to it; pushing a block calls their handlers one after the other, depth
// first, and returns the smallest latency they report (-1 when none forwarded it). A
// block of 0 samples with null pointers is the engine's latency probe. Connections are
// made on the message thread while the graph is built (or inside the engine's block
// lock); pushes run on the audio thread. Nothing here is locked or allocates in a push.

#include <cstdint>
#include <vector>

#include "engine/model/ADspConnectable.h"
#include "engine/model/PlxObject.h"

namespace velta
{

class ADspParam;
class OutputPinM;
class OutputPinS;

// A handler that receives a mono block: an object and a function bound to it. Two
// handlers are equal when both parts are. Bind a member function with
// MonoInputHandler::bind<&MyModule::handleInput> (this); the member takes
// (const float* samples, int numSamples, int latency, bool silent) and returns the
// latency it forwarded (0 or more) or -1.
struct MonoInputHandler
{
    using Function = int (*) (void* object, const float* samples, int numSamples, int latency, bool silent);

    void* object = nullptr;
    Function function = nullptr;

    int operator() (const float* samples, int numSamples, int latency, bool silent) const
    {
        return function != nullptr ? function (object, samples, numSamples, latency, silent) : -1;
    }

    bool isValid() const noexcept { return function != nullptr; }
    bool operator== (const MonoInputHandler& other) const noexcept { return object == other.object && function == other.function; }
    bool operator!= (const MonoInputHandler& other) const noexcept { return ! operator== (other); }

    template <auto method, typename Object>
    static MonoInputHandler bind (Object* target) noexcept
    {
        return { target, [] (void* o, const float* s, int n, int l, bool q) { return (static_cast<Object*> (o)->*method) (s, n, l, q); } };
    }
};

// The stereo form: (const float* left, const float* right, int numSamples, int latency,
// bool silent).
struct StereoInputHandler
{
    using Function = int (*) (void* object, const float* left, const float* right, int numSamples, int latency, bool silent);

    void* object = nullptr;
    Function function = nullptr;

    int operator() (const float* left, const float* right, int numSamples, int latency, bool silent) const
    {
        return function != nullptr ? function (object, left, right, numSamples, latency, silent) : -1;
    }

    bool isValid() const noexcept { return function != nullptr; }
    bool operator== (const StereoInputHandler& other) const noexcept { return object == other.object && function == other.function; }
    bool operator!= (const StereoInputHandler& other) const noexcept { return ! operator== (other); }

    template <auto method, typename Object>
    static StereoInputHandler bind (Object* target) noexcept
    {
        return { target, [] (void* o, const float* l, const float* r, int n, int lat, bool q) { return (static_cast<Object*> (o)->*method) (l, r, n, lat, q); } };
    }
};

//==============================================================================
class InputPinM : public PlxObject, public ADspConnectable
{
public:
    InputPinM (ADspModule* owner, const std::string& name, MonoInputHandler handler, uint8_t kind = 0);
    ~InputPinM() override = default;

    using ADspConnectable::getName;
    using ADspConnectable::setName;

    // Disconnects a previous source first (through the virtual slot); with nullptr
    // nothing more. Otherwise stores the source and, unless this is a parameter, calls
    // the owner's monoInputConnected. Message thread.
    virtual void connect (OutputPinM* output);

    // Leaves the source's lists, forgets it and calls the owner's
    // monoInputDisconnected; nothing when unconnected. Message thread.
    virtual void disconnect();

    // Calls the handler with latency 0, not silent. Audio thread.
    virtual int receive (const float* samples, int numSamples);

    OutputPinM* getSource() const noexcept { return source; }
    bool isConnected() const noexcept { return source != nullptr; }
    const MonoInputHandler& getHandler() const noexcept { return handler; }

    // This pin as a parameter, or nullptr for a plain pin.
    virtual ADspParam* asParam() noexcept { return nullptr; }

    // Calls the handler unless it is already running for this pin (a wiring cycle),
    // in which case the block is dropped and -1 returned. Audio thread.
    int deliver (const MonoInputHandler& h, const float* samples, int numSamples, int latency, bool silent)
    {
        if (handlerRunning)
            return -1;

        handlerRunning = true;
        const int result = h (samples, numSamples, latency, silent);
        handlerRunning = false;
        return result;
    }

protected:
    // The connect and disconnect steps without the owner's notification.
    void storeSource (OutputPinM* output) noexcept { source = output; }
    void leaveSource();
    void setHandler (MonoInputHandler newHandler) noexcept { handler = newHandler; }

private:
    OutputPinM* source = nullptr;
    MonoInputHandler handler;
    bool handlerRunning = false;
};

//==============================================================================
class InputPinS : public PlxObject, public ADspConnectable
{
public:
    InputPinS (ADspModule* owner, const std::string& name, StereoInputHandler handler, uint8_t kind = 0);
    ~InputPinS() override = default;

    using ADspConnectable::getName;
    using ADspConnectable::setName;

    // As InputPinM, with the owner's stereoInputConnected / stereoInputDisconnected.
    virtual void connect (OutputPinS* output);
    virtual void disconnect();
    virtual int receive (const float* left, const float* right, int numSamples);

    OutputPinS* getSource() const noexcept { return source; }
    bool isConnected() const noexcept { return source != nullptr; }
    const StereoInputHandler& getHandler() const noexcept { return handler; }

    // See InputPinM::deliver.
    int deliver (const StereoInputHandler& h, const float* left, const float* right, int numSamples, int latency, bool silent)
    {
        if (handlerRunning)
            return -1;

        handlerRunning = true;
        const int result = h (left, right, numSamples, latency, silent);
        handlerRunning = false;
        return result;
    }

private:
    OutputPinS* source = nullptr;
    StereoInputHandler handler;
    bool handlerRunning = false;
};

//==============================================================================
class OutputPinM : public PlxObject, public ADspConnectable
{
public:
    OutputPinM (ADspModule* owner, const std::string& name, uint8_t kind = 0);
    ~OutputPinM() override = default;

    using ADspConnectable::getName;
    using ADspConnectable::setName;

    // Appends the input and its handler, then connects the input to this pin (which
    // first removes it from its previous source). A parameter given here is connected
    // as a modulation target (connectParam). Message thread.
    void connect (InputPinM* input);

    // Appends the parameter and its modulation handler, then ADspParam::connect.
    void connectParam (ADspParam* param);

    // Removes the pin's first entry and the first equal handler; called by the pin's
    // own disconnect. Nothing when the pin is not listed.
    void disconnect (InputPinM* input);

    // Calls every input handler in connection order and returns the smallest result
    // other than -1 (compared as unsigned), -1 when none; then feeds every connected
    // parameter with latency 0. Audio thread.
    int push (const float* samples, int numSamples, int latency, bool silent);

    // Sets the flag on every connected input, then every parameter, telling each
    // owner. Audio thread.
    void setSilent (bool shouldBeSilent);

    const std::vector<InputPinM*>& getInputs() const noexcept { return inputs; }
    const std::vector<ADspParam*>& getParams() const noexcept { return params; }
    bool isConnected() const noexcept { return ! inputs.empty() || ! params.empty(); }

    // The owner's promise that every block of samples it pushes here stays unchanged
    // until the push of its next block has returned (it writes its blocks alternately
    // into two buffers, or pushes memory that does not change): an input may then read a
    // block in place until its next block arrives. Set while the graph is built.
    void setKeepsBlocks (bool keeps) noexcept { keepsBlocks = keeps; }
    bool getKeepsBlocks() const noexcept { return keepsBlocks; }

private:
    std::vector<MonoInputHandler> inputHandlers;
    std::vector<MonoInputHandler> paramHandlers;
    std::vector<InputPinM*> inputs;
    std::vector<ADspParam*> params;
    bool keepsBlocks = false;
};

//==============================================================================
class OutputPinS : public PlxObject, public ADspConnectable
{
public:
    OutputPinS (ADspModule* owner, const std::string& name, uint8_t kind = 0);
    ~OutputPinS() override = default;

    using ADspConnectable::getName;
    using ADspConnectable::setName;

    // As OutputPinM, without parameters.
    void connect (InputPinS* input);
    void disconnect (InputPinS* input);
    int push (const float* left, const float* right, int numSamples, int latency, bool silent);
    void setSilent (bool shouldBeSilent);

    const std::vector<InputPinS*>& getInputs() const noexcept { return inputs; }
    bool isConnected() const noexcept { return ! inputs.empty(); }

    // See OutputPinM::setKeepsBlocks.
    void setKeepsBlocks (bool keeps) noexcept { keepsBlocks = keeps; }
    bool getKeepsBlocks() const noexcept { return keepsBlocks; }

private:
    std::vector<StereoInputHandler> inputHandlers;
    std::vector<InputPinS*> inputs;
    bool keepsBlocks = false;
};

} // namespace velta
