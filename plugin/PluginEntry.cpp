#include "plugin/PluginEntry.h"

#include "plugin/HostLinkTable.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

// The framework's VST 2 entry, renamed in each wrapper unit so that the names the host
// looks up are ours.
extern "C" velta::vst2::AEffect* veltaFrameworkVstPluginMain (velta::vst2::audioMasterCallback host);

namespace velta
{
namespace
{
// The processor the framework created during the current entry call on this thread,
// and the identity of that entry; hosts may scan plug-ins on several threads at once.
thread_local juce::AudioProcessor* processorOfEntry = nullptr;
thread_local const PluginIdentity* identityOfEntry = nullptr;

// Leaves the framework's entry when the new processor could not start.
struct InstanceRefused
{
};

// The framework's dispatcher, the same for every instance of the library.
std::atomic<vst2::AEffectDispatcherProc> frameworkDispatcher { nullptr };

// What each instance shows the host, copied from its entry's identity: the edition's
// library may go before the instance does; and its processor, for the close.
struct ShownIdentity
{
    std::string name;
    std::string product;
    vst2::VstIntPtr category = 0;
    juce::AudioProcessor* processor = nullptr;
};

std::mutex identitiesLock;
std::map<const vst2::AEffect*, ShownIdentity> identities;

// The framework tells the host of a program or latency change from its message thread,
// through an updater it deletes on the closing thread after its own message lock has
// ended: a change asked for while that lock was awaited would be delivered into the
// deleted instance. Hosts close instances on their own thread, so before the close the
// processor asks for no more, and the closing thread waits until the message thread has
// handled every message posted until then (they are handled in order).
void settleAnnouncements (juce::AudioProcessor* processor)
{
    if (auto* linked = dynamic_cast<HostLinkProcessor*> (processor))
        linked->endHostAnnouncements();
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread() || messages->currentThreadHasLockedMessageManager())
        return;
    messages->callFunctionOnMessageThread ([] (void*) -> void* { return nullptr; }, nullptr);
}

// The host closes the editor, or closes the instance with its editor still open. The
// editor puts its dialogs away first, so that the framework's wrapper deletes it at once;
// and an instance closed with its editor open has its editor closed the way the host
// would have, while the wrapper still holds its own message thread back (deleting the
// editor inside the instance's close lets that thread run again halfway through, into
// the windows being torn down). Only on the thread the editor runs on.
void closeEditor (vst2::AEffect* effect, juce::AudioProcessor* processor, bool instanceCloses, vst2::AEffectDispatcherProc framework)
{
    if (processor == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    auto* editor = processor->getActiveEditor();
    if (editor == nullptr)
        return;
    if (auto* owner = dynamic_cast<DialogClosingEditor*> (editor))
        owner->closeDialogs();
    if (instanceCloses)
        framework (effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);
}

// Copies a text into a host's buffer of the given capacity (the terminator included).
void copyText (void* destination, const std::string& text, size_t capacity)
{
    auto* out = static_cast<char*> (destination);
    std::strncpy (out, text.c_str(), capacity - 1);
    out[capacity - 1] = 0;
}

// Answers the names and the category from the instance's identity; everything else,
// the audio thread's calls included, goes to the framework without a lock. Any thread.
vst2::VstIntPtr dispatch (vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                          vst2::VstIntPtr value, void* ptr, float opt)
{
    const bool asksIdentity = opcode == vst2::effGetProductString || opcode == vst2::effGetEffectName
                           || opcode == vst2::effGetPlugCategory;
    if (asksIdentity)
    {
        const std::lock_guard<std::mutex> guard (identitiesLock);
        if (const auto found = identities.find (effect); found != identities.end())
        {
            const auto& shown = found->second;
            if (opcode == vst2::effGetPlugCategory)
                return shown.category;
            if (ptr == nullptr)
                return 0;
            // Room for the terminator the hosts' buffers keep.
            copyText (ptr, opcode == vst2::effGetProductString ? shown.product : shown.name,
                      (opcode == vst2::effGetProductString ? vst2::kVstMaxProductStrLen : vst2::kVstMaxEffectNameLen) + 1);
            return 1;
        }
    }

    if (opcode == vst2::effEditClose)
    {
        juce::AudioProcessor* processor = nullptr;
        {
            const std::lock_guard<std::mutex> guard (identitiesLock);
            if (const auto found = identities.find (effect); found != identities.end())
                processor = found->second.processor;
        }
        closeEditor (effect, processor, false, frameworkDispatcher.load());
    }

    if (opcode == vst2::effClose)
    {
        juce::AudioProcessor* processor = nullptr;
        {
            const std::lock_guard<std::mutex> guard (identitiesLock);
            if (const auto found = identities.find (effect); found != identities.end())
            {
                processor = found->second.processor;
                identities.erase (found);
            }
        }
        closeEditor (effect, processor, true, frameworkDispatcher.load());
        settleAnnouncements (processor);
    }
    return frameworkDispatcher.load() (effect, opcode, index, value, ptr, opt);
}

// The record shows the identity: id, flags, names and category.
void showIdentity (vst2::AEffect& effect, const PluginIdentity& identity, juce::AudioProcessor* processor)
{
    effect.uniqueID = identity.uniqueId;
    if (identity.synth != 0)
    {
        effect.flags |= vst2::effFlagsIsSynth;
        effect.flags &= ~vst2::effFlagsNoSoundInStop;
    }
    else
    {
        effect.flags &= ~vst2::effFlagsIsSynth;
    }

    const std::lock_guard<std::mutex> guard (identitiesLock);
    identities[&effect] = { identity.name != nullptr ? identity.name : "",
                            identity.product != nullptr ? identity.product : "", identity.category, processor };
}

vst2::AEffect* runEntry (vst2::audioMasterCallback host, const PluginIdentity& identity)
{
    processorOfEntry = nullptr;
    identityOfEntry = &identity;

    // Asks the host for its version (no instance when it answers 0), creates the
    // processor and the framework's wrapper around it.
    auto* effect = veltaFrameworkVstPluginMain (host);

    if (effect != nullptr)
    {
        frameworkDispatcher = effect->dispatcher;
        effect->dispatcher = dispatch;
        showIdentity (*effect, identity, processorOfEntry);
    }

    installHostLinkTableForProcessor (effect, processorOfEntry);

    processorOfEntry = nullptr;
    identityOfEntry = nullptr;
    return effect;
}
} // namespace

juce::AudioProcessor* createPluginFilterForEntry()
{
    auto* processor = ::createPluginFilter();
    if (auto* linked = dynamic_cast<HostLinkProcessor*> (processor); linked != nullptr && ! linked->isStarted())
    {
        // Undoes the instance's start-up; the framework's entry catches this and returns
        // no instance.
        delete processor;
        throw InstanceRefused {};
    }
    processorOfEntry = processor;
    return processor;
}

const PluginIdentity* getEntryIdentity()
{
    return identityOfEntry;
}

} // namespace velta

#define VELTA_VST_EXPORT extern "C" __attribute__ ((visibility ("default")))

// The product library's entry, exported for the editions' libraries.
VELTA_VST_EXPORT velta::vst2::AEffect* veltaPluginEntry (velta::vst2::audioMasterCallback host, const velta::PluginIdentity* identity)
{
    return identity != nullptr ? velta::runEntry (host, *identity) : nullptr;
}

// A plug-in built as one library is its own entry, with the identity its framework
// settings give. The product library does not export these two.
VELTA_VST_EXPORT velta::vst2::AEffect* VSTPluginMain (velta::vst2::audioMasterCallback host);
VELTA_VST_EXPORT velta::vst2::AEffect* VSTPluginMain (velta::vst2::audioMasterCallback host)
{
    return velta::runEntry (host, velta::getBuiltInIdentity());
}

// Older Linux hosts look the entry up as "main".
VELTA_VST_EXPORT velta::vst2::AEffect* veltaVstMainAlias (velta::vst2::audioMasterCallback host) asm ("main");
VELTA_VST_EXPORT velta::vst2::AEffect* veltaVstMainAlias (velta::vst2::audioMasterCallback host)
{
    return velta::runEntry (host, velta::getBuiltInIdentity());
}
