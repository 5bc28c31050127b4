/*
 * Lends FFT set-ups from one pool under its lock: a scope pops a free one or builds another, and
 * its destructor pushes it back for the next scope.
 */
#include "dsp/generator/RGeneratorWork.h"

#include <atomic>
#include <memory>
#include <vector>

#include "core/RLock.h"

namespace {

struct RFFTPool {
    RCriticalSection lock;
    // Owns the set-ups and never drops one, so the raw pointers in free and in live scopes stay
    // valid when this vector reallocates.
    std::vector<std::unique_ptr<RFFT>> all;
    std::vector<RFFT*> free;  // most recently released last
};

std::atomic<bool> prepared{false};

RFFTPool& GetPool()
{
    static RFFTPool pool;
    return pool;
}

RFFT* MakeSetUp(RFFTPool& pool)
{
    auto fft = std::make_unique<RFFT>();
    fft->SetSize(8192);
    RFFT* made = fft.get();
    pool.all.push_back(std::move(fft));
    // Room for every set-up at once, so the push_back in the scope's destructor never allocates.
    pool.free.reserve(pool.all.size());
    return made;
}

}  // namespace

void PrepareGeneratorWork()
{
    RFFTPool& pool = GetPool();
    RLockGuard guard(pool.lock);
    if (pool.all.empty())
        pool.free.push_back(MakeSetUp(pool));
    prepared.store(true, std::memory_order_release);
}

bool IsGeneratorWorkPrepared()
{
    return prepared.load(std::memory_order_acquire);
}

RGeneratorFFTScope::RGeneratorFFTScope()
{
    RFFTPool& pool = GetPool();
    RLockGuard guard(pool.lock);
    if (pool.free.empty()) {
        fft = MakeSetUp(pool);
    } else {
        fft = pool.free.back();
        pool.free.pop_back();
    }
}

RGeneratorFFTScope::~RGeneratorFFTScope()
{
    RFFTPool& pool = GetPool();
    RLockGuard guard(pool.lock);
    pool.free.push_back(fft);
}
