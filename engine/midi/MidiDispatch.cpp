/*
 * Drives the engine root's MIDI dispatch. A non-root module forwards the block to its root. The
 * root, under its MIDI list lock, copies the receiver list, filters and orders the block's events,
 * and walks the queue, handling each NRPN run as one event and decoding the others. Each
 * controller, note or NRPN first completes an armed MIDI learn, then reaches the receivers that
 * want it and the parameters the assignment index lists for its channel and number. A completed
 * learn is written into the current preset and marks the patch file for saving on idle.
 */
#include "engine/midi/MidiDispatch.h"

#include "engine/graph/AudioContext.h"
#include "engine/graph/CompoundModule.h"
#include "engine/midi/MidiPreferences.h"
#include "engine/midi/MidiReceiver.h"

namespace velta
{

MidiChannelFilter MidiChannelFilter::fromPreferences()
{
    auto& prefs = MidiPreferences::instance();
    MidiChannelFilter filter;
    // Each channel is loaded on its own with relaxed order.
    filter.channel = prefs.midiCh.load (std::memory_order_relaxed);
    filter.bankChannel = prefs.midiBankCh.load (std::memory_order_relaxed);
    filter.presetChannel = prefs.midiPresetCh.load (std::memory_order_relaxed);
    return filter;
}

void CompoundModule::handleMidi (const MidiEvent* events, int numEvents)
{
    // Only the root's queue, lists and index are used; a child hands the whole block on and does
    // no work of its own.
    if (! isRoot())
    {
        if (auto* root = getRootCompound())
            root->handleMidi (events, numEvents);
        return;
    }

    if (events == nullptr || numEvents <= 0)
        return;

    // The lock is held for the whole block, so the receiver list and the assignment index cannot
    // change during the dispatch; being recursive, it can be taken again on this thread by code
    // the dispatch calls.
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    const AudioContext::Scope audio;

    // Receivers added or removed during the call take effect with the next block.
    midiState.receivers.assign (midiReceivers.begin(), midiReceivers.end());
    orderMidiEvents (events, numEvents, MidiChannelFilter::fromPreferences(), midiState.queue);

    const auto& queue = midiState.queue;
    const int n = static_cast<int> (queue.size());
    for (int i = 0; i < n;)
    {
        // A sequence length of 0 means no NRPN starts at i. Example: CC 99, CC 98, CC 6 gives
        // length 3, and i jumps past all three events.
        const NrpnSequence nrpn = readNrpnSequence (queue.data(), n, i);
        if (nrpn.length > 0)
        {
            dispatchNrpn (nrpn);
            i += nrpn.length;
        }
        else
        {
            dispatchMidiEvent (queue[static_cast<size_t> (i)]);
            ++i;
        }
    }
}

void CompoundModule::dispatchNrpn (const NrpnSequence& nrpn)
{
    // Passing noController as the controller makes the learn store the NRPN number.
    completeMidiLearn (nrpn.channel, ADspParam::noController, nrpn.number);

    // midiState.params is cleared and refilled for every event.
    midiAssignments.findNrpnParams (nrpn.channel, nrpn.number, midiState.params);
    for (ADspParam* param : midiState.params)
        param->receiveNrpn (nrpn.channel, nrpn.number, nrpn.data);
}

void CompoundModule::dispatchMidiEvent (const MidiEvent& e)
{
    const MidiMessage message = MidiMessage::decode (e.status, e.data1, e.data2, e.position);
    const int channel = message.channel;

    switch (message.kind)
    {
        case MidiMessage::programChange:
            for (MidiReceiver* receiver : midiState.receivers)
                if (receiver->wantsProgramChanges())
                    receiver->receiveMidi (message, false);
            break;

        case MidiMessage::controller:
        {
            const int controller = message.data1;
            // The learn completes before the lookup below.
            completeMidiLearn (channel, controller, -1);

            for (MidiReceiver* receiver : midiState.receivers)
                if (receiver->wantsControllers())
                    receiver->receiveMidi (message, false);

            midiAssignments.findControllerParams (channel, controller, midiState.params);
            for (ADspParam* param : midiState.params)
                param->receiveCc (channel, controller, message.data2);
            break;
        }

        case MidiMessage::pitchBend:
            for (MidiReceiver* receiver : midiState.receivers)
                if (receiver->wantsNotes())
                    receiver->receiveMidi (message, false);
            break;

        case MidiMessage::noteOff:
        case MidiMessage::noteOn:
        {
            // Notes share the controller field and table as 128 + note. Example: note 60 gives key
            // 188.
            const int key = 128 + message.data1;
            // A note-off is passed on as velocity 0, which receiveNote treats as the release of
            // the note.
            const int velocity = message.kind == MidiMessage::noteOff ? 0 : message.data2;

            // Key 255 (note 127) reads as "no controller": it cannot be learned.
            if (key != ADspParam::noController)
                completeMidiLearn (channel, key, -1);

            // Note 127's key 255 matches no parameter, because a parameter whose controller is 255
            // is never filed in the controller table.
            midiAssignments.findControllerParams (channel, key, midiState.params);
            for (ADspParam* param : midiState.params)
                param->receiveNote (channel, key, velocity);

            // The first receiver that takes the note ends the first pass. If none takes it, a
            // second pass offers it again with secondPass set, and again stops at the first taker.
            bool taken = false;
            for (MidiReceiver* receiver : midiState.receivers)
                if (receiver->wantsNotes() && receiver->receiveMidi (message, false))
                {
                    taken = true;
                    break;
                }

            if (! taken)
                for (MidiReceiver* receiver : midiState.receivers)
                    if (receiver->wantsNotes() && receiver->receiveMidi (message, true))
                        break;
            break;
        }

        default:
            break; // aftertouch and system messages
    }
}

void CompoundModule::completeMidiLearn (int channel, int controller, int nrpn)
{
    // A learn armed without a parameter stays armed.
    ADspParam* param = learnParam;
    // Without an armed learn or a parameter, nothing is changed and nothing is notified.
    if (! learnArmed || param == nullptr)
        return;

    const auto ch = static_cast<uint8_t> (channel);
    // The channel field is shared, so a controller or note learn stores -1 as the NRPN, and an
    // NRPN learn stores noController as the controller.
    if (nrpn < 0)
        param->setMidiAssignment (channel, controller, -1);
    else
        param->setMidiAssignment (channel, ADspParam::noController, nrpn);

    const std::string name = param->getName();
    // The current preset is changed only under the preset guard. With no current preset, only the
    // parameter's assignment changes.
    presetState.guard.withLock ([&] {
        if (CmPreset* current = getEnginePresets().getCurrentPreset())
        {
            if (nrpn < 0)
            {
                current->setParamCc (name, ch, static_cast<uint8_t> (controller));
                current->setParamNrpn (name, ch, -1);
            }
            else
            {
                current->setParamNrpn (name, ch, static_cast<int16_t> (nrpn));
                current->setParamCc (name, ch, ADspParam::noController);
            }
        }
    });

    // The learn is cancelled once it is written, so the next event does not learn again.
    cancelMidiLearn();

    // The patch file keeps the channels' assignments, but it is not written here on the
    // audio thread: the next idle writes it.
    midiState.patchSavePending.store (true);
    notify (Notification::midiLearnDone);
}

} // namespace velta
