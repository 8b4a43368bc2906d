#pragma once

// The script engine ("Script Engine", type id 11004): plays a lighting script in time
// with the host and sets the parameters of the engine's channel strips as its lines
// fall due. "Script" names the file, "Go" stops it ("OFF"), plays it once ("Once") or
// round and round ("Loop"); each start begins at the next bar line of the song, and
// "Executing" reads "stopped" once a run has ended.
//
// Threads: the message thread (idle) notices a new "Script" or "Go", reads the script
// and every script it runs, finds the strips and plans every command, and hands the
// audio thread the finished program through a pointer swap; it also plans again when
// a strip's function, names or items change. The audio thread (process, clockTick)
// only counts samples and sets values: it never reads a file, parses text or allocates.

#include "dmx/script/DmxMacro.h"
#include "dmx/script/ScriptProgram.h"
#include "engine/graph/ADspModule.h"
#include "engine/model/Observable.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velta
{

class EnumParam;
class HostInfo;
class StringParam;

class DmxScript : public ADspModule
{
public:
    static constexpr int typeId = 11004;
    static constexpr const char* defaultName = "Script Engine";

    // The folder of the installation folder that "run" takes its plain file names from.
    static constexpr const char* scriptFolderName = "DmxScripts";

    // The items of "Go".
    enum Mode
    {
        off = 0,
        once = 1,
        loop = 2
    };

    // Commands run in one block at most; later ones wait for the next block. A script
    // whose called scripts go round without waiting would otherwise never end a block.
    static constexpr int maxCommandsPerBlock = 1024;

    // Message thread.
    DmxScript (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~DmxScript() override;

    DmxScript (const DmxScript&) = delete;
    DmxScript& operator= (const DmxScript&) = delete;

    //==============================================================================
    // ADspModule. Audio thread.
    bool needsProcess() override { return true; }

    // Runs every command that falls due within this block, at its start; a run past
    // its last line (not looping) ends with "Go" set to "OFF".
    void process (int numSamples) override;
    void reset() override {}

    // Follows the host tempo, and takes a program the message thread handed over:
    // a new start, or the same run with its strips found again.
    void clockTick (int numSamples) override;

    //==============================================================================
    // Message thread.

    // Starts, stops or plans again as above, and writes "stopped" after a run ended.
    void idle() override;

    // After an algorithm load: the strips are found again.
    void connectionsChanged() override;

    //==============================================================================
    StringParam* getScriptParam() const noexcept { return script; }
    EnumParam* getGoParam() const noexcept { return go; }
    StringParam* getExecutingParam() const noexcept { return executing; }

    // The installation folder's script folder; empty while the installation folder is unknown.
    static std::string getScriptFolder();

    // Between blocks (tests).
    const DmxMacroStack& getStack() const noexcept { return stack; }
    int getMode() const noexcept { return mode; }

private:
    // Watches the strips' parameters: a new function text, name or item list plans the
    // running program again, and a destroyed parameter is never set again. Texts and
    // the rest have watchers of their own, so that the many value changes (the scripts'
    // own among them) cost one switch on the audio thread. Any thread.
    class StripWatcher : public Observer
    {
    public:
        StripWatcher (DmxScript& owner, bool watchesTexts) : script (owner), texts (watchesTexts) {}
        void update (Observable* source, int code) override;

    private:
        DmxScript& script;
        const bool texts;
    };

    // What the message thread hands over; guarded by exchangeLock.
    struct Handover
    {
        std::unique_ptr<const ScriptProgram> program;
        bool isNew = false;
        bool start = false;  // begin the scripts afresh in startMode (not just new plans)
        int startMode = off;
    };

    // Reads the scripts afresh and plans them; off only stops.
    void start (int newMode);

    // Finds the strips, watches them and hands over a program of the current scripts:
    // a start in newMode, or new plans for the run as it is.
    void plan (bool isStart, int newMode);
    void handOver (std::unique_ptr<const ScriptProgram> program, bool isStart, int newMode);
    void observeStrips (const std::vector<ChannelStrip>& strips);
    void forgetObserved();
    void paramDestroyed (Observable* source);
    void takeHandover (float tempo);
    void runCommand (const DmxCommand& command) noexcept;
    int getIntegerRate() const noexcept { return static_cast<int> (getSampleRate()); }

    StringParam* script = nullptr;
    EnumParam* go = nullptr;
    StringParam* executing = nullptr;

    // Message thread.
    std::string scriptName;
    static constexpr int noneActedOn = -1;
    int actedMode = noneActedOn;  // the "Go" item last started; none before the first and after a run ended
    std::shared_ptr<const ScriptSet> currentScripts;

    // Strip parameters watched, with the watcher of each; a destroyed one leaves the list.
    struct Watched
    {
        ADspParam* param;
        StripWatcher* watcher;
    };
    std::mutex observedLock;
    std::vector<Watched> observed;
    StripWatcher textWatcher { *this, true };
    StripWatcher valueWatcher { *this, false };

    // Raised by the watchers on any thread.
    std::atomic<bool> stripsChanged { false };
    std::atomic<uint32_t> destroyedParams { 0 };

    std::mutex exchangeLock;  // the audio thread only tries it
    Handover handover;

    HostInfo* hostInfo = nullptr;  // the engine root's transport

    // Audio thread.
    std::unique_ptr<const ScriptProgram> running;
    DmxMacroStack stack;
    int mode = -1;
    std::atomic<bool> finished { false };  // a run ended; idle writes "stopped"
};

} // namespace velta
