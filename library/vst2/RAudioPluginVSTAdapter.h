#pragma once

// RAudioPluginVSTAdapter: one plug-in instance as a VST 2 host sees it. Towards the host it is a
// VST 2 effect (RVST2Effect); towards the plug-in it is the host interface, which owns the
// plug-in and carries its reports (automation, latency, names, MIDI output) back to the host.
//
// Entry and creation: RVST2PluginMain asks the host's version and creates the instance through
// RVST2CreateInstance with the product's creation function; the host destroys it with effClose.
//
// Threads: host calls arrive on the host's user-interface and audio threads; parameter calls on
// either. Parameter queries only try the plug-in's host-list lock and answer 0 or an empty text
// while it is busy. The audio path (processReplacing) never waits for a lock and allocates
// nothing: MIDI travels through pre-sized queues that are swapped under a try-lock. While the
// host plays in real time (switched on, past its first block, not offline), setParameter from
// any thread but the one that runs the blocks hands the value to the next block through the
// plug-in's mailbox (RAudioPlugin::PostParameterFromHost), as VST 3 hosts hand theirs to the
// processor: applied at once it would hold the locks the block only tries, and the block would
// play its input. getParameter and getParameterDisplay answer such a value until the block has
// applied it; a suspend, a save, and the editor's idle once the blocks have stopped for a
// second apply what waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/RLock.h"
#include "gui/draw/RRect.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RHostEventQueue.h"
#include "plugin/RPluginInstanceCreation.h"
#include "plugin/RThreadChunks.h"
#include "vst2/RVST2Effect.h"

class RAudioPlugin;
struct RHostTransport;

// The host's native windows as the editor's resize fallback walks them: the X11 tree in a host,
// a fake tree in tests. Rectangles are inclusive, in screen (root) coordinates.
class RHostWindowTree {
public:
    virtual ~RHostWindowTree() = default;
    virtual uint64_t GetParent(uint64_t window) = 0;  // 0 above the top-level window
    virtual RString GetClassName(uint64_t window) = 0;
    virtual bool GetRect(uint64_t window, RRect& rect) = 0;
    virtual void Resize(uint64_t window, int32_t width, int32_t height) = 0;
    // The thickness of a dialog frame (twice it is the most a framed window adds to its client).
    virtual int32_t GetDialogFrame() { return 3; }
};
// The process's X11 tree.
RHostWindowTree& GetX11HostWindowTree();

class RAudioPluginVSTAdapter : public RVST2Effect, public RAudioPluginInterface
{
public:
    static constexpr const char* kVendorName = "Parvane";
    static constexpr int32_t kVendorVersion = 0x10200;
    // Events each MIDI queue holds; a block's further events are dropped (and counted).
    static constexpr int32_t kMIDIQueueCapacity = 1024;
    // The time-info flags asked of the host every block: transport, automation, positions,
    // tempo, bars, cycle and time signature; neither SMPTE nor MIDI clock.
    static constexpr int32_t kTimeInfoFilter = 0x3EC7;
    // Texts of values and units handed to the host are cut to this many characters.
    static constexpr int32_t kParameterTextLength = 24;

    // Takes ownership of the plug-in and attaches it. A failed initialisation is shown and
    // leaves IsUsable false: the caller must then not hand the instance to a host.
    RAudioPluginVSTAdapter(audioMasterCallback audioMaster, RAudioPlugin* plugin, int32_t uniqueId);
    ~RAudioPluginVSTAdapter() override;

    bool IsUsable() const { return usable; }

    // ---- The effect's methods
    void resume() override;
    void suspend() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t) override {}
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    // The parameter's own parser reads the text (a number, a unit, a choice's name) and the value
    // is set as setParameter sets one.
    bool string2parameter(int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    bool getInputProperties(int32_t index, VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    int32_t processEvents(VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return kVendorVersion; }
    int32_t canDo(char* text) override;
    // An instrument for a synth record, else an effect (what VST 3 hosts read as "Fx"): hosts
    // sort and list plug-ins by it.
    int32_t getPlugCategory() override;
    // The plug-in's tail at the host's rate: 1 for none, kEndlessTail when endless (the figure
    // VST 3 hosts get for the same chain).
    intptr_t getGetTailSize() override;
    static constexpr intptr_t kEndlessTail = 0xFFFFFFFF;
    bool getMidiKeyName(int32_t channel, MidiKeyName* key) override;

    // ---- Host interface
    void BeginEdit(int32_t index) override;
    void PerformEdit(int32_t index, double normalized) override;
    void EndEdit(int32_t index) override;
    // Audio thread inside the block: appended without a lock; any other thread: under the
    // output queue's lock. Sent to the host at the end of the block.
    void GenerateMIDIEvent(int32_t offset, const uint8_t* message) override;
    void ReportLatency(int32_t samples) override;
    void UpdateParameterNames() override;
    void NotifyPresetChanged() override;
    // The plug-in asks for a new editor size: the host is asked (audioMasterSizeWindow); when it
    // refuses, the host's windows around the editor are resized directly (ResizeHostWindows).
    // False without a shown editor or while an open or another resize runs.
    bool ChangeEditorSize(int32_t width, int32_t height) override;
    // The fallback: from the editor's parent upwards, each window is sized to the editor plus
    // what its parent added around it, until a step adds a dialog frame's worth, the parent is an
    // MDI client or there is none; a parent more than 80 pixels larger than its child ends the
    // walk. True unless the editor has no native window.
    static bool ResizeHostWindows(RHostWindowTree& tree, uint64_t editorWindow, int32_t width,
                                  int32_t height);
    // Tests walk a fake tree; null goes back to the X11 tree.
    void SetHostWindowTree(RHostWindowTree* tree) { hostWindowTree = tree; }

    // ---- What tests and the command-line host look at
    int32_t GetRequestedInputChannels() const { return requestedInputChannels; }
    int32_t GetRequestedOutputChannels() const { return requestedOutputChannels; }
    bool HasFullLayout() const { return fullLayout; }
    bool AllowsOfflineMode() const { return allowOfflineMode; }
    int64_t GetDroppedMIDIEventCount() const { return droppedMIDIEvents.load(std::memory_order_relaxed); }

    // The host's time info as the block's transport: reset first, then what the flags vouch for.
    // In offline rendering a position at or before 0 stays unknown (-1).
    static void MapTimeInfo(const VstTimeInfo* info, bool offline, RHostTransport& transport);
    // Fills `bus count` x `perBus` plug-in channel pointers from the host's pin-ordered array:
    // `used` host channels per bus (the last one repeated up to perBus), nothing read at or past
    // `limit`, null where the host has no buffer.
    static void MapHostChannels(float* const* host, int32_t limit, int32_t used, int32_t perBus,
                                int32_t busCount, float** out);

private:
    class REditor;
    // Installs the REditor (RAudioPluginVSTAdapterEditor.cpp) and announces it to the host.
    void InstallEditor();
    using RMIDIQueue = RHostEventQueue<VstMidiEvent>;
    // The list handed to the host: laid out as VstEvents with room for the whole queue.
    struct RHostEventList
    {
        int32_t numEvents = 0;
        intptr_t reserved = 0;
        std::array<VstEvent*, kMIDIQueueCapacity> events{};
    };

    bool IsOffline();
    // Whether a host's write on this thread goes to the next block: the effect is switched on,
    // not rendering offline, a block has run, and this is not the thread that runs the blocks.
    bool HandsWritesToBlocks();
    void BuildPinNames();
    bool GetPinProperties(int32_t index, VstPinProperties* properties, bool input);
    void ProcessBlock(float** inputs, float** outputs, int32_t sampleFrames);
    void DeliverMIDIInput();
    void SendMIDIOutput();
    void ZeroOutputs(float** outputs, int32_t sampleFrames);

    // The chunks handed to the host, each read by its thread until that thread's next request.
    RThreadChunks chunks;
    // The record's initialDelay as the reports write it (the host reads the field as it is).
    RCriticalSection latencyLock;
    RCriticalSection midiOutLock;
    RMIDIQueue midiOutQueue{kMIDIQueueCapacity};  // from threads other than the block's, under midiOutLock
    RMIDIQueue midiOutBlock{kMIDIQueueCapacity};  // audio thread only
    RHostEventList hostEvents;
    RCriticalSection midiInLock;
    RMIDIQueue midiInQueue{kMIDIQueueCapacity};  // from processEvents, under midiInLock
    RMIDIQueue midiInBlock{kMIDIQueueCapacity};  // audio thread only
    std::atomic<int64_t> droppedMIDIEvents{0};
    int32_t requestedInputChannels = 0;
    int32_t requestedOutputChannels = 0;
    bool fullLayout = true;
    bool allowOfflineMode = true;
    bool usable = false;
    // Switched on (effMainsChanged 1, its set-up done) and not off since.
    std::atomic<bool> resumed{false};
    // The thread that ran the last block. A host that runs its blocks on several threads may
    // meet one of them here with a write just as another begins a block: that write is applied
    // at once, as one from the block's own thread is.
    std::atomic<std::thread::id> blockThread{};
    RHostWindowTree* hostWindowTree = nullptr;
    std::vector<std::string> inputPinNames;
    std::vector<std::string> outputPinNames;
};

// The library's VST 2 entry: asks the host's version (0: no instance) and creates the instance
// of the product. Returns the effect record or null; never throws.
AEffect* RVST2PluginMain(audioMasterCallback audioMaster, const char* productName, int32_t uniqueId,
                         RPluginInstanceFactory factory);
// Starts the product's module, builds the plug-in and its adapter. Null on any failure (an
// RException or any other exception, or a plug-in whose initialisation failed); never throws.
RAudioPluginVSTAdapter* RVST2CreateInstance(const char* productName, const char* hostText, int32_t uniqueId,
                                            audioMasterCallback audioMaster, RPluginInstanceFactory factory);
