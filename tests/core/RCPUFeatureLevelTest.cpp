/*
 * Checks how processor features are graded into one level from 0 to 9, and how that level is
 * cached. FedProcessor stands in for the hardware, answering register queries from its fields and
 * counting them. The ladder passes it straight to ComputeCPUFeatureLevel, one row at a time. The
 * cache tests install it as the global source and go through GetCPUFeatureLevel, using the
 * counters to tell a measured answer from a remembered one.
 */
#include "core/RCPUFeatureLevel.h"

#include <gtest/gtest.h>

namespace
{

// A processor described by its register values, counting the queries it answers.
struct FedProcessor final : RCPURegisterSource
{
    uint32_t maxLeaf = 13;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf13Eax = 0;
    uint64_t xcr0 = 0;
    int queries = 0;
    int xgetbvReads = 0;

    RCPUIDRegisters QueryCPUID(uint32_t leaf, uint32_t subLeaf) override
    {
        ++queries;
        EXPECT_EQ(subLeaf, 0u);
        switch (leaf)
        {
        case 0: return {maxLeaf, 0x756e6547, 0x6c65746e, 0x49656e69};
        case 1: return {0, 0, leaf1Ecx, leaf1Edx};
        case 7: return {0, leaf7Ebx, 0, 0};
        case 13: return {leaf13Eax, 0, 0, 0};
        default: ADD_FAILURE() << "unexpected leaf " << leaf; return {};
        }
    }

    uint64_t ReadXGETBV(uint32_t index) override
    {
        ++xgetbvReads;
        EXPECT_EQ(index, 0u);
        // XGETBV faults on a processor that has not reported OSXSAVE.
        EXPECT_TRUE(leaf1Ecx & (1u << 27)) << "XGETBV read without OSXSAVE";
        return xcr0;
    }
};

// Sets bits 0, 15, 23, 24 and 25. The ladder clears bit 25 for its row without SSE and bit 23 for
// the one without MMX, and both fall to level 0.
constexpr uint32_t kBaseEdx = 0x3808001u;
constexpr uint32_t kSse2 = 1u << 26;
// 0x900000 joins bit 20 (SSE4.2) and bit 23 (POPCNT), as level 6 needs both.
constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42Popcnt = 0x900000u;
constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28, kFma = 1u << 12;
constexpr uint32_t kFullEcx = kSse3 | kSsse3 | kSse41 | kSse42Popcnt | kOsxsave | kAvx | kFma;

struct LadderCase
{
    const char* name;
    uint32_t maxLeaf;
    uint32_t edx;
    uint32_t ecx;
    // The register state the system saves: bit 1 for XMM, bit 2 for YMM, bits 5 to 7 for AVX-512.
    // AVX needs bits 1 and 2 together, so 0x3 and 0x4 both stay at level 6 and 0x7 can reach 7.
    uint64_t xcr0;
    uint32_t leaf7Ebx;
    // The state components the processor itself offers. Level 9 needs bits 5 to 7 both here and in
    // xcr0: 0xE0 with 0xE7 reaches it, while 0xE0 with 0x27 stays at 8.
    uint32_t leaf13Eax;
    int32_t expected;
};

const LadderCase kLadder[] = {
    {"no leaves beyond 0", 0, kBaseEdx | kSse2, kFullEcx, 0xE6, 1u << 5, 0x60, 0},
    {"no SSE", 13, kBaseEdx & ~(1u << 25), kFullEcx, 0xE6, 1u << 5, 0x60, 0},
    {"no MMX", 13, kBaseEdx & ~(1u << 23), kFullEcx, 0xE6, 1u << 5, 0x60, 0},
    {"SSE only", 13, kBaseEdx, 0, 0, 0, 0, 1},
    {"SSE2", 13, kBaseEdx | kSse2, 0, 0, 0, 0, 2},
    {"SSE3", 13, kBaseEdx | kSse2, kSse3, 0, 0, 0, 3},
    {"SSSE3", 13, kBaseEdx | kSse2, kSse3 | kSsse3, 0, 0, 0, 4},
    {"SSE4.1", 13, kBaseEdx | kSse2, kSse3 | kSsse3 | kSse41, 0, 0, 0, 5},
    {"SSE4.2 without POPCNT", 13, kBaseEdx | kSse2, kSse3 | kSsse3 | kSse41 | (1u << 20), 0, 0, 0, 5},
    {"SSE4.2 and POPCNT", 13, kBaseEdx | kSse2, kSse3 | kSsse3 | kSse41 | kSse42Popcnt, 0, 0, 0, 6},
    {"AVX bit without OSXSAVE", 13, kBaseEdx | kSse2, kFullEcx & ~kOsxsave, 0xE6, 1u << 5, 0x60, 6},
    {"AVX, system saves no YMM", 13, kBaseEdx | kSse2, kFullEcx, 0x3, 1u << 5, 0x60, 6},
    {"AVX, system saves no XMM", 13, kBaseEdx | kSse2, kFullEcx, 0x4, 1u << 5, 0x60, 6},
    {"OSXSAVE but no AVX", 13, kBaseEdx | kSse2, kFullEcx & ~kAvx, 0x7, 1u << 5, 0x60, 6},
    {"AVX without AVX2", 13, kBaseEdx | kSse2, kFullEcx, 0x7, 0, 0x60, 7},
    {"AVX2 without FMA", 13, kBaseEdx | kSse2, kFullEcx & ~kFma, 0xE7, 1u << 5, 0xE0, 7},
    {"AVX2", 13, kBaseEdx | kSse2, kFullEcx, 0x7, 1u << 5, 0, 8},
    {"AVX-512 state, system saves none", 13, kBaseEdx | kSse2, kFullEcx, 0x7, 1u << 5, 0xE0, 8},
    {"AVX-512 state, system saves opmask only", 13, kBaseEdx | kSse2, kFullEcx, 0x27, 1u << 5, 0xE0, 8},
    {"AVX-512 with only the opmask component", 13, kBaseEdx | kSse2, kFullEcx, 0xE7, 1u << 5, 0x20, 8},
    {"AVX-512", 13, kBaseEdx | kSse2, kFullEcx, 0xE7, 1u << 5, 0xE0, 9},
};

TEST(CPUFeatureLevelTest, LadderGradesEveryRow)
{
    for (const LadderCase& c : kLadder)
    {
        SCOPED_TRACE(c.name);
        FedProcessor cpu;
        cpu.maxLeaf = c.maxLeaf;
        cpu.leaf1Edx = c.edx;
        cpu.leaf1Ecx = c.ecx;
        cpu.xcr0 = c.xcr0;
        cpu.leaf7Ebx = c.leaf7Ebx;
        cpu.leaf13Eax = c.leaf13Eax;
        EXPECT_EQ(ComputeCPUFeatureLevel(cpu), c.expected);
    }
}

class CPUFeatureLevelCacheTest : public testing::Test
{
protected:
    // The installed source is a local of the test body and is gone by now, so the global pointer
    // to it must not outlive the test.
    void TearDown() override { SetCPURegisterSourceForTesting(nullptr); }
};

TEST_F(CPUFeatureLevelCacheTest, SecondCallUsesTheCacheWithoutCPUID)
{
    FedProcessor cpu;
    cpu.leaf1Edx = kBaseEdx | kSse2;
    cpu.leaf1Ecx = kFullEcx;
    cpu.xcr0 = 0x7;
    SetCPURegisterSourceForTesting(&cpu);
    EXPECT_EQ(GetCPUFeatureLevel(), 7);
    const int queriesAfterFirst = cpu.queries;
    // Without this check, a level obtained without asking the fed processor would pass the
    // comparison below as 0 equal to 0.
    EXPECT_GT(queriesAfterFirst, 0);
    EXPECT_EQ(GetCPUFeatureLevel(), 7);
    EXPECT_EQ(cpu.queries, queriesAfterFirst);
    EXPECT_EQ(cpu.xgetbvReads, 1);
}

TEST_F(CPUFeatureLevelCacheTest, ForcedLevelWinsUntilForgotten)
{
    FedProcessor cpu;
    cpu.leaf1Edx = kBaseEdx | kSse2;
    SetCPURegisterSourceForTesting(&cpu);
    // The forced 9 lies far above the SSE2 level of the fed processor, and the zero query count
    // shows that nothing was measured. Passing -1 forgets it, and the next call measures 2.
    ForceCPUFeatureLevelForTesting(9);
    EXPECT_EQ(GetCPUFeatureLevel(), 9);
    EXPECT_EQ(cpu.queries, 0);
    ForceCPUFeatureLevelForTesting(-1);
    EXPECT_EQ(GetCPUFeatureLevel(), 2);
}

TEST_F(CPUFeatureLevelCacheTest, RealProcessorMatchesTheCompilerBuiltins)
{
    const int32_t level = GetCPUFeatureLevel();
    ASSERT_GE(level, 2) << "every x86-64 processor has SSE2";
    __builtin_cpu_init();
    EXPECT_EQ(level >= 8, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                              __builtin_cpu_supports("avx"));
    // Checked in one direction only: level 9 implies AVX-512F, but a processor with AVX-512F may
    // grade lower, for instance when the system does not save its registers.
    if (level >= 9)
    {
        EXPECT_TRUE(__builtin_cpu_supports("avx512f"));
    }
}

}  // namespace
