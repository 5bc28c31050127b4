#pragma once

// RDynamicsCurveHandover: moves the transfer-curve build of a dynamics processor off the audio
// thread. The curve's points are heap objects and its segments grow arrays, so a reset that
// changes a threshold or a ratio must not build it where the block runs. The owner (the amp's
// compander, the saturator's compander, the dynamics module) describes the curve with an
// RDynamicsCurveRequest; a changed request is built by a job of the worker pool into a spare curve set, and
// the audio thread adopts the finished set before a later block by exchanging it with the processor's curves.
// The previous curves stay in the spare set for the next build to reuse or free: the audio thread neither
// allocates nor frees.
//
// Until a build is adopted the processor keeps its previous curve (a block or two after the
// change); the detector and the gains follow the settings at once. Queuing the build only tries
// the worker pool's lock: when another thread holds it, the next Adopt queues it instead, so the
// audio thread never waits.
//
// Offline (the host renders), the owner sets Offline: a changed request is then built on the
// calling thread, allocating there, and the next Adopt installs it, so a render does not depend
// on the workers' speed.
//
// Threads: Install on the owner's set-up path with no block of the processor running; Update and
// Adopt on the audio thread (or any one thread that runs the processor's blocks); the build on a
// worker of the pool. WaitForBuild from any thread.

#include <atomic>
#include <cstdint>

#include "core/RThreadPool.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/dynamics/RDynamicsSettings.h"
#include "modules/dynamics/RDynamicsCurve.h"

// What a transfer curve is built from: up to two shape points, an optional floor, the top level
// and extension of BuildDynamicsCurve, and the curve domain and second curve of the settings.
struct RDynamicsCurveRequest
{
    RDynamicsShapePoint Points[2];
    int32_t Count = 0;
    bool HasFloor = false;
    RDynamicsCurveFloor Floor;
    double Top = 20.0;
    bool Extend = false;
    int32_t CurveDomain = 1;
    bool SecondCurve = false;
    // A curve the points cannot describe (a drawn envelope): the handover's source builds it.
    // The version (the drawn envelope's change count) makes a new drawing a new request.
    bool Custom = false;
    int32_t CustomVersion = 0;
    // Read only by the source (the make-up its displayed curve shows).
    double DisplayMakeUp = 0.0;

    // Every field equal (two NaNs count as equal, so a broken value asks for one build only).
    bool SameAs(const RDynamicsCurveRequest& other) const;
};

// The owner's part of a build, called on the worker (or inside Install): a custom curve, and the
// built curve in its own units (before the domain conversion) for a display.
class RDynamicsCurveSource
{
public:
    virtual ~RDynamicsCurveSource() = default;
    // Appends the custom curve of `request` to the empty `curve`.
    virtual void BuildCustomCurve(const RDynamicsCurveRequest& request, REnvelope& curve) = 0;
    virtual void CurveBuilt(const RDynamicsCurveRequest& request, const REnvelope& curve) = 0;
};

class RDynamicsCurveHandover
{
public:
    RDynamicsCurveHandover();
    // Cancels a queued build and waits for a running one.
    ~RDynamicsCurveHandover();
    RDynamicsCurveHandover(const RDynamicsCurveHandover&) = delete;
    RDynamicsCurveHandover& operator=(const RDynamicsCurveHandover&) = delete;

    // Builds the requested curve now and installs it in `core` with the detector and gains of
    // `settings` (its curves are not read). A build in flight is dropped. Allocates.
    void Install(RDynamicsCore& core, const RDynamicsSettings& settings, const RDynamicsCurveRequest& request);
    // Detector and gains from `settings` at once; a request that differs from the installed curve
    // is queued for a build (one at a time; the latest request wins; a busy pool is tried again
    // by the next Adopt). Allocates nothing and never waits, unless Offline.
    void Update(RDynamicsCore& core, const RDynamicsSettings& settings, const RDynamicsCurveRequest& request);
    // Before a block: installs a finished build with the gains of `settings` and queues the next
    // request if one came meanwhile. True when a curve was installed. Allocates nothing, unless
    // Offline.
    bool Adopt(RDynamicsCore& core, const RDynamicsSettings& settings);

    // Returns once no build is queued or running.
    void WaitForBuild() const { job.Wait(); }
    // True when the installed curve is the last one requested.
    bool IsCurrent() const { return installed.SameAs(wanted); }
    // BuildDynamicsCurve's lowest shape-point level of the installed curve.
    double GetLowestLevel() const { return installedLowestLevel; }

    // Builds custom requests and sees every built curve; set before the first request.
    RDynamicsCurveSource* Source = nullptr;
    // The host renders offline: builds run on the calling thread (see above). Audio side, set
    // before Update and Adopt.
    bool Offline = false;
    // Inside a source call: the build runs on the worker and its owner is cancelling it (a
    // source that waits for a lock gives up then).
    bool IsBuildCancelled() const { return workerBuild && job.IsCancelled(); }

private:
    class RBuildJob : public RJob
    {
    public:
        explicit RBuildJob(RDynamicsCurveHandover& owner) : handover(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { handover.RunBuild(); }

    private:
        RDynamicsCurveHandover& handover;
    };

    enum : int32_t
    {
        kIdle = 0,      // the audio side owns the spare set and the request in flight
        kBuilding = 1,  // the job owns them
        kReady = 2      // built: the audio side adopts
    };

    // The request in flight into the spare set. Worker (or Install).
    void Build();
    void RunBuild();
    // Build into the spare set, a failure counting as served.
    void BuildSpare();
    // Offline: the build in flight made on the calling thread, once no run of the job is left.
    void BuildHere();
    // Queues the wanted request when it differs from the installed one and nothing is in flight.
    void QueueIfChanged();
    void Exchange(RDynamicsCore& core, const RDynamicsSettings& settings);

    RBuildJob job{*this};
    std::atomic<int32_t> phase{kIdle};
    RDynamicsCurveRequest wanted;     // audio side
    RDynamicsCurveRequest installed;  // audio side
    RDynamicsCurveRequest inFlight;   // written by the audio side while idle, read by the build
    bool queueRetry = false;          // audio side: a request found the pool's lock busy
    bool installedAny = false;
    bool installedHasCurve = false;
    double installedUnity = 1.0;
    double installedLowestLevel = 1.7e308;
    // Owned by the build while it runs.
    RDynamicsSettings scratch;
    RDynamicsCurveSet spare;
    double spareLowestLevel = 1.7e308;
    bool spareBuilt = false;
    bool workerBuild = false;  // the worker's own: set while RunBuild builds
};
