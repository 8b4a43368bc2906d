/*
 * Loads a set of lighting scripts and plays them sample by sample. ScriptSet::load reads the
 * started script, then follows its "run" lines breadth first, giving each "run" command the index
 * of its script and every command one running index across the set. A DmxMacro steps through one
 * script and turns each "wait" line into a sample count that countDown uses up. DmxMacroStack
 * nests macros for "run" lines, counts down only the top one and pops a called script once it has
 * ended. A set is loaded before it is given to the stack through setScripts, and bar sync needs
 * setOwner.
 */
#include "dmx/script/DmxMacro.h"

#include "engine/graph/ADspModule.h"
#include "engine/graph/EngineRoot.h"
#include "engine/model/HostInfo.h"
#include "platform/CheckedFile.h"
#include "platform/FileUtil.h"

#include <cmath>
#include <unordered_map>

namespace velta
{

namespace
{
constexpr double beatsPerBar = 4.0;  // whatever the host's time signature

// "run" lines followed in one call of DmxMacroStack::nextCommand. A called script whose
// last line runs itself replaces itself instead of nesting deeper, so without a bound
// such a chain would never hand control back; past the bound it goes on in the next call.
constexpr int maxRunsPerCall = DmxMacroStack::capacity;

// Fits readTextFile to the Reader signature; the reason is dropped, so any read problem is simply
// false.
bool readScriptFile (const std::string& path, std::string& text, size_t maxBytes)
{
    std::string reason;
    return readTextFile (path, text, reason, maxBytes) == ReadProblem::none;
}
} // namespace

//==============================================================================
std::shared_ptr<const ScriptSet> ScriptSet::load (const std::string& mainName, const Reader& readMain, const Reader& readRun)
{
    auto set = std::make_shared<ScriptSet>();
    // Bytes still allowed for the whole set. Each parsed text takes its size off, never below 0,
    // so once it is spent every later read is asked for 0 bytes. Example: a main script of 3000
    // bytes leaves 1045576 for every called script together.
    size_t budget = maxBytes;

    const auto parse = [&] (ScriptFile& file, const std::string& text) {
        file.commands = readScriptText (text, file.hasWait);
        budget -= std::min (budget, text.size());
    };

    ScriptFile main;
    main.name = mainName;
    std::string text;
    // The main entry is pushed even when it did not load, so index 0 always belongs to it and
    // called scripts start at 1.
    set->mainLoaded = ! mainName.empty() && readMain (mainName, text, budget);
    if (set->mainLoaded)
        parse (main, text);
    set->scripts.push_back (std::move (main));

    // Breadth first, so that each script is first met at its shallowest depth; "run"
    // lines of a script at the deepest level are never followed, so their files are
    // not read.
    struct Pending
    {
        size_t index;
        int depth;
    };
    std::vector<Pending> queue;
    // With no main script the queue stays empty and no "run" line is followed.
    if (set->mainLoaded)
        queue.push_back ({ 0, 0 });

    // Name to script index, -1 included, so a missing name is tried once and every later "run" of
    // it gets the same answer.
    std::unordered_map<std::string, int> known;
    for (size_t q = 0; q < queue.size(); ++q)
    {
        const Pending pending = queue[q];
        // A script at depth maxNesting keeps the default target -1 on all its "run" commands.
        if (pending.depth >= maxNesting)
            continue;

        for (size_t c = 0; c < set->scripts[pending.index].commands.size(); ++c)
        {
            // Indexed afresh on each pass rather than held across passes, since the push_back
            // below may move every script's commands.
            DmxCommand& command = set->scripts[pending.index].commands[c];
            if (command.getType() != DmxCommand::run)
                continue;

            const std::string& name = command.getText (1);
            auto found = known.find (name);
            if (found != known.end())
            {
                command.setRunTarget (found->second);
                continue;
            }

            ScriptFile called;
            called.name = name;
            text.clear();
            int target = -1;
            // An empty name, a set that already holds maxFiles scripts (the main one counted) or a
            // failed read all leave the target at -1.
            if (! name.empty() && set->scripts.size() < maxFiles && readRun (name, text, budget))
            {
                parse (called, text);
                // The index push_back is about to give the called script.
                target = static_cast<int> (set->scripts.size());
            }

            command.setRunTarget (target);  // before the push below moves the commands
            known.emplace (name, target);
            if (target >= 0)
            {
                set->scripts.push_back (std::move (called));
                queue.push_back ({ static_cast<size_t> (target), pending.depth + 1 });
            }
        }
    }

    // Numbered script by script, then in line order, so indices run from 0 to numCommands - 1
    // without gaps.
    uint32_t index = 0;
    for (auto& script : set->scripts)
        for (auto& command : script.commands)
            command.setIndex (index++);
    set->numCommands = index;

    return set;
}

std::shared_ptr<const ScriptSet> ScriptSet::loadFiles (const std::string& mainPath, const std::string& runFolder)
{
    const auto readRun = [&runFolder] (const std::string& name, std::string& text, size_t maxBytes) {
        std::string path;
        // An empty runFolder gives false before any path is built.
        return ! runFolder.empty() && joinName (runFolder, name, path) && readScriptFile (path, text, maxBytes);
    };

    return load (mainPath, &readScriptFile, readRun);
}

const ScriptFile* ScriptSet::getScript (int index) const noexcept
{
    // Index 0 of a main that did not load, and the -1 of a failed "run", both give null, which a
    // macro plays as a script with no commands.
    if (index < 0 || index >= getNumScripts() || (index == 0 && ! mainLoaded))
        return nullptr;
    return &scripts[(size_t) index];
}

//==============================================================================
DmxMacro::DmxMacro (float bpm, int rate, const ScriptFile* file, bool shouldSync) noexcept
    : script (file),
      tempo (bpm >= 1.0f ? bpm : 1.0f),
      sampleRate (rate >= 1 ? rate : 1),
      barSync (file != nullptr && shouldSync)
{
}

bool DmxMacro::isAtEnd() const noexcept
{
    // A null script counts as ended, so such a macro is finished as soon as its wait is spent.
    return script == nullptr || position >= script->commands.size();
}

bool DmxMacro::nextCommand (const DmxCommand*& out) noexcept
{
    if (isAtEnd())
        return false;

    // The position moves on before the command is looked at; while looping it wraps right after
    // the last line, so a looping macro with commands is never at its end.
    const DmxCommand& command = script->commands[position++];
    if (loop && position >= script->commands.size())
        position = 0;

    if (command.getType() == DmxCommand::wait)
    {
        // Added, not assigned, so an overrun left by countDown shortens this wait: -100 plus 44100
        // leaves 44000.
        waitCount = addSamples (waitCount, command.getCommandTime().toSamples (tempo, sampleRate));
        return false;
    }

    out = &command;
    return true;
}

int64_t DmxMacro::countDown (int numSamples, double songPosition) noexcept
{
    if (barSync)
    {
        barSync = false;

        // A bar in samples: at 120 bpm and 44100 Hz, 0.5 s * 4 * 44100 = 88200.
        const double bar = 60.0 / tempo * beatsPerBar * sampleRate;
        const double position = std::isfinite (songPosition) ? songPosition : 0.0;
        // Floored, so that a position before the song's start waits for bar 1.
        const double intoBar = position - std::floor (position / bar) * bar;
        // Example with an 88200-sample bar: position 100000 is 11800 into bar 2, so 76400 is
        // added; position -1000 gives intoBar 87200 and a wait of 1000, reaching the song's start.
        waitCount = toSampleCount (bar - intoBar + static_cast<double> (waitCount));
    }

    // The count may drop below 0; the stack takes lines while it is 0 or less.
    waitCount = addSamples (waitCount, -static_cast<int64_t> (numSamples));
    return waitCount;
}

bool DmxMacro::isFinished() const noexcept
{
    // Needs the count below 1, so a script's final wait plays out before it counts as finished.
    return ! loop && isAtEnd() && waitCount < 1;
}

void DmxMacro::setLoop (bool shouldLoop) noexcept
{
    // A looping script without a wait would hand out its lines without end; a null script never
    // loops.
    if (script != nullptr && script->hasWait)
        loop = shouldLoop;
}

void DmxMacro::setTempo (float bpm) noexcept
{
    const float newTempo = bpm >= 1.0f ? bpm : 1.0f;
    // Only a pending wait is stretched: 44100 samples left at 120 bpm become 22050 at 240 bpm. An
    // overrun (0 or less) stays as it is.
    if (waitCount > 0)
        waitCount = toSampleCount (static_cast<double> (waitCount) * (static_cast<double> (tempo) / newTempo));
    tempo = newTempo;
}

//==============================================================================
bool DmxMacroStack::push (const DmxMacro& macro) noexcept
{
    if (count >= capacity)
        return false;
    macros[(size_t) count++] = macro;
    return true;
}

void DmxMacroStack::pop() noexcept
{
    if (count > 0)
        --count;
}

bool DmxMacroStack::isTopFinished() const noexcept
{
    return count > 0 && macros[(size_t) (count - 1)].isFinished();
}

void DmxMacroStack::setLoop (bool shouldLoop) noexcept
{
    // Only the bottom macro, the script started, loops; macros pushed for "run" start not looping.
    if (count > 0)
        macros[0].setLoop (shouldLoop);
}

void DmxMacroStack::setTempo (int bpm) noexcept
{
    tempo = bpm;
    // Each macro clamps the tempo to at least 1 in DmxMacro::setTempo.
    for (int i = 0; i < count; ++i)
        macros[(size_t) i].setTempo (static_cast<float> (bpm));
}

void DmxMacroStack::setOwner (ADspModule* module)
{
    EngineRoot* root = module != nullptr ? findEngineRoot (module) : nullptr;
    hostInfo = root != nullptr ? root->getHostInfo() : nullptr;
    // The root module supplies the sample rate for turning quarter notes into samples.
    rootModule = module != nullptr ? static_cast<const ADspModule*> (module)->getRoot() : nullptr;
}

double DmxMacroStack::getSongPosition() const noexcept
{
    if (hostInfo == nullptr)
        return 0.0;

    // Quarter notes to samples: ppq * rate / (bpm / 60). Example: ppq 8 at 120 bpm and 48000 Hz
    // gives 8 * 48000 / 2 = 192000.
    if (hostInfo->getRawPpqPosition() > -1.0)
        return hostInfo->getPpqPosition() * rootModule->getSampleRateDouble() / (hostInfo->getTempo() / 60.0);

    return hostInfo->getSamplePosition();
}

void DmxMacroStack::countDownTop (int numSamples) noexcept
{
    if (count == 0)
        return;

    DmxMacro& top = macros[(size_t) (count - 1)];
    // The song position is fetched only while the top macro still waits for its bar line.
    top.countDown (numSamples, top.hasBarSync() ? getSongPosition() : 0.0);
}

bool DmxMacroStack::nextCommand (const DmxCommand*& out) noexcept
{
    for (int runs = 0; count > 0; ++runs)
    {
        DmxMacro& top = macros[(size_t) (count - 1)];
        const DmxCommand* command = nullptr;
        // Nothing is taken while waiting or at the end; a "wait" line also gives false and leaves
        // the new wait count in the macro.
        const bool taken = top.getWaitCount() <= 0 && ! top.isAtEnd() && top.nextCommand (command);

        // A called script that has ended leaves at once, also when its last line ran
        // another one, which then takes its place.
        if (count > 1 && ! top.isLooping() && top.isAtEnd() && top.getWaitCount() <= 0)
            pop();

        // After a pop this ends the call, so the calling script goes on in the next call.
        if (! taken)
            return false;

        if (command->getType() != DmxCommand::run)
        {
            out = command;
            return true;
        }

        // Too deep is skipped like a missing script: one empty call.
        const ScriptFile* called = scripts != nullptr ? scripts->getScript (command->getRunTarget()) : nullptr;
        // The int tempo becomes the called macro's tempo. A full stack drops the "run" line and
        // ends this call.
        if (! push (DmxMacro (static_cast<float> (tempo), sampleRate, called, false)))
            return false;

        // Otherwise the loop goes round and hands out the called script's first command in this
        // same call.
        if (runs + 1 >= maxRunsPerCall)
            return false;
    }

    return false;
}

} // namespace velta
