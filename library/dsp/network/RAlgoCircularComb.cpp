/*
 * Sends audio through delay lines joined in a closed ring, with one set of lines and gains per
 * channel. Prepare draws the line lengths and gains and derives the longest chunk the lines allow;
 * RunChunk then moves one chunk through all stages and serves both the per-channel and the joint
 * path. Both paths check readiness first and cut the call to the chunk limit. PlanRoom consumes
 * the same stream values in the same order as Prepare, so a change to one needs the same change in
 * the other. Joint calls depend on the last channel having been prepared after the others.
 */
#include "dsp/network/RAlgoCircularComb.h"

#include <algorithm>
#include <cmath>

#include "dsp/network/RAlgoRoom.h"
#include "dsp/primitives/RPrimitives.h"

namespace {
// Upper bound of a chunk in samples, lowered by the shortest line: lengths 1500 and 700 give a
// limit of 700, lengths 1500 and 2000 give 1024.
constexpr int32_t kLongestChunk = 1024;
}

RAlgoRing::~RAlgoRing() = default;

void RAlgoRing::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    RAlgoSerial::Setup(settings, requestCounts);
    const int32_t t = GetStageCount();
    // Prepare takes one length and one value of each random stream per line, so all three counts
    // grow by t on top of the children's requests: five children give t = 2.
    for (int32_t s = 0; s < 3; ++s)
        requestCounts[s] += t;
}

// Gains and jointLimit keep their old values here. Readiness is judged by the line lengths, so the
// stale limit alone cannot start a joint call.
void RAlgoRing::Reset()
{
    children.Reset();
    // A reset may run where the block runs: the storage stays.
    for (auto& ring : rings)
        for (RAlgoDelayLine* line : ring->lines)
            line->Empty();
}

// The average over the stages of line length plus loop child delay; the transfer children are not
// counted. Lengths 100 and 201 with undelayed children give 301 / 2 = 150, rounded down. A channel
// without a ring reports 0.
int32_t RAlgoRing::GetDelay(int32_t channel)
{
    const int32_t t = GetStageCount();
    if (t < 1 || channel < 0 || channel >= static_cast<int32_t>(rings.size()))
        return 0;
    const Ring& ring = *rings[static_cast<size_t>(channel)];
    int64_t sum = 0;
    for (int32_t k = 0; k < t && k < ring.lines.GetCount(); ++k)
        sum += ring.lines.Data()[k]->GetLength() + children[k].GetDelay(channel);
    return static_cast<int32_t>(sum / t);
}

void RAlgoRing::Prepare(int32_t channel, RAlgoContext& context)
{
    // The children take their stream values before the ring takes its own, the order PlanRoom
    // follows too.
    children.Prepare(channel, context);
    const int32_t t = GetStageCount();
    if (t < 1)
        return;
    // Lower channels that were skipped get empty rings, which IsReady rejects because they hold no
    // lines.
    while (static_cast<int32_t>(rings.size()) <= channel)
        rings.push_back(std::make_unique<Ring>());
    Ring& ring = *rings[static_cast<size_t>(channel)];
    ring.a.assign(static_cast<size_t>(t), 0.0f);
    ring.b.assign(static_cast<size_t>(t), 0.0f);
    ring.g.assign(static_cast<size_t>(t), 0.0f);
    ResizeOwned(ring.lines, t, true);
    ring.limit = kLongestChunk;
    double sumA = 0.0;
    double sumB = 0.0;
    for (int32_t k = 0; k < t; ++k) {
        const int32_t length = context.NextDelayLength();
        ring.limit = std::min(ring.limit, length);
        // With a negative decayPerSample a longer line gets a smaller gain, so all lines lose
        // level at the same rate per sample: length 1000 at -0.001 gives exp(-1), about 0.37. The
        // cap at 1 keeps a positive exponent from making the loop grow.
        const double gd = std::exp(length * context.decayPerSample);
        const float g = std::min(static_cast<float>(gd), 1.0f);
        ring.g[k] = g;
        ring.lines.Data()[k]->SetLength(length);
        const float a = context.NextRandomValue(0);
        ring.a[k] = a;
        const float b = context.NextRandomValue(1);
        // The sums use the gains as drawn, before the law changes b. The attenuation the law
        // applies is therefore not undone by the normalisation below.
        sumA += a * a;
        sumB += b * b;
        switch (law) {
            case Law::Comb: {
                const double gg = g;
                // For g = 0.6 the ratio is 1 / 0.64 = 1.5625 and b is divided by 1.25. At g = 1
                // the ratio is infinite in floating point, which makes the output gain 0 instead
                // of failing.
                ring.b[k] = static_cast<float>(b / std::sqrt(std::max(1.0 / (1.0 - gg * gg), 0.01)));
                break;
            }
            case Law::XComb:
                ring.b[k] = b * (1.0f - g);
                break;
            case Law::Allpass:
                ring.b[k] = b;
                break;
        }
    }
    // A line must delay at least one sample; a lower limit (a too short stream) would stall.
    ring.limit = std::max(ring.limit, 1);
    // Four input gains of 1 sum to 4 and are scaled by 0.5. The floors here and below avoid a
    // division by zero when every draw is 0; the gains then simply stay 0.
    const float inputNorm = static_cast<float>(1.0 / std::sqrt(std::max(sumA, 1e-10)));
    const float outputNorm = static_cast<float>(std::sqrt(t / std::max(sumB, 1e-10)));
    for (int32_t k = 0; k < t; ++k) {
        ring.a[k] *= inputNorm;
        ring.b[k] *= outputNorm;
    }
    // Only the last channel's turn knows all limits. Every earlier channel sets the joint limit to
    // 0, so a joint call stays silent until the round is complete, and one channel that is not
    // ready also yields 0.
    if (channel + 1 == context.settings.channelCount) {
        jointLimit = kLongestChunk;
        for (int32_t c = 0; c <= channel; ++c)
            jointLimit = std::min(jointLimit, IsReady(c) ? rings[static_cast<size_t>(c)]->limit : 0);
    } else {
        jointLimit = 0;
    }
}

bool RAlgoRing::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    if (!children.PlanRoom(channel, context, plan))
        return false;
    const int32_t t = GetStageCount();
    if (t < 1)
        return true;
    // A channel's first ring is made where it is prepared.
    if (channel < 0 || channel >= static_cast<int32_t>(rings.size()))
        return false;
    Ring& ring = *rings[static_cast<size_t>(channel)];
    // Prepare must fit into what exists: a different line count would make ResizeOwned create or
    // delete lines, and too little capacity would make assign allocate.
    if (ring.lines.GetCount() != t || ring.a.capacity() < static_cast<size_t>(t) ||
        ring.b.capacity() < static_cast<size_t>(t) || ring.g.capacity() < static_cast<size_t>(t))
        return false;
    for (int32_t k = 0; k < t; ++k) {
        if (!plan.NeedLineFor(*ring.lines.Data()[k], std::max(context.NextDelayLength(), 1)))
            return false;
        // The values are dropped, but taking them leaves the streams where Prepare would leave
        // them, so whatever is planned next sees the right values.
        context.NextRandomValue(0);
        context.NextRandomValue(1);
    }
    return true;
}

bool RAlgoRing::IsReady(int32_t channel) const
{
    if (channel >= static_cast<int32_t>(rings.size()))
        return false;
    const Ring& ring = *rings[static_cast<size_t>(channel)];
    const int32_t t = GetStageCount();
    if (ring.lines.GetCount() < t || static_cast<int32_t>(ring.a.size()) < t)
        return false;
    // One line without a length makes the whole channel unready, since its output would feed the
    // rest of the ring.
    for (int32_t k = 0; k < t; ++k)
        if (ring.lines.Data()[k]->GetLength() < 1)
            return false;
    return true;
}

// Requires n to be no longer than any line involved. Each line is then read completely before its
// new piece is written, and no stage needs a sample that this same chunk has yet to produce.
void RAlgoRing::RunChunk(int32_t first, int32_t channels, const float* const* in, float* const* out, int32_t n,
                         bool jointCall, float* const* x, float* const* y, float* const* z)
{
    const int32_t t = GetStageCount();
    auto run = [&](RAlgoNode& node, const float* const* from, float* const* to) {
        if (jointCall)
            node.Process(from, to, n, channels);
        else
            node.ProcessChannel(first, from[0], to[0], n);
    };
    for (int32_t k = 0; k < t; ++k) {
        for (int32_t c = 0; c < channels; ++c) {
            RAlgoDelayLine& line = *rings[static_cast<size_t>(first + c)]->lines.Data()[k];
            line.ReadPiece(x[c], n);
            if (k > 0)
                line.WritePiece(z[c], n);
        }
        if (law != Law::Allpass) {
            for (int32_t c = 0; c < channels; ++c) {
                const Ring& ring = *rings[static_cast<size_t>(first + c)];
                // The input is mixed in before the loop child runs, so the child processes new
                // input as well as the recirculated signal.
                VectorMixInPlace(x[c], in[c], n, ring.g[k], ring.a[k]);
            }
            run(children[k], x, x);
            for (int32_t c = 0; c < channels; ++c) {
                const Ring& ring = *rings[static_cast<size_t>(first + c)];
                // The first stage overwrites y because the callers hand it over uncleared; later
                // stages add to it.
                if (k == 0)
                    RAlgoBuffers::Scale(x[c], y[c], n, ring.b[0]);
                else
                    VectorMultiplyAccumulate(y[c], x[c], n, ring.b[k]);
            }
        } else {
            // Here the child runs on the line's signal alone, before the input joins, unlike in
            // the comb forms.
            run(children[k], x, x);
            for (int32_t c = 0; c < channels; ++c) {
                const Ring& ring = *rings[static_cast<size_t>(first + c)];
                const float a = ring.a[k];
                const float g = ring.g[k];
                const float b = ring.b[k];
                float* xc = x[c];
                float* yc = y[c];
                const float* ic = in[c];
                for (int32_t i = 0; i < n; ++i) {
                    const float w = xc[i];
                    // With w = 1, input times a = 0.5 and g = 0.5, v is 0 and the stage gives b. v
                    // replaces w in x and goes on to the transfer child.
                    const float v = ic[i] * a - w * g;
                    const float stage = (v * g + w) * b;
                    yc[i] = k == 0 ? stage : yc[i] + stage;
                    xc[i] = v;
                }
            }
        }
        run(children[t + k], x, z);
    }
    // The output is written only after every stage has read the input, so in and out may be the
    // same buffers.
    for (int32_t c = 0; c < channels; ++c) {
        rings[static_cast<size_t>(first + c)]->lines.Data()[0]->WritePiece(z[c], n);
        RAlgoBuffers::Copy(y[c], out[c], n);
    }
}

void RAlgoRing::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (GetStageCount() < 1) {
        RAlgoBuffers::Copy(in, out, count);
        return;
    }
    if (!IsReady(channel)) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    alignas(32) float x[kAlgoPiece];
    alignas(32) float y[kAlgoPiece];
    alignas(32) float z[kAlgoPiece];
    float* xs[1] = {x};
    float* ys[1] = {y};
    float* zs[1] = {z};
    // A ready channel has a limit of at least 1, so the loop advances. A limit of 100, if the
    // stack piece is no shorter, splits 250 samples into 100, 100 and 50.
    const int32_t most = std::min(rings[static_cast<size_t>(channel)]->limit, kAlgoPiece);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(most, count - done);
        const float* ins[1] = {in + done};
        float* outs[1] = {out + done};
        RunChunk(channel, 1, ins, outs, n, false, xs, ys, zs);
        done += n;
    }
}

void RAlgoRing::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    if (GetStageCount() < 1) {
        RAlgoBuffers::CopyChannels(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    if (!JointChunksCanRun(jointLimit, out, count, channels, [this](int32_t c) { return IsReady(c); }))
        return;
    // One buffer row per channel, since the children are called with all channels at once.
    RAlgoJointBuffer x;
    RAlgoJointBuffer y;
    RAlgoJointBuffer z;
    const int32_t most = std::min(jointLimit, kAlgoJointPiece);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(most, count - done);
        const float* ins[kAlgoMaxJointChannels];
        float* outs[kAlgoMaxJointChannels];
        for (int32_t c = 0; c < channels; ++c) {
            ins[c] = in[c] + done;
            outs[c] = out[c] + done;
        }
        RunChunk(0, channels, ins, outs, n, true, x.rows, y.rows, z.rows);
        done += n;
    }
}

void RAlgoRing::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    for (int32_t k = 0; k < children.GetCount() / 2; ++k) {
        cost.AddStreamLine(settings);
        cost.operations += 4.0;
    }
}
