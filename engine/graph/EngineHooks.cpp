/*
 * Stores one function pointer per engine hook, plus one per attachment kind, in atomics that the
 * installers write and the callers read. Each caller loads its hook once into a local, so a hook
 * swapped in the meantime is either called whole or not at all. An empty slot gives a no-op, false
 * or null.
 */
#include "engine/graph/EngineHooks.h"

#include <array>
#include <atomic>

namespace velta
{

namespace
{
    // Atomic so that a hook installed on the message thread is seen whole by the audio thread.
    std::atomic<EngineHooks::FootswitchTick> footswitchTickHook { nullptr };
    std::atomic<EngineHooks::SidechainStartBlock> sidechainStartBlockHook { nullptr };
    std::atomic<EngineHooks::IsSidechainModule> isSidechainModuleHook { nullptr };
    std::atomic<EngineHooks::SidechainDirectFeed> sidechainDirectFeedHook { nullptr };
    std::atomic<EngineHooks::IsDmxChannelParam> isDmxChannelParamHook { nullptr };
    std::atomic<EngineHooks::IsPresetController> isPresetControllerHook { nullptr };
    std::atomic<EngineHooks::RootClearing> rootClearingHook { nullptr };
    std::atomic<EngineHooks::RootBuilt> rootBuiltHook { nullptr };
    // The array is value-initialized, so every kind starts with no maker. It has one slot per real
    // kind, numKinds in all.
    std::array<std::atomic<EngineHooks::MakeAttachment>, static_cast<size_t> (CompoundAttachmentKind::numKinds)> makeAttachmentHooks {};
} // namespace

// The installers store with the default sequentially consistent order, which pairs with the
// callers' acquire loads.
void EngineHooks::setFootswitchTick (FootswitchTick hook) noexcept { footswitchTickHook.store (hook); }
void EngineHooks::setSidechainStartBlock (SidechainStartBlock hook) noexcept { sidechainStartBlockHook.store (hook); }
void EngineHooks::setIsSidechainModule (IsSidechainModule hook) noexcept { isSidechainModuleHook.store (hook); }
void EngineHooks::setSidechainDirectFeed (SidechainDirectFeed hook) noexcept { sidechainDirectFeedHook.store (hook); }
void EngineHooks::setIsDmxChannelParam (IsDmxChannelParam hook) noexcept { isDmxChannelParamHook.store (hook); }
void EngineHooks::setIsPresetController (IsPresetController hook) noexcept { isPresetControllerHook.store (hook); }
void EngineHooks::setRootClearing (RootClearing hook) noexcept { rootClearingHook.store (hook); }
void EngineHooks::setRootBuilt (RootBuilt hook) noexcept { rootBuiltHook.store (hook); }

void EngineHooks::setMakeAttachment (CompoundAttachmentKind kind, MakeAttachment hook) noexcept
{
    // A kind at or past numKinds is dropped, so passing numKinds itself installs nothing.
    const auto index = static_cast<size_t> (kind);
    if (index < makeAttachmentHooks.size())
        makeAttachmentHooks[index].store (hook);
}

void EngineHooks::footswitchTick (int sampleRate) noexcept
{
    if (auto hook = footswitchTickHook.load (std::memory_order_acquire))
        hook (sampleRate);
}

void EngineHooks::sidechainStartBlock (int numSamples) noexcept
{
    if (auto hook = sidechainStartBlockHook.load (std::memory_order_acquire))
        hook (numSamples);
}

bool EngineHooks::isSidechainModule (const ADspModule& module) noexcept
{
    auto hook = isSidechainModuleHook.load (std::memory_order_acquire);
    // This short-circuits: with no hook the module is never inspected and the answer is false.
    return hook != nullptr && hook (module);
}

bool EngineHooks::sidechainDirectFeed (ADspModule& sidechain, const float* in3, const float* in4, int numSamples) noexcept
{
    auto hook = sidechainDirectFeedHook.load (std::memory_order_acquire);
    // The answer is false both when no hook is installed and when the hook reports the direct feed
    // off, so the caller cannot tell these cases apart.
    return hook != nullptr && hook (sidechain, in3, in4, numSamples);
}

bool EngineHooks::isDmxChannelParam (const ADspParam& param) noexcept
{
    auto hook = isDmxChannelParamHook.load (std::memory_order_acquire);
    return hook != nullptr && hook (param);
}

bool EngineHooks::isPresetController (const ADspModule& module) noexcept
{
    auto hook = isPresetControllerHook.load (std::memory_order_acquire);
    return hook != nullptr && hook (module);
}

std::unique_ptr<CompoundAttachment> EngineHooks::makeAttachment (CompoundAttachmentKind kind, CompoundModule& compound)
{
    const auto index = static_cast<size_t> (kind);
    // An out-of-range kind yields null, the same as a kind whose hook is not installed.
    if (index >= makeAttachmentHooks.size())
        return nullptr;

    auto hook = makeAttachmentHooks[index].load (std::memory_order_acquire);
    // Unlike the other callers this one is not noexcept, so an exception thrown by the hook
    // reaches the caller.
    return hook != nullptr ? hook (compound) : nullptr;
}

void EngineHooks::rootClearing (CompoundModule& root) noexcept
{
    // This runs before the root drops its modules, so a layer can stop its threads while those
    // modules are still valid.
    if (auto hook = rootClearingHook.load (std::memory_order_acquire))
        hook (root);
}

void EngineHooks::rootBuilt (CompoundModule& root) noexcept
{
    if (auto hook = rootBuiltHook.load (std::memory_order_acquire))
        hook (root);
}

} // namespace velta
