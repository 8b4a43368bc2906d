#pragma once

// One bank: an ordered list of presets that lives in one folder, with its tempo and its
// place in the order of banks. The bank owns the presets in its list. No lock of its
// own; message thread, macros on theirs, the audio thread when autoplay reads it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velta
{

class CmPreset;

class CmPresetBank
{
public:
    static constexpr int unsetOrder = 1000000;

    CmPresetBank (const std::string& folderPath, const std::string& name);
    ~CmPresetBank();

    CmPresetBank (const CmPresetBank&) = delete;
    CmPresetBank& operator= (const CmPresetBank&) = delete;

    int getOrder() const noexcept { return order; }
    void setOrder (int newOrder) noexcept { order = newOrder; }

    double getTempo() const noexcept { return tempo; }
    void setTempo (double newTempo) noexcept { tempo = newTempo; }

    bool isSelected() const noexcept { return selected; }
    void setSelected (bool shouldBeSelected) noexcept { selected = shouldBeSelected; }

    std::string getName() const { return name; }
    // Renames the bank and files its presets under the new name; the folder path stays.
    void setName (const std::string& newName);

    // The folder the record was made for: the banks folder, "/", the name at that time.
    std::string getFolderPath() const { return folderPath; }
    // After the bank's folder was moved (a rename).
    void setFolderPath (const std::string& path) { folderPath = path; }

    std::vector<CmPreset*> getPresets() const { return presets; }
    int getNumPresets() const noexcept { return (int) presets.size(); }
    // Null when index is outside 0..getNumPresets() - 1.
    CmPreset* getPreset (int index) const noexcept;

    // Files the preset here (the bank takes it) unless it is already in the list.
    void addPreset (CmPreset* preset);
    // Files presets that no bank holds yet (records just made), after the present ones
    // and in this order, without searching the list for each.
    void addNewPresets (const std::vector<CmPreset*>& newPresets);
    // Removes a preset of this bank and deletes it; a preset the bank does not hold is
    // left alone.
    void removePreset (CmPreset* preset);
    void removePresetAt (int index);
    // Takes a preset of this bank out of the list without deleting it (the caller then
    // owns it); false when the bank does not hold it.
    bool detachPreset (const CmPreset* preset);

    // Puts the presets in this order in one step; newOrder holds exactly the bank's
    // presets.
    void setPresetOrder (std::vector<CmPreset*> newOrder) noexcept { presets.swap (newOrder); }

    // The first selected preset changes places with its neighbour; at the end of the
    // list it wraps to the other end. Nothing without a selected preset. Neither writes
    // the bank file.
    void moveSelectedPresetDown();
    void moveSelectedPresetUp();

    //==============================================================================
    // What the bank's file holds that the records do not, kept for the next write of the
    // file so that nothing in it is lost by a read: the entries of presets whose files lie
    // in the folder but did not load (caught half-written, refused), with their places
    // and crossfade times, and whether the last read refused the file (it is then kept
    // aside before a write replaces it). Kept by the bank file's reader and writer.
    struct UnloadedEntry
    {
        size_t place = 0;                      // among all entries of the file's order
        std::string name;                      // as the file has it
        std::optional<std::string> crossfade;  // the attribute as the file has it
    };

    struct FileNotes
    {
        std::vector<UnloadedEntry> unloaded;   // by place
        bool refused = false;
    };

    FileNotes& getFileNotes() noexcept { return fileNotes; }
    const FileNotes& getFileNotes() const noexcept { return fileNotes; }

private:
    int findSelected() const noexcept;

    int order = unsetOrder;
    std::string name;
    std::string folderPath;
    std::vector<CmPreset*> presets;
    bool selected = false;
    double tempo = 120.0;
    FileNotes fileNotes;
};

} // namespace velta
