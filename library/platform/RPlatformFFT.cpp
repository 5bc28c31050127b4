#include "platform/RPlatformFFT.h"

#include <fftw3.h>

#include <atomic>
#include <mutex>

namespace RPlatform
{

struct RealFFTPlan
{
    bool doublePrecision = false;
    fftwf_plan forwardSingle = nullptr;
    fftwf_plan inverseSingle = nullptr;
    fftw_plan forwardDouble = nullptr;
    fftw_plan inverseDouble = nullptr;
};

namespace
{

constexpr int kMaxOrder = 30;

// Published plans, read without a lock: a slot is written once, under the planner lock,
// after the plan is complete, and never changes afterwards.
std::atomic<RealFFTPlan*> planSlots[2][kMaxOrder + 1];

std::mutex& PlannerLock()
{
    static std::mutex lock;
    return lock;
}

int OrderOf(int32_t size)
{
    if (size < 1 || (size & (size - 1)) != 0)
        return -1;
    int order = 0;
    while ((int32_t{1} << order) < size)
        ++order;
    return order <= kMaxOrder ? order : -1;
}

// Runs under the planner lock.
RealFFTPlan* MakePlan(int32_t size, bool doublePrecision)
{
    auto* plan = new RealFFTPlan;
    plan->doublePrecision = doublePrecision;
    const size_t count = static_cast<size_t>(size) + 2;
    if (doublePrecision)
    {
        auto* buffer = static_cast<double*>(fftw_malloc(count * sizeof(double)));
        plan->forwardDouble = fftw_plan_dft_r2c_1d(size, buffer, reinterpret_cast<fftw_complex*>(buffer), FFTW_ESTIMATE);
        plan->inverseDouble = fftw_plan_dft_c2r_1d(size, reinterpret_cast<fftw_complex*>(buffer), buffer, FFTW_ESTIMATE);
        fftw_free(buffer);
        if (!plan->forwardDouble || !plan->inverseDouble)
        {
            delete plan;
            return nullptr;
        }
    }
    else
    {
        auto* buffer = static_cast<float*>(fftwf_malloc(count * sizeof(float)));
        plan->forwardSingle = fftwf_plan_dft_r2c_1d(size, buffer, reinterpret_cast<fftwf_complex*>(buffer), FFTW_ESTIMATE);
        plan->inverseSingle = fftwf_plan_dft_c2r_1d(size, reinterpret_cast<fftwf_complex*>(buffer), buffer, FFTW_ESTIMATE);
        fftwf_free(buffer);
        if (!plan->forwardSingle || !plan->inverseSingle)
        {
            delete plan;
            return nullptr;
        }
    }
    return plan;
}

} // namespace

const RealFFTPlan* GetRealFFTPlan(int32_t size, bool doublePrecision, bool wait)
{
    const int order = OrderOf(size);
    if (order < 0)
        return nullptr;
    std::atomic<RealFFTPlan*>& slot = planSlots[doublePrecision ? 1 : 0][order];
    if (RealFFTPlan* plan = slot.load(std::memory_order_acquire))
        return plan;

    std::unique_lock<std::mutex> guard(PlannerLock(), std::defer_lock);
    if (wait)
        guard.lock();
    else if (!guard.try_lock())
        return nullptr;

    RealFFTPlan* plan = slot.load(std::memory_order_acquire);
    if (!plan)
    {
        plan = MakePlan(size, doublePrecision);
        slot.store(plan, std::memory_order_release);
    }
    return plan;
}

bool IsRealFFTPlanCached(int32_t size, bool doublePrecision)
{
    const int order = OrderOf(size);
    return order >= 0 && planSlots[doublePrecision ? 1 : 0][order].load(std::memory_order_acquire) != nullptr;
}

void HoldFFTPlannerForTesting(bool hold)
{
    if (hold)
        PlannerLock().lock();
    else
        PlannerLock().unlock();
}

void* FFTAllocate(size_t bytes)
{
    return fftw_malloc(bytes);
}

void FFTFree(void* block)
{
    if (block)
        fftw_free(block);
}

void ExecuteRealForward(const RealFFTPlan* plan, float* buffer)
{
    fftwf_execute_dft_r2c(plan->forwardSingle, buffer, reinterpret_cast<fftwf_complex*>(buffer));
}

void ExecuteRealInverse(const RealFFTPlan* plan, float* buffer)
{
    fftwf_execute_dft_c2r(plan->inverseSingle, reinterpret_cast<fftwf_complex*>(buffer), buffer);
}

void ExecuteRealForward(const RealFFTPlan* plan, double* buffer)
{
    fftw_execute_dft_r2c(plan->forwardDouble, buffer, reinterpret_cast<fftw_complex*>(buffer));
}

void ExecuteRealInverse(const RealFFTPlan* plan, double* buffer)
{
    fftw_execute_dft_c2r(plan->inverseDouble, reinterpret_cast<fftw_complex*>(buffer), buffer);
}

} // namespace RPlatform
