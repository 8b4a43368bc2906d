#pragma once

// One bank: an ordered list of presets that lives in one folder, with its tempo and its
// place in the order of banks. The bank owns the presets in its list. No lock of its
// own; message thread, macros on theirs, the audio thread when autoplay reads it.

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
    // Removes a preset of this bank and deletes it; a preset the bank does not hold is
    // left alone.
    void removePreset (CmPreset* preset);
    void removePresetAt (int index);
    // Takes a preset of this bank out of the list without deleting it (the caller then
    // owns it); false when the bank does not hold it.
    bool detachPreset (const CmPreset* preset);

    // The first selected preset changes places with its neighbour; at the end of the
    // list it wraps to the other end. Nothing without a selected preset. Neither writes
    // the bank file.
    void moveSelectedPresetDown();
    void moveSelectedPresetUp();

private:
    int findSelected() const noexcept;

    int order = unsetOrder;
    std::string name;
    std::string folderPath;
    std::vector<CmPreset*> presets;
    bool selected = false;
    double tempo = 120.0;
};

} // namespace velta
