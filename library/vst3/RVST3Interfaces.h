/*
 * Fixes the vtables, identifiers, records and constants through which a host and the plug-in call
 * each other and share memory. The only running logic is the byte order and comparison in
 * RInterfaceId; the rest is declaration. Every interface class carries a static iid, and a caller
 * gets from one face of an object to another by passing that id to queryInterface. Audio reaches
 * the plug-in through IAudioProcessor::process, whose ProcessData gathers buffers, parameter
 * queues, events and transport time, while IEditController and IPlugView serve the user-interface
 * side. Virtual function order, field order and enumerator values are all contract: the size
 * checks catch many record changes, but nothing here catches a moved virtual function.
 */
#pragma once

// Our own declarations of the VST 3 interfaces and records the binding speaks, written from the
// binary contract that Linux VST 3 hosts use:
//   - every interface is a class of pure virtual functions in the host's slot order, deriving
//     from FUnknown (queryInterface, addRef, release) through single inheritance;
//   - an interface identifier is 16 bytes: four 32-bit words, each stored most significant byte
//     first (the Linux order; Windows stores the first three fields the COM way);
//   - results are the plain Linux codes below (not the Windows HRESULT values);
//   - strings are 16-bit UTF-16 (char16_t), String128 holds 127 characters and a zero;
//   - the library exports GetPluginFactory, ModuleEntry and ModuleExit as C functions.
// The static_asserts at the end pin the record sizes and offsets the hosts rely on.
//
// Only what the binding and its test host use is declared.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace RVST3 {

using tresult = int32_t;
using TBool = uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = char[16];
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using UnitID = int32_t;
using ProgramListID = int32_t;
using CtrlNumber = int16_t;
using AttrID = const char*;

// Linux result codes.
constexpr tresult kNoInterface = -1;
// Success is zero and both kResultFalse and the error codes from 2 up are positive, so compare
// with kResultOk or kResultTrue by name. Using a result as a bool inverts it, and testing for a
// negative value catches kNoInterface alone.
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;

// An interface identifier from its four words, in the Linux byte order.
struct RInterfaceId
{
    // The bytes are filled by shifting, so the order does not depend on the processor. The word
    // 0xC0000000 at position c puts 0xC0 into bytes[8], where copying the word's memory on a
    // little-endian machine would put it into bytes[11].
    unsigned char bytes[16];
    constexpr RInterfaceId(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
        : bytes{static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
                static_cast<unsigned char>(a >> 8),  static_cast<unsigned char>(a),
                static_cast<unsigned char>(b >> 24), static_cast<unsigned char>(b >> 16),
                static_cast<unsigned char>(b >> 8),  static_cast<unsigned char>(b),
                static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                static_cast<unsigned char>(c >> 8),  static_cast<unsigned char>(c),
                static_cast<unsigned char>(d >> 24), static_cast<unsigned char>(d >> 16),
                static_cast<unsigned char>(d >> 8),  static_cast<unsigned char>(d)}
    {
    }
    // Compares with a host's 16 bytes (which may be a null pointer).
    bool Matches(const void* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
    // Gives the id the char type that TUID and FIDString parameters use. The result is 16 raw
    // bytes without a terminator and may contain zeros (FUnknown's id starts with eight of them),
    // so string functions must not be used on it.
    const char* Data() const { return reinterpret_cast<const char*>(bytes); }
};

// Name is not used in the expansion; it only labels the line. A derived interface that left this
// macro out would still compile, because iid would then be found in its base, and it would answer
// to the wrong identifier.
#define R_VST3_INTERFACE_ID(Name, a, b, c, d) static constexpr RInterfaceId iid{a, b, c, d};

// There is no virtual destructor on purpose of the layout: one would add slots to the vtable and
// shift the functions of every derived interface. Objects therefore end through release, not
// through delete on an interface pointer.
class FUnknown
{
public:
    // The queryInterface parameter is also called iid and hides this member, so an implementation
    // has to write FUnknown::iid or IComponent::iid when comparing. As a parameter, TUID is a
    // plain pointer, and sizeof on it gives the pointer size rather than 16.
    R_VST3_INTERFACE_ID(FUnknown, 0x00000000, 0x00000000, 0xC0000000, 0x00000046)
    virtual tresult queryInterface(const TUID iid, void** object) = 0;
    virtual uint32_t addRef() = 0;
    // Balances one addRef or one successful queryInterface. After giving up its reference, a
    // caller must treat the pointer as dead.
    virtual uint32_t release() = 0;
};

// ---- Streams and attributes

class IBStream : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IBStream, 0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B)
    enum : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // The count comes back apart from the result code, so a reader has to compare it with numBytes
    // to notice a short read, for instance 6 bytes delivered out of 8 at the end of a stream.
    virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult seek(int64_t position, int32_t mode, int64_t* result) = 0;
    virtual tresult tell(int64_t* position) = 0;
};

class IAttributeList : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IAttributeList, 0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4)
    virtual tresult setInt(AttrID id, int64_t value) = 0;
    virtual tresult getInt(AttrID id, int64_t& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not 16-bit units: a String128 buffer is passed as 256, and passing 128
    // would offer only half of it.
    virtual tresult getString(AttrID id, TChar* string, uint32_t sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32_t sizeInBytes) = 0;
    // Unlike getString, this fills no caller buffer but hands out a pointer to the data, so copy
    // the bytes if they must outlive the list.
    virtual tresult getBinary(AttrID id, const void*& data, uint32_t& sizeInBytes) = 0;
};

// ---- Factory

struct PFactoryInfo
{
    // These are bits to be combined: kComponentNonDiscardable with kUnicode gives 8 + 16 = 24. The
    // value 4 has no name here.
    enum : int32_t { kNoFlags = 0, kClassesDiscardable = 1, kLicenseCheck = 2, kComponentNonDiscardable = 8,
                     kUnicode = 16 };
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

// The text fields are fixed arrays that include their terminator, so name holds at most 63
// characters. CopyField cuts longer texts and fills the rest with zeros, which keeps stale memory
// from reaching the host.
struct PClassInfo
{
    static constexpr int32_t kManyInstances = 0x7FFFFFFF;
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
};

// The first 116 bytes repeat PClassInfo field for field. The two records are not related by
// inheritance, so code filling both has to keep the common part in step itself.
struct PClassInfo2
{
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

class IPluginFactory : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IPluginFactory, 0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F)
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
    // Both ids are typed as strings but carry 16 raw bytes, as TUID does. Compare them with
    // RInterfaceId::Matches or memcmp over 16 bytes; a strcmp would stop at the first zero byte.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** object) = 0;
};

// Extends the older factory, so getClassInfo2 takes slot 7, after three slots of FUnknown and four
// of IPluginFactory. One pointer can therefore answer queries for either factory id.
class IPluginFactory2 : public IPluginFactory
{
public:
    R_VST3_INTERFACE_ID(IPluginFactory2, 0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB)
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};

// IComponent and IEditController both derive from this class. An object implementing both has two
// IPluginBase parts, yet a single override of initialize or terminate serves them both and can be
// called once through each face.
class IPluginBase : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IPluginBase, 0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625)
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

class IHostApplication : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IHostApplication, 0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5)
    virtual tresult getName(String128 name) = 0;
    // Unlike the factory's function of the same name, the ids here are TUID parameters, which
    // decay to non-const char pointers. A constant iid therefore has to be copied into a TUID
    // before it is passed.
    virtual tresult createInstance(TUID cid, TUID iid, void** object) = 0;
};

// notify receives its message as a plain FUnknown, which offers nothing beyond reference counting
// and queryInterface, so the receiver must query for the face it needs before reading anything.
class IConnectionPoint : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IConnectionPoint, 0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1)
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(FUnknown* message) = 0;
};

// ---- Component

enum MediaTypes : int32_t { kAudio = 0, kEvent = 1 };
// The interfaces take these values as plain int32_t aliases, not as the enum types, so the
// compiler stops no out-of-range number and an implementation has to check what it gets. The
// enumerators are unscoped and share the namespace with all other constants here.
enum BusDirections : int32_t { kInput = 0, kOutput = 1 };
enum BusTypes : int32_t { kMain = 0, kAux = 1 };
enum BusFlags : uint32_t { kDefaultActive = 1 };
enum IoModes : int32_t { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo
{
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo
{
    MediaType mediaType;
    int32_t busIndex;
    int32_t channel;
};

// Does not derive from IAudioProcessor, nor the reverse, so a host holding one face reaches the
// other through queryInterface, never through a cast.
class IComponent : public IPluginBase
{
public:
    R_VST3_INTERFACE_ID(IComponent, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)
    virtual tresult getControllerClassId(TUID classId) = 0;
    // This and the bus functions describe the component while it is inactive; setActive then marks
    // the point from which resources for processing must be in place.
    virtual tresult setIoMode(int32_t mode) = 0;
    virtual int32_t getBusCount(MediaType type, BusDirection direction) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection direction, int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& input, RoutingInfo& output) = 0;
    virtual tresult activateBus(MediaType type, BusDirection direction, int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// ---- Processing

enum SymbolicSampleSizes : int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
constexpr uint32_t kNoTail = 0;
// A marker, not a length. Adding to it overflows: kInfiniteTail + 1 wraps to 0, which reads as
// kNoTail, so test for it before doing arithmetic.
constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;
// An arrangement has one bit per speaker, so the channel count is the number of set bits: 3 is
// binary 11, left and right, two channels.
constexpr SpeakerArrangement kSpeakerStereo = 3;

// The three integers end at byte 12 and the double needs a multiple of 8, so four bytes of padding
// put sampleRate at 16.
struct ProcessSetup
{
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers
{
    int32_t numChannels;
    // One bit per channel, channel 0 in the lowest: a stereo bus with both sides silent carries 3.
    uint64_t silenceFlags;
    // Nothing in this record tells which member is valid; ProcessData::symbolicSampleSize decides,
    // kSample32 for the float pointers and kSample64 for the double ones. Reading the other member
    // would treat samples of one width as the other.
    union
    {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct Chord
{
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};

struct FrameRate
{
    uint32_t framesPerSecond;
    uint32_t flags;
};

struct ProcessContext
{
    // The first three bits are transport states; the kValid-type bits say whether the matching
    // field below may be read. A playing host that supplies tempo and time signature sends 2 +
    // 1024 + 8192 = 9218, and cycleStartMusic must then be ignored because kCycleValid is clear.
    // sampleRate and projectTimeSamples have no such bit.
    enum StatesAndFlags : uint32_t
    {
        kPlaying = 1u << 1,
        kCycleActive = 1u << 2,
        kRecording = 1u << 3,
        kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9,
        kTempoValid = 1u << 10,
        kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12,
        kTimeSigValid = 1u << 13,
        kSmpteValid = 1u << 14,
        kClockValid = 1u << 15,
        kContTimeValid = 1u << 17,
        kChordValid = 1u << 18,
    };
    uint32_t state;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};

// Holds the points of one parameter within one block. sampleOffset counts from the start of that
// block, and addPoint reports through index where the new point was placed.
class IParamValueQueue : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IParamValueQueue, 0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA)
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
};

class IParameterChanges : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IParameterChanges, 0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D)
    virtual int32_t getParameterCount() = 0;
    // A bare pointer is returned, with no result code, so null is the only sign of failure and has
    // to be checked. The queue belongs to the list, and the caller does not release it.
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) = 0;
};

// The field order differs from NoteOffEvent: here tuning sits at byte 4 and velocity at 8, there
// velocity sits at 4 and tuning at 12. Reading a note-off through noteOn would take its velocity
// for tuning.
struct NoteOnEvent
{
    int16_t channel;
    int16_t pitch;
    float tuning;
    float velocity;
    int32_t length;
    int32_t noteId;
};

struct NoteOffEvent
{
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};

// The payload stays outside the event. Copying an Event copies just this pointer, so code that
// keeps the event beyond the call must copy size bytes as well.
struct DataEvent
{
    enum DataTypes : uint32_t { kMidiSysEx = 0 };
    uint32_t size;
    uint32_t type;
    const uint8_t* bytes;
};

struct PolyPressureEvent
{
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};

struct LegacyMIDICCOutEvent
{
    // Unsigned because the numbers reach past 127, up to kCtrlProgramChange at 130. The value
    // bytes are signed and hold 0 to 127 each, so a 14-bit quantity such as pitch bend needs both
    // of them.
    uint8_t controlNumber;
    int8_t channel;
    int8_t value;
    int8_t value2;
};

// Controller numbers beyond the 128 MIDI controllers.
enum ControllerNumbers : int32_t
{
    // The numbering continues straight after controller 127, so a table indexed by controller
    // number needs 131 entries to include kCtrlProgramChange.
    kAfterTouch = 128,
    kPitchBend = 129,
    kCtrlProgramChange = 130,
};

// A tagged record: type selects the one union member that may be read. The pointer in DataEvent
// aligns the union to 8 bytes, which moves it from byte 20, where type ends, to 24.
struct Event
{
    enum EventFlags : uint16_t { kIsLive = 1 };
    enum EventTypes : uint16_t
    {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kLegacyMIDICCOutEvent = 65535,
    };
    int32_t busIndex;
    int32_t sampleOffset;
    double ppqPosition;
    uint16_t flags;
    uint16_t type;
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        LegacyMIDICCOutEvent midiCCOut;
        unsigned char space[24];  // the largest event kind the hosts know
    };
};

class IEventList : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IEventList, 0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44)
    virtual int32_t getEventCount() = 0;
    virtual tresult getEvent(int32_t index, Event& event) = 0;
    virtual tresult addEvent(Event& event) = 0;
};

// A host may call with numSamples of 0 just to deliver parameter changes, and may leave
// processContext null, so neither samples nor transport can be taken for granted. The five
// integers end at byte 20, and padding brings inputs to 24.
struct ProcessData
{
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// The calls have an order: arrangements and setupProcessing come while the component is inactive,
// then IComponent::setActive, then setProcessing, then process. maxSamplesPerBlock from the setup
// bounds numSamples, so buffers can be sized before processing starts.
class IAudioProcessor : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IAudioProcessor, 0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D)
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                       int32_t numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection direction, int32_t index, SpeakerArrangement& arrangement) = 0;
    // The answer is a result code, where yes is kResultTrue, that is 0; returning a C++ true would
    // mean no.
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32_t getTailSamples() = 0;
};

// ---- Controller

struct ParameterInfo
{
    // Bits to be combined: an automatable list parameter has 1 + 8 = 9, and adding kIsBypass gives
    // 65545.
    enum ParameterFlags : int32_t
    {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, one less than the number of values, with 0 for a continuous parameter.
    // A list of four entries has stepCount 3, and its entry 2 normalises to 2/3.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

// Several causes can go into one restartComponent call: changed values and changed latency
// together are 4 + 8 = 12.
enum RestartFlags : int32_t
{
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
};

// An edit by the user is bracketed: beginEdit, any number of performEdit calls, then endEdit for
// the same id. A missing endEdit leaves the host believing that the control is still held.
class IComponentHandler : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IComponentHandler, 0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6)
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32_t flags) = 0;
};

// Declared ahead because createView returns a pointer to it; the name is enough for that, and the
// full class follows with the view interfaces.
class IPlugView;

class IEditController : public IPluginBase
{
public:
    R_VST3_INTERFACE_ID(IEditController, 0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E)
    virtual tresult setComponentState(IBStream* state) = 0;
    // setState and getState have the same signatures as in IComponent. In a class that derives
    // from both interfaces one override answers for both, so component state and controller state
    // cannot be told apart there by the call.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    // string is the input despite lacking const; the parsed value comes back in valueNormalized,
    // which is meaningful only when the result is kResultOk.
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // Null means that there is no view of the requested name. A view that is returned carries a
    // reference which the caller has to release.
    virtual IPlugView* createView(FIDString name) = 0;
};

// Derives from FUnknown rather than IEditController, so it is an optional extra that a host finds
// through queryInterface. With onlyCheck set, the two open functions answer whether they could
// act, without opening anything.
class IEditController2 : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IEditController2, 0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038)
    virtual tresult setKnobMode(int32_t mode) = 0;
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

struct UnitInfo
{
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo
{
    ProgramListID id;
    String128 name;
    int32_t programCount;
};

constexpr UnitID kRootUnitId = 0;
// The root unit has id 0 and this value as its parent. A zeroed UnitInfo would thus name the root
// as its own parent, so parentUnitId has to be set explicitly.
constexpr UnitID kNoParentUnitId = -1;

// Lists are found by index but read by id: getProgramListInfo takes a position from 0 to count -
// 1, and the id it reports goes to getProgramName. Both are int32_t, so the compiler does not
// notice a mix-up.
class IUnitInfo : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IUnitInfo, 0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1)
    virtual int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
    virtual int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32_t programIndex, const char* attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID id) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection direction, int32_t busIndex, int32_t channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) = 0;
};

// Lets a host turn controllers into parameter changes. Numbers from ControllerNumbers are asked as
// well, such as 129 for pitch bend, and id counts only when the result is kResultTrue.
class IMidiMapping : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IMidiMapping, 0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5)
    virtual tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;
};

class IInfoListener : public FUnknown
{
public:
    R_VST3_INTERFACE_ID(IInfoListener, 0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0)
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};

// ---- The editor view (on Linux the parent is an X11 window id, "X11EmbedWindowID")

inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Holds edges, not a size: left 10 and right 810 make a width of 800. A size check therefore has
// to subtract rather than read right and bottom.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The view and its frame refer to each other, setFrame one way and resizeView the other, so one of
// them must be declared before its definition.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IPlugView, 0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29)
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For X11 the window id is carried in the pointer value itself. Convert parent to an integer;
    // dereferencing it would read from an arbitrary address.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(TChar key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult onKeyUp(TChar key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

// A resize started by the plug-in goes through resizeView, and the host answers by calling onSize
// on the view, so the view must be ready for that call while its own request is still running.
class IPlugFrame : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IPlugFrame, 0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3)
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// The Linux host's run loop, asked of the plug-in frame: the view's file descriptor and timer
// handlers run on the host's user-interface thread.
class IEventHandler : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IEventHandler, 0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983)
    virtual void onFDIsSet(int fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    R_VST3_INTERFACE_ID(ITimerHandler, 0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9)
    virtual void onTimer() = 0;
};

// The loop calls handlers back through the registered pointers, so a view has to unregister each
// one before destroying it, at the latest when it is removed.
class IRunLoop : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IRunLoop, 0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389)
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

class IParameterFinder : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IParameterFinder, 0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383)
    virtual tresult findParameter(int32_t xPos, int32_t yPos, ParamID& resultTag) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IPlugViewContentScaleSupport, 0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F)
    virtual tresult setContentScaleFactor(float factor) = 0;
};

// ---- The host's context menu for a parameter

struct IContextMenuItem {
    // A plain record despite its name, with no vtable or reference count. Its flags combine:
    // disabled and checked is 2 + 4 = 6.
    enum Flags : int32_t { kIsSeparator = 1 << 0, kIsDisabled = 1 << 1, kIsChecked = 1 << 2 };
    String128 name;
    int32_t tag;
    int32_t flags;
};

// The chosen entry's tag comes back here, so items that share one target need different tags to be
// told apart.
class IContextMenuTarget : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IContextMenuTarget, 0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D)
    virtual tresult executeMenuItem(int32_t tag) = 0;
};

class IContextMenu : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IContextMenu, 0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D)
    virtual int32_t getItemCount() = 0;
    virtual tresult getItem(int32_t index, IContextMenuItem& item, IContextMenuTarget** target) = 0;
    virtual tresult addItem(const IContextMenuItem& item, IContextMenuTarget* target) = 0;
    virtual tresult removeItem(const IContextMenuItem& item, IContextMenuTarget* target) = 0;
    virtual tresult popup(int32_t x, int32_t y) = 0;
};

// paramId is a pointer so that null can ask for a menu that belongs to no parameter. The returned
// menu carries a reference for the caller to release.
class IComponentHandler3 : public FUnknown {
public:
    R_VST3_INTERFACE_ID(IComponentHandler3, 0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB)
    virtual IContextMenu* createContextMenu(IPlugView* plugView, const ParamID* paramId) = 0;
};

#undef R_VST3_INTERFACE_ID

// ---- The layouts hosts compile against

static_assert(sizeof(PFactoryInfo) == 452);
// 16 + 4 + 32 + 64 bytes, with no padding since char arrays need no alignment.
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268);
// The id and three 256-byte texts end at 772; the step count fills the gap up to 776, already a
// multiple of 8, so the double follows without padding.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
// This size and that of ProcessData hold for 8-byte pointers, so a 32-bit build stops here.
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, projectTimeMusic) == 40 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// Noting offsets as well as the size matters, because two swapped fields of equal width leave the
// size unchanged.
static_assert(sizeof(Event) == 48 && offsetof(Event, flags) == 16 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16 && sizeof(DataEvent) == 16);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(UnitInfo) == 268 && sizeof(ProgramListInfo) == 264);
static_assert(sizeof(TChar) == 2);
static_assert(sizeof(ViewRect) == 16 && sizeof(IContextMenuItem) == 264 &&
              offsetof(IContextMenuItem, flags) == 260);

}  // namespace RVST3
