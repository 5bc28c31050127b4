#pragma once

// RAudioPluginInterface: the one object through which a plug-in talks to its host and a host
// adapter (VST 2, VST 3, AAX) drives the plug-in. Each adapter contains one as a base and
// implements the host-facing operations; the interface does what is the same for every host:
// owning the plug-in, sample rate, channel counts and offline state, the state chunk, touch
// gestures and latency reports.
//
// Order an adapter follows: AttachPlugin first; the host description and DetectHostQuirks;
// SetSampleRate / SetChannelCounts / SetOfflineMode, then UpdateChannels(false) whenever the host
// announces them; per block the transport, then the audio entry; SaveSettingsChunk and
// LoadSettingsChunk on state requests; destroying the adapter destroys the plug-in.
//
// Threads: touch operations on whichever thread edits a parameter, under the interface lock, with
// BeginEdit and EndEdit called while it is held (adapters must not touch back from them), or
// later, in their order, by the thread that ends a hold of the edits (HoldEdits);
// ProcessTouchTimeouts every 100 ms on the owner's thread (an open editor's pump on the host's
// user-interface thread, or the framework's runner while no editor serves: ROwnerThreadRunner);
// GenerateMIDIEvent on the audio thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/REvent.h"
#include "core/RInlineArray.h"
#include "core/RLock.h"
#include "core/RString.h"
#include "core/RTimer.h"
#include "plugin/RHostTransport.h"

class RAudioPlugin;
class RStream;
struct RGestureRecord;

// The editor's switch that keeps unhandled keys from the host's top-level window; set for hosts
// that misbehave when they receive them.
extern std::atomic<bool> noKeyForwarding;

class RAudioPluginInterface : public REventReceiver
{
public:
    RAudioPluginInterface();
    // Uninitialises and deletes the plug-in (ReleasePlugin) if the adapter has not.
    ~RAudioPluginInterface() override;

    // ---- Host-facing operations (adapters override)

    // Gesture kind 0 (a control's button went down) begins a held touch (HoldTouch), kind 3
    // (its release) ends it.
    virtual void TouchAutomation(int32_t index, const RGestureRecord& gesture);
    virtual void BeginEdit(int32_t index) = 0;
    virtual void PerformEdit(int32_t index, double normalized) = 0;
    virtual void PerformEditDirect(int32_t index, double normalized) { PerformEdit(index, normalized); }
    virtual void EndEdit(int32_t index) = 0;
    virtual void SendBypassAutomation(bool /*bypassed*/) {}
    // An outgoing MIDI message (four bytes) at a sample offset of the host block. Audio thread.
    virtual void GenerateMIDIEvent(int32_t offset, const uint8_t* message) = 0;
    // Remembers the latency; a non-zero one marks that a latency was reported.
    virtual void ReportLatency(int32_t samples);
    // The plug-in's host parameter names changed: the host should read them again.
    virtual void UpdateParameterNames() {}
    virtual void NotifyPresetChanged() {}
    virtual bool ChangeEditorSize(int32_t /*width*/, int32_t /*height*/) { return false; }
    // A whole-state load passed its checks and now replaces the plug-in's values: what the host
    // set through the binding that no block has carried yet is older than the state and goes.
    // A refused load never calls it, so those values stay. On the loading thread, under the
    // plug-in's whole-state and structure locks (a save waits meanwhile).
    virtual void StateLoadBegins() {}
    // The host sends back, as a value of its own, an edit of the plug-in's that it takes (VST 3
    // in its next changes, AAX in its answer to the set), so it holds what it last sent; a host
    // that sends back nothing (VST 2) is taken to hold what it was last told. A trigger presses
    // on a rise in what the host holds.
    virtual bool HostSendsBackEdits() const { return false; }

    // ---- Attachment and host state

    // Takes ownership of the plug-in, attaches it and runs its InitializePlugin. False (with the
    // message shown) when the initialisation failed: the adapter must then not hand the instance
    // to the host.
    bool AttachPlugin(RAudioPlugin* plugin, const RString& hostKind);
    // Hosts whose product name begins with "Bitwig" (any letter case) get no key forwarding.
    void DetectHostQuirks();
    // False when the rate equals the plug-in's within 1e-10; the set-up waits for UpdateChannels.
    bool SetSampleRate(double rate);
    // The host rates a binding accepts: above 100 Hz and at most 384 kHz. With the product's
    // largest oversampling (8) the modules then run at up to 3.072 MHz, the rate their delay
    // lines and networks are sized for; beyond it their memory grows without use. A binding
    // refuses any other rate the way its host API reports a failure, before anything is set up.
    static constexpr double kLowestSampleRate = 100.0;  // refused itself
    static constexpr double kHighestSampleRate = 384000.0;
    static bool IsSupportedSampleRate(double rate) { return rate > kLowestSampleRate && rate <= kHighestSampleRate; }
    bool SetChannelCounts(int32_t inputs, int32_t outputs);
    // Offline: the host renders without a deadline, and says so at set-up (SetOfflineMode, then
    // UpdateChannels), whenever it changes (ChangeOfflineMode, a host's thread) or for each block
    // (UpdateOfflineMode). The plug-in's block entry waits for its processing lock while the
    // host renders offline, and only tries it in real time.
    //
    // Stores the host's word and sets the plug-in's offline bit; true when the bit changed. A
    // host's thread, before UpdateChannels.
    bool SetOfflineMode(bool offline);
    // The same outside a set-up, on a host's thread: to offline the plug-in is set up
    // (UpdateChannels(false)); back to real time the bit changes under the processing lock, and
    // a set-up follows only when the oversampling factor changes with it.
    void ChangeOfflineMode(bool offline);
    // The host's word on the coming block, on the audio thread before ProcessAudio: only stored.
    // The block entry switches the plug-in under its processing lock: to offline it sets the
    // plug-in up there (offline has no deadline); back to real time it allocates and waits for
    // nothing, and a set-up the factor needs is left to the owner's thread.
    void UpdateOfflineMode(bool offline);
    // Sets the plug-in up for the larger channel count and reports its latency; with
    // onlyIfChanged nothing happens while the count stays.
    void UpdateChannels(bool onlyIfChanged);

    // ---- Audio (audio thread)

    // One host block with channel arrays in the plug-in's bus/stride layout: denormals flushed,
    // every input channel whose first sample is beyond 100000 in magnitude or not finite is
    // silenced for the block (a runaway host signal), then the plug-in's block entry runs with
    // the interface's transport.
    void ProcessAudio(float** inputs, float** outputs, int32_t samples);

    // ---- Touch gestures and the timer

    // One BeginEdit per gesture: a parameter already touched only has its time renewed.
    void BeginTouch(int32_t index);
    // A mouse press on a control of an automatable entry: the touch begins (or goes on) as with
    // BeginTouch and is held, so the time-out passes it by however long the pointer rests; only
    // EndTouch (the release) or ReleaseHeldTouches ends it. Indices at or above the automatable
    // count are ignored.
    void HoldTouch(int32_t index);
    void EndTouch(int32_t index);
    // Ends the gestures that are not held and untouched for more than 1000 ms, and reports a
    // changed latency (the one the plug-in published: no lock of the plug-in is taken). The
    // interface's 100 ms timer runs it on the owner's thread.
    void ProcessTouchTimeouts();
    // Raises latencyCheckRequest to at least level. Any thread, the audio thread included.
    void RequestLatencyCheck(uint8_t level);
    // EndEdit for every open gesture in the order they began; the list is emptied.
    void EndAllTouches();
    // EndEdit for every held gesture, whose release will not come: the editor closes or its
    // window is destroyed mid-drag. Touches that are not held keep their time-out.
    void ReleaseHeldTouches();

    // ---- Reports to the host

    // Reports one moved automatable entry as a touched edit (the gesture's first touch sends
    // BeginEdit; the touch time-out or an end gesture closes it), with host exchange suppressed
    // meanwhile so the host's echo is not reported back. An index at or above the automatable
    // count only returns that count. Otherwise returns the suppression counter after the report
    // (0 after a failure).
    int32_t SendAutomation(int32_t index, double normalized);
    // One whole edit of an automatable entry, as hosts want an edit made at once (a switch, an
    // undo step, a comparison slot): BeginEdit, PerformEditDirect, EndEdit; an entry whose touch
    // is open only gets the perform. Host exchange is suppressed meanwhile.
    void SendEditGesture(int32_t index, double normalized);
    // After a load: every automatable entry that sends to the host (kSendsAllAutomation) and
    // moved since its last report goes out as an edit gesture (SendEditGesture), then every
    // gesture is ended. Host exchange is suppressed throughout. Returns the counter after it (0
    // after a failure).
    int32_t SendAllAutomation();
    // While a hold lasts, the edits that would reach the host (BeginEdit, PerformEdit and
    // PerformEditDirect, EndEdit), on any thread, wait in their order with their values; the
    // last hold to end sends them, and those that come meanwhile, with host exchange suppressed.
    // A whole-state load holds them while it holds the plug-in's locks: a host may wait in its
    // performEdit for its own audio callback, whose offline block waits for those locks. Any
    // thread but the audio thread, which makes no edits.
    void HoldEdits();
    void ReleaseEdits();
    class RHeldEdits
    {
    public:
        explicit RHeldEdits(RAudioPluginInterface* host) : host(host)
        {
            if (host)
                host->HoldEdits();
        }
        ~RHeldEdits() { Release(); }
        // Ends the hold now (once); the destructor then does nothing.
        void Release()
        {
            if (RAudioPluginInterface* const held = std::exchange(host, nullptr))
                held->ReleaseEdits();
        }
        RHeldEdits(const RHeldEdits&) = delete;
        RHeldEdits& operator=(const RHeldEdits&) = delete;

    private:
        RAudioPluginInterface* host;
    };

    // ---- State chunk

    // Writes the plug-in's whole state as a zlib-compressed settings tree. On failure the message
    // is shown, false is returned and the stream is left as it was: a host never gets a partial
    // chunk.
    bool SaveSettingsChunk(RStream& stream);
    // Loads a chunk in any form the tree reader knows ("$" + Base64 included). A chunk that holds
    // no settings tree, a tree whose root is not GetSettingsRootName (another plug-in's state),
    // or one the plug-in refuses as damaged (VerifyStateTree), is refused with the message shown
    // and the plug-in keeps its state; a load that stopped half-way gives false too. So is a
    // chunk longer than kMaxSettingsChunkBytes, or one that inflates past it (refused as soon as
    // it does).
    bool LoadSettingsChunk(const void* data, int64_t size);

    // The most bytes a state chunk holds, and the most its tree inflates to, in any form. A
    // state is a few kilobytes: the product's with every value set is 2 KB as a binary tree and
    // 2.7 KB as XML text, one of its presets 2.2 KB, and its two value slots, which the slot
    // reader takes up to 65536 values each, hold at most 1 MB (1.4 MB as Base64 text). A chunk
    // past this is no state, and a small one that inflates to a great deal of nothing would
    // hold the host's thread for the time it takes to inflate it: it is refused once it has
    // cost this much.
    static constexpr int64_t kMaxSettingsChunkBytes = int64_t{4} << 20;
    // The plug-in's name reduced to ASCII letters and digits, then "settings".
    RString GetSettingsRootName() const;

    RAudioPlugin* GetPlugin() const { return plugin.get(); }
    // Uninitialises and deletes the plug-in while no owner's-thread work runs, so that its queued
    // events leave the sender before anyone can deliver them; every step is guarded on its own,
    // and touch operations do nothing from then on. An adapter calls it in its destructor once its
    // host-facing parts are done with the plug-in (the view detached), before its own parts go: a
    // round of the runner that began after the adapter left it would otherwise deliver one of the
    // plug-in's events (a report to the host) to an adapter half destroyed. Once only.
    void ReleasePlugin();
    const RString& GetHostKind() const { return hostKind; }
    int32_t GetInputChannelCount() const { return inputChannels; }
    int32_t GetOutputChannelCount() const { return outputChannels; }
    int32_t GetReportedLatency() const { return reportedLatency; }
    bool HasReportedLatency() const { return latencyReported; }

    RString hostDescription[4];  // [0] the host's product name
    // The host's name and colour of the track the plug-in sits on (hosts that tell them).
    RString trackName;
    int32_t trackColour = 0;
    RHostTransport transport;
    // 1: report a change; 2 or more: report even an unchanged one. Raised on any thread after the
    // latency was published (RequestLatencyCheck), taken by the timer.
    std::atomic<uint8_t> latencyCheckRequest{0};
    std::atomic<int32_t> resizeGuard{0};

private:
    struct RTouch
    {
        uint32_t index;
        bool held;  // by a pressed control: no time-out
        int64_t lastTouch;
    };
    // BeginTouch, and with hold the touch is held from now on.
    void Touch(int32_t index, bool hold);
    void RemoveTouch(int32_t position);
    // The edits as the interface makes them: made now, or kept while edits are held.
    enum class REditKind : uint8_t { kBegin, kPerform, kPerformDirect, kEnd };
    struct RHeldEdit
    {
        REditKind kind;
        int32_t index;
        double normalized;
    };
    void Edit(REditKind kind, int32_t index, double normalized = 0.0);
    void MakeEdit(const RHeldEdit& edit);

    // Copies a host pointer array into the interface's own (the host's arrays stay as given) and
    // fills the gaps: a mono host input feeds every channel of the plug-in, missing outputs write
    // into scratch, and a null pointer takes the channel before it. h: the host's channel count.
    float** MapChannels(float** pointers, int32_t h, int32_t buses, bool isInput, int32_t samples);
    // Sizes the tables and scratch MapChannels uses for the plug-in's buses and the longest block
    // set-up announced, so the audio thread's first block after set-up grows nothing.
    void ReserveChannelMaps();

    RInlineArray<RTouch, 16> touches;
    // Set by ReleasePlugin: touch operations do nothing from then on.
    bool touchesClosed = false;
    // Sized at set-up; grown in a block only when a host gives more than it announced.
    std::vector<float*> mappedInputs, mappedOutputs;
    std::vector<float> inputScratch, outputScratch;
    RCriticalSection lock;
    // The held edits and the holds (HoldEdits). Taken inside lock, never around it.
    RCriticalSection heldLock;
    std::vector<RHeldEdit> heldEdits;
    int32_t editHolds = 0;
    int32_t inputChannels = 1;
    int32_t outputChannels = 1;
    std::atomic<int32_t> reportedLatency{0};  // read by the audio thread, set by the owner's thread
    // The latency the host was told last, by the timer (owner's thread) or by a set-up's report
    // (the host's thread): both sides write it.
    std::atomic<int32_t> timerLatency{0};
    std::atomic<bool> latencyReported{false};
    RString hostKind;
    std::unique_ptr<RAudioPlugin> plugin;
    // The 100 ms check of the touches and the latency. Stopped first thing in the destructor: a
    // tick must not reach a plug-in being destroyed.
    struct RTouchTimer : RTimer
    {
        explicit RTouchTimer(RAudioPluginInterface& owner) : owner(owner) {}
        void OnTimer() override { owner.ProcessTouchTimeouts(); }
        RAudioPluginInterface& owner;
    };
    RTouchTimer touchTimer{*this};
};
