#pragma once

// The plug-in's VST 2 entry (PluginEntry.cpp) wraps the framework's entry: the
// framework creates the processor and its wrapper; our entry then makes the instance
// record show the plug-in's identity (PluginIdentity.h) and, when that processor
// publishes the host link table, stores the table's address in the record's user field.
// The two editions are thin libraries whose VSTPluginMain passes their identity to the
// product library's veltaPluginEntry; a plug-in built as one library (the test plug-ins)
// passes the identity its framework settings give. Message thread (the host's loading
// thread).

#include "plugin/PluginIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velta
{

// Base of the processors whose instance record carries the address of HostLinkTable;
// the plug-in shell's processor is one. Any thread.
class HostLinkProcessor
{
public:
    virtual ~HostLinkProcessor() = default;

    // False when the processor's start-up failed: the entry then deletes it again and
    // gives the host no instance.
    virtual bool isStarted() const { return true; }

    // The host is closing the instance: once this returns the processor asks the
    // framework to tell the host nothing more (a program or latency change), nor tells
    // it of a parameter a preset moved. Any thread.
    virtual void endHostAnnouncements() {}
};

// Base of the editors that open dialogs, menus or overlays. The framework's wrapper
// deletes an editor only while nothing is modal, else it keeps the editor for a later
// idle call (which hosts do not make once they closed it) or for the instance's close,
// where its message thread then starts again in the middle of tearing the editor down.
// So before the wrapper looks, the entry has the editor put all of them away. Message
// thread (the host's editor thread).
class DialogClosingEditor
{
public:
    virtual ~DialogClosingEditor() = default;

    // The host closes the editor: every dialog, menu and overlay it opened is answered
    // with Cancel (what it was waiting for does not happen) and its window goes now.
    virtual void closeDialogs() = 0;
};

// Creates the plug-in's processor with the plug-in's createPluginFilter() and remembers
// it for the entry running on this thread. A processor whose start-up failed is deleted
// here and the framework's entry is left by an exception, which it turns into no
// instance. The framework's wrapper calls this in place of createPluginFilter() (see
// FrameworkVstWrapper.h).
juce::AudioProcessor* createPluginFilterForEntry();

// The identity of the entry running on this thread, for createPluginFilter() to make
// the processor of that edition; null outside an entry.
const PluginIdentity* getEntryIdentity();

// The identity given by the framework settings this library's wrapper was compiled with
// (defined in the wrapper unit, FrameworkVstWrapper.h).
const PluginIdentity& getBuiltInIdentity();

} // namespace velta
