/*
 * Replaces the executable's allocation functions with counting ones and can make a chosen operator
 * new fail. The throwing forms of operator new end in Allocate or AllocateAligned, the nothrow
 * forms wrap the same two, and the operator deletes end in Release. These sit on malloc,
 * posix_memalign and free, which forward to glibc after counting. The counts only ever grow, so a
 * counter object stores the values at its start and reports differences. Injected failures share
 * the same path through two thread-local variables, armed by one object and read back by it.
 */
#include "support/RAllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so the totals are valid even for allocations made before main or during
// other static constructors.
std::atomic<int64_t> totalAllocations{0};
std::atomic<int64_t> totalFrees{0};
// Plain initial-exec TLS: no constructor runs, so it is safe inside malloc itself.
__thread int64_t threadAllocations = 0;
__thread int64_t threadFrees = 0;

// Countdown of the injected failure on this thread: 0 = none armed; fired once it reached 0.
__thread int64_t failureCountdown = 0;
__thread bool failureFired = false;

inline void CountAllocation()
{
    ++threadAllocations;
    // Relaxed order keeps the total exact but orders no other memory, so an AllThreads reading
    // covers another thread's work for certain only after joining or synchronizing with it.
    totalAllocations.fetch_add(1, std::memory_order_relaxed);
}

inline void CountFree(void* block)
{
    if (!block)
        return;
    ++threadFrees;
    totalFrees.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Exactly one layer counts: with 0 it is Allocate, AllocateAligned and Release, with 1 the malloc
// family beneath them. Counting in both would record each operator new twice.
#define R_COUNT_MALLOC 0
#else
#define R_COUNT_MALLOC 1
#endif

bool RTest::RAllocationCounter::CountsMallocFamily()
{
    return R_COUNT_MALLOC != 0;
}

#if R_COUNT_MALLOC
// The replacements are exported whatever the build's default visibility: a hidden one would
// serve only the executable's own calls, and shared libraries (FFTW takes its scratch through
// memalign) would reach the C library's unseen while their frees were counted.
#define R_REPLACEMENT __attribute__((visibility("default")))

// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

R_REPLACEMENT void* malloc(size_t size)
{
    CountAllocation();
    return __libc_malloc(size);
}

R_REPLACEMENT void* calloc(size_t count, size_t size)
{
    CountAllocation();
    return __libc_calloc(count, size);
}

R_REPLACEMENT void* realloc(void* block, size_t size)
{
    // One allocation per call, even if the block grows in place, and no free for the old block.
    // Allocations minus frees is therefore not the number of live blocks.
    CountAllocation();
    return __libc_realloc(block, size);
}

R_REPLACEMENT void free(void* block)
{
    CountFree(block);
    __libc_free(block);
}

R_REPLACEMENT void* memalign(size_t alignment, size_t size)
{
    CountAllocation();
    return __libc_memalign(alignment, size);
}

R_REPLACEMENT void* aligned_alloc(size_t alignment, size_t size)
{
    CountAllocation();
    return __libc_memalign(alignment, size);
}

R_REPLACEMENT int posix_memalign(void** result, size_t alignment, size_t size)
{
    // The mask test accepts powers of two only: 16 & 15 is 0, but 24 & 23 is 16 and is refused.
    // Refused calls are not counted and leave *result untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22;  // EINVAL
    CountAllocation();
    void* block = __libc_memalign(alignment, size);
    if (!block && size != 0)
        return 12;  // ENOMEM
    *result = block;
    return 0;
}
}
#endif

namespace {

void FailIfArmed()
{
    // With a countdown of 3, two calls lower it to 2 and 1, and the third reaches 0 and throws. At
    // 0 the first test stops further decrements, so later calls succeed.
    if (failureCountdown > 0 && --failureCountdown == 0)
    {
        failureFired = true;
        throw std::bad_alloc();
    }
}

void* Allocate(size_t size)
{
    // Comes before the counting, so an injected failure adds nothing to the counts.
    FailIfArmed();
#if !R_COUNT_MALLOC
    CountAllocation();
#endif
    // A successful operator new must return a non-null pointer even for size 0, so one byte is
    // requested and null can only mean failure.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* AllocateAligned(size_t size, std::align_val_t alignment)
{
    FailIfArmed();
    size_t align = static_cast<size_t>(alignment);
    // posix_memalign refuses alignments below a pointer's size, so with 8-byte pointers a request
    // for 4 is raised to 8.
    if (align < sizeof(void*))
        align = sizeof(void*);
    void* block = nullptr;
#if !R_COUNT_MALLOC
    CountAllocation();
#endif
    if (posix_memalign(&block, align, size ? size : 1) != 0)
        throw std::bad_alloc();
    return block;
}

// Serves plain and aligned blocks alike, since free accepts what posix_memalign returned; the size
// and alignment given to operator delete are not needed.
void Release(void* block) noexcept
{
#if !R_COUNT_MALLOC
    CountFree(block);
#endif
    std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so real and injected
    // failures both become null here.
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }

namespace RTest {

RAllocationCounter::RAllocationCounter(Scope scope)
    : scope_(scope), start_(Current(scope)), freeStart_(CurrentFrees(scope))
{
}

int64_t RAllocationCounter::Allocations() const { return Current(scope_) - start_; }

int64_t RAllocationCounter::Frees() const { return CurrentFrees(scope_) - freeStart_; }

void RAllocationCounter::Reset()
{
    start_ = Current(scope_);
    freeStart_ = CurrentFrees(scope_);
}

int64_t RAllocationCounter::Current(Scope scope)
{
    // Reads the calling thread's variable, so a ThisThread counter must be read and reset on the
    // thread that built it.
    return scope == Scope::ThisThread ? threadAllocations
                                      : totalAllocations.load(std::memory_order_relaxed);
}

int64_t RAllocationCounter::CurrentFrees(Scope scope)
{
    return scope == Scope::ThisThread ? threadFrees : totalFrees.load(std::memory_order_relaxed);
}

}  // namespace RTest

namespace RTest {

RAllocationFailure::RAllocationFailure(int64_t n)
{
    // The state belongs to the thread, not the object: a second instance on the same thread
    // overwrites the first one's countdown and result. Zero or a negative n arms nothing.
    failureCountdown = n;
    failureFired = false;
}

RAllocationFailure::~RAllocationFailure()
{
    // Disarms a countdown that was never reached, so it cannot fire in later code on this thread.
    failureCountdown = 0;
}

bool RAllocationFailure::Fired() const
{
    return failureFired;
}

}  // namespace RTest
