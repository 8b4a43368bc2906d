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
std::mutex selectionLock;
std::vector<int> selectedChannels;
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
    const std::lock_guard<std::mutex> guard (selectionLock);
    selectedChannels.clear();
    selectedChannels.reserve (DmxUniverse::numChannels);

    if (const DmxUniverse* universe = use.get())
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
            if (universe->getChannelParam (i)->isSelected())
                selectedChannels.push_back (i);

    return static_cast<int> (selectedChannels.size());
}

int GetSelCh (unsigned int i)
{
    const std::lock_guard<std::mutex> guard (selectionLock);
    return i < selectedChannels.size() ? selectedChannels[i] : -1;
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

void SetChInvert (int ch, int value)
{
    // The universe writes the output's invert table under dmxLock.
    changeChannel (ch, [&] (DmxUniverse& u) { u.setInvert (ch, value); });
}

int GetChInvert (int ch)
{
    return readChannel<int> (ch, [] (const DmxUniverse& u, int n) { return u.getInvert (n); });
}

void SetChEnabled (int ch, int value)
{
    changeChannel (ch, [&] (DmxUniverse& u) {
        if (u.getEnabled (ch + 1) != value)
            u.setEnabled (ch, value);
    });
}

int GetChEnabled (int ch)
{
    return readChannel<int> (ch, [] (const DmxUniverse& u, int n) { return u.getEnabled (n); });
}

//==============================================================================
void SetOscAmount (int ch, float amount)
{
    if (std::isfinite (amount))
        changeChannel (ch, [&] (DmxUniverse& u) { u.setOscAmount (ch, amount); });
}

float GetOscAmount (int ch)
{
    return readChannel<float> (ch, [] (const DmxUniverse& u, int n) { return u.getOscAmount (n); });
}

void SetOscChase (int ch, float chase)
{
    if (std::isfinite (chase))
        changeChannel (ch, [&] (DmxUniverse& u) { u.setOscChase (ch, chase); });
}

float GetOscChase (int ch)
{
    return readChannel<float> (ch, [] (const DmxUniverse& u, int n) { return u.getOscChase (n); });
}

void SetOscSpeed (int ch, int speed)
{
    changeChannel (ch, [&] (DmxUniverse& u) { u.setOscSpeed (ch, std::clamp (speed, 0, DmxUniverse::numSpeeds - 1)); });
}

int GetOscSpeed (int ch)
{
    return readChannel<int> (ch, [] (const DmxUniverse& u, int n) { return u.getOscSpeed (n); });
}

void SetOscShape (int ch, float shape)
{
    if (std::isfinite (shape))
        changeChannel (ch, [&] (DmxUniverse& u) { u.setOscShape (ch, shape); });
}

float GetOscShape (int ch)
{
    return readChannel<float> (ch, [] (const DmxUniverse& u, int n) { return u.getOscShape (n); });
}

void SetOscType (int ch, int type)
{
    // 0 is off; 1..20 choose a waveform.
    changeChannel (ch, [&] (DmxUniverse& u) { u.setOscType (ch, std::clamp (type, 0, 20)); });
}

int GetOscType (int ch)
{
    return readChannel<int> (ch, [] (const DmxUniverse& u, int n) { return u.getOscType (n); });
}

//==============================================================================
void SetStLevel (int ch, float level)
{
    // The universe switches the channel's modulation with the level and the oscillator.
    if (std::isfinite (level))
        changeChannel (ch, [&] (DmxUniverse& u) { u.setStlGain (ch, std::clamp (level, 0.0f, 5.0f)); });
}

float GetStLevel (int ch)
{
    return readChannel<float> (ch, [] (const DmxUniverse& u, int n) { return u.getStlGain (n); });
}

void SetStBand (int ch, int band)
{
    changeChannel (ch, [&] (DmxUniverse& u) { u.setStlBand (ch, std::clamp (band, 0, DmxUniverse::numBands - 1)); });
}

int GetStBand (int ch)
{
    return readChannel<int> (ch, [] (const DmxUniverse& u, int n) { return u.getStlBand (n); });
}

void SetStAttack (int ch, float attack)
{
    if (std::isfinite (attack))
        changeChannel (ch, [&] (DmxUniverse& u) { u.setStlAttack (ch, std::clamp (attack, 0.0f, 10.0f)); });
}

float GetStAttack (int ch)
{
    return readChannel<float> (ch, [] (const DmxUniverse& u, int n) { return u.getStlAttack (n); });
}

void SetStRelease (int ch, float release)
{
    if (std::isfinite (release))
        changeChannel (ch, [&] (DmxUniverse& u) { u.setStlRelease (ch, std::clamp (release, 0.0f, 250.0f)); });
}

float GetStRelease (int ch)
{
    return readChannel<float> (ch, [] (const DmxUniverse& u, int n) { return u.getStlRelease (n); });
}

void SetStDir (int ch, int direction)
{
    changeChannel (ch, [&] (DmxUniverse& u) { u.setStlDirection (ch, direction > 0 ? 1 : 0); });
}

int GetStDir (int ch)
{
    return readChannel<int> (ch, [] (const DmxUniverse& u, int n) { return u.getStlDirection (n); });
}

} // namespace velta::DmxApi
