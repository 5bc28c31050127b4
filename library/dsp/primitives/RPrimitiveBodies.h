#pragma once

// Declarations of the bodies of every entry of the primitive dispatch table, one namespace per
// instruction-set level: RPrimitives::generic, RPrimitives::avx2 and RPrimitives::avx512. Body
// files include this so that each body is checked against its entry's signature. Callers never
// name a body: they call the entry (RPrimitives.h).
//
// Which levels need a body of their own is the Bodies column of RPrimitiveList.h; a declaration
// without a definition costs nothing as long as the table does not choose it.

#include "dsp/primitives/RPrimitives.h"

#define R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) Result Name Parameters;

namespace RPrimitives::generic {
#include "dsp/primitives/RPrimitiveList.h"
}  // namespace RPrimitives::generic

namespace RPrimitives::avx2 {
#include "dsp/primitives/RPrimitiveList.h"
}  // namespace RPrimitives::avx2

namespace RPrimitives::avx512 {
#include "dsp/primitives/RPrimitiveList.h"
}  // namespace RPrimitives::avx512

#undef R_PRIMITIVE

// Helpers that several entries share across files, one per level like the bodies.
namespace RPrimitives {

// Source of the cubic position reader: `source` addresses the element in front of the first
// source sample, so that integer position j reads source[j] to source[j + 3] (the samples
// j - 1 to j + 2). With `contiguous` set, groups of consecutive positions load their neighbours
// as runs; with `indexable` also set (every position below 2^31 samples), the wider levels gather
// the neighbours of scattered positions.
struct RCubicReaderSource {
    const float* source;
    bool contiguous;
    bool indexable = false;
};

#define R_PRIMITIVE_SHARED_HELPERS                                                                   \
    /* For i < n: the Catmull-Rom read at positions[i] (32 integer, 32 fraction bits). */            \
    void CubicPositionReader(const RCubicReaderSource& reader, float* out, const int64_t* positions, \
                             int32_t n);

namespace generic {
R_PRIMITIVE_SHARED_HELPERS
}
namespace avx2 {
R_PRIMITIVE_SHARED_HELPERS
}
namespace avx512 {
R_PRIMITIVE_SHARED_HELPERS
}
#undef R_PRIMITIVE_SHARED_HELPERS

}  // namespace RPrimitives
