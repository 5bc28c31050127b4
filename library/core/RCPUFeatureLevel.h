#pragma once

// The processor feature level: one grade from 0 to 9 of what the processor and the operating
// system support. The dispatched primitives pick their AVX-512 body at level 9, their AVX2 body
// (which also uses FMA) at level 8 and the generic body below 8.
//
// Any thread may call GetCPUFeatureLevel. The first call climbs the ladder of CPUID and XGETBV
// tests; concurrent first calls climb the same ladder and store the same values, so no lock is
// taken. Every later call returns the cached level.

#include <cstdint>

int32_t GetCPUFeatureLevel();

// The registers one CPUID query returns.
struct RCPUIDRegisters
{
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// Where the ladder reads its registers from: the processor itself, or a test's fed values.
class RCPURegisterSource
{
public:
    virtual ~RCPURegisterSource() = default;
    virtual RCPUIDRegisters QueryCPUID(uint32_t leaf, uint32_t subLeaf) = 0;
    // The extended control register; only called once the processor reports OSXSAVE.
    virtual uint64_t ReadXGETBV(uint32_t index) = 0;
};

// The ladder itself over a register source, without touching the cache. Returns 0 to 9.
int32_t ComputeCPUFeatureLevel(RCPURegisterSource& source);

// Test-only hooks; nothing else calls them. They are not synchronised with dispatch: call them
// while no other thread is choosing a primitive body.
//
// Makes GetCPUFeatureLevel read its registers from `source` (borrowed; null restores the
// processor) and forgets the cached level, so the next call climbs again.
void SetCPURegisterSourceForTesting(RCPURegisterSource* source);
// Makes GetCPUFeatureLevel return `level` (0 to 9) from now on; -1 forgets the forced value so
// the next call climbs the ladder again.
void ForceCPUFeatureLevelForTesting(int32_t level);
