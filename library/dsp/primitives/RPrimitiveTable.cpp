#include "dsp/primitives/RPrimitives.h"

#include <string>

#include "core/RCPUFeatureLevel.h"
#include "core/RException.h"
#include "dsp/primitives/RPrimitiveBodies.h"

namespace RPrimitives {
namespace {

// The bodies behind each Bodies tag of RPrimitiveList.h, as (generic, AVX2, AVX-512).
#define R_PRIMITIVE_BODIES_Own(Name) &generic::Name, &avx2::Name, &avx512::Name
#define R_PRIMITIVE_BODIES_Avx512UsesAvx2(Name) &generic::Name, &avx2::Name, &avx2::Name
#define R_PRIMITIVE_BODIES_Avx512UsesGeneric(Name) &generic::Name, &avx2::Name, &generic::Name
#define R_PRIMITIVE_BODIES_GenericOnly(Name) &generic::Name, &generic::Name, &generic::Name
#define R_PRIMITIVE_BODIES_MultiplyAccumulateWide(Name) \
    &generic::Name, &avx2::VectorMultiplyAccumulate, &avx512::VectorMultiplyAccumulate

template <typename Pointer>
Pointer ChooseBody(int32_t level, Pointer genericBody, Pointer avx2Body, Pointer avx512Body)
{
    if (level >= 9)
        return avx512Body;
    if (level == 8)
        return avx2Body;
    return genericBody;
}

// The AVX-512 bodies are built for the F, DQ, VL and BW subsets. The processor level only tells
// that the AVX-512 register state is enabled, which some processors (Xeon Phi) offer without BW,
// DQ or VL; those run the AVX2 bodies instead of faulting on an unknown instruction.
int32_t BodyLevel(int32_t level)
{
    if (level < 9)
        return level;
    __builtin_cpu_init();
    const bool subsets = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    return subsets ? level : 8;
}

// Entries whose bodies are not built yet, closed by a value that names no entry.
constexpr RPrimitiveId kNotBuilt[] = {
#define R_NOT_BUILT(Name) RPrimitiveId::Name,
#include "dsp/primitives/RPrimitivesNotBuilt.h"
#undef R_NOT_BUILT
    static_cast<RPrimitiveId>(-1)};

constexpr bool IsNotBuilt(RPrimitiveId id)
{
    for (RPrimitiveId entry : kNotBuilt)
        if (entry == id)
            return true;
    return false;
}

constexpr const char* kNames[] = {
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) #Name,
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
};

constexpr int32_t kIndices[] = {
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) index,
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
};

constexpr bool ListIsInTableOrder()
{
    for (int32_t i = 0; i < kPrimitiveCount; ++i)
        if (kIndices[i] != i)
            return false;
    return true;
}
static_assert(sizeof(kIndices) / sizeof(kIndices[0]) == kPrimitiveCount, "the table has 189 entries");
static_assert(ListIsInTableOrder(), "the list must give the entries in table order, without gaps");

// The body of an entry that is not built yet.
template <RPrimitiveId Id, typename Signature>
struct RNotImplementedBody;

template <RPrimitiveId Id, typename Result, typename... Parameters>
struct RNotImplementedBody<Id, Result(Parameters...)> {
    static Result Call(Parameters...) { ThrowPrimitiveNotImplemented(static_cast<int32_t>(Id)); }
};

// Per entry: the body for a level. Only the specialisation in use is instantiated, so an entry
// that is not built yet never refers to the bodies it lacks.
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies)                  \
    template <bool NotBuilt>                                                             \
    struct RBodiesOf_##Name {                                                            \
        static Pointer_##Name Get(int32_t level)                                         \
        {                                                                                \
            return ChooseBody<Pointer_##Name>(level, R_PRIMITIVE_BODIES_##Bodies(Name)); \
        }                                                                                \
    };                                                                                   \
    template <>                                                                          \
    struct RBodiesOf_##Name<true> {                                                      \
        static Pointer_##Name Get(int32_t)                                               \
        {                                                                                \
            return &RNotImplementedBody<RPrimitiveId::Name, Signature_##Name>::Call;     \
        }                                                                                \
    };                                                                                   \
    Pointer_##Name BodyOf_##Name(int32_t level)                                          \
    {                                                                                    \
        return RBodiesOf_##Name<IsNotBuilt(RPrimitiveId::Name)>::Get(level);             \
    }
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE

// Per entry: its selector. It has the entry's exact parameters and result, stores the chosen
// body (one relaxed store, no test of what was there) and passes the call on unchanged.
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies)       \
    Result Select_##Name Parameters                                           \
    {                                                                         \
        Pointer_##Name body = BodyOf_##Name(BodyLevel(GetCPUFeatureLevel())); \
        __atomic_store_n(&VectorDispatchTable.Name, body, __ATOMIC_RELAXED);  \
        return body Arguments;                                                \
    }
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE

RPrimitiveBodies MakeBodiesForLevel(int32_t level)
{
    RPrimitiveBodies bodies;
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) bodies.Name = BodyOf_##Name(level);
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
    return bodies;
}

constexpr RPrimitiveBodies kSelectors = {
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) &Select_##Name,
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
};

}  // namespace

const char* GetPrimitiveName(int32_t index)
{
    if (index < 0 || index >= kPrimitiveCount)
        return nullptr;
    return kNames[index];
}

void ThrowPrimitiveNotImplemented(int32_t index)
{
    const char* name = GetPrimitiveName(index);
    std::string message = "Primitive \"";
    message += name ? name : "?";
    message += "\" is not implemented.";
    throw RException(message.c_str(), kExceptionNotImplemented);
}

bool IsPrimitiveImplemented(int32_t index)
{
    return index >= 0 && index < kPrimitiveCount && !IsNotBuilt(static_cast<RPrimitiveId>(index));
}

const RPrimitiveBodies& GetPrimitiveBodiesForLevel(int32_t level)
{
    static const RPrimitiveBodies levels[3] = {MakeBodiesForLevel(0), MakeBodiesForLevel(8),
                                               MakeBodiesForLevel(9)};
    return levels[level >= 9 ? 2 : level == 8 ? 1 : 0];
}

const RPrimitiveBodies& GetPrimitiveSelectors()
{
    return kSelectors;
}

void ResetPrimitiveTableForTesting()
{
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) \
    __atomic_store_n(&VectorDispatchTable.Name, kSelectors.Name, __ATOMIC_RELAXED);
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
}

}  // namespace RPrimitives

// Every entry starts at its selector: constant initialisation, no code runs at load.
constinit RPrimitives::RPrimitiveTable VectorDispatchTable = {
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) &RPrimitives::Select_##Name,
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
};
