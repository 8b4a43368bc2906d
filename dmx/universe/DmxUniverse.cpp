#include "dmx/universe/DmxUniverse.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/modules/LightingHooks.h"
#include "dmx/universe/OutputByte.h"
#include "dmx/modules/PresetNavigator.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineRoot.h"
#include "engine/dsp/FiltBuilder.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"
#include "engine/files/TextNumbers.h"
#include "engine/midi/MidiPreferences.h"
#include "engine/model/Pins.h"
#include "output/DmxHandler.h"
#include "platform/Time.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velta
{

std::mutex universeQueueLock;
std::atomic<DmxUniverse*> DmxUniverse::currentUniverse { nullptr };
std::shared_mutex DmxUniverse::currentUniverseLock;

namespace
{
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
class DmxUniverse::UniverseTimer : public juce::Timer
{
public:
    explicit UniverseTimer (DmxUniverse& u) : universe (u) {}
    ~UniverseTimer() override { stopTimer(); }

    void timerCallback() override { universe.timerCallback(); }

private:
    DmxUniverse& universe;
};

//==============================================================================
DmxUniverse::DmxUniverse (int id, const std::string& name, double rate, ADspModule* parent)
    : ADspModule (id, name, rate, parent, 1, 1)
{
    setClassName ("DmxUniverse");
    // Each observed parameter stands in the queue once at most: this never grows.
    changedParams.reserve (numObserved);
    workList.reserve (numObserved);
    millisecondClock = [] { return getMillisecondCounter(); };

    DmxHandler::GetInstance();

    lfoClockSync.takeSetting (LightingHooks::readSettingInt ("syncPlugin"));

    rootCompound = dynamic_cast<CompoundModule*> (getRoot());
    engineRoot = getRoot()->asEngineRoot();
    if (engineRoot != nullptr)
        engineRoot->addMidiReceiver (this);

    owner = parent;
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
        channel->addObserver (this);
    }

    sourceSlots.reserve (numObserved);
    for (int i = 0; i < numChannels; ++i)
        sourceSlots.emplace_back (static_cast<const Observable*> (channels[(size_t) i]), i);
    std::sort (sourceSlots.begin(), sourceSlots.end());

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
    for (ADspParam* p : { static_cast<ADspParam*> (page), static_cast<ADspParam*> (nextPage),
                          static_cast<ADspParam*> (prevPage), static_cast<ADspParam*> (masterSpeed),
                          static_cast<ADspParam*> (tempo), static_cast<ADspParam*> (macros) })
    {
        addParam (p);
        if (p != page)
        {
            sourceSlots.emplace_back (static_cast<const Observable*> (p), static_cast<int> (sourceSlots.size()));
            p->addObserver (this);
        }
    }
    std::sort (sourceSlots.begin(), sourceSlots.end());

    // Sound-to-light bands, second order, two channels each.
    const auto rateF = static_cast<float> (rate);
    for (int k = 0; k < 8; ++k)
    {
        const int band = k / 2;
        auto& filter = bandFilters[(size_t) k];
        if (band == 0 || band == 3)
        {
            filter = FiltBuilder::create (FiltBuilder::familyChebyshevI, band == 0 ? FiltBuilder::kindLowPass : FiltBuilder::kindHighPass,
                                          2, rateF, 2);
            filter->setFrequency (band == 0 ? 75.0f : 5000.0f);
            filter->setRipple (-1.0f);  // 1 dB pass-band ripple
        }
        else
        {
            filter = FiltBuilder::create (FiltBuilder::familyBessel, FiltBuilder::kindBandPass, 2, rateF, 2);
            if (band == 1)
                filter->setBand (100.0f, 350.0f);
            else
                filter->setBand (500.0f, 2500.0f);
        }
    }
    reset();

    // Without a message loop no callback would come; the owner then calls timerCallback.
    timer = std::make_unique<UniverseTimer> (*this);
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        timer->startTimer (timerPeriodMs);

    DmxHandler::GetInstance()->GetFswHandler().addObserver (this);

    // Published last: other threads reach the current universe's channels at once.
    const std::unique_lock<std::shared_mutex> publish (currentUniverseLock);
    currentUniverse = this;
}

DmxUniverse::~DmxUniverse()
{
    // First, so that no other thread starts on a universe being taken apart.
    {
        const std::unique_lock<std::shared_mutex> retire (currentUniverseLock);
        DmxUniverse* self = this;
        currentUniverse.compare_exchange_strong (self, nullptr);
    }

    // Not a new handler for a universe that outlived the last one.
    if (auto* handler = DmxHandler::GetInstanceWithoutCreating())
        handler->GetFswHandler().removeObserver (this);

    timer.reset();

    if (engineRoot != nullptr)
        engineRoot->removeMidiReceiver (this);

    for (ADspParam* p : { static_cast<ADspParam*> (nextPage), static_cast<ADspParam*> (prevPage),
                          static_cast<ADspParam*> (masterSpeed), static_cast<ADspParam*> (tempo),
                          static_cast<ADspParam*> (macros) })
        p->removeObserver (this);
    for (auto* channel : channels)
        channel->removeObserver (this);
}

DmxUniverse::CurrentUse::CurrentUse()
    : lock (currentUniverseLock), universe (currentUniverse.load())
{
}

void DmxUniverse::forgetRoot (CompoundModule& root)
{
    const std::unique_lock<std::shared_mutex> retire (currentUniverseLock);
    DmxUniverse* universe = currentUniverse.load();
    if (universe != nullptr && universe->getRoot() == &root)
        currentUniverse = nullptr;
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
    for (auto& filter : bandFilters)
        if (filter != nullptr)
            filter->reset();
}

int DmxUniverse::onAudioIn (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    // The latency probe ends here.
    if (numSamples == 0)
        return 0;

    if (bandsWanted && left != nullptr && right != nullptr)
    {
        for (int start = 0; start < numSamples; start += bandChunk)
        {
            const int count = std::min (bandChunk, numSamples - start);
            for (int b = 0; b < numBands; ++b)
            {
                float bandLeft[bandChunk], bandRight[bandChunk];
                std::copy (left + start, left + start + count, bandLeft);
                std::copy (right + start, right + start + count, bandRight);

                // A filter that blew up has cleared its state; its output this time is
                // noise, not a level.
                bool blownUp = false;
                for (int k = 0; k < 2; ++k)
                {
                    FiltBuilder& filter = *bandFilters[(size_t) (2 * b + k)];
                    filter.processStereo (bandLeft, bandRight, count);
                    if (filter.getOverflowFlag())
                    {
                        filter.clearOverflowFlag();
                        blownUp = true;
                    }
                }
                if (blownUp)
                    continue;

                float level = bandLevels[(size_t) b];
                measureBands (bandLeft, bandRight, count, level);
                bandLevels[(size_t) b] = level;
            }
        }
    }

    return outPin->push (left, right, numSamples, latency, silent);
}

void DmxUniverse::measureBands (const float* left, const float* right, int count, float& level)
{
    for (int k = 0; k < count; ++k)
    {
        if (left[k] > level)
            level = left[k];
        if (right[k] > level)
            level = right[k];
    }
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

void DmxUniverse::runTick()
{
    HostInfo* hostInfo = getRootHostInfo();
    if (hostInfo == nullptr)
        return;

    followTempo (hostInfo->getTempo());

    bandsWanted = false;
    bool wantsBands = false;
    const bool applyingPreset = rootCompound != nullptr && rootCompound->isPresetBeingApplied();
    std::array<float, numBands> levels;
    for (int b = 0; b < numBands; ++b)
        levels[(size_t) b] = bandLevels[(size_t) b];

    // Every crossfade and oscillator moves by the whole period, whatever really elapsed.
    const int n = static_cast<int> (tickPeriod);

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
            pair.syncToClock (false);
            pair.advance (n);
            m = static_cast<float> ((static_cast<double> (pair.getValue()) - 0.5) * 2.0);
            carried = true;
        }

        if (follows)
        {
            wantsBands = true;
            const int band = follower.getBand();
            const float s = follower.process (levels[(size_t) (band >= 0 && band <= 2 ? band : 3)]);
            m = follower.getDirection() == 0 ? m + s : m - s;
        }
        else if (! carried)
        {
            continue;
        }

        // Only a changed offset is written and announced: an idle oscillator costs no
        // notification.
        float* buffer = channel.getModulationBuffer();
        if (std::memcmp (&m, buffer, sizeof (float)) != 0)
        {
            std::fill (buffer, buffer + ADspParam::blockSize, m);
            channel.notify (Notification::valueChanged);
            channel.raiseChangeCount();
        }
    }

    bandsWanted = wantsBands;
    for (auto& level : bandLevels)
        level = 0.0f;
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

void DmxUniverse::onFootswitch (int, int action)
{
    auto* compound = dynamic_cast<CompoundModule*> (owner);
    if (compound == nullptr)
        return;

    // Over a copy: a choice notifies the engine's observers, and what they do may
    // change the list.
    const std::vector<ADspModule*> modules = compound->getModules();
    for (ADspModule* module : modules)
    {
        auto* controller = dynamic_cast<PresetNavigator*> (module);
        if (controller == nullptr)
            continue;

        switch (action)
        {
            case FswAction::nextPreset:     controller->nextPreset(); break;
            case FswAction::previousPreset: controller->prevPreset(); break;
            case FswAction::randomPreset:   controller->randomPreset(); break;
            case FswAction::nextBank:       controller->nextBank(); break;
            case FswAction::previousBank:   controller->prevBank(); break;
            case FswAction::randomBank:     controller->randomBank(); break;
            case FswAction::lastPresetOn:   controller->jumpToLastPreset (true); break;
            case FswAction::lastPresetOff:  controller->jumpToLastPreset (false); break;
            case FswAction::tapTempo:       tapTempo(); break;
            default: break;
        }
    }
}

DmxUniverse::TapState DmxUniverse::getTapState() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return { tapAverage, tapCount };
}

float DmxUniverse::fadeSecondsForController (int value)
{
    return value <= 100 ? static_cast<float> (value) * 0.1f : static_cast<float> (value - 100 + 10);
}

bool DmxUniverse::receiveMidi (const MidiMessage& message, bool)
{
    const auto& prefs = MidiPreferences::instance();
    if (prefs.useMidiTap.load (std::memory_order_relaxed) == 0 && prefs.useMidiXfade.load (std::memory_order_relaxed) == 0)
        return false;
    if (message.kind != MidiMessage::controller)
        return false;

    const int controller = message.data1;
    const int value = message.data2;

    if (controller == tapController)
    {
        if (value > 64)
            tapTempo();
        return true;
    }

    if (controller == fadeController)
    {
        const float seconds = fadeSecondsForController (value);
        crossfadeSeconds.setMidiOverride (seconds);
        pendingFadeOverride = seconds;
        return true;
    }

    return false;
}

void DmxUniverse::showPendingFadeOverride()
{
    const float seconds = pendingFadeOverride.exchange (-1.0f);
    if (seconds >= 0.0f)
        DmxHandler::GetInstance()->SetStatusText ("Timeout:MIDI fade override " + formatFixed (seconds, 2) + "s");
}

//==============================================================================
int DmxUniverse::findQueueSlot (const Observable* source) const
{
    const auto found = std::lower_bound (sourceSlots.begin(), sourceSlots.end(), std::make_pair (source, 0));
    return found != sourceSlots.end() && found->first == source ? found->second : -1;
}

int DmxUniverse::findChannelIndex (const Observable* source) const
{
    const int slot = findQueueSlot (source);
    return slot < numChannels ? slot : -1;
}

void DmxUniverse::update (Observable* source, int)
{
    // Something we do not observe has nothing for the timer to do.
    const int slot = findQueueSlot (source);
    if (slot < 0)
        return;

    const std::lock_guard<std::mutex> guard (universeQueueLock);
    if (queuedSlots[(size_t) slot])
        return;
    queuedSlots[(size_t) slot] = true;
    changedParams.push_back (source);
}

size_t DmxUniverse::getNumQueued() const
{
    const std::lock_guard<std::mutex> guard (universeQueueLock);
    return changedParams.size();
}

void DmxUniverse::timerCallback()
{
    showPendingFadeOverride();

    {
        const std::lock_guard<std::mutex> guard (universeQueueLock);
        workList.swap (changedParams);
        queuedSlots.fill (false);
    }

    for (auto* source : workList)
        applyQueued (source);

    workList.clear();
}

void DmxUniverse::applyQueued (Observable* source)
{
    auto is = [source] (ADspParam* p) { return static_cast<Observable*> (p) == source; };

    if (is (masterSpeed))
    {
        float f = masterSpeed->getValue (0);
        if (static_cast<double> (f) > static_cast<double> (0.95f) && static_cast<double> (f) < static_cast<double> (1.05f))
            f = 1.0f;
        lfoSpeedFactor.set (f);
    }
    else if (is (tempo))
    {
        const double t = tempo->getValue (0);
        if (HostInfo* hostInfo = getRootHostInfo())
            hostInfo->setTempo (t);
        if (rootCompound == nullptr || ! rootCompound->isPresetBeingApplied())
            LightingHooks::storeBankTempo (*getRoot(), t);
    }
    else if (is (nextPage))
    {
        const float current = page->getValue (0);
        if (nextPage->getValue (0) == 1.0f && current < 16.0f)
            page->setValue (current + 1.0f);
    }
    else if (is (prevPage))
    {
        const float current = page->getValue (0);
        if (prevPage->getValue (0) == 1.0f && current > 1.0f)
            page->setValue (current - 1.0f);
    }

    const int i = findChannelIndex (source);
    if (i < 0)
        return;

    DmxChannelParam* channel = channels[(size_t) i];

    // The tick writes the modulation offset under the same lock.
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    DmxHandler::GetInstance()->SetChannel (i + 1, toOutputByte (channel->getValue (0)));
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

template <typename Function>
void DmxUniverse::forSelected (Function&& f)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    for (int i = 0; i < numChannels; ++i)
        if (channels[(size_t) i]->isSelected())
            f (i);
}

//==============================================================================
void DmxUniverse::setOscType (int i, int type)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    const auto c = (size_t) i;
    LfoPair& pair = lfos[c];

    // A type of 0 or below is off: a negative one stored earlier does not count as a
    // running oscillator.
    const bool wasRunning = oscType[c] > 0;
    if (! wasRunning && type >= 1)
    {
        const float period = usesTempoSync() ? getTempoSyncedPeriod (i) : getTimePeriod (i);
        setOscTable (i, type - 1, oscAmount[c], std::clamp (static_cast<double> (oscShape[c]), 0.0, 1.0));
        pair.setPhaseOffset (oscChase[c]);
        setFrequencyFromPeriod (i, period);
        syncPair (i, true);
        channels[c]->setModulationActive (true);
    }
    else if (type == 0 || (type < 0 && wasRunning))
    {
        if (! followers[c].isActive())
            channels[c]->setModulationActive (false);
    }
    else if (type >= 1)
    {
        setOscTable (i, type - 1, pair.getCurrent().getLevel(), pair.getCurrent().getSymmetry());
        syncPair (i, true);
    }

    oscType[c] = type;
}

void DmxUniverse::setOscTypeForSelected (int type)
{
    forSelected ([this, type] (int i) { setOscType (i, type); });
}

void DmxUniverse::setOscAmount (int i, float amount)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscAmount[(size_t) i] = amount;
    if (oscType[(size_t) i] > 0)
    {
        const WavetableLfo& lfo = lfos[(size_t) i].getCurrent();
        setOscTable (i, lfo.getShape(), amount, lfo.getSymmetry());
        syncPair (i, false);
    }
}

void DmxUniverse::setOscAmountForSelected (float amount)
{
    forSelected ([this, amount] (int i) { setOscAmount (i, amount); });
}

void DmxUniverse::setOscChase (int i, float chase)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscChase[(size_t) i] = chase;
    lfos[(size_t) i].setPhaseOffset (chase);
    syncPair (i, true);
}

bool DmxUniverse::isAltKeyDown() const
{
    return altKeyOverride != nullptr ? altKeyOverride() : juce::ModifierKeys::currentModifiers.isAltDown();
}

void DmxUniverse::spreadChase (float x)
{
    if (! std::isfinite (x))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);

    std::array<int, numChannels> chosen {};
    int m = 0;
    for (int i = 0; i < numChannels; ++i)
        if (channels[(size_t) i]->isSelected() && oscType[(size_t) i] > 0)
            chosen[(size_t) m++] = i;

    if (m == 0)
        return;

    if (m == 1 || isAltKeyDown())
    {
        for (int k = 0; k < m; ++k)
            setOscChase (chosen[(size_t) k], x);
        return;
    }

    // The k-th channel of the walk gets |k x step| modulo 1. The running sum is kept
    // apart from the folded value, so that a negative step keeps counting backwards
    // instead of flipping between two phases.
    const float step = x / static_cast<float> (m);
    float v = 0.0f;
    for (int k = 0; k < m; ++k)
    {
        const int i = chosen[(size_t) (x > 0.0f ? k : m - 1 - k)];
        setOscChase (i, std::fmod (std::fabs (v), 1.0f));
        v += step;
    }
}

void DmxUniverse::setOscTime (int i, float seconds)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscTime[(size_t) i] = seconds;
    if (oscType[(size_t) i] > 0)
    {
        setFrequencyFromPeriod (i, getTimePeriod (i));
        syncPair (i, false);
    }
}

void DmxUniverse::setOscTimeForSelected (float seconds)
{
    forSelected ([this, seconds] (int i) { setOscTime (i, seconds); });
}

void DmxUniverse::setOscSpeed (int i, int speedIndex)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscSpeed[(size_t) i] = speedIndex;
    if (oscType[(size_t) i] > 0)
    {
        setFrequencyFromPeriod (i, getTempoSyncedPeriod (i));
        syncPair (i, false);
    }
}

void DmxUniverse::setOscSpeedForSelected (int speedIndex)
{
    forSelected ([this, speedIndex] (int i) { setOscSpeed (i, speedIndex); });
}

void DmxUniverse::setOscShape (int i, float shape)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    oscShape[(size_t) i] = shape;
    if (oscType[(size_t) i] > 0)
    {
        const WavetableLfo& lfo = lfos[(size_t) i].getCurrent();
        setOscTable (i, lfo.getShape(), lfo.getLevel(), shape);
        syncPair (i, false);
    }
}

void DmxUniverse::setOscShapeForSelected (float shape)
{
    forSelected ([this, shape] (int i) { setOscShape (i, shape); });
}

void DmxUniverse::setInvert (int i, int value)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    invert[(size_t) i] = value;
    DmxHandler::GetInstance()->SetInvert (i, value != 0);

    // The byte on the wire changes with the flag, not only at the channel's next change.
    update (channels[(size_t) i], Notification::valueChanged);
}

void DmxUniverse::setInvertForSelected (int value)
{
    forSelected ([this, value] (int i) { setInvert (i, value); });
}

void DmxUniverse::setEnabled (int i, int value)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    enabled[(size_t) i] = value;
    if ((value != 0) != channels[(size_t) i]->isActive())
        channels[(size_t) i]->setActive (value != 0);
}

void DmxUniverse::setEnabledForSelected (int value)
{
    forSelected ([this, value] (int i) { setEnabled (i, value); });
}

void DmxUniverse::setStlGain (int i, float gain)
{
    if (! isChannelIndex (i))
        return;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setGain (gain);
    updateModulatedFlag (i);
}

void DmxUniverse::setStlGainForSelected (float gain)
{
    forSelected ([this, gain] (int i) { setStlGain (i, gain); });
}

void DmxUniverse::setStlAttack (int i, float attack)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setAttack (attack);
}

void DmxUniverse::setStlAttackForSelected (float attack)
{
    forSelected ([this, attack] (int i) { setStlAttack (i, attack); });
}

void DmxUniverse::setStlRelease (int i, float release)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setRelease (release);
}

void DmxUniverse::setStlReleaseForSelected (float release)
{
    forSelected ([this, release] (int i) { setStlRelease (i, release); });
}

void DmxUniverse::setStlDirection (int i, int direction)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setDirection (direction);
}

void DmxUniverse::setStlDirectionForSelected (int direction)
{
    forSelected ([this, direction] (int i) { setStlDirection (i, direction); });
}

void DmxUniverse::setStlBand (int i, int band)
{
    if (! isChannelIndex (i))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    followers[(size_t) i].setBand (band);
}

void DmxUniverse::setStlBandForSelected (int band)
{
    forSelected ([this, band] (int i) { setStlBand (i, band); });
}

void DmxUniverse::resetChannels()
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    DmxHandler* handler = DmxHandler::GetInstance();

    for (int i = 0; i < numChannels; ++i)
    {
        const auto c = (size_t) i;
        if (enabled[c] == 0)
            continue;

        StlFollower& follower = followers[c];
        if (follower.getGain() == 0.0f)
            channels[c]->setModulationActive (false);

        oscType[c] = defaultOscType;
        oscAmount[c] = defaultOscAmount;
        oscChase[c] = defaultOscChase;
        lfos[c].setPhaseOffset (defaultOscChase);
        syncPair (i, true);

        setOscSpeed (i, defaultOscSpeed);
        oscTime[c] = defaultOscTime;
        setOscShape (i, defaultOscShape);

        invert[c] = 0;
        handler->SetInvert (i, false);

        follower.setAttack (StlFollower::defaultAttack);
        follower.setRelease (StlFollower::defaultRelease);
        follower.setGain (0.0f);

        channels[c]->setModulationActive (oscType[c] > 0);

        follower.setDirection (0);
        follower.setBand (0);
    }
}

bool DmxUniverse::isChannelDefault (int i) const
{
    if (! isChannelIndex (i))
        return false;

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    const auto c = (size_t) i;
    const StlFollower& f = followers[c];
    return oscType[c] == defaultOscType && oscAmount[c] == defaultOscAmount && oscChase[c] == defaultOscChase
        && oscTime[c] == defaultOscTime && oscSpeed[c] == defaultOscSpeed && oscShape[c] == defaultOscShape
        && f.getAttack() == StlFollower::defaultAttack && f.getRelease() == StlFollower::defaultRelease
        && f.getGain() == 0.0f && f.getDirection() == 0 && f.getBand() == 0 && invert[c] == 0 && enabled[c] == 1;
}

//==============================================================================
namespace
{
template <typename Value, typename Read>
Value readChannel (int n, Value fallback, Read read)
{
    if (n < 1 || n > DmxUniverse::numChannels)
        return fallback;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return read ((size_t) (n - 1));
}
} // namespace

int DmxUniverse::getOscType (int n) const { return readChannel (n, defaultOscType, [this] (size_t c) { return oscType[c]; }); }
float DmxUniverse::getOscAmount (int n) const { return readChannel (n, defaultOscAmount, [this] (size_t c) { return oscAmount[c]; }); }
float DmxUniverse::getOscChase (int n) const { return readChannel (n, defaultOscChase, [this] (size_t c) { return oscChase[c]; }); }
float DmxUniverse::getOscTime (int n) const { return readChannel (n, defaultOscTime, [this] (size_t c) { return oscTime[c]; }); }
int DmxUniverse::getOscSpeed (int n) const { return readChannel (n, defaultOscSpeed, [this] (size_t c) { return oscSpeed[c]; }); }
float DmxUniverse::getOscShape (int n) const { return readChannel (n, defaultOscShape, [this] (size_t c) { return oscShape[c]; }); }
int DmxUniverse::getInvert (int n) const { return readChannel (n, 0, [this] (size_t c) { return invert[c]; }); }
int DmxUniverse::getEnabled (int n) const { return readChannel (n, 1, [this] (size_t c) { return enabled[c]; }); }
float DmxUniverse::getStlGain (int n) const { return readChannel (n, 0.0f, [this] (size_t c) { return followers[c].getGain(); }); }
float DmxUniverse::getStlAttack (int n) const { return readChannel (n, StlFollower::defaultAttack, [this] (size_t c) { return followers[c].getAttack(); }); }
float DmxUniverse::getStlRelease (int n) const { return readChannel (n, StlFollower::defaultRelease, [this] (size_t c) { return followers[c].getRelease(); }); }
int DmxUniverse::getStlDirection (int n) const { return readChannel (n, 0, [this] (size_t c) { return followers[c].getDirection(); }); }
int DmxUniverse::getStlBand (int n) const { return readChannel (n, 0, [this] (size_t c) { return followers[c].getBand(); }); }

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

bool DmxUniverse::fixtureHasSelection (int fixtureIndex) const
{
    const std::lock_guard<std::recursive_mutex> setup (configLock);
    if (fixtureIndex < 0 || fixtureIndex >= static_cast<int> (fixtures.size()))
        return false;

    const DmxFixtureMapping& fixture = fixtures[(size_t) fixtureIndex];
    for (int n = std::max (fixture.from, 1); n <= std::min (fixture.to, numChannels); ++n)
        if (channels[(size_t) n - 1]->isSelected())
            return true;
    return false;
}

int DmxUniverse::getSelectedPanTilt (std::vector<DmxChannelParam*>& pans, std::vector<DmxChannelParam*>& tilts) const
{
    const std::lock_guard<std::recursive_mutex> setup (configLock);
    for (int f = 0; f < static_cast<int> (fixtures.size()); ++f)
    {
        if (! fixtureHasSelection (f))
            continue;

        const DmxFixtureMapping& fixture = fixtures[(size_t) f];
        for (int n = std::max (fixture.from, 1); n <= std::min (fixture.to, numChannels); ++n)
        {
            DmxChannelParam* channel = channels[(size_t) n - 1];
            const std::string label = channel->getLabel();
            if (label == "Pan")
                pans.push_back (channel);
            else if (label == "Tilt")
                tilts.push_back (channel);
        }
    }
    return static_cast<int> (fixtures.size());
}

bool DmxUniverse::selectionHasPanTilt (bool& modulated) const
{
    const std::lock_guard<std::recursive_mutex> setup (configLock);
    modulated = false;

    for (int f = 0; f < static_cast<int> (fixtures.size()); ++f)
    {
        if (! fixtureHasSelection (f))
            continue;

        const DmxFixtureMapping& fixture = fixtures[(size_t) f];
        for (int n = std::max (fixture.from, 1); n <= std::min (fixture.to, numChannels); ++n)
        {
            const std::string label = channels[(size_t) n - 1]->getLabel();
            if (label == "Pan" || label == "Tilt")
            {
                modulated = getOscType (n) > 0;
                return true;
            }
        }
        return false;
    }
    return false;
}

void DmxUniverse::clearPatches()
{
    const std::lock_guard<std::recursive_mutex> setup (configLock);
    patches.clear();
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    DmxHandler::GetInstance()->ClearPatches();
}

} // namespace velta
