/*
 * Loads a VST2 plug-in library with dlopen, creates an instance through a named entry symbol, and
 * answers the plug-in's host callbacks for tests. The static callback finds its host through
 * hostOfEffect, and falls back to activeHost during the entry call, before the instance is
 * registered. Each answer counts its opcode, may sleep for a configured delay, and records
 * automated parameter values. Callbacks that arrive after effClose, or are still running when
 * effClose returns, increment lateCalls. The expected order is load, instantiate, dispatch, then
 * close or unload; the destructor unloads and unregisters the host.
 */
#include "VstTestHost.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <iterator>
#include <set>
#include <thread>
#include <dlfcn.h>

namespace velta::test
{
namespace
{
// The host an instance's callbacks go to: the one that made it, once its entry has
// returned; during an entry call, the newest host.
std::atomic<VstTestHost*> activeHost { nullptr };
// Guards hostOfEffect, callsUnderWay and closedEffects, which every host and the static callback
// share.
std::mutex hostsLock;
std::map<const vst2::AEffect*, VstTestHost*> hostOfEffect;
// Per record: the callbacks being answered, and whether its effClose has returned.
std::map<const vst2::AEffect*, int> callsUnderWay;
std::set<const vst2::AEffect*> closedEffects;

// Room for any text a plug-in writes, however long it thinks the host's buffer is.
constexpr size_t textBufferSize = 256;
} // namespace

VstTestHost::VstTestHost() : VstTestHost (Settings {}) {}

VstTestHost::VstTestHost (Settings s) : settings (s)
{
    timeInfo.sampleRate = settings.sampleRate;
    timeInfo.tempo = settings.tempo;
    timeInfo.ppqPos = 8.5;
    timeInfo.barStartPos = 8.0;
    // Converts beats to samples: for example, 8.5 beats at 120 bpm and 44100 Hz is 8.5 * 60 / 120
    // * 44100 = 187425.
    timeInfo.samplePos = timeInfo.ppqPos * 60.0 / settings.tempo * settings.sampleRate;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid | vst2::kVstTimeSigValid;
    if (settings.playing)
        timeInfo.flags |= vst2::kVstTransportPlaying;
    // Constructing a host makes it the newest one, so callbacks made during its entry call reach
    // it.
    activeHost = this;
}

VstTestHost::~VstTestHost()
{
    // Unloads first, so callbacks made during effClose are still routed to this host through
    // hostOfEffect.
    unload();
    {
        const std::lock_guard<std::mutex> lock (hostsLock);
        for (auto it = hostOfEffect.begin(); it != hostOfEffect.end();)
            it = it->second == this ? hostOfEffect.erase (it) : std::next (it);
    }
    VstTestHost* self = this;
    // Clears activeHost only if it still points here, so a newer host keeps receiving entry-time
    // callbacks.
    activeHost.compare_exchange_strong (self, nullptr);
}

bool VstTestHost::load (const std::string& libraryPath, std::string& error)
{
    // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace, so libraries exporting
    // the same names don't resolve to each other.
    library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
        return false;
    }
    return true;
}

void* VstTestHost::findSymbol (const char* name) const
{
    return library != nullptr ? dlsym (library, name) : nullptr;
}

vst2::AEffect* VstTestHost::instantiate (const char* entryName)
{
    using Entry = vst2::AEffect* (*) (vst2::audioMasterCallback);
    auto entry = reinterpret_cast<Entry> (findSymbol (entryName));
    if (entry == nullptr)
        return nullptr;
    // While the entry runs, the effect is not yet in hostOfEffect, so its callbacks are routed
    // through activeHost.
    effect = entry (&VstTestHost::callback);
    if (effect != nullptr)
    {
        const std::lock_guard<std::mutex> lock (hostsLock);
        hostOfEffect[effect] = this;
        // A new instance may reuse the address of a closed one, so the address is dropped from
        // closedEffects; otherwise its callbacks would count as late.
        closedEffects.erase (effect);
    }
    return effect;
}

vst2::VstIntPtr VstTestHost::dispatch (vst2::VstInt32 opcode, vst2::VstInt32 index, vst2::VstIntPtr value,
                                       void* ptr, float opt)
{
    // Requires a live instance: effect is not checked for null.
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

std::string VstTestHost::dispatchText (vst2::VstInt32 opcode, vst2::VstInt32 index)
{
    char text[textBufferSize] = {};
    dispatch (opcode, index, 0, text, 0.0f);
    // Forcing the last byte to zero ensures the result is a terminated string, even when the
    // plug-in fills the whole buffer.
    text[textBufferSize - 1] = 0;
    return text;
}

void VstTestHost::close()
{
    if (effect != nullptr)
    {
        dispatch (vst2::effClose);
        {
            const std::lock_guard<std::mutex> lock (hostsLock);
            // A callback still being answered, for example on another thread, when effClose
            // returns counts as one late call.
            if (callsUnderWay[effect] > 0)
                ++lateCalls;
            closedEffects.insert (effect);
        }
        effect = nullptr;
    }
}

void VstTestHost::unload()
{
    close();
    if (library != nullptr)
    {
        // The library is closed only after effClose, so the plug-in's code is still mapped while
        // it shuts down.
        dlclose (library);
        library = nullptr;
    }
}

int VstTestHost::callsOf (vst2::VstInt32 hostOpcode) const
{
    std::lock_guard<std::mutex> lock (callsLock);
    auto found = calls.find (hostOpcode);
    return found != calls.end() ? found->second : 0;
}

float VstTestHost::automatedValue (vst2::VstInt32 index) const
{
    std::lock_guard<std::mutex> lock (callsLock);
    auto found = automated.find (index);
    // NaN means the parameter was never automated, so callers should test it with isnan rather
    // than ==.
    return found != automated.end() ? found->second : std::numeric_limits<float>::quiet_NaN();
}

vst2::VstIntPtr VstTestHost::callback (vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                       vst2::VstIntPtr value, void* ptr, float opt)
{
    VstTestHost* host = nullptr;
    bool closed = false;
    {
        const std::lock_guard<std::mutex> lock (hostsLock);
        if (const auto found = hostOfEffect.find (effect); found != hostOfEffect.end())
            host = found->second;
        closed = closedEffects.count (effect) > 0;
        // Callbacks with a null effect, which some plug-ins send from their entry, are not tracked
        // per instance.
        if (effect != nullptr)
            ++callsUnderWay[effect];
    }
    if (host == nullptr)
        host = activeHost.load();
    if (host != nullptr && closed)
        ++host->lateCalls;
    if (host != nullptr && opcode == vst2::audioMasterAutomate)
    {
        std::lock_guard<std::mutex> lock (host->callsLock);
        host->automated[index] = opt;
    }
    // With no host to route to, every opcode is answered with 0.
    const auto answered = host != nullptr ? host->answer (opcode, index, value, ptr) : 0;
    if (effect != nullptr)
    {
        const std::lock_guard<std::mutex> lock (hostsLock);
        --callsUnderWay[effect];
    }
    return answered;
}

void VstTestHost::answerSlowly (vst2::VstInt32 hostOpcode, std::chrono::milliseconds delay)
{
    const std::lock_guard<std::mutex> lock (callsLock);
    slowAnswers[hostOpcode] = delay;
}

vst2::VstIntPtr VstTestHost::answer (vst2::VstInt32 opcode, vst2::VstInt32, vst2::VstIntPtr, void* ptr)
{
    std::chrono::milliseconds delay {};
    {
        std::lock_guard<std::mutex> lock (callsLock);
        ++calls[opcode];
        if (const auto slow = slowAnswers.find (opcode); slow != slowAnswers.end())
            delay = slow->second;
    }
    // Opcodes without a configured delay sleep for zero milliseconds.
    std::this_thread::sleep_for (delay);

    switch (opcode)
    {
        case vst2::audioMasterVersion:
            return settings.versionAnswer;
        case vst2::audioMasterGetTime:
            // Returns the address of the host's own timeInfo, which stays valid only as long as
            // the host exists.
            return reinterpret_cast<vst2::VstIntPtr> (&timeInfo);
        case vst2::audioMasterGetCurrentProcessLevel:
            return vst2::kVstProcessLevelRealtime;
        case vst2::audioMasterGetSampleRate:
            return static_cast<vst2::VstIntPtr> (settings.sampleRate);
        case vst2::audioMasterCanDo:
        {
            const char* feature = static_cast<const char*> (ptr);
            // Only the "sendVstTimeInfo" feature is answered with 1; every other query, and a null
            // query, is answered with 0.
            return feature != nullptr && std::strcmp (feature, "sendVstTimeInfo") == 0 ? 1 : 0;
        }
        case vst2::audioMasterGetProductString:
            if (ptr != nullptr)
                std::strcpy (static_cast<char*> (ptr), "VELTA test host");
            return 1;
        default:
            return 0;
    }
}

} // namespace velta::test
