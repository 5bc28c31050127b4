#pragma once

#include <cstdint>

namespace RTest {

// Counts heap allocations: every form of operator new, and malloc, calloc, realloc,
// aligned_alloc, posix_memalign and memalign (the malloc family is not counted in sanitizer
// builds, whose run-time owns those functions).
//
// Linking this file into a test executable replaces the global allocation functions of the whole
// executable; they forward to the C library. Use it to check that an audio-thread path allocates
// nothing after its warm-up:
//
//     Warmup();
//     RTest::RAllocationCounter counter;
//     ProcessBlock();
//     EXPECT_EQ(counter.Allocations(), 0);
//
// By default only allocations made on the thread that built the counter are counted, so
// GoogleTest's or other threads' work does not disturb the result.
class RAllocationCounter {
public:
    enum class Scope { ThisThread, AllThreads };

    explicit RAllocationCounter(Scope scope = Scope::ThisThread);

    // Allocations since construction or the last Reset.
    int64_t Allocations() const;
    // Frees of a block (not of null) since then: free and every operator delete (only the
    // operators in sanitizer builds).
    int64_t Frees() const;
    void Reset();
    // False in sanitizer builds, where only operator new is counted.
    static bool CountsMallocFamily();

private:
    static int64_t Current(Scope scope);
    static int64_t CurrentFrees(Scope scope);

    Scope scope_;
    int64_t start_;
    int64_t freeStart_;
};

// Makes the n-th operator new on this thread (counting from 1, from construction on) throw
// std::bad_alloc, once; the rest succeed. Checks that a construction which fails part-way leaves
// nothing behind:
//
//     for (int64_t n = 1;; ++n) {
//         RTest::RAllocationFailure failure(n);
//         try { Build(); } catch (const std::bad_alloc&) {}
//         if (!failure.Fired()) break;  // built without reaching the n-th allocation
//     }
class RAllocationFailure {
public:
    explicit RAllocationFailure(int64_t n);
    ~RAllocationFailure();
    bool Fired() const;
    RAllocationFailure(const RAllocationFailure&) = delete;
    RAllocationFailure& operator=(const RAllocationFailure&) = delete;
};

}  // namespace RTest
