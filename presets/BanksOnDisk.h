#pragma once

// The banks of a show on disk and the engine's lists that mirror them. The banks
// folder holds one sub-folder per bank, with one file per preset (the preset's name
// and the extension "prt") and the bank's bank.xml. These operations create and
// delete bank folders, save and delete preset files, sort the banks, and keep the
// engine root's preset list and bank list in step.
//
// Message thread (the macro thread for macros). Changes to the lists are made under
// the engine's preset-application guard, so the audio thread, which reads the lists
// under the same guard (autoplay), sees them either before or after a change; a
// preset or bank is deleted only after the pending queue and the current choice have
// let go of it. While the banks folder is unknown (empty) no path is built and
// nothing on disk is touched. Nothing here writes, deletes or moves anything that a
// link leads to outside the data folder (staysInDataFolder).

#include <string>
#include <vector>

namespace velta
{

class ADspModule;
class CmPreset;
class CmPresetBank;
class CompoundModule;
class EnginePresets;

//==============================================================================
// Paths. Each is empty while the banks folder is unknown or a name cannot stand as a
// file name here (empty, ".", "..", or holding a "/"; names found on disk may hold a
// "\").

// The banks folder, "/", the bank's present name.
std::string getBankPath (const CompoundModule& engine, const CmPresetBank& bank);

// The banks folder, "/", the preset's bank name, "/", its name, ".", the extension.
std::string getPresetPath (const CompoundModule& engine, const CmPreset& preset);

// The same for names that no record carries yet.
std::string getBankPath (const CompoundModule& engine, const std::string& bankName);
std::string getPresetPath (const CompoundModule& engine, const std::string& bankName, const std::string& presetName);

//==============================================================================
// Folders and files.

// Creates the bank folder for name; false when anything exists at that path, the name
// cannot be a folder name, or the folder could not be made.
bool createBankFolder (CompoundModule& engine, const std::string& name);

// Deletes the bank's folder with everything in it. Only a direct child of the banks
// folder named by the bank's name is touched; a link there is removed, not followed.
// False when the name is refused, the folder lies outside the data folder through a
// link, or nothing could be deleted.
bool deleteBankFolder (CompoundModule& engine, const CmPresetBank& bank);

// Deletes the preset's file in the folder of the bank that holds it; false when the
// preset is in no bank or the file could not be removed.
bool deletePresetFile (CompoundModule& engine, const CmPreset& preset);

// Writes the preset file at path in the format of the engine's algorithm version: the
// preset XML of the engine's present state (12 and above), or preset's stored values
// in the version-11 or oldest text format. Replaces an existing file atomically; false
// on any error, and the old file then stays whole.
bool savePresetFile (CompoundModule& engine, const CmPreset& preset, const std::string& path);

// Moves the bank's folder to newName, then gives the record that name (its presets' bank
// names and its folder path follow). Moves the preset's file within its bank's folder to
// newName, then renames the record. Each refuses a name that cannot be a file name and
// never replaces anything standing at the new path; false, with nothing changed on disk
// or in the record, when the move fails.
bool renameBank (CompoundModule& engine, CmPresetBank& bank, const std::string& newName);
bool renamePreset (CompoundModule& engine, CmPreset& preset, const std::string& newName);

// Deletes the bank at index with its preset files, folder and records, then sorts the
// remaining banks; returns how many are left (nothing changes outside the list). A
// bank folder that is a link loses the link only: what it leads to stays.
int deleteBank (CompoundModule& engine, int index);

// Sorts the banks by order (equal orders keep their places), numbers them 0, 1, 2, ...
// and rewrites every bank.xml; returns the number of banks. allWritten, when given, says
// whether every file was written.
int sortBanks (CompoundModule& engine, bool* allWritten = nullptr);

//==============================================================================
// The engine's lists.

// Appends the preset to the preset list.
void addPreset (CompoundModule& engine, CmPreset* preset);

// When the preset is in the preset list: takes it out of the list and its bank, drops
// it from the pending queue and as the current preset, and deletes it.
void removePreset (CompoundModule& engine, CmPreset* preset);

// Files the preset in every bank named by its bank name; when there is none, makes
// that bank's record (no folder is created) and returns true.
bool addPresetToBank (CompoundModule& engine, CmPreset* preset);

// The last bank of that name in the bank list; null when none has it.
CmPresetBank* findBank (const CompoundModule& engine, const std::string& name);

// Appends the bank record to the bank list; the engine owns it from then on.
void addBank (CompoundModule& engine, CmPresetBank* bank);

// Makes bank the current and only selected bank, then notifies the engine's observers
// with code 8.
void selectBank (CompoundModule& engine, CmPresetBank* bank);

// The last module of the engine root that is a Preset Controller; null when none is.
ADspModule* getPresetControl (const CompoundModule& engine);

//==============================================================================
// For lists no other thread can see yet (a banks folder being loaded): sorts and numbers
// the banks as sortBanks does, but writes no file, since loading writes nothing.
int numberBanks (EnginePresets& store);

} // namespace velta
