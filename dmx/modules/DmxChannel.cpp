#include "dmx/modules/DmxChannel.h"

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/universe/OutputByte.h"
#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "output/DmxHandler.h"
#include "platform/CheckedFile.h"

#include <algorithm>

namespace velta
{

namespace
{
constexpr int numValues = 256;

// Constructor flags that put a parameter in the root clock's smoothing list.
constexpr int smoothableFlags = 1;

// The slot of a channel value; -1 and 513 stand for every slot out of range, which the
// output ignores.
int slotOf (float channelValue) noexcept
{
    return static_cast<int> (std::clamp (channelValue, -1.0f, static_cast<float> (DmxHandler::maxSlot + 1)));
}
} // namespace

//==============================================================================
DmxChannel::DmxChannel (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 1, 1)
{
    setClassName ("DmxChannel");

    channel = new IntegerParam (this, "Channel", 1.0f, static_cast<float> (DmxHandler::maxSlot), 1.0f, 0, smoothableFlags);
    mapping = new StringParam (this, "Mapping", "");
    value = new EnumParam (this, "Value", numberedDmxItems());
    canDim = new IntegerParam (this, "CanDim", 0.0f, 1.0f, 1.0f, 0, smoothableFlags);
    function = new StringParam (this, "Function", "none");

    for (ADspParam* param : { static_cast<ADspParam*> (channel), static_cast<ADspParam*> (mapping),
                              static_cast<ADspParam*> (value), static_cast<ADspParam*> (canDim),
                              static_cast<ADspParam*> (function) })
        addParam (param);

    value->setHostIndex (valueHostIndex);
    value->addObserver (this);

    if (ParamClock* clock = getParamClock())
        clock->addObserver (this);
}

DmxChannel::~DmxChannel()
{
    value->removeObserver (this);

    if (ParamClock* clock = getParamClock())
        clock->removeObserver (this);
}

//==============================================================================
void DmxChannel::onAdded()
{
    auto* compound = dynamic_cast<CompoundModule*> (getParent());
    if (compound == nullptr)
        return;

    ParamTweaks* record = compound->getTweaks (mapping);
    if (record == nullptr)
        return;

    // The ports are rebuilt before the compound hears of the change.
    const ScopedNotificationHold hold (*record);
    record->setVisible (true);
    compound->rebuildPorts();
}

void DmxChannel::update (Observable* source, int code)
{
    // Only a new name matters; value changes arrive on the audio thread and rename nothing.
    if (source == static_cast<Observable*> (value) && code == Notification::nameChanged)
        mapping->setName (value->getName() + "MAP");
}

//==============================================================================
void DmxChannel::clockTick (int)
{
    // The audio thread never waits for the lock: the next call writes what changed.
    std::unique_lock<std::recursive_mutex> lock (dmxLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    DmxHandler* handler = DmxHandler::GetInstance();

    // Moving to another slot clears the old one and carries the value along.
    const float channelValue = channel->getValue (0);
    if (channelValue != static_cast<float> (outputSlot))
    {
        if (outputSlot >= 0)
            handler->SetChannel (outputSlot, 0);
        outputSlot = slotOf (channelValue);
        handler->SetChannel (outputSlot, toOutputByte (lastValue));
    }

    const float newValue = value->getValue (0);
    if (newValue != lastValue)
    {
        lastValue = newValue;
        handler->SetChannel (outputSlot, toOutputByte (newValue));
    }

    if (outputSlot >= 0 && outputSlot <= DmxHandler::maxSlot)
        handler->SetDimmerFlag (outputSlot, canDim->getValue (0) == 1.0f);
}

//==============================================================================
void DmxChannel::idle()
{
    std::string path = mapping->getText();
    if (path == mappingName)
        return;

    // Stored also when the file cannot be read: it is tried again only for a new text.
    mappingName = std::move (path);
    loadMapping();
}

bool DmxChannel::loadMapping()
{
    std::string text, reason;
    if (readTextFile (mapping->getText(), text, reason, maxMappingBytes) != ReadProblem::none)
        return false;

    std::string word;
    const std::vector<std::string> names = parseMapping (text, word);
    if (! word.empty())
        function->setText (word);
    value->setItems (names);
    return true;
}

std::vector<std::string> DmxChannel::parseMapping (std::string_view text, std::string& functionWord)
{
    const auto& numbered = *numberedDmxItems();
    std::vector<std::string> names (numbered.begin(), numbered.end());

    functionWord.clear();
    TextLines lines (text);
    std::string_view line;
    if (lines.next (line))
        scanText (line, "%s", functionWord);

    // A line without a type keeps the last one given; before any, values are not percent.
    bool percent = false;
    while (lines.next (line))
    {
        int from = 0, to = 0;
        std::string label, type;
        const int fields = scanText (line, "%d,%d,%[^,\n],%[^,\n]", from, to, label, type);
        if (fields < 3)
            continue;
        if (fields == 4)
            percent = (type == "V");

        from = std::clamp (from, 0, numValues - 1);
        to = std::clamp (to, 0, numValues - 1);

        for (int v = from; v <= to; ++v)
        {
            if (! percent)
            {
                names[(size_t) v] = label;
                continue;
            }

            // Whole percent from the bottom (0) to the top (100) of the range.
            const int p = to > from ? (v - from) * 100 / (to - from) : 0;
            names[(size_t) v] = label + " " + std::to_string (p) + "%";
        }
    }

    return names;
}

} // namespace velta
