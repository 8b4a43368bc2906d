/*
 * Finds the channel strips below the engine root and turns each lighting command of a script set
 * into a plan: a range in one of two flat arrays, targets for "fade", "pan" and "tilt" and
 * settings for "colour", "gobo" and "osc". The constructor walks every command of every script,
 * finds strips through selectStripParams or, for "osc", through an index of strips by channel
 * value name, and records where each command's entries start and how many there are. Lines with
 * the same function and word (and, for choices, label) share one range, so repeated lines cost no
 * new search. Afterwards getPlan, getTargets and getSettings only index the finished arrays.
 */
#include "dmx/script/ScriptProgram.h"

#include "dmx/modules/DmxChannel.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"

#include <algorithm>
#include <unordered_map>

namespace velta
{

namespace
{
// True when any parameter of module has exactly this name; it is how a strip is recognised by
// "OscOn" and "OscLevel".
bool hasParam (const ADspModule& module, const char* name)
{
    const auto& params = module.getParams();
    return std::any_of (params.begin(), params.end(), [name] (const ADspParam* p) { return p->getName() == name; });
}

// Depth first over compound modules only; other modules are skipped. A compound with both
// oscillator parameters is taken as a strip and its inside is not searched; any other compound is
// searched in turn, so strips inside plain groups are found in creation order.
void collectInto (const CompoundModule& compound, std::vector<ChannelStrip>& strips)
{
    for (ADspModule* module : compound.getModules())
    {
        auto* nested = dynamic_cast<CompoundModule*> (module);
        if (nested == nullptr)
            continue;

        if (hasParam (*nested, "OscOn") && hasParam (*nested, "OscLevel"))
            strips.push_back ({ nested, nested->getParams() });
        else
            collectInto (*nested, strips);
    }
}

// A parameter counts as a channel's value parameter by its host index alone, whatever its name;
// that name is what findStripParam and indexByChannel treat as the strip's name.
bool isChannelValue (const ADspParam& param)
{
    return param.getHostIndex() == DmxChannel::valueHostIndex;
}

// The "Function" text a strip must carry for each of the five lighting command types; other types
// get an empty word, which is not used to plan them.
const char* functionWordOf (int type)
{
    switch (type)
    {
        case DmxCommand::fade: return "fade";
        case DmxCommand::pan: return "pan";
        case DmxCommand::tilt: return "tilt";
        case DmxCommand::colour: return "colour";
        case DmxCommand::gobo: return "gobo";
        default: return "";
    }
}

// The parameter word of "fade" to "gobo": argument 2, or "Value" when there is none.
const std::string& wordOf (const DmxCommand& command)
{
    static const std::string value ("Value");
    return command.getText (2).empty() ? value : command.getText (2);
}

// The item of "OscWave" for a wave word.
int waveItemOf (const std::string& wave)
{
    // Any other word, "off" among them, gives item 0; "off" itself is handled through "OscOn" in
    // planOscillator.
    if (wave == "square")
        return 1;
    if (wave == "triangle")
        return 2;
    if (wave == "sawup")
        return 3;
    if (wave == "sawdown")
        return 4;
    return 0;
}

// The strips by the names of their channel value parameters (a strip with two under
// one name once), in collection order: "osc" names its strip that way.
std::unordered_map<std::string, std::vector<ChannelStrip>> indexByChannel (const std::vector<ChannelStrip>& strips)
{
    std::unordered_map<std::string, std::vector<ChannelStrip>> index;
    for (const auto& strip : strips)
        for (const ADspParam* param : strip.params)
            if (isChannelValue (*param))
            {
                auto& named = index[param->getName()];
                // Strips are walked one at a time, so comparing with the last strip appended is
                // enough to list a strip with two value parameters under one name only once.
                if (named.empty() || named.back().module != strip.module)
                    named.push_back (strip);
            }
    return index;
}

// Identical lookups within one program are done once.
std::string keyOf (std::initializer_list<const std::string*> parts)
{
    std::string key;
    for (const std::string* part : parts)
    {
        // Each part is preceded by its length and a colon, so different part lists cannot run
        // together into one key: "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
        key += std::to_string (part->size());
        key += ':';
        key += *part;
    }
    return key;
}
} // namespace

//==============================================================================
std::vector<ChannelStrip> collectStrips (ADspModule& root)
{
    std::vector<ChannelStrip> strips;
    // A root that is not a compound module gives no strips, and the root itself is never taken as
    // a strip.
    if (auto* compound = dynamic_cast<CompoundModule*> (&root))
        collectInto (*compound, strips);
    return strips;
}

std::vector<ADspParam*> selectStripParams (const std::vector<ChannelStrip>& strips, const std::string& function,
                                           const std::string& word)
{
    std::vector<ADspParam*> found;
    const bool value = word == "Value";

    for (const auto& strip : strips)
    {
        // Each strip gives at most one parameter: the scan stops as soon as both a matching
        // "Function" text and a target have been seen, in either order. Every string parameter
        // named "Function" is checked until one matches; a "Function" parameter of another kind is
        // ignored. With word "Value", the first parameter named "Value" or carrying the channel
        // value host index wins, whichever comes first.
        bool functionFound = false;
        ADspParam* target = nullptr;

        for (ADspParam* param : strip.params)
        {
            if (! functionFound && param->getName() == "Function")
                if (auto* text = dynamic_cast<StringParam*> (param))
                    functionFound = text->getText() == function;

            if (target == nullptr && (param->getName() == word || (value && isChannelValue (*param))))
                target = param;

            if (functionFound && target != nullptr)
            {
                found.push_back (target);
                break;
            }
        }
    }

    return found;
}

ADspParam* findStripParam (const std::vector<ChannelStrip>& strips, const std::string& name, const std::string& strip)
{
    for (const auto& s : strips)
    {
        // The first strip with both a channel value parameter named strip and a parameter named
        // name wins; a strip with that channel but without the name is passed over and later
        // strips are tried.
        bool channelFound = false;
        ADspParam* named = nullptr;

        for (ADspParam* param : s.params)
        {
            if (! channelFound && isChannelValue (*param) && param->getName() == strip)
                channelFound = true;

            if (named == nullptr && param->getName() == name)
                named = param;

            if (channelFound && named != nullptr)
                return named;
        }
    }

    return nullptr;
}

//==============================================================================
ScriptProgram::ScriptProgram (std::shared_ptr<const ScriptSet> set, const std::vector<ChannelStrip>& strips, uint32_t gen)
    : scripts (std::move (set)), generation (gen)
{
    // Indexed by each command's getIndex across the whole set; commands of types not planned below
    // keep a count of 0, so running them sets nothing. With no scripts the list stays empty.
    plans.resize (scripts != nullptr ? scripts->getNumCommands() : 0);

    // Keys to the ranges already planned: a show's scripts repeat the same few
    // functions, words and labels over and over.
    std::unordered_map<std::string, Plan> targetLists, choices;
    std::unordered_map<std::string, std::vector<ChannelStrip>> stripsByChannel;
    bool indexed = false;

    for (int s = 0; scripts != nullptr && s < scripts->getNumScripts(); ++s)
    {
        const ScriptFile* script = scripts->getScript (s);
        if (script == nullptr)
            continue;

        for (const DmxCommand& command : script->commands)
        {
            Plan& plan = plans[command.getIndex()];
            const std::string function (functionWordOf (command.getType()));
            const std::string& word = wordOf (command);

            switch (command.getType())
            {
                case DmxCommand::fade:
                case DmxCommand::pan:
                case DmxCommand::tilt:
                {
                    // On the first sight of a function and word the targets are appended and their
                    // range recorded; later lines with the same pair copy that range. The copy
                    // also brings the entry's value of 0, so the line's own value is written after
                    // it: a "fade" with argument 1 of 128 gives 128 / 255 ≈ 0.502.
                    auto [entry, added] = targetLists.try_emplace (keyOf ({ &function, &word }));
                    if (added)
                    {
                        entry->second.first = static_cast<uint32_t> (targets.size());
                        planTargets (command, strips);
                        entry->second.count = static_cast<uint32_t> (targets.size()) - entry->second.first;
                    }
                    plan = entry->second;
                    plan.value = static_cast<float> (command.getInt (1)) / 255.0f;
                    break;
                }

                case DmxCommand::colour:
                case DmxCommand::gobo:
                {
                    // The label (argument 1) is part of the key because the value set depends on
                    // it; the values live in the settings themselves, so the plan's value is not
                    // used.
                    auto [entry, added] = choices.try_emplace (keyOf ({ &function, &word, &command.getText (1) }));
                    if (added)
                    {
                        entry->second.first = static_cast<uint32_t> (settings.size());
                        planChoice (command, strips);
                        entry->second.count = static_cast<uint32_t> (settings.size()) - entry->second.first;
                    }
                    plan = entry->second;
                    break;
                }

                case DmxCommand::osc:
                {
                    // Strips named otherwise never match: each line searches only its own.
                    if (! indexed)
                        stripsByChannel = indexByChannel (strips);
                    indexed = true;

                    static const std::vector<ChannelStrip> none;
                    // When no strip carries that channel name the empty list is searched, so the
                    // line gets a count of 0.
                    const auto named = stripsByChannel.find (command.getText (1));
                    plan.first = static_cast<uint32_t> (settings.size());
                    planOscillator (command, named != stripsByChannel.end() ? named->second : none);
                    plan.count = static_cast<uint32_t> (settings.size()) - plan.first;
                    break;
                }

                default:
                    break;
            }
        }
    }

}

void ScriptProgram::planTargets (const DmxCommand& command, const std::vector<ChannelStrip>& strips)
{
    for (ADspParam* param : selectStripParams (strips, functionWordOf (command.getType()), wordOf (command)))
        targets.push_back (param);
}

void ScriptProgram::planChoice (const DmxCommand& command, const std::vector<ChannelStrip>& strips)
{
    const std::string& label = command.getText (1);
    // Only "colour" widens to the run of equal labels; "gobo" takes the first item with the label.
    const bool middleOfRun = command.getType() == DmxCommand::colour;

    for (ADspParam* param : selectStripParams (strips, functionWordOf (command.getType()), wordOf (command)))
    {
        auto* choice = dynamic_cast<EnumParam*> (param);
        // A strip whose target is not an item parameter, or whose items lack the label, adds no
        // setting.
        if (choice == nullptr)
            continue;

        const std::vector<std::string> items = choice->getItems();
        const auto first = std::find (items.begin(), items.end(), label);
        if (first == items.end())
            continue;

        // A colour covers a run of equal labels; its middle is the safest value in it.
        const int j = static_cast<int> (first - items.begin());
        // Items "Red", "Red", "Red", "Blue" with label "Red" give j = 0 and e = 2, so item 0 + (2
        // - 0) / 2 = 1 is set.
        int e = j;
        while (middleOfRun && e + 1 < static_cast<int> (items.size()) && items[(size_t) (e + 1)] == label)
            ++e;

        settings.push_back ({ param, choice->indexToValue (j + (e - j) / 2) });
    }
}

void ScriptProgram::planOscillator (const DmxCommand& command, const std::vector<ChannelStrip>& strips)
{
    const std::string& strip = command.getText (1);
    const std::string& wave = command.getText (2);

    // Each call searches the strips again for its parameter name; a name not found is left out, so
    // the range holds only the parameters found, in the order they are added.
    const auto add = [&] (const char* name, float value, bool timed = false) {
        if (ADspParam* param = findStripParam (strips, name, strip))
            settings.push_back ({ param, value, timed });
    };

    // Argument 3 is the level and argument 5 the phase; "off" sets "OscOn" to 0 but the other
    // settings are still added. "Milliseconds" is stored as 0 and marked timed: its value is
    // worked out from the tempo when it is set.
    add ("OscOn", wave == "off" ? 0.0f : 1.0f);
    add ("OscTiming", 1.0f);
    add ("OscLevel", command.getFloat (3));
    add ("Milliseconds", 0.0f, true);

    // The wave is set as an item value through indexToValue, and only when "OscWave" is an item
    // parameter.
    if (auto* waveParam = dynamic_cast<EnumParam*> (findStripParam (strips, "OscWave", strip)))
        settings.push_back ({ waveParam, waveParam->indexToValue (waveItemOf (wave)) });

    add ("OscPhase", command.getFloat (5));
}

} // namespace velta
