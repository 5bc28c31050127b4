#include "platform/RPlatformVector.h"

#include <atomic>

namespace RPlatform {

namespace generic { extern const RPlatformVectorBodies kPlatformVectorBodies; }
namespace avx2 { extern const RPlatformVectorBodies kPlatformVectorBodies; }
namespace avx512 { extern const RPlatformVectorBodies kPlatformVectorBodies; }

const RPlatformVectorBodies& GetPlatformVectorBodiesForLevel(int32_t level)
{
    if (level >= 9)
        return avx512::kPlatformVectorBodies;
    if (level >= 8)
        return avx2::kPlatformVectorBodies;
    return generic::kPlatformVectorBodies;
}

namespace {

std::atomic<RFeatureLevelSource> levelSource{nullptr};

// The chosen bodies, resolved on the first call from any thread once the level source is known
// (the generic bodies until then, unremembered). Concurrent first calls store the same pointer,
// so a relaxed atomic is all it takes.
const RPlatformVectorBodies* ChosenBodies()
{
    static const RPlatformVectorBodies* chosen = nullptr;
    const RPlatformVectorBodies* bodies = __atomic_load_n(&chosen, __ATOMIC_RELAXED);
    if (!bodies)
    {
        const RFeatureLevelSource source = levelSource.load(std::memory_order_acquire);
        if (!source)
            return &GetPlatformVectorBodiesForLevel(0);
        bodies = &GetPlatformVectorBodiesForLevel(source());
        __atomic_store_n(&chosen, bodies, __ATOMIC_RELAXED);
    }
    return bodies;
}

} // namespace

void SetVectorFeatureLevelSource(RFeatureLevelSource source)
{
    levelSource.store(source, std::memory_order_release);
}

void VectorSquareInPlace(float* v, int32_t count)
{
    ChosenBodies()->squareInPlace(v, count);
}

void VectorMultiplyConstantInPlace(float* v, int32_t count, float factor)
{
    ChosenBodies()->multiplyConstantInPlace(v, count, factor);
}

void VectorExpInPlace(float* v, int32_t count)
{
    ChosenBodies()->expInPlace(v, count);
}

void VectorAddInPlace(float* dst, const float* src, int32_t count)
{
    ChosenBodies()->addInPlace(dst, src, count);
}

float VectorMaximum(const float* v, int32_t count)
{
    return ChosenBodies()->maximum(v, count);
}

float VectorMaximumAbsolute(const float* v, int32_t count)
{
    return ChosenBodies()->maximumAbsolute(v, count);
}

} // namespace RPlatform
