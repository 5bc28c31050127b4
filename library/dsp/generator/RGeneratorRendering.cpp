// Mode 0 of the signal generator: one cycle from the basic shapes, the layers, the phase
// operations, harmonics of the cycle, the two transforms, smoothing and the output stages.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/RScratchBuffer.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "dsp/generator/RSignalGenerator.h"
#include "dsp/primitives/RPrimitives.h"

namespace {

constexpr int32_t N = RSignalGenerator::kTableLength;
constexpr int32_t kMask = N - 1;
// Layer depths below this are off; at or above the upper one a layer hides what lies beneath.
constexpr double kLayerOff = 0.00001;
constexpr double kLayerFull = 0.99999;
constexpr double kOff = 1e-10;

// Linear read of a cycle at 0 <= p < 8192, the next sample taken circularly.
inline float ReadCycle(const float* row, double p)
{
    const int32_t j = static_cast<int32_t>(p);
    const float f = static_cast<float>(p - j);
    const float a = row[j & kMask];
    return a + (row[(j + 1) & kMask] - a) * f;
}

void Mix(float* a, const float* layer, double depth)
{
    VectorWeightedSum(a, a, layer, N, static_cast<float>(1.0 - depth), static_cast<float>(depth));
}

float MaximumMagnitude(const float* v, int32_t count)
{
    float peak = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

void Copy(float* dst, const float* src) { std::memcpy(dst, src, sizeof(float) * N); }

void Rotate(float* a, float* b, double phase)
{
    int64_t n = std::llround(phase * N);
    // Wrapped with a floor modulo, so phases of any size and sign rotate by their fraction.
    n %= N;
    if (n < 0)
        n += N;
    if (n == 0)
        return;
    Copy(b, a);
    for (int32_t i = 0; i < N; ++i)
        a[i] = b[(i - n) & kMask];
}

void Skew(float* a, float* b, double skew)
{
    Copy(b, a);
    const double t = std::pow(3.0, skew);
    for (int32_t i = 0; i < N; ++i) {
        const double u = i / 8191.0;
        const float y = static_cast<float>(2.0 * (t - 1.0) * u * u * u - 3.0 * (t - 1.0) * u * u + t * u);
        // Beyond a skew of 1 the cubic leaves 0..1: the read stays inside the cycle.
        a[i] = ReadCycle(b, std::clamp(static_cast<double>(y) * 8191.0, 0.0, 8191.0));
    }
}

void FullSkew(float* a, float* b, double fullSkew)
{
    Copy(b, a);
    const double q = std::pow(10.0, std::fabs(fullSkew));
    for (int32_t i = 0; i < N; ++i) {
        const double u = i / 8191.0;
        const double p = fullSkew > 0.0 ? std::pow(u, q) * 8191.0 : 8191.0 - std::pow(1.0 - u, q) * 8191.0;
        a[i] = ReadCycle(b, std::clamp(p, 0.0, 8191.0));
    }
}

// The first half of the cycle stretched onto 4096 + h samples, the second onto the rest.
void Halve(float* a, float* b, double halve)
{
    const int32_t h = static_cast<int32_t>(std::clamp(halve, -1.0, 1.0) * 4094.0);
    if (h == 0)
        return;
    Copy(b, a);
    const int32_t m = 4096 + h;
    a[0] = b[0];
    const double firstStep = 4095.0 / (m - 1);
    double p = firstStep;
    for (int32_t d = 1; d <= m - 2; ++d, p += firstStep)
        a[d] = ReadCycle(b, std::min(p, 4095.0));
    a[m - 1] = b[4095];
    a[m] = b[4096];
    const double secondStep = 4095.0 / (4095 - h);
    p = secondStep;
    for (int32_t d = 1; d <= 4094 - h; ++d, p += secondStep)
        a[m + d] = ReadCycle(b, 4096.0 + std::min(p, 4095.0));
    a[N - 1] = b[N - 1];
}

void AddHarmonics(float* a, float* b, const RGeneratorSynthesisSettings& settings, double fundamental)
{
    Copy(b, a);
    if (std::fabs(fundamental - 1.0) >= kOff)
        VectorMultiplyAdd(a, a, N, static_cast<float>(fundamental), 0.0f);
    for (int32_t h = 2; h <= 8; ++h) {
        const float level = static_cast<float>(settings.HarmonicLevels[h - 2]);
        if (std::fabs(settings.HarmonicLevels[h - 2]) < kOff)
            continue;
        double phi = std::fmod(settings.HarmonicPhases[h - 2], 1.0);
        if (std::fabs(phi) >= kOff) {
            if (phi < 0.0)
                phi += 1.0;
            const double p0 = phi * N;
            const int32_t whole = static_cast<int32_t>(p0);
            const float f = static_cast<float>(p0 - whole);
            for (int32_t i = 0; i < N; ++i) {
                const int32_t j = whole + i * h;
                const float x = b[j & kMask];
                a[i] += level * (x + (b[(j + 1) & kMask] - x) * f);
            }
        } else {
            for (int32_t i = 0; i < N; ++i)
                a[i] += level * b[(i * h) & kMask];
        }
    }
}

}  // namespace

void RSignalGenerator::RenderSteps(const RGeneratorSynthesisSettings& settings, float* out, double depth) const
{
    const RGeneratorShapeSettings& shape = ShapeSettings;
    const int32_t n = std::min(shape.StepItemCount, 32);
    if (n < 1) {
        std::fill(out, out + N, 0.0f);
        return;
    }
    int32_t start = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t end = static_cast<int32_t>((k + 1) * 8192.0 / n);
        const int32_t length = end - start;
        const float v = static_cast<float>(settings.StepValues[k] * depth);
        const int32_t type = shape.StepTypes[k];
        float* item = out + start;
        if (type < 1 || type >= RGeneratorShapes::kCurveShapeCount) {
            std::fill(item, item + length, v);
        } else {
            const float* curve = RGeneratorShapes::GetCurveShape(type);
            for (int32_t j = 0; j < length; ++j) {
                const float c = curve[(j * 1024) / length];
                item[j] = shape.StepBaseLowest ? c * (v + 1.0f) - 1.0f : c * v;
            }
        }
        start = end;
    }
}

void RSignalGenerator::RenderShape(float* out, RGeneratorSynthesisSettings& settings, bool final)
{
    RGeneratorShapeSettings& shape = ShapeSettings;
    if (!final && !previewCurves)
        previewCurves = std::make_unique<RCurveSet>();  // a preview runs off the audio thread
    RCurveSet& curves = final ? finalCurves : *previewCurves;
    // A preview runs on another thread while the final render may run: it keeps a work space
    // of its own, and the final render takes the generator's reserved block.
    std::optional<RScratchScope> pooled;
    float* a = nullptr;
    if (final) {
        pooled.emplace(renderScratch, 3 * N * static_cast<int64_t>(sizeof(float)));
        a = pooled->As<float>();
    } else {
        previewScratch.resize(static_cast<size_t>(3 * N));
        a = previewScratch.data();
    }
    float* b = a + N;
    float* d = b + N;

    // Basic shape position (always corrected and reported, even when a layer hides the shape).
    settings.ShapeValue = std::clamp(settings.ShapeValue, 0.0, 15.0);
    int32_t k = static_cast<int32_t>(settings.ShapeValue);
    double f = settings.ShapeValue - k;
    if (k >= 15) {
        k = 14;
        f = 1.0;
    }
    ShapeFraction = f;

    if (!shape.CustomSample)
        settings.CustomSampleDepth = 0.0;
    const double e = settings.EnvelopeDepth;
    const double s = settings.StepDepth;
    const double c = settings.CustomSampleDepth;
    if (c >= kLayerFull) {
        Copy(a, shape.GetCustomSampleTable());
    } else {
        if (s >= kLayerFull) {
            RenderSteps(settings, a, s);
        } else {
            if (e >= kLayerFull || e >= kLayerOff)
                shape.Envelope.BuildSegments(curves.Envelope, false, false);
            if (e >= kLayerFull) {
                curves.Envelope.RenderRamp(a, 0.0, 1.0 / N, N);
            } else {
                VectorWeightedSum(a, RGeneratorShapes::GetBasicShape(k), RGeneratorShapes::GetBasicShape(k + 1), N,
                                  static_cast<float>(1.0 - f), static_cast<float>(f));
                if (e >= kLayerOff) {
                    curves.Envelope.RenderRamp(b, 0.0, 1.0 / N, N);
                    Mix(a, b, e);
                }
            }
            if (s >= kLayerOff) {
                RenderSteps(settings, b, s);
                Mix(a, b, s);
            }
        }
        if (c >= kLayerOff)
            Mix(a, shape.GetCustomSampleTable(), c);
    }

    if (std::fabs(settings.Phase) >= kOff)
        Rotate(a, b, settings.Phase);
    if (std::fabs(settings.Skew) >= kOff)
        Skew(a, b, settings.Skew);
    if (std::fabs(settings.FullSkew) >= kOff)
        FullSkew(a, b, settings.FullSkew);
    if (std::fabs(settings.Halve) >= kOff)
        Halve(a, b, settings.Halve);
    if (std::any_of(std::begin(settings.HarmonicLevels), std::end(settings.HarmonicLevels),
                    [](double level) { return std::fabs(level) >= kOff; }))
        AddHarmonics(a, b, settings, shape.Fundamental);

    if (shape.TransformEnable) {
        Copy(b, a);
        shape.Transform.BuildSegments(curves.Transform, false, false);
        curves.Transform.RenderRamp(d, 0.0, 1.0 / 8191.0, N);
        VectorClamp(d, d, N, 0.0f, 1.0f);
        for (int32_t i = 0; i < N; ++i) {
            float p = d[i] * 8192.0f;
            if (p >= 8192.0f)
                p -= 8192.0f;
            a[i] = ReadCycle(b, p);
        }
    }

    if (settings.Smoothness > kOff) {
        RLockGuard guard(SmootherLock);
        if (SmoothingReady.load(std::memory_order_acquire)) {
            Smoother.Configure(std::clamp(settings.Smoothness * 256.0, 1.0, 256.0), 0.0);
            Smoother.SmoothCircular(a, a, N, true);
        } else {
            // Only a render that may not allocate (the audio thread) meets the smoother unsized:
            // this cycle goes out unsmoothed and the user-interface thread sizes the smoother and
            // has the cycle rendered again.
            RequestSmoothing();
        }
    }

    if (Normalize) {
        const float peak = MaximumMagnitude(a, N);
        // The gain never exceeds 10, so a nearly silent cycle is not blown up to full scale.
        VectorMultiplyAdd(out, a, N, 1.0f / std::max(peak, 0.1f), 0.0f);
    } else {
        Copy(out, a);
    }

    if (shape.AmplitudeTransformEnable) {
        shape.AmplitudeTransform.BuildSegments(curves.AmplitudeTransform, false, false);
        for (int32_t i = 0; i < N; ++i)
            out[i] = static_cast<float>(curves.AmplitudeTransform.GetValue(out[i]));
    }

    if (settings.PostEnable) {
        const float scale = static_cast<float>(settings.PostScale);
        VectorMultiplyAdd(out, out, N, scale, static_cast<float>(settings.PostAdd * (1.0 + settings.PostScale)));
        if (settings.PostWrap) {
            for (int32_t i = 0; i < N; ++i)
                out[i] -= 2.0f * std::nearbyint(out[i] * 0.5f);
        } else {
            VectorClamp(out, out, N, -1.0f, 1.0f);
        }
    }

    if (Invert)
        VectorNegateInPlace(out, N);
}
