#include "modules/dynamics/RDynamicsCurveHandover.h"

#include <algorithm>
#include <cmath>

namespace {

bool Same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SamePoint(const RDynamicsShapePoint& a, const RDynamicsShapePoint& b)
{
    return Same(a.Level, b.Level) && Same(a.Ratio, b.Ratio) && Same(a.Knee, b.Knee) && Same(a.Range, b.Range) &&
           a.Compressor == b.Compressor;
}

}  // namespace

bool RDynamicsCurveRequest::SameAs(const RDynamicsCurveRequest& other) const
{
    if (Count != other.Count || HasFloor != other.HasFloor || !Same(Top, other.Top) || Extend != other.Extend ||
        CurveDomain != other.CurveDomain || SecondCurve != other.SecondCurve || Custom != other.Custom ||
        (Custom && CustomVersion != other.CustomVersion) || !Same(DisplayMakeUp, other.DisplayMakeUp))
        return false;
    for (int32_t i = 0; i < Count && i < 2; ++i)
        if (!SamePoint(Points[i], other.Points[i]))
            return false;
    return !HasFloor || (Same(Floor.Level, other.Floor.Level) && Same(Floor.Knee, other.Floor.Knee) &&
                         Same(Floor.Width, other.Floor.Width) && Same(Floor.OutputLevel, other.Floor.OutputLevel));
}

RDynamicsCurveHandover::RDynamicsCurveHandover()
{
    GetThreadPool().SetThreadCount(-1);
}

RDynamicsCurveHandover::~RDynamicsCurveHandover()
{
    GetThreadPool().CancelJob(job, RThreadPool::kWaitForever);
}

void RDynamicsCurveHandover::Build()
{
    const RDynamicsCurveRequest& r = inFlight;
    scratch.TransferCurve.DeletePoints();
    scratch.SecondTransferCurve.DeletePoints();
    spareLowestLevel = 1.7e308;
    if (r.Custom && Source)
        Source->BuildCustomCurve(r, scratch.TransferCurve);
    else
        spareLowestLevel = BuildDynamicsCurve(r.Points, std::clamp(r.Count, 0, 2), r.HasFloor ? &r.Floor : nullptr,
                                              scratch.TransferCurve, r.Top, r.Extend);
    if (Source)
        Source->CurveBuilt(r, scratch.TransferCurve);
    scratch.CurveDomain = r.CurveDomain;
    scratch.SecondCurve = r.SecondCurve;
    RDynamicsCore::PrepareCurves(scratch, spare);
}

void RDynamicsCurveHandover::RunBuild()
{
    workerBuild = true;
    BuildSpare();
    workerBuild = false;
    phase.store(kReady, std::memory_order_release);
}

void RDynamicsCurveHandover::BuildSpare()
{
    spareBuilt = false;
    try
    {
        Build();
        spareBuilt = true;
    }
    catch (...)
    {
        // The processor keeps its curve; the request counts as served so that it is not retried
        // every block.
    }
}

void RDynamicsCurveHandover::BuildHere()
{
    // A queued run is taken back and a running one waited for (a build never waits for this
    // thread); a run that published its build already is past the spare set.
    GetThreadPool().CancelJob(job, RThreadPool::kWaitForever);
    if (phase.load(std::memory_order_acquire) != kBuilding)
        return;
    BuildSpare();
    phase.store(kReady, std::memory_order_release);
}

void RDynamicsCurveHandover::Exchange(RDynamicsCore& core, const RDynamicsSettings& settings)
{
    installedHasCurve = spare.HasCurve;
    installedUnity = spare.UnityValue;
    installedLowestLevel = spareLowestLevel;
    core.SwapCurves(spare);
    core.SetupGains(settings, installedHasCurve, installedUnity);
    installedAny = true;
}

void RDynamicsCurveHandover::Install(RDynamicsCore& core, const RDynamicsSettings& settings,
                                     const RDynamicsCurveRequest& request)
{
    GetThreadPool().CancelJob(job, RThreadPool::kWaitForever);
    phase.store(kIdle, std::memory_order_release);
    inFlight = request;
    Build();
    core.SetupDetector(settings);
    Exchange(core, settings);
    installed = wanted = request;
}

void RDynamicsCurveHandover::Update(RDynamicsCore& core, const RDynamicsSettings& settings,
                                    const RDynamicsCurveRequest& request)
{
    core.SetupDetector(settings);
    core.SetupGains(settings, installedHasCurve, installedUnity);
    wanted = request;
    QueueIfChanged();
}

bool RDynamicsCurveHandover::Adopt(RDynamicsCore& core, const RDynamicsSettings& settings)
{
    // Offline a build that a block before the switch gave the pool is finished here.
    if (Offline && phase.load(std::memory_order_acquire) == kBuilding)
        BuildHere();
    if (phase.load(std::memory_order_acquire) != kReady) {
        // A request that found the pool busy is queued now.
        if (queueRetry)
            QueueIfChanged();
        return false;
    }
    const bool built = spareBuilt;
    if (built)
        Exchange(core, settings);
    installed = inFlight;
    phase.store(kIdle, std::memory_order_release);
    QueueIfChanged();
    return built;
}

void RDynamicsCurveHandover::QueueIfChanged()
{
    if (phase.load(std::memory_order_acquire) != kIdle)
        return;
    queueRetry = false;
    if (installedAny && installed.SameAs(wanted))
        return;
    inFlight = wanted;
    phase.store(kBuilding, std::memory_order_release);
    if (Offline)
    {
        BuildHere();
        return;
    }
    // A job that has just published its build may still count as running: it then runs once more.
    // The pool's lock is only tried (its workers and other threads hold it): when it is busy,
    // nothing is queued and the next Adopt tries again.
    if (!GetThreadPool().TryQueueJob(job, 2, true)) {
        phase.store(kIdle, std::memory_order_release);
        queueRetry = true;
    }
}
