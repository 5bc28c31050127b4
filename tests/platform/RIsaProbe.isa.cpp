// Compiled once per instruction-set level; each copy reports what its translation unit saw.
namespace R_ISA_NS {

int IsaProbeLevel() { return R_ISA_LEVEL; }

bool IsaProbeHasAvx2()
{
#if defined(__AVX2__) && defined(__FMA__)
    return true;
#else
    return false;
#endif
}

bool IsaProbeHasAvx512()
{
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && defined(__AVX512BW__)
    return true;
#else
    return false;
#endif
}

bool IsaProbeContractsFloat()
{
    // With contraction off, a * b + c rounds twice, exactly as the formula is written.
    volatile double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = -1.0;
    double product = a * b;
    return product + c != a * b + c;
}

}  // namespace R_ISA_NS
