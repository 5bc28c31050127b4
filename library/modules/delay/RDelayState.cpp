#include "modules/delay/RDelayState.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/RThreadPool.h"

class RDelayRingJob : public RJob
{
public:
    explicit RDelayRingJob(RDelayState& owner) : state(owner) {}
    void Execute(RThreadPool&, RPoolWorker&) override { state.ServeRingRequests(); }

private:
    RDelayState& state;
};

namespace {

constexpr int32_t kClip1 = 4;
constexpr float kSaturatorEvenWeight = 0.7f;

template <typename T>
void ResizeZeroed(RSmallAlignedArray<T>& array, int32_t count)
{
    array.Resize(InlineArrayCapacityFor(count, 2));
    array.SetCount(count);
    for (T& element : array)
        element = T{};
}

template <typename T>
void ResizeRecords(RSmallArray<T>& records, int32_t count)
{
    records.Resize(InlineArrayCapacityFor(count, 2));
    if (count > 0)
        records.GrowToIndex(count - 1);
}

}  // namespace

double DelayShuffleShare(double s)
{
    return 0.49810248175 + 0.184239104497 * s + (0.000395986136018 - 0.0148099425142 * s) * s * s;
}

RDelayState::RDelayState() : ringJob(std::make_unique<RDelayRingJob>(*this))
{
    saturator.mix = 1.0f;
    saturator.evenWeight = 0.0f;
    saturator.Setup(0, 0.0, true, false);
}

RDelayState::~RDelayState()
{
    StopRingGrowth();
}

void RDelayState::WaitForRingGrowth()
{
    ringJob->Wait();
}

void RDelayState::StopRingGrowth()
{
    GetThreadPool().CancelJob(*ringJob, RThreadPool::kWaitForever);
    ringJob->Wait();
    for (int32_t t = 0; t < kTaps; ++t)
        for (RSmallArray<RDelaySpareRing>* spares : {&mainSpares[t], &shuffleSpares[t]})
            for (RDelaySpareRing& spare : *spares)
            {
                RVariableDelayLine::FreeStorage(spare.ready.exchange(nullptr));
                RVariableDelayLine::FreeStorage(spare.retired.exchange(nullptr));
                spare.wanted.store(0);
            }
}

void RDelayState::ServeRingRequests()
{
    for (int32_t t = 0; t < kTaps; ++t)
        for (RSmallArray<RDelaySpareRing>* spares : {&mainSpares[t], &shuffleSpares[t]})
            for (RDelaySpareRing& spare : *spares)
            {
                RVariableDelayLine::FreeStorage(spare.retired.exchange(nullptr, std::memory_order_acq_rel));
                int32_t wanted = spare.wanted.load(std::memory_order_acquire);
                if (wanted <= 0 || spare.ready.load(std::memory_order_acquire))
                    continue;
                float* block = RVariableDelayLine::AllocateStorage(wanted);
                spare.readyCapacity.store(wanted, std::memory_order_relaxed);
                spare.ready.store(block, std::memory_order_release);
                // A larger request made meanwhile stays and is served at the next run.
                spare.wanted.compare_exchange_strong(wanted, 0, std::memory_order_acq_rel);
            }
}

void RDelayState::Allocate(int32_t channels, double sampleRate, int32_t reserveLength)
{
    const int32_t c = std::max(channels, 0);
    // The job reads the spare records: it must not run while they change.
    StopRingGrowth();
    ringQueueRetry = false;
    played = false;
    tapEnabled[0] = tapEnabled[1] = 0;
    saturator.evenWeight = kSaturatorEvenWeight;
    saturator.Setup(kClip1, 0.0, true, false);
    ResizeZeroed(inputHighPassStates, c);
    ResizeZeroed(inputLowPassStates, c);
    const int32_t fadeLength = static_cast<int32_t>(std::lround(kFadeSeconds * sampleRate));
    for (int32_t t = 0; t < kTaps; ++t)
    {
        offsetLines[2 * t].Empty();
        offsetLines[2 * t + 1].Empty();
        ResizeRecords(mainLines[t], c);
        ResizeRecords(shuffleLines[t], c);
        ResizeRecords(mainSpares[t], c);
        ResizeRecords(shuffleSpares[t], c);
        ResizeZeroed(pairSaturatorStates[t], c);
        ResizeZeroed(saturatorStates[t], c);
        ResizeZeroed(mainHighPassStates[t], c);
        ResizeZeroed(mainLowPassStates[t], c);
        ResizeZeroed(shuffleHighPassStates[t], c);
        ResizeZeroed(shuffleLowPassStates[t], c);
        for (int32_t ch = 0; ch < c; ++ch)
        {
            for (RVariableDelayLine* line : {&mainLines[t][ch], &shuffleLines[t][ch]})
            {
                line->Empty();
                line->fadeLength = fadeLength;
            }
        }
        if (reserveLength > 0)
            ReserveTap(t, reserveLength);
        FreezeFadeActive[t] = 0;
        silenceWasOn[t] = 0;
    }
}

void RDelayState::ReserveTap(int32_t tap, int32_t n)
{
    // The pair splits a loop of 2n; P rises over the "Shuffle" range, so the main line takes at
    // most P(2) of it (about 0.75) and the shuffle line at most 1 - P(-2) (about 0.75).
    const int32_t pairMain = static_cast<int32_t>(std::ceil(2.0 * n * DelayShuffleShare(2.0)));
    const int32_t mainLength = std::max(n, pairMain);
    const int32_t shuffleLength = static_cast<int32_t>(std::ceil(2.0 * n * (1.0 - DelayShuffleShare(-2.0))));
    for (int32_t ch = 0; ch < mainLines[tap].GetCount(); ++ch)
    {
        mainLines[tap][ch].Reserve(mainLength);
        shuffleLines[tap][ch].Reserve(shuffleLength);
    }
}

void RDelayState::ResetTapLines(const RDelayTapSettings (&taps)[kTaps], double sampleRate)
{
    const int32_t channels = GetChannelCount();
    for (int32_t t = 0; t < kTaps; ++t)
    {
        tapEnabled[t] = taps[t].enabled ? 1 : 0;
        if (channels <= 0)
            continue;
        if (!taps[t].enabled)
        {
            for (int32_t ch = 0; ch < channels; ++ch)
            {
                mainLines[t][ch].Empty();
                shuffleLines[t][ch].Empty();
            }
        }
        if (channels != 2)
            continue;
        const int32_t left = static_cast<int32_t>(std::lround(taps[t].leftOffset * sampleRate));
        const int32_t right = static_cast<int32_t>(std::lround(taps[t].rightOffset * sampleRate));
        const int32_t lengths[2] = {std::max(0, left + std::max(0, -right)), std::max(0, right + std::max(0, -left))};
        for (int32_t side = 0; side < 2; ++side)
        {
            RVariableDelayLine& line = offsetLines[2 * t + side];
            // Nothing played: an empty line starts at the length, as Allocate's reset starts it
            // (within the storage the set-up reserved), rather than gliding through silence.
            if (!played && line.GetLength() != lengths[side])
                line.Empty();
            line.SetLength(lengths[side]);
        }
    }
}

void RDelayState::GrowRingsHere()
{
    // The job is taken out of its queue, or its run is waited for (it only allocates and frees,
    // and never waits for this thread): then its work is done here.
    GetThreadPool().CancelJob(*ringJob, RThreadPool::kWaitForever);
    try
    {
        ServeRingRequests();
    }
    catch (const std::bad_alloc&)
    {
        // The line keeps its length, as it does while a worker's allocation is outstanding.
    }
}

bool RDelayState::TakeReadyRing(RVariableDelayLine& line, RDelaySpareRing& spare)
{
    float* block = spare.ready.load(std::memory_order_acquire);
    if (!block || spare.retired.load(std::memory_order_acquire))
        return false;
    const int32_t blockCapacity = spare.readyCapacity.load(std::memory_order_relaxed);
    spare.ready.store(nullptr, std::memory_order_relaxed);
    // A ring ordered for a shorter delay than now is retired unused.
    float* old = blockCapacity > line.capacity ? line.Adopt(block, blockCapacity) : block;
    spare.retired.store(old, std::memory_order_release);
    return true;
}

bool RDelayState::SetTapLine(RVariableDelayLine& line, RDelaySpareRing& spare, int32_t algorithm, int32_t length,
                             bool offline, bool& queue)
{
    const int32_t need = RVariableDelayLine::StorageFor(length);
    if (line.capacity < need && TakeReadyRing(line, spare))
        queue = true;
    // Offline the ring is made before this block, so the echo lands where the length puts it
    // however fast the workers are. Two rounds: the first may only free the retired ring that
    // kept a ready (but too small) one from being taken.
    for (int32_t round = 0; offline && round < 2 && line.capacity < need; ++round)
    {
        if (spare.wanted.load(std::memory_order_relaxed) < need)
            spare.wanted.store(need, std::memory_order_release);
        GrowRingsHere();
        if (TakeReadyRing(line, spare))
            queue = true;  // the job frees the old ring
    }
    if (line.capacity < need)
    {
        if (spare.wanted.load(std::memory_order_relaxed) < need)
            spare.wanted.store(need, std::memory_order_release);
        queue = true;
        if (!line.IsEmpty())
            return true;  // keeps its length until its ring arrives
        if (line.capacity < 2)
            return false;
        length = line.capacity - 1;  // an empty line starts at what its storage holds
    }
    // An unchanged length returns at the first comparison: this runs every block.
    if (algorithm != 0)
        line.SetLengthCrossfade(length);
    else
        line.SetLength(length);
    return true;
}

bool RDelayState::PrepareTapLines(int32_t algorithm, int32_t tap, int32_t n, double shuffle, bool offline)
{
    const int32_t channels = GetChannelCount();
    if (channels <= 0)
        return false;
    bool queue = false;
    bool ready = true;
    if (std::fabs(shuffle) < 1e-5)
    {
        shuffleActive[tap] = 0;
        const int32_t length = std::max(n, 1);
        for (int32_t ch = 0; ch < channels; ++ch)
            ready &= SetTapLine(mainLines[tap][ch], mainSpares[tap][ch], algorithm, length, offline, queue);
    }
    else
    {
        shuffleActive[tap] = 1;
        const double loop = 2.0 * n;
        const int32_t d = std::max(static_cast<int32_t>(std::rint(loop * DelayShuffleShare(shuffle))), 1);
        const int32_t e = std::max(2 * n - d, 1);
        for (int32_t ch = 0; ch < channels; ++ch)
        {
            ready &= SetTapLine(mainLines[tap][ch], mainSpares[tap][ch], algorithm, d, offline, queue);
            ready &= SetTapLine(shuffleLines[tap][ch], shuffleSpares[tap][ch], algorithm, e, offline, queue);
        }
    }
    // The pool's lock is only tried: while it is busy, the next block tries again.
    if (queue || ringQueueRetry)
        ringQueueRetry = !GetThreadPool().TryQueueJob(*ringJob, 2, true);
    return ready;
}

int32_t RDelayState::GetLoopLength(int32_t tap) const
{
    if (GetChannelCount() <= 0)
        return 0;
    int32_t n = mainLines[tap][0].GetLength();
    if (shuffleActive[tap])
        n += shuffleLines[tap][0].GetLength();
    return n;
}

int32_t RDelayState::GetTailLength() const
{
    if (GetChannelCount() <= 0)
        return 8;
    int64_t sum = 0;
    for (int32_t t = 0; t < kTaps; ++t)
        sum += mainLines[t][0].GetLength() + shuffleLines[t][0].GetLength();
    return static_cast<int32_t>(std::min<int64_t>(2 * sum + 8, INT32_MAX));
}
