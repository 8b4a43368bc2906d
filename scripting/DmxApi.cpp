#include "scripting/DmxApi.h"

#include "dmx/universe/DmxUniverse.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "scripting/MacroConsole.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace velta::DmxApi
{

namespace
{
bool isChannelIndex (int ch) { return ch >= 0 && ch < DmxUniverse::numChannels; }

// Runs set on the current universe for channel index ch, then tells the universe's
// observers that its settings changed; nothing without a universe or for another ch.
template <typename Set>
void changeChannel (int ch, Set&& set)
{
    if (! isChannelIndex (ch))
        return;

    const DmxUniverse::CurrentUse use;
    if (DmxUniverse* universe = use.get())
    {
        set (*universe);
        universe->notify (Notification::generalChange);
    }
}

// get's answer for channel index ch of the current universe; 0 without one or for another ch.
template <typename Value, typename Get>
Value readChannel (int ch, Get&& get)
{
    if (! isChannelIndex (ch))
        return Value {};

    const DmxUniverse::CurrentUse use;
    if (const DmxUniverse* universe = use.get())
        return get (*universe, ch + 1);
    return Value {};
}

// The channel indexes GetNumSelCh found, for GetSelCh.
struct Selection
{
    std::mutex lock;
    std::vector<int> channels;
};

// Never destroyed: a macro may still ask while the process exits.
Selection& selection()
{
    static auto* instance = new Selection();
    return *instance;
}
} // namespace

//==============================================================================
void RepeatLastFixture()
{
    const DmxUniverse::CurrentUse use;
    DmxUniverse* universe = use.get();
    DmxFixtureMapping last;
    if (universe == nullptr || ! DmxUniverse::getLastPlacedFixture (last))
        return;

    universe->repeatLastFixture();
    universe->notify (Notification::generalChange);
}

void RemoveFixture (int channel)
{
    if (channel < 1 || channel > DmxUniverse::numChannels)
        return;

    const DmxUniverse::CurrentUse use;
    if (DmxUniverse* universe = use.get())
    {
        universe->removeFixture (channel);
        universe->notify (Notification::generalChange);
    }
}

int VeltaWrite (const char* text)
{
    if (text != nullptr && *text != 0)
        writeConsoleLine (text);
    return 0;
}

void Message (const char* text)
{
    // An empty text would open an empty error dialog.
    if (text == nullptr || *text == 0)
        return;

    const DmxUniverse::CurrentUse use;
    if (DmxUniverse* universe = use.get())
        if (auto* root = dynamic_cast<CompoundModule*> (universe->getRoot()))
            if (StringParam* status = root->getStatusParam())
                status->setText (text, false);
}

//==============================================================================
int GetNumSelCh()
{
    const DmxUniverse::CurrentUse use;
    auto& selected = selection();
    const std::lock_guard<std::mutex> guard (selected.lock);
    selected.channels.clear();
    selected.channels.reserve (DmxUniverse::numChannels);

    if (const DmxUniverse* universe = use.get())
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
            if (universe->getChannelParam (i)->isSelected())
                selected.channels.push_back (i);

    return static_cast<int> (selected.channels.size());
}

int GetSelCh (unsigned int i)
{
    auto& selected = selection();
    const std::lock_guard<std::mutex> guard (selected.lock);
    return i < selected.channels.size() ? selected.channels[i] : -1;
}

void SelectCh (int ch, int selected)
{
    if (! isChannelIndex (ch))
        return;

    // setSelected announces a change with code 18 and nothing else.
    const DmxUniverse::CurrentUse use;
    if (DmxUniverse* universe = use.get())
        universe->getChannelParam (ch)->setSelected (selected != 0);
}

//==============================================================================
std::optional<std::string> GetChName (int ch)
{
    if (! isChannelIndex (ch))
        return std::nullopt;

    const DmxUniverse::CurrentUse use;
    const DmxUniverse* universe = use.get();
    if (universe == nullptr)
        return std::nullopt;

    // Fixtures write the labels under the set-up lock.
    const std::lock_guard<std::recursive_mutex> setup (universe->getConfigLock());
    return universe->getChannelParam (ch)->getLabel();
}

void SetChVal (int ch, int value)
{
    if (! isChannelIndex (ch))
        return;

    const DmxUniverse::CurrentUse use;
    if (DmxUniverse* universe = use.get())
    {
        DmxChannelParam* channel = universe->getChannelParam (ch);
        channel->setValue (channel->indexToValue (value), Notification::valueChanged);
    }
}

int GetChVal (int ch)
{
    // The item of the value the channel is heading for. Not rounded down by half an item:
    // a value read back from a preset file (six digits) lies just below its item's.
    return readChannel<int> (ch, [] (const DmxUniverse& u, int n) { return u.getChannelParam (n - 1)->getIndex (false, false) & 0xff; });
}

void SetChannelSetting (ChannelSetting setting, int ch, double value)
{
    const ChannelSettingInfo& info = getChannelSettingInfo (setting);
    if (! std::isfinite (value))
        return;
    if (info.isClamped())
        value = std::clamp (value, info.minimum, info.maximum);
    changeChannel (ch, [&] (DmxUniverse& u) { u.setChannelSetting (setting, ch, value); });
}

double GetChannelSetting (ChannelSetting setting, int ch)
{
    return readChannel<double> (ch, [setting] (const DmxUniverse& u, int n) { return u.getChannelSetting (setting, n); });
}

} // namespace velta::DmxApi
