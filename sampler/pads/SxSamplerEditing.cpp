// The pad sampler's editing state: the pad and layer being edited, the selection of
// further pads that follow the edits, and the operations over all pads. Message thread.

#include "sampler/pads/SxSampler.h"

#include "engine/model/ParamKinds.h"

#include <algorithm>
#include <cmath>

namespace velta
{

// The pad sampler's editing state. Selecting a pad copies its settings into editPad and pushes
// each one into the per-pad parameters with a value-changed notification; selecting a layer does
// the same for the layer parameters. The selection holds further pads, each with a snapshot copied
// when it joined, kept at matching positions in selection and selectionSnapshots. Group edit is
// switched on while the selection is non-empty. Clearing all pads runs inside a Batch, so the
// library is published once.
void SxSampler::selectPad (int index)
{
    auto* pad = getPad (index);
    // Reselecting the current pad, or an index for which getPad answers null, changes nothing.
    if (index == currentPad || pad == nullptr)
        return;

    currentPad = index;
    editPad.copySettings (*pad);

    const auto set = [] (ADspParam* param, float value) { param->setValue (value, Notification::valueChanged); };
    // The second set truncates whatever the parameter stored from the first, so the value ends
    // whole; for example, a coarse of 2.7 becomes 2.
    const auto setWhole = [&set] (ADspParam* param, float value) {
        set (param, std::trunc (value));
        param->setValue (std::trunc (param->getStoredValue()), Notification::valueChanged);
    };

    // Direction is an enum: index 1 for reverse, 0 for forward, mapped to the parameter's value.
    set (directionParam, directionParam->indexToValue (pad->isReverse() ? 1 : 0));
    set (filterModeParam, pad->getFilterModeValue());
    set (freqParam, pad->getFilterFreq());
    set (filterQParam, pad->getFilterQ());
    set (filterVelParam, pad->getFilterVel());
    set (filterVelParam, pad->getFilterVel());
    setWhole (coarseParam, pad->getCoarse());
    setWhole (fineParam, pad->getFine());
    set (muteGroupParam, muteGroupParam->indexToValue (pad->getMuteGroup()));
    set (triggerParam, triggerParam->indexToValue (pad->getTrigger()));
    set (outputParam, outputParam->indexToValue (pad->getOutput()));
    set (volumeParam, pad->getVolume());
    set (panParam, pad->getPan());
    set (attackParam, pad->getAttack());
    set (releaseParam, pad->getRelease());
    set (ampModParam, pad->getAmpMod());
    set (attackModParam, pad->getAttackMod());
}

bool SxSampler::selectLayer (int index)
{
    // Cleared first, so a failed selection leaves no layer selected.
    currentLayer = -1;

    auto* pad = getPad (currentPad);
    const auto* layer = pad != nullptr ? pad->getLayer (index) : nullptr;
    if (layer == nullptr)
        return false;

    currentLayer = index;
    layerVolParam->setValue (layer->gain, Notification::valueChanged);
    for (auto* param : { layerCoarseParam, layerFineParam })
    {
        // The loop variable picks the layer's coarse or fine value; both are then made whole, as
        // in selectPad.
        const float value = param == layerCoarseParam ? static_cast<float> (layer->coarse) : static_cast<float> (layer->fine);
        param->setValue (std::trunc (value), Notification::valueChanged);
        param->setValue (std::trunc (param->getStoredValue()), Notification::valueChanged);
    }
    // Both redisplays come after both values are set.
    layerCoarseParam->notify (codeRedisplay);
    layerFineParam->notify (codeRedisplay);
    return true;
}

void SxSampler::addToSelection (SxPadParam* pad)
{
    if (currentPad == -1 || pad == nullptr)
        return;

    // The first pad to join refreshes editPad from the current pad.
    if (selection.empty())
        editPad.copySettings (*getPad (currentPad));

    // A pad already selected is not added twice. Its snapshot is a copy taken now, which the
    // per-pad handlers edit against.
    if (std::find (selection.begin(), selection.end(), pad) == selection.end())
    {
        selection.push_back (pad);
        selectionSnapshots.push_back (std::make_unique<SxPadParam> (*pad));
    }

    setGroupEdit (! selection.empty());
}

void SxSampler::removeFromSelection (SxPadParam* pad)
{
    // it.base() points one past the found element: found at index 2, base is begin+3, distance 3,
    // minus 1 gives 2. Both vectors share that position.
    const auto it = std::find (selection.rbegin(), selection.rend(), pad);
    if (it != selection.rend())
    {
        const auto position = std::distance (selection.begin(), it.base()) - 1;
        selection.erase (selection.begin() + position);
        selectionSnapshots.erase (selectionSnapshots.begin() + position);
    }

    setGroupEdit (! selection.empty());
}

void SxSampler::clearSelection()
{
    selection.clear();
    selectionSnapshots.clear();
    setGroupEdit (false);
}

void SxSampler::endSelection()
{
    if (selection.empty())
        return;

    // Every pad is notified, not only the selected ones, before the selection is dropped.
    for (auto* pad : pads)
        pad->notify (codeSelectionEnded);
    clearSelection();
}

void SxSampler::setGroupEdit (bool on)
{
    for (auto* param : perPadParams)
        param->setGroupEdit (on);
}

bool SxSampler::anySoloed() const
{
    return std::any_of (pads.begin(), pads.end(), [] (const SxPadParam* pad) { return pad->isSoloed(); });
}

bool SxSampler::groupHasSamples (int group) const
{
    // A group outside 0..numGroups-1 answers false.
    if (group < 0 || group >= numGroups)
        return false;

    return std::any_of (pads.begin(), pads.end(),
                        [group] (const SxPadParam* pad) { return pad->getGroup() == group && pad->hasLayers(); });
}

void SxSampler::setKitName (const std::string& text)
{
    kitNameParam->setText (text);
}

void SxSampler::clearAllPads()
{
    {
        // The Batch ends at this block's close, so the library is published once, before the
        // selection is cleared.
        const Batch batch (*this);
        for (auto* pad : pads)
            pad->clear();
    }
    clearSelection();
}

void SxSampler::resetKit()
{
    // Layer parameters return to volume 1 and coarse and fine 0, then the kit name and every pad
    // are cleared.
    layerVolParam->setValue (1.0f, Notification::valueChanged);
    for (auto* param : { layerCoarseParam, layerFineParam })
    {
        param->setValue (0.0f, Notification::valueChanged);
        param->setValue (std::trunc (param->getStoredValue()), Notification::valueChanged);
    }
    setKitName ("");
    clearAllPads();
}

} // namespace velta
