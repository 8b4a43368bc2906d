#pragma once

// The records of a show's fixture patch file that the universe keeps: channel patches,
// placed fixtures and zones, each with its element of the file. Plain values; the
// universe guards its lists. Any thread.

#include <memory>
#include <string>
#include <utility>

namespace juce
{
class XmlElement;
}

namespace velta
{

// One channel patch as the user wrote it.
class DmxChannelPatch
{
public:
    DmxChannelPatch() = default;
    DmxChannelPatch (int start, int end, int target) : startFader (start), endFader (end), targetCh (target) {}
    DmxChannelPatch (const DmxChannelPatch&) = default;
    DmxChannelPatch& operator= (const DmxChannelPatch&) = default;
    virtual ~DmxChannelPatch() = default;

    // A "DmxPatch" element with startFader, endFader and targetCh.
    std::unique_ptr<juce::XmlElement> toXml() const;
    // All three fields from the element's attributes; an absent one reads as 0.
    void fromXml (const juce::XmlElement& element);

    // "START:DEST" for one channel, "START/END:DEST" for a range, in plain decimal.
    std::string toText() const;

    bool operator== (const DmxChannelPatch& other) const noexcept
    {
        return startFader == other.startFader && endFader == other.endFader && targetCh == other.targetCh;
    }
    bool operator!= (const DmxChannelPatch& other) const noexcept { return ! (*this == other); }

    int startFader = 0;   // source channel 1..512; first of a range
    int endFader = -1;    // last source channel of a range, -1 for one channel
    int targetCh = 0;     // destination channel 1..512 (of startFader for a range)
};

// One fixture placed on the universe.
class DmxFixtureMapping
{
public:
    DmxFixtureMapping() = default;
    DmxFixtureMapping (int first, int last, std::string file, std::string displayName)
        : from (first), to (last), name (std::move (file)), disp (std::move (displayName)) {}
    DmxFixtureMapping (const DmxFixtureMapping&) = default;
    DmxFixtureMapping& operator= (const DmxFixtureMapping&) = default;
    virtual ~DmxFixtureMapping() = default;

    // A "DmxFixture" element with name, disp, from and to.
    std::unique_ptr<juce::XmlElement> toXml() const;
    // name and disp when present (they keep their texts otherwise), from and to (0 when absent).
    void fromXml (const juce::XmlElement& element);

    // True when a or b lies within from..to.
    bool overlaps (int a, int b) const noexcept { return holds (a) || holds (b); }
    bool holds (int channel) const noexcept { return channel >= from && channel <= to; }

    int getFrom() const noexcept { return from; }
    int getTo() const noexcept { return to; }
    void getRange (int& first, int& last) const noexcept { first = from; last = to; }
    const std::string& getFileName() const noexcept { return name; }
    const std::string& getDisplayName() const noexcept { return disp; }

    bool operator== (const DmxFixtureMapping& other) const
    {
        return from == other.from && to == other.to && name == other.name && disp == other.disp;
    }
    bool operator!= (const DmxFixtureMapping& other) const { return ! (*this == other); }

    int from = 0;         // first channel covered, 1..512
    int to = 0;           // last channel covered
    std::string name;     // path of the fixture file
    std::string disp;     // display name
};

// A named range of channels; only kept and written back.
class DmxZone
{
public:
    DmxZone() = default;
    DmxZone (int first, int last, std::string zoneName) : from (first), to (last), name (std::move (zoneName)) {}
    DmxZone (const DmxZone&) = default;
    DmxZone& operator= (const DmxZone&) = default;
    virtual ~DmxZone() = default;

    // A "DmxZone" element with name, from and to.
    std::unique_ptr<juce::XmlElement> toXml() const;
    // name when present, from and to (0 when absent).
    void fromXml (const juce::XmlElement& element);

    bool operator== (const DmxZone& other) const { return from == other.from && to == other.to && name == other.name; }
    bool operator!= (const DmxZone& other) const { return ! (*this == other); }

    int from = 0;
    int to = 0;
    std::string name;
};

} // namespace velta
