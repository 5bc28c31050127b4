// One second-order section run over several lines at once: every line in place with its own
// history and the section's shared coefficients, the lines side by side in the vector lanes
// (a feedback network's lines, each shelved the same way). Compiled once per instruction-set
// level; a piece of each line is turned sample-major into a double work area, stepped there
// one sample for all lanes at a time, and turned back. The generic level runs the lines one
// after another through the one-line body.

#include <algorithm>

#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

namespace {

constexpr int32_t kLinesPiece = 64;
constexpr double kLinesLimit = 100000.0;

// Lines first .. first + n - 1 (n <= kLanesD); the lanes past n run on zeros and are dropped.
void ProcessLaneGroup(const RBiquad& s, BiquadState* const* states, float* const* lines, int32_t first,
                      int32_t n, int32_t count)
{
    alignas(64) double x1[kLanesD] = {}, x2[kLanesD] = {}, y1[kLanesD] = {}, y2[kLanesD] = {};
    for (int32_t l = 0; l < n; ++l) {
        const BiquadState& st = *states[first + l];
        x1[l] = st.x1;
        x2[l] = st.x2;
        y1[l] = st.y1;
        y2[l] = st.y2;
    }
    VD vx1 = LoadD(x1), vx2 = LoadD(x2), vy1 = LoadD(y1), vy2 = LoadD(y2);
    const VD b0 = Like(vx1, s.b0), b1 = Like(vx1, s.b1), b2 = Like(vx1, s.b2);
    const VD a1 = Like(vx1, s.negA1), a2 = Like(vx1, s.negA2);
    const VD high = Like(vx1, kLinesLimit), low = Like(vx1, -kLinesLimit);
    alignas(64) double work[kLinesPiece * kLanesD] = {};
    for (int32_t start = 0; start < count; start += kLinesPiece) {
        const int32_t m = std::min(kLinesPiece, count - start);
        for (int32_t l = 0; l < n; ++l) {
            const float* line = lines[first + l] + start;
            for (int32_t i = 0; i < m; ++i)
                work[i * kLanesD + l] = line[i];
        }
        for (int32_t i = 0; i < m; ++i) {
            const VD x = LoadD(work + i * kLanesD);
            // b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2, summed left to right as the scalar step does;
            // not-a-number passes the limits as it does there.
            VD y = MulAdd(b1, vx1, Mul(b0, x));
            y = MulAdd(b2, vx2, y);
            y = MulAdd(a1, vy1, y);
            y = MulAdd(a2, vy2, y);
            y = Max(low, Min(high, y));
            vx2 = vx1;
            vx1 = x;
            vy2 = vy1;
            vy1 = y;
            StoreD(work + i * kLanesD, y);
        }
        for (int32_t l = 0; l < n; ++l) {
            float* line = lines[first + l] + start;
            for (int32_t i = 0; i < m; ++i)
                line[i] = static_cast<float>(work[i * kLanesD + l]);
        }
    }
    StoreD(x1, vx1);
    StoreD(x2, vx2);
    StoreD(y1, vy1);
    StoreD(y2, vy2);
    for (int32_t l = 0; l < n; ++l) {
        BiquadState& st = *states[first + l];
        st.x1 = x1[l];
        st.x2 = x2[l];
        st.y1 = y1[l];
        st.y2 = y2[l];
    }
}

}  // namespace

void BiquadProcessLines(const RBiquad& section, BiquadState* const* states, float* const* lines,
                        int32_t lineCount, int32_t count)
{
    if (count <= 0)
        return;
    // Two lanes gain nothing over the one-line body's two-sample steps.
    if constexpr (kLanesD <= 2) {
        for (int32_t l = 0; l < lineCount; ++l)
            BiquadProcess(section, *states[l], lines[l], lines[l], count);
        return;
    }
    for (int32_t first = 0; first < lineCount; first += kLanesD)
        ProcessLaneGroup(section, states, lines, first, std::min(kLanesD, lineCount - first), count);
}

}  // namespace RPrimitives::R_ISA_NS
