/*
 * Shows six channel strips over a sliding window of sixteen desk channels. Each strip parameter
 * and label is bound by name to a parameter elsewhere in the root compound, and each strip meter
 * is fed from a channel's meter output. The constructor creates the scroll buttons, nineteen rows
 * of six strip parameters and two rows of six labels, and observes everything but the labels.
 * rebind runs on connectionsChanged, or at idle after a scroll moved firstChannel: it finds
 * meters, reconnects them under the block lock, then binds parameters and labels. update forwards
 * strip changes to the targets, which are stored as atomics, and clears any target that announces
 * its destruction.
 */
#include "sampler/multitrack/TkMultitracker.h"

#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/ModuleTypeTable.h"
#include "engine/model/ParamKinds.h"
#include "sampler/multitrack/MultitrackParams.h"

#include <algorithm>
#include <cstring>

namespace velta
{

namespace
{
    // The strip parameters' names and their targets' names, by row, formatted with the
    // strip number and the channel number.
    constexpr const char* stripFormats[TkMultitracker::numStripRows] = {
        "Level%d", "Pan%d", "Mute%d", "Solo%d", "Eq%d", "Lo%d", "Mid%d", "Freq%d", "Hi%d", "AuxSend%d",
        "Post%d", "Trim%d", "phantom%d", "rec%d", "Mix%d", "Suba%d", "Subb%d", "Subc%d", "Subd%d",
    };

    // Indexed by Row, with two extra entries for the label rows. "Solo %d" uses a space, matching
    // the "Solo n" parameters of the Solo module, and "Top-%d" and "Bottom-%d" match the names in
    // TK Labels.
    constexpr const char* targetFormats[TkMultitracker::numRows] = {
        "L-%d", "P-%d", "Mute-%d", "Solo %d", "Eq-%d", "Lo-%d", "Mid-%d", "Freq-%d", "Hi-%d", "AuxSend-%d",
        "Post-%d", "Trim-%d", "48V-%d", "RecEnable-%d", "Mix-%d", "1-2-%d", "3-4-%d", "5-6-%d", "7-8-%d",
        "Top-%d", "Bottom-%d",
    };

    // The order in which a parameter's name is compared with a strip's target names.
    constexpr int matchOrder[TkMultitracker::numRows] = {
        TkMultitracker::top, TkMultitracker::bottom, TkMultitracker::level, TkMultitracker::pan, TkMultitracker::mute,
        TkMultitracker::solo, TkMultitracker::eq, TkMultitracker::lo, TkMultitracker::mid, TkMultitracker::freq,
        TkMultitracker::hi, TkMultitracker::auxSend, TkMultitracker::post, TkMultitracker::trim, TkMultitracker::phantom,
        TkMultitracker::rec, TkMultitracker::mix, TkMultitracker::suba, TkMultitracker::subb, TkMultitracker::subc,
        TkMultitracker::subd,
    };

    // A level meter, mono or stereo: its first parameter is its level. Known by the
    // class of its type id, so the strips need nothing of the meters but that level.
    bool isLevelMeter (const ADspModule& module)
    {
        // An unknown type id gives no row, and the module then counts as no meter.
        const auto* row = findModuleType (module.getTypeId());
        // The non-empty check lets findMeters read front() without a further test.
        return row != nullptr && (std::strcmp (row->className, "VuMeter") == 0 || std::strcmp (row->className, "VuMeter_S") == 0)
            && ! module.getParams().empty();
    }

    // Every strip parameter takes the range of whatever it is bound to.
    constexpr float openRange = 1000000.0f;
} // namespace

TkMultitracker::TkMultitracker (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1)
{
    scrollLeft = new IntegerParam (this, "ScrollLeft", 0.0f, 1.0f, 0.0f);
    scrollRight = new IntegerParam (this, "ScrollRight", 0.0f, 1.0f, 0.0f);
    addParam (scrollLeft);
    addParam (scrollRight);
    scrollLeft->addObserver (this);
    scrollRight->addObserver (this);

    for (int row = 0; row < numStripRows; ++row)
    {
        for (int s = 0; s < numStrips; ++s)
        {
            // The range of ±1e6 is only a placeholder until bindTarget copies the target's own
            // minimum and maximum.
            auto* param = new ADspParam (this, formatText (stripFormats[row], s + 1), -openRange, openRange, 0.0f, 0, 1);
            stripParams[(size_t) row][(size_t) s] = param;
            addParam (param);
            // Observing each strip parameter is what lets update pass its changes on.
            param->addObserver (this);
        }
    }

    // The label rows map to labels[0] and labels[1] through row - top; for example, bottom (20) -
    // top (19) = 1.
    for (int row = top; row <= bottom; ++row)
    {
        for (int s = 0; s < numStrips; ++s)
        {
            const auto labelName = formatText (row == top ? "Top%d" : "Bottom%d", s + 1);
            // Each label shows its own name until a binding copies a text into it.
            auto* label = new TkLabel (this, labelName, labelName);
            labels[(size_t) (row - top)][(size_t) s] = label;
            addParam (label);
        }
    }
}

TkMultitracker::~TkMultitracker()
{
    scrollLeft->removeObserver (this);
    scrollRight->removeObserver (this);
    for (auto& row : stripParams)
        for (auto* param : row)
            param->removeObserver (this);
    for (auto* target : observedTargets)
        target->removeObserver (this);
}

//==============================================================================
CompoundModule* TkMultitracker::getRootCompound() const
{
    // Null when the root is not a CompoundModule, in which case rebind does nothing.
    return dynamic_cast<CompoundModule*> (const_cast<TkMultitracker*> (this)->getRoot());
}

void TkMultitracker::connectionsChanged()
{
    rebind();
}

void TkMultitracker::idle()
{
    // Reading and clearing happen in one step, so a scroll that arrives after this line is kept
    // for the next idle.
    if (rebindPending.exchange (false))
        rebind();
}

void TkMultitracker::rebind()
{
    auto* root = getRootCompound();
    if (root == nullptr)
        return;

    // While set, update ignores value changes. The setValue calls made during binding therefore
    // never write strip values back into the targets.
    rebinding = true;
    // This binding reads firstChannel afresh, so a scroll that was still pending is covered by it.
    rebindPending = false;

    // Found afresh each time, so a meter or an output removed since is never touched.
    findMeters (*root);
    connectMeters (*root);

    for (int row = trim; row <= subd; ++row)
        for (auto* param : stripParams[(size_t) row])
            param->setActive (true);

    bindParams (*root);

    rebinding = false;
    // Until the first binding, update passes no strip changes on.
    bound = true;
}

void TkMultitracker::findMeters (CompoundModule& root)
{
    // Cleared first, so a meter or output that is no longer found stays null.
    stripMeters.fill (nullptr);
    meterSources.fill (nullptr);

    std::array<std::string, numStrips> meterNames;
    for (int s = 0; s < numStrips; ++s)
        meterNames[(size_t) s] = formatText ("VU-%d", s + 1);
    std::array<std::string, numMeterSources> sourceNames;
    for (int k = 0; k < numMeterSources; ++k)
        sourceNames[(size_t) k] = formatText ("VuOut%d", k + 1);

    for (auto* module : root.getModules())
    {
        if (isLevelMeter (*module))
        {
            auto* level = module->getParams().front();
            // Matched on the name of the meter's level parameter, not on the module's name. For
            // example, a level named "VU-3" serves strip 2; when two meters share a name, the
            // later module wins.
            const auto it = std::find (meterNames.begin(), meterNames.end(), level->getName());
            if (it != meterNames.end())
                stripMeters[(size_t) (it - meterNames.begin())] = level;
        }

        // Every module's mono outputs are searched: "VuOut1" through "VuOut20" land at indexes
        // 0..19.
        for (auto* pin : module->getMonoOutputs())
        {
            const auto it = std::find (sourceNames.begin(), sourceNames.end(), pin->getName());
            if (it != sourceNames.end())
                meterSources[(size_t) (it - sourceNames.begin())] = pin;
        }
    }
}

void TkMultitracker::connectMeters (CompoundModule& root)
{
    // The audio thread pushes through these lists; re-entrant when this thread already
    // holds the lock (a binding run from inside the engine's own call).
    const PlxLock guard (root.getPlxLockFlag());
    // With first = 10, strip 5 takes meterSources[15], which is "VuOut16", the window's last
    // channel.
    const int first = getFirstChannel();

    for (int s = 0; s < numStrips; ++s)
    {
        auto* meter = stripMeters[(size_t) s];
        if (meter == nullptr)
            continue;

        auto* source = meterSources[(size_t) (first + s)];
        // An unchanged connection is left alone, so binding the same window twice does not
        // interrupt the meter.
        if (meter->getSource() == source && source != nullptr)
            continue;

        // The meter shows this window's channel or nothing, never the last window's.
        meter->disconnect();
        if (source != nullptr)
            source->connectParam (meter);
    }
}

void TkMultitracker::bindParams (CompoundModule& root)
{
    const int first = getFirstChannel();

    // The names each strip's rows bind to, for this window.
    std::array<std::array<std::string, numStrips>, numRows> names;
    // For example, first = 2 and strip 0 give "L-3" for the level row and "Top-3" for the top
    // label.
    for (int row = 0; row < numRows; ++row)
        for (int s = 0; s < numStrips; ++s)
            names[(size_t) row][(size_t) s] = formatText (targetFormats[row], first + s + 1);

    const auto modules = root.getModules();
    // Every parameter of every module is compared for each strip. If two parameters carry the same
    // name, the later one becomes the target.
    for (int s = 0; s < numStrips; ++s)
    {
        for (auto* module : modules)
        {
            const auto moduleParams = module->getParams();
            for (auto* param : moduleParams)
            {
                // The first row in matchOrder whose name matches wins, and the break stops any
                // other row from claiming the same parameter.
                for (int row : matchOrder)
                {
                    if (param->getName() != names[(size_t) row][(size_t) s])
                        continue;

                    // A parameter named like a label but not of the label type is bound to
                    // nothing.
                    if ((row == top || row == bottom) && dynamic_cast<TkLabel*> (param) == nullptr)
                        break;

                    bindTarget (row, s, param);
                    break;
                }
            }
        }
    }

    // Observe each target once, to forget it if it goes away.
    std::vector<ADspParam*> now;
    // The targets are deduplicated, since one parameter can back several slots.
    for (const auto& row : targets)
        for (const auto& slot : row)
            if (auto* target = slot.load(); target != nullptr && std::find (now.begin(), now.end(), target) == now.end())
                now.push_back (target);

    // Only the difference from the last set is applied, which keeps each target on its observer
    // list exactly once.
    for (auto* old : observedTargets)
        if (std::find (now.begin(), now.end(), old) == now.end())
            old->removeObserver (this);
    for (auto* target : now)
        if (std::find (observedTargets.begin(), observedTargets.end(), target) == observedTargets.end())
            target->addObserver (this);
    observedTargets = std::move (now);
}

void TkMultitracker::bindTarget (int row, int strip, ADspParam* target)
{
    if (row == top || row == bottom)
    {
        // The text is copied now and not followed: update ignores every source except the scroll
        // buttons and the strip parameters.
        getLabel (row, strip)->setText (static_cast<TkLabel*> (target)->getText());
    }
    else
    {
        // The range is copied before the value, so a target value outside the placeholder range is
        // still not clamped.
        auto* param = getStripParam (row, strip);
        param->setMin (target->getMin());
        param->setMax (target->getMax());
        param->setValue (target->getBaseValue());

        // The channel's equaliser redraws on a change: give it one.
        if (row == eq)
        {
            const float v = target->getBaseValue();
            // Moves the target away and back so it notifies twice and ends unchanged. For example,
            // v = 0 is set to 1 and then back to 0.
            target->setValue (1.0f - v);
            target->setValue (v);
        }
    }
    // Stored last and atomically, so update on another thread sees either the old target or the
    // fully set-up new one.
    targets[(size_t) row][(size_t) strip] = target;
}

//==============================================================================
void TkMultitracker::update (Observable* source, int code)
{
    // Handled even while rebinding, so a slot never keeps a pointer to a destroyed parameter.
    if (code == Notification::paramAboutToBeDestroyed)
    {
        forgetTarget (source);
        return;
    }

    if (code != Notification::valueChanged || rebinding)
        return;

    if (source == scrollLeft)
    {
        // Acts only on a change to 1, so releasing the button back to 0 does not scroll a second
        // time.
        if (scrollLeft->getValue (0) == 1.0f)
            scroll (-1);
        return;
    }
    if (source == scrollRight)
    {
        if (scrollRight->getValue (0) == 1.0f)
            scroll (1);
        return;
    }

    if (! bound)
        return;

    for (int row = 0; row < numStripRows; ++row)
    {
        for (int s = 0; s < numStrips; ++s)
        {
            auto* param = stripParams[(size_t) row][(size_t) s];
            if (source != param)
                continue;
            // An unbound slot drops the change. The first strip parameter matching the source ends
            // the search.
            if (auto* target = targets[(size_t) row][(size_t) s].load())
                target->setValue (param->getBaseValue());
            return;
        }
    }
}

void TkMultitracker::scroll (int step)
{
    // The window is clamped to 0..10: from 10, a step of +1 stays at 10; from 0, a step of -1
    // stays at 0.
    const int first = std::clamp (getFirstChannel() + step, 0, lastFirstChannel);
    firstChannel = first;
    // Only atomics are written here, so a scroll from the audio thread never allocates; idle does
    // the binding.
    rebindPending = true;
}

void TkMultitracker::forgetTarget (Observable* gone)
{
    // Every slot pointing at the destroyed parameter is cleared, while the strip keeps its last
    // value.
    for (auto& row : targets)
        for (auto& slot : row)
            if (static_cast<Observable*> (slot.load()) == gone)
                slot = nullptr;

    // Removed from the list so that neither the destructor nor the next binding calls
    // removeObserver on it.
    observedTargets.erase (std::remove_if (observedTargets.begin(), observedTargets.end(),
                                           [gone] (ADspParam* p) { return static_cast<Observable*> (p) == gone; }),
                           observedTargets.end());
}

} // namespace velta
