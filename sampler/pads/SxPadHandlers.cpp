// The sixteen per-pad setting handlers: each stores its parameter's new value in the
// current pad and, unless MIDI follow is moving the selection, in every selected pad,
// as the same value or as the same offset (or ratio) to where that pad started; then it
// sets the parameter's information text to one line per pad changed. Message thread.

#include "sampler/pads/SxSampler.h"

#include "engine/files/TextNumbers.h"
#include "engine/model/ParamKinds.h"
#include "sampler/pads/SxParams.h"

#include <cmath>

namespace velta
{

namespace
{
    // Whether a notification may spread an edit to the selected pads: only a value change or a
    // redisplay; any other code updates the current pad alone.
    bool passesGate (int code)
    {
        return code == Notification::valueChanged || code == SxSampler::codeRedisplay;
    }
} // namespace

// A pad setting as the additive handlers see it.
struct SxSampler::PadField
{
    // How the additive handlers read and write one pad setting, so editRelative can serve any of
    // them.
    std::function<float (const SxPadParam&)> get;
    std::function<void (SxPadParam&, float)> store;     // refuses what the pad refuses
};

std::string SxSampler::lineFor (const SxPadParam& pad, const std::string& valueText) const
{
    return pad.displayName() + " " + valueText;
}

// Keyed by pad index, so the lines come out in pad order with one line per pad; the last newline
// is dropped, and no lines give empty text.
void SxSampler::setInfoLines (ADspParam& param, const std::map<int, std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line.second + "\n";
    if (! text.empty())
        text.pop_back();
    param.setInfoText (text);
}

void SxSampler::editSelection (int padIndex, ADspParam& param, const std::string& currentText, const SelectedEdit& edit,
                               const LineText& text)
{
    // The current pad's line is always built; while MIDI follow moves the selection, no selected
    // pad changes and the info text is left as it was.
    std::map<int, std::string> lines;
    lines[padIndex] = lineFor (*getPad (padIndex), currentText);
    if (followingMidi)
        return;

    // Selection and snapshots pair up by position, and the shorter of the two sets the count; a
    // null entry keeps its slot so the pairing does not shift.
    for (size_t i = 0; i < selection.size() && i < selectionSnapshots.size(); ++i)
    {
        auto* selected = selection[i];
        if (selected == nullptr)
            continue;

        // Each edit starts from the snapshot, not the pad's present value, so successive changes
        // do not pile up.
        edit (*selected, *selectionSnapshots[i]);
        lines[selected->getPadIndex()] = lineFor (*selected, text (*selected));
    }
    setInfoLines (param, lines);
}

void SxSampler::editRelative (int padIndex, int code, ADspParam& param, const PadField& field)
{
    auto& pad = *getPad (padIndex);
    // The current pad is stored before the gate, so it follows every notification.
    field.store (pad, param.getBaseValue());
    // The pad is read back after storing, so a value it refused does not spread. Example: editPad
    // at 1000 and the pad now at 1200 give an offset of 200; a selected snapshot of 500 becomes
    // 700, and a later move to 1300 makes it 800, not 1000.
    const float offset = field.get (pad) - field.get (editPad);
    if (! passesGate (code))
        return;

    // The current pad's text comes from the parameter's value; each selected pad's text comes from
    // its stored setting.
    editSelection (
        padIndex, param, param.valueToText (param.getValue (0)),
        [&field, offset] (SxPadParam& selected, const SxPadParam& snapshot) { field.store (selected, field.get (snapshot) + offset); },
        [&field, &param] (const SxPadParam& selected) { return param.valueToText (field.get (selected)); });
}

// Voices get the filter as a queued request carrying both frequency and Q, so a change to either
// resends the pair.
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
    // Coarse is stored both as a rounded whole number from the stored value and as the base value.
    pad.setCoarse (static_cast<int> (std::lround (coarseParam->getStoredValue())), coarseParam->getBaseValue());
    // Example: editPad at 2 and the pad now at 5 give an offset of 3, so a selected snapshot of -1
    // goes to 2.
    const float offset = pad.getCoarse() - editPad.getCoarse();
    if (! passesGate (code))
        return;

    editSelection (
        padIndex, *coarseParam, coarseParam->valueToText (coarseParam->getValue (0)),
        [offset] (SxPadParam& selected, const SxPadParam& snapshot) {
            const float x = snapshot.getCoarse() + offset;
            selected.setCoarse (static_cast<int> (x), x);
        },
        [] (const SxPadParam& selected) { return formatInt (static_cast<int> (selected.getCoarse())); });
}

void SxSampler::handleVolume (int padIndex, int code)
{
    auto& pad = *getPad (padIndex);
    pad.setVolume (volumeParam->getBaseValue());

    const float reference = editPad.getVolume();
    // With a nonzero reference the ratio is pad over reference: 0.5 to 0.75 gives 1.5, so a
    // selected snapshot of 0.4 becomes 0.6. A zero reference counts as 0.001, so a pad at 0.002
    // gives 3.
    const float ratio = (pad.getVolume() - reference) / (reference != 0.0f ? reference : 0.001f) + 1.0f;
    if (! passesGate (code))
        return;

    // A redisplay builds the lines but changes no selected pad.
    editSelection (
        padIndex, *volumeParam, volumeParam->valueToText (volumeParam->getValue (0)),
        [ratio, code] (SxPadParam& selected, const SxPadParam& snapshot) {
            if (code == Notification::valueChanged)
                selected.setVolume (snapshot.getVolume() * ratio);
        },
        [] (const SxPadParam& selected) { return SxVolParam::gainText (selected.getVolume()); });
}

//==============================================================================
// The enum members store an item index; Filter Mode and Direction pass a gate, Mute
// Group, Trigger and Output none.

void SxSampler::handleFilterMode (int padIndex, int code)
{
    // Every selected pad gets the same item and value, not an offset, and each line shows that
    // item's text.
    const int item = filterModeParam->getIndex (true);
    const float value = filterModeParam->getBaseValue();
    getPad (padIndex)->setFilterType (item, value);
    if (! passesGate (code))
        return;

    editSelection (
        padIndex, *filterModeParam, filterModeParam->getValueText(),
        [item, value] (SxPadParam& selected, const SxPadParam&) { selected.setFilterType (item, value); },
        [this, item] (const SxPadParam&) { return filterModeParam->getItemText (item); });
}

void SxSampler::handleDirection (int padIndex, int code)
{
    const bool reversed = directionParam->getIndex (true) != 0;
    getPad (padIndex)->setReverse (reversed);
    // Direction spreads on its own code, not on a value change; setReverse does nothing for a pad
    // already in that direction, so only pads that flip are rebuilt.
    if (code != codeDirection && code != codeRedisplay)
        return;

    editSelection (
        padIndex, *directionParam, directionParam->getValueText(),
        [reversed] (SxPadParam& selected, const SxPadParam&) { selected.setReverse (reversed); },
        [this, reversed] (const SxPadParam&) { return directionParam->getItemText (reversed ? 1 : 0); });
}

void SxSampler::handleMuteGroup (int padIndex)
{
    const int item = muteGroupParam->getIndex (true);
    // No gate: every selected pad gets the same item, and every line repeats the value text, which
    // the lambda captures by reference while editSelection runs.
    getPad (padIndex)->setMuteGroup (item);
    const std::string text = muteGroupParam->getValueText();
    editSelection (
        padIndex, *muteGroupParam, text, [item] (SxPadParam& selected, const SxPadParam&) { selected.setMuteGroup (item); },
        [&text] (const SxPadParam&) { return text; });
}

void SxSampler::handleTrigger (int padIndex)
{
    const int item = triggerParam->getIndex (true);
    getPad (padIndex)->setTrigger (item);
    const std::string text = triggerParam->getValueText();
    editSelection (
        padIndex, *triggerParam, text, [item] (SxPadParam& selected, const SxPadParam&) { selected.setTrigger (item); },
        [&text] (const SxPadParam&) { return text; });
}

void SxSampler::handleOutput (int padIndex)
{
    auto& pad = *getPad (padIndex);
    // The output is set from the item index and read back, so the offset uses whatever getOutput
    // reports.
    pad.setOutput (outputParam->getIndex (true));
    const int current = pad.getOutput();
    const int reference = editPad.getOutput();

    editSelection (
        padIndex, *outputParam, outputParam->getValueText(),
        [current, reference] (SxPadParam& selected, const SxPadParam& snapshot) {
            // Outputs shift by the same offset: current 3 against reference 1 moves a selected pad
            // from snapshot 4 to output 6.
            selected.setOutput (current + snapshot.getOutput() - reference);
        },
        [this] (const SxPadParam& selected) { return outputParam->getItemText (selected.getOutput()); });
}

} // namespace velta
