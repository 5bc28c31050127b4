#include "platform/RProcessorQuery.h"

#include <cpuid.h>

namespace RPlatform
{

void QueryCPUID(uint32_t leaf, uint32_t subLeaf, uint32_t out[4])
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, subLeaf, eax, ebx, ecx, edx);
    out[0] = eax;
    out[1] = ebx;
    out[2] = ecx;
    out[3] = edx;
}

uint64_t ReadXGETBV(uint32_t index)
{
    uint32_t eax = 0, edx = 0;
    // The xgetbv mnemonic needs -mxsave; the encoded bytes work with any flags.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(index));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

}  // namespace RPlatform
