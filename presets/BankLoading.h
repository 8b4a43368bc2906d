#pragma once

// Loading a banks folder: every visible sub-folder is a bank and every preset file in
// it a preset. loadBanks replaces the engine's banks and presets with those of the
// folder, then lets the Preset Controller and the universe catch up with it.
// Message thread (or the thread that chooses a show); no other thread calls these at
// the same time for the same engine.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class CmPreset;
class CompoundModule;
class EnginePresets;
class PresetValueNames;

// What one scan reads: the engine whose presets are wanted (its name and algorithm
// version decide which files are its presets), the banks folder and the extension of
// preset files.
struct BankFolderScan
{
    BankFolderScan (CompoundModule& engineToFill, const std::string& banksFolder, const std::string& presetExtension)
        : engine (engineToFill), folder (banksFolder), extension (presetExtension)
    {
    }

    CompoundModule& engine;
    std::string folder;
    std::string extension;
};

// One listed sub-folder: its full path, the folder it lies in, and its name.
struct StringTriple
{
    std::string path;
    std::string folder;
    std::string name;
};

// The visible sub-folders of the scan's folder, by full path without regard to letter
// case. Hidden ones (a leading dot) and plain files are left out; empty when the folder
// is unknown or cannot be listed.
std::vector<StringTriple> listSubFolders (const BankFolderScan& scan);

// What the preset files of one banks folder may bring into memory in all: twice the
// shipped size of a thousand presets at their largest (about 60 KB each, every channel
// oscillating) fits more than once, and a folder of huge files stops here. Files beyond
// it are not loaded, as if they were too large.
static constexpr size_t maxShowPresetBytes = 128 * 1024 * 1024;

// Makes a bank in store for every sub-folder and files every preset file of it there
// (named after the file without its extension, in the order of the file names; a file
// named ".prt" alone is skipped), then applies each bank's bank.xml and sorts and
// numbers the banks, in memory only: nothing is written. The files that gave no preset
// are handed to the bank file's reader, so their entries stay in the bank's order.
// Preset files load up to maxShowPresetBytes in all. store is not yet seen by any other
// thread.
void scanBankFolders (const BankFolderScan& scan, EnginePresets& store);

// The names of the parameters the engine root publishes now: the values a preset read
// for it keeps.
PresetValueNames publishedNames (const CompoundModule& engine);

// The preset a file holds when it was made for the engine's algorithm (same name), in
// the format of the engine's algorithm version (preset XML, falling back to the oldest
// text format, for version 12 and above), with the values of the parameters the engine
// root publishes: values of other names are left out (PresetValueNames). Null for a
// file that cannot be read, is not a regular file, is larger than maxPresetFileBytes
// (a file of the oldest format: than its block), or holds another algorithm's preset.
std::unique_ptr<CmPreset> readPresetFile (const CompoundModule& engine, const std::string& path);

// The same with the names to keep, within what is left of a budget of bytes: a larger
// file is refused, and the bytes of a preset read are taken off the budget.
std::unique_ptr<CmPreset> readPresetFile (const CompoundModule& engine, const std::string& path, const PresetValueNames& keptNames,
                                          size_t& bytesLeft);

// Replaces the engine root's banks and presets (the algorithm's factory presets too)
// with those of folder, clears the current preset and bank, and makes folder the banks
// folder with the extension "prt". The new lists take the place of the old ones in one
// step under the preset-application guard; the old records are freed only after the
// pending queue, a running application and the Preset Controller have let go of them.
// Then the first universe of the root reads the folder's patch file and tells its
// observers (code 17). An empty folder text loads no banks and touches no file.
void loadBanks (CompoundModule& engine, const std::string& folder);

} // namespace velta
