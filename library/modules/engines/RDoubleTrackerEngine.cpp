#include "modules/engines/RDoubleTrackerEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Samples per pass: the input copies and the high band live on the stack in chunks of this
// length whatever the host's block length.
constexpr int32_t kChunk = 256;

struct CubicReader
{
    static float Read(const RDelayBuffer& b, double delay) { return RDelayBuffer::ReadCubic(b, delay); }
};

struct SincReader
{
    static float Read(const RDelayBuffer& b, double delay) { return RDelayBuffer::ReadSincDelayed(b, delay); }
};

// The new phase after a jump: the upward zero crossing (in time order) nearest the start of the
// sweep within S / 8 samples, or 0 (the exact start) when there is none or it lies more than half
// a sweep away.
template <int Channel>
double FindRestartPhase(const RDelayBuffer& b, double d, double u, int32_t maximum)
{
    const int32_t size = b.size;
    if (size < 8)
        return 0.0;
    constexpr int32_t dir = Channel == 0 ? 1 : -1;
    const int32_t mask = size - 1;
    const double s = std::max(std::min((Channel == 0 ? u : 0.0) + d, static_cast<double>(maximum - 1)), 1.0);
    const int32_t base = b.writePosition + static_cast<int32_t>(b.baseReadOffset);
    const auto k0 = static_cast<int32_t>(-s);
    int32_t index = base + k0;
    float previous = b.storage[index & mask];
    for (int32_t step = 0; step < size / 8; ++step)
    {
        index += dir;
        const float current = b.storage[index & mask];
        const bool crossing = Channel == 0 ? (previous < 0.0f && current >= 0.0f) : (current < 0.0f && previous >= 0.0f);
        if (crossing)
        {
            double e = -(static_cast<double>(index - base) + d) / u;
            if (Channel == 0)
                e = 1.0 - e;
            return e <= 0.5 ? e : 0.0;
        }
        previous = current;
    }
    return 0.0;
}

template <typename Reader, int Channel>
void Sweep(RDoubleTrackerLine& l, const float* in, float* out, int32_t count, double speed, double targetDelay,
           double targetSpan, float crossfadeStep, int32_t maximum)
{
    RDelayBuffer& b = l.line;
    const int32_t mask = b.size - 1;
    if (!l.played && count > 0) {
        l.baseDelay = targetDelay;
        l.span = targetSpan;
        l.played = true;
    }
    const bool moving = std::fabs(l.baseDelay - targetDelay) >= 1e-10 || std::fabs(l.span - targetSpan) >= 1e-10;
    const double highest = maximum - 1;
    double d = l.baseDelay;
    double u = l.span;
    double w = l.phase;
    double w0 = l.oldPhase;
    float e = l.crossfade;
    float p = l.previous;
    for (int32_t j = 0; j < count; ++j)
    {
        const double p1 = std::max(std::min((Channel == 0 ? 1.0 - w : w) * u + d, highest), 1.0);
        float v = Reader::Read(b, -p1);
        if (e < 1.0f)
        {
            const double p2 = std::max(std::min((Channel == 0 ? 1.0 - w0 : w0) * u + d, highest), 1.0);
            const float old = Reader::Read(b, -p2);
            v = (v - old) * e + old;
            e = std::min(e + crossfadeStep, 1.0f);
        }
        if (w > 0.9 && p < 0.0f && v >= 0.0f)
        {
            e = 0.0f;
            w0 = w;
            w = FindRestartPhase<Channel>(b, d, u, maximum);
        }
        else
        {
            w = w + speed - std::floor(w + speed);
        }
        out[j] += v;
        b.storage[b.writePosition] = in[j];
        b.writePosition = (b.writePosition + 1) & mask;
        if (moving)
        {
            d = std::max(d - 0.1, std::min(d + 0.1, targetDelay));
            u = std::max(u - 0.1, std::min(u + 0.1, targetSpan));
        }
        p = v;
    }
    l.phase = w;
    l.oldPhase = w0;
    l.previous = p;
    l.crossfade = e;
    l.baseDelay = d;
    l.span = u;
}
// The sweep of one line over `count` samples that read 0 (silence), as Sweep runs them.
template <int Channel>
void SkipSweep(RDoubleTrackerLine& l, int32_t count, double speed, double targetDelay, double targetSpan,
               float crossfadeStep, int32_t maximum)
{
    if (!l.played) {
        l.baseDelay = targetDelay;
        l.span = targetSpan;
        l.played = true;
    }
    const bool moving =
        std::fabs(l.baseDelay - targetDelay) >= 1e-10 || std::fabs(l.span - targetSpan) >= 1e-10;
    // The first sample reads 0 after the last value read: an upward zero crossing when that was
    // below 0, which late in the sweep jumps back. From then on every value read is 0: no jump.
    if (l.crossfade < 1.0f)
        l.crossfade = std::min(l.crossfade + crossfadeStep, 1.0f);
    double w = l.phase;
    if (w > 0.9 && l.previous < 0.0f) {
        l.crossfade = 0.0f;
        l.oldPhase = w;
        w = FindRestartPhase<Channel>(l.line, l.baseDelay, l.span, maximum);
    } else {
        w = w + speed - std::floor(w + speed);
    }
    w += (count - 1) * speed;
    l.phase = w - std::floor(w);
    l.crossfade = std::min(l.crossfade + static_cast<float>(count - 1) * crossfadeStep, 1.0f);
    l.previous = 0.0f;
    if (moving) {
        const double reach = 0.1 * count;
        l.baseDelay = std::max(l.baseDelay - reach, std::min(l.baseDelay + reach, targetDelay));
        l.span = std::max(l.span - reach, std::min(l.span + reach, targetSpan));
    }
}
} // namespace

void RDoubleTrackerEngine::Setup(double rate, int32_t channels)
{
    sampleRate = rate;
    channelCount = std::max(channels, 0);
    maximumDelay = static_cast<int32_t>(std::ceil(0.2 * rate));
    for (std::vector<double>* a : {&speed, &baseDelay, &span})
        a->assign(static_cast<size_t>(channelCount), 0.0);
    crossfadeStep = static_cast<float>(100.0 / rate);
    // The split's storage is laid out here, whether the split is on or not: a focus that turns
    // it on later designs it on the audio thread, into storage of the same size.
    RCrossover::Setup(crossover, 2, &focus, sampleRate, slope);
    UpdateParameters();
}

void RDoubleTrackerEngine::UpdateParameters()
{
    const int32_t n = channelCount;
    if (n > 0)
    {
        const int32_t k = n - 1;
        const double m = maximumDelay;
        const double lower = 0.001 * m;
        const double upper = 0.999 * m;
        const double scale = (space * 0.4 + 0.1) * m;
        const double depth0 = depth * 0.9 + 0.1 - (depthWidth < 0 ? depthWidth * k : 0.0);
        const double delay0 = delay - (delayWidth < 0 ? delayWidth * k : 0.0);
        const double detune0 = detune - (detuneWidth < 0 ? detuneWidth * k : 0.0);
        for (int32_t i = 0; i < n; ++i)
        {
            const double dp = depth0 + i * depthWidth;
            const double dl = delay0 + i * delayWidth;
            const double dt = detune0 + i * detuneWidth;
            const double base = std::max(std::min(dl * scale, upper), lower);
            const double reach = std::max(std::min(dp * scale + base, upper), lower);
            const double width = std::max(reach - base, 1e-10);
            baseDelay[static_cast<size_t>(i)] = base;
            span[static_cast<size_t>(i)] = width;
            speed[static_cast<size_t>(i)] = (dt * dt * 0.019 + 0.001) / width;
        }
    }
    splitActive = focus > 20.00001;
    if (splitActive)
        RCrossover::Setup(crossover, 2, &focus, sampleRate, slope);
}

void RDoubleTrackerEngine::SetHighQualityMode(bool highQuality)
{
    if (highQuality == quality)
        return;
    quality = highQuality;
    if (channelCount > 0)
        Setup(sampleRate, channelCount);
}

void RDoubleTrackerEngine::PrepareState(RDoubleTrackerState& state) const
{
    state.quality = quality;
    const auto n = static_cast<size_t>(channelCount);
    while (state.lines.size() > n)
        state.lines.pop_back();
    while (state.lines.size() < n)
        state.lines.push_back(std::make_unique<RDoubleTrackerLine>());
    const auto lineSize = [this](int32_t margin) {
        return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::max(maximumDelay, 1) + margin)));
    };
    const int32_t margin = quality ? 39 : 5;
    const int32_t size = lineSize(margin);
    for (size_t i = 0; i < n; ++i)
    {
        RDoubleTrackerLine& l = *state.lines[i];
        // The storage has room for the line of either quality, so that a switch of quality
        // between blocks prepares the lines again on the audio thread without allocating.
        if (!l.line.SetSizeInRoom(size)) {
            l.line.SetSize(std::max(lineSize(5), lineSize(39)));
            l.line.SetSizeInRoom(size);
        }
        l.line.Clear();
        l.line.writePosition = 0;
        l.line.maximumDelay = maximumDelay;
        l.line.interpolationMargin = margin;
        l.line.sizeAsDouble = size;
        l.line.baseReadOffset = margin / 2 + size - margin;
        l.usableLength = size - margin;
        l.quality = quality;
        l.filter.Clear();
        l.filter.Reserve(kChunk);
        l.phase = 0.0;
        l.oldPhase = 0.0;
        l.baseDelay = baseDelay[i];
        l.span = span[i];
        l.previous = 1.0f;
        l.crossfade = 1.0f;
        l.played = false;
    }
}

void RDoubleTrackerEngine::ProcessChannel(RDoubleTrackerLine& l, int32_t channel, const float* in, float* out,
                                          float* high, int32_t count)
{
    const float* source = in;
    if (splitActive)
    {
        RCrossover::ProcessBand(crossover, l.filter, 0, in, out, count);
        RCrossover::ProcessBand(crossover, l.filter, 1, in, high, count);
        source = high;
    }
    else
    {
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));
    }
    const auto c = static_cast<size_t>(channel);
    const double v = speed[c], d = baseDelay[c], u = span[c];
    if (quality)
    {
        if (channel == 0)
            Sweep<SincReader, 0>(l, source, out, count, v, d, u, crossfadeStep, maximumDelay);
        else
            Sweep<SincReader, 1>(l, source, out, count, v, d, u, crossfadeStep, maximumDelay);
    }
    else
    {
        if (channel == 0)
            Sweep<CubicReader, 0>(l, source, out, count, v, d, u, crossfadeStep, maximumDelay);
        else
            Sweep<CubicReader, 1>(l, source, out, count, v, d, u, crossfadeStep, maximumDelay);
    }
}

void RDoubleTrackerEngine::Skip(RDoubleTrackerState& state, int32_t count)
{
    if (count <= 0 || channelCount < 2)
        return;
    if (state.quality != quality || state.lines.size() != static_cast<size_t>(channelCount))
        PrepareState(state);
    SkipSweep<0>(*state.lines[0], count, speed[0], baseDelay[0], span[0], crossfadeStep, maximumDelay);
    SkipSweep<1>(*state.lines[1], count, speed[1], baseDelay[1], span[1], crossfadeStep, maximumDelay);
}

void RDoubleTrackerEngine::Process(RDoubleTrackerState& state, const float* const* inputs, float* const* outputs,
                                   int32_t count)
{
    if (count <= 0)
        return;
    if (channelCount < 2)
    {
        for (int32_t c = 0; c < channelCount; ++c)
            if (inputs[c] != outputs[c])
                std::memmove(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(count));
        return;
    }
    // A state that was never prepared for this engine, or whose quality flag changed since.
    if (state.quality != quality || state.lines.size() != static_cast<size_t>(channelCount))
        PrepareState(state);
    alignas(32) float copies[2][kChunk];
    alignas(32) float high[kChunk];
    for (int32_t start = 0; start < count; start += kChunk)
    {
        const int32_t n = std::min(kChunk, count - start);
        // Every input is copied before any output is written, so an input that is the same
        // buffer as either output is read whole.
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(copies[c], inputs[c] + start, sizeof(float) * static_cast<size_t>(n));
        for (int32_t c = 0; c < 2; ++c)
            ProcessChannel(*state.lines[static_cast<size_t>(c)], c, copies[c], outputs[c] + start, high, n);
    }
}
