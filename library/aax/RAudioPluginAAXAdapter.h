#pragma once

// RAudioPluginAAXAdapter: one plug-in instance as an AAX host sees it. Towards the host it is the
// effect-parameters object (AAX_CEffectParameters): parameters by identifier text ("MasterBypassID"
// or the decimal host index), the state chunk 'Tsro', notifications and the render context's
// private block. Towards the plug-in it is the host interface, which owns the plug-in and carries
// its automation, bypass, latency and MIDI output back to the host.
//
// Creation: AAXPluginMain builds it around a fresh product plug-in; the host connects its
// controller (Initialize, then EffectInit builds the parameter set and PreparePlugin takes the
// host's channel counts and tells it the latency). The host deletes it.
//
// Threads: host calls on host threads; name and value queries only try the plug-in's host-list
// lock and answer empty or 0 while it is busy. Process runs on the audio thread: it allocates
// nothing and never waits for a lock; MIDI output travels through pre-sized queues.

#include <atomic>
#include <cstdint>

#include "aax/AAX_CEffectParameters.h"
#include "core/RString.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RHostEventQueue.h"
#include "plugin/RPluginInstanceCreation.h"
#include "plugin/RThreadChunks.h"

class RAudioPlugin;
class RAAXGUI;

class RAudioPluginAAXAdapter : public AAX_CEffectParameters, public RAudioPluginInterface
{
public:
    static constexpr const char* kMasterBypassID = "MasterBypassID";
    static constexpr AAX_CTypeID kChunkID = AAXFourCC("Tsro");
    static constexpr int32_t kNameLength = 32;
    // Transport positions count 960000 ticks per quarter note.
    static constexpr double kTicksPerQuarter = 960000.0;
    // Output MIDI events one block holds; further ones are dropped (and counted).
    static constexpr int32_t kMIDIQueueCapacity = 1024;
    // Side-chain channels the host places after the main channels: its side-chain stem is mono.
    static constexpr int32_t kSideChainChannels = 1;

    // Takes ownership of the plug-in and attaches it; never throws. A failed initialisation
    // leaves IsUsable false: the caller must then not hand the object to a host.
    explicit RAudioPluginAAXAdapter(RAudioPlugin* plugin);
    ~RAudioPluginAAXAdapter() override;

    bool IsUsable() const { return usable; }

    // ---- The effect-parameters object
    AAX_Result EffectInit() override;
    AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) override;
    AAX_Result GetParameterName(AAX_CParamID identifier, std::string& name) const override;
    AAX_Result GetParameterNameOfLength(AAX_CParamID identifier, std::string& name, int32_t maxLength) const override;
    AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const override;
    AAX_Result GetParameterStringFromValue(AAX_CParamID identifier, double value, std::string& text,
                                           int32_t maxLength) const override;
    AAX_Result GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const override;
    AAX_Result SetParameterNormalizedValue(AAX_CParamID identifier, double value) override;
    AAX_Result SetParameterNormalizedRelative(AAX_CParamID identifier, double delta) override;
    AAX_Result UpdateParameterNormalizedValue(AAX_CParamID identifier, double value, int32_t source) override;
    // Field 7 (the private block, at least 8 bytes): zeroed, then the adapter's address.
    AAX_Result ResetFieldData(int32_t fieldIndex, void* data, uint32_t size) const override;
    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const override;
    // 'Tsro': saves the state into the cache and answers its size.
    AAX_Result GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const override;
    // 'Tsro': hands over the cached state whose size was answered, when it fits the room the
    // host gives in fSize; the cache is empty afterwards. Without a size request first, or when
    // the room is too small, AAX_ERROR_INCORRECT_CHUNK_SIZE.
    AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) override;
    // Takes the host's channel counts and tells the host the latency. Host's main thread.
    virtual AAX_Result PreparePlugin();
    // The chain's tail at the host's rate, the figure the VST 2 and VST 3 bindings give.
    AAX_Result GetTailSamples(uint32_t* samples) const override;

    // ---- The render path (audio thread)
    void Process(const RAAXAlgorithmContext& context);
    // The interface's transport from the host's.
    void GetPlaybackInfo();
    // The plug-in's input pointers (buses x perBus, null where the host gives none): the host's
    // first hostChannels inputs for the main bus, and on a second bus the side-chain channels
    // from the index the context names. Reads no host entry beyond those.
    static void BuildInputPointers(const RAAXAlgorithmContext& context, int32_t buses, int32_t perBus,
                                   int32_t hostChannels, float** out);

    // ---- Host interface
    void BeginEdit(int32_t index) override;
    void PerformEdit(int32_t index, double normalized) override;
    void EndEdit(int32_t index) override;
    void SendBypassAutomation(bool bypassed) override;
    // The host answers a set of the plug-in's that it takes with the value
    // (UpdateParameterNormalizedValue).
    bool HostSendsBackEdits() const override { return true; }
    void GenerateMIDIEvent(int32_t offset, const uint8_t* message) override;
    void ReportLatency(int32_t samples) override;
    // The plug-in asks for a new editor size: handed to the view's container (SetViewSize),
    // unless another resize runs. Always false: the caller does not look (RAAXGUI.cpp).
    bool ChangeEditorSize(int32_t width, int32_t height) override;

    // The live GUI object (null when none); it links itself and unlinks when it goes.
    RAAXGUI* view = nullptr;

    // ---- What tests look at
    int32_t GetHostInputChannels() const { return hostInputChannels; }
    int32_t GetHostOutputChannels() const { return hostOutputChannels; }
    const RString& GetTrackName() const { return trackName; }
    const RString& GetProjectPath() const { return projectPath; }
    int64_t GetDroppedMIDIEventCount() const { return droppedMIDIEvents.load(std::memory_order_relaxed); }
    // The host index an identifier addresses: a plain decimal number (digits only), else -1.
    static int32_t ParseIdentifier(AAX_CParamID identifier);

private:
    using RPacketQueue = RHostEventQueue<AAX_CMidiPacket>;

    bool TakesMIDI() const;
    bool SendsMIDI() const;
    void DeliverMIDIInput(AAX_IMIDINode* node);
    void SendMIDIOutput(AAX_IMIDINode* node);
    // Stores a changed host text and reports whether it changed.
    static bool ChangeHostText(RString& text, const void* data);

    int32_t baseChunkCount = 0;
    // The chunk GetChunkSize made for each thread, which that thread's GetChunk copies and
    // frees.
    mutable RThreadChunks chunks;
    int32_t hostInputChannels = 0;
    int32_t hostOutputChannels = 0;
    bool constructed = false;
    bool usable = false;
    RCriticalSection midiOutLock;
    RPacketQueue midiOutQueue{kMIDIQueueCapacity};  // from outside the block, under midiOutLock
    RPacketQueue midiOutBlock{kMIDIQueueCapacity};  // audio thread only
    std::atomic<int64_t> droppedMIDIEvents{0};
    RString trackName;
    RString projectPath;
};

// Builds the product plug-in for productName and its adapter. Null on any failure (an RException
// or any other exception, or a plug-in whose initialisation failed); never throws.
RAudioPluginAAXAdapter* AAXPluginMain(const char* productName, const char* hostText, RPluginInstanceFactory factory);
