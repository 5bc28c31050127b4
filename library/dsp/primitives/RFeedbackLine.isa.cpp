// A delay line fed back through its own four-point tap, as the flanger runs it. Compiled once per
// instruction-set level. The recurrence runs through the line, so the vector levels take eight
// samples at once only where none of the eight reads a sample stored within the same eight (the
// tap lies at least eight samples behind); elsewhere they step sample by sample like the generic
// level. The eight read their points with plain loads where they share one distance (a slow
// sweep), else with gathers.

#include <cmath>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

namespace {

// One sample of the line: the read at `read` samples ahead of `position` around the ring, the
// store at `position`. Returns the tap.
inline float FeedbackLineSample(float* line, int32_t mask, int32_t position, double read, const float fed,
                                float gain, float& stored)
{
    const int32_t whole = static_cast<int32_t>(read);
    const float t = static_cast<float>(read - whole);
    const int32_t k = position + whole;
    const float u = 1.0f - t;
    const float w0 = -0.5f * t * u * u;
    const float w1 = 1.0f + t * t * (1.5f * t - 2.5f);
    const float w2 = t * (0.5f + t * (2.0f - 1.5f * t));
    const float w3 = -0.5f * t * t * u;
    const float older = w0 * line[(k - 1) & mask] + w1 * line[k & mask] + w2 * line[(k + 1) & mask];
    const float newest = line[(k + 2) & mask];
    const float sum = (gain * older + fed) + (gain * w3) * newest;
    // Clamp with not-a-number kept (as std::clamp keeps it), then flush the tiny values.
    const float clamped = sum < -10.0f ? -10.0f : (10.0f < sum ? 10.0f : sum);
    stored = std::fabs(sum) < 1e-30f ? 0.0f : clamped;
    line[position & mask] = stored;
    return older + w3 * newest;
}

}  // namespace

int32_t FeedbackLineCubic(float* line, int32_t mask, int32_t position, const double* reads, const float* fed,
                          float* taps, int32_t count, double gain, double gainStep)
{
    int32_t i = 0;
#if R_ISA_LEVEL >= 8
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i masks = _mm256_set1_epi32(mask);
    // The first read relative to the chunk's first store must lie in [lane, size - 4]: then no
    // point of lane j's read is one the chunk stores before lane j.
    const __m256i lastSafe = _mm256_set1_epi32(mask - 3);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 limit = _mm256_set1_ps(10.0f);
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (; i + 8 <= count; i += 8) {
        const int32_t p = position + i;
        const __m256d xLow = _mm256_loadu_pd(reads + i);
        const __m256d xHigh = _mm256_loadu_pd(reads + i + 4);
        const __m128i wholeLow = _mm256_cvttpd_epi32(xLow);
        const __m128i wholeHigh = _mm256_cvttpd_epi32(xHigh);
        const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(xHigh, _mm256_cvtepi32_pd(wholeHigh))),
                                         _mm256_cvtpd_ps(_mm256_sub_pd(xLow, _mm256_cvtepi32_pd(wholeLow))));
        const __m256i whole = _mm256_set_m128i(wholeHigh, wholeLow);
        const __m256i relative =
            _mm256_and_si256(_mm256_add_epi32(_mm256_add_epi32(whole, lane), _mm256_set1_epi32(-1)), masks);
        const __m256i unsafe =
            _mm256_or_si256(_mm256_cmpgt_epi32(lane, relative), _mm256_cmpgt_epi32(relative, lastSafe));
        if (!_mm256_testz_si256(unsafe, unsafe)) {
            for (int32_t j = i; j < i + 8; ++j) {
                float stored;
                taps[j] = FeedbackLineSample(line, mask, position + j, reads[j], fed[j],
                                             static_cast<float>(gain + j * gainStep), stored);
            }
            continue;
        }
        const __m256i k0 = _mm256_add_epi32(relative, _mm256_set1_epi32(p));
        // A slow sweep reads eight neighbours at the same distance: four plain loads then serve
        // where the ring does not wrap within them, else the points are gathered.
        __m256 p0, p1, p2, p3;
        const int32_t start = _mm256_cvtsi256_si32(k0) & mask;
        const __m256i same =
            _mm256_cmpeq_epi32(whole, _mm256_permutevar8x32_epi32(whole, _mm256_setzero_si256()));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(same)) == 0xff && start + 11 <= mask + 1) {
            p0 = _mm256_loadu_ps(line + start);
            p1 = _mm256_loadu_ps(line + start + 1);
            p2 = _mm256_loadu_ps(line + start + 2);
            p3 = _mm256_loadu_ps(line + start + 3);
        } else {
            const __m256i one32 = _mm256_set1_epi32(1);
            const __m256i k1 = _mm256_add_epi32(k0, one32);
            const __m256i k2 = _mm256_add_epi32(k1, one32);
            const __m256i k3 = _mm256_add_epi32(k2, one32);
            p0 = _mm256_i32gather_ps(line, _mm256_and_si256(k0, masks), 4);
            p1 = _mm256_i32gather_ps(line, _mm256_and_si256(k1, masks), 4);
            p2 = _mm256_i32gather_ps(line, _mm256_and_si256(k2, masks), 4);
            p3 = _mm256_i32gather_ps(line, _mm256_and_si256(k3, masks), 4);
        }
        const __m256 u = _mm256_sub_ps(one, t);
        const __m256 tt = _mm256_mul_ps(t, t);
        const __m256 w0 = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(-0.5f), t), _mm256_mul_ps(u, u));
        const __m256 w1 = _mm256_add_ps(
            one,
            _mm256_mul_ps(tt, _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), t), _mm256_set1_ps(2.5f))));
        const __m256 w2 = _mm256_mul_ps(
            t, _mm256_add_ps(half, _mm256_mul_ps(t, _mm256_sub_ps(_mm256_set1_ps(2.0f),
                                                                  _mm256_mul_ps(_mm256_set1_ps(1.5f), t)))));
        const __m256 w3 = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(-0.5f), tt), u);
        const __m256 older =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w0, p0), _mm256_mul_ps(w1, p1)), _mm256_mul_ps(w2, p2));
        const __m256d ramp = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
        const __m256d stepV = _mm256_set1_pd(gainStep);
        const __m256d gainLow =
            _mm256_add_pd(_mm256_set1_pd(gain + i * gainStep), _mm256_mul_pd(ramp, stepV));
        const __m256d gainHigh =
            _mm256_add_pd(_mm256_set1_pd(gain + (i + 4) * gainStep), _mm256_mul_pd(ramp, stepV));
        const __m256 g = _mm256_set_m128(_mm256_cvtpd_ps(gainHigh), _mm256_cvtpd_ps(gainLow));
        _mm256_storeu_ps(taps + i, _mm256_add_ps(older, _mm256_mul_ps(w3, p3)));
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(g, older), _mm256_loadu_ps(fed + i)),
                                         _mm256_mul_ps(_mm256_mul_ps(g, w3), p3));
        // max(-10, x) and min(10, .) pass not-a-number on as their second operand.
        const __m256 clamped =
            _mm256_min_ps(limit, _mm256_max_ps(_mm256_sub_ps(_mm256_setzero_ps(), limit), sum));
        const __m256 small = _mm256_cmp_ps(_mm256_andnot_ps(sign, sum), tiny, _CMP_LT_OQ);
        const __m256 stored = _mm256_andnot_ps(small, clamped);
        const int32_t at = p & mask;
        if (at + 8 <= mask + 1) {
            _mm256_storeu_ps(line + at, stored);
        } else {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, stored);
            for (int32_t j = 0; j < 8; ++j)
                line[(p + j) & mask] = lanes[j];
        }
    }
#endif
    for (; i < count; ++i) {
        float stored;
        taps[i] = FeedbackLineSample(line, mask, position + i, reads[i], fed[i],
                                     static_cast<float>(gain + i * gainStep), stored);
    }
    return (position + count) & mask;
}

}  // namespace RPrimitives::R_ISA_NS
