#pragma once

// Raw processor queries: the CPUID and XGETBV instructions. Callers decide what the bits mean.

#include <cstdint>

namespace RPlatform
{

// Runs CPUID with the leaf in EAX and the sub-leaf in ECX; out receives EAX, EBX, ECX, EDX.
void QueryCPUID(uint32_t leaf, uint32_t subLeaf, uint32_t out[4]);

// Reads extended control register `index`. Only valid once CPUID leaf 1 reports OSXSAVE
// (ECX bit 27); the instruction faults otherwise.
uint64_t ReadXGETBV(uint32_t index);

}  // namespace RPlatform
