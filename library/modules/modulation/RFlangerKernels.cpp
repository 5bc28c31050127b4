// The flanger's sample loop, one instance per combination of five features (32 in all), so the
// loop carries no test for a feature that is off or constant over the block. Both drivers of
// RFlangerPlugin choose an instance per block; see RFlangerPlugin.h.

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

#include <immintrin.h>

#include "dsp/primitives/RPrimitives.h"
#include "modules/modulation/RFlangerPlugin.h"

namespace {

// Below this the loop's values are taken as 0: a decaying tail would otherwise reach the subnormal
// range, which costs many times the normal time per operation when the host leaves flush-to-zero
// off. It lies about 600 dB below full scale.
constexpr double kFlushBelow = 1e-30;

// The feedback sample stored in the line: clamp(v, -10, 10), NaN kept as std::clamp keeps it, and
// 0 below kFlushBelow. Without branches: the sum's sign and size vary from sample to sample.
inline float GuardFeedback(float v)
{
    const __m128 x = _mm_set_ss(v);
    const __m128 clamped = _mm_min_ss(_mm_set_ss(10.0f), _mm_max_ss(_mm_set_ss(-10.0f), x));
    const __m128 magnitude = _mm_andnot_ps(_mm_set_ss(-0.0f), x);
    const __m128 tiny = _mm_cmplt_ss(magnitude, _mm_set_ss(static_cast<float>(kFlushBelow)));
    return _mm_cvtss_f32(_mm_andnot_ps(tiny, clamped));
}

// `count` samples through `line` as its ProcessSample takes them one by one (a line of length 0
// delays by one sample), with the ring's position kept out of memory.
inline void DelaySamples(RDelayLine& line, const float* in, float* out, int32_t count)
{
    float* storage = line.GetBuffer();
    const int32_t length = std::max(line.GetLength(), 1);
    int32_t position = line.GetPosition();
    // The ring's part of the output, or of the ring the input's part, in at most two stretches.
    auto ringStretches = [&](int32_t from, int32_t n, auto&& move) {
        const int32_t first = std::min(n, length - from);
        move(storage + from, 0, first);
        move(storage, first, n - first);
    };
    if (count >= length) {
        // A line no longer than the block: the ring comes out first, then the input delayed by
        // the length, and the ring keeps the block's last `length` samples.
        ringStretches(position, length, [&](float* ring, int32_t k, int32_t n) {
            std::copy(ring, ring + n, out + k);
        });
        std::copy(in, in + (count - length), out + length);
        // Sample m of the block is stored at (position + m) mod length: the last `length` of
        // them from the position the ring ends at.
        position = static_cast<int32_t>((static_cast<int64_t>(position) + count) % length);
        ringStretches(position, length, [&](float* ring, int32_t k, int32_t n) {
            std::copy(in + count - length + k, in + count - length + k + n, ring);
        });
        line.SetPosition(position);
        return;
    }
    for (int32_t done = 0; done < count;) {
        const int32_t piece = std::min(count - done, length - position);
        float* ring = storage + position;
        for (int32_t k = 0; k < piece; ++k) {
            const float y = ring[k];
            ring[k] = in[done + k];
            out[done + k] = y;
        }
        done += piece;
        position += piece;
        if (position >= length)
            position = 0;
    }
    line.SetPosition(position);
}

// The four-point read, which the feedback loop writes out in place.
struct CubicRead {
};

}  // namespace

template <bool DryDelayed, bool SaturationOn, bool RangeGliding, bool DepthRamped, bool JetActive>
void RFlangerPlugin::ProcessFlange(RFlangerState& state, const FlangerBlockRamps& ramps, double phase,
                                   const double* bandRate, float** inputs, float** outputs, int32_t offset,
                                   int32_t samples)
{
    const int32_t channels = std::min({effectiveChannelCount, state.Channels.GetCount(), state.States.GetCount()});
    if (channels < 1 || samples < 1)
        return;
    const double width = Width.GetAppliedValue();
    // Channel c's LFO lies `width` further on than channel c - 1's.
    double channelOffsets[kMaxChannels];
    channelOffsets[0] = FirstChannelOffset(width);
    for (int32_t c = 1; c < channels; ++c)
        channelOffsets[c] = channelOffsets[c - 1] + width;
    const double minRange = MinRange.GetAppliedValue();
    const double step = state.PhaseStep;

    // The jet reads the shape per sample: the table is pinned once for the call.
    std::optional<RSignalGenerator::RTableRead> table;
    if constexpr (JetActive)
        table.emplace(Generator);

    double range = state.CurrentRange;
    double rangeStep = state.RangeStep;

    // The channels go in pairs: the feedback loops of two channels run side by side, so one
    // channel's chain from a store to its next read overlaps the other's.
    struct ChannelScratch {
        alignas(64) double delays[kPieceLength];  // the tap's delay per sample
        alignas(64) float fedInput[kPieceLength]; // what the input adds to the line
        alignas(64) float taps[kPieceLength];     // the line's output
    };
    ChannelScratch scratch[2];
    alignas(64) double filtered[kPieceLength];
    alignas(64) float delayed[kPieceLength];

    // The sweep and the line's input of channel c, in scratch `slot`.
    auto prepareChannel = [&](int32_t c, ChannelScratch& slot) {
        RFlangerChannel& channel = state.Channels[c];
        const float* in = inputs[c] + offset;
        double* modulation = slot.delays;

        // The sweep: m = clamp(lfo - 1, -2, 0), narrowed to -2 .. -2 MinRange; the tap lies m R
        // samples behind the line's base.
        double startPhase = ChannelPhase(phase + channelOffsets[c]);
        if (bandRate)
            RenderModulationBufferBand(state, c, &startPhase, bandRate, modulation, samples);
        else
            RenderModulationBuffer(state, c, startPhase, step, modulation, samples);
        VectorMultiplyAddDouble(modulation, modulation, samples, 1.0, -1.0);
        VectorClampDouble(modulation, modulation, samples, -2.0, 0.0);
        if (minRange > 1e-8)
            VectorMultiplyAddDouble(modulation, modulation, samples, 1.0 - minRange, -2.0 * minRange);

        // What the input adds to the line does not depend on the feedback: it goes through its
        // delay and filters ahead of the loop, which keeps their recurrences off the loop's chain.
        DelaySamples(channel.DelayLine, in, delayed, samples);
        for (int32_t j = 0; j < samples; ++j)
            filtered[j] = delayed[j];
        BiquadProcessDouble(LowPassSection, channel.LowPass, filtered, filtered, samples);
        BiquadProcessDouble(HighPassSection, channel.HighPass, filtered, filtered, samples);
        for (BiquadState* s : {&channel.LowPass, &channel.HighPass})
            for (double* v : {&s->x1, &s->x2, &s->y1, &s->y2})
                *v = std::fabs(*v) < kFlushBelow ? 0.0 : *v;
        for (int32_t j = 0; j < samples; ++j) {
            float fed = static_cast<float>(filtered[j]);
            if constexpr (SaturationOn)
                fed = state.Shaper.perSample(state.Shaper, channel.Shaper, fed);
            slot.fedInput[j] = fed;
        }

        // The delays, in place of the sweep: the range glide does not depend on the line.
        range = state.CurrentRange;
        rangeStep = state.RangeStep;
        for (int32_t j = 0; j < samples; ++j) {
            slot.delays[j] = modulation[j] * range;
            if constexpr (RangeGliding) {
                const double next = range + rangeStep;
                if ((rangeStep > 0.0 && next >= state.RangeTarget) || (rangeStep <= 0.0 && next < state.RangeTarget)) {
                    range = state.RangeTarget;
                    rangeStep = 0.0;
                } else {
                    range = next;
                }
            }
        }
    };

    // The feedback loops of `Count` channels from `first` on, side by side. They hold only the
    // read, the guards and the store: the read of a short delay waits for the store just before
    // it, so everything else stays out.
    auto feedbackLoops = [&]<int32_t Count>(std::integral_constant<int32_t, Count>, int32_t first, auto read) {
        RDelayBuffer* lines[Count];
        int32_t positions[Count];
        for (int32_t k = 0; k < Count; ++k) {
            lines[k] = &state.Channels[first + k].ModulatedLine;
            positions[k] = lines[k]->writePosition;
        }
        double feedback = ramps.FeedbackStart;
        for (int32_t j = 0; j < samples; ++j) {
            for (int32_t k = 0; k < Count; ++k) {
                RDelayBuffer& line = *lines[k];
                const int32_t mask = line.size - 1;
                int32_t& position = positions[k];
                line.writePosition = position;
                const float tap = read(line, scratch[k].delays[j]);
                scratch[k].taps[j] = tap;
                const float sum = static_cast<float>(feedback * tap) + scratch[k].fedInput[j];
                line.storage[position] = GuardFeedback(sum);
                position = (position + 1) & mask;
            }
            feedback += ramps.FeedbackStep;
        }
        for (int32_t k = 0; k < Count; ++k)
            lines[k]->writePosition = positions[k];
    };

    // The dry signal and the mix of channel c.
    auto finishChannel = [&](int32_t c, const ChannelScratch& slot) {
        RFlangerChannel& channel = state.Channels[c];
        const float* in = inputs[c] + offset;
        float* out = outputs[c] + offset;
        double depth = ramps.DepthStart;
        double jet = ramps.JetStart;
        double jetPhase = ramps.JetPhaseStart;
        double jetAccumulator = ChannelPhase(phase + channelOffsets[c]);
        double wet = std::clamp(depth, -1.0, 1.0);
        double dry = std::min(2.0 - std::fabs(depth), 1.0);
        if constexpr (DryDelayed)
            DelaySamples(channel.DryLine, in, delayed, samples);
        const float* drySamples = DryDelayed ? delayed : in;
        for (int32_t j = 0; j < samples; ++j) {
            double jetGain = 1.0;
            if constexpr (JetActive) {
                jetAccumulator += step;
                const double v = Generator.ValueAt(jetAccumulator + jetPhase, *table);
                jetGain = 1.0 + jet * (0.5 * v + (jet < 0.0 ? 0.5 : -0.5));
            }
            if constexpr (DepthRamped) {
                wet = std::clamp(depth, -1.0, 1.0);
                dry = std::min(2.0 - std::fabs(depth), 1.0);
            }
            out[j] = static_cast<float>(wet * slot.taps[j] * jetGain + dry * drySamples[j]);
            if constexpr (DepthRamped)
                depth += ramps.DepthStep;
            if constexpr (JetActive) {
                jet += ramps.JetStep;
                jetPhase += ramps.JetPhaseStep;
            }
        }
    };

    auto channelsWith = [&](auto read) {
        for (int32_t c = 0; c < channels; c += 2) {
            const int32_t count = std::min(channels - c, 2);
            for (int32_t k = 0; k < count; ++k)
                prepareChannel(c + k, scratch[k]);
            if constexpr (std::is_same_v<decltype(read), CubicRead>) {
                // The four-point read runs through the primitive table, one channel at a time.
                for (int32_t k = 0; k < count; ++k) {
                    RDelayBuffer& line = state.Channels[c + k].ModulatedLine;
                    double* reads = scratch[k].delays;
                    VectorMultiplyAddDouble(reads, reads, samples, 1.0, line.baseReadOffset);
                    line.writePosition =
                        FeedbackLineCubic(line.storage, line.size - 1, line.writePosition, reads,
                                          scratch[k].fedInput, scratch[k].taps, samples, ramps.FeedbackStart,
                                          ramps.FeedbackStep);
                }
            } else if (count == 2) {
                feedbackLoops(std::integral_constant<int32_t, 2>{}, c, read);
            } else {
                feedbackLoops(std::integral_constant<int32_t, 1>{}, c, read);
            }
            for (int32_t k = 0; k < count; ++k)
                finishChannel(c + k, scratch[k]);
        }
    };
    if (IsSincOn())
        channelsWith(
            [](const RDelayBuffer& b, double delay) { return RDelayBuffer::ReadSincDelayed(b, delay); });
    else
        channelsWith(CubicRead{});
    if constexpr (RangeGliding)
    {
        state.CurrentRange = range;
        state.RangeStep = rangeStep;
    }
}

namespace {

template <int32_t Index>
constexpr auto kKernelOf =
    &RFlangerPlugin::ProcessFlange<(Index & 16) != 0, (Index & 8) != 0, (Index & 4) != 0, (Index & 2) != 0,
                                   (Index & 1) != 0>;

}  // namespace

// Index = 16 DryDelayed + 8 SaturationOn + 4 RangeGliding + 2 DepthRamped + JetActive.
const RFlangerPlugin::KernelFunction RFlangerPlugin::kKernels[32] = {
#define R_FLANGER_KERNEL(i) kKernelOf<i>
    R_FLANGER_KERNEL(0),  R_FLANGER_KERNEL(1),  R_FLANGER_KERNEL(2),  R_FLANGER_KERNEL(3),  R_FLANGER_KERNEL(4),
    R_FLANGER_KERNEL(5),  R_FLANGER_KERNEL(6),  R_FLANGER_KERNEL(7),  R_FLANGER_KERNEL(8),  R_FLANGER_KERNEL(9),
    R_FLANGER_KERNEL(10), R_FLANGER_KERNEL(11), R_FLANGER_KERNEL(12), R_FLANGER_KERNEL(13), R_FLANGER_KERNEL(14),
    R_FLANGER_KERNEL(15), R_FLANGER_KERNEL(16), R_FLANGER_KERNEL(17), R_FLANGER_KERNEL(18), R_FLANGER_KERNEL(19),
    R_FLANGER_KERNEL(20), R_FLANGER_KERNEL(21), R_FLANGER_KERNEL(22), R_FLANGER_KERNEL(23), R_FLANGER_KERNEL(24),
    R_FLANGER_KERNEL(25), R_FLANGER_KERNEL(26), R_FLANGER_KERNEL(27), R_FLANGER_KERNEL(28), R_FLANGER_KERNEL(29),
    R_FLANGER_KERNEL(30), R_FLANGER_KERNEL(31),
#undef R_FLANGER_KERNEL
};
