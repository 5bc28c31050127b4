#include "core/RCPUFeatureLevel.h"

#include <atomic>

#include "platform/RPlatformVector.h"
#include "platform/RProcessorQuery.h"

namespace
{

class RHardwareRegisterSource final : public RCPURegisterSource
{
public:
    RCPUIDRegisters QueryCPUID(uint32_t leaf, uint32_t subLeaf) override
    {
        uint32_t r[4];
        RPlatform::QueryCPUID(leaf, subLeaf, r);
        return {r[0], r[1], r[2], r[3]};
    }

    uint64_t ReadXGETBV(uint32_t index) override { return RPlatform::ReadXGETBV(index); }
};

RHardwareRegisterSource hardwareSource;
std::atomic<RCPURegisterSource*> registerSource{&hardwareSource};

// -1 until the first call has climbed the ladder (or a test forced a level).
std::atomic<int32_t> cachedLevel{-1};

// The platform's vector routines pick their bodies by this level but may not ask the runtime
// themselves (the platform layer includes nothing above it): they get the function at load.
const bool platformVectorLevelInstalled = [] {
    RPlatform::SetVectorFeatureLevelSource(&GetCPUFeatureLevel);
    return true;
}();

bool AllSet(uint32_t value, uint32_t mask) { return (value & mask) == mask; }

}  // namespace

int32_t ComputeCPUFeatureLevel(RCPURegisterSource& source)
{
    if (source.QueryCPUID(0, 0).eax == 0)
        return 0;

    const RCPUIDRegisters leaf1 = source.QueryCPUID(1, 0);
    if (!AllSet(leaf1.edx, 0x3808001u))  // x87, CMOV, MMX, FXSR, SSE
        return 0;
    if (!AllSet(leaf1.edx, 1u << 26))  // SSE2
        return 1;
    if (!AllSet(leaf1.ecx, 1u << 0))  // SSE3
        return 2;
    if (!AllSet(leaf1.ecx, 1u << 9))  // SSSE3
        return 3;
    if (!AllSet(leaf1.ecx, 1u << 19))  // SSE4.1
        return 4;
    if (!AllSet(leaf1.ecx, 0x900000u))  // SSE4.2 and POPCNT
        return 5;

    // AVX needs the system to save the XMM and YMM state as well; XGETBV may only run once
    // OSXSAVE says the system has enabled it.
    if (!AllSet(leaf1.ecx, 1u << 27))
        return 6;
    const uint64_t enabledState = source.ReadXGETBV(0);
    if ((enabledState & 0x6u) != 0x6u)
        return 6;
    if (!AllSet(leaf1.ecx, 1u << 28))
        return 6;

    // The AVX2 bodies are built with fused multiply-add as well, so AVX2 counts only with FMA
    // (leaf 1, ECX bit 12); every known AVX2 processor has both.
    if (!AllSet(source.QueryCPUID(7, 0).ebx, 1u << 5) || !AllSet(leaf1.ecx, 1u << 12))
        return 7;

    // AVX-512: the processor must support the opmask and upper-ZMM state components and the
    // system must save them.
    if (!AllSet(source.QueryCPUID(13, 0).eax, 0x60u))
        return 8;
    if ((enabledState & 0x60u) != 0x60u)
        return 8;
    return 9;
}

int32_t GetCPUFeatureLevel()
{
    const int32_t cached = cachedLevel.load(std::memory_order_acquire);
    if (cached >= 0)
        return cached;
    // The level is climbed locally and published once, so a thread that asks while another is
    // still climbing never sees (and binds its primitives to) a partial level.
    const int32_t level = ComputeCPUFeatureLevel(*registerSource.load(std::memory_order_acquire));
    cachedLevel.store(level, std::memory_order_release);
    return level;
}

void SetCPURegisterSourceForTesting(RCPURegisterSource* source)
{
    registerSource.store(source ? source : &hardwareSource, std::memory_order_release);
    cachedLevel.store(-1, std::memory_order_release);
}

void ForceCPUFeatureLevelForTesting(int32_t level)
{
    if (level > 9)
        level = 9;
    cachedLevel.store(level < 0 ? -1 : level, std::memory_order_release);
}
