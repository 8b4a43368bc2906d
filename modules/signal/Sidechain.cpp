#include "modules/signal/Sidechain.h"

#include "engine/graph/EngineHooks.h"
#include "modules/signal/ModuleCreator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace velta
{

namespace
{
    constexpr int chainOut = 0;
    constexpr int signalOut = 1;
    constexpr int bypassOut = 2;
    constexpr int unsetBlockLength = 100000; // a slot's block length before any host block

    constexpr uint64_t capacity = static_cast<uint64_t> (Sidechain::slotCapacity);

    // One slot's bookkeeping. Process lifetime, so that the engines' start-of-block
    // calls never meet a freed slot. Every field is atomic: senders, receivers and
    // start-of-block calls come from the audio threads of different engines.
    struct Slot
    {
        std::atomic<const Sidechain*> sender { nullptr };
        std::array<std::atomic<const Sidechain*>, Sidechain::maxReceivers> receivers {};

        // Samples the senders of this slot have written since the process started; a
        // receiver reads up to it. A sender announces in writing how far its running
        // block reaches before it touches the ring, so that a receiver can tell whether
        // what it copied was overwritten meanwhile.
        std::atomic<uint64_t> written { 0 };
        std::atomic<uint64_t> writing { 0 };

        // written at the last clear: each receiver starts reading there.
        std::atomic<uint64_t> clearMark { 0 };

        std::atomic<bool> newBlock { false };
        std::atomic<int> blockLength { unsetBlockLength };

        // Empties the slot for every receiver. The ring keeps its samples: no receiver
        // reads a sample written before the clear.
        void clear() noexcept { clearMark.store (written.load (std::memory_order_acquire), std::memory_order_release); }

        bool hasReceiver() const noexcept
        {
            for (const auto& entry : receivers)
                if (entry.load (std::memory_order_acquire) != nullptr)
                    return true;
            return false;
        }

        int numReceivers() const noexcept
        {
            int n = 0;
            for (const auto& entry : receivers)
                if (entry.load (std::memory_order_acquire) != nullptr)
                    ++n;
            return n;
        }
    };

    // A slot's samples: atomic, because a receiver on one audio thread may copy the
    // oldest samples while the sender on another overwrites them (it then drops what it
    // copied). Relaxed loads and stores cost what plain ones do.
    struct Ring
    {
        std::atomic<float> left[Sidechain::slotCapacity];
        std::atomic<float> right[Sidechain::slotCapacity];
    };

    std::array<Slot, Sidechain::numSlots> slots;

    // The six rings while some Sidechain lives. Created by the first module, freed by the
    // last; only modules touch them, so no block runs while they change.
    std::atomic<Ring*> rings { nullptr };

    std::mutex lifetimeLock; // guards instanceCount and the creation and release of rings
    int instanceCount = 0;

    void allocateSlots()
    {
        const std::lock_guard<std::mutex> lock (lifetimeLock);
        if (instanceCount++ == 0)
            rings.store (new Ring[Sidechain::numSlots](), std::memory_order_release);
    }

    void freeSlots()
    {
        const std::lock_guard<std::mutex> lock (lifetimeLock);
        if (--instanceCount > 0)
            return;

        delete[] rings.exchange (nullptr, std::memory_order_acq_rel);

        // Every module has left its slot; what is left is the block marks.
        for (auto& slot : slots)
        {
            slot.clear();
            slot.newBlock.store (false);
            slot.blockLength.store (unsetBlockLength);
        }
    }

    bool validSlot (int slot) noexcept
    {
        return slot >= 0 && slot < Sidechain::numSlots;
    }

    // "In", then "Chain", "Signal" and "Bypass", of one form.
    template <typename Form>
    void addPins (ADspModule& module, typename Form::Handler handler, typename Form::InputPin*& in,
                  typename Form::OutputPin* (&outs)[3])
    {
        in = new typename Form::InputPin (&module, "In", handler);
        in->setHelpId ("SidechainC");
        Form::addInput (module, in);

        const char* const names[] = { "Chain", "Signal", "Bypass" };
        const char* const helpIds[] = { "SidechainD", "SidechainE", "SidechainF" };
        for (int i = 0; i < 3; ++i)
        {
            outs[i] = new typename Form::OutputPin (&module, names[i]);
            outs[i]->setHelpId (helpIds[i]);
            Form::addOutput (module, outs[i]);
        }
    }

    bool isSidechain (const ADspModule& module)
    {
        return dynamic_cast<const Sidechain*> (&module) != nullptr;
    }

    bool feedSidechainDirectly (ADspModule& module, const float* in3, const float* in4, int numSamples)
    {
        auto* sidechain = dynamic_cast<Sidechain*> (&module);
        return sidechain != nullptr && sidechain->feedDirectly (in3, in4, numSamples);
    }
} // namespace

//==============================================================================
Sidechain::Sidechain (int typeId, const std::string& name, double rate, bool isStereo, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1), stereo (isStereo)
{
    allocateSlots();

    if (stereo)
        addPins<signal::StereoForm> (*this, StereoInputHandler::bind<&Sidechain::processS> (this), stereoIn, stereoOuts);
    else
        addPins<signal::MonoForm> (*this, MonoInputHandler::bind<&Sidechain::processM> (this), monoIn, monoOuts);

    const std::vector<std::string> offOn { "OFF", "ON" };

    modeParam = new EnumParam (this, "Mode", std::vector<std::string> { "SEND", "RECEIVE" });
    modeParam->setHelpId ("SidechainA");
    addParam (modeParam);

    channelParam = new EnumParam (this, "Channel", std::vector<std::string> { "A", "B", "C", "D", "E", "F" });
    channelParam->setHelpId ("SidechainB");
    addParam (channelParam);

    powerParam = new EnumParam (this, "Power", offOn);
    addParam (powerParam);

    directParam = new EnumParam (this, "Direct SC", offOn);
    addParam (directParam);

    signal::joinParamClock (*this);
    setHelpId ("Sidechain");
}

Sidechain::~Sidechain()
{
    signal::leaveParamClock (*this);
    leaveSlot();
    freeSlots();
}

//==============================================================================
void Sidechain::startBlock (int numSamples) noexcept
{
    if (! slotsExist())
        return;

    for (auto& slot : slots)
    {
        slot.blockLength.store (numSamples, std::memory_order_relaxed);
        slot.newBlock.store (true, std::memory_order_relaxed);
    }
}

bool Sidechain::slotsExist() noexcept
{
    return rings.load (std::memory_order_acquire) != nullptr;
}

bool Sidechain::slotHasSender (int slot) noexcept
{
    return validSlot (slot) && slots[static_cast<size_t> (slot)].sender.load() != nullptr;
}

int Sidechain::getNumReceivers (int slot) noexcept
{
    return validSlot (slot) ? slots[static_cast<size_t> (slot)].numReceivers() : 0;
}

int Sidechain::getBlockLength (int slot) noexcept
{
    return validSlot (slot) ? slots[static_cast<size_t> (slot)].blockLength.load (std::memory_order_relaxed) : 0;
}

//==============================================================================
void Sidechain::clockTick (int)
{
    const bool power = powerParam->getIndex (true) == 1;
    const bool direct = directParam->getIndex (true) == 1;

    if (direct != directState)
    {
        directState = direct;
        if (direct)
        {
            // A direct module is nobody's sender or receiver: its place goes to the next.
            powerParam->setIndex (0);
            powerState = false;
            registrationPending = false;
            leaveSlot();
        }
    }
    else if (power != powerState)
    {
        powerState = power;
        if (power)
        {
            directParam->setIndex (0);
            directState = false;
            if (slotIndex != -1)
                registrationPending = true;
        }
        else
        {
            // Off, it neither holds nor waits for a place; it keeps its channel.
            registrationPending = false;
            leaveSlot();
        }
    }

    const int channel = channelParam->getIndex (true);
    const bool receive = modeParam->getIndex (true) == 1;

    if (channel != slotIndex || receive != receiver)
    {
        leaveSlot();
        receiver = receive;
        slotIndex = channel;
        if (powerState)
            registrationPending = true;
    }

    if (registrationPending && slotIndex != -1)
        enterSlot();

    updateOutputs();
}

void Sidechain::silenceChanged (ADspConnectable* pin, bool silent)
{
    if (pin == monoIn || pin == stereoIn)
        inputSilent = silent;
    updateOutputs();
}

void Sidechain::reset()
{
    if (! slotsExist())
        return;

    for (auto& slot : slots)
        slot.clear();
}

//==============================================================================
bool Sidechain::isInSlot() const noexcept
{
    if (! validSlot (slotIndex))
        return false;

    const auto& slot = slots[static_cast<size_t> (slotIndex)];
    if (receiver)
        return receiverEntry >= 0 && slot.receivers[static_cast<size_t> (receiverEntry)].load (std::memory_order_acquire) == this;

    return slot.sender.load (std::memory_order_acquire) == this;
}

void Sidechain::leaveSlot() noexcept
{
    if (! validSlot (slotIndex))
        return;

    auto& slot = slots[static_cast<size_t> (slotIndex)];
    const Sidechain* self = this;

    if (receiver)
    {
        if (receiverEntry >= 0 && slot.receivers[static_cast<size_t> (receiverEntry)].compare_exchange_strong (self, nullptr))
            slot.clear();
        receiverEntry = -1;
    }
    else if (slot.sender.compare_exchange_strong (self, nullptr))
    {
        slot.clear();
    }
}

void Sidechain::enterSlot() noexcept
{
    auto& slot = slots[static_cast<size_t> (slotIndex)];

    if (receiver)
    {
        if (isInSlot())
        {
            registrationPending = false;
            return;
        }

        for (int i = 0; i < maxReceivers; ++i)
        {
            const Sidechain* none = nullptr;
            if (slot.receivers[static_cast<size_t> (i)].compare_exchange_strong (none, this))
            {
                receiverEntry = i;
                slot.clear();
                registrationPending = false;
                return;
            }
        }

        // Six receivers are listening: this one waits for a place, as a second sender
        // waits for the slot.
        return;
    }

    // A sender takes a free slot, or one that still names it; another's slot it waits for.
    const Sidechain* current = nullptr;
    if (slot.sender.compare_exchange_strong (current, this))
    {
        slot.clear();
        registrationPending = false;
    }
    else if (current == this)
    {
        registrationPending = false;
    }
}

bool Sidechain::isConnectedReceiver() const noexcept
{
    return receiver && isInSlot() && slots[static_cast<size_t> (slotIndex)].sender.load (std::memory_order_acquire) != nullptr;
}

void Sidechain::updateOutputs()
{
    if (slotIndex == -1)
        return;

    const bool connectedReceiver = isConnectedReceiver();
    const bool active[] = {
        directState || connectedReceiver,                        // Chain
        ! inputSilent && connectedReceiver,                      // Signal
        ! inputSilent && ! directState && ! connectedReceiver,   // Bypass
    };
    int* states[] = { &chainState, &signalState, &bypassState };

    for (int i = 0; i < 3; ++i)
    {
        const int state = active[i] ? 1 : 0;
        if (*states[i] == state)
            continue;

        *states[i] = state;
        if (stereo)
            stereoOuts[i]->setSilent (! active[i]);
        else
            monoOuts[i]->setSilent (! active[i]);
    }
}

//==============================================================================
int Sidechain::processM (const float* samples, int numSamples, int latency, bool silent)
{
    const float* channels[] = { samples, nullptr };
    return process (channels, numSamples, latency, silent);
}

int Sidechain::processS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const float* channels[] = { left, right };
    return process (channels, numSamples, latency, silent);
}

bool Sidechain::feedDirectly (const float* in3, const float* in4, int numSamples)
{
    if (! directState || in3 == nullptr)
        return false;

    const float* channels[] = { in3, in4 != nullptr ? in4 : in3 };
    push (chainOut, channels, signal::usableLength (numSamples), 0, false);
    fedDirectly = true;
    return true;
}

int Sidechain::push (int output, const float* const* channels, int numSamples, int latency, bool silent)
{
    if (stereo)
        return stereoOuts[output]->push (channels[0], channels[1], numSamples, latency, silent);
    return monoOuts[output]->push (channels[0], numSamples, latency, silent);
}

int Sidechain::process (const float* const* channels, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);

    // A sender or receiver in another engine may have come or gone since the last tick.
    updateOutputs();

    if (directState)
    {
        if (fedDirectly)
        {
            fedDirectly = false; // the engine fed this sub-block already
            return 0;
        }
        return push (chainOut, channels, n, latency, silent);
    }

    const bool registered = powerState && slotIndex != -1 && ! registrationPending;

    if (receiver)
    {
        if (registered && chainState == 1)
        {
            float left[signal::maxBlockSize];
            float right[signal::maxBlockSize];
            readFromSlot (left, right, n);

            const float* heard[] = { left, right };
            push (chainOut, heard, n, 0, silent);
            return signalState == 1 ? push (signalOut, channels, n, latency, silent) : latency;
        }

        // Without a sender, what follows "Chain" hears silence rather than keeping the
        // last block it was given.
        if (n > 0)
        {
            static constexpr float zeros[signal::maxBlockSize] = {};
            const float* none[] = { zeros, zeros };
            push (chainOut, none, n, 0, true);
        }
    }
    else if (registered && isInSlot() && slots[static_cast<size_t> (slotIndex)].hasReceiver())
    {
        writeToSlot (channels, n);
    }

    return bypassState != 0 ? push (bypassOut, channels, n, latency, silent) : latency;
}

//==============================================================================
void Sidechain::writeToSlot (const float* const* channels, int numSamples) noexcept
{
    Ring* allRings = rings.load (std::memory_order_acquire);
    if (allRings == nullptr || numSamples <= 0)
        return;

    auto& slot = slots[static_cast<size_t> (slotIndex)];
    auto& ring = allRings[slotIndex];

    const uint64_t start = slot.written.load (std::memory_order_acquire);
    slot.writing.store (start + static_cast<uint64_t> (numSamples), std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    // A mono sender leaves the right side silent for stereo receivers.
    auto position = static_cast<size_t> (start % capacity);
    for (int i = 0; i < numSamples; ++i)
    {
        ring.left[position].store (channels[0][i], std::memory_order_relaxed);
        ring.right[position].store (channels[1] != nullptr ? channels[1][i] : 0.0f, std::memory_order_relaxed);
        if (++position == capacity)
            position = 0;
    }

    slot.written.store (start + static_cast<uint64_t> (numSamples), std::memory_order_release);
}

void Sidechain::readFromSlot (float* left, float* right, int numSamples) noexcept
{
    Ring* allRings = rings.load (std::memory_order_acquire);
    auto& slot = slots[static_cast<size_t> (slotIndex)];

    const uint64_t mark = slot.clearMark.load (std::memory_order_acquire);
    const uint64_t written = slot.written.load (std::memory_order_acquire);

    if (mark != seenClearMark)
    {
        seenClearMark = mark;
        readCount = mark;
    }
    if (readCount > written)
        readCount = written;

    uint64_t available = written - readCount;
    if (available >= capacity)
    {
        // Fallen a whole ring behind: go on from the oldest sample kept.
        readCount = written - capacity;
        available = capacity;
    }

    const auto n = static_cast<uint64_t> (numSamples);
    if (allRings == nullptr || available < n)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    if (slot.newBlock.load (std::memory_order_relaxed) && static_cast<uint64_t> (slot.blockLength.load (std::memory_order_relaxed)) < available)
        slot.newBlock.store (false, std::memory_order_relaxed);

    const auto& ring = allRings[slotIndex];
    const uint64_t start = readCount;
    auto position = static_cast<size_t> (start % capacity);
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = ring.left[position].load (std::memory_order_relaxed);
        right[i] = ring.right[position].load (std::memory_order_relaxed);
        if (++position == capacity)
            position = 0;
    }
    readCount += n;

    // The sender, on its own thread, may have reached what was copied (then it is a mix
    // of two passes round the ring), or the slot may have been emptied and written anew
    // since the counts were read (then it mixes two senders' signals): either way the
    // block is dropped.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (slot.writing.load (std::memory_order_relaxed) > start + capacity
        || slot.clearMark.load (std::memory_order_relaxed) != mark)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
    }
}

//==============================================================================
void registerSidechainModules (DspModuleFactory& factory)
{
    factory.registerClass ("Sidechain", &signal::createVariantModule<Sidechain>);

    EngineHooks::setSidechainStartBlock (&Sidechain::startBlock);
    EngineHooks::setIsSidechainModule (&isSidechain);
    EngineHooks::setSidechainDirectFeed (&feedSidechainDirectly);
}

} // namespace velta
