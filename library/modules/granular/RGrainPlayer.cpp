/*
 * Plays an endless stream of grains by alternating two slots: Current is read out while Next is
 * filled, and the two trade places after each cross-fade. Process drives the loop and calls
 * TakeGrains to fill the pool, then StartNextGrain, which draws the grain's settings and either
 * renders it whole or leaves it to RenderAhead in pieces. Fades are multiplied into the slots' own
 * samples, so WriteSlot applies just gain and pan. All random choices draw from one seed, which
 * makes the order of the draws part of the result. Prepare has to run before Reset, because Reset
 * already renders a grain.
 */
#include "modules/granular/RGrainPlayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "dsp/envelope/REnvelope.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/audio/RSampleArrays.h"
#include "modules/granular/RVoicePitchSequencer.h"

namespace {

// Buffers grow but do not shrink, so a later, smaller request costs nothing and keeps the samples
// already there.
void GrowBuffer(std::vector<float>& buffer, size_t samples)
{
    if (buffer.size() < samples)
        buffer.resize(samples, 0.0f);
}

}  // namespace

// ---- RGrain, RGrainSizer

void RGrain::Reserve(int32_t channels, int32_t samples)
{
    if (static_cast<int32_t>(Channels.size()) != channels)
        Channels.resize(static_cast<size_t>(channels));
    // A request for 100 samples gives 104 floats, so the interpolating reads may touch index 100.
    for (std::vector<float>& buffer : Channels)
        GrowBuffer(buffer, static_cast<size_t>(samples) + kGrainPadding);
}

// For 0.125 s, a random part of 0.0625 s, a cross-fade of 0.5 and 48000 Hz, MinSize is 6000,
// MaxSize 9000 and CrossFadeLength 6000 x 0.5 x 0.5 = 1500. A cross-fade share of 1 therefore
// means half the smallest grain.
void RGrainSizer::Set(double grainSize, double grainSizeRandom, double crossFade, double rate)
{
    MinSize = std::max(1, static_cast<int32_t>(grainSize * rate));
    MaxSize = MinSize + std::max(0, static_cast<int32_t>(rate * grainSizeRandom));
    CrossFadeRatio = crossFade;
    CrossFadeLength = std::max(0, static_cast<int32_t>(MinSize * 0.5 * crossFade));
}

// ---- RGrainSlot

void RGrainSlot::RenderTransformed(int32_t channels, int32_t from, int32_t count, float* positions)
{
    const RGrain& source = *Source;
    const int32_t length = source.Size;
    // Deferred pieces read along the curve at the positions the whole grain would use.
    const double step = (CurveEnd - CurveStart) / Size;
    Segments.RenderRamp(positions, CurveStart + from * step, step, count);
    // The curve may leave the range 0 to 1. The clamp is what keeps the read index inside the
    // source.
    VectorClamp(positions, positions, count, 0.0f, 1.0f);
    // The top position is length - 2, so that the neighbour q + 1 is still a sample of the grain.
    // With length 100 a curve value of 0.5 reads at 49.0 and a value of 1 at 98.0.
    const float scale = static_cast<float>(std::max(length - 2, 0));
    for (int32_t i = 0; i < count; ++i)
        positions[i] *= scale;
    for (int32_t c = channels - 1; c >= 0; --c)
    {
        const float* s = source.Channels[static_cast<size_t>(c)].data();
        float* d = At(c, from);
        for (int32_t i = 0; i < count; ++i)
        {
            // The position is read before d[i] is written, because for channel 0 both may be the
            // same array.
            const float pos = positions[i];
            const int32_t q = static_cast<int32_t>(pos);
            d[i] = s[q] + (pos - static_cast<float>(q)) * (s[q + 1] - s[q]);
        }
    }
}

void RGrainSlot::RenderAhead(int32_t channels, int32_t position, int32_t count)
{
    // A slot rendered at once has all its samples already, and a deferred one returns early while
    // the request lies within what is rendered.
    if (!Deferred || position + count <= RenderedTo || !Source)
        return;
    const int32_t from = RenderedTo;
    // A small request still renders a full piece: 64 samples at position 1000 with RenderedTo 1024
    // renders 1024 to 2047, and the following calls find their samples ready. The end of the grain
    // limits the piece.
    int32_t n = std::min(std::max(count, RGrainPlayer::kPieceSize), Size - from);
    if (n <= 0)
        return;
    // What is still to be read moves to the window's start when the piece would not fit after
    // it (RGrainPlayer::SlotCapacity). A piece that still finds no room is cut to it; the next
    // call renders on from there.
    const int32_t room = Channels.empty() ? 0 : static_cast<int32_t>(Channels[0].size()) - kGrainPadding;
    if (from + n - Base > room && position > Base)
    {
        // With room 5000, Base 0, RenderedTo 4096 and position 4000, a piece of 1024 would end at
        // 5120. The 96 unread samples move to the front and Base becomes 4000. The minimum keeps
        // the moved length from going negative when position is past RenderedTo.
        const int32_t start = std::min(position, from);
        for (std::vector<float>& buffer : Channels)
            std::memmove(buffer.data(), buffer.data() + (start - Base), sizeof(float) * static_cast<size_t>(from - start));
        // Base changes after every channel has moved, since the source offset of each move is
        // measured from the old Base.
        Base = start;
    }
    n = std::min(n, room - (from - Base));
    if (n <= 0)
        return;
    const RGrain& source = *Source;
    const int32_t length = source.Size;
    switch (Mode)
    {
    case 0:
        // Prepare has sized Scratch for a piece or a block, whichever is longer, so this does not
        // allocate for the requests Process makes.
        GrowBuffer(Scratch, static_cast<size_t>(n));
        RenderTransformed(channels, from, n, Scratch.data());
        break;
    case 1:
        for (int32_t c = 0; c < channels; ++c)
            std::memcpy(At(c, from), source.Channels[static_cast<size_t>(c)].data() + from,
                        sizeof(float) * static_cast<size_t>(n));
        break;
    case 2:
    {
        // The last sample, j = Size - 1, lands on length - 2 and interpolates towards the source's
        // last sample. For length 5000 and Size 10000 the step is 4998 / 9999.
        const double step = Size > 1 ? static_cast<double>(length - 2) / (Size - 1) : 0.0;
        for (int32_t c = 0; c < channels; ++c)
        {
            const float* s = source.Channels[static_cast<size_t>(c)].data();
            float* d = At(c, from);
            for (int32_t j = from; j < from + n; ++j)
            {
                // The position is computed from j and not summed up, so pieces rendered blocks
                // apart join without drift.
                const double p = j * step;
                const int32_t q = static_cast<int32_t>(p);
                d[j - from] = static_cast<float>(s[q] + (p - q) * (s[q + 1] - s[q]));
            }
        }
        break;
    }
    default:
        break;
    }
    RenderedTo = from + n;
    // A slot without a cross-fade plays to its very end, which leaves no samples for a fade-out
    // either.
    if (CrossFade < 1)
        return;
    for (int32_t c = 0; c < channels; ++c)
    {
        float* piece = At(c, from);
        // The ramp's end points are given relative to the piece. With a fade-in of 1500 the piece
        // that starts at 1024 gets a ramp from -1024 to 476 and continues where the previous piece
        // stopped.
        if (from < FadeInLength)
            ApplyGainRamp(piece, std::min(n, FadeInLength - from), -from, 0.0f, FadeInLength - from, 1.0f, 1.0f);
        // This covers samples rendered after the fade-out was set. Those already in the window
        // then were scaled by SetupCrossFade, so no sample is faded twice.
        if (FadeOutStart >= 0)
            ApplyGainRamp(piece, n, FadeOutStart - from, 1.0f, FadeOutStart + FadeOutLength - from, 0.0f, 1.0f);
    }
}

// ---- RGrainPlayer

double RGrainPlayer::Fraction()
{
    // With an engine attached the seed is shared, so a draw here shifts what the other players
    // draw next.
    return NextGranularFraction(Random ? *Random : OwnSeed);
}

int32_t RGrainPlayer::SlotCapacity()
{
    // Process reads a slot at most kPieceSize samples at a time, and a deferred piece is
    // kPieceSize long: before it the window keeps less than a piece still to be read.
    return std::max(kDeferredSize, 2 * kPieceSize) + kGrainPadding;
}

void RGrainPlayer::Prepare(int32_t channels, int32_t blockSize)
{
    Silence.Reserve(channels, kSilenceSize);
    // The pool is held to this capacity at most, so TakeGrains can append on the audio thread
    // without allocating.
    Pool.reserve(kMaxPoolCapacity);
    const auto capacity = static_cast<size_t>(SlotCapacity());
    // Room for the largest of the voice's curves: whichever a grain takes is built without
    // allocating.
    int32_t curvePoints = 0;
    // Transformations must be set before this runs. Without it no room for curve segments is
    // reserved.
    for (int32_t k = 0; Transformations && k < kCurveCount; ++k)
        curvePoints = std::max(curvePoints, Transformations[k].GetPointCount());
    for (RGrainSlot* slot : {&SlotA, &SlotB})
    {
        slot->Channels.resize(static_cast<size_t>(channels));
        for (std::vector<float>& buffer : slot->Channels)
            GrowBuffer(buffer, capacity);
        GrowBuffer(slot->Scratch, static_cast<size_t>(std::max(kPieceSize, blockSize)));
        slot->Segments.Reserve(curvePoints);
    }
}

void RGrainPlayer::Reset(int32_t channels)
{
    Silence.Size = kSilenceSize;
    // With no cross-fade the silence plays to its last sample, and the first real grain follows it
    // directly.
    Silence.CrossFade = 0;
    Silence.Reserve(channels, kSilenceSize);
    for (std::vector<float>& buffer : Silence.Channels)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    Pool.clear();
    Current = &SlotA;
    Next = &SlotB;
    for (RGrainSlot* slot : {&SlotA, &SlotB})
    {
        slot->Pan = 0.0f;
        slot->Gain = 1.0f;
        // Clearing this before StartNextGrain matters: a slot still marked deferred would release
        // its source a second time after the counts were reset.
        slot->Deferred = false;
        slot->RenderedTo = 0;
        slot->Base = 0;
        slot->Mode = 0;
        slot->FadeInLength = 0;
        slot->FadeOutStart = -1;
        slot->FadeOutLength = 0;
        slot->Source = nullptr;
    }
    Position = 0;
    NextPosition = -1;
    Step = 0;
    GrainCounter = 0;
    // The silence is made in Next like any other grain and then swapped into Current. It takes its
    // draws for pitch, pan and gain from the seed, and its length follows the pitch: 64 samples
    // become 128 an octave down.
    StartNextGrain(Silence, channels);
    std::swap(Current, Next);
}

void RGrainPlayer::Restart(int32_t channels)
{
    // Each pool entry and each deferred slot holds one reference. They are given back before
    // Reset, which forgets the pointers without releasing them.
    for (RGrain* grain : Pool)
        grain->Release();
    Pool.clear();
    for (RGrainSlot* slot : {&SlotA, &SlotB})
        if (slot->Deferred && slot->Source)
        {
            slot->Source->Release();
            slot->Source = nullptr;
        }
    Reset(channels);
}

double RGrainPlayer::ChoosePitch()
{
    // A fixed pitch uses no random draw and does not move the sequencer on.
    if (std::fabs(PitchMax - PitchMin) < 1e-10)
        return PitchMin;
    const RVoicePitchSequencer* sequencer = PitchSequencer;
    if (!sequencer || sequencer->RandomMode == 0)
        return PitchMin + (PitchMax - PitchMin) * Fraction();

    const int32_t count = std::clamp(sequencer->Count, 1, RVoicePitchSequencer::kStepCount);
    if (Step >= count || Step < 0)
        Step = 0;  // the step count was lowered
    // The flags are taken before the step advances. With GrainsPerInc 2 successive grains use
    // steps 0, 0, 1, 1.
    const bool* flags = sequencer->Steps[Step];
    // At or above (not only equal to): a lowered GrainsPerInc must not stall the sequencer.
    if (++GrainCounter >= sequencer->GrainsPerInc)
    {
        GrainCounter = 0;
        Step = (Step + 1) % count;
    }
    const int32_t mode = sequencer->RandomMode;
    int32_t first = 0, last = RVoicePitchSequencer::kFlagCount - 1;
    auto countIn = [&](int32_t a, int32_t b) {
        int32_t n = 0;
        for (int32_t j = a; j <= b; ++j)
            n += flags[j] ? 1 : 0;
        return n;
    };
    int32_t candidates = 0;
    if (mode >= 1 && mode <= 3)
    {
        // Flag j stands for j - 24 semitones. A range from -2.5 to 3.2 gives flags 22 to 27, which
        // are the whole semitones -2 to 3.
        first = std::max(0, static_cast<int32_t>(std::ceil(PitchMin)) + 24);
        last = std::min(RVoicePitchSequencer::kFlagCount - 1, static_cast<int32_t>(std::floor(PitchMax)) + 24);
        candidates = first <= last ? countIn(first, last) : 0;
    }
    // Modes outside 1 to 3 arrive here with no candidates and search every flag. So do modes 1 to
    // 3 when no flag within the pitch range is set.
    if (candidates == 0)
    {
        first = 0;
        last = RVoicePitchSequencer::kFlagCount - 1;
        candidates = countIn(first, last);
    }
    if (candidates == 0)
        return (PitchMin + PitchMax) / 2.0;
    int32_t pick = 0;  // the lowest
    if (mode == 1 || mode == 4)
        pick = NextGranularRandom(Random ? *Random : OwnSeed) % candidates;
    else if (mode == 3 || mode == 6)
        pick = candidates - 1;
    // The countdown moves on set flags alone. With flags 22, 25 and 27 set and pick 1, flag 22 is
    // passed over and flag 25 returns 1 semitone.
    for (int32_t j = first; j <= last; ++j)
        if (flags[j] && pick-- == 0)
            return j - 24;
    return (PitchMin + PitchMax) / 2.0;
}

void RGrainPlayer::StartNextGrain(RGrain& source, int32_t channels)
{
    RGrainSlot& slot = *Next;
    // A finished deferred grain keeps its reference until its slot is needed again, and this is
    // where it is given back.
    if (slot.Deferred)
    {
        if (slot.Source)
            slot.Source->Release();
        slot.Source = nullptr;
        slot.FadeOutStart = -1;
    }
    slot.Deferred = false;
    slot.RenderedTo = 0;
    slot.Base = 0;
    slot.Mode = -1;
    slot.FadeInLength = 0;
    slot.FadeOutStart = -1;

    // Pitch, pan, gain and curve are drawn in this order. Reordering them would change every later
    // grain drawn from the same seed.
    const double pitch = ChoosePitch();
    slot.Pan = static_cast<float>(PanMin + (PanMax - PanMin) * Fraction());
    const double decibels = GainMin + (GainMax - GainMin) * Fraction();
    slot.Gain = static_cast<float>(std::pow(10.0, decibels / 20.0));

    const bool pitched = std::fabs(pitch) >= 1e-10;
    if (pitched)
    {
        // Twelve semitones up give a factor of 0.5, so 1000 source samples play in 500. The
        // cross-fade shrinks with them.
        const double factor = std::exp2(-pitch / 12.0);
        // At least one sample: a grain of 0 samples would never let the play position advance.
        slot.Size = std::max(1, static_cast<int32_t>(source.Size * factor));
        slot.CrossFade = static_cast<int32_t>(source.CrossFade * factor);
    }
    else
    {
        slot.Size = std::max(1, source.Size);
        slot.CrossFade = source.CrossFade;
    }
    // At most half the grain, so that its fade-in is over before its fade-out starts. Size 7 with
    // a cross-fade of 5 becomes 3.
    slot.CrossFade = std::clamp(slot.CrossFade, 0, slot.Size / 2);

    int32_t curve = -1;
    // Mode 1 keeps the low four bits of a draw, giving curves 0 to 15. Modes 2 to 17 name the
    // curves 0 to 15 directly.
    if (TransformMode >= 1 && Transformations)
        curve = TransformMode == 1 ? (NextGranularRandom(Random ? *Random : OwnSeed) & 15) : TransformMode - 2;
    if (curve >= 0 && curve < 16)
    {
        REnvelope& envelope = Transformations[curve];
        // Never waits: when the editor holds the curve the slot keeps the segments it has.
        envelope.TryBuildSegments(slot.Segments);
        slot.CurveStart = envelope.MinX;
        slot.CurveEnd = envelope.MaxX;
        slot.Mode = 0;
    }
    else
        slot.Mode = pitched ? 2 : 1;

    // Rendering a long grain in one go would load a single block, so it is spread over the blocks
    // that play it. The interpolation needs two source samples.
    if (slot.Size >= kDeferredSize && source.Size >= 2)
    {
        slot.Deferred = true;
        slot.Source = &source;
        // The reference keeps the capture from refilling the source while later pieces are still
        // to be read from it.
        source.AddReference();
    }
    else
        RenderImmediate(slot, source, channels);
    // This comes after rendering because the fade-in of an immediate grain is multiplied into its
    // finished samples.
    SetupCrossFade(channels);
}

void RGrainPlayer::RenderImmediate(RGrainSlot& slot, const RGrain& source, int32_t channels)
{
    const int32_t length = source.Size;
    const int32_t n = slot.Size;
    if (slot.Mode == 0)
    {
        if (length < 2)
        {
            for (int32_t c = 0; c < channels; ++c)
                std::fill_n(slot.Channels[static_cast<size_t>(c)].data(), n, source.Channels[static_cast<size_t>(c)][0]);
            return;
        }
        // The positions go through channel 0's buffer, which RenderTransformed writes last.
        const RGrain* previous = slot.Source;
        // The source is lent to the slot for this one call. No reference is taken, and the
        // previous pointer is put back.
        slot.Source = const_cast<RGrain*>(&source);
        slot.RenderTransformed(channels, 0, n, slot.Channels[0].data());
        slot.Source = const_cast<RGrain*>(previous);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* s = source.Channels[static_cast<size_t>(c)].data();
        float* d = slot.Channels[static_cast<size_t>(c)].data();
        if (slot.Mode == 1 || length == n)
        {
            std::memcpy(d, s, sizeof(float) * static_cast<size_t>(std::min(n, length)));
            continue;
        }
        // One output sample would make the step's divisor zero, and one source sample has no
        // neighbour to interpolate with.
        if (n == 1 || length == 1)
        {
            std::fill_n(d, n, s[0]);
            continue;
        }
        // Both ends are copied exactly, and the loops below fill samples 1 to n - 2. With length 5
        // and n 9 the step is 0.5, so sample 3 reads halfway between source samples 1 and 2.
        d[0] = s[0];
        d[n - 1] = s[length - 1];
        const double step = static_cast<double>(length - 1) / (n - 1);
        if (length <= 3)
        {
            for (int32_t i = 1; i < n - 1; ++i)
            {
                const double p = i * step;
                // Rounding could carry the last position up to the final sample; the limit keeps
                // i0 + 1 within the source.
                const int32_t i0 = std::min(static_cast<int32_t>(p), length - 2);
                d[i] = static_cast<float>(s[i0] + (p - i0) * (s[i0 + 1] - s[i0]));
            }
            continue;
        }
        if (length > n)
        {
            // Pitch up: the dispatched cubic resampler over the first L - 1 samples; the capture keeps
            // the sample after a grain's last equal to the last, so its reads match the clamped form.
            ResampleCubic(d + 1, n - 2, s, length - 1, step, step);
            continue;
        }
        for (int32_t i = 1; i < n - 1; ++i)
        {
            const double p = i * step;
            const int32_t i0 = static_cast<int32_t>(p);
            const double t = p - i0;
            const double x0 = s[i0], x1 = s[i0 + 1];
            const double xm = s[std::max(i0 - 1, 0)], x2 = s[std::min(i0 + 2, length - 1)];
            d[i] = static_cast<float>(
                x0 + t * (0.5 * (x1 - xm) + t * (2 * x1 + xm - 2.5 * x0 - 0.5 * x2 + t * 0.5 * (x2 - xm + 3 * (x0 - x1)))));
        }
    }
}

void RGrainPlayer::SetupCrossFade(int32_t channels)
{
    RGrainSlot& next = *Next;
    RGrainSlot& current = *Current;
    if (next.CrossFade <= 0)
        return;
    // The fade cannot outlast the grain in play. With 200 samples left and a cross-fade of 500,
    // both ramps take 200 samples and the new grain goes on at full level.
    const int32_t x = std::max(0, std::min(next.CrossFade, current.Size - Position));
    next.FadeInLength = x;
    if (x <= 0)
        return;
    // The ramp includes both ends: for x = 5 it runs 0, 0.25, 0.5, 0.75, 1 against 1 down to 0, so
    // the two gains add up to 1. A fade of one sample would divide by zero; the new grain then
    // starts at full level and the old sample is zeroed.
    if (!next.Deferred && x != 1)
        for (int32_t c = 0; c < channels; ++c)
        {
            float* d = next.Channels[static_cast<size_t>(c)].data();
            VectorMultiplyByRamp(d, d, x, 0.0, 1.0 / (x - 1));
        }
    // A deferred grain may have only part of its fade region rendered. That part is scaled now,
    // and the stored start and length let RenderAhead scale the rest.
    if (current.Deferred)
    {
        current.FadeOutStart = Position;
        current.FadeOutLength = x;
        const int32_t rendered = current.RenderedTo - Position;
        if (rendered > 0)
            for (int32_t c = 0; c < channels; ++c)
                ApplyGainRamp(current.At(c, Position), rendered, 0, 1.0f, x, 0.0f, 1.0f);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
    {
        float* d = current.At(c, Position);
        if (x == 1)
            d[0] = 0.0f;
        else
            VectorMultiplyByRamp(d, d, x, 1.0, -1.0 / (x - 1));
    }
}

void RGrainPlayer::WriteSlot(RGrainSlot& slot, int32_t from, float* const* outputs, int32_t offset, int32_t count,
                             int32_t channels, bool accumulate)
{
    if (count <= 0)
        return;
    // Pan needs exactly two channels. With any other count, or with pan at the centre, just the
    // gain is applied.
    if (channels == 2 && std::fabs(slot.Pan) > 1e-8f)
    {
        StereoPanGain(outputs[0] + offset, outputs[1] + offset, slot.At(0, from), slot.At(1, from), count, slot.Gain,
                      slot.Pan, accumulate, nullptr);
        return;
    }
    const bool unity = std::fabs(slot.Gain - 1.0f) < 1e-10f;
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* s = slot.At(c, from);
        float* d = outputs[c] + offset;
        if (accumulate)
        {
            if (unity)
                VectorAdd(d, s, count);
            else
                VectorMultiplyAccumulate(d, s, count, slot.Gain);
        }
        else if (unity)
            std::memcpy(d, s, sizeof(float) * static_cast<size_t>(count));
        else
            ScaleInto(d, s, count, slot.Gain, false);
    }
}

void RGrainPlayer::Process(RGrainList& newGrains, float* const* outputs, int32_t count, int32_t channels)
{
    int32_t k = 0;
    while (k < count)
    {
        if (NextPosition < 0)
        {
            // The grain plays alone up to here, and its last CrossFade samples are kept for the
            // overlap with the next one.
            const int32_t end = Current->Size - Current->CrossFade;
            // At most a piece at a time: a deferred slot's window holds two, whatever the block.
            const int32_t m = std::min({count - k, end - Position, kPieceSize});
            if (m > 0)
            {
                Current->RenderAhead(channels, Position, m);
                WriteSlot(*Current, Position, outputs, k, m, channels, false);
                Position += m;
                k += m;
            }
            if (Position >= end)
            {
                // Grains completed after block position k are left in the list, so a grain cannot
                // be heard before its last sample was captured.
                TakeGrains(newGrains, k);
                RGrain& source = Pool.empty() ? Silence
                                              : *Pool[static_cast<size_t>(NextGranularRandom(Random ? *Random : OwnSeed)) %
                                                      Pool.size()];
                StartNextGrain(source, channels);
                NextPosition = 0;
            }
            continue;
        }
        // Without a fade nothing is written here and the slots swap at once. The loop still ends,
        // because a grain has at least one sample and its cross-fade is at most half its size.
        const int32_t fade = Next->CrossFade;
        const int32_t m = std::min({count - k, fade - NextPosition, kPieceSize});
        if (m > 0)
        {
            // The outgoing grain may be shorter than the fade. The rest of the output is zeroed
            // because the new grain is added to what is there.
            const int32_t f = std::max(0, std::min(m, Current->Size - Position));
            Current->RenderAhead(channels, Position, f);
            WriteSlot(*Current, Position, outputs, k, f, channels, false);
            Position += f;
            for (int32_t c = 0; c < channels && f < m; ++c)
                std::memset(outputs[c] + k + f, 0, sizeof(float) * static_cast<size_t>(m - f));
            Next->RenderAhead(channels, NextPosition, m);
            WriteSlot(*Next, NextPosition, outputs, k, m, channels, true);
            NextPosition += m;
            k += m;
        }
        if (NextPosition >= fade)
        {
            std::swap(Current, Next);
            // The new grain's first samples were heard during the fade, so it continues after
            // them.
            Position = fade;
            NextPosition = -1;
        }
    }
    // Grains not needed in this block still enter the pool now, since the list's pointers are good
    // for this block alone.
    TakeGrains(newGrains, INT_MAX);
}

void RGrainPlayer::TakeGrains(RGrainList& newGrains, int32_t upTo)
{
    if (newGrains.empty())
        return;
    size_t taken = newGrains.size();
    if (upTo != INT_MAX)
    {
        taken = 0;
        // The list is in order of completion, so the search stops at the first grain that is still
        // to come.
        while (taken < newGrains.size() && newGrains[taken]->Offset <= upTo)
            ++taken;
        if (taken == 0)
            return;
    }
    const int32_t capacity = std::clamp(PoolCapacity, 1, kMaxPoolCapacity);
    const int32_t poolCount = static_cast<int32_t>(Pool.size());
    // Room is made for the whole list, including grains not yet due, and the oldest go first. A
    // pool of 3 with capacity 4 and 2 new grains drops 1.
    const int32_t drop = std::min(poolCount, poolCount + static_cast<int32_t>(newGrains.size()) - capacity);
    if (drop > 0)
    {
        for (int32_t i = 0; i < drop; ++i)
            Pool[static_cast<size_t>(i)]->Release();
        Pool.erase(Pool.begin(), Pool.begin() + drop);
    }
    // With capacity 2 and 5 grains due, the first 2 join the pool and all 5 leave the list.
    const size_t added = std::min(taken, static_cast<size_t>(capacity));
    for (size_t i = 0; i < added; ++i)
    {
        // The list carries no references of its own, so the pool takes one for as long as it keeps
        // the grain.
        newGrains[i]->AddReference();
        Pool.push_back(newGrains[i]);
    }
    newGrains.erase(newGrains.begin(), newGrains.begin() + static_cast<std::ptrdiff_t>(taken));
}
