/*
 * Implements the C entries a host application reaches through the table, passing each call on to
 * the engine's host info, the volume parameter, the DMX output or the show manager. Name lists are
 * kept in file-scope caches so that returned text pointers outlive the call. The bank and preset
 * name entries refresh their list before indexing it, while show names come from the list of the
 * last attach. Exceptions are caught by guarded and become the entry's failure result.
 * fillHostLinkTable puts the entries in fixed slots, and installHostLinkTable then publishes the
 * table through the record's user field.
 */
#include "plugin/HostLinkTable.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/Oscillators.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/HostInfo.h"
#include "output/DmxHandler.h"
#include "platform/vst2/VstInterface.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginGlobals.h"
#include "presets/ShowManager.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velta
{

// Static storage, so the address handed to hosts stays valid while the library is loaded.
HostLinkFunction HostLinkTable[hostLinkTableSize] = {};

namespace
{
// What the entries returned last; their texts point in here. Live until the library
// is unloaded.
std::vector<std::string> showNameCache;
std::vector<std::string> bankNameCache;
std::vector<std::string> presetNameCache;
std::string currentShowCache;

// No exception may unwind into the host application's C code: a failure (memory) gives
// the entry's "nothing" result.
template <typename Result, typename Body>
Result guarded (Result failed, Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (...)
    {
        return failed;
    }
}

template <typename Body>
void guarded (Body&& body) noexcept
{
    try
    {
        body();
    }
    catch (...)
    {
    }
}

// Example: with three names, i of 3 or -1 gives null, and i of 2 gives the third name's text.
const char* nameAt (const std::vector<std::string>& names, int i)
{
    if (i < 0 || static_cast<size_t> (i) >= names.size())
        return nullptr;
    return names[static_cast<size_t> (i)].c_str();
}

template <typename Function>
HostLinkFunction entry (Function* function)
{
    // Every entry is stored under one pointer type; a caller must cast a slot back to that entry's
    // exact signature before calling it.
    return reinterpret_cast<HostLinkFunction> (function);
}
} // namespace

extern "C"
{
    void HostLinkAttach (HostLinkClient* client)
    {
        HostLink::attachClient (client);
        lfoClockSync.set (false);
        // The cache is assigned only after getShowNames returns, so a throw keeps the previous
        // list for entries 4 and 6.
        guarded ([] { showNameCache = ShowManager::getInstance().getShowNames(); });
    }

    void HostLinkSetTempo (float bpm)
    {
        if (! std::isfinite (bpm))
            return;
        // currentEngine is loaded once, so both checks and the call use the same engine.
        if (CompoundModule* engine = currentEngine.load())
            if (HostInfo* info = engine->getHostInfo())
                info->setTempo (bpm);
    }

    void HostLinkSetVolume (float value)
    {
        if (! std::isfinite (value))
            return;
        if (ADspParam* volume = hostVolumeParam.load())
            guarded ([&] { volume->setValue (value, Notification::valueChanged); });
    }

    int HostLinkGetStatus()
    {
        // Asking creates no output: that is the plug-in instances' business.
        const DmxHandler* handler = DmxHandler::GetInstanceWithoutCreating();
        return handler != nullptr ? handler->GetConnectionStatus() : 0;
    }

    int HostLinkGetNumShows()
    {
        // Reads only the cache and calls nothing that can throw, so it needs no guard.
        return static_cast<int> (showNameCache.size());
    }

    const char* HostLinkGetCurrentShow()
    {
        return guarded<const char*> (nullptr, [] {
            // The show name is copied into the cache because the string returned by getCurrentShow
            // dies with the lambda, which would leave c_str dangling.
            currentShowCache = ShowManager::getInstance().getCurrentShow();
            return currentShowCache.c_str();
        });
    }

    const char* HostLinkGetShowName (int i)
    {
        return nameAt (showNameCache, i);
    }

    bool HostLinkSelectShow (const char* name)
    {
        if (name == nullptr)
            return false;
        return guarded (false, [name] { return ShowManager::getInstance().selectShow (name); });
    }

    int HostLinkGetNumBanks()
    {
        return guarded (0, [] {
            // Example: this returns 3, a bank is added, then entry 9 with i of 3 lists again and
            // returns the new fourth name.
            bankNameCache = ShowManager::getInstance().getBankNames();
            return static_cast<int> (bankNameCache.size());
        });
    }

    const char* HostLinkGetBankName (int i)
    {
        // The count is discarded; the call only refreshes bankNameCache so that i indexes the
        // current list.
        HostLinkGetNumBanks();
        return nameAt (bankNameCache, i);
    }

    int HostLinkGetNumPresets (const char* bank)
    {
        return guarded (0, [bank] {
            // A null bank empties the list without asking the show manager, so entry 11 with a
            // null bank gives null for every i.
            if (bank == nullptr)
                presetNameCache.clear();
            else
                presetNameCache = ShowManager::getInstance().getPresetNames (bank);
            return static_cast<int> (presetNameCache.size());
        });
    }

    const char* HostLinkGetPresetName (const char* bank, int i)
    {
        HostLinkGetNumPresets (bank);
        return nameAt (presetNameCache, i);
    }

    void HostLinkLoadPreset (const char* bank, const char* preset, float seconds)
    {
        if (bank == nullptr || preset == nullptr)
            return;
        // Stored before loadPreset runs, so the load below already sees the new time.
        if (std::isfinite (seconds))
            crossfadeSeconds.set (std::max (seconds, 0.0f));
        guarded ([&] { ShowManager::getInstance().loadPreset (bank, preset); });
    }

    void HostLinkSuspendOutput()
    {
        // A static call, so it works with no DmxHandler created yet.
        DmxHandler::SetSuspended (true);
    }

    void HostLinkResumeOutput()
    {
        DmxHandler::SetSuspended (false);
    }
}

void fillHostLinkTable()
{
    // The slot numbers are the fixed order hosts call in; moving an entry changes which function a
    // host reaches at that index.
    HostLinkTable[0] = entry (&HostLinkAttach);
    HostLinkTable[1] = entry (&HostLinkSetTempo);
    HostLinkTable[2] = entry (&HostLinkSetVolume);
    HostLinkTable[3] = entry (&HostLinkGetStatus);
    HostLinkTable[4] = entry (&HostLinkGetNumShows);
    HostLinkTable[5] = entry (&HostLinkGetCurrentShow);
    HostLinkTable[6] = entry (&HostLinkGetShowName);
    HostLinkTable[7] = entry (&HostLinkSelectShow);
    HostLinkTable[8] = entry (&HostLinkGetNumBanks);
    HostLinkTable[9] = entry (&HostLinkGetBankName);
    HostLinkTable[10] = entry (&HostLinkGetNumPresets);
    HostLinkTable[11] = entry (&HostLinkGetPresetName);
    HostLinkTable[12] = entry (&HostLinkLoadPreset);
    HostLinkTable[13] = entry (&HostLinkSuspendOutput);
    HostLinkTable[14] = entry (&HostLinkResumeOutput);
}

void installHostLinkTable (vst2::AEffect* effect)
{
    if (effect == nullptr)
        return;
    fillHostLinkTable();
    // The table is filled first, so a host reading user never meets empty slots.
    effect->user = HostLinkTable;
}

bool installHostLinkTableForProcessor (vst2::AEffect* effect, juce::AudioProcessor* processor)
{
    // dynamic_cast yields null both for a null processor and for one that is not a
    // HostLinkProcessor, so one test covers both cases.
    if (effect == nullptr || dynamic_cast<HostLinkProcessor*> (processor) == nullptr)
        return false;
    installHostLinkTable (effect);
    return true;
}

} // namespace velta
