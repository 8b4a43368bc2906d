#include "dmx/universe/DmxUniverse.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/modules/LightingHooks.h"
#include "dmx/universe/OutputByte.h"
#include "dmx/modules/PresetNavigator.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineRoot.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"
#include "engine/files/TextNumbers.h"
#include "engine/midi/MidiPreferences.h"
#include "engine/model/Pins.h"
#include "output/DmxHandler.h"
#include "platform/Time.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velta
{

std::atomic<DmxUniverse*> DmxUniverse::currentUniverse { nullptr };

WriterFirstMutex& DmxUniverse::currentUniverseLock()
{
    static auto* lock = new WriterFirstMutex();
    return *lock;
}

namespace
{
// The uses the calling thread holds: a use inside another shares its lock, which a
// writer waiting in between would otherwise never get.
thread_local int currentUsesOfThread = 0;

// Set under currentUniverseLock once the process exits: no universe becomes current again.
bool retiredAtExit = false;

// Oscillator cycle lengths in sixteenth notes, by speed index ("1/16 bar" .. "128 bars").
// Index 15 holds 386, not 384: kept, since saved shows rely on its timing.
constexpr std::array<float, DmxUniverse::numSpeeds> barLengths {
    1, 2, 3, 4, 6, 8, 12, 16, 32, 48, 64, 96, 128, 192, 256, 386, 512, 768, 1024, 1536, 2048
};

// Engine rate of the universe's oscillators and of the morph length (the engine is
// built at 44100 Hz); the host rate reaches the oscillators through setSampleRate.
constexpr float oscillatorRate = 44100.0f;

// The first oscillators sit idle at 2 Hz with level 0 until a channel switches one on.
constexpr float idleFrequency = 2.0f;

// Tick rate: the universe moves its channels 40 times per second of the construction rate.
constexpr double ticksPerSecond = 40.0;
} // namespace

//==============================================================================
DmxUniverse::DmxUniverse (int id, const std::string& name, double rate, ADspModule* parent)
    : ADspModule (id, name, rate, parent, 1, 1)
{
    setClassName ("DmxUniverse");
    millisecondClock = [] { return getMillisecondCounter(); };

    DmxHandler::GetInstance();

    lfoClockSync.takeSetting (LightingHooks::readSettingInt ("syncPlugin"));

    rootCompound = dynamic_cast<CompoundModule*> (getRoot());
    engineRoot = getRoot()->asEngineRoot();
    if (engineRoot != nullptr)
        engineRoot->addMidiReceiver (this);

    lastTempo = 120.0f;
    tickAccumulator = 0.0;
    tickPeriod = rate / ticksPerSecond;

    // Built at the length they play (500 entries), silent: cheap for 1024 oscillators.
    lfos.reserve (numChannels);
    for (int i = 0; i < numChannels; ++i)
        lfos.emplace_back (1.0f, oscillatorRate, idleFrequency, 0.0f, oscillatorTableLength);

    inPin = new InputPinS (this, "In", StereoInputHandler::bind<&DmxUniverse::onAudioIn> (this));
    addInputPinS (inPin);
    outPin = new OutputPinS (this, "Out");
    addOutputPinS (outPin);

    channels.reserve (numChannels);
    for (int n = 1; n <= numChannels; ++n)
    {
        auto* channel = new DmxChannelParam (this, std::to_string (n), numberedDmxItems(), n, static_cast<float> (rate));
        addParam (channel);
        channels.push_back (channel);
    }
    output.start();

    for (int i = 0; i < numChannels; ++i)
    {
        enabled[(size_t) i] = 1;
        channels[(size_t) i]->setActive (true);
    }

    resetChannels();

    page = new IntegerParam (this, "Page", 1, 16, 1);
    nextPage = new IntegerParam (this, "NextPage", 0, 1, 0);
    prevPage = new IntegerParam (this, "PrevPage", 0, 1, 0);
    masterSpeed = new DmxSpeedParam (this, "Master Speed", 0.25f, 4.0f, 1.0f, 1);
    tempo = new IntegerParam (this, "Tempo", 60, 300, 120);
    macros = new IntegerParam (this, "Macros", 0, 1, 0);
    output.startTempo (tempo->getValue (0));
    for (ADspParam* p : { static_cast<ADspParam*> (page), static_cast<ADspParam*> (nextPage),
                          static_cast<ADspParam*> (prevPage), static_cast<ADspParam*> (masterSpeed),
                          static_cast<ADspParam*> (tempo), static_cast<ADspParam*> (macros) })
    {
        addParam (p);
        if (p != page)
            p->addObserver (this);
    }

    // Last: other threads reach the current universe and its root's modules at once. A
    // root being built hands its universes out when it is complete.
    if (engineRoot == nullptr || ! engineRoot->isBeingBuilt())
        publish();
}

void DmxUniverse::publish()
{
    if (! published)
    {
        published = true;
        DmxHandler::GetInstance()->GetFswHandler().addObserver (this);
    }

    // Exit-time destructors run in the reverse order of their registration: registered
    // now, the retirement comes before the destruction of everything made for the engines
    // so far, the framework's own objects included.
    static const bool retiresAtExit = std::atexit (&DmxUniverse::retireAtExit) == 0;
    (void) retiresAtExit;

    const std::unique_lock<WriterFirstMutex> offer (currentUniverseLock());
    if (! retiredAtExit)
        currentUniverse = this;
}

void DmxUniverse::retireAtExit()
{
    // Waits for the uses running: a macro thread goes on without an engine after them.
    const std::unique_lock<WriterFirstMutex> retire (currentUniverseLock());
    retiredAtExit = true;
    currentUniverse = nullptr;
}

void DmxUniverse::publishBuiltRoot (CompoundModule& root)
{
    // In module order, nested compounds included: the last one is the newest.
    std::vector<DmxUniverse*> universes;
    const std::function<void (const CompoundModule&)> collect = [&] (const CompoundModule& compound) {
        for (ADspModule* module : compound.getModules())
        {
            if (auto* universe = dynamic_cast<DmxUniverse*> (module))
                universes.push_back (universe);
            else if (auto* nested = dynamic_cast<const CompoundModule*> (module))
                collect (*nested);
        }
    };
    collect (root);

    for (DmxUniverse* universe : universes)
        universe->publish();
}

DmxUniverse::~DmxUniverse()
{
    // First, so that no other thread starts on a universe being taken apart.
    {
        const std::unique_lock<WriterFirstMutex> retire (currentUniverseLock());
        DmxUniverse* self = this;
        currentUniverse.compare_exchange_strong (self, nullptr);
    }

    // Not a new handler for a universe that outlived the last one.
    if (auto* handler = DmxHandler::GetInstanceWithoutCreating())
        handler->GetFswHandler().removeObserver (this);

    output.stop();

    if (engineRoot != nullptr)
        engineRoot->removeMidiReceiver (this);

    for (ADspParam* p : { static_cast<ADspParam*> (nextPage), static_cast<ADspParam*> (prevPage),
                          static_cast<ADspParam*> (masterSpeed), static_cast<ADspParam*> (tempo),
                          static_cast<ADspParam*> (macros) })
        p->removeObserver (this);
}

DmxUniverse::CurrentUse::CurrentUse()
    : lock (currentUniverseLock(), std::defer_lock)
{
    if (currentUsesOfThread++ == 0)
        lock.lock();
    universe = currentUniverse.load();
}

DmxUniverse::CurrentUse::~CurrentUse()
{
    --currentUsesOfThread;
}

void DmxUniverse::forgetRoot (CompoundModule& root)
{
    const std::unique_lock<WriterFirstMutex> retire (currentUniverseLock());
    DmxUniverse* universe = currentUniverse.load();
    if (universe != nullptr && universe->getRoot() == &root)
        currentUniverse = nullptr;
}

DmxUniverse* DmxUniverse::findIn (const CompoundModule& root)
{
    for (ADspModule* module : root.getModules())
        if (auto* universe = dynamic_cast<DmxUniverse*> (module))
            return universe;
    return nullptr;
}

//==============================================================================
void DmxUniverse::setSampleRate (int rate)
{
    ADspModule::setSampleRate (rate);

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    for (auto& pair : lfos)
        pair.setSampleRate (static_cast<float> (rate));
}

void DmxUniverse::reset()
{
    bands.reset();
}

int DmxUniverse::onAudioIn (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    // The latency probe goes on through "Out" unchanged: where that leads nowhere the
    // universe is no path to the host's output (-1), and the delay the host is told is
    // that of the path that reaches it.
    if (numSamples == 0)
        return outPin->push (nullptr, nullptr, 0, latency, silent);

    bands.process (left, right, numSamples);
    return outPin->push (left, right, numSamples, latency, silent);
}

//==============================================================================
HostInfo* DmxUniverse::getRootHostInfo() const
{
    return engineRoot != nullptr ? engineRoot->getHostInfo() : nullptr;
}

void DmxUniverse::tick (int samples)
{
    if (getRootHostInfo() == nullptr)
        return;

    tickAccumulator += std::max (samples, 0);
    if (tickAccumulator < tickPeriod)
        return;

    // The message thread holds dmxLock only briefly (a setter, a preset's state); the
    // audio thread does not wait for it: the pass runs at a later sub-block instead.
    std::unique_lock<std::recursive_mutex> lock (dmxLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    runTick();
    tickAccumulator -= tickPeriod;
}

void DmxUniverse::followTempo (double hostTempo)
{
    const auto t = static_cast<float> (hostTempo);
    if (! (hostTempo > 0.0) || ! (t > 1.0f && t < 2000.0f) || t == lastTempo)
        return;

    masterSpeed->setTempo (t);
    masterSpeed->notify (Notification::valueChanged);
    lastTempo = t;

    const bool synced = rootCompound != nullptr && rootCompound->getProductName() == "VELTA";
    for (int i = 0; i < numChannels; ++i)
    {
        if (oscType[(size_t) i] <= 0)
            continue;
        setFrequencyFromPeriod (i, synced ? tempoSyncedPeriod (i, hostTempo) : getTimePeriod (i));
        syncPair (i, false);
    }
}

bool DmxUniverse::isPresetBeingApplied() const noexcept
{
    return rootCompound != nullptr && rootCompound->isPresetBeingApplied();
}

void DmxUniverse::runTick()
{
    HostInfo* hostInfo = getRootHostInfo();
    if (hostInfo == nullptr)
        return;

    followTempo (hostInfo->getTempo());

    bands.setWantedBands (0);
    unsigned wantedBands = 0;
    const bool applyingPreset = rootCompound != nullptr && rootCompound->isPresetBeingApplied();
    std::array<float, numBands> levels;
    for (int b = 0; b < numBands; ++b)
        levels[(size_t) b] = bands.getLevel (b);

    // The channels this pass announces reach the output's queue under one lock.
    const UniverseOutput::TickBatch batch (output);

    if (unannounced.any())
        for (int i = 0; i < numChannels; ++i)
            if (unannounced.test ((size_t) i) && channels[(size_t) i]->tryNotify (Notification::valueChanged))
                unannounced.reset ((size_t) i);

    // Every crossfade and oscillator moves by the whole period, whatever really elapsed.
    const int n = static_cast<int> (tickPeriod);

    // One reading of the clock for the pass: every channel syncs to the same count.
    const uint32_t clockCount = GlobalClock::instance().getSampleCount();

    for (int i = 0; i < numChannels; ++i)
    {
        const auto c = (size_t) i;
        DmxChannelParam& channel = *channels[c];
        StlFollower& follower = followers[c];
        LfoPair& pair = lfos[c];
        const bool hasOscillator = oscType[c] > 0;
        const bool follows = follower.isActive();

        if (! applyingPreset && channel.isFadeArmed())
            channel.advanceFade (n, hasOscillator || follows);

        float m = 0.0f;
        bool carried = false;
        if (hasOscillator || pair.isMorphing())
        {
            pair.syncToCount (clockCount, false);
            pair.advance (n);
            m = static_cast<float> ((static_cast<double> (pair.getValue()) - 0.5) * 2.0);
            carried = true;
        }

        if (follows)
        {
            const int band = follower.getBand() >= 0 && follower.getBand() <= 2 ? follower.getBand() : 3;
            wantedBands |= 1u << band;
            const float s = follower.process (levels[(size_t) band]);
            m = follower.getDirection() == 0 ? m + s : m - s;
        }
        else if (! carried)
        {
            continue;
        }

        // Only a changed offset is written and announced: an idle oscillator costs no
        // notification.
        const float current = channel.getModulationStart();
        if (std::memcmp (&m, &current, sizeof (float)) != 0)
        {
            channel.fillModulation (m);
            announceOffset (i);
            channel.raiseChangeCount();
        }
    }

    bands.setWantedBands (wantedBands);
    bands.clearLevels();
}

void DmxUniverse::announceOffset (int i)
{
    // The audio thread does not wait for a channel's observer list (an editor adding or
    // removing its strip, a notification on another thread): the output takes the
    // channel at once, the other observers hear of it at a later pass.
    const auto c = (size_t) i;
    if (channels[c]->tryNotify (Notification::valueChanged))
    {
        unannounced.reset (c);
        return;
    }
    output.queueChannel (i);
    unannounced.set (c);
}

//==============================================================================
void DmxUniverse::tapTempo()
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);

    const uint32_t now = millisecondClock();
    const uint32_t gap = now - lastTapTime;
    // A second tap in the same millisecond (a bouncing switch) would mean an endless tempo.
    if (gap == 0)
        return;
    lastTapTime = now;

    if (gap > tapSeriesGapMs)
    {
        for (int i = 0; i < numChannels; ++i)
        {
            if (oscType[(size_t) i] <= 0)
                continue;
            syncPair (i, true);
            lfos[(size_t) i].resetPhases();
        }
        tapCount = 0.0;
        return;
    }

    const float bpm = 1000.0f / static_cast<float> (gap) * 60.0f;
    if (tapCount == 0.0)
    {
        tapCount = 1.0;
        tapAverage = bpm;
    }
    else
    {
        tapAverage = (tapCount * tapAverage + bpm) / (tapCount + 1.0);
        tapCount += 1.0;
    }

    if (HostInfo* hostInfo = getRootHostInfo())
        if (std::isfinite (tapAverage) && tapAverage > 0.0)
            hostInfo->setTempo (tapAverage);
}

DmxUniverse::TapState DmxUniverse::getTapState() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return { tapAverage, tapCount };
}

//==============================================================================
float DmxUniverse::getBarLength (int speedIndex)
{
    return barLengths[(size_t) std::clamp (speedIndex, 0, numSpeeds - 1)];
}

bool DmxUniverse::usesTempoSync() const
{
    const auto* root = dynamic_cast<const CompoundModule*> (getRoot());
    return root != nullptr && root->getProductName() == "VELTA";
}

float DmxUniverse::getTempoSyncedPeriod (int i) const
{
    return tempoSyncedPeriod (i, lastTempo);
}

float DmxUniverse::tempoSyncedPeriod (int i, double bpm) const
{
    // A bar-length counts sixteenths; 0.25 turns them into quarter notes.
    const auto samplesPerBeat = static_cast<float> (sampleRate * 60.0 / bpm);
    return static_cast<float> (static_cast<double> (samplesPerBeat) * static_cast<double> (getBarLength (oscSpeed[(size_t) i])) * 0.25);
}

float DmxUniverse::getTimePeriod (int i) const
{
    return oscTime[(size_t) i] * static_cast<float> (sampleRate);
}

void DmxUniverse::setFrequencyFromPeriod (int i, float period)
{
    // A period of 0 or below (a cycle time of 0, a broken tempo) keeps the frequency.
    if (! (period > 0.0f) || ! std::isfinite (period))
        return;
    WavetableLfo& lfo = lfos[(size_t) i].getCurrent();
    lfo.setFrequency (lfo.getSampleRate() / period);
}

void DmxUniverse::syncPair (int i, bool force)
{
    lfos[(size_t) i].syncToClock (force);
}

void DmxUniverse::setOscTable (int i, int shape, float level, double symmetry)
{
    // A selection of channels mostly shares a shape, a level and a symmetry: the table
    // is computed once and copied from then on.
    const WavetableLfo* twin = nullptr;
    const double clamped = std::clamp (symmetry, 0.0, 1.0);
    for (int k : recentTables)
    {
        if (k < 0 || k == i)
            continue;
        const WavetableLfo& other = lfos[(size_t) k].getCurrent();
        if (other.getShape() == shape && other.getLevel() == level && other.getSymmetry() == clamped)
        {
            twin = &other;
            break;
        }
    }

    lfos[(size_t) i].getCurrent().setTableSettings (shape, level, symmetry, twin);

    if (twin == nullptr)
    {
        recentTables[(size_t) nextRecentTable] = i;
        nextRecentTable = (nextRecentTable + 1) % numRecentTables;
    }
}

void DmxUniverse::updateModulatedFlag (int i)
{
    channels[(size_t) i]->setModulationActive (followers[(size_t) i].getGain() > 0.0f || oscType[(size_t) i] > 0);
}

//==============================================================================
DmxChannelParam* DmxUniverse::getChannelParam (int i) const
{
    return isChannelIndex (i) ? channels[(size_t) i] : nullptr;
}

void DmxUniverse::setChannelValue (int i, int item)
{
    DmxUniverse* universe = currentUniverse.load();
    if (universe == nullptr)
        return;
    if (DmxChannelParam* channel = universe->getChannelParam (i))
        channel->setValue (channel->indexToValue (item), Notification::valueChanged);
}

int DmxUniverse::getChannelValue (int i)
{
    DmxUniverse* universe = currentUniverse.load();
    if (universe == nullptr)
        return 0;
    if (DmxChannelParam* channel = universe->getChannelParam (i))
        return channel->getIndex (false, false);
    return 0;
}

} // namespace velta
