#pragma once

// Lighting scripts as the script engine plays them. A ScriptSet is every script one
// start may play, read and parsed on the message thread: the script started and each
// script a "run" line names, within the nesting limit. A DmxMacro is one script being
// played (its position and the samples to wait before its next line), and the
// DmxMacroStack the scripts running inside each other through "run". Macros and the
// stack live on the audio thread: fixed in size, they neither allocate nor read files.

#include "dmx/script/DmxCommand.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class ADspModule;
class HostInfo;

// One script as read.
struct ScriptFile
{
    std::string name;   // the path or name it was read from
    std::vector<DmxCommand> commands;
    bool hasWait = false;
};

class ScriptSet
{
public:
    // "run" inside "run" ... at most this deep below the script started; a deeper
    // "run" is skipped like a missing file.
    static constexpr int maxNesting = 16;

    // Scripts are a few kilobytes; the bounds keep a hostile folder from making one
    // start read without end. A file past them counts as missing.
    static constexpr size_t maxBytes = 1024 * 1024;  // all files of one set together
    static constexpr size_t maxFiles = 256;

    // Reads the text of a name into text (at most maxBytes); false when there is none.
    using Reader = std::function<bool (const std::string& name, std::string& text, size_t maxBytes)>;

    // The script mainName (none for an empty name), then breadth first every name a
    // "run" line of a loaded script gives, each read once through readRun; every "run"
    // command learns the index of its script (-1 when there is none). Message thread.
    static std::shared_ptr<const ScriptSet> load (const std::string& mainName, const Reader& readMain,
                                                  const Reader& readRun);

    // The same from disk: mainPath as it stands, and each "run" name as a plain file name
    // in runFolder (a name with a separator, "." or "..", or an empty runFolder, gives
    // none). Only regular files are read. Message thread.
    static std::shared_ptr<const ScriptSet> loadFiles (const std::string& mainPath, const std::string& runFolder);

    // The script started; null when there was none (an empty name, a missing file).
    const ScriptFile* getMain() const noexcept { return mainLoaded ? &scripts.front() : nullptr; }

    // A script by index; null outside the set.
    const ScriptFile* getScript (int index) const noexcept;

    int getNumScripts() const noexcept { return static_cast<int> (scripts.size()); }

    // Commands of all scripts together; DmxCommand::getIndex counts them.
    uint32_t getNumCommands() const noexcept { return numCommands; }

private:
    std::vector<ScriptFile> scripts;
    bool mainLoaded = false;
    uint32_t numCommands = 0;
};

//==============================================================================
class DmxMacro
{
public:
    // No script: finished at once.
    DmxMacro() = default;

    // At position 0 without waiting, not looping. A null script (a missing file) has no
    // commands and never waits for a bar line.
    DmxMacro (float tempo, int sampleRate, const ScriptFile* script, bool barSync) noexcept;

    // The command at the position, and the position moves on (back to 0 at the end
    // while looping). A "wait" is not handed out: its time at this macro's tempo and
    // rate adds to the wait count and the result is false, as it is at the end.
    bool nextCommand (const DmxCommand*& out) noexcept;

    // Takes numSamples off the wait count and returns it. The first call with bar sync
    // first adds the samples from songPosition (in samples) to the next bar line.
    int64_t countDown (int numSamples, double songPosition) noexcept;

    // At the end, not looping and not waiting.
    bool isFinished() const noexcept;

    // Only a script that waits somewhere may loop.
    void setLoop (bool shouldLoop) noexcept;

    // A pending wait is stretched by old tempo / new tempo; below 1 counts as 1.
    void setTempo (float bpm) noexcept;

    void rewind() noexcept { position = 0; }

    bool isAtEnd() const noexcept;
    bool isLooping() const noexcept { return loop; }
    bool hasBarSync() const noexcept { return barSync; }
    int64_t getWaitCount() const noexcept { return waitCount; }
    size_t getPosition() const noexcept { return position; }
    float getTempo() const noexcept { return tempo; }
    const ScriptFile* getScript() const noexcept { return script; }

private:
    const ScriptFile* script = nullptr;
    size_t position = 0;
    int64_t waitCount = 0;  // may go below 0: an overrun shortens the next wait
    float tempo = 120.0f;
    int sampleRate = 44100;
    bool loop = false;
    bool barSync = false;
};

//==============================================================================
class DmxMacroStack
{
public:
    static constexpr int capacity = ScriptSet::maxNesting + 1;

    // The set a "run" takes its script from; null plays every "run" as missing.
    void setScripts (const ScriptSet* set) noexcept { scripts = set; }

    // False, with nothing pushed, when the stack is full.
    bool push (const DmxMacro& macro) noexcept;
    void pop() noexcept;
    void clear() noexcept { count = 0; }

    bool isEmpty() const noexcept { return count == 0; }
    int getDepth() const noexcept { return count; }

    // The macro at index (0 is the bottom); the caller checks the index.
    const DmxMacro& getMacro (int index) const noexcept { return macros[(size_t) index]; }

    // The top macro is not looping, at its end and not waiting; false when empty.
    bool isTopFinished() const noexcept;

    // Sets the loop flag of the bottom macro.
    void setLoop (bool shouldLoop) noexcept;

    // The stack's tempo, given to every macro (which stretches their waits).
    void setTempo (int bpm) noexcept;
    int getTempo() const noexcept { return tempo; }

    void setSampleRate (int rate) noexcept { sampleRate = rate; }
    int getSampleRate() const noexcept { return sampleRate; }

    // The module that plays the stack: the bar line is taken from its engine root's
    // transport. Message thread, before the first block.
    void setOwner (ADspModule* module);

    // DmxMacro::countDown on the top macro, with the song position of the owner's root.
    void countDownTop (int numSamples) noexcept;

    // The next due command of the running scripts. A finished called script is popped
    // (in the call that handed out its last command, or one empty call when it had
    // none left); a "run" pushes its script, without bar sync, and hands out that
    // script's first command at once. False when nothing is due.
    bool nextCommand (const DmxCommand*& out) noexcept;

    // The position of the owner's song in samples (0 without an owner).
    double getSongPosition() const noexcept;

private:
    std::array<DmxMacro, capacity> macros;
    int count = 0;
    int sampleRate = 44100;
    int tempo = 120;
    const ScriptSet* scripts = nullptr;
    HostInfo* hostInfo = nullptr;
    const ADspModule* rootModule = nullptr;
};

} // namespace velta
