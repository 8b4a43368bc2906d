// Our own definitions of the VST 2 plug-in interface, written from its published facts
// (record layouts, opcode numbers, flag bits). Both sides use them: the framework's
// plug-in wrapper (through the two headers under pluginterfaces/vst2.x/, which it
// includes inside its own namespace Vst2) and our test host.
//
// Deliberately includes no other header: the framework's wrapper includes this file
// inside a namespace. The interface names are the ones every VST 2 host and plug-in
// uses, so that the framework's wrapper compiles against them unchanged.

#ifndef VELTA_PLATFORM_VST2_VSTINTERFACE_H
#define VELTA_PLATFORM_VST2_VSTINTERFACE_H

// Version of the interface this side implements (2.4), answered to the version query.
#define kVstVersion 2400

namespace velta
{
namespace vst2
{

static_assert (sizeof (void*) == 8 && sizeof (int) == 4 && sizeof (long long) == 8,
               "these definitions describe the x86-64 layout");

using VstInt16 = short;
using VstInt32 = int;
using VstInt64 = long long;
using VstIntPtr = long long;

struct AEffect;

// Host callback and the record's entry points; all use the platform's C convention.
using audioMasterCallback = VstIntPtr (*) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                           VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                             VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void (*) (AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*) (AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*) (AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*) (AEffect* effect, VstInt32 index);

// 'VstP', the first four bytes of every instance record.
constexpr VstInt32 kEffectMagic = 0x56737450;

// The instance record the entry point returns: 192 bytes on x86-64.
struct AEffect
{
    VstInt32 magic;                           // offset 0
    AEffectDispatcherProc dispatcher;         // 8
    AEffectProcessProc process;               // 16, accumulating process, no longer used
    AEffectSetParameterProc setParameter;     // 24
    AEffectGetParameterProc getParameter;     // 32
    VstInt32 numPrograms;                     // 40
    VstInt32 numParams;                       // 44
    VstInt32 numInputs;                       // 48
    VstInt32 numOutputs;                      // 52
    VstInt32 flags;                           // 56
    VstIntPtr resvd1;                         // 64
    VstIntPtr resvd2;                         // 72
    VstInt32 initialDelay;                    // 80
    VstInt32 realQualities;                   // 84, unused
    VstInt32 offQualities;                    // 88, unused
    float ioRatio;                            // 92, unused
    void* object;                             // 96, the plug-in's own object
    void* user;                               // 104, free for the plug-in's own use
    VstInt32 uniqueID;                        // 112
    VstInt32 version;                         // 116
    AEffectProcessProc processReplacing;      // 120
    AEffectProcessDoubleProc processDoubleReplacing; // 128
    char future[56];                          // 136
};

// AEffect::flags
enum VstAEffectFlags
{
    effFlagsHasEditor          = 1 << 0,
    effFlagsCanReplacing       = 1 << 4,
    effFlagsProgramChunks      = 1 << 5,
    effFlagsIsSynth            = 1 << 8,
    effFlagsNoSoundInStop      = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

// Host to plug-in: the dispatcher's opcodes.
enum AEffectOpcodes
{
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,                // 10
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,                      // 20
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,                  // 30
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,                   // 40
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,               // 50
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,                    // 60
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,           // 70
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels      // 79
};

// Plug-in to host: the host callback's opcodes.
enum AudioMasterOpcodesX
{
    audioMasterAutomate = 0,
    audioMasterVersion,
    audioMasterCurrentId,
    audioMasterIdle,
    audioMasterPinConnected,
    audioMasterWantMidi = 6,
    audioMasterGetTime,
    audioMasterProcessEvents,
    audioMasterSetTime,
    audioMasterTempoAt,              // 10
    audioMasterGetNumAutomatableParameters,
    audioMasterGetParameterQuantization,
    audioMasterIOChanged,
    audioMasterNeedIdle,
    audioMasterSizeWindow,
    audioMasterGetSampleRate,
    audioMasterGetBlockSize,
    audioMasterGetInputLatency,
    audioMasterGetOutputLatency,
    audioMasterGetPreviousPlug,      // 20
    audioMasterGetNextPlug,
    audioMasterWillReplaceOrAccumulate,
    audioMasterGetCurrentProcessLevel,
    audioMasterGetAutomationState,
    audioMasterOfflineStart,
    audioMasterOfflineRead,
    audioMasterOfflineWrite,
    audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass,
    audioMasterSetOutputSampleRate,  // 30
    audioMasterGetOutputSpeakerArrangement,
    audioMasterGetVendorString,
    audioMasterGetProductString,
    audioMasterGetVendorVersion,
    audioMasterVendorSpecific,
    audioMasterSetIcon,
    audioMasterCanDo,
    audioMasterGetLanguage,
    audioMasterOpenWindow,
    audioMasterCloseWindow,          // 40
    audioMasterGetDirectory,
    audioMasterUpdateDisplay,
    audioMasterBeginEdit,
    audioMasterEndEdit,
    audioMasterOpenFileSelector,
    audioMasterCloseFileSelector,
    audioMasterEditFile,
    audioMasterGetChunkFile,
    audioMasterGetInputSpeakerArrangement
};

// The answers to audioMasterGetCurrentProcessLevel.
enum VstProcessLevels
{
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser,
    kVstProcessLevelRealtime,
    kVstProcessLevelPrefetch,
    kVstProcessLevelOffline
};

// effGetPlugCategory
enum VstPlugCategory
{
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,
    kPlugCategMaxCount
};

// effSetProcessPrecision
enum VstProcessPrecision
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64
};

// Text buffer sizes the host provides, without the terminating zero.
enum VstStringConstants
{
    kVstMaxProgNameLen   = 24,
    kVstMaxParamStrLen   = 8,
    kVstMaxVendorStrLen  = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxNameLen       = 64,
    kVstMaxLabelLen      = 64,
    kVstMaxShortLabelLen = 8
};

//==============================================================================
// Events: effProcessEvents (host to plug-in) and audioMasterProcessEvents (back).

enum VstEventTypes
{
    kVstMidiType = 1,
    kVstSysExType = 6
};

// The common head of every event; 32 bytes.
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;        // size of the event after these first 8 bytes
    VstInt32 deltaFrames;     // sample position in the current block
    VstInt32 flags;
    char data[16];
};

// A short MIDI message; 32 bytes, the message bytes at offset 24.
struct VstMidiEvent
{
    VstInt32 type;            // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];         // offset 24: status and up to two data bytes, zero padded
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A system-exclusive message kept in a separate buffer.
struct VstMidiSysexEvent
{
    VstInt32 type;            // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

// A block's events; the host allocates as many pointers as numEvents says.
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

//==============================================================================
// Transport: what audioMasterGetTime returns. 8 doubles then 6 int32; 88 bytes.

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;            // position in quarter notes
    double tempo;             // beats per minute
    double barStartPos;       // quarter-note position of the last bar start
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;           // offset 84
};

enum VstTimeInfoFlags
{
    kVstTransportChanged     = 1,
    kVstTransportPlaying     = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording   = 1 << 3,
    kVstAutomationWriting    = 1 << 6,
    kVstAutomationReading    = 1 << 7,
    kVstNanosValid           = 1 << 8,
    kVstPpqPosValid          = 1 << 9,
    kVstTempoValid           = 1 << 10,
    kVstBarsValid            = 1 << 11,
    kVstCyclePosValid        = 1 << 12,
    kVstTimeSigValid         = 1 << 13,
    kVstSmpteValid           = 1 << 14,
    kVstClockValid           = 1 << 15
};

enum VstSmpteFrameRate
{
    kVstSmpte24fps    = 0,
    kVstSmpte25fps    = 1,
    kVstSmpte2997fps  = 2,
    kVstSmpte30fps    = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps   = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps   = 10,
    kVstSmpte249fps   = 11,
    kVstSmpte599fps   = 12,
    kVstSmpte60fps    = 13
};

//==============================================================================
// Pins and speakers: effGetInputProperties / effGetOutputProperties and the
// speaker-arrangement calls.

struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

enum VstPinPropertiesFlags
{
    kVstPinIsActive   = 1 << 0,
    kVstPinIsStereo   = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[kVstMaxNameLen];
    VstInt32 type;
    char future[28];
};

// Holds at least 8 speakers; longer arrangements are allocated larger.
struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

enum VstSpeakerType
{
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL,
    kSpeakerR,
    kSpeakerC,
    kSpeakerLfe,
    kSpeakerLs,
    kSpeakerRs,
    kSpeakerLc,
    kSpeakerRc,
    kSpeakerS,
    kSpeakerCs = kSpeakerS,
    kSpeakerSl,
    kSpeakerSr,
    kSpeakerTm,
    kSpeakerTfl,
    kSpeakerTfc,
    kSpeakerTfr,
    kSpeakerTrl,
    kSpeakerTrc,
    kSpeakerTrr,
    kSpeakerLfe2
};

enum VstSpeakerArrangementType
{
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo,
    kSpeakerArrStereoSurround,
    kSpeakerArrStereoCenter,
    kSpeakerArrStereoSide,
    kSpeakerArrStereoCLfe,
    kSpeakerArr30Cine,
    kSpeakerArr30Music,
    kSpeakerArr31Cine,
    kSpeakerArr31Music,
    kSpeakerArr40Cine,
    kSpeakerArr40Music,
    kSpeakerArr41Cine,
    kSpeakerArr41Music,
    kSpeakerArr50,
    kSpeakerArr51,
    kSpeakerArr60Cine,
    kSpeakerArr60Music,
    kSpeakerArr61Cine,
    kSpeakerArr61Music,
    kSpeakerArr70Cine,
    kSpeakerArr70Music,
    kSpeakerArr71Cine,
    kSpeakerArr71Music,
    kSpeakerArr80Cine,
    kSpeakerArr80Music,
    kSpeakerArr81Cine,
    kSpeakerArr81Music,
    kSpeakerArr102,
    kNumSpeakerArr
};

//==============================================================================
// The editor's size, answered to effEditGetRect; in pixels.
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// The layouts hosts and plug-ins from elsewhere rely on.
static_assert (sizeof (AEffect) == 192, "instance record size");
static_assert (__builtin_offsetof (AEffect, object) == 96, "object field offset");
static_assert (__builtin_offsetof (AEffect, user) == 104, "user field offset");
static_assert (__builtin_offsetof (AEffect, uniqueID) == 112, "uniqueID field offset");
static_assert (__builtin_offsetof (AEffect, processReplacing) == 120, "processReplacing offset");
static_assert (sizeof (VstEvent) == 32 && sizeof (VstMidiEvent) == 32, "event size");
static_assert (__builtin_offsetof (VstMidiEvent, midiData) == 24, "MIDI bytes offset");
static_assert (__builtin_offsetof (VstMidiSysexEvent, sysexDump) == 32, "sysex pointer offset");
static_assert (__builtin_offsetof (VstEvents, events) == 16, "event pointers offset");
static_assert (sizeof (VstTimeInfo) == 88 && __builtin_offsetof (VstTimeInfo, flags) == 84, "time info layout");
static_assert (sizeof (VstPinProperties) == 128, "pin properties size");
static_assert (sizeof (VstSpeakerProperties) == 112, "speaker properties size");
static_assert (sizeof (ERect) == 8, "editor rectangle size");

} // namespace vst2
} // namespace velta

#endif
