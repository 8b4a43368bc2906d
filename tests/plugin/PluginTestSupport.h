#pragma once

// What the tests that load plug-ins through VstTestHost share: how an edition presents
// itself, a block's MIDI in the layout hosts send, and the state chunk as text.

#include "VstTestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace velta::test
{

// How one edition of a plug-in shows itself to the host.
struct Edition
{
    const char* label;
    const char* path;
    const char* name;
    const char* product;
    vst2::VstInt32 uniqueId;
    vst2::VstInt32 flags;
    vst2::VstIntPtr category;
};

// A block's worth of events in the layout hosts send: the pointer array runs on.
struct MidiBlock
{
    explicit MidiBlock (std::initializer_list<std::array<unsigned char, 3>> messages)
    {
        for (auto& message : messages)
        {
            vst2::VstMidiEvent event {};
            event.type = vst2::kVstMidiType;
            event.byteSize = sizeof (vst2::VstMidiEvent);
            event.deltaFrames = static_cast<vst2::VstInt32> (midiEvents.size()) * 10;
            std::memcpy (event.midiData, message.data(), message.size());
            midiEvents.push_back (event);
        }
        storage.resize (sizeof (vst2::VstEvents) + midiEvents.size() * sizeof (vst2::VstEvent*));
        auto* events = reinterpret_cast<vst2::VstEvents*> (storage.data());
        events->numEvents = static_cast<vst2::VstInt32> (midiEvents.size());
        auto** pointers = events->events;
        for (auto& event : midiEvents)
            *pointers++ = reinterpret_cast<vst2::VstEvent*> (&event);
    }

    vst2::VstEvents* events() { return reinterpret_cast<vst2::VstEvents*> (storage.data()); }

    std::vector<vst2::VstMidiEvent> midiEvents;
    std::vector<unsigned char> storage;
};

// The instance's state chunk; empty when it gives none.
inline std::string chunkOf (vst2::AEffect& effect)
{
    void* data = nullptr;
    const auto size = effect.dispatcher (&effect, vst2::effGetChunk, 0, 0, &data, 0.0f);
    return size > 0 && data != nullptr ? std::string (static_cast<const char*> (data), static_cast<size_t> (size))
                                       : std::string();
}

// The instance record and the dispatcher's answers show the edition: both editions
// report version 1.7.4, two inputs and two outputs.
inline void expectIdentity (VstTestHost& host, const Edition& edition)
{
    const auto& effect = *host.effect;
    EXPECT_EQ (effect.magic, vst2::kEffectMagic);
    EXPECT_EQ (effect.uniqueID, edition.uniqueId);
    EXPECT_EQ (effect.flags, edition.flags);
    EXPECT_EQ (effect.version, 0x10704);
    EXPECT_EQ (effect.numInputs, 2);
    EXPECT_EQ (effect.numOutputs, 2);
    EXPECT_EQ (host.dispatch (vst2::effGetPlugCategory), edition.category);
    EXPECT_EQ (host.dispatchText (vst2::effGetEffectName), edition.name);
    EXPECT_EQ (host.dispatchText (vst2::effGetProductString), edition.product);
    EXPECT_EQ (host.dispatchText (vst2::effGetVendorString), "TORLEN");
    EXPECT_EQ (host.dispatch (vst2::effGetVendorVersion), 0x10704);
}

// The names of the instance's programs, asked by index as hosts list them.
inline std::vector<std::string> programNames (VstTestHost& host)
{
    std::vector<std::string> names;
    for (int i = 0; i < host.effect->numPrograms; ++i)
        names.push_back (host.dispatchText (vst2::effGetProgramNameIndexed, i));
    return names;
}

// A host that answers version 0 gets no instance from either entry.
inline void expectRefusedByVersionZero (const Edition& edition)
{
    VstTestHost::Settings settings;
    settings.versionAnswer = 0;
    VstTestHost host (settings);
    std::string error;
    ASSERT_TRUE (host.load (edition.path, error)) << error;
    EXPECT_EQ (host.instantiate(), nullptr) << edition.label;
    EXPECT_EQ (host.instantiate ("main"), nullptr) << edition.label;
    EXPECT_EQ (host.callsOf (vst2::audioMasterVersion), 2);
}

} // namespace velta::test
