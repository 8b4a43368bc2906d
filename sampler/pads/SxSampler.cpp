/*
 * A sampler module with 128 pad parameters, one sample library and a fixed pool of voices. On the
 * message thread, update routes each parameter change to the pads, the current layer, the solo and
 * mute states or a kit reload. Changes that arrive on the audio thread are parked in atomic codes
 * and replayed in idle. Every change the audio thread must see goes through publish, which builds
 * a new play table and offers it through the table exchange. handedOver keeps one reference on
 * each layered sample a table lists until no table or voice holds it. idle collects returned
 * tables, drops unused references, replays parked changes, drains pad events and refreshes the
 * displays.
 */
#include "sampler/pads/SxSampler.h"

#include "engine/files/TextNumbers.h"
#include "engine/graph/AudioContext.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineRoot.h"
#include "engine/model/ParamClock.h"
#include "engine/model/Pins.h"
#include "sampler/pads/SxKitTable.h"
#include "sampler/pads/SxParams.h"
#include "sampler/pads/SxPlayingNote.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/SampleFilePool.h"
#include "sampler/samples/SampleLibrary.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // Index 1 is ON, which the getIndex() == 1 checks below rely on.
    const std::vector<std::string> offOn { "OFF", "ON" };

    // For example, ("ST", 1, 3) gives ST1, ST2, ST3.
    std::vector<std::string> numberedItems (const std::string& prefix, int first, int count)
    {
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i)
            items.push_back (prefix + std::to_string (first + i));
        return items;
    }

    std::vector<std::string> muteGroupItems()
    {
        // OFF is put in front, so index 0 is off and index n is group n.
        auto items = numberedItems ("", 1, SxSampler::numGroups);
        items.insert (items.begin(), "OFF");
        return items;
    }
} // namespace

//==============================================================================
SxSampler::SxSampler (int type, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (type, name, rate, parentModule, 0, 1),
      partMidiInfo (std::make_unique<PartMidiInfo> (this))
{
    setClassName ("SxSampler");

    // Without a CompoundModule parent there is no pool, and addSampleToLibrary then refuses every
    // sample.
    SampleFilePool* pool = nullptr;
    if (auto* compound = dynamic_cast<CompoundModule*> (parentModule))
        pool = SampleFilePool::of (*compound);
    library = std::make_unique<SampleLibrary> (pool, "Sx Sample Library");

    engineRoot = findEngineRoot (this);
    if (engineRoot != nullptr)
        engineRoot->addMidiReceiver (this);

    // Pins are named from 1, but outputs is indexed from 0, the bus number getOutput takes.
    for (int i = 1; i <= numOutputs; ++i)
    {
        auto* pin = new OutputPinS (this, "Out " + std::to_string (i));
        addOutputPinS (pin);
        outputs.push_back (pin);
    }

    // This has to come before deferredCodes is sized, since it fills observedSources, and before
    // loadBuiltInKit, which reads tuningParam.
    buildParams();

    // The voice pool, sized for the most voices that can sound at once.
    voicePool.reserve (maxVoices);
    freeVoices.reserve (maxVoices);
    activeVoices.reserve (maxVoices);
    pendingVoices.reserve (maxVoices);
    // Every voice, with its buffers and filters, is allocated here, so the audio thread only moves
    // pointers between freeVoices, activeVoices and pendingVoices. The pool owns the voices and
    // the lists borrow them.
    for (int i = 0; i < maxVoices; ++i)
    {
        voicePool.push_back (std::make_unique<SxPlayingNote> (static_cast<float> (rate)));
        freeVoices.push_back (voicePool.back().get());
    }

    // One slot for each observed source, in the order of observedSources; -1 means no change is
    // waiting.
    deferredCodes = std::make_unique<std::atomic<int>[]> (observedSources.size());
    for (size_t i = 0; i < observedSources.size(); ++i)
        deferredCodes[i].store (-1);

    if (auto* clock = getRootParamClock (this))
        clock->addObserver (this);

    // Tuning index 0 is Just and anything else Equal; the parameter starts at Equal, so a new
    // sampler loads the equal kit.
    loadBuiltInKit (tuningParam->getIndex() != 0 ? SxKit::tuningEqual : SxKit::tuningJust);
}

SxSampler::~SxSampler()
{
    // Observers are removed first, so no update arrives while the rest is torn down.
    for (auto* source : observedSources)
        source->removeObserver (this);

    if (engineRoot != nullptr)
        engineRoot->removeMidiReceiver (this);

    if (auto* clock = getRootParamClock (this))
        clock->removeObserver (this);

    // Voices give their layered samples back before the tables and the library go.
    for (auto* voice : activeVoices)
        voice->stop();
    for (auto* voice : pendingVoices)
        voice->stop();
    activeVoices.clear();
    pendingVoices.clear();

    // The tables go before the sampler's own references are released below, so those references
    // are the last ones dropped.
    tables.clear();

    for (auto* layered : handedOver)
        layered->release();
    handedOver.clear();

    selection.clear();
    selectionSnapshots.clear();
    library.reset();

    // Pads are reference counted and released here, not deleted.
    for (auto* pad : pads)
        pad->release();
    pads.clear();
}

void SxSampler::buildParams()
{
    // An observed parameter also gets a slot in observedSources, and through it in deferredCodes.
    // Unobserved ones, such as the text displays and group IDs, never reach update from here.
    const auto add = [this] (auto* param, bool observed) {
        addParam (param);
        if (observed)
        {
            param->addObserver (this);
            observedSources.push_back (param);
        }
        return param;
    };

    pitchParam = add (new IntegerParam (this, "Pitch", -100.0f, 100.0f, 0.0f, 0, 1), false);
    decayParam = add (new ADspParam (this, "Decay", -64.0f, 0.0f, -32.0f, 0, 0), false);
    velocityParam = add (new ADspParam (this, "Velocity", -64.0f, 64.0f, 0.0f, 0, 0), false);
    masterParam = add (new ADspParam (this, "Master", -60.0f, 0.0f, 0.0f, 0, 1), false);

    // The pads are parameters too, but not in the list: descriptions cannot address them.
    for (int i = 0; i < numPads; ++i)
    {
        // i / padsPerGroup gives each pad its group.
        auto* pad = new SxPadParam (this, i / padsPerGroup, i, i, "Pad " + std::to_string (i + 1));
        pads.push_back (pad);
        // Pads are observed now but take their observedSources slots only at the end, after every
        // observed parameter.
        pad->addObserver (this);
    }

    midiFollowParam = add (new EnumParam (this, "MidiFollow", offOn), true);
    for (int n = 0; n < numGroups; ++n)
        groupIdParams[static_cast<size_t> (n)] = add (new EnumParam (this, "Group ID " + std::to_string (n + 1), offOn), false);

    kitNameParam = add (new HvOneStringParam (this, "Kitname", ""), false);
    padsParam = add (new HvOneStringParam (this, "Pads", "0"), false);
    samplesParam = add (new HvOneStringParam (this, "Samples", "0"), false);
    sizeParam = add (new HvOneStringParam (this, "Size", "0.0 MB"), false);
    polyphonyParam = add (new HvOneStringParam (this, "Polyphony", "0"), false);

    freqParam = add (new SxFreqParam (this, this, "Freq", 20.0f, 20000.0f, 1000.0f), true);
    filterModeParam = add (new SxEnumParam (this, this, "Filter Mode", { "OFF", "LP", "HP", "BP" }), true);
    filterQParam = add (new SxADspParam (this, this, "Filter Q", 0.5f, 10.0f, 0.5f), true);
    filterVelParam = add (new SxPercentParam (this, this, "Filter Vel", 0.0f, 1.0f, 0.0f), true);
    directionParam = add (new SxWaveDirection (this, this, "Direction", { "Fwd", "Rev" }), true);
    coarseParam = add (new SxIntegerParam (this, this, "Coarse", -12.0f, 12.0f, 0.0f), true);
    fineParam = add (new SxIntegerParam (this, this, "Fine", -100.0f, 100.0f, 0.0f), true);
    muteGroupParam = add (new EnumParam (this, "Mute Group", muteGroupItems()), true);
    triggerParam = add (new EnumParam (this, "Trigger", std::vector<std::string> { "One Shot", "Key Hold" }), true);
    outputParam = add (new EnumParam (this, "Output", numberedItems ("ST", 1, numOutputs)), true);
    volumeParam = add (new SxVolParam (this, this, "Volume", 0.0f, 2.0f, 0.0f), true);
    panParam = add (new SxPanParam (this, this, "Pan", 0.0f, 1.0f, 0.0f), true);
    attackParam = add (new SxPercentParam (this, this, "Attack", 0.0f, 1.0f, 0.0f), true);
    releaseParam = add (new SxPercentParam (this, this, "Release", 0.0f, 1.0f, 0.0f), true);
    ampModParam = add (new SxPercentParam (this, this, "Amp Mod", 0.0f, 1.0f, 0.0f), true);
    attackModParam = add (new SxPercentParam (this, this, "Attack Mod", 0.0f, 1.0f, 0.0f), true);
    layerVolParam = add (new SxHSdliderVolumeParam (this, this, "Layer Vol", 0.0f, 2.0f, 1.0f), true);
    layerCoarseParam = add (new SxIntegerParam (this, this, "Layer Coarse", -12.0f, 12.0f, 0.0f), true);
    layerFineParam = add (new SxIntegerParam (this, this, "Layer Fine", -100.0f, 100.0f, 0.0f), true);
    fullLevelParam = add (new EnumParam (this, "Full Level", offOn), true);
    contrastParam = add (new ADspParam (this, "Contrast", 0.0f, 1.0f, 0.5f, 0, 1), false);
    resetParam = add (new SxResetParam (this, "Reset", { "OFF", "Enabled", "ON" }), true);
    midiExportParam = add (new SxMidiExport (this, this, "MIDI Export", offOn), false);
    soloAttackParam = add (new ADspParam (this, "Solo Attack", 0.0f, 50.0f, 4.0f, 0, 1), true);
    soloDecayParam = add (new ADspParam (this, "Solo Decay", 0.0f, 50.0f, 4.0f, 0, 1), true);

    // It starts at the item of the kit the constructor loads, so that it shows the kit
    // the pads hold.
    auto* tuning = new EnumParam (this, "Tuning", std::vector<std::string> { "Just", "Equal" });
    // The default is set before the value, so a later reset goes back to Equal too.
    tuning->setDefaultValue (tuning->indexToValue (SxKit::tuningEqual));
    tuning->setValue (tuning->getDefaultValue());
    tuningParam = add (tuning, true);

    // Each of these edits the selected pad through dispatchPerPad rather than the sampler as a
    // whole.
    perPadParams = { filterModeParam, freqParam, filterQParam, filterVelParam, directionParam, coarseParam,
                     fineParam, muteGroupParam, triggerParam, outputParam, volumeParam, panParam,
                     attackParam, releaseParam, ampModParam, attackModParam };

    for (auto* pad : pads)
        observedSources.push_back (pad);
}

//==============================================================================
SxPadParam* SxSampler::getPad (int index) const noexcept
{
    // Any index outside 0..numPads-1 gives null, which callers check for.
    return index >= 0 && index < numPads ? pads[static_cast<size_t> (index)] : nullptr;
}

SampleFilePool* SxSampler::getPool() const noexcept
{
    return library->getPool();
}

OutputPinS* SxSampler::getOutput (int bus) const noexcept
{
    return bus >= 0 && bus < numOutputs ? outputs[static_cast<size_t> (bus)] : nullptr;
}

int SxSampler::findSourceIndex (const Observable* source) const noexcept
{
    const auto it = std::find (observedSources.begin(), observedSources.end(), source);
    // This is a linear search; -1 means the source is not observed, and an audio-thread change
    // from it is dropped.
    return it != observedSources.end() ? static_cast<int> (it - observedSources.begin()) : -1;
}

//==============================================================================
void SxSampler::update (Observable* source, int code)
{
    // A MIDI-mapped or modulated control changed on the audio thread: its change takes
    // effect in idle, where loading, allocating and editing the pads may run.
    if (AudioContext::isActive())
    {
        const int index = findSourceIndex (source);
        if (index >= 0)
        {
            // Only the latest code of each source is kept: a second change before idle overwrites
            // the first.
            deferredCodes[static_cast<size_t> (index)].store (code, std::memory_order_relaxed);
            // The release store here pairs with the acquire exchange in applyDeferredChanges, so
            // the codes stored before it can be seen there.
            anyDeferred.store (true, std::memory_order_release);
        }
        // On the audio thread nothing below runs.
        return;
    }

    // 1. The global envelope and the tuning.
    if (source == soloAttackParam)
    {
        for (auto* pad : pads)
            pad->setAttack (soloAttackParam->getBaseValue());
    }
    else if (source == soloDecayParam)
    {
        for (auto* pad : pads)
            pad->setRelease (soloDecayParam->getBaseValue());
    }
    else if (source == tuningParam)
    {
        loadBuiltInKit (tuningParam->getIndex() != 0 ? SxKit::tuningEqual : SxKit::tuningJust);
    }
    // 2. The per-pad parameters, then 3. the layer parameters.
    else if (! dispatchPerPad (source, code))
    {
        applyLayerParam (source, code);
    }

    // 4. MIDI follow.
    if (source == midiFollowParam)
    {
        // Steps 1 to 3 pick at most one branch; steps 4 to 8 are separate checks made for every
        // source.
        const bool on = midiFollowParam->getIndex() == 1;
        midiFollow.store (on, std::memory_order_relaxed);
        if (! on)
            for (auto* pad : pads)
                pad->setValue (pad->indexToValue (SxPadParam::stateOff), Notification::valueChanged);
        endSelection();
    }

    auto* pad = dynamic_cast<SxPadParam*> (source);
    // A pad of another sampler that reports to this one is ignored by the pad steps.
    const bool isOurPad = pad != nullptr && pad->getSampler() == this;

    // 5. The group displays.
    if (isOurPad && (code == codeLayerAdded || code == codePadCleared || code == codeLayerChanged))
        updateGroupDisplay (*pad);

    // 6. Full level.
    if (source == fullLevelParam)
    {
        // Each pad gets the new full-level setting.
        const bool on = fullLevelParam->getIndex() == 1;
        for (auto* p : pads)
            p->setFullLevel (on);
    }

    // 7. Pad states.
    if (isOurPad && (code == Notification::valueChanged || code == codeMidiState))
        applyPadState (*pad);

    // 8. Reset.
    if (source == resetParam && resetParam->getIndex() == 2)
    {
        resetKit();
        // The item goes back to OFF straight after the reset. That second update has index 0, so
        // it does not reset again.
        resetParam->setValue (resetParam->indexToValue (0), Notification::valueChanged);
    }
}

bool SxSampler::dispatchPerPad (Observable* source, int code)
{
    const auto it = std::find (perPadParams.begin(), perPadParams.end(), source);
    if (it == perPadParams.end())
        return false;

    // With no pad selected the change is taken and does nothing.
    if (currentPad == -1)
        return true;

    if (source == filterModeParam) handleFilterMode (currentPad, code);
    else if (source == freqParam) handleFreq (currentPad, code);
    else if (source == filterQParam) handleFilterQ (currentPad, code);
    else if (source == filterVelParam) handleFilterVel (currentPad, code);
    else if (source == directionParam) handleDirection (currentPad, code);
    else if (source == coarseParam) handleCoarse (currentPad, code);
    else if (source == fineParam) handleFine (currentPad, code);
    else if (source == muteGroupParam) handleMuteGroup (currentPad);
    else if (source == triggerParam) handleTrigger (currentPad);
    else if (source == outputParam) handleOutput (currentPad);
    else if (source == volumeParam) handleVolume (currentPad, code);
    else if (source == panParam) handlePan (currentPad, code);
    else if (source == attackParam) handleAttack (currentPad, code);
    else if (source == releaseParam) handleRelease (currentPad, code);
    else if (source == ampModParam) handleAmpMod (currentPad, code);
    else if (source == attackModParam) handleAttackMod (currentPad, code);
    return true;
}

void SxSampler::applyLayerParam (Observable* source, int code)
{
    // Only value changes apply, and only with both a pad and a layer selected.
    if (currentPad == -1 || currentLayer == -1 || code != Notification::valueChanged)
        return;

    auto* pad = getPad (currentPad);
    // A stale layer index beyond the pad's layers is ignored.
    if (pad == nullptr || currentLayer >= pad->getNumLayers())
        return;

    bool changed = false;
    if (source == layerVolParam)
        changed = pad->setLayerGain (currentLayer, layerVolParam->getBaseValue());
    else if (source == layerCoarseParam)
        changed = pad->setLayerCoarse (currentLayer, static_cast<int> (layerCoarseParam->getBaseValue()));
    else if (source == layerFineParam)
        changed = pad->setLayerFine (currentLayer, static_cast<int> (layerFineParam->getBaseValue()));

    // The layer gains reach note reception through the play table.
    if (changed)
        publish();
}

void SxSampler::updateGroupDisplay (const SxPadParam& pad)
{
    const int group = pad.getGroup();
    if (group < 0 || group >= numGroups)
        return;

    // The display is on while this pad or any pad of its group holds samples.
    const bool on = pad.hasLayers() || groupHasSamples (group);
    auto* display = groupIdParams[static_cast<size_t> (group)];
    display->setValue (display->indexToValue (on ? 1 : 0), Notification::valueChanged);
}

void SxSampler::applyPadState (SxPadParam& pad)
{
    const int index = pad.getPadIndex();

    // The base class's index is the pad's state item.
    switch (pad.EnumParam::getIndex())
    {
        case SxPadParam::stateMute:
            // Each state acts only on a change, so repeated notifications push no duplicate
            // requests.
            if (! pad.isMuted())
            {
                // The request lets the audio thread mute voices already sounding on this pad.
                voiceRequests.push ({ SxVoiceRequest::mutePad, index });
                pad.setMuted (true);
            }
            break;

        case SxPadParam::stateMuteOff:
            if (pad.isMuted())
            {
                voiceRequests.push ({ SxVoiceRequest::unmutePad, index });
                pad.setMuted (false);
            }
            break;

        case SxPadParam::stateSoloOn:
            if (! pad.isSoloed())
            {
                // The newly muted pads keep the voices they have sounding.
                pad.setMuted (false);
                pad.setSoloed (true);
                for (auto* other : pads)
                    if (! other->isSoloed())
                        other->setMuted (true);
            }
            break;

        case SxPadParam::stateSoloOff:
            if (pad.isSoloed())
            {
                pad.setSoloed (false);
                pad.setMuted (false);
                voiceRequests.push ({ SxVoiceRequest::unmutePad, index });
                // The other pads are unmuted only once the last solo is gone.
                if (! anySoloed())
                    for (auto* other : pads)
                        if (! other->isSoloed())
                            other->setMuted (false);
            }
            break;

        default:
            break;
    }
}

//==============================================================================
void SxSampler::idle()
{
    // Returned tables are deleted before the sweep, so their references no longer count when it
    // checks.
    tables.collect();
    sweepReleased();
    applyDeferredChanges();
    padEvents.drain ([this] (const SxPadEvent& event) { handlePadEvent (event); });
    updateDisplays();

    // Work that called publish inside a batch and got no closing publish goes out here.
    if (publishPending && batchDepth == 0)
        publish();
}

void SxSampler::applyDeferredChanges()
{
    // The flag is cleared before the codes are read. A code stored after that sets it again and is
    // handled in the next idle.
    if (! anyDeferred.exchange (false, std::memory_order_acquire))
        return;

    for (size_t i = 0; i < observedSources.size(); ++i)
    {
        const int code = deferredCodes[i].exchange (-1, std::memory_order_relaxed);
        // Replayed through update on the message thread, where the full handling runs.
        if (code != -1)
            update (observedSources[i], code);
    }
}

void SxSampler::handlePadEvent (const SxPadEvent& event)
{
    auto* pad = getPad (event.pad);
    if (pad == nullptr)
        return;

    if (event.kind == SxPadEvent::voiceMuted)
    {
        // A muted voice is logged like a note-off (1) at its start delay, and the pad state is
        // left as it is.
        noteEvents.add ({ event.pad, 1, event.position });
        return;
    }

    const bool on = event.kind == SxPadEvent::noteOn;
    // The pad follows the note with stateOn or stateOff, tagged codeMidiState.
    pad->setValue (pad->indexToValue (on ? SxPadParam::stateOn : SxPadParam::stateOff), codeMidiState);
    noteEvents.add ({ event.pad, on ? 0 : 1, event.position });

    if (on && event.follow)
        followMidi (*pad, event.velocity);
}

void SxSampler::followMidi (SxPadParam& pad, int velocity)
{
    int layer = -1;
    if (pad.findLayer (velocity, layer))
    {
        // followingMidi is set only while the selection calls run, so they can tell that MIDI made
        // the selection.
        followingMidi = true;
        selectPad (pad.getPadIndex());
        selectLayer (layer);
        followingMidi = false;
    }

    // The pad is notified even when no layer matches the velocity.
    pad.notify (codePadPlayed);
    endSelection();
}

void SxSampler::updateDisplays()
{
    const int voices = activeVoiceCount.load (std::memory_order_relaxed);
    // The text is set only when the count changes, not on every idle.
    if (voices != shownVoices)
    {
        shownVoices = voices;
        polyphonyParam->setText (formatInt (voices));
    }

    // The other statistics are worked out only when something has asked for them.
    if (! statsDue.exchange (false, std::memory_order_relaxed))
        return;

    // The shift gives KiB and the factor 1/1024 gives MiB. For example, 3145728 bytes gives 3072
    // KiB, shown as 3.0 MB.
    const float megabytes = static_cast<float> (library->memoryBytes() >> 10) * 0.0009765625f;
    if (megabytes != shownMegabytes)
    {
        shownMegabytes = megabytes;
        sizeParam->setText (formatText ("%.1f MB", static_cast<double> (megabytes)));
    }

    int numSamples = 0, numLoadedPads = 0;
    for (const auto* pad : pads)
    {
        numSamples += pad->getNumLayers();
        if (pad->hasLayers())
            ++numLoadedPads;
    }

    if (numLoadedPads != statsShownPads)
    {
        statsShownPads = numLoadedPads;
        padsParam->setText (formatInt (numLoadedPads));
    }
    if (numSamples != statsShownSamples)
    {
        statsShownSamples = numSamples;
        samplesParam->setText (formatInt (numSamples));
    }
}

//==============================================================================
SxSampler::Batch::~Batch()
{
    // Batches nest: only the outermost one to close publishes, and only if something asked. For
    // example, three edits inside two nested batches make one table.
    if (--sampler.batchDepth == 0 && sampler.publishPending)
        sampler.publish();
}

void SxSampler::publish()
{
    if (batchDepth > 0)
    {
        // Inside a batch only the request is noted.
        publishPending = true;
        return;
    }
    publishPending = false;

    auto table = std::make_unique<SxPlayTable> (*library, pads);
    // Pending voice resets and pad stops ride on this table and are cleared, so each goes out
    // once.
    table->resetVoices = resetPending;
    table->stopPads = stopsPending;
    resetPending = false;
    stopsPending.reset();

    // Every layered sample the audio thread can reach keeps one reference here until no
    // table and no voice has it, so that the audio thread never drops the last one.
    table->forEachLayered ([this] (LayeredSample& layered) {
        // Each layered sample gets one reference from handedOver however many tables list it.
        if (std::find (handedOver.begin(), handedOver.end(), &layered) == handedOver.end())
        {
            layered.addRef();
            handedOver.push_back (&layered);
        }
    });

    tables.offer (std::move (table));
    // Collecting and sweeping at once frees an older table as soon as the audio thread has given
    // it back.
    tables.collect();
    sweepReleased();
}

void SxSampler::sweepReleased()
{
    // Only tables and voices add references to a handed-over layered sample; with all
    // of them gone, ours is the last and nobody can take another.
    handedOver.erase (std::remove_if (handedOver.begin(), handedOver.end(),
                                      [] (LayeredSample* layered) {
                                          // A count of 1 is handedOver's own reference, so it can
                                          // go.
                                          if (layered->getRefCount() != 1)
                                              return false;
                                          layered->release();
                                          return true;
                                      }),
                      handedOver.end());
}

void SxSampler::requestStop (int padKey)
{
    // An out-of-range pad is ignored and publishes nothing.
    if (padKey < 0 || padKey >= numPads)
        return;

    stopsPending.set (static_cast<size_t> (padKey));
    // The stop reaches the audio thread with the next table taken; inside a batch it waits for the
    // batch's end.
    publish();
}

void SxSampler::requestVoiceReset()
{
    resetPending = true;
    publish();
}

void SxSampler::removeFromLibrary (int padKey)
{
    // Entry 0 is the default set; publishing makes the audio thread stop finding the pad there.
    library->removeFromDefault (padKey);
    publish();
}

bool SxSampler::addSampleToLibrary (const std::string& name, int padKey, float gain, float pan, int low, int high,
                                    int first, int last)
{
    auto* pool = library->getPool();
    if (pool == nullptr)
        return false;

    // What the audio thread may be playing stays as it is: the pad starts afresh.
    if (auto* set = library->findEntry (0))
        if (auto* layered = set->find (padKey))
            if (std::find (handedOver.begin(), handedOver.end(), layered) != handedOver.end())
                set->remove (padKey);

    PlxFileWrapper* pooled = nullptr;
    // A name the pool already holds is shared from the pool; any other is read from disk.
    const int kind = pool->find (name, pooled) ? Sample::loadFromPoolShared : Sample::loadFromDisk;
    // Linear gain becomes dB, with 0 held to 1e-24 so the log stays finite. For example, 0.5 gives
    // about -6.02 dB and 0 gives -480 dB.
    const double gainDb = 20.0 * std::log10 (std::max (1.0e-24, static_cast<double> (gain)));

    // Pan 0..1 becomes -1..1, so 0.5 is centre.
    const bool added = library->addSample (kind, padKey, name, gainDb, low, high, (pan - 0.5f) * 2.0f, first, last);
    if (added)
        notify (codeLayerAdded);

    // A table is published even when the add failed, since the pad may have been removed above.
    publish();
    return added;
}

void SxSampler::panLibrarySamples (int padKey, float pan)
{
    auto* set = library->findEntry (0);
    if (set == nullptr)
        return;

    if (auto* layered = set->lookup (padKey))
    {
        // The pan is set on the existing sample objects; no new table is published.
        const float shaped = SampleSet::shapePan ((pan - 0.5f) * 2.0f);
        for (const auto& sample : layered->getLayers())
            sample->setPan (shaped);
    }
}

} // namespace velta
