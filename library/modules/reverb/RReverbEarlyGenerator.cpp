/*
 * Produces the early reflections of a reverb from a set of taps with a time and a level each.
 * ComputeTaps turns the controls into a delay and a gain per tap; Process sends each channel
 * either through one shared line with many reads or through one delay line per tap, wired
 * according to the mode. The result then goes through the module's output and tail stages, and a
 * level factor is returned for the caller to use. Setup has to run first, since it creates the
 * lines and filter states. When real-time processing needs a larger ring, Process requests it from
 * the module.
 */
#include "modules/reverb/RReverbEarlyGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/RRandom48.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/reverb/RBriskReverbPlugin.h"

namespace {

constexpr double kDecibelToLn = 0.11512925464970228;  // ln 10 / 20

// A stored tap value as the processing may use it: not-a-number counts as 0, the rest is held
// in [low, 1].
double SafeTapValue(double value, double low)
{
    // Tested first, because clamping not-a-number returns it unchanged, and the later conversion
    // to an integer delay would be undefined.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, low, 1.0);
}

}  // namespace

// Starts the taps at full time and zero level. The applied values are set as well as the defaults,
// because ComputeTaps reads the applied ones; until levels are given, the gains come out as 0.
RReverbEarlyGenerator::RReverbEarlyGenerator()
{
    for (int32_t set = 0; set < kTapSetCount; ++set)
    {
        for (int32_t k = 0; k < kTapCount; ++k)
        {
            RDoubleValue& time = TapTimes[set][k].GetValue();
            time.SetRange(0.0, 1.0);
            time.SetDefault(1.0);
            RDoubleValue& level = TapLevels[set][k].GetValue();
            level.SetRange(0.0, 1.0);
            level.SetDefault(0.0);
            TapTimes[set][k].SetAppliedValue(1.0);
            TapLevels[set][k].SetAppliedValue(0.0);
        }
    }
}

// Builds lines and states for the larger of the two channel counts, so either can be processed
// afterwards. It allocates, so it does not belong on the audio thread.
void RReverbEarlyGenerator::Setup(RBriskReverbPlugin& module, uint64_t& seed)
{
    const int32_t channels = std::max(module.effectiveChannelCount, std::max(module.channelCount, 0));
    ModulationLines.Setup(channels, module.MaxModulationDepth);
    // The caller's seed is advanced in place, so the next user of it starts from another random
    // value.
    seed = RRandom48::Step(seed);
    const uint32_t h = static_cast<uint32_t>(seed >> 16);
    // Maps the 32 bits to a phase from 0 up to but not including 1: 0x80000000 gives 0.5. The
    // highest value is folded to 0.
    ModulationLines.phase = h == 0xffffffffu ? 0.0 : h * (1.0 / 4294967296.0);
    HighPassStates.assign(static_cast<size_t>(channels), BiquadState{});
    LowPassStates.assign(static_cast<size_t>(channels), BiquadState{});

    // Lines are rebuilt from silence; the direct lines get room for their longest length up
    // front (a block chunk plus one second), so that "Direct" never allocates while it runs.
    PredelayLines = std::vector<RVariableDelayLine>(static_cast<size_t>(channels));
    module.ReservePredelay(PredelayE, PredelayLines);
    DirectLines = std::vector<RDelayLine>(static_cast<size_t>(channels));
    // Covers the length ProcessDirect asks for, one chunk plus 1 plus the whole samples of the
    // length, as long as the length is at most one second. A longer range would need more room
    // here.
    const int32_t longestDirect = kDirectChunk + 2 + static_cast<int32_t>(module.internalSampleRate);
    for (RDelayLine& line : DirectLines)
        line.Reserve(static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(2 * longestDirect))));
    // Every tap line holds what the current taps need (a line the taps do not use now gets a
    // minimal ring): later growth comes from the ring job in real time.
    const bool tapLinesUsed = Switch.GetState() && std::clamp(ModeE.GetIndex(), 0, kModeCount - 1) != kDirect;
    const double lengthSamples = LengthE.GetAppliedValue() * module.internalSampleRate;
    int32_t delays[kTapSetCount][kTapCount];
    float gains[kTapCount];
    int32_t taps[kTapSetCount] = {0, 0};
    // Only the delays are wanted; the gains are overwritten by the second set and dropped. With
    // the lines unused both counts stay 0.
    for (int32_t set = 0; tapLinesUsed && set < kTapSetCount; ++set)
        taps[set] = ComputeTaps(set, lengthSamples, delays[set], gains);
    for (int32_t k = 0; k < kTapCount; ++k)
    {
        TapLines[k] = std::vector<RDelayLine>(static_cast<size_t>(channels));
        TapSpares[k].Resize(channels);
        for (int32_t ch = 0; ch < channels; ++ch)
        {
            // Even channels use set 0 and odd ones set 1, or all use set 0 in mono. Process
            // chooses in the same way, and the two must agree or a line is sized for the wrong
            // tap.
            const int32_t set = MonophonicE.GetState() ? 0 : (ch & 1);
            // Entries past the tap count were never written, so the test has to come before the
            // read.
            const int32_t longest = k < taps[set] ? delays[set][k] : 1;
            // Twice the delay, rounded up to a power of two: 1000 samples give 2048, an unused
            // line gives 2.
            TapLines[k][static_cast<size_t>(ch)].Reserve(
                static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(2 * std::max(longest, 1)))));
        }
    }
}

// Silences the direct and the tap lines but not the modulation or predelay lines, which do not
// depend on the mode.
void RReverbEarlyGenerator::ClearLines()
{
    for (RDelayLine& line : DirectLines)
        line.Clear();
    for (std::vector<RDelayLine>& lines : TapLines)
        for (RDelayLine& line : lines)
            line.Clear();
}

void RReverbEarlyGenerator::SetTapDelay(int32_t tap, int32_t channel, int32_t delay, bool offline, bool& queue)
{
    RDelayLine& line = TapLines[tap][static_cast<size_t>(channel)];
    // When the line cannot take the new delay yet, it keeps the length it has, so the tap goes on
    // at its former delay until a later block succeeds.
    if (PrepareTapLine(line, TapSpares[tap][channel], delay, offline, queue))
        line.SetDelay(delay);
    else if (line.GetLength() < 1)
        line.SetDelay(1);  // the set-up's ring holds a line of one sample until the larger one comes
}

// Writes a delay in samples and a signed gain per tap and returns how many taps are in use;
// entries beyond that count are left unwritten. The gains stay within -1 and 1, which the feedback
// structures rely on.
int32_t RReverbEarlyGenerator::ComputeTaps(int32_t tapSet, double lengthSamples, int32_t* delays,
                                           float* gains) const
{
    const double complexity = ComplexityE.GetAppliedValue();
    // A fractional complexity fades the last tap in: 2.3 gives three taps with weights 1, 1 and
    // 0.3. Not-a-number gives one tap, whose weight becomes 0 below because the comparison in
    // std::max fails.
    const double c = std::isnan(complexity) ? 1.0 : std::clamp(std::ceil(complexity), 0.0, double(kTapCount));
    const int32_t taps = static_cast<int32_t>(c);
    const double decay = DecayE.GetAppliedValue();
    const double deform = DeformE.GetAppliedValue();
    // The constant is ln 4, so the exponent is 4 to the power of -deform. A deform of 1 moves a
    // time of 0.5 to about 0.84, and -1 moves it to 0.0625; 0 and 1 stay where they are.
    const double exponent = std::exp(-deform * 1.3862943611198906);
    const double length = std::isfinite(lengthSamples) ? std::max(lengthSamples, 0.0) : 0.0;
    for (int32_t k = 0; k < taps; ++k)
    {
        double t = SafeTapValue(TapTimes[tapSet][k].GetAppliedValue(), 0.0);
        if (std::fabs(deform) >= 1e-10)
            t = std::pow(t, exponent);
        // At least one sample, because a feedback line has to read an older sample than the one it
        // writes.
        delays[k] = std::max(1, static_cast<int32_t>(std::rint(t * length)));
        double w = std::min(1.0, std::max(0.0, complexity - k)) * SafeTapValue(TapLevels[tapSet][k].GetAppliedValue(), -1.0);
        // Negative decay lowers late taps: at -12 dB a tap at time 0.5 loses 6 dB, one at 0
        // nothing. Positive decay lowers early taps instead and leaves a tap at time 1 untouched.
        // The time used is the deformed one.
        if (decay < -1e-10)
            w *= std::exp(t * decay * kDecibelToLn);
        else if (decay > 1e-10)
            w *= std::exp((1.0 - t) * decay * -kDecibelToLn);
        gains[k] = static_cast<float>(w);
    }
    return taps;
}

// Processes one block and returns the smallest level factor among the channels, so that a single
// factor can serve them together without changing their balance. The factor is not applied to the
// output here.
double RReverbEarlyGenerator::Process(RBriskReverbPlugin& module, float* const* input, float** output,
                                      float** mixScratch, double* phases, int32_t count)
{
    // Never more channels than Setup made lines for.
    const int32_t channels = std::min(module.effectiveChannelCount, static_cast<int32_t>(DirectLines.size()));
    const int32_t mode = std::clamp(ModeE.GetIndex(), 0, kModeCount - 1);
    // The modes use the same lines in different ways, so what one mode left behind would sound
    // wrong in the next.
    if (mode != LastMode && channels >= 1)
        ClearLines();
    LastMode = mode;

    // The modulated signal is in mixScratch only if the call reports true; otherwise the original
    // input stays in use.
    if (ModulationE.GetState() &&
        module.ModulateGeneratorInput(ModulationLines, ModulationDepthE, ModulationRateE, input, mixScratch, phases,
                                      count))
        input = mixScratch;

    const double lengthSamples = LengthE.GetAppliedValue() * module.internalSampleRate;
    const bool offline = (module.processingFlags & RAudioPlugin::kOffline) != 0;
    bool queue = false;  // a line asked the ring job for a ring
    double factor = 1.7e308;
    int32_t delays[kTapCount];
    float gains[kTapCount];
    for (int32_t ch = 0; ch < channels; ++ch)
    {
        const int32_t tapSet = MonophonicE.GetState() ? 0 : (ch & 1);
        // Computed anew for each channel, because the sets can differ and the two reverb modes
        // scale `gains` in place.
        const int32_t taps = ComputeTaps(tapSet, lengthSamples, delays, gains);
        if (mode == kDirect)
            factor = std::min(factor, ProcessDirect(ch, input[ch], output[ch], count, taps, delays, gains,
                                                    lengthSamples, offline));
        else
            ProcessTapLines(mode, ch, input[ch], output[ch], count, taps, delays, gains, factor, offline, queue);
    }
    // Asked once after the loop, however many lines need a ring.
    if (queue)
        module.WantRingJob();

    module.ProcessGeneratorOutput(PanoramaE, WideningE, InvertE, output, count);
    module.ProcessGeneratorTail(PredelayE, PredelayLines, HPE, HPEF, HPEQ, HighPassStates.data(), LPE, LPEF, LPEQ,
                                LowPassStates.data(), output, count);
    return factor;
}

// Reads the taps from one line and sums them with their gains, without feedback. The returned
// factor is one over the root of the summed squared gains: four taps of gain 1 give 0.5. The floor
// of 1e-10 avoids a division by zero when the taps are silent.
double RReverbEarlyGenerator::ProcessDirect(int32_t channel, const float* x, float* y, int32_t count, int32_t taps,
                                            const int32_t* delays, const float* gains, double lengthSamples,
                                            bool offline)
{
    double energy = 0.0;
    for (int32_t k = 0; k < taps; ++k)
        energy += static_cast<double>(gains[k]) * gains[k];
    const double factor = 1.0 / std::sqrt(std::max(energy, 1e-10));

    // The line holds one chunk plus the longest tap: every read of a chunk finds its sample.
    RDelayLine& line = DirectLines[static_cast<size_t>(channel)];
    // The set-up gave the line room for its longest length: this does not allocate.
    const int32_t delay = kDirectChunk + 1 + static_cast<int32_t>(std::floor(std::min(lengthSamples, 1e8)));
    // In real time a length that would need memory is not applied, and the line keeps its present
    // one.
    if (offline || !line.SetDelayAllocates(delay))
        line.SetDelay(delay);
    const int32_t length = line.GetLength();
    float* ring = line.GetBuffer();
    int32_t position = line.GetPosition();
    for (int32_t offset = 0; offset < count; offset += kDirectChunk)
    {
        const int32_t n = std::min(kDirectChunk, count - offset);
        // The chunk and every tap's read are at most two runs of the ring, split where it wraps
        // (the line is longer than a chunk), so each run is one vector operation.
        const int32_t toEnd = std::min(n, length - position);
        // The chunk is written before the taps are read, so a delay shorter than a chunk finds its
        // samples. Copying before `out` is cleared also allows x and y to be the same buffer.
        std::memcpy(ring + position, x + offset, sizeof(float) * static_cast<size_t>(toEnd));
        std::memcpy(ring, x + offset + toEnd, sizeof(float) * static_cast<size_t>(n - toEnd));
        // In a ring of 1000 at position 990, a chunk of 32 puts 10 samples at the end and 22 at
        // the start, leaving position 22.
        position = toEnd < n ? n - toEnd : (position + n == length ? 0 : position + n);
        float* out = y + offset;
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
        // Four taps at a time, in runs that none of the four wraps within (the sum of each
        // sample is the same as tap after tap).
        int32_t k = 0;
        for (; k + 4 <= taps; k += 4)
        {
            int32_t starts[4];
            for (int32_t j = 0; j < 4; ++j)
            {
                // Steps back over the chunk just written and then by the delay: position 22, a
                // chunk of 32 and a delay of 100 give -110, which wraps to 890 in a ring of 1000.
                // That is 100 before the chunk's start at 990.
                int32_t r = position - n - delays[k + j];
                // A loop and not one addition, since the line may have kept a shorter length than
                // the delay asks for.
                while (r < 0)
                    r += length;
                starts[j] = r;
            }
            for (int32_t done = 0; done < n;)
            {
                int32_t run = n - done;
                const float* sources[4];
                for (int32_t j = 0; j < 4; ++j)
                {
                    const int32_t at = starts[j] + done < length ? starts[j] + done : starts[j] + done - length;
                    // The shortest distance to the ring's end among the four limits the run, so
                    // all four sources are contiguous for it.
                    run = std::min(run, length - at);
                    sources[j] = ring + at;
                }
                VectorMultiplyAccumulateFour(out + done, sources, gains + k, run);
                done += run;
            }
        }
        // The up to three taps left over, each as one run to the ring's end and one from its
        // start.
        for (; k < taps; ++k)
        {
            const float w = gains[k];
            int32_t r = position - n - delays[k];
            while (r < 0)
                r += length;
            const int32_t first = std::min(n, length - r);
            VectorMultiplyAccumulate(out, ring + r, first, w);
            VectorMultiplyAccumulate(out + first, ring, n - first, w);
        }
    }
    // The ring was written through its raw pointer, so the line has to be told where the next
    // block goes on.
    line.SetPosition(position);
    return factor;
}

// Runs one channel through a structure of separate tap lines and lowers `factor` to this mode's
// level factor if that is smaller. Line lengths and positions are held in local arrays for the
// loops and the positions are written back at the end.
void RReverbEarlyGenerator::ProcessTapLines(int32_t mode, int32_t channel, const float* x, float* y, int32_t count,
                                            int32_t taps, const int32_t* delays, float* gains, double& factor,
                                            bool offline, bool& queue)
{
    // Ring access of tap line k: z is the sample at the write position (written d_k samples
    // ago); feeding overwrites it and advances.
    float* rings[kTapCount];
    int32_t positions[kTapCount];
    int32_t lengths[kTapCount];
    for (int32_t k = 0; k < taps; ++k)
    {
        SetTapDelay(k, channel, delays[k], offline, queue);
        RDelayLine& line = TapLines[k][static_cast<size_t>(channel)];
        rings[k] = line.GetBuffer();
        positions[k] = line.GetPosition();
        // The line's real length counts and not delays[k], because a refused delay change leaves
        // them different.
        lengths[k] = line.GetLength();
    }
    const auto z = [&](int32_t k) { return rings[k][positions[k]]; };
    const auto feed = [&](int32_t k, float v) {
        // Overwrites the sample z(k) returns, so z(k) has to be read first for the same step.
        rings[k][positions[k]] = v;
        positions[k] = positions[k] + 1 == lengths[k] ? 0 : positions[k] + 1;
    };

    switch (mode)
    {
    case kDiffuser:
        // A chain of all-pass filters: each tap works on the output of the one before, so the
        // block is copied once and then changed in place. All-passes keep the energy, hence the
        // factor 1.
        std::memcpy(y, x, sizeof(float) * static_cast<size_t>(count));
        for (int32_t k = 0; k < taps; ++k)
        {
            const float a = 0.5f * gains[k];
            for (int32_t i = 0; i < count; ++i)
            {
                const float zk = z(k);
                const float v = y[i] - a * zk;
                y[i] = a * v + zk;
                feed(k, v);
            }
        }
        factor = std::min(factor, 1.0);
        break;
    case kRoom:
        // The same all-passes side by side, each fed from x and added to y. As x is read again for
        // each tap, y must be a different buffer.
        std::memset(y, 0, sizeof(float) * static_cast<size_t>(count));
        for (int32_t k = 0; k < taps; ++k)
        {
            const float a = 0.5f * gains[k];
            for (int32_t i = 0; i < count; ++i)
            {
                const float zk = z(k);
                const float v = x[i] - a * zk;
                y[i] += a * v + zk;
                feed(k, v);
            }
        }
        // The sum of n equally strong parts is scaled by 1 / sqrt(n): four taps give 0.5. No taps
        // counts as one.
        factor = std::min(factor, 1.0 / std::sqrt(static_cast<double>(std::max(taps, 1))));
        break;
    case kReverb1:
    case kReverb2:
    {
        double energy = 0.0;
        for (int32_t k = 0; k < taps; ++k)
        {
            // Keeps the feedback at 0.9 or below, so the loops die away and 1 - w2 is at least
            // about 0.19, never 0.
            gains[k] *= 0.9f;
            const double w2 = static_cast<double>(gains[k]) * gains[k];
            // The energy of a decaying echo series, w2 / (1 - w2): a gain of 0.9 gives about 4.26,
            // so a single tap gets a factor of about 0.48.
            energy += 1.0 / (1.0 - w2) - 1.0;
        }
        factor = std::min(factor, 1.0 / std::sqrt(std::max(energy, 1e-10)));
        if (mode == kReverb1)
        {
            std::memset(y, 0, sizeof(float) * static_cast<size_t>(count));
            // Independent loops: each line is fed the input plus its own output, so the taps can
            // be run one after the other.
            for (int32_t k = 0; k < taps; ++k)
            {
                const float w = gains[k];
                for (int32_t i = 0; i < count; ++i)
                {
                    const float r = w * z(k);
                    y[i] += r;
                    feed(k, x[i] + r);
                }
            }
            break;
        }
        float r[kTapCount];
        for (int32_t i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int32_t k = 0; k < taps; ++k)
            {
                // The outputs are collected for the whole sample before a line is fed, because
                // each line needs the old output of another.
                r[k] = gains[k] * z(k);
                sum += r[k];
            }
            y[i] = sum;
            for (int32_t k = 0; k < taps; ++k)
                feed(k, x[i] + r[k == 0 ? taps - 1 : k - 1]);
        }
        if (taps == 0)
            std::memset(y, 0, sizeof(float) * static_cast<size_t>(count));
        break;
    }
    case kCanyon:
    {
        float e[kTapCount];
        float s[kTapCount];
        // Only the sign of a gain is used in this mode; the strength is fixed at 0.5, so tap
        // levels and decay do not shape it.
        for (int32_t k = 0; k < taps; ++k)
            e[k] = gains[k] >= 0.0f ? 0.5f : -0.5f;
        for (int32_t i = 0; i < count; ++i)
        {
            float u = x[i];
            for (int32_t k = 0; k < taps; ++k)
            {
                const float zk = z(k);
                u -= e[k] * zk;
                // The values to store are kept until the whole chain has been calculated, because
                // most go to a different line than the one they come from.
                s[k] = u;
                u = e[k] * u + zk;
            }
            y[i] = u;
            if (taps >= 1)
                feed(0, s[0]);
            if (taps == 2)
                feed(1, s[1]);
            else if (taps >= 3)
            {
                for (int32_t k = 1; k + 1 < taps; ++k)
                    feed(k, s[k + 1]);
                feed(taps - 1, s[1]);
            }
        }
        factor = std::min(factor, 1.0);
        break;
    }
    case kRinger:
    {
        if (taps == 0)
        {
            std::memset(y, 0, sizeof(float) * static_cast<size_t>(count));
        }
        else
        {
            const float a0 = 0.5f * gains[0];
            // The root of the first loop's echo energy; dividing by it evens out the level. A
            // coefficient of 0.5 gives about 0.577. The floor prevents a division by zero when the
            // gain is 0, and the output is then silence.
            const float q = std::max(std::sqrt(1.0f / (1.0f - a0 * a0) - 1.0f), 1e-10f);
            for (int32_t i = 0; i < count; ++i)
            {
                const float r = a0 * z(0);
                feed(0, x[i] + r);
                y[i] = r / q;
            }
            // The later taps follow in series on y, each a feedback loop that lets its input
            // through.
            for (int32_t k = 1; k < taps; ++k)
            {
                const float a = 0.5f * gains[k];
                // Undoes the energy gain 1 / (1 - a * a) of the loop: a = 0.5 gives about 0.866.
                // The unscaled v is what goes back into the line.
                const float scale = std::sqrt(1.0f - a * a);
                for (int32_t i = 0; i < count; ++i)
                {
                    const float v = a * z(k) + y[i];
                    feed(k, v);
                    y[i] = v * scale;
                }
            }
        }
        factor = std::min(factor, 1.0);
        break;
    }
    default:
        break;
    }

    // The loops moved only the local positions; without this the next block would start at the old
    // place and the delays would jump.
    for (int32_t k = 0; k < taps; ++k)
        TapLines[k][static_cast<size_t>(channel)].SetPosition(positions[k]);
}
