/*
 * These tests pin down how a table of signal-processing function pointers binds itself. An entry
 * starts at a selector, and the first call through it stores the body for the processor's level
 * and passes the arguments and the result through. The tests reset the table, make a call and read
 * the entry back to see what was bound, also with several threads making the first call at once
 * and with an allocation counter running. The stub tests at the end check how entries without
 * bodies report themselves, and which indexes carry which names.
 */
#include "dsp/primitives/RPrimitives.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "core/RException.h"
#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RPrimitiveTestTools.h"
#include "support/RAllocationCounter.h"

namespace {

using namespace RPrimitives;

// Forces a processor level and unbinds the table; restores both when the test ends.
class RPrimitiveDispatchTest : public testing::Test {
protected:
    // Forcing the level is not enough by itself: an entry that is already bound would go on
    // calling the body chosen for the earlier level, so the table goes back to its selectors too.
    void ForceLevel(int32_t level)
    {
        ForceCPUFeatureLevelForTesting(level);
        ResetPrimitiveTableForTesting();
    }
    void TearDown() override
    {
        // GoogleTest also runs TearDown after a fatal assertion, so a forced level cannot leak
        // into later tests that expect the processor's own level.
        ForceCPUFeatureLevelForTesting(-1);
        ResetPrimitiveTableForTesting();
    }
};

TEST_F(RPrimitiveDispatchTest, FirstCallBindsTheBodyOfTheProcessorLevel)
{
    struct LevelCase {
        int32_t level;
        Pointer_VectorClamp clamp;
        int32_t bodiesLevel;  // whose bodies the processor must be able to run
    };
    // Level 7 marks the upper edge of the generic range: it must still bind the generic body,
    // while 8 is the first level to get the AVX2 one.
    const LevelCase cases[] = {{0, &generic::VectorClamp, 0},
                               {7, &generic::VectorClamp, 0},
                               {8, &avx2::VectorClamp, 8},
                               {9, &avx512::VectorClamp, 9}};
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        // The call below really executes the chosen body, so a case is skipped when the processor
        // lacks its instructions. Levels 0 and 7 need just the generic bodies.
        if (!RTest::PrimitiveLevelSupported(c.bodiesLevel))
            continue;
        ForceLevel(c.level);
        // The entry is read with an atomic load because a first call on another thread may be
        // replacing the pointer. Before the call it must still hold the selector.
        EXPECT_EQ(__atomic_load_n(&VectorDispatchTable.VectorClamp, __ATOMIC_RELAXED),
                  GetPrimitiveSelectors().VectorClamp);
        const float src[5] = {-3, -0.5f, 0, 0.5f, 3};
        float dst[5];
        // The first call both binds the entry and does the work: -3 and 3 are cut to -1 and 1, and
        // the three values inside the range stay exact.
        VectorClamp(dst, src, 5, -1.0f, 1.0f);
        EXPECT_EQ(std::vector<float>(dst, dst + 5), (std::vector<float>{-1, -0.5f, 0, 0.5f, 1}));
        EXPECT_EQ(__atomic_load_n(&VectorDispatchTable.VectorClamp, __ATOMIC_RELAXED), c.clamp);
        EXPECT_EQ(GetPrimitiveBodiesForLevel(c.level).VectorClamp, c.clamp);
        // An entry that was not called stays at its selector.
        EXPECT_EQ(__atomic_load_n(&VectorDispatchTable.VectorSwapDouble, __ATOMIC_RELAXED),
                  GetPrimitiveSelectors().VectorSwapDouble);
    }
}

// Just the addresses of the bodies are compared and none is run, so this works for levels the
// processor does not have. Levels 3 and 12 show that values between and above the named levels
// resolve too: 3 to the generic bodies and 12 to the AVX-512 ones.
TEST(RPrimitiveBodiesTest, SharedBodiesServeTheirLevels)
{
    // A higher level does not imply a body of its own: level 9 reuses the AVX2 function here, but
    // has its own for the absolute-value variant.
    EXPECT_EQ(GetPrimitiveBodiesForLevel(9).AnyAtOrAbove, &avx2::AnyAtOrAbove);
    EXPECT_EQ(GetPrimitiveBodiesForLevel(9).AnyAbsAtOrAbove, &avx512::AnyAbsAtOrAbove);
    for (int32_t level : {0, 7, 8, 9})
        EXPECT_EQ(GetPrimitiveBodiesForLevel(level).FillIntegerRamp64, &generic::FillIntegerRamp64) << level;
    EXPECT_EQ(GetPrimitiveBodiesForLevel(8).XorScrambleRolling, &avx2::XorScrambleRolling);
    // Level 9 goes back to the generic body here, not to the AVX2 one that level 8 uses, so the
    // choice cannot be assumed to inherit from the level below.
    EXPECT_EQ(GetPrimitiveBodiesForLevel(9).XorScrambleRolling, &generic::XorScrambleRolling);
    EXPECT_EQ(GetPrimitiveBodiesForLevel(0).CombineAddBuffer, &generic::CombineAddBuffer);
    // From level 8 on, this entry shares the function of VectorMultiplyAccumulate, so a change to
    // that body or its signature also changes CombineAddBuffer.
    EXPECT_EQ(GetPrimitiveBodiesForLevel(8).CombineAddBuffer, &avx2::VectorMultiplyAccumulate);
    EXPECT_EQ(GetPrimitiveBodiesForLevel(9).CombineAddBuffer, &avx512::VectorMultiplyAccumulate);
    EXPECT_EQ(GetPrimitiveBodiesForLevel(3).VectorMultiplyAdd, &generic::VectorMultiplyAdd);
    EXPECT_EQ(GetPrimitiveBodiesForLevel(12).VectorMultiplyAdd, &avx512::VectorMultiplyAdd);
}

TEST_F(RPrimitiveDispatchTest, ArgumentsPassedOnTheStackReachTheBodyOnTheFirstCall)
{
    // Thirteen arguments: the last ones travel on the stack through the selector.
    const std::vector<float> inL = RTest::RandomValues<float>(1, 50), inR = RTest::RandomValues<float>(2, 50);
    const std::vector<float> envelope = RTest::RandomValues<float>(3, 50, 0.0, 1.0);
    std::vector<float> firstL(50), firstR(50), laterL(50), laterR(50), directL(50), directR(50);
    ResetPrimitiveTableForTesting();
    // One lambda makes both calls, so the first and the later one get identical arguments. Under
    // the System V x86-64 convention the four sample pointers, the count and the flag fill the six
    // integer registers, which leaves the envelope pointer for the stack.
    const auto call = [&](std::vector<float>& l, std::vector<float>& r) {
        StereoPanGainLawRamped(l.data(), r.data(), inL.data(), inR.data(), 50, 0.5f, 0.01f, -1.0f, 0.04f,
                               0.3f, 0.01f, false, envelope.data());
    };
    call(firstL, firstR);
    // This proves that the first call went through the selector and replaced it; the next call
    // therefore takes the bound path.
    EXPECT_NE(__atomic_load_n(&VectorDispatchTable.StereoPanGainLawRamped, __ATOMIC_RELAXED),
              GetPrimitiveSelectors().StereoPanGainLawRamped);
    call(laterL, laterR);
    // The third route calls the loaded pointer itself. The same body with the same input must give
    // bit-identical output, hence the exact comparisons below.
    __atomic_load_n(&VectorDispatchTable.StereoPanGainLawRamped, __ATOMIC_RELAXED)(
        directL.data(), directR.data(), inL.data(), inR.data(), 50, 0.5f, 0.01f, -1.0f, 0.04f, 0.3f, 0.01f,
        false, envelope.data());
    EXPECT_EQ(firstL, laterL);
    EXPECT_EQ(firstR, laterR);
    EXPECT_EQ(firstL, directL);
    EXPECT_EQ(firstR, directR);

    // A result passes back through the selector unchanged.
    ResetPrimitiveTableForTesting();
    int64_t positions[4];
    int32_t written = 0;
    // The ramp is 5, 8, 11, 14, and the return value is the position that would follow: 5 + 4 * 3
    // = 17. The count written comes back through the last pointer, so both ways of returning a
    // result are covered.
    EXPECT_EQ(FillIntegerRamp64(positions, 4, 5, 3, 100, &written), 17);
    EXPECT_EQ(written, 4);
}

TEST_F(RPrimitiveDispatchTest, ConcurrentFirstCallsAllGetCorrectResults)
{
    constexpr int kThreads = 8;
    // A race shows up just some of the time, so the table is unbound again in each round to give
    // the threads a fresh first call.
    for (int round = 0; round < 20; ++round) {
        ResetPrimitiveTableForTesting();
        std::latch start(kThreads);
        std::vector<std::vector<float>> outputs(kThreads, std::vector<float>(37));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                std::vector<float> src(37, static_cast<float>(t));
                // The source is filled before the latch, so the threads leave it with nothing to
                // do but the call, which makes overlapping first calls likely.
                start.arrive_and_wait();
                VectorMultiplyAdd(outputs[t].data(), src.data(), 37, 2.0f, 1.0f);
            });
        // Joining comes before the outputs are read. The fatal assertions below may then leave the
        // test with no thread still using these locals.
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            for (float value : outputs[t])
                ASSERT_EQ(value, 2.0f * t + 1.0f) << "thread " << t << ", round " << round;
        // Whichever thread stored last, the entry must end at the body of the actual level, as no
        // level is forced in this test.
        EXPECT_EQ(__atomic_load_n(&VectorDispatchTable.VectorMultiplyAdd, __ATOMIC_RELAXED),
                  GetPrimitiveBodiesForLevel(GetCPUFeatureLevel()).VectorMultiplyAdd);
    }
}

TEST_F(RPrimitiveDispatchTest, BindingAndLongBlocksAllocateNothing)
{
    // The audio thread may make the first call through an entry, and blocks longer than the
    // resampler's position chunk still use only the stack.
    const std::vector<float> src = RTest::RandomValues<float>(4, 5000);
    std::vector<float> dst(4096);
    GetCPUFeatureLevel();  // the level query itself is cached before any audio runs
    ResetPrimitiveTableForTesting();
    // The counter starts after the vectors exist and the table is reset, so what it sees is the
    // binding and the processing themselves.
    RTest::RAllocationCounter counter;
    VectorClamp(dst.data(), src.data(), 4096, -1.0f, 1.0f);
    VectorMultiplyAccumulate(dst.data(), src.data(), 4096, 0.5f);
    // The source pointer is moved on by one because the cubic reader also touches the sample in
    // front. The last position is 0.5 + 4095 * 0.9 = 3686, inside the 4000 samples, so the whole
    // block is really interpolated.
    ResampleCubic(dst.data(), 4096, src.data() + 1, 4000, 0.5, 0.9);
    ApplySpectralSlope(dst.data(), dst.data(), 4096, 3.0, 48000.0);
    MovingAverageCentered(dst.data(), src.data(), 4096, 33, true);
    StereoWidthRamped(dst.data(), dst.data() + 2048, src.data(), src.data() + 2048, 2048, 0.5, 0.001, true);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RPrimitiveStubTest, AnEntryWithoutBodiesRaisesNotImplemented)
{
    // Entries whose bodies come from elsewhere; the first one still without bodies is called.
    struct Candidate {
        RPrimitiveId id;
        void (*call)();
    };
    // Null pointers are acceptable as arguments because a candidate is called just when it has no
    // bodies, and its stub throws before it could use them.
    const Candidate candidates[] = {
        {RPrimitiveId::SelectWaveshaperKernel, [] { SelectWaveshaperKernel(false, false, false, 0); }},
        {RPrimitiveId::RenderSinesSegmentAtDouble,
         [] { RenderSinesSegmentAtDouble(nullptr, nullptr, nullptr, 1); }},
        {RPrimitiveId::RenderStairsSegmentRamp,
         [] { RenderStairsSegmentRamp(nullptr, nullptr, 0.0, 1.0, 1); }},
        {RPrimitiveId::ReadWavetableCubic, [] { ReadWavetableCubic(nullptr, nullptr, nullptr, 1); }},
        {RPrimitiveId::ShapeValueToPhaseTwice,
         [] { ShapeValueToPhaseTwice(nullptr, nullptr, nullptr, nullptr, 0, 1, false); }},
    };
    for (const Candidate& candidate : candidates) {
        const int32_t index = static_cast<int32_t>(candidate.id);
        if (IsPrimitiveImplemented(index))
            continue;
        try {
            candidate.call();
            // FAIL returns from the test function, so a call that comes back without throwing ends
            // the test here.
            FAIL() << "no exception from " << GetPrimitiveName(index);
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessageUTF8(),
                      std::string("Primitive \"") + GetPrimitiveName(index) + "\" is not implemented.");
            EXPECT_EQ(e.GetCode(), kExceptionNotImplemented);
        }
        // One entry without bodies is enough; the code after the loop runs only if every candidate
        // was skipped.
        return;
    }
    // Every candidate has its bodies: check the stubs' report itself.
    try {
        ThrowPrimitiveNotImplemented(static_cast<int32_t>(RPrimitiveId::ReadWavetableCubic));
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessageUTF8(), "Primitive \"ReadWavetableCubic\" is not implemented.");
        EXPECT_EQ(e.GetCode(), kExceptionNotImplemented);
    }
}

TEST(RPrimitiveStubTest, NamesAndImplementedEntries)
{
    // These pairs fix the numbering: adding or removing an entry in the middle of the list shifts
    // the names behind it and makes this test fail.
    EXPECT_STREQ(GetPrimitiveName(0), "ReadWavetableLinear");
    EXPECT_STREQ(GetPrimitiveName(46), "VectorClamp");
    EXPECT_STREQ(GetPrimitiveName(155), "FillIntegerRamp64");
    EXPECT_STREQ(GetPrimitiveName(173), "FilterCascadeProcessIndirectDouble");
    EXPECT_EQ(GetPrimitiveName(-1), nullptr);
    // kPrimitiveCount is one past the last valid index. Both out-of-range sides give a null name
    // here and count as not implemented below.
    EXPECT_EQ(GetPrimitiveName(kPrimitiveCount), nullptr);
    for (int32_t index = 38; index <= 95; ++index)
        EXPECT_TRUE(IsPrimitiveImplemented(index)) << GetPrimitiveName(index);
    for (int32_t index = 120; index <= 130; ++index)
        EXPECT_TRUE(IsPrimitiveImplemented(index)) << GetPrimitiveName(index);
    for (int32_t index = 155; index <= 158; ++index)
        EXPECT_TRUE(IsPrimitiveImplemented(index)) << GetPrimitiveName(index);
    EXPECT_FALSE(IsPrimitiveImplemented(-1));
    EXPECT_FALSE(IsPrimitiveImplemented(kPrimitiveCount));
}

}  // namespace
