#pragma once

// RLateReverbGenerator: one late-reverberation generator of the reverb (six per module, members
// of RBriskReverbPlugin). Its reverberation comes from an algorithm network (dsp/network) that
// the module's designer parses from the generator's algorithm text ("AlgorithmL", default
// "reverb") and fills, channel by channel, with prime delay lengths and coefficients drawn from
// seeded generators (RReverbPattern, one per channel). Around the network sit the stages it
// shares with the early generators: input modulation, output panorama and widening, predelay,
// invert and the output filters; the result is clamped to +-100 before them, so a network that
// grows cannot blow up the module output.
//
// Threads: the late panel (RBriskReverbPlugin::CreateLateParameters) names and ranges the
// parameters once. Setup runs on the module's set-up path (no block runs meanwhile) and builds a
// changed network there. Reset runs on the audio thread inside the module's ProcessReset: it
// never builds a network there. A change of the text, Complexity or Params is handed to a job of
// the framework's worker pool, which substitutes, evaluates, parses (within the parser's cost
// budget), designs and prepares a new network for every channel; the running network keeps
// playing until a later reset swaps the finished one in with one exchange of pointers, and the
// old one is freed by the next job, never on the audio thread. The audio thread only tries the
// pool's lock to queue the job; while another thread holds it, the next block's reset tries
// again. In offline processing the reset makes the build itself, so a render does not depend on
// the worker's speed. Design changes (seed,
// length, size, ...) re-prepare the running network in the reset, as the Panic parameter resets
// it there; both stay within what the budget allowed the text, and both use the Complexity the
// running network was built with until the network built for a new one is swapped in. A
// re-preparation whose lengths need more room than the lines and batch buffers hold waits for
// that room: a job of the pool allocates it (RAlgoRoomPlan) and a later reset hands it to the
// lines with one exchange per line and prepares then, the storage it replaces freed by the next
// job (offline the reset prepares at once, allocating there). Every kind of node plans its room,
// and a reset empties the lines keeping their storage; only a convolution-noise engine that a
// reset dropped builds its response again where it is prepared. Process runs on the audio
// thread and allocates nothing (a predelay line that grows past its storage aside, as in the
// early generators). A network whose output is not finite is muted until the next swap, Panic or
// set-up, and the designer message says so. The algorithm text is read under its parameter's
// lock (without waiting on the audio thread); designer messages reach the user-interface thread
// through an atomic exchange.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RString.h"
#include "core/RThreadPool.h"
#include "dsp/delay/RVariableDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/network/RAlgoNode.h"
#include "dsp/network/RAlgoRoom.h"
#include "dsp/reverb/RReverbPattern.h"
#include "modules/reverb/RReverbModulationLines.h"
#include "modules/reverb/RReverbParameterKinds.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RPathParameter.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RBriskReverbPlugin;
class RStatic;

class RLateReverbGenerator
{
public:
    static constexpr int32_t kOrderChoiceCount = 9;

    RLateReverbGenerator();
    // Cancels a queued build and waits for a running one.
    ~RLateReverbGenerator();
    RLateReverbGenerator(const RLateReverbGenerator&) = delete;
    RLateReverbGenerator& operator=(const RLateReverbGenerator&) = delete;

    // Sizes the per-channel state for the module's channel count and rate and empties it, draws
    // the modulation start phase from `seed` (the module's set-up generator state), forgets the
    // channel designs, then builds (when needed) and prepares the network for every channel.
    void Setup(RBriskReverbPlugin& module, uint64_t& seed);
    // The module's reset: the "Late" switch decides Active; the designer rebuilds the network
    // when its inputs changed and prepares the channels whose design changed (all of them when
    // the network or Active changed).
    void Reset(RBriskReverbPlugin& module);
    // One block of `count` samples (at most the module's scratch length) from `input` into
    // `output`: modulation, network, clamp, output stage, filters. `mixScratch` may receive the
    // modulated input; `phases` is scratch of `count` doubles.
    void Process(RBriskReverbPlugin& module, float* const* input, float** output, float** mixScratch,
                 double* phases, int32_t count);

    // The designer. BuildLateAlgorithm compares the algorithm text (letter case ignored), Complexity
    // and Param 1-3 with what the network was built from; on a change it asks for a build (see
    // Threads), which substitutes "$1".."$3", evaluates brace groups, and parses. With `here` (the
    // set-up path) the build runs on the calling thread and is swapped in at once. Returns true
    // when a build finished and was swapped in (an empty text included) or a Panic change alone
    // reset the network; false when nothing changed, the build failed (the message names why),
    // is still running, or the text's lock was busy (the module's reset stays pending then).
    // A failed build leaves no network, except for a text over the cost budget in a reset: the
    // running network then keeps playing. At set-up a text is costed again at the new rate, and
    // one over the budget there leaves no network (the old one would be prepared at that rate).
    bool BuildLateAlgorithm(RBriskReverbPlugin& module, bool here = false);
    // Returns once no build is queued or running (its result waits for the next reset); queues a
    // job that the pool's lock kept waiting, waiting for the lock. Tests.
    void WaitForBuild();
    // The same, but a build still asked for is made on the calling thread rather than waited
    // for, so no busy worker can hold it up (which may wait for the pool's lock). Offline renders.
    void FinishBuild();
    // Designs every channel from the parameters and `seed` (with the Complexity the running
    // network was built with); prepares a channel whose design changed, or every channel with
    // `force`, once its lines have the room (see Threads); with `here` (the set-up path) at once.
    void DesignLateChannels(RBriskReverbPlugin& module, int32_t seed, bool force, bool here = false);
    // The inputs of one design, from the parameters and `complexity`.
    RReverbPatternSettings GetDesignSettings(const RBriskReverbPlugin& module, int32_t seed, int32_t complexity) const;
    // The network settings a channel is prepared with (a copy heads every preparation record).
    RAlgoSettings GetNetworkSettings(const RBriskReverbPlugin& module, int32_t complexity) const;
    // Returns once no room job is queued or running (its room waits for the next reset). Tests.
    void WaitForRoom();
    // Channels whose new design waits for room (tests and diagnostics).
    int32_t GetWaitingCount() const;

    // The last designer message ("" when the algorithm built); user-interface thread.
    RString GetDesignerMessage();
    RAlgoNode* GetNetwork() const { return network.get(); }
    int32_t GetDesignCount() const { return static_cast<int32_t>(designs.size()); }
    const RReverbPattern& GetDesign(int32_t channel) const { return *designs[static_cast<size_t>(channel)]; }
    // How many channels were prepared by the last design pass (tests and diagnostics).
    int32_t GetPreparedCount() const { return preparedCount; }
    // The running network's output was not finite: it is muted (audio thread).
    bool IsMuted() const { return muted; }

    bool Active = false;
    // The Designer panel's status line while an editor shows it (not owned), else null.
    RStatic* StatusLabel = nullptr;
    RReverbModulationLines ModulationLines;
    std::vector<BiquadState> HighPassStates;
    std::vector<BiquadState> LowPassStates;
    std::vector<RVariableDelayLine> PredelayLines;

    RSectionParameter Section;
    RGroupParameter Late;
    RSwitchParameter EarlyL;
    RRealParameterTime LengthL;
    RIntParameter ComplexityL;
    RRealParameterPercent SizeL;
    RRealParameterTime PredelayL;
    RRealParameterGainRamped VolumeL;
    RRealParameterT<RDoubleValuePanorama> PanoramaL;
    RRealParameterPercentOff WideningL;
    RRealParameterPercent CrossL;
    RMixParameter InputL{RMixValue::Texts::PreviousDry};
    RMixParameter OutputL{RMixValue::Texts::OutPrevious};
    RSwitchParameter InvertL;
    RGroupParameter ModulationL;
    RRealParameterPercent ModulationDepthL;
    RRealParameterFineLog ModulationRateL;
    RGroupParameter HPL;
    RRealParameterPlain HPLF;
    RRealParameterT<RFourthPowerCurve<RDoubleValue>> HPLQ;
    RGroupParameter LPL;
    RRealParameterPlain LPLF;
    RRealParameterT<RFourthPowerCurve<RDoubleValue>> LPLQ;
    RGroupParameter DampLowEnabledL;
    RRealParameterPlain DampLowL;
    RRealParameterFineLog DampLowFL;
    RRealParameterPlain DampLowQL;
    RIntParameter DampLowSparseL;
    RGroupParameter DampHighEnabledL;
    RRealParameterPlain DampHighL;
    RRealParameterFineLog DampHighFL;
    RRealParameterPlain DampHighQL;
    RIntParameter DampHighSparseL;
    RGroupParameter Designer;
    RPathParameter AlgorithmL;
    RIntParameter SeedL;
    RRealParameterPlain Param1L;
    RRealParameterPlain Param2L;
    RRealParameterPlain Param3L;
    RRealParameterPercent DelayMinL;
    RRealParameterPercent DelayMaxL;
    RRealParameterPlain PitchShiftL;
    REnumParameter OrderDelayL;
    RRealParameterPercent FocusDelayL;
    RRealParameterPercent WidthDelayL;
    REnumParameter OrderInL;
    RRealParameterPercent FocusInL;
    RRealParameterPercent WidthInL;
    REnumParameter OrderOutL;
    RRealParameterPercent FocusOutL;
    RRealParameterPercent WidthOutL;
    RIntParameter PanicL;
    RSwitchParameter UnrelatedL;
    RSwitchParameter UnrelatedSeedL;

private:
    using Designs = std::vector<std::unique_ptr<RReverbPattern>>;

    // Everything a build reads besides the text, taken from the parameters where the build is
    // asked for.
    struct BuildRequest
    {
        int32_t complexity = 0;
        double params[3] = {};
        int32_t channels = 0;
        int32_t seed = 0;
        RReverbPatternSettings design;
        RAlgoSettings network;
    };
    // What a build made: the network with its channel designs, the text it was built from and
    // how it ended.
    struct BuildResult
    {
        enum class Outcome { Built, Failed, OverBudget };
        std::unique_ptr<RAlgoNode> root;
        Designs designs;
        std::unique_ptr<RAlgoRoomPlan> room;  // entries for every line and batch buffer of root
        RString text;
        Outcome outcome = Outcome::Built;
    };
    class BuildJob : public RJob
    {
    public:
        explicit BuildJob(RLateReverbGenerator& owner) : owner(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { owner.RunJob(); }

    private:
        RLateReverbGenerator& owner;
    };
    class RoomJob : public RJob
    {
    public:
        explicit RoomJob(RLateReverbGenerator& owner) : owner(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { owner.RunRoomJob(); }

    private:
        RLateReverbGenerator& owner;
    };
    // The room job's phases: idle (the reset owns the plan); making (the job frees what the last
    // hand-over replaced and allocates the plan's blocks); ready (the blocks wait for a reset).
    enum : int32_t
    {
        kRoomIdle,
        kRoomMaking,
        kRoomReady
    };
    // The job's phases: idle; building `inFlight` into `spare`; ready (the result waits in
    // `spare` for the audio thread).
    enum : int32_t
    {
        kIdle,
        kBuilding,
        kReady
    };
    // Who holds `retired`: the swap (empty) or the job that frees it (full).
    enum : int32_t
    {
        kRetiredEmpty,
        kRetiredFull
    };

    // Active from the "Late" switch; when on, the network is rebuilt if its inputs changed
    // (`rebuilt`). Returns Active, false too when there is no network.
    bool Reevaluate(RBriskReverbPlugin& module, bool& rebuilt, bool here);
    // The build inputs from the parameters (any thread that may read them).
    BuildRequest MakeRequest(const RBriskReverbPlugin& module, int32_t complexity, const double* params) const;
    // Reads the text (waiting for its lock) and builds into `result`: substitution, braces, parse,
    // designs and the preparation of every channel. Never throws.
    void Build(const BuildRequest& request, BuildResult& result);
    // The worker's side: frees the network swapped out last, then builds when asked to.
    void RunJob();
    // Swaps a finished build in (audio or set-up thread); true when the network changed. The
    // old network goes to the pool to be freed; while the job has not freed the one before yet,
    // the swap waits for a later reset (offline it frees that one itself first).
    bool Adopt(RBriskReverbPlugin& module);
    // Queues the job without waiting for the pool's lock: while another thread holds it, the job
    // waits (jobWaiting) for the next block's reset, which the call asks for.
    void QueueJob(RBriskReverbPlugin& module);
    // Drops a queued or running build and frees its result (set-up path).
    void CancelBuild();
    // The worker's side of the room: frees the replaced storage, allocates the planned blocks.
    void RunRoomJob();
    void QueueRoomJob(RBriskReverbPlugin& module);
    // Hands finished room to the lines (audio or set-up thread).
    void AdoptRoom();
    // Real time: true when the waiting channels' preparations fit the storage they have (or
    // cannot be planned, and so prepare where they run); otherwise asks the room job for the
    // room and returns false.
    bool RoomIsThere(RBriskReverbPlugin& module, const RAlgoSettings& networkSettings, int32_t channels);
    // Drops the room job's work and frees its blocks (set-up path).
    void CancelRoom();
    // Designs and prepares `root` for every channel; returns how many channels were prepared.
    static int32_t DesignChannels(RAlgoNode& root, Designs& designs, const RReverbPatternSettings& settings,
                                  const RAlgoSettings& networkSettings, int32_t channels, bool force);
    // Publishes a new designer message (worker or set-up thread; allocates).
    void PublishMessage(const RString& message);
    // The network's request counts for the pattern of channel 0.
    class NetworkCounts;

    Designs designs;  // one per channel
    std::unique_ptr<RAlgoNode> network;
    // What the network was built from.
    RString builtText;
    int32_t builtComplexity = 0;
    int32_t networkComplexity = 0;  // the running network's
    int32_t builtPanic = 0;
    double builtParams[3] = {};
    double builtRate = 0.0;
    bool built = false;
    int32_t preparedCount = 0;
    bool muted = false;
    RBriskReverbPlugin* owner = nullptr;  // set at the first set-up; the job reports to it
    BuildJob job{*this};
    std::atomic<int32_t> phase{kIdle};
    BuildRequest inFlight;  // written while idle, read by the job
    BuildResult spare;      // the job's while building, the reset's while ready
    // What a swap took out, until the job's next run frees it. `retiredPhase` says who holds it:
    // while empty the swap may fill it (and then marks it full and queues the job); while full
    // only the job touches it, and it marks it empty once it has freed it.
    BuildResult retired;
    std::atomic<int32_t> retiredPhase{kRetiredEmpty};
    bool jobWaiting = false;  // a build or a free the pool's lock kept from the queue (audio thread)
    // The running network's room plan (it comes with the network), the job that fills it, and the
    // channels whose new design waits for it (sized at set-up).
    std::unique_ptr<RAlgoRoomPlan> room;
    RoomJob roomJob{*this};
    std::atomic<int32_t> roomPhase{kRoomIdle};
    bool roomJobWaiting = false;
    std::vector<uint8_t> waiting;
    // The message the job published last and the user-interface thread has not taken yet
    // (owned), the one that thread shows, and the audio thread's report of a muted network.
    std::atomic<RString*> pendingMessage{nullptr};
    RString shownMessage;
    std::atomic<bool> mutedReport{false};
};
