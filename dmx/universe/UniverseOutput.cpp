#include "dmx/universe/UniverseOutput.h"

#include "dmx/modules/LightingHooks.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/universe/OutputByte.h"
#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineRoot.h"
#include "engine/model/HostInfo.h"
#include "output/DmxHandler.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace velta
{

std::mutex universeQueueLock;

namespace
{
// The output whose tick pass runs on this thread, gathering the channels it announces.
thread_local UniverseOutput* batchingOutput = nullptr;

enum Parameter
{
    nextPageParameter,
    prevPageParameter,
    masterSpeedParameter,
    tempoParameter,
    macrosParameter
};
} // namespace

//==============================================================================
class UniverseOutput::Timer : public juce::Timer
{
public:
    explicit Timer (UniverseOutput& o) : output (o) {}
    ~Timer() override { stopTimer(); }

    void timerCallback() override { output.timerCallback(); }

private:
    UniverseOutput& output;
};

//==============================================================================
UniverseOutput::UniverseOutput (DmxUniverse& u)
    : universe (u)
{
    // Each slot stands in the queue once at most: this never grows.
    changed.reserve (numSlots);
    working.reserve (numSlots);
}

UniverseOutput::~UniverseOutput()
{
    stop();
}

void UniverseOutput::start()
{
    for (int i = 0; i < numChannels; ++i)
        universe.getChannelParam (i)->addObserver (&channelWatcher);
    started = true;

    // Without a message loop no callback would come; the owner then calls timerCallback.
    timer = std::make_unique<Timer> (*this);
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        timer->startTimer (DmxUniverse::timerPeriodMs);
}

void UniverseOutput::stop()
{
    timer.reset();
    if (! started)
        return;
    started = false;
    for (int i = 0; i < numChannels; ++i)
        universe.getChannelParam (i)->removeObserver (&channelWatcher);
}

//==============================================================================
void UniverseOutput::ChannelWatcher::update (Observable* source, int)
{
    // Registered with the universe's channels only.
    output.queueChannel (static_cast<DmxChannelParam*> (source)->getChannel() - 1);
}

void UniverseOutput::queueParameter (const Observable* source)
{
    const std::array<const Observable*, numParameters> parameters { universe.getNextPageParam(), universe.getPrevPageParam(),
                                                                    universe.getMasterSpeedParam(), universe.getTempoParam(),
                                                                    universe.getMacrosParam() };
    for (int p = 0; p < numParameters; ++p)
    {
        if (parameters[(size_t) p] != source)
            continue;

        // Read before the lock: a value is stored before its notification comes.
        const float tempo = p == tempoParameter ? universe.getTempoParam()->getValue (0) : 0.0f;
        const std::lock_guard<std::mutex> guard (universeQueueLock);
        if (p == tempoParameter && tempo != seenTempo)
        {
            seenTempo = tempo;
            tempoMoved = true;
        }
        queueSlot (numChannels + p);
        return;
    }
}

void UniverseOutput::startTempo (float value)
{
    const std::lock_guard<std::mutex> guard (universeQueueLock);
    seenTempo = value;
}

void UniverseOutput::queueChannel (int i)
{
    if (i < 0 || i >= numChannels)
        return;

    if (batchingOutput == this)
    {
        if (! inBatch[(size_t) i])
        {
            inBatch[(size_t) i] = true;
            batch[(size_t) batchSize++] = i;
        }
        return;
    }

    const std::lock_guard<std::mutex> guard (universeQueueLock);
    queueSlot (i);
}

void UniverseOutput::queueSlot (int slot)
{
    if (queued[(size_t) slot])
        return;
    queued[(size_t) slot] = true;
    changed.push_back (slot);
}

UniverseOutput::TickBatch::TickBatch (UniverseOutput& o)
    : output (o), outer (batchingOutput)
{
    output.batchSize = 0;
    batchingOutput = &output;
}

UniverseOutput::TickBatch::~TickBatch()
{
    batchingOutput = const_cast<UniverseOutput*> (outer);
    if (output.batchSize == 0)
        return;

    const std::lock_guard<std::mutex> guard (universeQueueLock);
    for (int k = 0; k < output.batchSize; ++k)
    {
        const int i = output.batch[(size_t) k];
        output.inBatch[(size_t) i] = false;
        output.queueSlot (i);
    }
    output.batchSize = 0;
}

size_t UniverseOutput::getNumQueued() const
{
    const std::lock_guard<std::mutex> guard (universeQueueLock);
    return changed.size();
}

//==============================================================================
void UniverseOutput::timerCallback()
{
    showPendingFadeOverride();

    bool tempoMovedNow = false;
    {
        const std::lock_guard<std::mutex> guard (universeQueueLock);

        // A preset applied at once on another thread (a macro, the host link) queues its
        // channels one by one: taken now, a frame would show part of it. Its first entry
        // was queued under this lock after the mark went up, so the mark is seen here
        // whenever any of its entries is. The channels wait for a later pass; the other
        // entries go on as before.
        bool channelsWait = false;
        if (universe.isPresetBeingApplied())
        {
            const auto now = std::chrono::steady_clock::now();
            if (! deferredSince)
                deferredSince = now;
            channelsWait = now - *deferredSince < maxDeferral;
        }
        if (channelsWait)
        {
            takeParametersOnly();
        }
        else
        {
            deferredSince.reset();
            working.swap (changed);
            queued.fill (false);
        }

        // Either way the "Tempo" entry, when queued, is in this pass.
        tempoMovedNow = std::exchange (tempoMoved, false);
    }
    processWorking (tempoMovedNow);
}

void UniverseOutput::takeParametersOnly()
{
    // Both lists keep their capacity: nothing is allocated.
    size_t kept = 0;
    for (const int slot : changed)
    {
        if (slot < numChannels)
        {
            changed[kept++] = slot;
            continue;
        }
        working.push_back (slot);
        queued[(size_t) slot] = false;
    }
    changed.resize (kept);
}

void UniverseOutput::processWorking (bool tempoChanged)
{
    if (working.empty())
        return;

    writeChannels();

    for (const int slot : working)
        if (slot >= numChannels)
            applyParameter (slot - numChannels, tempoChanged);

    working.clear();
}

void UniverseOutput::writeChannels()
{
    // Found (or made, which allocates and starts its thread) before the lock.
    DmxHandler* handler = DmxHandler::GetInstance();

    // Every channel of the pass under one hold: the output thread copies the table under
    // the same lock, so a frame shows the pass whole or not at all, never a preset half
    // old and half new. The tick writes the modulation offsets under it too. Only values
    // are read and bytes stored meanwhile.
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    for (const int slot : working)
        if (slot < numChannels)
            handler->SetChannel (slot + 1, toOutputByte (universe.getChannelParam (slot)->getValue (0)));
}

void UniverseOutput::applyParameter (int parameter, bool tempoChanged)
{
    auto* root = dynamic_cast<CompoundModule*> (universe.getRoot());
    switch (parameter)
    {
        case masterSpeedParameter:
        {
            float f = universe.getMasterSpeedParam()->getValue (0);
            if (static_cast<double> (f) > static_cast<double> (0.95f) && static_cast<double> (f) < static_cast<double> (1.05f))
                f = 1.0f;
            lfoSpeedFactor.set (f);
            break;
        }
        case tempoParameter:
        {
            const double t = universe.getTempoParam()->getValue (0);
            if (EngineRoot* engineRoot = universe.getRoot()->asEngineRoot())
                if (HostInfo* hostInfo = engineRoot->getHostInfo())
                    hostInfo->setTempo (t);
            if (tempoChanged && (root == nullptr || ! root->isPresetBeingApplied()))
                LightingHooks::storeBankTempo (*universe.getRoot(), t);
            break;
        }
        case nextPageParameter:
        {
            ADspParam* page = universe.getPageParam();
            const float current = page->getValue (0);
            if (universe.getNextPageParam()->getValue (0) == 1.0f && current < 16.0f)
                page->setValue (current + 1.0f);
            break;
        }
        case prevPageParameter:
        {
            ADspParam* page = universe.getPageParam();
            const float current = page->getValue (0);
            if (universe.getPrevPageParam()->getValue (0) == 1.0f && current > 1.0f)
                page->setValue (current - 1.0f);
            break;
        }
        default:
            break;  // "Macros": nothing in the universe
    }
}

void UniverseOutput::showPendingFadeOverride()
{
    const float seconds = pendingFadeOverride.exchange (-1.0f);
    if (seconds >= 0.0f)
        DmxHandler::GetInstance()->SetStatusText ("Timeout:MIDI fade override " + formatFixed (seconds, 2) + "s");
}

} // namespace velta
