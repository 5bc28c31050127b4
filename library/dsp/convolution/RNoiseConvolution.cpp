#include "dsp/convolution/RNoiseConvolution.h"

#include "core/RRandom48.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitives.h"
#include "dsp/spectral/RSignalBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

bool Apart(double a, double b)
{
    return !(std::fabs(a - b) < 1e-10);
}

// The cutoff of a sweep step, kept where the section is stable whatever the settings say.
double LimitCutoff(double frequency, double sampleRate)
{
    return std::clamp(frequency, 1.0, 0.499 * sampleRate);
}

// Runs a filter whose cutoff moves every 256 samples along cutoffAt(position in 0 .. 1).
template <typename Cutoff>
void Sweep(float* r, int32_t n, int type, double q, double sampleRate, Cutoff cutoffAt)
{
    RBiquad section;
    BiquadState state;
    q = std::max(q, 0.01);  // a Q of 0 gives no filter at all
    for (int32_t o = 0; o < n; o += 256) {
        RBiquad::Setup(section, type, 0.0, LimitCutoff(cutoffAt(static_cast<double>(o) / n), sampleRate),
                       sampleRate, q);
        BiquadProcess(section, state, r + o, r + o, std::min(256, n - o));
    }
}

}  // namespace

bool RNoiseResponse::DiffersFrom(const RNoiseResponse& o) const
{
    return length != o.length || seed != o.seed || Apart(shape, o.shape) ||
           Apart(lowPassFrequency, o.lowPassFrequency) || Apart(lowPassQ, o.lowPassQ) ||
           Apart(lowPassCurve, o.lowPassCurve) || Apart(highPassFrequency, o.highPassFrequency) ||
           Apart(highPassQ, o.highPassQ) || Apart(highPassCurve, o.highPassCurve);
}

void GenerateNoiseResponse(const RNoiseResponse& p, double sampleRate, float* r)
{
    const int32_t n = std::clamp(p.length, 1, kMaxNoiseResponseLength);
    const float e = static_cast<float>(std::exp2(2.0 * p.shape));
    const double ln1000 = std::log(0.001);
    uint64_t state = p.seed;
    r[0] = 0;
    for (int32_t i = 1; i < n; ++i) {
        state = RRandom48::Step(state);
        const auto x = static_cast<uint32_t>(state >> 16);
        const double b = x == 0xFFFFFFFFu ? -1.0 : 2.0 * x / 4294967295.0 - 1.0;
        const double envelope = e >= 1e-8f ? std::exp(ln1000 * std::pow(static_cast<double>(i) / n, e))
                                           : std::exp(ln1000 / n * i);
        r[i] = static_cast<float>(b * envelope);
    }

    // Scaled so that neither the peak nor the energy exceeds what a unit peak would give.
    float peak = 0;
    double energy = 0;
    for (int32_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(r[i]));
        energy += static_cast<double>(r[i]) * r[i];
    }
    const float root = static_cast<float>(std::sqrt(energy));
    const float factor = peak >= 1e-10f ? 1.0f / (std::max(root / (peak * peak), 1.0f) * peak) : 2.0f;
    for (int32_t i = 0; i < n; ++i)
        r[i] *= factor;

    if (p.lowPassFrequency < 19999.9999) {
        const float g = static_cast<float>(std::pow(10.0, p.lowPassCurve));
        const double top = std::log(20000.0);
        const double end = std::log(std::max(p.lowPassFrequency, 1.0));
        Sweep(r, n, kBiquadLowPass, p.lowPassQ, sampleRate,
              [&](double t) { return std::exp(top - std::pow(t, g) * (top - end)); });
    }
    if (p.highPassFrequency > 20.0001) {
        const float g = static_cast<float>(std::pow(10.0, p.highPassCurve));
        const double bottom = std::log(20.0);
        const double end = std::log(p.highPassFrequency);
        Sweep(r, n, kBiquadHighPass, p.highPassQ, sampleRate,
              [&](double t) { return std::exp(bottom + std::pow(t, g) * (end - bottom)); });
    }
}

RNoiseConvolution::RNoiseConvolution() : RSwitchingConvolver(3) {}

RNoiseConvolution::~RNoiseConvolution()
{
    StopRebuild();
}

bool RNoiseConvolution::Configure(const RNoiseResponse& response, double sampleRate)
{
    RNoiseResponse next = response;
    // A length that rounds to no sample still gets one (silent) sample to convolve with.
    next.length = std::clamp(next.length, 1, kMaxNoiseResponseLength);
    const bool changed = next.DiffersFrom(requested) || Apart(sampleRate, requestedRate);
    // Offline a reset followed by a change, or by one still waiting for the builder, starts the
    // new response from silence at once, as a new engine would.
    const bool waiting = handOverPending || builderBusy.load(std::memory_order_acquire);
    const bool setUp =
        builtLength < 1 || Apart(builtRate, sampleRate) || (Offline && silenced && (changed || waiting));
    requested = next;
    requestedRate = sampleRate;
    if (setUp) {
        // No job may read `building` while it is replaced.
        StopRebuild();
        builderBusy.store(false, std::memory_order_relaxed);
        handOverPending = false;
        building = requested;
        buildingRate = sampleRate;
        SetFormat(1, sampleRate, true);
        builtLength = requested.length;
        builtRate = sampleRate;
    } else if (changed) {
        handOverPending = true;
    }
    return changed;
}

void RNoiseConvolution::Reset()
{
    // The built response stays: a job that builds the next one keeps `building` and hands its
    // engine over as always.
    Silence();
    silenced = true;
}

void RNoiseConvolution::ProcessChannel(const float* in, float* out, int32_t count)
{
    Process(&in, &out, count);
}

void RNoiseConvolution::Process(const float* const* in, float* const* out, int32_t count)
{
    silenced = false;
    if (handOverPending && !builderBusy.load(std::memory_order_acquire)) {
        building = requested;
        buildingRate = requestedRate;
        handOverPending = false;
        builderBusy.store(true, std::memory_order_relaxed);
        RequestRebuild();  // publishes `building` to the job it queues
    }
    RSwitchingConvolver::Process(in, out, count);
}

void RNoiseConvolution::PrepareKernels(RConvolutionEngine& engine)
{
    struct Release {
        std::atomic<bool>& busy;
        ~Release() { busy.store(false, std::memory_order_release); }
    } release{builderBusy};
    RSignalBuffer response;
    response.Resize(std::clamp(building.length, 1, kMaxNoiseResponseLength));
    GenerateNoiseResponse(building, buildingRate, response.Data());
    for (auto& kernel : engine.kernels)
        kernel->Initialize(response.Data(), response.Size());
}
