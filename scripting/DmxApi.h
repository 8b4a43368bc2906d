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
void SetChInvert (int ch, int value);
int GetChInvert (int ch);
void SetChEnabled (int ch, int value);
int GetChEnabled (int ch);

// Oscillators
void SetOscAmount (int ch, float amount);
float GetOscAmount (int ch);
void SetOscChase (int ch, float chase);
float GetOscChase (int ch);
void SetOscSpeed (int ch, int speed);
int GetOscSpeed (int ch);
void SetOscShape (int ch, float shape);
float GetOscShape (int ch);
void SetOscType (int ch, int type);
int GetOscType (int ch);

// Sound-to-light
void SetStLevel (int ch, float level);
float GetStLevel (int ch);
void SetStBand (int ch, int band);
int GetStBand (int ch);
void SetStAttack (int ch, float attack);
float GetStAttack (int ch);
void SetStRelease (int ch, float release);
float GetStRelease (int ch);
void SetStDir (int ch, int direction);
int GetStDir (int ch);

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
