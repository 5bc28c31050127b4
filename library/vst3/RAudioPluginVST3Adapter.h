#pragma once

// RAudioPluginVST3Adapter: one VST 3 instance. The one heap object is at the same time the host's
// audio processor component (IComponent, IAudioProcessor), its edit controller (IEditController,
// IEditController2, IUnitInfo, IMidiMapping, IInfoListener) and the framework's host-callback
// interface (RAudioPluginInterface) of exactly one plug-in, which it owns. Every face shares one
// atomic reference count; the last release deletes the object and with it the plug-in.
//
// The host sees the plug-in's automatable host parameters as ids 0..n-1 (n below 10000), "Bypass"
// as 32767 and the MIDI controllers as 10000 + 130 x channel + controller (controller 128 is
// channel pressure, 129 pitch bend; channel 0 only for a plug-in with audio inputs); 32766 is the
// program-change parameter "Program" of the program list.
//
// Threads: everything but process, ApplyParameterChange, ClearPendingValues and GenerateMIDIEvent
// comes on the host's main thread. process runs on the audio thread and allocates nothing: the
// outgoing MIDI queue is sized at construction. Every host-called method catches everything.
// The file is split by concern: RAudioPluginVST3Adapter.cpp (faces, component, controller),
// RAudioPluginVST3Parameters.cpp (host parameters), RAudioPluginVST3Processing.cpp (audio).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLock.h"
#include "core/RString.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/ROwnerThreadRunner.h"
#include "vst3/RComponentHandlerSlot.h"
#include "vst3/RVST3Interfaces.h"

class RAudioPlugin;

class RAudioPluginVST3Adapter final : public RVST3::IComponent,
                                      public RVST3::IAudioProcessor,
                                      public RVST3::IEditController,
                                      public RVST3::IEditController2,
                                      public RVST3::IUnitInfo,
                                      public RVST3::IMidiMapping,
                                      public RVST3::IInfoListener,
                                      public RAudioPluginInterface
{
public:
    // Fixed identifiers.
    static constexpr RVST3::ParamID kBypassId = 32767;
    static constexpr RVST3::ParamID kProgramChangeId = 32766;
    static constexpr RVST3::ParamID kFirstControllerId = 10000;
    static constexpr int32_t kControllersPerChannel = 130;
    static constexpr RVST3::ProgramListID kProgramListId = 32766;
    static constexpr int32_t kProgramCount = 128;
    // Outgoing MIDI events kept for the host between two blocks; beyond it newer events are dropped.
    static constexpr int32_t kOutputEventCapacity = 1024;

    // Attaches the plug-in (taking it over) with the interface name "VST3". Throws RException
    // when the plug-in's initialisation failed (the plug-in is then deleted with the adapter).
    explicit RAudioPluginVST3Adapter(std::unique_ptr<RAudioPlugin> plugin);
    ~RAudioPluginVST3Adapter() override;

    // ---- FUnknown (every face)
    RVST3::tresult queryInterface(const RVST3::TUID iid, void** object) override;
    uint32_t addRef() override;
    uint32_t release() override;

    // The class identity the framework's object model answers.
    static const char* isA() { return "RAudioPluginVST3Adapter"; }
    static bool isTypeOf(const char* name, bool askBaseClass);
    static bool isA(const char* name) { return isTypeOf(name, false); }

    // ---- IPluginBase
    RVST3::tresult initialize(RVST3::FUnknown* context) override;
    RVST3::tresult terminate() override;

    // ---- IComponent
    RVST3::tresult getControllerClassId(RVST3::TUID classId) override;
    RVST3::tresult setIoMode(int32_t mode) override;
    int32_t getBusCount(RVST3::MediaType type, RVST3::BusDirection direction) override;
    RVST3::tresult getBusInfo(RVST3::MediaType type, RVST3::BusDirection direction, int32_t index,
                              RVST3::BusInfo& bus) override;
    RVST3::tresult getRoutingInfo(RVST3::RoutingInfo& input, RVST3::RoutingInfo& output) override;
    RVST3::tresult activateBus(RVST3::MediaType type, RVST3::BusDirection direction, int32_t index,
                               RVST3::TBool state) override;
    RVST3::tresult setActive(RVST3::TBool state) override;
    // Component and controller state are the same bytes: the plug-in's settings chunk. A load
    // makes the values the state holds what the controller answers (values the host set before
    // it are dropped) and tells the handler with restartComponent(kParamValuesChanged), from the
    // loading thread; a refused one changes nothing, the values the host set included. A save
    // first gives the plug-in the values the host set on the controller that no block has
    // carried yet (plug-in parameters and the bypass), so the state holds what the controller
    // answers whether or not a block ran since.
    RVST3::tresult setState(RVST3::IBStream* state) override;
    RVST3::tresult getState(RVST3::IBStream* state) override;

    // ---- IAudioProcessor
    RVST3::tresult setBusArrangements(RVST3::SpeakerArrangement* inputs, int32_t numIns,
                                      RVST3::SpeakerArrangement* outputs, int32_t numOuts) override;
    RVST3::tresult getBusArrangement(RVST3::BusDirection direction, int32_t index,
                                     RVST3::SpeakerArrangement& arrangement) override;
    RVST3::tresult canProcessSampleSize(int32_t symbolicSampleSize) override;
    uint32_t getLatencySamples() override;
    RVST3::tresult setupProcessing(RVST3::ProcessSetup& setup) override;
    RVST3::tresult setProcessing(RVST3::TBool state) override;
    RVST3::tresult process(RVST3::ProcessData& data) override;
    uint32_t getTailSamples() override;

    // ---- IEditController
    // The controller is the component itself: the component's state is loaded as setState does.
    RVST3::tresult setComponentState(RVST3::IBStream* state) override;
    int32_t getParameterCount() override;
    RVST3::tresult getParameterInfo(int32_t paramIndex, RVST3::ParameterInfo& info) override;
    RVST3::tresult getParamStringByValue(RVST3::ParamID id, RVST3::ParamValue valueNormalized,
                                         RVST3::String128 string) override;
    RVST3::tresult getParamValueByString(RVST3::ParamID id, RVST3::TChar* string,
                                         RVST3::ParamValue& valueNormalized) override;
    RVST3::ParamValue normalizedParamToPlain(RVST3::ParamID id, RVST3::ParamValue valueNormalized) override;
    RVST3::ParamValue plainParamToNormalized(RVST3::ParamID id, RVST3::ParamValue plainValue) override;
    RVST3::ParamValue getParamNormalized(RVST3::ParamID id) override;
    RVST3::tresult setParamNormalized(RVST3::ParamID id, RVST3::ParamValue value) override;
    RVST3::tresult setComponentHandler(RVST3::IComponentHandler* handler) override;
    // "editor" makes the view (RAudioPluginVST3Editor.cpp); any other name null.
    RVST3::IPlugView* createView(RVST3::FIDString name) override;

    // ---- IEditController2
    RVST3::tresult setKnobMode(int32_t mode) override;
    RVST3::tresult openHelp(RVST3::TBool onlyCheck) override;
    RVST3::tresult openAboutBox(RVST3::TBool onlyCheck) override;

    // ---- IUnitInfo: one root unit with the program list 32766 "Presets" of 128 programs.
    int32_t getUnitCount() override;
    RVST3::tresult getUnitInfo(int32_t unitIndex, RVST3::UnitInfo& info) override;
    int32_t getProgramListCount() override;
    RVST3::tresult getProgramListInfo(int32_t listIndex, RVST3::ProgramListInfo& info) override;
    RVST3::tresult getProgramName(RVST3::ProgramListID listId, int32_t programIndex,
                                  RVST3::String128 name) override;
    RVST3::tresult getProgramInfo(RVST3::ProgramListID listId, int32_t programIndex, const char* attributeId,
                                  RVST3::String128 attributeValue) override;
    RVST3::tresult hasProgramPitchNames(RVST3::ProgramListID listId, int32_t programIndex) override;
    RVST3::tresult getProgramPitchName(RVST3::ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                       RVST3::String128 name) override;
    RVST3::UnitID getSelectedUnit() override;
    RVST3::tresult selectUnit(RVST3::UnitID id) override;
    RVST3::tresult getUnitByBus(RVST3::MediaType type, RVST3::BusDirection direction, int32_t busIndex,
                                int32_t channel, RVST3::UnitID& unitId) override;
    RVST3::tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, RVST3::IBStream* data) override;

    // ---- IMidiMapping: kResultFalse outside controllers 0..129 and channels 0..15.
    RVST3::tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel, RVST3::CtrlNumber controller,
                                               RVST3::ParamID& id) override;

    // ---- IInfoListener
    RVST3::tresult setChannelContextInfos(RVST3::IAttributeList* list) override;

    // ---- RAudioPluginInterface (host-callback slots)
    void BeginEdit(int32_t index) override;
    void PerformEdit(int32_t index, double normalized) override;
    void EndEdit(int32_t index) override;
    void SendBypassAutomation(bool bypassed) override;
    // A host that takes an edit sends the value back in its next changes.
    bool HostSendsBackEdits() const override { return true; }
    // Queues one outgoing MIDI message for the next process call. Any thread.
    void GenerateMIDIEvent(int32_t offset, const uint8_t* message) override;
    void ReportLatency(int32_t samples) override;
    void UpdateParameterNames() override;
    // A gesture on a parameter control: a context click opens the host's own menu for the
    // parameter (IComponentHandler3), filled with the plug-in's parameter menu, and the gesture is
    // consumed. A begin opens no touch here (SendAutomation's touches reach the host); an end
    // closes the parameter's open touch.
    void TouchAutomation(int32_t index, const RGestureRecord& gesture) override;
    // The plug-in asks the host frame to resize the view. True at once while the adapter itself
    // resizes it; false without an editor, while an attach runs or without a frame.
    bool ChangeEditorSize(int32_t width, int32_t height) override;

    // ---- The editor view (RAudioPluginVST3Editor.cpp)
    class REditor;
    // The live view (null when none); the view clears it when it goes.
    REditor* view = nullptr;
    RVST3::IPlugFrame* plugFrame = nullptr;  // the live view's frame, not referenced
    // Set while the adapter resizes the view through the frame.
    bool resizeInProgress = false;
    // Clear while the host resizes the view (onSize).
    bool hostResizeAllowed = true;

    // The adapter goes while the host still holds its view: the view forgets it and answers
    // every later call as a view without an editor.
    void DetachView();

    // ---- Host parameters (RAudioPluginVST3Parameters.cpp)

    // Fills the record list; run once by initialize.
    void CreateHostParameters();
    // One host change from a block's parameter queues. Audio thread.
    void ApplyParameterChange(RVST3::ParamID id, int32_t offset, double value);
    // Ends the block's part in the controller's values: from the next block on, a value set
    // before this one began is no longer taken for an older one the host was still sending.
    // Audio thread, lock-free.
    void ClearPendingValues();

    // The number of plug-in parameters the host sees (ids 0..n-1).
    int32_t GetPluginParameterRecordCount() const { return pluginRecordCount; }
    // Channels that carry MIDI-controller records: 1 with audio inputs, else 16.
    int32_t GetControllerChannelCount() const;
    // Events queued for the host and not yet handed over.
    int32_t GetQueuedEventCount();
    // Values set on the controller that no block has carried yet.
    int32_t GetPendingValueCount();

    // Set-up state, readable by tests.
    int32_t processMode = -1;
    RVST3::ProcessSetup processSetup{0, 0, 1024, 44100.0};
    RVST3::SpeakerArrangement inputArrangement = RVST3::kSpeakerStereo;
    RVST3::SpeakerArrangement outputArrangement = RVST3::kSpeakerStereo;
    bool processing = false;
    bool active = false;

private:
    struct RBus
    {
        RString name;
        int32_t busType = RVST3::kMain;
        bool active = true;
        RVST3::SpeakerArrangement arrangement = 0;  // audio buses
        int32_t channelCount = 0;                   // event buses: 16
    };
    // The value the host last set on the controller for one id that the state or the
    // controller's answers carry (a plug-in parameter, the bypass, the program). It is pending
    // while stamp > seen: until a block carries that value, or a newer one, for the id; until the
    // plug-in reports its own edit of it; or until a state load. Written by the setting thread
    // under pendingValuesLock, retired by the audio thread with atomics only.
    struct RPendingSlot
    {
        std::atomic<uint64_t> stamp{0};  // the setParamNormalized call's number; 0: none
        std::atomic<uint64_t> seen{0};   // the newest stamp retired
        std::atomic<double> value{0.0};
        // What the id held before this set: the value set before it (still pending then) and the
        // plug-in's. The first block after the set may still carry one of them; NaN for none.
        std::atomic<double> replaced{0.0};
        std::atomic<double> held{0.0};

        bool IsPending() const
        {
            return stamp.load(std::memory_order_acquire) > seen.load(std::memory_order_acquire);
        }
    };

    // setActive and setProcessing: switching on runs the channel update, unless another switch
    // or a latency restart is running, when only the flag is kept. Always kResultOk.
    RVST3::tresult SwitchState(bool& flag, RVST3::TBool state, bool onlyIfChanged, const char* where);
    std::vector<RBus>* BusList(RVST3::MediaType type, RVST3::BusDirection direction);
    void CreateAudioBuses();
    // The record of an id, or -1.
    int32_t RecordIndexOf(RVST3::ParamID id) const;
    // Step count and default of host entry i (0 and 0 for an entry not served).
    void ReadEntryShape(int32_t index, int32_t& stepCount, double& defaultValue);
    bool FindPendingValue(RVST3::ParamID id, double& value);
    // The slot of an id, or null for the ids whose values are not kept (the MIDI controllers).
    RPendingSlot* PendingSlotOf(RVST3::ParamID id);
    // What the plug-in itself holds for an id, without the controller's pending value. While
    // another thread holds the host list, the value it had last (NaN when none is kept); with
    // strict, for a caller that acts on the answer, NaN (unknown).
    double PluginValueOf(RVST3::ParamID id, bool strict = false);
    // A block's point for an id retires the pending value it delivers or overrules. Audio thread.
    void TakeBlockValue(RVST3::ParamID id, double value);
    // The plug-in reported its own edit of an id: its value is newer than the host's. Any thread.
    void RetirePendingValue(RVST3::ParamID id);
    // Drops every pending value (a state load replaced them).
    void DropPendingValues();
    // An accepted state load begins: the values the host set before it are the state's now.
    void StateLoadBegins() override;
    // Gives the plug-in the pending values a state carries (plug-in parameters and the bypass;
    // the program is no part of a state), as the block that carries them will. Not the audio
    // thread: it holds the plug-in's locks with waiting, as a state load does.
    void ApplyPendingValuesToPlugin();
    // One channel message of the host's event list as MIDI bytes for the plug-in.
    void ScheduleInputEvent(const RVST3::Event& event);
    void UpdateTransport(const RVST3::ProcessContext* context);
    // Hands the queued events to the host's list; their data bytes stay valid until the next call.
    void HandOverEvents(RVST3::IEventList* list);
    void ApplyParameterQueues(RVST3::IParameterChanges* changes, int32_t samples);
    // setState and setComponentState: the chunk read whole from the host's stream and loaded.
    RVST3::tresult LoadState(RVST3::IBStream* state);
    // Every value the controller answers, plug-in records first, then bypass and program.
    std::vector<double> ControllerValues();
    // The program the program-change parameter's normalized value selects.
    static int32_t ProgramOf(double value);
    static void ZeroOutputs(RVST3::ProcessData& data);
    // Each output channel's silence bit from what its buffer holds after the block.
    static void WriteSilenceFlags(RVST3::ProcessData& data);

    // A run loop the host context answers (a Linux host may give one with no editor open): its
    // timer runs the owner's-thread work on the host's thread while the instance is initialised,
    // and the framework's runner rests while the host fires it. A separate object, so the host's
    // references never reach the adapter.
    struct ROwnerTimer final : RVST3::ITimerHandler
    {
        RVST3::tresult queryInterface(const RVST3::TUID iid, void** object) override;
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        void onTimer() override;
        ROwnerThreadRunner::RServingPump pump;  // while the timer is registered
    };
    void StartOwnerTimer();
    void StopOwnerTimer();

    std::atomic<uint32_t> referenceCount{1};
    bool initialized = false;
    RVST3::FUnknown* hostContext = nullptr;                    // referenced while initialised
    RVST3::IRunLoop* ownerRunLoop = nullptr;                   // referenced while its timer runs
    ROwnerTimer ownerTimer;
    // Every call of the host's handler goes through it (Call), on any thread.
    RComponentHandlerSlot componentHandler;
    std::atomic<int32_t> reentryGuard{0};
    // The latency the host knows: the last one it read, found at an activation or told with a
    // restart; -1 until the first of them. A report of that same latency sends no restart.
    std::atomic<int32_t> hostLatency{-1};
    int32_t knobMode = 0;
    RVST3::UnitID selectedUnit = RVST3::kRootUnitId;

    std::vector<RBus> audioInputs, audioOutputs, eventInputs, eventOutputs;

    std::vector<RVST3::ParameterInfo> records;
    // What the controller knows per record: what the host set last, or the plug-in's value it
    // answered last. Atomic: a state load reads it on the loading thread while the host sets
    // values on its own.
    std::vector<std::atomic<double>> recordValues;
    int32_t pluginRecordCount = 0;
    int32_t controllerChannels = 1;

    // Serialises the threads that set, answer, save and load controller values (never the
    // audio thread, which reads and retires the slots with atomics).
    RCriticalSection pendingValuesLock;
    // One slot per plug-in record, then the bypass's and the program's; sized by
    // CreateHostParameters.
    std::unique_ptr<RPendingSlot[]> pendingSlots;
    int32_t pendingSlotCount = 0;
    std::atomic<uint64_t> setCalls{0};  // setParamNormalized calls so far
    uint64_t blockStamp = 0;            // setCalls when the running block began (audio thread)
    uint64_t previousBlockStamp = 0;    // blockStamp of the block before it (audio thread)
    // The program-change parameter's last value from the host.
    std::atomic<double> programValue{0.0};

    // Outgoing MIDI: GenerateMIDIEvent appends to queuedEvents; process copies them into
    // handedEvents, whose data events point into handedBytes, so the host may read them until
    // the next process call.
    RCriticalSection eventQueueLock;
    std::unique_ptr<RVST3::Event[]> queuedEvents;
    std::unique_ptr<uint8_t[]> queuedBytes;  // four bytes per queued event
    std::unique_ptr<RVST3::Event[]> handedEvents;
    std::unique_ptr<uint8_t[]> handedBytes;  // four bytes per handed event
    int32_t queuedCount = 0;
};
