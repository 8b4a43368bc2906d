#pragma once

// The 41 functions of the macro API, as the module _DmxApi offers them to macros: the
// channels, the channel selection, the channel oscillators and sound-to-light settings,
// banks and presets, fixtures, status texts and the macro console. They work on the
// current universe (the most recently constructed one) and its engine: channels are
// indexed 0..511, except RemoveFixture, which takes the DMX channel number 1..512.
//
// Nothing here fails: without a current universe, with a channel, bank or preset out of
// range, or with a null or empty text a function does nothing and answers 0, -1 or no
// text; a number that is not finite is ignored. Any thread: each call holds the current
// universe for its duration (DmxUniverse::CurrentUse) and takes the universe's own locks.

#include "dmx/universe/ChannelSettings.h"

#include <optional>
#include <string>

namespace velta::DmxApi
{

// Fixtures
void RepeatLastFixture();
void RemoveFixture (int channel);

// Console and status texts
int VeltaWrite (const char* text);
void Message (const char* text);

// Selection
int GetNumSelCh();
int GetSelCh (unsigned int i);
void SelectCh (int ch, int selected);

// Channels
std::optional<std::string> GetChName (int ch);
void SetChVal (int ch, int value);
int GetChVal (int ch);

// The channel settings (invert, enabled, the oscillators and sound-to-light): the pair
// of functions each setting of the table in dmx/universe/ChannelSettings.h names,
// SetChInvert/GetChInvert and so on. The setter ignores a number that is not finite,
// clamps into the setting's range, sets channel index ch and tells the universe's
// observers (code 17); the getter answers channel index ch's setting.
void SetChannelSetting (ChannelSetting setting, int ch, double value);
double GetChannelSetting (ChannelSetting setting, int ch);

// Banks and presets of the engine's Preset Controller
int GetNumBanks();
std::optional<std::string> GetBankName (int i);
void LoadBank (int i);
void LoadBank (const char* name);
int GetNumPresets();
std::optional<std::string> GetPresetName (int i);
void LoadPreset (int i);
void LoadPreset (const char* name);
void SaveCurrentPreset();

} // namespace velta::DmxApi
