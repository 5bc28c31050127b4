/*
 * Calls the same probes in three namespaces, one per instruction-set level, and compares what each
 * reports with what that level should have been built with.
 */
#include <gtest/gtest.h>

// Declared by hand, so the names must match the definitions in RIsaProbe.isa.cpp or the test does
// not link.
#define R_DECLARE_PROBE(ns)        \
    namespace ns {                 \
    int IsaProbeLevel();           \
    bool IsaProbeHasAvx2();        \
    bool IsaProbeHasAvx512();      \
    bool IsaProbeContractsFloat(); \
    }
R_DECLARE_PROBE(generic)
R_DECLARE_PROBE(avx2)
R_DECLARE_PROBE(avx512)

TEST(IsaCompilation, EachLevelIsItsOwnTranslationUnitWithItsFlags)
{
    EXPECT_EQ(generic::IsaProbeLevel(), 0);
    EXPECT_FALSE(generic::IsaProbeHasAvx2());
    EXPECT_FALSE(generic::IsaProbeHasAvx512());
    EXPECT_FALSE(generic::IsaProbeContractsFloat());

    // Code built for AVX2 may use its instructions anywhere, even in these small probes, so they
    // run only where the CPU has them.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        EXPECT_EQ(avx2::IsaProbeLevel(), 8);
        EXPECT_TRUE(avx2::IsaProbeHasAvx2());
        EXPECT_FALSE(avx2::IsaProbeHasAvx512());
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")) {
        EXPECT_EQ(avx512::IsaProbeLevel(), 9);
        EXPECT_TRUE(avx512::IsaProbeHasAvx2());
        EXPECT_TRUE(avx512::IsaProbeHasAvx512());
    }
}
