#include "engine/graph/CompoundModule.h"

#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "engine/graph/EngineHooks.h"
#include "engine/model/ParamKinds.h"
#include "platform/CheckedXml.h"

#include <juce_core/juce_core.h>

#include <string_view>

namespace velta
{

namespace
{
// Only these products take stored values; other engines get module state and texts.
bool productTakesValues (const std::string& product) { return product == "VELTA" || product == "VELTA-RIM"; }

// Values a preset never sets: global settings, and "AFB".
bool isNeverSet (std::string_view name)
{
    using namespace std::string_view_literals;
    return name == "AFB"sv || name == "MasterTempo"sv || name == "Grand Master"sv || name == "Master Speed"sv;
}

bool belongsToPresetController (const ADspParam& param)
{
    const ADspModule* owner = param.getOwner();
    return owner != nullptr && EngineHooks::isPresetController (*owner);
}

const std::string& nameOf (const ADspParam& param) { return param.getName(); }
} // namespace

void CompoundModule::applyPreset (CmPreset* preset)
{
    if (! isRoot())
    {
        if (auto* root = getRootCompound())
            root->applyPreset (preset);
        return;
    }

    // Another application running (autoplay on the audio thread while the message
    // thread drains, say) gets this preset queued instead of a race on the current one.
    if (preset == nullptr || ! presetState.guard.beginApply (preset))
        return;

    applyMarkedPreset (*preset);
    presetState.guard.endApply();
}

void CompoundModule::applyMarkedPreset (CmPreset& preset)
{
    auto& state = presetState;
    setPresetBeingApplied (true);

    // The choice and the copies in one step under the guard: a MIDI learn may write the
    // current preset from the audio thread meanwhile.
    state.guard.withLock ([&] {
        for (CmPreset* other : getEnginePresets().getPresets())
            if (other != nullptr)
                other->setSelected (false);
        preset.setSelected (true);
        getEnginePresets().setCurrentPreset (&preset);

        state.values = preset.getParamsRef();
        state.texts = preset.getStrParams();
        state.moduleState = preset.getXmlState();
    });

    // The published list as it stands now, whichever thread this is.
    const auto published = getPublishedParams();
    const auto& params = *published;

    for (ADspParam* param : params)
        if (param != nullptr && param->isSelected())
            param->setSelected (false);

    // Module state first: the universe may arm crossfades that the values then feed.
    // A state the checked reader refuses (a damaged preset file) is skipped.
    if (! state.moduleState.empty())
        if (const auto parsed = parseXmlText (state.moduleState))
            readXml (*parsed.root);

    const auto renames = ADspConnectable::getRenameCount();
    if (published != state.indexedList || renames != state.indexedRenameCount)
    {
        state.names.update (params, nameOf);
        state.indexedList = published;
        state.indexedRenameCount = renames;
    }

    if (productTakesValues (productName))
    {
        for (const CmPresetParam& stored : state.values)
        {
            const std::string& name = stored.getName();
            if (isNeverSet (name))
                continue;

            // Only the first parameter of a name counts, also when it is the Preset
            // Controller's own (which a preset never sets).
            const int index = state.names.first (name);
            if (index < 0)
                continue;

            ADspParam* param = params[static_cast<size_t> (index)];
            if (belongsToPresetController (*param))
                continue;

            if (param->isActive())
                param->setValue (stored.getValue(), Notification::valueChanged);

            // Only an assignment that differs touches the root's MIDI lists.
            if (presetMidi)
                param->setMidiAssignment (stored.getMidiChannel(), stored.getMidiController(), stored.getMidiNrpnNumber());
        }
    }

    for (const CmPresetStrParam& stored : state.texts)
        for (int index = state.names.first (stored.getName()); index >= 0; index = state.names.next (index))
        {
            ADspParam* param = params[static_cast<size_t> (index)];
            if (belongsToPresetController (*param))
                continue;
            if (auto* text = dynamic_cast<StringParam*> (param))
                text->setText (stored.getText(), false);
        }

    notify (Notification::presetApplied);
    setPresetBeingApplied (false);
}

void CompoundModule::selectPreset (int index, bool atOnce)
{
    if (CmPreset* preset = getPreset (index))
        queuePreset (preset, atOnce);
}

void CompoundModule::queuePreset (CmPreset* preset, bool atOnce)
{
    if (! isRoot())
    {
        if (auto* root = getRootCompound())
            root->queuePreset (preset, atOnce);
        return;
    }

    if (preset == nullptr)
        return;

    if (atOnce)
        applyPreset (preset);
    else
        presetState.guard.enqueue (preset);
}

std::vector<CmPreset*> CompoundModule::getPresets() const
{
    auto* root = isRoot() ? this : const_cast<CompoundModule*> (this)->getRootCompound();
    return root != nullptr ? root->getEnginePresets().getPresets() : std::vector<CmPreset*>();
}

CmPreset* CompoundModule::getPreset (int index) const
{
    auto* root = isRoot() ? this : const_cast<CompoundModule*> (this)->getRootCompound();
    return root != nullptr ? root->getEnginePresets().getPresetAt (index) : nullptr;
}

void CompoundModule::forgetPreset (const CmPreset* preset)
{
    if (! isRoot())
    {
        if (auto* root = getRootCompound())
            root->forgetPreset (preset);
        return;
    }

    if (preset == nullptr)
        return;

    presetState.guard.forget (preset, [&] {
        auto& store = getEnginePresets();
        if (store.getCurrentPreset() == preset)
            store.setCurrentPreset (nullptr);
    });
}

void CompoundModule::forgetBank (const CmPresetBank* bank)
{
    if (! isRoot())
    {
        if (auto* root = getRootCompound())
            root->forgetBank (bank);
        return;
    }

    if (bank == nullptr)
        return;

    for (CmPreset* preset : bank->getPresets())
        forgetPreset (preset);

    presetState.guard.withLock ([&] {
        auto& store = getEnginePresets();
        if (store.getCurrentBank() == bank)
            store.setCurrentBank (nullptr);
    });
}

void CompoundModule::forgetAllPresets()
{
    if (! isRoot())
    {
        if (auto* root = getRootCompound())
            root->forgetAllPresets();
        return;
    }

    presetState.guard.forgetAll ([&] {
        auto& store = getEnginePresets();
        store.setCurrentPreset (nullptr);
        store.setCurrentBank (nullptr);
    });
}

void CompoundModule::clearPresetsAndBanks()
{
    getEnginePresets().clearPresetsAndBanks ([this] (CmPreset* preset) { forgetPreset (preset); });
}

void CompoundModule::drainPendingPresets()
{
    // The root drains once its modules (nested compounds among them) have idled.
    if (! isRoot())
        return;

    if (midiState.patchSavePending.exchange (false))
        if (MidiLearnSaveHook save = getMidiLearnSaveHook())
            save (*this);

    auto& guard = presetState.guard;
    if (! guard.startDrain())
        return;

    while (CmPreset* preset = guard.nextForDrain())
    {
        applyMarkedPreset (*preset);
        guard.endApply();
    }
}

} // namespace velta
