/*
 * Runs four delay lines in a feedback loop, mixed by FourLineUnitStep instead of a drawn matrix.
 * Prepare turns stream values into lengths and gains for a channel. Processing reads a chunk from
 * the four lines, forming the output and the mixed feedback in one step, and then writes the
 * feedback into the lines. Reading and writing are separate calls, so other work can go between
 * them; a line's ahead count holds the samples read but not yet written.
 */
#include "dsp/network/RAlgoFDN4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/network/RAlgoRoom.h"
#include "dsp/primitives/RPrimitives.h"

void RAlgoAheadLine::Read(float* out, int32_t n)
{
    // The samples after the `ahead` ones already read: shift the read position by them.
    int32_t start = position + ahead;
    // With length 100, position 90 and ahead 20, start is 110 and wraps to 10. One subtraction is
    // enough while the samples ahead stay within the length.
    if (start >= length)
        start -= length;
    const int32_t first = std::min(length - start, n);
    std::memcpy(out, storage + start, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(out + first, storage, static_cast<size_t>(n - first) * sizeof(float));
    ahead += n;
}

// position advances and ahead falls by the same n, so the place of the next Read does not move.
void RAlgoAheadLine::Write(const float* in, int32_t n)
{
    WritePiece(in, n);
    ahead -= n;
}

RAlgoFDN4::RAlgoFDN4(bool householder, bool linearLaw) : householder(householder), linearLaw(linearLaw) {}

RAlgoFDN4::~RAlgoFDN4() = default;

void RAlgoFDN4::Setup(const RAlgoSettings&, int32_t requestCounts[3])
{
    for (int32_t s = 0; s < 3; ++s)
        requestCounts[s] += 4;
}

void RAlgoFDN4::Reset()
{
    for (auto& channel : channels)
        for (RAlgoAheadLine& line : channel->lines)
            line.Empty();  // a reset may run where the block runs: the storage stays
}

int32_t RAlgoFDN4::GetDelay(int32_t channel)
{
    if (channel < 0 || channel >= GetChannelCount())
        return 0;
    const Channel& state = *channels[static_cast<size_t>(channel)];
    int64_t sum = 0;
    for (const RAlgoAheadLine& line : state.lines)
        sum += line.GetLength();
    return static_cast<int32_t>(sum / 4);
}

void RAlgoFDN4::Prepare(int32_t channel, RAlgoContext& context)
{
    while (GetChannelCount() <= channel)
        channels.push_back(std::make_unique<Channel>());
    Channel& state = *channels[static_cast<size_t>(channel)];
    // f holds the decay gain and this scale as one factor: a gain of 0.8 gives 0.4 with
    // householder and about 0.57 without.
    const float scale = householder ? 0.5f : 0.70710677f;
    state.limit = kLongestChunk;
    float sumB = 0.0f;
    float sumW = 0.0f;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t length = context.NextDelayLength();
        state.limit = std::min(state.limit, length);
        const float g = std::min(static_cast<float>(std::exp(length * context.decayPerSample)), 1.0f);
        state.f[k] = g * scale;
        state.lines[k].SetLength(length);
        state.b[k] = context.NextRandomValue(0);
        const float w = context.NextRandomValue(1);
        if (linearLaw) {
            state.o[k] = w * (1.0f - g);
        } else {
            const double gg = g;
            // Equals w * sqrt(1 - g * g): g 0.6 gives 0.8 w, where the linear law gives 0.4 w.
            state.o[k] = static_cast<float>(w / std::sqrt(std::max(1.0 / (1.0 - gg * gg), 0.01)));
        }
        sumB += state.b[k] * state.b[k];
        sumW += w * w;
    }
    state.limit = std::max(state.limit, 1);
    // Sums close to zero are left unscaled rather than magnified. The output scale comes from the
    // raw w values, so the decay factor stays in o; four w of 0.5 sum to 1 and are doubled.
    if (sumB > 1e-5f)
        for (float& b : state.b)
            b *= 1.0f / std::sqrt(sumB);
    if (sumW > 1e-5f)
        for (float& o : state.o)
            o *= 2.0f / std::sqrt(sumW);
}

bool RAlgoFDN4::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // A channel's first preparation makes its state where it runs.
    if (channel < 0 || channel >= GetChannelCount())
        return false;
    Channel& state = *channels[static_cast<size_t>(channel)];
    for (int32_t k = 0; k < 4; ++k) {
        // The stream values Prepare takes, in its order.
        const int32_t length = std::max(context.NextDelayLength(), 1);
        context.NextRandomValue(0);
        context.NextRandomValue(1);
        if (!plan.NeedLineFor(state.lines[k], length))
            return false;
    }
    return true;
}

bool RAlgoFDN4::IsPrepared(int32_t channel) const
{
    if (channel < 0 || channel >= GetChannelCount())
        return false;
    for (const RAlgoAheadLine& line : channels[static_cast<size_t>(channel)]->lines)
        if (line.GetLength() < 1)
            return false;
    return true;
}

// 0 means the channel cannot run, since a prepared one has a limit of at least 1.
int32_t RAlgoFDN4::GetChunkLimit(int32_t channel) const
{
    return IsPrepared(channel) ? channels[static_cast<size_t>(channel)]->limit : 0;
}

// z is both source and destination of the step, and the null output means that no output signal is
// formed.
void RAlgoFDN4::MixMatrix(int32_t channel, const float* in, float* const z[4], int32_t count) const
{
    const Channel& state = *channels[static_cast<size_t>(channel)];
    FourLineUnitStep(z, in, nullptr, z, state.b, count, householder, false);
}

void RAlgoFDN4::ReadLines(RAlgoFDN4& unit, int32_t channel, const float* in, float* out, float* const z[4],
                          int32_t count, bool accumulate)
{
    Channel& state = *unit.channels[static_cast<size_t>(channel)];
    // A line's samples wrap round its storage at most once in a chunk: the chunk goes in runs
    // that none of the four lines wraps within.
    for (int32_t done = 0; done < count;) {
        // Each PeekRun may shorten n, so it is final only after the fourth line. The pointers
        // already taken stay valid for the shorter run.
        int32_t n = count - done;
        const float* delayed[4];
        for (int32_t k = 0; k < 4; ++k)
            delayed[k] = state.lines[k].PeekRun(n);
        float* next[4] = {z[0] + done, z[1] + done, z[2] + done, z[3] + done};
        FourLineUnitStep(delayed, in + done, out + done, next, state.b, n, unit.householder, accumulate);
        for (RAlgoAheadLine& line : state.lines)
            line.Skip(n);
        done += n;
    }
}

// Works like ReadLines, but the mixed samples go straight into the target's line storage instead
// of through z buffers. The channel must exist in both units.
void RAlgoFDN4::ReadLinesInto(RAlgoFDN4& unit, int32_t channel, const float* in, float* out,
                              RAlgoFDN4& target, int32_t offset, int32_t count, bool accumulate)
{
    Channel& state = *unit.channels[static_cast<size_t>(channel)];
    Channel& into = *target.channels[static_cast<size_t>(channel)];
    // Runs that none of the four lines read from and none of the four written to wraps within.
    for (int32_t done = 0; done < count;) {
        int32_t n = count - done;
        const float* delayed[4];
        float* next[4];
        // Any of the eight calls may shorten n, so the step has to wait until the loop ends.
        for (int32_t k = 0; k < 4; ++k) {
            delayed[k] = state.lines[k].PeekRun(n);
            next[k] = into.lines[k].WriteRun(offset + done, n);
        }
        FourLineUnitStep(delayed, in + done, out + done, next, state.b, n, unit.householder, accumulate);
        for (RAlgoAheadLine& line : state.lines)
            line.Skip(n);
        done += n;
    }
}

// The count must have been read before, or ahead would fall below 0.
void RAlgoFDN4::WriteLines(RAlgoFDN4& unit, int32_t channel, const float* const z[4], int32_t count)
{
    Channel& state = *unit.channels[static_cast<size_t>(channel)];
    for (int32_t k = 0; k < 4; ++k)
        state.lines[k].Write(z[k], count);
}

void RAlgoFDN4::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (!IsPrepared(channel)) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    alignas(32) float zs[4][kAlgoPiece];
    float* z[4] = {zs[0], zs[1], zs[2], zs[3]};
    // A chunk is read completely before it is written, so it may not exceed the shortest line, nor
    // the local buffers. With most at 300, a count of 700 runs as 300, 300 and 100.
    const int32_t most = std::min(channels[static_cast<size_t>(channel)]->limit, kAlgoPiece);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(most, count - done);
        // Each sample's input is read before its output is written: out may be in.
        ReadLines(*this, channel, in + done, out + done, z, n, false);
        WriteLines(*this, channel, z, n);
        done += n;
    }
}

void RAlgoFDN4::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    // The lengths come from the stream, so the cost is estimated from the settings and needs no
    // prepared channel.
    for (int32_t k = 0; k < 4; ++k)
        cost.AddStreamLine(settings);
    cost.operations += 24.0;
}
