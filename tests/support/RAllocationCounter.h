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
    void Reset();

private:
    static int64_t Current(Scope scope);

    Scope scope_;
    int64_t start_;
};

}  // namespace RTest
