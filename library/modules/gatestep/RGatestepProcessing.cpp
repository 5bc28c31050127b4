// The audio path of the rhythm sequencer: set-up, the block entry and the per-sample kernel in
// fifteen feature instances (time, volume, filter, shuffle), each also with cubic or windowed-sinc
// reads of the recording.

#include <algorithm>
#include <cmath>

#include "modules/gatestep/RGatestepPlugin.h"

namespace {

// Natural logarithms of 20 Hz and 20000 Hz, the corners of the filter pair at amount 0, its widest
// band.
constexpr double kLn20 = 2.995732273553991;
constexpr double kLn20000 = 9.903487552536127;

// The ring sizes must be powers of two because write positions wrap with the mask size - 1. An n
// of 1 or less gives 1; 1024005 gives 1048576.
int32_t NextPowerOfTwoAtLeast(int64_t n)
{
    int64_t size = 1;
    while (size < n)
        size <<= 1;
    return static_cast<int32_t>(size);
}

// The place within a beat that the middle of the real beat maps to, for a shuffle of s.
double SwingPoint(double s)
{
    if (s <= -1.0)
        return 2.0 / 3.0 - (s + 1.0) / 12.0;
    if (s <= 0.0)
        return 0.5 - s / 6.0;
    if (s <= 1.0)
        return 0.5 - 0.25 * s;
    return 0.25 + (s - 1.0) / 12.0;
}

// One direct-form-I section with its output clamped to +-100000 (the clamped value is also the
// history).
inline double RunSection(const RBiquad& f, BiquadState& s, double x)
{
    // The feedback coefficients are stored negated, so all five products are added.
    double y = f.b0 * x + f.b1 * s.x1 + f.b2 * s.x2 + f.negA1 * s.y1 + f.negA2 * s.y2;
    y = std::clamp(y, -100000.0, 100000.0);
    // The older history values are shifted before the newer ones are overwritten; the other order
    // would lose a sample of delay.
    s.y2 = s.y1;
    s.x2 = s.x1;
    s.y1 = y;
    s.x1 = x;
    return y;
}

// The linear ramp of a value over a block, from what the last block applied.
struct RBlockRamp
{
    double value = 0.0;
    double step = 0.0;
};

// The first sample of the block uses the old value and the new one is reached after `samples`
// steps: 0 to 1 over 256 samples gives a step of 1/256. An unchanged value or an empty block gets
// step 0, which also avoids the division by zero.
RBlockRamp TakeRamp(RRealParameter& parameter, int32_t samples)
{
    RBlockRamp ramp;
    const double now = parameter.GetAppliedValue();
    const double start = parameter.MoveRampStart(now);
    if (std::fabs(now - start) >= 1e-10 && samples > 0)
    {
        ramp.value = start;
        ramp.step = (now - start) / samples;
    }
    else
        ramp.value = now;
    return ramp;
}

}  // namespace

void RGatestepPlugin::UpdateAfterParameterChange()
{
    UpdateArpeggiator();
    const int32_t n = std::max(effectiveChannelCount, 0);
    const double fs = internalSampleRate;
    EffectiveLength.store(8, std::memory_order_relaxed);
    LastReadOffset = 0.0;
    // An amount of -1 lies far from the smoothed amount of 1 set below, so the first filter update
    // is certain to compute coefficients.
    LastFilterAmount = -1.0;
    LastWet.assign(static_cast<size_t>(n), 0.0f);
    ClickCorrection.assign(static_cast<size_t>(n), 0.0);
    GUIRefreshPending.store(true, std::memory_order_release);
    for (int32_t k = 0; k < kKindCount; ++k)
    {
        // While an index is -1 the kernel builds no segments for that kind; ProcessReset attaches
        // the selection afterwards.
        AppliedIndex[k] = -1;
        PendingIndex[k].store(-1, std::memory_order_relaxed);
    }
    SmoothedScratch = 0.0;
    // One-pole coefficient for a time constant of 0.1 s, about 0.99979 at 48 kHz. With a sample
    // rate of zero it becomes 0, which makes the smoother follow its target at once.
    ScratchCoefficient = std::fabs(0.1 * fs) < 1e-10 ? 0.0 : std::exp(-10.0 / fs);
    Position.store(0.0, std::memory_order_relaxed);
    // No running tempo equals 0, so the first block after set-up counts as a tempo jump and takes
    // its position from a playing host when synchronised.
    LastTempo = 0.0;
    ReserveSequenceCaches();

    RecordQuality = sharedState->sinc;
    const int32_t margin = RecordQuality ? kSincMargin : kCubicMargin;
    // 10.67 s is eight beats at 45 BPM (480 / 45), and twice that is reserved. At 48 kHz this is
    // 1024000 + 5 samples for cubic reads, rounded up to 1048576.
    const int64_t need = std::max<int64_t>(2 * static_cast<int64_t>(fs * 10.666666666666668), 1) + margin;
    const int32_t size = NextPowerOfTwoAtLeast(need);
    while (static_cast<int32_t>(RecordBuffers.size()) < n)
        RecordBuffers.push_back(std::make_unique<RDelayBuffer>());
    RecordBuffers.resize(static_cast<size_t>(n));
    for (auto& buffer : RecordBuffers)
    {
        buffer->interpolationMargin = margin;
        buffer->SetSize(size);
        buffer->writePosition = 0;
        buffer->Clear();
        // The margin is held back so that the neighbours an interpolated read needs still lie
        // inside the ring at the longest delay.
        buffer->maximumDelay = size - margin;
        buffer->flag = RecordQuality;
        // Modulo the ring size this is 3 samples behind the write position for margin 5 (size - 5
        // + 2) and 20 for margin 39 (size - 39 + 19). It must agree with DryDelayFor, or dry and
        // wet would be out of step at offset 0.
        buffer->baseReadOffset = (size - margin) + margin / 2;
        buffer->sizeAsDouble = size;
    }
    while (static_cast<int32_t>(DryDelays.size()) < n)
        DryDelays.push_back(std::make_unique<RDelayLine>());
    DryDelays.resize(static_cast<size_t>(n));
    for (auto& line : DryDelays)
    {
        line->SetDelay(DryDelayFor(RecordQuality));
        line->Clear();
        line->SetPosition(0);
    }
    // A coefficient of 1 freezes a smoother at its present value, so volume and filter amount hold
    // at 1 until ProcessReset supplies the real coefficients.
    VolumeAttackCoef = VolumeReleaseCoef = 1.0;
    SmoothedVolume = 1.0;
    FilterCountdown = 0;
    FilterAttackCoef = FilterReleaseCoef = 1.0;
    SmoothedFilterAmount = 1.0;
    HighPassStates.assign(static_cast<size_t>(n), BiquadState{});
    LowPassStates.assign(static_cast<size_t>(n), BiquadState{});
}

void RGatestepPlugin::GrowRecording(int32_t need)
{
    for (auto& buffer : RecordBuffers)
    {
        const int32_t margin = buffer->interpolationMargin;
        const int32_t size = NextPowerOfTwoAtLeast(static_cast<int64_t>(std::max(need, 1)) + margin);
        // A failed allocation keeps the shorter recording; the read offsets stay clamped to it.
        if (!buffer->GrowKeepingDelays(size))
            continue;
        // Both values derive from the ring size, so they change only once the larger ring exists.
        // The kernel reads maximumDelay afresh in each block to limit its offsets.
        buffer->maximumDelay = size - margin;
        buffer->baseReadOffset = (size - margin) + margin / 2;
    }
}

int32_t RGatestepPlugin::SelectKernelInstance() const
{
    // The time feature stays on until the smoothed scratch has died away as well; switching on the
    // parameter alone would cut the glide back to zero short.
    const bool time = KindActive[0] || std::fabs(Scratch.GetAppliedValue()) >= 1e-10 ||
                      std::fabs(SmoothedScratch) >= 1e-10;
    // Bit 8 is time, 4 volume, 2 filter and 1 shuffle, matching the template flags in
    // ProcessBasicPlugin. An active volume sequence with shuffle gives 4 + 1 = 5.
    const int32_t features = (time ? 8 : 0) | (KindActive[1] ? 4 : 0) | (FilterEnable.GetState() ? 2 : 0) |
                             (std::fabs(Shuffle.GetAppliedValue()) >= 1e-10 ? 1 : 0);
    // Shuffle only warps sequence positions: without any sequence feature one instance serves.
    return features < 2 ? 1 : features;
}

void RGatestepPlugin::ProcessSkippedBlock(int32_t samples)
{
    // The clock, the restarts and the smoothers run on as over silence; nothing is read or
    // written, and the recording holds silence already (the sleep waited for it). A pending
    // reset ran before (RAudioPlugin::PassSkippedBlock).
    ProcessBasicPlugin(nullptr, nullptr, samples);
}

// Parked selections and the host tempo are settled first, then the recording is grown if needed,
// and only then does a kernel run, because it limits its read offsets to the recording's length at
// that moment.
void RGatestepPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    ApplyParkedSelections();
    // A host tempo that is not finite and positive counts as absent: the clock keeps the last
    // valid one and the recording does not grow.
    const double hostTempo = transport.tempo;
    if (std::isfinite(hostTempo) && hostTempo > 0.0)
    {
        LastHostTempo = hostTempo;
        if (hostTempo <= 45.0 && !RecordBuffers.empty())
        {
            // Below 1 BPM the recording stops growing; the read offsets are clamped to it.
            const double need = std::floor(internalSampleRate * 480.0 / std::max(hostTempo, 1.0));
            // Eight beats at the host tempo, in samples. At 48 kHz and 20 BPM that is 1152000,
            // more than the 1048571 of a cubic set-up, so the ring doubles to 2097152; at 40 BPM
            // 576000 fits and nothing is allocated.
            if (RecordBuffers[0]->maximumDelay < need)
                GrowRecording(static_cast<int32_t>(need));
        }
    }

    switch (SelectKernelInstance())
    {
    case 1: ProcessKernel<false, false, false, false>(inputs, outputs, samples); break;
    case 2: ProcessKernel<false, false, true, false>(inputs, outputs, samples); break;
    case 3: ProcessKernel<false, false, true, true>(inputs, outputs, samples); break;
    case 4: ProcessKernel<false, true, false, false>(inputs, outputs, samples); break;
    case 5: ProcessKernel<false, true, false, true>(inputs, outputs, samples); break;
    case 6: ProcessKernel<false, true, true, false>(inputs, outputs, samples); break;
    case 7: ProcessKernel<false, true, true, true>(inputs, outputs, samples); break;
    case 8: ProcessKernel<true, false, false, false>(inputs, outputs, samples); break;
    case 9: ProcessKernel<true, false, false, true>(inputs, outputs, samples); break;
    case 10: ProcessKernel<true, false, true, false>(inputs, outputs, samples); break;
    case 11: ProcessKernel<true, false, true, true>(inputs, outputs, samples); break;
    case 12: ProcessKernel<true, true, false, false>(inputs, outputs, samples); break;
    case 13: ProcessKernel<true, true, false, true>(inputs, outputs, samples); break;
    case 14: ProcessKernel<true, true, true, false>(inputs, outputs, samples); break;
    default: ProcessKernel<true, true, true, true>(inputs, outputs, samples); break;
    }
}

template <bool Time, bool Volume, bool Filter, bool Swing>
void RGatestepPlugin::ProcessKernel(float** inputs, float** outputs, int32_t samples)
{
    if (sharedState->sinc)
        RunKernel<Time, Volume, Filter, Swing, true>(inputs, outputs, samples);
    else
        RunKernel<Time, Volume, Filter, Swing, false>(inputs, outputs, samples);
}

void RGatestepPlugin::AdvanceSequences(bool singleShot)
{
    // All pending values are copied before the first selection, since a linked selection reaches
    // the other kinds too and must not influence what the rest of this loop sees. Unlinked,
    // pending values 5, -1, -1 in a single-shot mode select 5, 0, 0.
    int32_t pending[kKindCount];
    for (int32_t k = 0; k < kKindCount; ++k)
        pending[k] = PendingIndex[k].load(std::memory_order_relaxed);
    for (int32_t k = 0; k < kKindCount; ++k)
    {
        if (pending[k] >= 0)
            SelectSequence(k, pending[k]);
        else if (singleShot)
            SelectSequence(k, 0);
    }
}

template <bool Sinc>
void RGatestepPlugin::RunPlainChannels(float** inputs, float** outputs, int32_t samples, int32_t channels,
                                       double wetStart, double wetStep, bool tempoJump, double cp, double decay)
{
    for (int32_t ch = 0; ch < channels; ++ch)
    {
        RDelayBuffer& record = *RecordBuffers[static_cast<size_t>(ch)];
        RDelayLine& dryLine = *DryDelays[static_cast<size_t>(ch)];
        float* const ring = dryLine.GetBuffer();
        const int32_t ringLength = dryLine.GetLength();
        int32_t at = dryLine.GetPosition();
        float* const storage = record.storage;
        const int32_t mask = record.size - 1;
        const float* const in = inputs ? inputs[ch] : nullptr;
        float* const out = outputs[ch];
        double correction = ClickCorrection[ch];
        float last = LastWet[ch];
        // The channels run one after another, so each replays the same wet ramp and the same tempo
        // jump from the start of the block.
        double mix = wetStart;
        bool jump = tempoJump;
        for (int32_t i = 0; i < samples; ++i)
        {
            // The recording is read before this sample is written to it, as in RunKernel; swapping
            // the two would shift the wet signal by one sample against the dry one.
            const double r = Sinc ? RDelayBuffer::ReadSincDelayed(record, 0.0) : RDelayBuffer::ReadCubic(record, 0.0);
            double w;
            if (!jump)
            {
                w = r + correction;
                last = static_cast<float>(w);
                correction *= decay;
            }
            else
            {
                // At a jump the distance to the last wet value becomes a correction that then
                // fades out. With last = 0.5, r = 0.1 and cp = 1 the output stays at 0.5 and
                // glides towards the new signal; cp = 0 lets the step through.
                const double c0 = (last - r) * cp;
                w = r + c0;
                correction = c0 * decay;
                jump = false;
            }
            const float s = in ? in[i] : 0.0f;
            // The slot about to be overwritten holds the oldest input, so reading it first delays
            // the dry signal by exactly the ring length.
            const double dry = ring[at];
            ring[at] = s;
            at = at + 1 == ringLength ? 0 : at + 1;
            out[i] = static_cast<float>((w - dry) * mix + dry);
            storage[record.writePosition] = s;
            record.writePosition = (record.writePosition + 1) & mask;
            mix += wetStep;
        }
        dryLine.SetPosition(at);
        ClickCorrection[ch] = correction;
        LastWet[ch] = last;
    }
}

template <bool Time, bool Volume, bool Filter, bool Swing, bool Sinc>
void RGatestepPlugin::RunKernel(float** inputs, float** outputs, int32_t samples)
{
    const int32_t n = outputs ? std::min({effectiveChannelCount, static_cast<int32_t>(RecordBuffers.size()),
                                          static_cast<int32_t>(DryDelays.size())})
                              : 0;
    const double fs = internalSampleRate;
    // Two to the power of index - 2: index 0 runs at a quarter of the tempo, 2 at the tempo
    // itself, 4 at four times it.
    const double speed = std::exp((SpeedUpIndex - 2) * std::log(2.0));
    const double tempoSetting = Tempo.GetAppliedValue();
    // Both ends of the tempo setting take the host's tempo, but only 30 also follows its song
    // position; at 320 the clock runs freely.
    const bool sync = std::fabs(tempoSetting - 30.0) < 1e-10;
    double tempo = (sync || std::fabs(tempoSetting - 320.0) < 1e-10) ? LastHostTempo : tempoSetting;
    tempo *= speed;
    // The speed factor is already included, so a change of speed counts as a tempo jump too.
    bool tempoJump = std::fabs(LastTempo - tempo) >= 1e-10;
    if (tempoJump)
        LastTempo = tempo;

    const int32_t beats = std::max(SequenceBeats.load(std::memory_order_relaxed), 1);
    const int32_t numerator = transport.numerator;
    // When synchronised, the pass is cut to whole bars: 7 beats with a numerator of 4 play 4. A
    // sequence shorter than one bar, such as 3 beats in 4, keeps its length.
    int32_t length = beats;
    if (sync && numerator > 0 && beats - beats % numerator > 0)
        length = beats - beats % numerator;
    EffectiveLength.store(length, std::memory_order_relaxed);
    const double E = length;

    double pos = Position.load(std::memory_order_relaxed);
    if (sync && (transport.flags & RHostTransport::kPlaying) != 0)
    {
        // At speed 2, song position 5.25 and a length of 4 this gives 10.5 mod 4 = 2.5; a pre-roll
        // result of -0.5 becomes 3.5.
        double hostPos = std::fmod(speed * transport.songPosition, E);
        if (hostPos < 0.0)
            hostPos += E;  // a pre-roll before the song start
        // With lazy sync the module's own clock runs on until it is at least 0.1 beat away from
        // the host, so small differences in the reported position do not move the read point.
        if (tempoJump || !LazySyncOn || std::fabs(hostPos - pos) >= 0.1)
            pos = hostPos;
    }

    // The ramps are taken in every instance, even for features that are off, so that a feature
    // switched on later does not ramp from an outdated value.
    RBlockRamp scratch = TakeRamp(Scratch, samples);
    RBlockRamp wet = TakeRamp(DryWet, samples);
    RBlockRamp depth = TakeRamp(VolumeDepth, samples);
    const double cp = std::sqrt(ClickProtection.GetAppliedValue());
    // The click correction fades with a time constant of 10 ms, a factor of about 0.9979 per
    // sample at 48 kHz.
    const double decay = std::fabs(0.01 * fs) < 1e-10 ? 0.0 : std::exp(-100.0 / fs);
    const double lnMin = Filter ? std::log(FilterMin.GetAppliedValue()) : 0.0;
    const double lnMax = Filter ? std::log(FilterMax.GetAppliedValue()) : 0.0;
    const double W = Swing ? SwingPoint(Shuffle.GetAppliedValue()) : 0.5;
    const bool kinds[3] = {Time, Volume, Filter};
    for (int32_t k = 0; k < kKindCount; ++k)
        if (kinds[k] && AppliedIndex[k] >= 0)
            Sequences[k][AppliedIndex[k]].TryBuildSegmentsInRoom(SegmentCaches[k]);
    // Beats per sample; its inverse is samples per beat. 120 BPM at 48 kHz gives 24000 samples per
    // beat, so the furthest offset is -192000 if the recording is that long. Offsets are negative
    // because they point into the past.
    const double bps = tempo / (60.0 * fs);
    const double spb = 1.0 / bps;
    // The offset never reaches past the recording, whatever the tempo.
    const double oldest = RecordBuffers.empty() ? 0.0 : -static_cast<double>(RecordBuffers[0]->maximumDelay);
    const double furthest = std::max(-8.0 * spb, oldest);
    const bool singleShot = (TriggeringIndex & 1) != 0;

    if constexpr (!Time && !Volume && !Filter)
    {
        // Instance 1: the read offset stays 0 and nothing changes per sample but the mix, so each
        // channel runs on its own with its state in locals; the clock follows.
        RunPlainChannels<Sinc>(inputs, outputs, samples, n, wet.value, wet.step, tempoJump, cp, decay);
        for (int32_t i = 0; i < samples; ++i)
        {
            if (pos >= E - 1e-10)
            {
                // The remainder is kept, so the overshoot past the end carries into the next pass
                // and the clock does not lose time at each restart.
                pos = std::fmod(pos, E);
                AdvanceSequences(singleShot);
            }
            pos += bps;
        }
        // The marker is relative to the full sequence, not to the bar-aligned length: with 7 beats
        // cut to 4 it turns back at 4/7.
        PositionMarkers.SetPosition(0, pos / beats);
        Position.store(pos, std::memory_order_relaxed);
        return;
    }

    for (int32_t i = 0; i < samples; ++i)
    {
        if (pos >= E - 1e-10)
        {
            pos = std::fmod(pos, E);
            AdvanceSequences(singleShot);
        }
        double x = pos;
        if constexpr (Swing)
        {
            const double whole = std::trunc(pos);
            const double f = pos - whole;
            // Each half of the beat is stretched linearly so that its middle lands on W while the
            // beat's ends stay put. With W = 0.25, f = 0.5 maps to 0.25 and f = 0.75 to 0.625.
            x = f <= 0.5 ? whole + 2.0 * W * f : whole + W + (f - 0.5) * (2.0 - 2.0 * W);
        }

        double offset = 0.0;
        bool jump = tempoJump;
        if constexpr (Time)
        {
            const double v = SegmentCaches[0].GetValue(x);
            // The sequence value and the scratch are beats relative to now, so d is how many beats
            // back to read.
            double d = -(v + SmoothedScratch);
            if constexpr (Swing)
            {
                const double k2 = std::trunc(d);
                const double f2 = d - k2;
                // The inverse of the position warp, applied to the fraction of the delay: with W =
                // 0.25, 2.25 beats become 2.5 and 2.625 become 2.75.
                d = f2 > W ? k2 + 0.5 + (f2 - W) * 0.5 / (1.0 - W) : k2 + f2 * 0.5 / W;
            }
            // Limited to 0 at the near end, since nothing ahead of the write exists to be read,
            // and to the recording's length at the far end.
            offset = std::max(std::min(-d * spb, 0.0), furthest);
            // A move of more than 200 samples from one sample to the next is treated as a cut and
            // gets click correction. Smaller moves are heard as a change of playback speed.
            jump = tempoJump || std::fabs(offset - LastReadOffset) > 200.0;
            LastReadOffset = offset;
            scratch.value += scratch.step;
            SmoothedScratch = (SmoothedScratch - scratch.value) * ScratchCoefficient + scratch.value;
        }

        double gain = 1.0;
        if constexpr (Volume)
        {
            const double v = SegmentCaches[1].GetValue(x);
            // The sequence value is squared before smoothing, so a point at 0.5 settles at a gate
            // of 0.25; with a depth of 0.8 the gain is then 0.2 + 0.2 = 0.4.
            const double a = v * v;
            const double c = a > SmoothedVolume ? VolumeAttackCoef : VolumeReleaseCoef;
            SmoothedVolume = (SmoothedVolume - a) * c + a;
            gain = 1.0 - depth.value + SmoothedVolume * depth.value;
        }

        if constexpr (Filter)
        {
            // The post-decrement with a reload of 4 makes this run on every fifth sample, and the
            // count carries over between blocks. The attack and release coefficients therefore act
            // once per five samples.
            if (FilterCountdown-- == 0)
            {
                FilterCountdown = 4;
                const double t = 1.0 - SegmentCaches[2].GetValue(x);
                const double c = t > SmoothedFilterAmount ? FilterAttackCoef : FilterReleaseCoef;
                SmoothedFilterAmount = (SmoothedFilterAmount - t) * c + t;
                // The comparison is with the amount last turned into coefficients, not with the
                // previous update, so a slow drift adds up until it passes the threshold.
                if (std::fabs(LastFilterAmount - SmoothedFilterAmount) > 1e-5)
                {
                    const double S = SmoothedFilterAmount;
                    // The corners move evenly in the logarithm of frequency. At S = 0.5, a
                    // FilterMin of 2000 Hz puts the high-pass at 200 Hz and a FilterMax of 5000 Hz
                    // puts the low-pass at 10 kHz.
                    RBiquad::Setup(HighPassSection, kBiquadHighPass, 0.0, std::exp(S * (lnMin - kLn20) + kLn20), fs,
                                   0.7);
                    RBiquad::Setup(LowPassSection, kBiquadLowPass, 0.0, std::exp(kLn20000 - S * (kLn20000 - lnMax)),
                                   fs, 0.7);
                    LastFilterAmount = S;
                }
            }
        }

        for (int32_t ch = 0; ch < n; ++ch)
        {
            RDelayBuffer& record = *RecordBuffers[static_cast<size_t>(ch)];
            double r = Sinc ? RDelayBuffer::ReadSincDelayed(record, offset) : RDelayBuffer::ReadCubic(record, offset);
            if constexpr (Volume)
                r *= gain;
            double w;
            if (!jump)
            {
                // The correction works on the signal after the gate but before the filters, so the
                // filter sections receive the smoothed signal at a jump and LastWet must stay a
                // pre-filter value.
                w = r + ClickCorrection[ch];
                LastWet[ch] = static_cast<float>(w);
                ClickCorrection[ch] *= decay;
            }
            else
            {
                const double c0 = (LastWet[ch] - r) * cp;
                w = r + c0;
                ClickCorrection[ch] = c0 * decay;
            }
            if constexpr (Filter)
            {
                w = RunSection(HighPassSection, HighPassStates[ch], w);
                w = RunSection(LowPassSection, LowPassStates[ch], w);
            }
            const float s = inputs && inputs[ch] ? inputs[ch][i] : 0.0f;
            RDelayLine& dryLine = *DryDelays[static_cast<size_t>(ch)];
            float* ring = dryLine.GetBuffer();
            const int32_t at = dryLine.GetPosition();
            const double dry = ring[at];
            ring[at] = s;
            dryLine.SetPosition(at + 1 == dryLine.GetLength() ? 0 : at + 1);
            outputs[ch][i] = static_cast<float>((w - dry) * wet.value + dry);
            record.storage[record.writePosition] = s;
            record.writePosition = (record.writePosition + 1) & (record.size - 1);
        }
        pos += bps;
        wet.value += wet.step;
        if constexpr (Volume)
            depth.value += depth.step;
        // A tempo jump concerns the first sample of the block only; left set, it would restart the
        // click correction on each sample.
        tempoJump = false;
    }
    if constexpr (!Time)
        (void)scratch;
    PositionMarkers.SetPosition(0, pos / beats);
    Position.store(pos, std::memory_order_relaxed);
}
