#include "presets/BankLoading.h"

#include "dmx/universe/DmxUniverse.h"
#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "engine/presets/EnginePresets.h"
#include "platform/CheckedFile.h"
#include "platform/FileUtil.h"
#include "presets/BankFile.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "presets/PresetStoreSupport.h"
#include "presets/PresetText.h"
#include "presets/PresetValueNames.h"
#include "presets/PresetXml.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <sys/stat.h>

namespace velta
{

using PresetStoreSupport::rootOf;
using PresetStoreSupport::PresetFileFormat;

namespace
{
constexpr const char* presetExtension = "prt";

// The next character of UTF-8 text; a byte that starts no valid sequence stands for
// itself, so any name sorts.
char32_t nextCharacter (std::string_view text, size_t& i)
{
    const auto byte = [&text] (size_t k) { return static_cast<unsigned char> (text[k]); };
    const unsigned char first = byte (i);
    const int length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xe ? 3 : (first >> 3) == 0x1e ? 4 : 0;
    if (length <= 1 || i + (size_t) length > text.size())
    {
        ++i;
        return first;
    }

    char32_t c = first & (0x7f >> length);
    for (int k = 1; k < length; ++k)
    {
        const unsigned char next = byte (i + (size_t) k);
        if ((next & 0xc0) != 0x80)
        {
            ++i;
            return first;
        }
        c = (c << 6) | (next & 0x3f);
    }
    i += (size_t) length;
    return c;
}

// Paths in the order the banks and presets have always been listed: character by
// character, each upper-cased, so letter case plays no part. Texts equal that way keep
// a fixed order by their bytes.
bool comesBefore (std::string_view a, std::string_view b)
{
    size_t i = 0, k = 0;
    while (i < a.size() && k < b.size())
    {
        const auto x = std::towupper (static_cast<wint_t> (nextCharacter (a, i)));
        const auto y = std::towupper (static_cast<wint_t> (nextCharacter (b, k)));
        if (x != y)
            return x < y;
    }
    if (i < a.size() || k < b.size())
        return k < b.size();
    return a < b;
}

struct Entry
{
    std::string path;
    std::string name;
};

// The folder's entries (hidden ones included) that pass keep, sorted by full path.
template <typename Keep>
std::vector<Entry> listEntries (const std::string& folder, Keep&& keep)
{
    std::vector<Entry> entries;
    if (folder.empty())
        return entries;

    std::error_code error;
    std::filesystem::directory_iterator it (folder, error);
    for (; ! error && it != std::filesystem::directory_iterator(); it.increment (error))
    {
        Entry entry;
        entry.name = it->path().filename().string();
        if (! joinFileName (folder, entry.name, entry.path))
            continue;

        // Links count as what they lead to.
        struct stat info {};
        if (::stat (entry.path.c_str(), &info) == 0 && keep (entry.name, info))
            entries.push_back (std::move (entry));
    }

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return comesBefore (a.path, b.path); });
    return entries;
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}
} // namespace

//==============================================================================
std::vector<StringTriple> listSubFolders (const BankFolderScan& scan)
{
    const auto folders = listEntries (scan.folder, [] (const std::string& name, const struct stat& info) {
        return S_ISDIR (info.st_mode) && name.front() != '.';
    });

    std::vector<StringTriple> result;
    result.reserve (folders.size());
    for (const Entry& e : folders)
        result.push_back ({ e.path, scan.folder, e.name });
    return result;
}

void scanBankFolders (const BankFolderScan& scan, EnginePresets& store)
{
    const std::string suffix = "." + scan.extension;
    size_t bytesLeft = maxShowPresetBytes;
    const PresetValueNames keptNames = publishedNames (scan.engine);

    for (const StringTriple& folder : listSubFolders (scan))
    {
        auto* bank = new CmPresetBank (folder.path, folder.name);
        store.getBanks().push_back (bank);

        const auto files = listEntries (folder.path, [&suffix] (const std::string& name, const struct stat& info) {
            return S_ISREG (info.st_mode) && endsWith (name, suffix);
        });

        std::vector<CmPreset*> loaded;
        // The files that lie here but give no preset: their entries in the bank file stay.
        std::vector<std::string> unloaded;
        for (const Entry& file : files)
        {
            // A name that cannot be a preset's file name (".prt" alone) is no preset.
            const std::string name = file.name.substr (0, file.name.size() - suffix.size());
            if (! isFileName (name))
                continue;

            std::unique_ptr<CmPreset> preset = readPresetFile (scan.engine, file.path, keptNames, bytesLeft);
            if (preset == nullptr)
            {
                unloaded.push_back (name);
                continue;
            }

            preset->setBankName (folder.name);
            preset->setName (name);
            store.addPreset (preset.get());
            loaded.push_back (preset.release());
        }

        bank->addNewPresets (loaded);
        readBankXml (*bank, unloaded);
    }

    // Sorted and numbered in memory only: a load writes nothing.
    numberBanks (store);
}

PresetValueNames publishedNames (const CompoundModule& engine)
{
    const auto published = rootOf (engine).getPublishedParams();
    std::vector<std::string> names;
    names.reserve (published->size());
    for (const ADspParam* param : *published)
        if (param != nullptr)
            names.push_back (param->getName());
    return PresetValueNames (names);
}

std::unique_ptr<CmPreset> readPresetFile (const CompoundModule& engine, const std::string& path)
{
    size_t bytesLeft = maxPresetFileBytes;
    return readPresetFile (engine, path, publishedNames (engine), bytesLeft);
}

std::unique_ptr<CmPreset> readPresetFile (const CompoundModule& engine, const std::string& path, const PresetValueNames& keptNames,
                                          size_t& bytesLeft)
{
    const CompoundModule& root = rootOf (engine);
    const auto format = PresetStoreSupport::presetFileFormat (root.getAlgorithmVersion());

    // The oldest format was never more than its block, each line end doubled on disk.
    const size_t fileLimit = format == PresetFileFormat::oldestText ? 2 * presetTextBlockSize : maxPresetFileBytes;
    std::string bytes, reason;
    if (readTextFile (path, bytes, reason, std::min (fileLimit, bytesLeft)) != ReadProblem::none)
        return nullptr;

    const std::string text = fromTextModeBytes (bytes);

    std::unique_ptr<CmPreset> preset;
    switch (format)
    {
        case PresetFileFormat::xml:
            // A file that is no XML may still hold the oldest text format.
            preset = readPresetXml (text, &keptNames);
            if (preset == nullptr)
                preset = readPresetText (text, &keptNames);
            break;
        case PresetFileFormat::text11: preset = readPresetText11 (text, &keptNames); break;
        case PresetFileFormat::oldestText: preset = readPresetText (text, &keptNames); break;
    }

    if (preset == nullptr || preset->getAlgoName() != root.getName())
        return nullptr;

    bytesLeft -= bytes.size();
    return preset;
}

void loadBanks (CompoundModule& engine, const std::string& folder)
{
    CompoundModule& root = rootOf (engine);

    // The new banks are read aside, while the old ones stay in use.
    EnginePresets loaded;
    loaded.setBanksFolder (folder);
    loaded.setPresetExtension (presetExtension);
    if (! folder.empty())
        scanBankFolders (BankFolderScan (root, folder, presetExtension), loaded);

    // One step under the guard: the audio thread sees the old lists or the new ones,
    // and the queue and a running drain let go of the old presets.
    root.getPresetApplyGuard().forgetAll ([&] {
        EnginePresets& store = root.getEnginePresets();
        store.swapLists (loaded);
        store.setCurrentPreset (nullptr);
        store.setCurrentBank (nullptr);
    });

    // Every controller lets go of the old records before they are freed.
    for (ADspModule* module : root.getModules())
        if (auto* control = dynamic_cast<PresetControl*> (module))
            control->banksLoaded();

    // Nothing refers to the old records any more.
    loaded.clearPresetsAndBanks();

    if (folder.empty())
        return;

    if (auto* universe = DmxUniverse::findIn (root))
    {
        universe->readConfig (folder);
        universe->notify (Notification::generalChange);
    }
}

} // namespace velta
