#pragma once

// The primitive dispatch table: every vectorised block primitive of the framework, reached by
// name. Each entry (listed once, with its formula, in RPrimitiveList.h) has a generic body (SSE2),
// an AVX2 body (with FMA) and an AVX-512 body that compute the same results; the wider bodies may
// differ in the last bit where they fuse a multiplication with an addition.
//
// Calling: write the entry's name, e.g. VectorClamp(dst, src, count, lo, hi). That loads the
// entry's pointer and calls it. Every entry starts at a selector of its own; the first call, from
// any thread (the audio thread included), asks GetCPUFeatureLevel, stores the chosen body in the
// entry and passes the call on, so later calls go straight to the body. The table needs no
// set-up and takes no lock: concurrent first calls each store the same body.
//
// The bodies keep no state and allocate nothing; any number of threads may run them at once on
// separate buffers.

#include <cstdint>

struct RBiquad;
struct BiquadState;
struct FourthOrderCoefficients;
struct FourthOrderState;
struct RWaveshaper;
struct WaveshaperState;

// The owner's pointer to the data of an 8192-point shape table (with one guard entry before it
// and two after it). The readers load the data pointer once per call, so the owner may swap
// tables between calls.
using RShapeTableRef = const float* const*;

// A curve segment's coefficient record: a row of doubles that the envelope model fills.
using RSegmentRecord = const double*;

// A waveshaper block kernel: (shaper, state, in, out, count); in and out may be the same array.
using WaveshaperKernel = void (*)(RWaveshaper& shaper, WaveshaperState& state, const float* in, float* out,
                                  int32_t count);

namespace RPrimitives {

// Function types and pointer types of the entries: RPrimitives::Signature_X and Pointer_X.
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) \
    using Signature_##Name = Result Parameters;                         \
    using Pointer_##Name = Signature_##Name*;
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE

// The position of each entry in the table.
enum class RPrimitiveId : int32_t {
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) Name = index,
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
};

inline constexpr int32_t kPrimitiveCount = 189;

// The table itself: one function pointer per entry, in table order. Every access is a relaxed
// atomic load or store (__atomic builtins, which are always expanded inline, so code built for one
// instruction set never shares an out-of-line accessor with another); a pointer is all an entry
// holds, so there is nothing else to order.
struct RPrimitiveTable {
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) Pointer_##Name Name;
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
};

// The bodies one processor level runs, as plain pointers in table order.
struct RPrimitiveBodies {
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) Pointer_##Name Name;
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
};

// The name of an entry ("VectorClamp"), or null for a position outside the table.
const char* GetPrimitiveName(int32_t index);

// Whether the entry at a position has its bodies; an entry that has not calls a stub that raises
// RException "Primitive \"Name\" is not implemented." (ThrowPrimitiveNotImplemented).
bool IsPrimitiveImplemented(int32_t index);
[[noreturn]] void ThrowPrimitiveNotImplemented(int32_t index);

// Test and benchmark hooks; nothing in the product calls them.
//
// The bodies that the selectors choose at a processor level: level 9 and above the AVX-512
// bodies, level 8 the AVX2 bodies, below 8 the generic ones (an entry that shares another
// level's body shows that body). Only call the bodies of a level the processor supports.
const RPrimitiveBodies& GetPrimitiveBodiesForLevel(int32_t level);

// Returns every entry to its selector, so that the next call through each entry chooses again
// (for instance after ForceCPUFeatureLevelForTesting). Not synchronised with callers: use it
// only while no other thread calls primitives.
void ResetPrimitiveTableForTesting();

// The address an unbound entry holds: its own selector.
const RPrimitiveBodies& GetPrimitiveSelectors();

}  // namespace RPrimitives

// The process-wide table. Callers use the named entries below rather than the table.
extern RPrimitives::RPrimitiveTable VectorDispatchTable;

// One callable per entry with the entry's name, parameters and result: Name(arguments) loads the
// entry and calls it. Each is a constant object rather than a function, so that argument-dependent
// lookup never pits it against a body of the same name: inside namespace RPrimitives::<level> an
// unqualified Name(...) is that level's own body, and ::Name(...) goes through the table. The call
// operator is always inlined, so code compiled for one instruction set never supplies a shared
// out-of-line copy to another.
#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies)                    \
    struct RPrimitiveEntry_##Name {                                                        \
        [[gnu::always_inline]] Result operator() Parameters const                          \
        {                                                                                  \
            return __atomic_load_n(&VectorDispatchTable.Name, __ATOMIC_RELAXED) Arguments; \
        }                                                                                  \
    };                                                                                     \
    inline constexpr RPrimitiveEntry_##Name Name{};
#include "dsp/primitives/RPrimitiveList.h"
#undef R_PRIMITIVE
