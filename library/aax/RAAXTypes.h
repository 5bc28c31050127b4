#pragma once

// Our own declarations of the AAX plug-in interface as the Cadmira binding speaks it: result
// codes, property and field kinds, stem formats, MIDI packets, the state chunk record and the
// per-instance render context. There is no AAX host or SDK on Linux; these are written from what
// the binding passes and expects, and a test harness plays the host.

#include <cstddef>
#include <cstdint>

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CParamID = const char*;
using AAX_EStemFormat = uint32_t;
using ACFRESULT = int32_t;

constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -20006;
constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_ID = -20007;
constexpr AAX_Result AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008;
constexpr ACFRESULT ACF_OK = 0;
constexpr ACFRESULT ACF_E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr ACFRESULT ACF_E_UNEXPECTED = static_cast<int32_t>(0x8000FFFFu);

// A four-character code read as a big-endian number.
constexpr uint32_t AAXFourCC(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// Properties of a component's property map.
enum AAX_EProperty : uint32_t
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    // Three flags the binding sets to 1; their meaning is the host's.
    AAX_eProperty_Flag60 = 60,
    AAX_eProperty_Flag304 = 304,
    AAX_eProperty_Flag308 = 308,
};

// Procedure slots of an effect descriptor.
enum AAX_EProcPtrID : uint32_t
{
    AAX_eProcPtrID_Create_EffectParameters = 0,
    AAX_eProcPtrID_Create_EffectGUI = 1,
};

enum AAX_EMIDINodeType : uint32_t
{
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
};

enum AAX_EParameterType : int32_t
{
    AAX_eParameterType_Discrete = 0,
    AAX_eParameterType_Continuous = 1,
};

constexpr AAX_EStemFormat AAX_eStemFormat_None = 0xFF9C0000u;
constexpr uint32_t AAX_eModifiers_SecondaryButton = 0x10;

// Host notifications.
constexpr AAX_CTypeID AAX_eNotificationEvent_EnteringOfflineMode = AAXFourCC("AXof");
constexpr AAX_CTypeID AAX_eNotificationEvent_ExitingOfflineMode = AAXFourCC("AXox");
constexpr AAX_CTypeID AAX_eNotificationEvent_TrackNameChanged = AAXFourCC("AXtn");
constexpr AAX_CTypeID AAX_eNotificationEvent_SessionPathChanged = AAXFourCC("AXsp");

// The channel count a stem format carries (its lower 16 bits).
constexpr int32_t AAX_STEM_FORMAT_CHANNEL_COUNT(AAX_EStemFormat format)
{
    return static_cast<int32_t>(format & 0xFFFFu);
}

// One short MIDI message with its sample offset in the block.
struct AAX_CMidiPacket
{
    uint32_t mTimestamp = 0;
    uint32_t mLength = 0;
    uint8_t mData[4] = {};
    bool mIsImmediate = false;
};
static_assert(sizeof(AAX_CMidiPacket) == 16);

struct AAX_CMidiStream
{
    uint32_t mBufferSize = 0;
    AAX_CMidiPacket* mBuffer = nullptr;
};

// A host's MIDI node of one instance: its block's input packets, or where output packets go.
class AAX_IMIDINode
{
public:
    virtual ~AAX_IMIDINode() = default;
    virtual AAX_CMidiStream* GetNodeBuffer() = 0;
    virtual AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) = 0;
};

// A state chunk as the host hands it: a header, then fSize bytes at fData. On a data request
// the host sets fSize to the room it allocated at fData (the size it was told).
struct AAX_SPlugInChunk
{
    int32_t fSize = 0;
    int32_t fVersion = 0;
    AAX_CTypeID fManufacturerID = 0;
    AAX_CTypeID fProductID = 0;
    AAX_CTypeID fPlugInID = 0;
    AAX_CTypeID fChunkID = 0;
    uint8_t fName[32] = {};
    char fData[1] = {};
};

// A host string object (notification data): 8-bit text.
class AAX_IString
{
public:
    virtual ~AAX_IString() = default;
    virtual const char* Get() const = 0;
};

// The per-instance render context the host fills before every render call. Each field is one
// pointer-sized entry; the index of a field is the one the description registers it with.
struct RAAXAlgorithmContext
{
    enum Field : int32_t
    {
        kInputs = 0,
        kSideChainChannel = 1,
        kOutputs = 2,
        kBufferLength = 3,
        kBypassPort = 4,
        kMIDIInNode = 5,
        kMIDIOutNode = 6,
        kPrivateData = 7,
    };
    float** inputs;             // main input channels, then the side-chain channel when connected
    int32_t* sideChainChannel;  // index into inputs where the side-chain starts; null: none
    float** outputs;
    int32_t* bufferLength;
    void* bypassPort;
    AAX_IMIDINode* midiInNode;
    AAX_IMIDINode* midiOutNode;
    void* privateData;  // the instance's 8-byte private block: the adapter's address
};
static_assert(offsetof(RAAXAlgorithmContext, privateData) == RAAXAlgorithmContext::kPrivateData * sizeof(void*));

// What the description reads from a temporary product plug-in.
struct RPluginInformation
{
    int32_t inputBusCount = 0;
    int32_t outputBusCount = 0;
    int32_t minChannels = 0;
    int32_t maxChannels = 0;
    bool acceptsMIDI = false;
    bool sendsMIDI = false;
};
