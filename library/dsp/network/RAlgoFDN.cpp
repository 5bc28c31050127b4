/*
 * Runs a feedback network whose delay lines feed each other through one random orthogonal matrix
 * shared by the channels. Prepare draws the lengths, the gains and, for channel 0, the matrix;
 * PlanRoom takes the same draws in the same order without building anything. Processing goes chunk
 * by chunk: ReadChunk reads all the lines and forms the output, MixLine builds each line's new
 * input, a child may process it, and WritePiece stores it. A chunk never exceeds the shortest
 * line, because its delayed samples are all read before new ones are written.
 */
#include "dsp/network/RAlgoFDN.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/network/RAlgoCircularComb.h"
#include "dsp/network/RAlgoArgumentFields.h"
#include "dsp/network/RAlgoRoom.h"
#include "dsp/primitives/RPrimitives.h"
#include "dsp/reverb/RReverbPattern.h"

namespace {
constexpr int32_t kPrimeCount = 10000;


// Gives 1 for 0, 1 and negative counts and 256 for 300, so a line count fits the fixed array in
// HouseholderMatrix.
int32_t LimitCount(int32_t n)
{
    return n < 2 ? 1 : std::min(n, RAlgoFDN::kMostLines);
}

// A walk over 0 .. modulus-1 in steps of `stride` that skips the values of n and above.
struct PrimeWalk {
    int32_t position, stride, modulus, n;
    // With a prime modulus and a stride that is no multiple of it, n steps visit each of 0 .. n-1
    // once. With n 4, modulus 5, stride 2 and start 3 the steps give 0, 2, 1, 3; the 4 between 2
    // and 1 is skipped.
    int32_t Step()
    {
        do
            position = static_cast<int32_t>((int64_t(position) + stride) % modulus);
        while (position >= n);
        return position;
    }
};

// Places 2 x 2 rotations on randomly paired rows and columns. Each row and each column is used
// once, by a pair or by the single 1 of an odd n, which makes the matrix orthogonal.
void RotationMatrix(float* m, int32_t n, RAlgoContext& context)
{
    std::fill(m, m + int64_t(n) * n, 0.0f);
    if (n == 1) {
        m[0] = 1.0f;
        return;
    }
    const int32_t* primes = RReverbPattern::Primes();
    int32_t modulus = 2;
    if (n >= 3) {
        const int32_t* p = std::lower_bound(primes, primes + kPrimeCount, n);
        modulus = p == primes + kPrimeCount ? n : *p;
    }
    // A stride that is a multiple of the modulus would never leave its row; 1 walks every row.
    auto strideOf = [&](uint32_t x) {
        const int32_t stride = primes[x % kPrimeCount];
        return stride % modulus == 0 ? 1 : stride;
    };
    PrimeWalk rows{static_cast<int32_t>(context.DrawBits() % static_cast<uint32_t>(n)), 0, modulus, n};
    rows.stride = strideOf(context.DrawBits());
    PrimeWalk columns{static_cast<int32_t>(context.DrawBits() % static_cast<uint32_t>(n)), 0, modulus, n};
    columns.stride = strideOf(context.DrawBits());
    for (int32_t i = 1; i < n; i += 2) {
        const int32_t h = rows.Step();
        const int32_t t = rows.Step();
        const int32_t f = columns.Step();
        const int32_t u = columns.Step();
        const uint32_t x = context.DrawBits();
        // The largest draw would be a full turn, which is the same as angle 0.
        const float angle = x == 0xFFFFFFFFu ? 0.0f : static_cast<float>(2.0 * std::numbers::pi * x / 4294967295.0);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        m[int64_t(h) * n + f] = c;
        m[int64_t(h) * n + u] = -s;
        m[int64_t(t) * n + f] = s;
        m[int64_t(t) * n + u] = c;
    }
    if (n % 2 == 1) {
        const int32_t h = rows.Step();
        const int32_t f = columns.Step();
        m[int64_t(h) * n + f] = 1.0f;
    }
}

// Builds I - 2 v v^T from a random v scaled to unit length. A scaled v of (0.6, 0.8) gives the
// rows (0.28, -0.96) and (-0.96, -0.28).
void HouseholderMatrix(float* m, int32_t n, RAlgoContext& context)
{
    float v[RAlgoFDN::kMostLines];
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(context.DrawSigned());
        sum += double(v[i]) * v[i];
    }
    const float scale = static_cast<float>(1.0 / std::sqrt(std::max(sum, 1e-10)));
    for (int32_t i = 0; i < n; ++i)
        v[i] *= scale;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j)
            m[int64_t(i) * n + j] = -2.0f * v[i] * v[j];
        m[int64_t(i) * n + i] += 1.0f;
    }
}
}  // namespace

RAlgoFDN::~RAlgoFDN() = default;

void RAlgoFDN::GenerateMatrix(float* m, int32_t n, RAlgoContext& context)
{
    if (context.DrawBits() & 1)
        RotationMatrix(m, n, context);
    else
        HouseholderMatrix(m, n, context);
}

// Has to change together with the two generators, or the draws that follow a planned matrix would
// differ from those of the real preparation. For n 5 a rotation takes 1 + 4 + 2 = 7 draws and a
// reflection 1 + 5 = 6, the first being the choice between them.
void RAlgoFDN::SkipMatrix(int32_t n, RAlgoContext& context)
{
    // A rotation draws two starts and two strides and an angle per pair of rows; a reflection
    // one value per row.
    const int32_t draws = (context.DrawBits() & 1) != 0 ? (n == 1 ? 0 : 4 + n / 2) : n;
    for (int32_t i = 0; i < draws; ++i)
        context.DrawBits();
}

void RAlgoFDN::SetArguments(RString text)
{
    // The clamp comes before the narrowing cast, so a huge argument cannot wrap round to a small
    // count.
    lineCount = LimitCount(static_cast<int32_t>(std::clamp<int64_t>(RAlgoArgumentFields(text).Integer(), -1, 1000)));
    countGiven = true;
}

void RAlgoFDN::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    RAlgoSerial::Setup(settings, requestCounts);
    if (!countGiven)
        lineCount = LimitCount(settings.unitCount);
    for (int32_t s = 0; s < 3; ++s)
        requestCounts[s] += lineCount;
}

void RAlgoFDN::Reset()
{
    // Emptied lines have length 0, so IsReady fails and the channel stays silent until it is
    // prepared again.
    children.Reset();
    // A reset may run where the block runs: the storage stays.
    for (auto& net : nets)
        for (RAlgoDelayLine* line : net->lines)
            line->Empty();
}

int32_t RAlgoFDN::GetDelay(int32_t channel)
{
    if (channel < 0 || channel >= static_cast<int32_t>(nets.size()) || lineCount < 1)
        return 0;
    int64_t sum = 0;
    for (const RAlgoDelayLine* line : nets[static_cast<size_t>(channel)]->lines)
        sum += line->GetLength();
    // The mean line length, rounded down: 100, 200, 301 and 400 give 250.
    return static_cast<int32_t>(sum / lineCount);
}

void RAlgoFDN::Prepare(int32_t channel, RAlgoContext& context)
{
    // The children take their stream values before this node does; PlanRoom keeps that order.
    children.Prepare(channel, context);
    const int32_t n = countGiven ? lineCount : LimitCount(context.settings.unitCount);
    lineCount = n;
    while (static_cast<int32_t>(nets.size()) <= channel)
        nets.push_back(std::make_unique<Net>());
    Net& net = *nets[static_cast<size_t>(channel)];
    ResizeOwned(net.lines, n, true);
    net.b.assign(static_cast<size_t>(n), 0.0f);
    net.o.assign(static_cast<size_t>(n), 0.0f);
    net.g.assign(static_cast<size_t>(n), 0.0f);
    net.outputs.assign(static_cast<size_t>(n) * kAlgoPiece, 0.0f);
    net.limit = 1024;
    double sumB = 0.0;
    double sumW = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t length = context.NextDelayLength();
        net.limit = std::min(net.limit, length);
        // The exponent grows with the length, so all lines fade at the same rate per sample: a
        // decayPerSample of -0.0001 over 5000 samples gives about 0.61. The cap keeps the gain
        // from exceeding 1.
        const float g = std::min(static_cast<float>(std::exp(length * context.decayPerSample)), 1.0f);
        net.g[i] = g;
        net.lines.Data()[i]->SetLength(length);
        net.b[i] = context.NextRandomValue(0);
        const float w = context.NextRandomValue(1);
        const double gg = g;
        // The second form equals w * sqrt(1 - g * g): g 0.6 gives 0.8 w, where the linear law
        // gives 0.4 w. At g 1 the inner quotient is infinite and the gain becomes 0.
        net.o[i] = linearLaw ? w * (1.0f - g) : static_cast<float>(w / std::sqrt(std::max(1.0 / (1.0 - gg * gg), 0.01)));
        sumB += double(net.b[i]) * net.b[i];
        sumW += double(w) * w;
    }
    // SetLength also uses at least 1, and a limit of 0 would keep the chunk loop from advancing.
    net.limit = std::max(net.limit, 1);
    const float inputScale = static_cast<float>(1.0 / std::sqrt(std::max(sumB, 1e-10)));
    // sumW holds the squares of the raw w values, so the decay factor in o survives the scaling.
    // Four w of 0.5 sum to 1 and give a scale of 2.
    const float outputScale = static_cast<float>(std::sqrt(n / std::max(sumW, 1e-10)));
    for (int32_t i = 0; i < n; ++i) {
        net.b[i] *= inputScale;
        net.o[i] *= outputScale;
    }
    if (channel == 0) {
        const size_t size = static_cast<size_t>(n) * static_cast<size_t>(n);
        matrix.assign(size, 0.0f);
        // Every kind of matrix finds its factors' room, whichever a later preparation draws.
        for (std::vector<float>& factor : factors)
            factor.reserve(size);
        // Kind 0 keeps a single matrix, 1 multiplies two and 2 multiplies three. A product of
        // orthogonal matrices is orthogonal too.
        const uint32_t kind = context.DrawBits() % 3;
        if (kind == 0) {
            GenerateMatrix(matrix.data(), n, context);
        } else {
            for (std::vector<float>& factor : factors)
                factor.assign(size, 0.0f);
            GenerateMatrix(factors[0].data(), n, context);
            GenerateMatrix(factors[1].data(), n, context);
            if (kind == 1) {
                MatrixMultiplySquare(matrix.data(), factors[0].data(), factors[1].data(), n);
            } else {
                GenerateMatrix(factors[2].data(), n, context);
                MatrixMultiplySquare(matrix.data(), factors[0].data(), factors[1].data(), n);
                // The first product is copied back so that the second multiplication does not read
                // the array it writes.
                factors[0] = matrix;
                MatrixMultiplySquare(matrix.data(), factors[0].data(), factors[2].data(), n);
            }
        }
    }
    // Joint chunks have one size for all channels, so the smallest limit counts: 300 and 450 give
    // 300. Preparing an earlier channel sets it to 0 until the last channel is prepared.
    if (channel + 1 == context.settings.channelCount) {
        jointLimit = 1024;
        for (int32_t c = 0; c <= channel; ++c)
            jointLimit = std::min(jointLimit, IsReady(c) ? nets[static_cast<size_t>(c)]->limit : 0);
    } else {
        jointLimit = 0;
    }
}

bool RAlgoFDN::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    if (!children.PlanRoom(channel, context, plan))
        return false;
    const int32_t n = countGiven ? lineCount : LimitCount(context.settings.unitCount);
    // A channel's first net, or another line count, is made where it is prepared.
    if (channel < 0 || channel >= static_cast<int32_t>(nets.size()))
        return false;
    Net& net = *nets[static_cast<size_t>(channel)];
    const size_t size = static_cast<size_t>(n) * static_cast<size_t>(n);
    if (net.lines.GetCount() != n || net.b.capacity() < static_cast<size_t>(n) ||
        net.o.capacity() < static_cast<size_t>(n) || net.g.capacity() < static_cast<size_t>(n) ||
        net.outputs.capacity() < static_cast<size_t>(n) * kAlgoPiece)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        if (!plan.NeedLineFor(*net.lines.Data()[i], std::max(context.NextDelayLength(), 1)))
            return false;
        context.NextRandomValue(0);
        context.NextRandomValue(1);
    }
    if (channel == 0) {
        if (matrix.capacity() < size)
            return false;
        for (const std::vector<float>& factor : factors)
            if (factor.capacity() < size)
                return false;
        const uint32_t kind = context.DrawBits() % 3;
        // One, two or three matrices for kinds 0, 1 and 2, as in Prepare.
        for (uint32_t m = 0; m < (kind == 0 ? 1u : kind + 1); ++m)
            SkipMatrix(n, context);
    }
    return true;
}

bool RAlgoFDN::IsReady(int32_t channel) const
{
    if (channel < 0 || channel >= static_cast<int32_t>(nets.size()))
        return false;
    const Net& net = *nets[static_cast<size_t>(channel)];
    // Catches emptied lines as well as a matrix or gains made for another line count.
    if (net.lines.GetCount() != lineCount || static_cast<int32_t>(net.b.size()) != lineCount ||
        static_cast<int64_t>(matrix.size()) != int64_t(lineCount) * lineCount)
        return false;
    for (const RAlgoDelayLine* line : net.lines)
        if (line->GetLength() < 1)
            return false;
    return true;
}

void RAlgoFDN::ReadChunk(int32_t channel, const float* in, float* out, float* input, int32_t n, int32_t piece)
{
    Net& net = *nets[static_cast<size_t>(channel)];
    float* outputs = net.outputs.data();
    for (int32_t i = 0; i < lineCount; ++i)
        net.lines.Data()[i]->ReadPiece(outputs + int64_t(i) * piece, n);
    // The input is copied before out is written, so both may be the same buffer.
    std::memcpy(input, in, static_cast<size_t>(n) * sizeof(float));
    RAlgoBuffers::Scale(outputs, out, n, net.o[0]);
    for (int32_t i = 1; i < lineCount; ++i)
        VectorMultiplyAccumulate(out, outputs + int64_t(i) * piece, n, net.o[i]);
    // The decay comes after the output is formed: the output uses the plain line samples, MixLine
    // the decayed ones.
    for (int32_t i = 0; i < lineCount; ++i)
        RAlgoBuffers::Scale(outputs + int64_t(i) * piece, outputs + int64_t(i) * piece, n, net.g[i]);
}

void RAlgoFDN::MixLine(int32_t channel, int32_t k, const float* input, float* x, int32_t n, int32_t piece) const
{
    const Net& net = *nets[static_cast<size_t>(channel)];
    const float* row = matrix.data() + int64_t(k) * lineCount;
    const float* outputs = net.outputs.data();
    RAlgoBuffers::Scale(input, x, n, net.b[k]);
    // A single rotation matrix has at most two nonzero entries per row, so skipping zeros saves
    // much of the work at a large line count.
    for (int32_t i = 0; i < lineCount; ++i)
        if (row[i] != 0.0f)
            VectorMultiplyAccumulate(x, outputs + int64_t(i) * piece, n, row[i]);
}

void RAlgoFDN::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (!IsReady(channel)) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    Net& net = *nets[static_cast<size_t>(channel)];
    alignas(32) float input[kAlgoPiece];
    alignas(32) float x[kAlgoPiece];
    const int32_t most = std::min(net.limit, kAlgoPiece);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(most, count - done);
        ReadChunk(channel, in + done, out + done, input, n, kAlgoPiece);
        // Every line was read before this loop, so a line written here cannot change what a later
        // one is mixed from. Lines without a child store the mix as it is.
        for (int32_t k = 0; k < lineCount; ++k) {
            MixLine(channel, k, input, x, n, kAlgoPiece);
            if (k < children.GetCount())
                children[k].ProcessChannel(channel, x, x, n);
            net.lines.Data()[k]->WritePiece(x, n);
        }
        done += n;
    }
}

void RAlgoFDN::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    if (!JointChunksCanRun(jointLimit, out, count, channels, [this](int32_t c) { return IsReady(c); }))
        return;
    RAlgoJointBuffer input;
    RAlgoJointBuffer x;
    // Chunks are cut to the joint size, but the rows in net.outputs stay kAlgoPiece apart;
    // ReadChunk and MixLine must be given the same spacing.
    const int32_t most = std::min(jointLimit, kAlgoJointPiece);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(most, count - done);
        for (int32_t c = 0; c < channels; ++c)
            ReadChunk(c, in[c] + done, out[c] + done, input[c], n, kAlgoPiece);
        for (int32_t k = 0; k < lineCount; ++k) {
            for (int32_t c = 0; c < channels; ++c)
                MixLine(c, k, input[c], x[c], n, kAlgoPiece);
            if (k < children.GetCount())
                children[k].Process(x.rows, x.rows, n, channels);
            for (int32_t c = 0; c < channels; ++c)
                nets[static_cast<size_t>(c)]->lines.Data()[k]->WritePiece(x[c], n);
        }
        done += n;
    }
}

void RAlgoFDN::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    // The matrix mixes every line into every line, sample by sample.
    const double n = countGiven ? lineCount : LimitCount(settings.unitCount);
    for (int32_t k = 0; k < static_cast<int32_t>(n); ++k)
        cost.AddStreamLine(settings);
    // For 16 lines this adds 256 + 64 = 320, so the matrix dominates at large counts.
    cost.operations += n * n + 4.0 * n;
}
