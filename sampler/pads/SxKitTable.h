#pragma once

// The built-in kit's layout: four sets of twelve pads, each set one "drones" sound and
// eleven notes, at pads 10, 30, 50 and 70 onwards, all four sets answering the same twelve
// MIDI notes on outputs of their own; and the names of its files under the installation
// folder. The kit loader and the generator that writes the kit (tools/) both read it.
// Constants only; any thread.

#include <string>

namespace velta::SxKit
{

constexpr int numSets = 4;
constexpr int numPositions = 12;
constexpr int dronePosition = 0;
constexpr int tuningJust = 0;
constexpr int tuningEqual = 1;

struct Position
{
    int note;
    const char* justLabel;      // as the file names of the "Just" tuning spell it
    const char* equalLabel;     // and of the "Equal" tuning
};

inline constexpr Position positions[numPositions] = {
    { 46, "drones", "drones" },
    { 56, "lo G", "Lo G" },
    { 58, "lo A", "Lo A" },
    { 60, "B", "B" },
    { 61, "C nat", "C Nat" },
    { 62, "C", "C" },
    { 63, "D", "D" },
    { 65, "E", "E" },
    { 66, "F nat", "F Nat" },
    { 67, "F", "F" },
    { 68, "hi G", "Hi G" },
    { 70, "hi A", "Hi A" },
};

// The sounds of the four sets, which name their files.
inline constexpr const char* setNames[numSets] = { "Toms", "Woods", "Bells", "Skins" };

constexpr int basePad (int set) { return 10 + 20 * set; }
constexpr int padOf (int set, int position) { return basePad (set) + position; }

// The drone on the odd bus of its set, the notes on the even one.
constexpr int outputOf (int set, int position) { return position == dronePosition ? 2 * set + 1 : 2 * set; }

// Folders relative to the installation folder, with a trailing "/".
inline std::string melodyFolder (int tuning)
{
    return tuning == tuningJust ? "Samples/D tune Folder/" : "Samples/M tune Folder/";
}

inline std::string droneFolder()
{
    return "Samples/New Drones/";
}

// A file relative to the folder of its kind: "<set> drones.wav" in the drone folder, or
// "<set> <tuning>/<set> <label>.wav" in the melody folder.
inline std::string fileOf (int tuning, int set, int position)
{
    const std::string setName = setNames[set];
    if (position == dronePosition)
        return setName + " drones.wav";

    const auto& p = positions[position];
    const std::string subFolder = setName + (tuning == tuningJust ? " Just" : " Equal");
    return subFolder + "/" + setName + " " + (tuning == tuningJust ? p.justLabel : p.equalLabel) + ".wav";
}

// The same relative to the installation folder.
inline std::string pathOf (int tuning, int set, int position)
{
    return (position == dronePosition ? droneFolder() : melodyFolder (tuning)) + fileOf (tuning, set, position);
}

} // namespace velta::SxKit
