/*
 * Renders one block of the chorus for a prepared state. GetChorusKernel looks the function up in a
 * table of 64 specialisations of RChorusVoices::Run. Run renders the LFO buffers of all voices
 * first, then loops over the samples, with both channels in lockstep for stereo and one channel
 * after another for other channel counts. The loops work on local copies of the ring positions,
 * which have to be written back at the end of the block. Filter, limiter and shaper memory is
 * updated in the state directly, while the voice phases are only read here and have to be advanced
 * by the caller.
 */
#include "modules/chorus/RChorusKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "dsp/primitives/RPrimitives.h"
#include "modules/chorus/RChorusPlugin.h"

namespace {

constexpr double kLimiterCeiling = 0.9942600727081299;  // -0.05 dB, as float
// Bounds the output of a filter section before it enters the section's own history, so one huge
// value cannot make the recursion run away.
constexpr double kSectionLimit = 100000.0;

// A whole-sample ring used by the kernel directly: read the oldest sample, write the new one in
// its place, move on.
struct RRing
{
    float* data;
    int32_t length;
    int32_t position;

    // Both constructors share the samples with the owner but copy the position. Until the caller
    // stores that position back, the owner still points to the start of the block.
    explicit RRing(RDelayLine& line) : data(line.GetBuffer()), length(line.GetLength()), position(line.GetPosition()) {}
    RRing(RDelayBuffer& buffer) : data(buffer.storage), length(buffer.size), position(buffer.writePosition) {}

    // Leaves the position alone, so a later Put in the same sample overwrites the slot just read.
    // This gives a feedback path of exactly `length` samples.
    float Peek() const { return data[position]; }
    void Put(float value)
    {
        // The wrap is a comparison and not a mask, so any length from 1 up works. With length 3
        // the positions run 0, 1, 2, 0.
        data[position] = value;
        if (++position == length)
            position = 0;
    }
    float Exchange(float value)
    {
        // The old value has to be read before Put overwrites it. It was written `length` calls
        // earlier, so the exchange is a delay of that many samples.
        const float old = data[position];
        Put(value);
        return old;
    }
};

// The voice delay line of one channel: the write position moves by one per sample, reads go
// behind it.
struct RVoiceLine
{
    RDelayBuffer* buffer;
    float* data;
    // Masking replaces the modulo, which holds only when the buffer size is a power of two.
    int32_t mask;
    int32_t size;
    int32_t write;
    double base;

    explicit RVoiceLine(RDelayBuffer& line)
        : buffer(&line), data(line.storage), mask(line.size - 1), size(line.size), write(line.writePosition),
          base(line.baseReadOffset)
    {
    }
    void Push(float value)
    {
        data[write] = value;
        // Adding the size changes nothing after masking. With size 8 and write 7 the sum 16 masks
        // to 0.
        write = (write + size + 1) & mask;
    }
    // The sample `distance` (from baseReadOffset + delay + range (mu - 1)) behind the write
    // position: the Catmull-Rom cubic through the four samples around it.
    float ReadCubic(double distance) const
    {
        const double d = base + distance;
        // The cast cuts towards zero, so f lies in [0, 1) for d at or above 0. The cubic then
        // blends from the sample at i towards the one at i + 1.
        const int32_t i = static_cast<int32_t>(d);
        const float f = static_cast<float>(d - i);
        const int32_t p = (write + size + i) & mask;
        const float ym = data[(p - 1) & mask];
        const float y0 = data[p];
        const float y1 = data[(p + 1) & mask];
        const float y2 = data[(p + 2) & mask];
        return y0 + f * (0.5f * (y1 - ym) +
                         f * (2.0f * y1 + ym + 0.5f * (-5.0f * y0 - y2 + f * (y2 - ym + 3.0f * (y0 - y1)))));
    }
    // The 36-tap windowed sinc around the same position.
    float ReadSinc(double distance) const
    {
        const double d = base + distance;
        const int32_t i = static_cast<int32_t>(d);
        // The index is passed unmasked and the fraction stays a double, whereas ReadCubic masks
        // the index itself and narrows the fraction to float.
        return RDelayBuffer::ReadSinc36(*buffer, write + i, d - i);
    }
    // Has to run once the block's samples are pushed, or the next block would write over them from
    // the old position.
    void Store() const { buffer->writePosition = write; }
};

// Left and right side by side: every operation on a pair works lane by lane with the rounding of
// the scalar operation, so the two-channel path computes exactly what one channel at a time would.
using RPairD = double __attribute__((vector_size(16)));
using RPairF = float __attribute__((vector_size(16)));  // lanes 0 and 1 in use

// ReadCubic of the left and the right line at once, each with its own modulation value.
RPairD ReadCubicPair(const RVoiceLine& left, const RVoiceLine& right, double delay, double range, float muL,
                     float muR)
{
    const RPairD mu = {muL, muR};
    // Each lane adds the base of its own line. Delay and range belong to the voice and are shared
    // by both sides.
    const RPairD d = RPairD{left.base, right.base} + (delay + range * (mu - 1.0));
    const int32_t iL = static_cast<int32_t>(d[0]);
    const int32_t iR = static_cast<int32_t>(d[1]);
    const RPairD fraction = d - RPairD{static_cast<double>(iL), static_cast<double>(iR)};
    // Lanes 2 and 3 are zero in every operand, so they stay zero and play no part in the result.
    const RPairF f = {static_cast<float>(fraction[0]), static_cast<float>(fraction[1]), 0.0f, 0.0f};
    const int32_t pL = (left.write + left.size + iL) & left.mask;
    const int32_t pR = (right.write + right.size + iR) & right.mask;
    const RPairF ym = {left.data[(pL - 1) & left.mask], right.data[(pR - 1) & right.mask], 0.0f, 0.0f};
    const RPairF y0 = {left.data[pL], right.data[pR], 0.0f, 0.0f};
    const RPairF y1 = {left.data[(pL + 1) & left.mask], right.data[(pR + 1) & right.mask], 0.0f, 0.0f};
    const RPairF y2 = {left.data[(pL + 2) & left.mask], right.data[(pR + 2) & right.mask], 0.0f, 0.0f};
    // The same polynomial, term for term, as in ReadCubic. A change to one has to be made in the
    // other, or stereo would no longer match the scalar path.
    const RPairF r =
        y0 + f * (0.5f * (y1 - ym) + f * (2.0f * y1 + ym + 0.5f * (-5.0f * y0 - y2 + f * (y2 - ym + 3.0f * (y0 - y1)))));
    return RPairD{r[0], r[1]};
}

double Section(const RBiquad& section, BiquadState& state, double y)
{
    // Direct form I: the two feedback coefficients are stored negated, so all five products are
    // added.
    double out = section.b0 * y + section.negA1 * state.y1 + section.b1 * state.x1 + section.negA2 * state.y2 +
                 section.b2 * state.x2;
    // A NaN becomes the upper limit.
    out = !(out <= kSectionLimit) ? kSectionLimit : out;
    out = std::max(out, -kSectionLimit);
    // The older slots are filled before the newer ones are overwritten. y1 takes the limited
    // output and not the raw sum, which is what keeps the history bounded.
    state.y2 = state.y1;
    state.x2 = state.x1;
    state.y1 = out;
    state.x1 = y;
    return out;
}

// The feedback limiter: level follows the rising magnitude at once and falls with the release.
float Limit(const RChorusPlugin& plugin, std::array<double, 2>& limiter, float input)
{
    const double s = input;
    // The larger of a weighted mean and the decayed previous power. With the weights 1 and 0 from
    // Setup_Locked it jumps to s * s on a rise and otherwise falls by limiterPowerDecay per
    // sample.
    const double power = std::max(plugin.limiterInputWeight * s * s + plugin.limiterPowerWeight * limiter[0],
                                  plugin.limiterPowerDecay * limiter[0]);
    const double envelope = std::sqrt(power);
    // An attack of 0 makes the level equal to the envelope on a rise. On a fall, the release is
    // the share of the distance to the envelope that remains after one sample.
    const double level =
        envelope + (limiter[1] - envelope) * (envelope > limiter[1] ? plugin.limiterAttack : plugin.limiterRelease);
    limiter[0] = power;
    limiter[1] = level;
    // Below the ceiling the signal passes unchanged. A level of 2 gives a gain of about 0.497,
    // which brings a sample of 2 down to the ceiling.
    const double gain = level < kLimiterCeiling ? 1.0 : kLimiterCeiling / level;
    return static_cast<float>(s * gain);
}

// A channel's phase offset in [0, 1): with a negative channel step, channels from the ninth on
// would start below 0.
double WrapPhase(double phase)
{
    return phase - std::floor(phase);
}

// For a shape in [-1, 1] the gain does not exceed 1, and the sign of the depth chooses which end
// is attenuated. Depth 0.5 gives 1 at shape 1 and 0.5 at shape -1; depth -0.5 gives 0.5 at shape 1
// and 1 at shape -1.
double TremoloGain(double depth, double shape)
{
    return depth >= 0.0 ? 1.0 + depth * (0.5 * shape - 0.5) : 1.0 + depth * (0.5 * shape + 0.5);
}

float ClampUnit(float value)
{
    return std::max(std::min(value, 1.0f), -1.0f);
}

// The values that move by a step per sample, restarted for every channel of the per-channel path.
struct RRamps
{
    double mix, tremolo, voiceTremolo, feedback, saturation, tau;
    std::array<double, RChorusState::kMaxVoices> phases;
    double dry, wet;  // min(2 - mix, 1) and min(mix, 1)

    // Has to follow each change of mix. Up to 1 the dry part stays full while the voices fade in,
    // and above 1 the dry part fades out: 0.5 gives dry 1 and wet 0.5, 1.5 gives dry 0.5 and wet
    // 1.
    void SetMixGains()
    {
        dry = std::min(2.0 - mix, 1.0);
        wet = std::min(mix, 1.0);
    }
};

// Lives for one Run and holds references to the plugin, the values and the state. The template
// switches are tested with if constexpr, so a switched-off stage costs nothing in the sample loop.
template <bool HighQuality, bool Saturation, bool MixRamp, bool VoiceTremolo, bool Tremolo, bool Feedback>
struct RChorusVoices
{
    // The voice phases and the tremolo phase are needed per sample only when some tremolo reads
    // the shape. Without one they are not stepped at all.
    static constexpr bool kAnyTremolo = VoiceTremolo || Tremolo;

    RChorusPlugin& plugin;
    const ChorusKernelParameters& k;
    RChorusState& state;
    const RSignalGenerator::RTableRead shape;
    int32_t voices;

    RChorusVoices(RChorusPlugin& p, const ChorusKernelParameters& parameters, RChorusState& s)
        : plugin(p), k(parameters), state(s), shape(p.Generator), voices(std::clamp(s.voiceCount, 0, 10))
    {
    }

    RRamps Start() const
    {
        // Aggregate order follows the fields of RRamps, so the tremolo phase lands in tau. The
        // phases are copied, and stepping them leaves the state as it was for the next channel.
        RRamps r{k.mix, k.tremoloDepth, k.voiceTremoloDepth, k.feedbackGain, k.saturation, k.tremoloPhase, {}, 0.0, 0.0};
        r.phases = state.phases;
        r.SetMixGains();
        return r;
    }

    // Runs after a sample has been written, so sample j uses start + j * step. A mix going from 0
    // to 1 over 4 samples uses 0, 0.25, 0.5 and 0.75; the end value belongs to the next block.
    void Advance(RRamps& r) const
    {
        if constexpr (MixRamp)
        {
            r.mix += k.mixStep;
            r.SetMixGains();
        }
        if constexpr (Tremolo)
            r.tremolo += k.tremoloDepthStep;
        if constexpr (VoiceTremolo)
            r.voiceTremolo += k.voiceTremoloDepthStep;
        if constexpr (Feedback)
            r.feedback += k.feedbackGainStep;
        if constexpr (Saturation)
            r.saturation += k.saturationStep;
        if constexpr (kAnyTremolo)
        {
            r.tau += k.tremoloPhaseStep;
            for (int32_t v = 0; v < voices; ++v)
                r.phases[v] += state.phaseSteps[v];
        }
    }

    double Shape(double phase) const { return plugin.Generator.ValueAt(phase, shape); }

    // One channel's input up to the delay-line write; returns the dry signal s.
    float Enter(int32_t c, float x, RRing* feedbackLine, RVoiceLine& line, const RRamps& r)
    {
        float s = x;
        // The sample is only peeked here. The same slot is refilled once the output of this sample
        // is known.
        if constexpr (Feedback)
            s = Limit(plugin, state.limiterStates[c], x + feedbackLine->Peek());
        // From here on only the delay line's input is shaped. The returned dry signal is limited
        // with Feedback but is neither filtered nor saturated.
        double y = s;
        if (plugin.highCutActive)
            y = Section(plugin.highCutSection, state.highCutStates[c], y);
        if (plugin.lowCutActive)
            y = Section(plugin.lowCutSection, state.lowCutStates[c], y);
        float written = static_cast<float>(y);
        if constexpr (Saturation)
        {
            RWaveshaper& shaper = state.saturationShaper;
            // The shaper is shared by the channels of the state, so its mix is set before each
            // call, while the history is kept per channel.
            shaper.mix = static_cast<float>(r.saturation);
            written = shaper.perSample(shaper, state.shaperStates[c], written);
        }
        line.Push(written);
        return s;
    }

    // Without feedback the line's input does not depend on what the voices read, so a piece of
    // it is filtered ahead of the sample loop and saturated as one block (the shaper's block
    // kernel, or its per-sample ramp as Enter takes it); the loop then only pushes it.
    static constexpr bool kAhead = Saturation && !Feedback;
    static constexpr int32_t kAheadPiece = 256;

    void EnterAhead(int32_t c, const float* x, float* written, int32_t n, double saturation)
    {
        // The filter histories move n samples ahead of the sample loop, so n has to be exactly the
        // number of samples the loop will still push from this piece.
        for (int32_t j = 0; j < n; ++j) {
            double y = x[j];
            if (plugin.highCutActive)
                y = Section(plugin.highCutSection, state.highCutStates[c], y);
            if (plugin.lowCutActive)
                y = Section(plugin.lowCutSection, state.lowCutStates[c], y);
            written[j] = static_cast<float>(y);
        }
        state.saturationShaper.ProcessRamped(state.shaperStates[c], written, written, n, saturation,
                                             k.saturationStep);
    }

    float Read(const RVoiceLine& line, int32_t v, float mu) const
    {
        // mu is held to [-1, 1], so the distance runs from delay - 2 * range to delay. With delay
        // 480 and range 100, mu = -1 reads at 480 - 200 = 280 and mu = 1 at 480.
        const double distance = state.delays[v] + state.ranges[v] * (mu - 1.0);
        if constexpr (HighQuality)
            return line.ReadSinc(distance);
        else
            return line.ReadCubic(distance);
    }

    void RenderModulation(int32_t channels, int32_t count, double channelOffset)
    {
        // Has to be finished before the sample loops, which index these buffers by voice, channel
        // and sample. The clamp keeps a shape that overshoots from moving the read position beyond
        // the voice's range.
        state.ForEachVoiceStart(channels, voices, channelOffset, [&](int32_t c, int32_t v, double start) {
            auto& buffer = state.modulationBuffers[v][c];
            plugin.RenderModulationBuffer<float>(state, c, start, state.phaseSteps[v], nullptr, count,
                                                 &state.renderStates[v], &buffer);
            VectorClamp(buffer.Data(), buffer.Data(), count, -1.0f, 1.0f);
        });
    }

    // Both channels advance together because the matrix feeds each side from the reads of both,
    // and the feedback of a sample needs its finished output.
    void Stereo(int32_t offset, const float* const* inputs, float* const* outputs, int32_t count, double chi0)
    {
        const double chi[2] = {WrapPhase(chi0), WrapPhase(chi0 + state.channelPhaseStep)};
        RVoiceLine lines[2] = {RVoiceLine(*state.delayLines[0]), RVoiceLine(*state.delayLines[1])};
        RRing feedback[2] = {RRing(*state.feedbackLines[0]), RRing(*state.feedbackLines[1])};
        RRing dryRings[2] = {RRing(*state.dryDelays[0]), RRing(*state.dryDelays[1])};
        const float* modulation[RChorusState::kMaxVoices][2];
        std::array<RRing, 2 * RChorusState::kMaxVoices> haas = MakeHaas();
        for (int32_t v = 0; v < voices; ++v)
            for (int32_t c = 0; c < 2; ++c)
                modulation[v][c] = state.modulationBuffers[v][c].Data();
        RRamps r = Start();
        [[maybe_unused]] alignas(32) float ahead[2][kAhead ? kAheadPiece : 1];
        for (int32_t j = 0; j < count; ++j)
        {
            const float xL = inputs[0][offset + j], xR = inputs[1][offset + j];
            float sL, sR;
            if constexpr (kAhead) {
                const int32_t at = j % kAheadPiece;
                if (at == 0) {
                    const int32_t n = std::min(kAheadPiece, count - j);
                    // r.saturation has been stepped up to sample j, so each piece continues the
                    // ramp where the previous one ended.
                    EnterAhead(0, inputs[0] + offset + j, ahead[0], n, r.saturation);
                    EnterAhead(1, inputs[1] + offset + j, ahead[1], n, r.saturation);
                }
                lines[0].Push(ahead[0][at]);
                lines[1].Push(ahead[1][at]);
                sL = xL;
                sR = xR;
            } else {
                sL = Enter(0, xL, &feedback[0], lines[0], r);
                sR = Enter(1, xR, &feedback[1], lines[1], r);
            }
            if constexpr (HighQuality)
            {
                // The exchange comes after the delay-line write, so only the dry path is held
                // back, to stay in line with the sinc reader's delay.
                sL = dryRings[0].Exchange(sL);
                sR = dryRings[1].Exchange(sR);
            }
            RPairD acc = {sL * r.dry, sR * r.dry};
            for (int32_t v = 0; v < voices; ++v)
            {
                RPairD read;
                if constexpr (HighQuality)
                    read = RPairD{Read(lines[0], v, modulation[v][0][j]), Read(lines[1], v, modulation[v][1][j])};
                else
                    read = ReadCubicPair(lines[0], lines[1], state.delays[v], state.ranges[v], modulation[v][0][j],
                                         modulation[v][1][j]);
                // aL = panLL rL + panRL rR and aR = panLR rL + panRR rR.
                RPairD a = RPairD{state.panLL[v], state.panLR[v]} * read[0] +
                           RPairD{state.panRL[v], state.panRR[v]} * read[1];
                if constexpr (VoiceTremolo)
                    a *= RPairD{TremoloGain(r.voiceTremolo, Shape(r.phases[v] + chi[0] + r.tau)),
                                TremoloGain(r.voiceTremolo, Shape(r.phases[v] + chi[1] + r.tau))};
                // The Haas rings run even when a mode needs no offset between the sides. Voice
                // gain and wet level are applied behind them, so a mix ramp acts at once and not
                // after the Haas delay.
                const RPairD h = {haas[2 * v].Exchange(static_cast<float>(a[0])),
                                  haas[2 * v + 1].Exchange(static_cast<float>(a[1]))};
                acc += state.voiceGains[v] * r.wet * h;
            }
            // Acts on dry and voices together and follows voice 0's phase, unlike the voice
            // tremolo, where each voice uses its own.
            if constexpr (Tremolo)
                acc *= RPairD{TremoloGain(r.tremolo, Shape(r.phases[0] + chi[0] + r.tau)),
                              TremoloGain(r.tremolo, Shape(r.phases[0] + chi[1] + r.tau))};
            const double accL = acc[0], accR = acc[1];
            outputs[0][offset + j] = static_cast<float>(accL);
            outputs[1][offset + j] = static_cast<float>(accR);
            if constexpr (Feedback)
            {
                // Taken behind the output tremolo and written into the slot Enter peeked at. The
                // clamp bounds what can circulate before the limiter sees it.
                feedback[0].Put(ClampUnit(static_cast<float>(accL * r.feedback)));
                feedback[1].Put(ClampUnit(static_cast<float>(accR * r.feedback)));
            }
            Advance(r);
        }
        for (int32_t c = 0; c < 2; ++c)
        {
            lines[c].Store();
            if constexpr (Feedback)
                state.feedbackLines[c]->SetPosition(feedback[c].position);
            if constexpr (HighQuality)
                state.dryDelays[c]->writePosition = dryRings[c].position;
        }
        // Only the voices rendered in this block have moved their Haas rings.
        for (int32_t v = 0; v < voices; ++v)
            for (int32_t side = 0; side < 2; ++side)
                state.haasLines[2 * v + side].SetPosition(haas[2 * v + side].position);
    }

    std::array<RRing, 2 * RChorusState::kMaxVoices> MakeHaas()
    {
        // RRing has no default constructor, so the array has to be built in one initializer, which
        // the index pack expands to.
        return MakeHaasAt(std::make_integer_sequence<int32_t, 2 * RChorusState::kMaxVoices>());
    }
    template <int32_t... E>
    std::array<RRing, sizeof...(E)> MakeHaasAt(std::integer_sequence<int32_t, E...>)
    {
        return {RRing(state.haasLines[E])...};
    }

    // Handles mono and surround: no matrix and no Haas lines, each voice stays in its channel. A
    // channel runs through the whole block before the next begins, so Start has to reset the ramps
    // each time.
    void PerChannel(int32_t channels, int32_t offset, const float* const* inputs, float* const* outputs, int32_t count,
                    double chi0)
    {
        double chi = chi0;
        for (int32_t c = 0; c < channels; ++c, chi += state.channelPhaseStep)
        {
            // chi itself keeps growing from channel to channel; only the copy used for the
            // tremolos is wrapped.
            const double h = WrapPhase(chi);
            RVoiceLine line(*state.delayLines[c]);
            RRing feedback(*state.feedbackLines[c]);
            RRing dryRing(*state.dryDelays[c]);
            const float* modulation[RChorusState::kMaxVoices];
            for (int32_t v = 0; v < voices; ++v)
                modulation[v] = state.modulationBuffers[v][c].Data();
            RRamps r = Start();
            [[maybe_unused]] alignas(32) float ahead[kAhead ? kAheadPiece : 1];
            for (int32_t j = 0; j < count; ++j)
            {
                float s;
                if constexpr (kAhead) {
                    const int32_t at = j % kAheadPiece;
                    if (at == 0)
                        EnterAhead(c, inputs[c] + offset + j, ahead, std::min(kAheadPiece, count - j),
                                   r.saturation);
                    line.Push(ahead[at]);
                    s = inputs[c][offset + j];
                } else {
                    s = Enter(c, inputs[c][offset + j], &feedback, line, r);
                }
                if constexpr (HighQuality)
                    s = dryRing.Exchange(s);
                double acc = s * r.dry;
                for (int32_t v = 0; v < voices; ++v)
                {
                    double voice = state.voiceGains[v] * r.wet * Read(line, v, modulation[v][j]);
                    if constexpr (VoiceTremolo)
                        voice *= TremoloGain(r.voiceTremolo, Shape(r.phases[v] + h + r.tau));
                    acc += voice;
                }
                if constexpr (Tremolo)
                    acc *= TremoloGain(r.tremolo, Shape(r.phases[0] + h + r.tau));
                outputs[c][offset + j] = static_cast<float>(acc);
                if constexpr (Feedback)
                    feedback.Put(ClampUnit(static_cast<float>(acc * r.feedback)));
                Advance(r);
            }
            line.Store();
            if constexpr (Feedback)
                state.feedbackLines[c]->SetPosition(feedback.position);
            if constexpr (HighQuality)
                state.dryDelays[c]->writePosition = dryRing.position;
        }
    }

    static void Run(RChorusPlugin& plugin, const ChorusKernelParameters& parameters, RChorusState& state,
                    int32_t offset, float* const* inputs, float* const* outputs, int32_t count)
    {
        // A state may have been prepared for another channel count than the plugin has now, so
        // only channels present in both are rendered.
        const int32_t channels = std::min(plugin.GetChannelCount(), state.GetChannelCount());
        if (channels < 1 || count < 1)
            return;
        RChorusVoices kernel(plugin, parameters, state);
        const double chi0 = RModulationPluginBase::FirstChannelOffset(state.channelPhaseStep);
        kernel.RenderModulation(channels, count, chi0);
        if (channels == 2)
            kernel.Stereo(offset, inputs, outputs, count, chi0);
        else
            kernel.PerChannel(channels, offset, inputs, outputs, count, chi0);
    }
};

template <int32_t Index>
constexpr ChorusKernel InstanceOf()
{
    using namespace RChorusSwitch;
    // Decodes the index bit by bit. Index 37 = 32 + 4 + 1 is the instance with HighQuality,
    // VoiceTremolo and Feedback.
    return &RChorusVoices<(Index & kHighQuality) != 0, (Index & kSaturation) != 0, (Index & kMixRamp) != 0,
                          (Index & kVoiceTremolo) != 0, (Index & kTremolo) != 0, (Index & kFeedback) != 0>::Run;
}

template <int32_t... Index>
constexpr std::array<ChorusKernel, sizeof...(Index)> MakeTable(std::integer_sequence<int32_t, Index...>)
{
    return {InstanceOf<Index>()...};
}

// The sequence ascends from 0, so entry i is the instance for index i. The table is built at
// compile time.
constexpr auto kInstances = MakeTable(std::make_integer_sequence<int32_t, 64>());

}  // namespace

ChorusKernel GetChorusKernel(int32_t index)
{
    // The mask keeps the lookup inside the 64 entries, so 64 would select instance 0.
    return kInstances[static_cast<size_t>(index & 63)];
}
