/*
 * Smooths a curve by a varying amount: each smoother processes the whole input into its own row of
 * a shared buffer, then each output point mixes two neighbouring rows. The row position comes from
 * the envelope and is cached until the envelope, the point count or the smoother list calls for a
 * new one. Processing and list changes hold the same lock from start to end, since they share the
 * smoothers, rows and positions.
 */
#include "dsp/analyzer/RSmoothingBank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

void RSmoothingBank::SetWidths(double minimum, double maximum)
{
    // Clamping first keeps d / c at 1 or more, so the logarithm below cannot be negative.
    const double c = std::max(minimum, 1.0);
    const double d = std::max(maximum, c);
    RLockGuard guard(lock);
    if (std::fabs(d - maximumWidth) < 1e-10 && std::fabs(c - minimumWidth) < 1e-10)
        return;
    maximumWidth = d;
    minimumWidth = c;
    // Roughly one step per doubling of width: 4 to 32 gives n = 3 and four smoothers, whose widths
    // are 4, 7.1, 16.4 and 32.
    const int32_t n = static_cast<int32_t>(std::ceil(std::log2(d / c)));
    if (n > 0) {
        smoothers.resize(static_cast<size_t>(n) + 1);
        for (int32_t i = 0; i <= n; ++i) {
            // Resizing adds null entries; existing smoothers are kept and reconfigured, so their
            // grown buffers remain in use.
            if (!smoothers[i])
                smoothers[i] = std::make_unique<RGaussianSmoother>(1);
            const double t = static_cast<double>(i) * i / (static_cast<double>(n) * n);
            smoothers[i]->Configure(c + (d - c) * t, 0.0);
        }
    } else if (c > 1.0) {
        smoothers.resize(1);
        if (!smoothers[0])
            smoothers[0] = std::make_unique<RGaussianSmoother>(1);
        smoothers[0]->Configure(c, 0.0);
    } else {
        smoothers.clear();
    }
    // Cached positions are scaled by the number of smoothers, so a changed list makes them stale.
    positionCount = -1;
    segments.Clear();
}

void RSmoothingBank::Resize(int32_t count, bool shrink)
{
    RLockGuard guard(lock);
    const size_t n = static_cast<size_t>(std::max(count, 0));
    if (n < smoothers.size()) {
        if (shrink)
            smoothers.resize(n);
        return;
    }
    while (smoothers.size() < n)
        smoothers.push_back(std::make_unique<RGaussianSmoother>(1));
    positionCount = -1;
}

void RSmoothingBank::Truncate(int32_t count, bool forgetOnly)
{
    RLockGuard guard(lock);
    const size_t n = static_cast<size_t>(std::max(count, 0));
    // A shorter list is left alone, as resizing it upwards would add null entries.
    if (smoothers.size() < n)
        return;
    if (forgetOnly)
        for (size_t i = n; i < smoothers.size(); ++i)
            static_cast<void>(smoothers[i].release());
    smoothers.resize(n);
    smoothers.shrink_to_fit();
    positionCount = -1;
}

int32_t RSmoothingBank::GetSmootherCount()
{
    RLockGuard guard(lock);
    return static_cast<int32_t>(smoothers.size());
}

// The index is not checked and must lie below the current smoother count.
double RSmoothingBank::GetSmootherWidth(int32_t index)
{
    RLockGuard guard(lock);
    return smoothers[static_cast<size_t>(index)]->GetWidth();
}

void RSmoothingBank::ProcessMaximum(const float* in, float* out, int32_t count)
{
    Process(in, out, count, true, false);
}

void RSmoothingBank::ProcessAverage(const float* in, float* out, int32_t count, bool allowFFT)
{
    Process(in, out, count, false, allowFFT);
}

void RSmoothingBank::Run(RGaussianSmoother& smoother, const float* in, float* out, int32_t count,
                         bool maximum, bool allowFFT)
{
    if (maximum)
        smoother.SmoothMaximum(in, out, count);
    else
        smoother.SmoothAverage(in, out, count, allowFFT);
}

void RSmoothingBank::Process(const float* in, float* out, int32_t count, bool maximum, bool allowFFT)
{
    if (count <= 0)
        return;
    RLockGuard guard(lock);
    const int32_t s = static_cast<int32_t>(smoothers.size());
    if (s == 0) {
        if (in != out)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    if (s == 1) {
        Run(*smoothers[0], in, out, count, maximum, allowFFT);
        return;
    }

    // Widened before multiplying, so the product is not formed in 32 bits.
    const size_t needed = static_cast<size_t>(count) * static_cast<size_t>(s);
    if (outputs.size() < needed)
        outputs.resize(needed);
    if (positions.size() < static_cast<size_t>(count))
        positions.resize(std::bit_ceil(static_cast<size_t>(count)));

    const bool rebuilt = Envelope.BuildSegments(segments, true, false);
    if (rebuilt || count != positionCount) {
        // The ramp puts the last point at x = 1: 1024 points step by 1/1023. Short curves take a
        // step of 1, which avoids dividing by zero for a single point.
        const double step = count < 3 ? 1.0 : 1.0 / (count - 1);
        segments.RenderRamp(positions.data(), 0.0, step, count);
        const float scale = static_cast<float>(s - 1);
        // Squaring favours the narrow end: with four smoothers, an envelope value of 0.5 gives
        // 0.25 * 3 = 0.75, a mix of one quarter of row 0 and three quarters of row 1.
        for (int32_t j = 0; j < count; ++j)
            positions[j] = positions[j] * positions[j] * scale;
        positionCount = count;
    }

    // All rows are finished before out is written, because in may be the same array.
    for (int32_t i = 0; i < s; ++i)
        Run(*smoothers[i], in, outputs.data() + static_cast<size_t>(i) * count, count, maximum,
            allowFFT);

    const auto value = [&](int32_t smoother, int32_t j) {
        return outputs[static_cast<size_t>(smoother) * count + j];
    };
    for (int32_t j = 0; j < count; ++j) {
        const float t = positions[j];
        const int32_t w = static_cast<int32_t>(std::floor(t));
        if (w < 0 || std::isnan(t)) {
            out[j] = value(0, j);
        } else if (w < s - 1) {
            const float f = t - static_cast<float>(w);
            out[j] = value(w, j) + f * (value(w + 1, j) - value(w, j));
        } else {
            // At the top position there is no wider row to blend with, so the last one is used
            // alone.
            out[j] = value(s - 1, j);
        }
    }
}
