#pragma once

// A minimal VST 2 host for the tests: loads a plug-in library, calls its entry with our
// callback, answers the callback (version, transport, capabilities) and drives the
// instance record. Test thread; the callback may also arrive on the plug-in's own
// message thread. Several hosts may live at once (two editions in one process): an
// instance's callbacks go to the host that made it; those of an entry still running
// (the version query comes before any record exists) to the newest host.

#include "platform/vst2/VstInterface.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace velta::test
{

class VstTestHost
{
public:
    struct Settings
    {
        vst2::VstIntPtr versionAnswer = kVstVersion;
        double sampleRate = 48000.0;
        double tempo = 128.0;
        bool playing = true;
    };

    VstTestHost();
    explicit VstTestHost (Settings settings);
    ~VstTestHost();

    VstTestHost (const VstTestHost&) = delete;
    VstTestHost& operator= (const VstTestHost&) = delete;

    // dlopen; false with the loader's message on failure.
    bool load (const std::string& libraryPath, std::string& error);
    void* findSymbol (const char* name) const;

    // Calls the named entry with our callback; the record, or null.
    vst2::AEffect* instantiate (const char* entryName = "VSTPluginMain");

    vst2::VstIntPtr dispatch (vst2::VstInt32 opcode, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0.0f);
    // A dispatcher call that fills a text buffer (names, labels, displays).
    std::string dispatchText (vst2::VstInt32 opcode, vst2::VstInt32 index = 0);

    // effClose, then forget the record.
    void close();
    // close() and dlclose.
    void unload();

    int callsOf (vst2::VstInt32 hostOpcode) const;

    // The value the instance last told for a parameter (audioMasterAutomate); NaN when
    // it told none.
    float automatedValue (vst2::VstInt32 index) const;

    // A slow host: each call of hostOpcode is answered only after delay.
    void answerSlowly (vst2::VstInt32 hostOpcode, std::chrono::milliseconds delay);

    // Calls that came from an instance once its effClose had returned, or were still
    // being answered then: a closed instance must not call its host any more.
    int callsAfterClose() const { return lateCalls.load(); }

    vst2::AEffect* effect = nullptr;

private:
    static vst2::VstIntPtr callback (vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                     vst2::VstIntPtr value, void* ptr, float opt);
    vst2::VstIntPtr answer (vst2::VstInt32 opcode, vst2::VstInt32 index, vst2::VstIntPtr value, void* ptr);

    Settings settings;
    void* library = nullptr;
    vst2::VstTimeInfo timeInfo {};
    mutable std::mutex callsLock;
    std::map<vst2::VstInt32, int> calls;
    std::map<vst2::VstInt32, float> automated;
    std::map<vst2::VstInt32, std::chrono::milliseconds> slowAnswers;
    std::atomic<int> lateCalls { 0 };
};

} // namespace velta::test
