#pragma once

// The records of a show's fixture patch file that the universe keeps: channel patches,
// placed fixtures and zones. Plain values; the universe guards its lists.

#include <string>

namespace velta
{

// One channel patch as the user wrote it.
class DmxChannelPatch
{
public:
    virtual ~DmxChannelPatch() = default;

    int startFader = 0;   // source channel 1..512; first of a range
    int endFader = -1;    // last source channel of a range, -1 for one channel
    int targetCh = 0;     // destination channel 1..512 (of startFader for a range)
};

// One fixture placed on the universe.
class DmxFixtureMapping
{
public:
    virtual ~DmxFixtureMapping() = default;

    int from = 0;         // first channel covered, 1..512
    int to = 0;           // last channel covered
    std::string name;     // path of the fixture file
    std::string disp;     // display name
};

// A named range of channels.
class DmxZone
{
public:
    virtual ~DmxZone() = default;

    int from = 0;
    int to = 0;
    std::string name;
};

} // namespace velta
