// The sixteen per-pad setting handlers: each stores its parameter's new value in the
// current pad and, unless MIDI follow is moving the selection, in every selected pad,
// as the same value or as the same offset (or ratio) to where that pad started; then it
// sets the parameter's information text to one line per pad changed. Message thread.

#include "sampler/pads/SxSampler.h"

#include "engine/files/TextNumbers.h"
#include "engine/model/ParamKinds.h"
#include "sampler/pads/SxParams.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace velta
{

namespace
{
    bool passesGate (int code)
    {
        return code == Notification::valueChanged || code == SxSampler::codeRedisplay;
    }
} // namespace

// A pad setting as the additive handlers see it.
struct SxSampler::PadField
{
    std::function<float (const SxPadParam&)> get;
    std::function<void (SxPadParam&, float)> store;     // refuses what the pad refuses
};

std::string SxSampler::lineFor (const SxPadParam& pad, const std::string& valueText) const
{
    return pad.displayName() + " " + valueText;
}

void SxSampler::setInfoLines (ADspParam& param, const std::map<int, std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line.second + "\n";
    if (! text.empty())
        text.pop_back();
    param.setInfoText (text);
}

void SxSampler::editRelative (int padIndex, int code, ADspParam& param, const PadField& field)
{
    auto& pad = *getPad (padIndex);
    field.store (pad, param.getBaseValue());
    const float offset = field.get (pad) - field.get (editPad);
    if (! passesGate (code))
        return;

    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, param.valueToText (param.getValue (0)));
    if (followingMidi)
        return;

    for (size_t i = 0; i < selection.size() && i < selectionSnapshots.size(); ++i)
    {
        auto* selected = selection[i];
        if (selected == nullptr)
            continue;

        field.store (*selected, field.get (*selectionSnapshots[i]) + offset);
        lines[selected->getPadIndex()] = lineFor (*selected, param.valueToText (field.get (*selected)));
    }
    setInfoLines (param, lines);
}

void SxSampler::queueFilterForCurrentPad (int padIndex)
{
    voiceRequests.push ({ SxVoiceRequest::setFilter, padIndex, freqParam->getBaseValue(), filterQParam->getBaseValue() });
}

//==============================================================================
void SxSampler::handleFreq (int padIndex, int code)
{
    queueFilterForCurrentPad (padIndex);
    editRelative (padIndex, code, *freqParam,
                  { [] (const SxPadParam& p) { return p.getFilterFreq(); }, [] (SxPadParam& p, float x) { p.setFilterFreq (x); } });
}

void SxSampler::handleFilterQ (int padIndex, int code)
{
    queueFilterForCurrentPad (padIndex);
    editRelative (padIndex, code, *filterQParam,
                  { [] (const SxPadParam& p) { return p.getFilterQ(); }, [] (SxPadParam& p, float x) { p.setFilterQ (x); } });
}

void SxSampler::handleFilterVel (int padIndex, int code)
{
    editRelative (padIndex, code, *filterVelParam,
                  { [] (const SxPadParam& p) { return p.getFilterVel(); }, [] (SxPadParam& p, float x) { p.setFilterVel (x); } });
}

void SxSampler::handleFine (int padIndex, int code)
{
    editRelative (padIndex, code, *fineParam,
                  { [] (const SxPadParam& p) { return p.getFine(); }, [] (SxPadParam& p, float x) { p.setFine (x); } });
}

void SxSampler::handlePan (int padIndex, int code)
{
    editRelative (padIndex, code, *panParam,
                  { [] (const SxPadParam& p) { return p.getPan(); }, [] (SxPadParam& p, float x) { p.setPan (x); } });
}

void SxSampler::handleAttack (int padIndex, int code)
{
    editRelative (padIndex, code, *attackParam,
                  { [] (const SxPadParam& p) { return p.getAttack(); }, [] (SxPadParam& p, float x) { p.setAttack (x); } });
}

void SxSampler::handleRelease (int padIndex, int code)
{
    editRelative (padIndex, code, *releaseParam,
                  { [] (const SxPadParam& p) { return p.getRelease(); }, [] (SxPadParam& p, float x) { p.setRelease (x); } });
}

void SxSampler::handleAmpMod (int padIndex, int code)
{
    editRelative (padIndex, code, *ampModParam,
                  { [] (const SxPadParam& p) { return p.getAmpMod(); }, [] (SxPadParam& p, float x) { p.setAmpMod (x); } });
}

void SxSampler::handleAttackMod (int padIndex, int code)
{
    editRelative (padIndex, code, *attackModParam,
                  { [] (const SxPadParam& p) { return p.getAttackMod(); }, [] (SxPadParam& p, float x) { p.setAttackMod (x); } });
}

void SxSampler::handleCoarse (int padIndex, int code)
{
    auto& pad = *getPad (padIndex);
    const float value = coarseParam->getBaseValue();
    const int rounded = static_cast<int> (std::lround (coarseParam->getStoredValue()));
    pad.setCoarse (rounded, value);

    const float offset = pad.getCoarse() - editPad.getCoarse();
    if (! passesGate (code))
        return;

    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, coarseParam->valueToText (coarseParam->getValue (0)));
    if (followingMidi)
        return;

    for (size_t i = 0; i < selection.size() && i < selectionSnapshots.size(); ++i)
    {
        auto* selected = selection[i];
        if (selected == nullptr)
            continue;

        const float x = selectionSnapshots[i]->getCoarse() + offset;
        selected->setCoarse (static_cast<int> (x), x);
        lines[selected->getPadIndex()] = lineFor (*selected, formatInt (static_cast<int> (selected->getCoarse())));
    }
    setInfoLines (*coarseParam, lines);
}

void SxSampler::handleVolume (int padIndex, int code)
{
    auto& pad = *getPad (padIndex);
    pad.setVolume (volumeParam->getBaseValue());

    const float reference = editPad.getVolume();
    const float ratio = (pad.getVolume() - reference) / (reference != 0.0f ? reference : 0.001f) + 1.0f;
    if (! passesGate (code))
        return;

    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, volumeParam->valueToText (volumeParam->getValue (0)));
    if (followingMidi)
        return;

    for (size_t i = 0; i < selection.size() && i < selectionSnapshots.size(); ++i)
    {
        auto* selected = selection[i];
        if (selected == nullptr)
            continue;

        // A redisplay builds the lines but changes no selected pad.
        const float x = selectionSnapshots[i]->getVolume() * ratio;
        if (code == Notification::valueChanged)
            selected->setVolume (x);
        lines[selected->getPadIndex()] = lineFor (*selected, SxVolParam::gainText (selected->getVolume()));
    }
    setInfoLines (*volumeParam, lines);
}

//==============================================================================
// The enum members store an item index; Filter Mode and Direction pass the same gate
// as the others, Mute Group, Trigger and Output none.

void SxSampler::handleFilterMode (int padIndex, int code)
{
    auto& pad = *getPad (padIndex);
    const int item = filterModeParam->getIndex (true);
    const float value = filterModeParam->getBaseValue();
    pad.setFilterType (item, value);
    if (! passesGate (code))
        return;

    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, filterModeParam->getValueText());
    if (followingMidi)
        return;

    for (auto* selected : selection)
        if (selected != nullptr)
        {
            selected->setFilterType (item, value);
            lines[selected->getPadIndex()] = lineFor (*selected, filterModeParam->getItemText (item));
        }
    setInfoLines (*filterModeParam, lines);
}

void SxSampler::handleDirection (int padIndex, int code)
{
    auto& pad = *getPad (padIndex);
    const int item = directionParam->getIndex (true);
    pad.setReverse (item != 0);
    if (code != codeDirection && code != codeRedisplay)
        return;

    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, directionParam->getValueText());
    if (followingMidi)
        return;

    for (auto* selected : selection)
        if (selected != nullptr)
        {
            selected->setReverse (item != 0);
            lines[selected->getPadIndex()] = lineFor (*selected, directionParam->getItemText (item));
        }
    setInfoLines (*directionParam, lines);
}

void SxSampler::handleMuteGroup (int padIndex)
{
    auto& pad = *getPad (padIndex);
    const int item = muteGroupParam->getIndex (true);
    pad.setMuteGroup (item);

    const std::string text = muteGroupParam->getValueText();
    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, text);
    if (followingMidi)
        return;

    for (auto* selected : selection)
        if (selected != nullptr)
        {
            selected->setMuteGroup (item);
            lines[selected->getPadIndex()] = lineFor (*selected, text);
        }
    setInfoLines (*muteGroupParam, lines);
}

void SxSampler::handleTrigger (int padIndex)
{
    auto& pad = *getPad (padIndex);
    const int item = triggerParam->getIndex (true);
    pad.setTrigger (item);

    const std::string text = triggerParam->getValueText();
    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, text);
    if (followingMidi)
        return;

    for (auto* selected : selection)
        if (selected != nullptr)
        {
            selected->setTrigger (item);
            lines[selected->getPadIndex()] = lineFor (*selected, text);
        }
    setInfoLines (*triggerParam, lines);
}

void SxSampler::handleOutput (int padIndex)
{
    auto& pad = *getPad (padIndex);
    pad.setOutput (outputParam->getIndex (true));
    const int current = pad.getOutput();

    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (pad, outputParam->getValueText());
    if (followingMidi)
        return;

    for (size_t i = 0; i < selection.size() && i < selectionSnapshots.size(); ++i)
    {
        auto* selected = selection[i];
        if (selected == nullptr)
            continue;

        selected->setOutput (current + selectionSnapshots[i]->getOutput() - editPad.getOutput());
        lines[selected->getPadIndex()] = lineFor (*selected, outputParam->getItemText (selected->getOutput()));
    }
    setInfoLines (*outputParam, lines);
}

} // namespace velta
