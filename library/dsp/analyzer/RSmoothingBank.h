#pragma once

// RSmoothingBank: frequency smoothing of display curves whose width varies along the curve. It
// holds Gaussian smoothers of widths growing quadratically from a minimum to a maximum; every
// smoother runs over the whole curve and each point blends the two smoothers that its position
// on the blend envelope picks (0 the narrowest, 1 the widest, squared so the narrow end wins).
//
// Owner: the spectrum analyzer (the curve layers hold a pointer). Threads: SetWidths, Resize and
// Truncate run on the settings thread (a state load on the host's thread) while the editor may be
// smoothing, so every operation takes the bank's lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLock.h"
#include "dsp/analyzer/RGaussianSmoother.h"
#include "dsp/envelope/REnvelope.h"

class RSmoothingBank {
public:
    RSmoothingBank() = default;
    RSmoothingBank(const RSmoothingBank&) = delete;
    RSmoothingBank& operator=(const RSmoothingBank&) = delete;

    // Smoothers for widths from max(minimum, 1) to max(maximum, that); nothing changes when both
    // equal the last values (within 1e-10). Equal widths above 1 give one smoother, widths at or
    // below 1 none (the bank copies).
    void SetWidths(double minimum, double maximum);

    // Smooth count values; in and out may be the same array. The average allows the smoothers'
    // FFT path with allowFFT.
    void ProcessMaximum(const float* in, float* out, int32_t count);
    void ProcessAverage(const float* in, float* out, int32_t count, bool allowFFT);

    // List maintenance: Resize appends smoothers of width 1 or, with shrink, deletes the surplus;
    // Truncate drops the smoothers from count on (forgetOnly keeps them alive for their owner).
    void Resize(int32_t count, bool shrink);
    void Truncate(int32_t count, bool forgetOnly);

    int32_t GetSmootherCount();
    // Width of smoother i (narrowest first); the caller holds no reference across changes.
    double GetSmootherWidth(int32_t index);

    // The blend envelope (X 0..1 across the curve, Y 0..1); the analyzer's SmoothnessEnv.
    REnvelope Envelope;

private:
    void Process(const float* in, float* out, int32_t count, bool maximum, bool allowFFT);
    void Run(RGaussianSmoother& smoother, const float* in, float* out, int32_t count, bool maximum,
             bool allowFFT);

    std::vector<std::unique_ptr<RGaussianSmoother>> smoothers;
    double maximumWidth = -1.0;
    double minimumWidth = -1.0;
    RCurveSegments segments;
    std::vector<float> positions;
    int32_t positionCount = -1;
    std::vector<float> outputs;  // one count-value buffer per smoother, grown only
    RCriticalSection lock;
};
