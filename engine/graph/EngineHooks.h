#pragma once

// Calls the engine makes into higher layers (DMX output, signal modules, lighting core,
// preset store, sampler). The engine cannot link against them, so each layer installs
// its function here at start-up; until then every hook is a no-op (or answers false),
// which also lets engine tests run without starting the DMX output thread.
// Install on the message thread before the first block; the calls run on any thread.

#include <memory>

namespace velta
{

class ADspModule;
class ADspParam;
class CompoundModule;

// Something a higher layer hangs on every compound (the sampler's file pool, for one).
// Created when the compound is built, destroyed after its modules.
class CompoundAttachment
{
public:
    virtual ~CompoundAttachment() = default;
};

enum class CompoundAttachmentKind
{
    samplePool,     // the sampler's file pool, one per compound
    presetStore,    // the preset store's presets and banks, which go after the modules
    numKinds
};

namespace EngineHooks
{
    // Foot-switch timing, once per 64-sample sub-block with the engine's sample rate in Hz.
    // Audio thread only.
    using FootswitchTick = void (*) (int sampleRate);

    // Side-chain start of a host block with its length in samples. Audio thread only.
    using SidechainStartBlock = void (*) (int numSamples);

    // Whether a module is a side-chain module (the loader keeps the first one). Any thread.
    using IsSidechainModule = bool (*) (const ADspModule& module);

    // Feeds host inputs 3 and 4 straight into the side-chain module when its "Direct SC"
    // setting is on and marks it fed; false when it is off. Audio thread only.
    using SidechainDirectFeed = bool (*) (ADspModule& sidechain, const float* in3, const float* in4, int numSamples);

    // Whether a parameter is a DMX channel parameter. Any thread.
    using IsDmxChannelParam = bool (*) (const ADspParam& param);

    // Whether a module is a Preset Controller. Any thread.
    using IsPresetController = bool (*) (const ADspModule& module);

    // Builds the attachment of one kind for a new compound; may return null.
    using MakeAttachment = std::unique_ptr<CompoundAttachment> (*) (CompoundModule& compound);

    // An engine root is about to drop every module (a new algorithm, the engine's end):
    // a layer that hands the root's modules to other threads stops doing so and waits
    // for those threads' calls to end. Thread of the root's owner (message thread).
    using RootClearing = void (*) (CompoundModule& root);

    // An engine root's build has ended (an algorithm loaded into it, well or not): a layer
    // whose modules wait for a complete engine before they let other threads reach them
    // hands them out now. Thread of the root's owner (message thread).
    using RootBuilt = void (*) (CompoundModule& root);

    // Installers; null restores the no-op.
    void setFootswitchTick (FootswitchTick hook) noexcept;
    void setSidechainStartBlock (SidechainStartBlock hook) noexcept;
    void setIsSidechainModule (IsSidechainModule hook) noexcept;
    void setSidechainDirectFeed (SidechainDirectFeed hook) noexcept;
    void setIsDmxChannelParam (IsDmxChannelParam hook) noexcept;
    void setIsPresetController (IsPresetController hook) noexcept;
    void setMakeAttachment (CompoundAttachmentKind kind, MakeAttachment hook) noexcept;
    void setRootClearing (RootClearing hook) noexcept;
    void setRootBuilt (RootBuilt hook) noexcept;

    // Callers; each does nothing or answers false while its hook is not installed.
    void footswitchTick (int sampleRate) noexcept;
    void sidechainStartBlock (int numSamples) noexcept;
    bool isSidechainModule (const ADspModule& module) noexcept;
    bool sidechainDirectFeed (ADspModule& sidechain, const float* in3, const float* in4, int numSamples) noexcept;
    bool isDmxChannelParam (const ADspParam& param) noexcept;
    bool isPresetController (const ADspModule& module) noexcept;
    std::unique_ptr<CompoundAttachment> makeAttachment (CompoundAttachmentKind kind, CompoundModule& compound);
    void rootClearing (CompoundModule& root) noexcept;
    void rootBuilt (CompoundModule& root) noexcept;
} // namespace EngineHooks

} // namespace velta
