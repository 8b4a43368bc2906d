#pragma once

// The menu of a right click on a control: the parameter's MIDI assignment, "Learn..."
// and "Forget"; for a DMX channel also the fixture library of the installation folder's
// "DmxLibrary" (a fixture placed at that channel), "No fixture" and, when a fixture
// covers the channel, "Rename fixture...". The page shows it and acts on the answer.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>

namespace velta
{

class ADspParam;
class DmxChannelParam;
struct MidiAssignment;

enum ParamMenuItem : int
{
    midiAssignmentItem = 1,
    learnItem = 2,
    forgetItem = 3,
    noFixtureItem = 4,
    renameFixtureItem = 5,
    firstFixtureItem = 1000
};

// "[No Midi Control]", "[MIDI CH 1 CC 7]", "[MIDI CH 10 Note 60]" or "[MIDI CH 1 NRPN 300]";
// a channel of 128 or more is "Any".
std::string midiAssignmentText (const MidiAssignment& assignment);

// The installation folder's "DmxLibrary".
juce::File getFixtureLibraryFolder();

struct ParamMenu
{
    juce::PopupMenu menu;
    DmxChannelParam* channel = nullptr;     // the parameter, when it is a DMX channel
    std::map<int, juce::File> fixtures;     // item id -> fixture file
};

ParamMenu buildParamMenu (ADspParam& param, const juce::File& libraryFolder);

} // namespace velta
