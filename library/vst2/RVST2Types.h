#pragma once

// The VST 2 records, callbacks and codes the binding speaks, declared here from the binary
// interface that Linux VST 2 hosts use (x86-64, little-endian, natural alignment). Only what the
// binding reads or writes is named; the static_asserts below pin every size and offset a host
// relies on, so a change that moves a field fails to compile instead of corrupting a host.

#include <cstddef>
#include <cstdint>

struct AEffect;

// The host's callback and the effect's entry points. Every call carries the effect record.
using audioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
using RVST2DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
using RVST2ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using RVST2ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                        int32_t sampleFrames);
using RVST2SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using RVST2GetParameterProc = float (*)(AEffect* effect, int32_t index);

// The effect record a host holds for the life of an instance: 192 bytes.
struct AEffect
{
    int32_t magic;  // kEffectMagic
    RVST2DispatcherProc dispatcher;
    RVST2ProcessProc process;  // the old accumulating entry
    RVST2SetParameterProc setParameter;
    RVST2GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;  // the effect object behind the record
    void* user;    // the host's
    int32_t uniqueID;
    int32_t version;
    RVST2ProcessProc processReplacing;
    RVST2ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

namespace RVST2 {

// 'VstP' as a big-endian four-character number.
inline constexpr int32_t kEffectMagic = 0x56737450;

// AEffect flags.
inline constexpr int32_t effFlagsHasEditor = 1;
inline constexpr int32_t effFlagsCanReplacing = 16;
inline constexpr int32_t effFlagsProgramChunks = 32;
inline constexpr int32_t effFlagsIsSynth = 256;
inline constexpr int32_t effFlagsNoSoundInStop = 512;
inline constexpr int32_t effFlagsCanDoubleReplacing = 4096;

// Effect opcodes (the dispatcher's).
enum EffectOpcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effGetCurrentMidiProgram = 63,
    effGetMidiKeyName = 66,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
};

// Host opcodes (the audioMaster callback's).
enum HostOpcode : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

inline constexpr int32_t kVstProcessLevelRealtime = 2;
inline constexpr int32_t kVstProcessLevelOffline = 4;
inline constexpr int32_t kPlugCategUnknown = 0;
inline constexpr int32_t kPlugCategEffect = 1;
inline constexpr int32_t kPlugCategSynth = 2;

// Event types.
inline constexpr int32_t kVstMidiType = 1;
inline constexpr int32_t kVstSysExType = 6;

// VstTimeInfo flags.
inline constexpr int32_t kVstTransportChanged = 0x1;
inline constexpr int32_t kVstTransportPlaying = 0x2;
inline constexpr int32_t kVstTransportCycleActive = 0x4;
inline constexpr int32_t kVstAutomationWriting = 0x40;
inline constexpr int32_t kVstAutomationReading = 0x80;
inline constexpr int32_t kVstNanosValid = 0x100;
inline constexpr int32_t kVstPpqPosValid = 0x200;
inline constexpr int32_t kVstTempoValid = 0x400;
inline constexpr int32_t kVstBarsValid = 0x800;
inline constexpr int32_t kVstCyclePosValid = 0x1000;
inline constexpr int32_t kVstTimeSigValid = 0x2000;

// Pin flags and speaker arrangement types.
inline constexpr int32_t kVstPinIsActive = 1;
inline constexpr int32_t kVstPinIsStereo = 2;
inline constexpr int32_t kVstPinUseSpeaker = 4;
inline constexpr int32_t kSpeakerArrUserDefined = -2;
inline constexpr int32_t kSpeakerArrMono = 0;
inline constexpr int32_t kSpeakerArrStereo = 1;
inline constexpr int32_t kSpeakerArr80Music = 25;

// Text field sizes, terminator included.
inline constexpr int32_t kProgramNameSize = 24;
inline constexpr int32_t kEffectNameSize = 32;
inline constexpr int32_t kVendorStringSize = 64;
inline constexpr int32_t kProductStringSize = 64;
inline constexpr int32_t kPinLabelSize = 64;
inline constexpr int32_t kMidiKeyNameSize = 64;
inline constexpr int32_t kHostProductStringSize = 256;

}  // namespace RVST2

// The head every event shares.
// The editor's rectangle (effEditGetRect): top, left, bottom, right.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// A key of effEditKeyDown / effEditKeyUp, as the dispatcher's index (character), value (virtual
// key) and opt (modifier bits) carry it.
struct VstKeyCode {
    int32_t character;
    uint8_t virt;
    uint8_t modifier;
};

struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// One MIDI message of up to four bytes: 32 bytes.
struct VstMidiEvent
{
    int32_t type;  // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    int8_t detune;
    uint8_t noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A list of event pointers; hosts and plug-ins allocate it with room for numEvents pointers.
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct VstPinProperties
{
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// Declared with eight speakers; hosts allocate larger ones for more channels.
struct VstSpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

struct MidiKeyName
{
    int32_t thisProgramIndex;
    int32_t thisKeyNumber;
    char keyName[64];
    int32_t reserved;
    int32_t flags;
};

static_assert(sizeof(void*) == 8, "the VST 2 records are declared for 64-bit hosts");
static_assert(sizeof(AEffect) == 192);
static_assert(sizeof(ERect) == 8 && offsetof(ERect, right) == 6);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerArrangement, numChannels) == 4);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(MidiKeyName) == 80);
static_assert(offsetof(MidiKeyName, keyName) == 8);
