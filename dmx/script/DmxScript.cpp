/*
 * A module that plays a lighting script: "Script" names the file, "Go" picks a choice among
 * goItems, and "Executing" reads "stopped" once a run ends. On the message thread idle notices
 * changes, loads a ScriptSet, plans a ScriptProgram over the strips found under the root and hands
 * it over under exchangeLock. clockTick takes it with a try-lock and starts the stack, and process
 * counts samples down and applies each due command through the program's plan. Strip parameters
 * are watched so that a rename, a new text or a destruction leads to a new plan, and a generation
 * counter keeps a program from setting parameters destroyed after it was planned.
 */
#include "dmx/script/DmxScript.h"

#include "engine/graph/EngineRoot.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"
#include "platform/FileUtil.h"
#include "platform/Folders.h"

#include <algorithm>

namespace velta
{

namespace
{
// The choices of "Go" in index order; process compares these indices with mode.
const std::vector<std::string> goItems { "OFF", "Once", "Loop" };

constexpr double defaultTempo = 120.0;  // when the host gives none

// Tempos beyond any music still convert to a whole number safely.
constexpr double highestTempo = 1.0e6;
} // namespace

//==============================================================================
DmxScript::DmxScript (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 1, 1)
{
    setClassName ("DmxScript");

    script = new StringParam (this, "Script", "");
    go = new EnumParam (this, "Go", goItems);
    executing = new StringParam (this, "Executing", "");
    addParam (script);
    addParam (go);
    addParam (executing);

    // Looked up once; without an engine root there is no host tempo, and commands use
    // defaultTempo.
    EngineRoot* root = findEngineRoot (this);
    hostInfo = root != nullptr ? root->getHostInfo() : nullptr;

    // Set before any macro is pushed; takeHandover sets it again at each start.
    stack.setSampleRate (getIntegerRate());
    stack.setOwner (this);

    // Registered so that clockTick is called.
    if (ParamClock* clock = getParamClock())
        clock->addObserver (this);
}

DmxScript::~DmxScript()
{
    if (ParamClock* clock = getParamClock())
        clock->removeObserver (this);

    // Detaches from every watched strip parameter, so none calls back into a module that is gone.
    forgetObserved();
}

std::string DmxScript::getScriptFolder()
{
    std::string folder;
    const std::string install = getInstallFolder();
    // An empty folder makes every "run" line a missing script.
    if (install.empty() || ! joinName (install, scriptFolderName, folder))
        return {};
    return folder;
}

//==============================================================================
void DmxScript::idle()
{
    // A finished run counts as off: "Once" chosen again before this idle saw the run
    // end is a new start, not the choice already acted on.
    if (finished.exchange (false, std::memory_order_acq_rel))
    {
        executing->setText ("stopped");
        // The next comparison then differs from any "Go" index, so idle calls start with whatever
        // is chosen now.
        actedMode = noneActedOn;
    }

    std::string text = script->getText();
    const int item = go->getIndex (true);

    // A new name or a new choice restarts, including a change of name while off, which calls start
    // (off) again.
    if (text != scriptName || item != actedMode)
    {
        scriptName = std::move (text);
        actedMode = item;
        start (item);
    }
    else if (actedMode != off && stripsChanged.load (std::memory_order_acquire))
    {
        // A replanned program keeps the run going: without the start flag takeHandover swaps
        // programs but leaves the stack as it is.
        plan (false, actedMode);
    }

    // What the audio thread has given back is freed here.
    std::unique_ptr<const ScriptProgram> old;
    {
        const std::lock_guard<std::mutex> lock (exchangeLock);
        if (! handover.isNew)
            old = std::move (handover.program);
    }
}

void DmxScript::connectionsChanged()
{
    // Only marks; the replanning happens in the next idle.
    stripsChanged = true;
}

void DmxScript::start (int newMode)
{
    if (newMode == off)
    {
        // Nothing plays, so nothing needs reading or watching until the next start.
        currentScripts.reset();
        forgetObserved();
        stripsChanged = false;
        // Marked as a start, so the audio side clears the stack and its mode becomes off.
        handOver (nullptr, true, off);
        return;
    }

    // Files are read afresh at every start, so an edited script counts from its next start.
    currentScripts = ScriptSet::loadFiles (scriptName, getScriptFolder());
    plan (true, newMode);
}

void DmxScript::plan (bool isStart, int newMode)
{
    // A change from now on plans once more.
    stripsChanged = false;
    // Read before the strips are collected: a destruction during collection moves the counter past
    // it, so runCommand refuses this program until the next plan.
    const uint32_t generation = destroyedParams.load (std::memory_order_acquire);
    const auto strips = collectStrips (*getRoot());
    observeStrips (strips);
    handOver (std::make_unique<const ScriptProgram> (currentScripts, strips, generation), isStart, newMode);
}

void DmxScript::handOver (std::unique_ptr<const ScriptProgram> program, bool isStart, int newMode)
{
    std::unique_ptr<const ScriptProgram> dropped;
    {
        const std::lock_guard<std::mutex> lock (exchangeLock);
        // A program not yet taken, or the one the audio side gave back, is freed when handOver
        // returns, after the lock is released.
        dropped = std::move (handover.program);
        handover.program = std::move (program);
        handover.isNew = true;

        // New plans for a start not yet taken keep it a start.
        if (isStart)
        {
            handover.start = true;
            handover.startMode = newMode;
        }
    }
}

//==============================================================================
void DmxScript::observeStrips (const std::vector<ChannelStrip>& strips)
{
    std::vector<ADspParam*> params;
    for (const auto& strip : strips)
        params.insert (params.end(), strip.params.begin(), strip.params.end());
    std::sort (params.begin(), params.end());
    // Sorted and made unique so that a parameter shared by several strips is watched once.
    params.erase (std::unique (params.begin(), params.end()), params.end());

    // Watched before they are read, so that no change slips between.
    std::vector<Watched> next;
    next.reserve (params.size());
    for (ADspParam* param : params)
    {
        // Text parameters get the watcher that also reacts to a change of value.
        StripWatcher* watcher = dynamic_cast<StringParam*> (param) != nullptr ? &textWatcher : &valueWatcher;
        param->addObserver (watcher);
        next.push_back ({ param, watcher });
    }

    std::vector<Watched> previous;
    {
        const std::lock_guard<std::mutex> lock (observedLock);
        previous.swap (observed);
        observed = std::move (next);
    }

    // Removed outside the lock.
    for (const Watched& w : previous)
        w.param->removeObserver (w.watcher);
}

void DmxScript::forgetObserved()
{
    std::vector<Watched> previous;
    {
        const std::lock_guard<std::mutex> lock (observedLock);
        previous.swap (observed);
    }

    for (const Watched& w : previous)
        w.param->removeObserver (w.watcher);
}

void DmxScript::paramDestroyed (Observable* source)
{
    // Until the next plan, the running program sets nothing: it may hold this one.
    destroyedParams.fetch_add (1, std::memory_order_acq_rel);
    stripsChanged = true;

    const std::lock_guard<std::mutex> lock (observedLock);
    // Dropped so that forgetObserved does not remove an observer from it later.
    observed.erase (std::remove_if (observed.begin(), observed.end(),
                                    [source] (const Watched& w) { return static_cast<Observable*> (w.param) == source; }),
                    observed.end());
}

void DmxScript::StripWatcher::update (Observable* source, int code)
{
    switch (code)
    {
        case Notification::paramAboutToBeDestroyed:
            script.paramDestroyed (source);
            return;

        case Notification::nameChanged:
        case Notification::itemListChanged:
            // A new name or item list can change what strips are found, so the next idle plans
            // again.
            script.stripsChanged = true;
            return;

        case Notification::valueChanged:
            // Of a text, a new function word; values (the scripts' own too) change nothing.
            if (texts)
                script.stripsChanged = true;
            return;

        default:
            return;
    }
}

//==============================================================================
void DmxScript::clockTick (int)
{
    // Without a host tempo the stack keeps the tempo it was last given.
    float tempo = static_cast<float> (defaultTempo);
    const double hostTempo = hostInfo != nullptr ? hostInfo->getTempo() : 0.0;
    if (hostTempo > 0.0)
    {
        tempo = static_cast<float> (std::min (hostTempo, highestTempo));
        // The cast cuts towards zero: 120.7 bpm becomes 120.
        stack.setTempo (static_cast<int> (tempo));
    }

    takeHandover (tempo);
}

void DmxScript::takeHandover (float tempo)
{
    bool begin = false;
    {
        std::unique_lock<std::mutex> lock (exchangeLock, std::try_to_lock);
        // A try-lock, so the audio thread never waits on the message thread; a busy lock only puts
        // the handover off to the next tick.
        if (! lock.owns_lock() || ! handover.isNew)
            return;

        // The program replaced goes back in the same slot, for idle to free.
        std::swap (running, handover.program);
        // With isNew false, idle frees what the swap left in the slot.
        handover.isNew = false;
        begin = handover.start;
        handover.start = false;
        if (begin)
            mode = handover.startMode;
    }

    // Points at the set of the program now running, so the stack's pointer lives as long as that
    // program.
    stack.setScripts (running != nullptr ? running->getScripts().get() : nullptr);
    if (! begin)
        return;

    // Every start begins the script afresh at the next bar line.
    stack.clear();
    if (mode == off || running == nullptr)
        return;

    stack.setSampleRate (getIntegerRate());
    // The main macro waits for the next bar line; a main script that did not load gives a macro
    // that is finished at once, and process then ends the run.
    stack.push (DmxMacro (tempo, getIntegerRate(), running->getScripts()->getMain(), true));
    // Loop takes hold only when the main script has a wait.
    stack.setLoop (mode == loop);
}

//==============================================================================
void DmxScript::process (int numSamples)
{
    if (mode <= off || stack.isEmpty())
        return;

    if (stack.isTopFinished())
    {
        // A "Go" moved since this run began is the user's next choice: idle starts it.
        if (go->getIndex (true) == mode)
            go->setValue (0.0f, Notification::valueChanged);
        mode = off;
        stack.clear();
        // Release, so idle's exchange sees the cleared run.
        finished.store (true, std::memory_order_release);
        return;
    }

    // Counted down first, so a wait that ends within this block lets lines out in this block.
    stack.countDownTop (numSamples);

    const DmxCommand* command = nullptr;
    // Lines past maxCommandsPerBlock wait for later blocks: the wait count stays at 0 or below, so
    // they are due at once.
    for (int n = 0; n < maxCommandsPerBlock && stack.nextCommand (command); ++n)
        runCommand (*command);
}

void DmxScript::runCommand (const DmxCommand& command) noexcept
{
    // A parameter was destroyed since this program was planned: every command is skipped until a
    // new plan comes.
    if (running == nullptr || running->getGeneration() != destroyedParams.load (std::memory_order_acquire))
        return;

    // The plan is found by the command's index in its set.
    const ScriptProgram::Plan& plan = running->getPlan (command);

    switch (command.getType())
    {
        case DmxCommand::fade:
        case DmxCommand::pan:
        case DmxCommand::tilt:
        {
            // Fade, pan and tilt set one planned value on every target.
            ADspParam* const* targets = running->getTargets (plan);
            for (uint32_t i = 0; i < plan.count; ++i)
                targets[i]->setValue (plan.value, Notification::valueChanged);
            return;
        }

        case DmxCommand::colour:
        case DmxCommand::gobo:
        case DmxCommand::osc:
        {
            float milliseconds = 0.0f;
            // Only "osc" carries a time: its samples at the current tempo and rate, in
            // milliseconds. Example: "1.5" at 44100 Hz is 66150 samples, so 1500 ms.
            if (command.getType() == DmxCommand::osc)
            {
                const double hostTempo = hostInfo != nullptr ? hostInfo->getTempo() : 0.0;
                const double tempo = hostTempo > 0.0 ? std::min (hostTempo, highestTempo) : defaultTempo;
                const int rate = std::max (1, getIntegerRate());
                const int64_t samples = command.getCommandTime().toSamples (static_cast<float> (tempo), rate);
                milliseconds = static_cast<float> (static_cast<double> (samples) * 1000.0 / rate);
            }

            const ScriptProgram::Setting* settings = running->getSettings (plan);
            for (uint32_t i = 0; i < plan.count; ++i)
                settings[i].param->setValue (settings[i].timed ? milliseconds : settings[i].value,
                                             Notification::valueChanged);
            return;
        }

        default:
            return;  // "zone", and what no lighting command is, do nothing here
    }
}

} // namespace velta
