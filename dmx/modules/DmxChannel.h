#pragma once

// One DMX output channel driven by its own parameters, apart from the universe ("DMX
// Channel", type id 11000): the slot it writes, its value, whether the grand master dims
// it, and a mapping file that names its 256 values. It does no audio: the parameter
// clock polls it on the audio thread and it writes the output table under dmxLock.
// The mapping file is read on the message thread (idle), never on the audio thread.

#include "engine/graph/ADspModule.h"
#include "engine/model/Observable.h"

#include <string>
#include <string_view>
#include <vector>

namespace velta
{

class EnumParam;
class IntegerParam;
class StringParam;

class DmxChannel : public ADspModule, public Observer
{
public:
    static constexpr int typeId = 11000;
    static constexpr const char* defaultName = "DMX Channel";

    // The host index the Value parameter carries, by which scripts find a channel
    // strip's value.
    static constexpr int valueHostIndex = 1234;

    // Mapping files are a few kilobytes; the bound keeps 256 names of a hostile file small.
    static constexpr size_t maxMappingBytes = 64 * 1024;

    // Message thread.
    DmxChannel (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // The slot keeps the last value written to it.
    ~DmxChannel() override;

    DmxChannel (const DmxChannel&) = delete;
    DmxChannel& operator= (const DmxChannel&) = delete;

    //==============================================================================
    // ADspModule. Message thread: publishes the Mapping parameter when the compound
    // has a panel record for it.
    void onAdded() override;

    // Loads the mapping file when the Mapping text changed since the last load.
    // Message thread.
    void idle() override;

    // Writes a changed slot or value and the dimmer flag. Audio thread; when another
    // thread holds dmxLock it waits for the next call instead.
    void clockTick (int numSamples) override;

    // Observer: a new name of the Value parameter renames Mapping to it plus "MAP".
    void update (Observable* source, int code) override;

    //==============================================================================
    // Reads the file the Mapping text names: its first word becomes the Function text
    // and its lines name the values. False, with nothing changed, when the file cannot
    // be read. Message thread.
    bool loadMapping();

    // The 256 value names a mapping text gives (without the function line); the first
    // word of that line, empty when it has none. Any thread.
    static std::vector<std::string> parseMapping (std::string_view text, std::string& function);

    //==============================================================================
    IntegerParam* getChannelParam() const noexcept { return channel; }
    StringParam* getMappingParam() const noexcept { return mapping; }
    EnumParam* getValueParam() const noexcept { return value; }
    IntegerParam* getCanDimParam() const noexcept { return canDim; }
    StringParam* getFunctionParam() const noexcept { return function; }

    // The slot written, -1 before the first tick. Audio thread, or a test between blocks.
    int getOutputSlot() const noexcept { return outputSlot; }

private:
    IntegerParam* channel = nullptr;
    StringParam* mapping = nullptr;
    EnumParam* value = nullptr;
    IntegerParam* canDim = nullptr;
    StringParam* function = nullptr;

    // Audio thread.
    float lastValue = 0.0f;
    int outputSlot = -1;

    // Message thread: the Mapping text the names were last loaded for (also when that
    // failed, so a missing file is not retried until the text changes).
    std::string mappingName;
};

} // namespace velta
