/*
 * Turns an audio buffer into pixels in two ways: a waveform over time and a sonogram of frequency
 * over time. DrawWaveform places scaled samples with RValueAxis and hands each channel to joined
 * strokes or to one minimum/maximum run per pixel, and both end in BlendHalf, which mixes into
 * what the bitmap already shows. DrawSonogram overwrites pixels instead: it prepares every job on
 * the calling thread, queues those with work to the shared pool and waits for them. The jobs read
 * the same settings and samples but write separate columns or rows, so they take no lock.
 */
#include "gui/draw/RSampleBufferDrawing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/RException.h"
#include "io/audio/RSampleBuffer.h"
#include "platform/RPlatformThread.h"

namespace {

void RequirePixels(const RBitmap& bitmap)
{
    if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0 || !bitmap.GetPixels())
        throw RException("Bitmap is not initialized.", 0);
}

float ApplyScale(int32_t scale, float x)
{
    switch (scale) {
        case kWaveformMagnitude:
            return WaveformScaleMagnitude(x);
        case kWaveformPower:
            return WaveformScalePower(x);
        case kWaveformLog80:
            return WaveformScaleLog80(x);
        case kWaveformLog120:
            return WaveformScaleLog120(x);
        default:
            return x;
    }
}

// Maps scaled values onto the pixels of the value axis, truncated toward zero. An empty value
// range or a NaN sample lands on a far-off pixel that clipping removes, never on an undefined
// integer conversion.
struct RValueAxis {
    double valueMax;
    double factor;

    // The factor is pixels per scaled unit. With a range of -1 .. 1 and a depth of 100 it is 50,
    // so 1 maps to 0, 0 to 50 and -1 to 100, one past the last pixel.
    RValueAxis(double minimum, double maximum, int32_t depth)
        : valueMax(maximum), factor(static_cast<double>(depth) / (maximum - minimum))
    {
    }
    int32_t operator()(double v) const
    {
        const double p = (valueMax - v) * factor;
        constexpr double kFar = 1 << 30;
        // Written as a negated comparison so that NaN, for which every ordering test is false,
        // also enters this branch; p != p then tells it from a large negative position.
        if (!(p > -kFar))
            return p != p ? static_cast<int32_t>(kFar) : -static_cast<int32_t>(kFar);
        return p < kFar ? static_cast<int32_t>(p) : static_cast<int32_t>(kFar);
    }
};

// Mixes a pixel half and half with the colour, weighted by a; a transparent pixel takes the
// colour with alpha a.
inline void BlendHalf(RColor& pixel, const RColor& colour, int32_t a)
{
    // Callers raise the alpha of an already visible pixel themselves; only this branch sets it
    // here.
    if (pixel.alpha == 0) {
        pixel.blue = colour.blue;
        pixel.green = colour.green;
        pixel.red = colour.red;
        pixel.alpha = static_cast<uint8_t>(a);
        return;
    }
    // Weight 0 has to leave early, because the shift in mix would still darken the pixel: 200 *
    // 255 >> 8 is 199.
    if (a == 0)
        return;
    // The weights add up to 255 but the shift divides by 256, so a full weight takes the exact
    // half instead. With p = 100 and c = 200 the half is 150: a = 255 gives 150, and a = 128 gives
    // (100 * 127 + 150 * 128) >> 8 = 124.
    const auto mix = [a](uint8_t p, uint8_t c) {
        const int32_t half = (c + p) >> 1;
        return static_cast<uint8_t>(a == 255 ? half : (p * (255 - a) + half * a) >> 8);
    };
    pixel.blue = mix(pixel.blue, colour.blue);
    pixel.green = mix(pixel.green, colour.green);
    pixel.red = mix(pixel.red, colour.red);
}

// Paints one pixel of a stroke at a coverage of 0 .. 255. The clip test is needed even though the
// line was clipped before, since the neighbour pixel that shares the coverage can lie just
// outside.
void BlendCovered(RBitmap& bitmap, int32_t x, int32_t y, const RWaveformStroke& stroke, int32_t coverage)
{
    const RRect& clip = bitmap.GetClip();
    if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom)
        return;
    RColor& pixel = bitmap.PixelAt(x, y);
    // Adding 1 to the alpha lets full coverage return it unchanged: (255 + 1) * 255 >> 8 is 255,
    // and (240 + 1) * 255 >> 8 is 240.
    BlendHalf(pixel, stroke.colour, ((stroke.colour.alpha + 1) * coverage) >> 8);
    // Taking the maximum means that a faint edge pixel never lowers the alpha left by an earlier
    // stroke or channel.
    pixel.alpha = static_cast<uint8_t>(std::max<int32_t>(pixel.alpha, ((stroke.alpha + 1) * coverage) >> 8));
}

// One envelope run of a pixel step: along a column (horizontal) or a row (vertical).
void BlendRun(RBitmap& bitmap, bool vertical, int32_t position, int32_t from, int32_t to,
              const RColor& colour)
{
    const RRect& clip = bitmap.GetClip();
    const int32_t lowEdge = vertical ? clip.left : clip.top;
    const int32_t highEdge = vertical ? clip.right : clip.bottom;
    if (vertical ? position < clip.top || position > clip.bottom
                 : position < clip.left || position > clip.right)
        return;
    // The ends arrive in either order, because the axis puts larger values at smaller pixels and
    // folded negative samples turn that round.
    if (from > to)
        std::swap(from, to);
    // Clamping inwards leaves from above to when the whole run lies outside the clip, so the loop
    // paints nothing. It also keeps the far-off pixels of RValueAxis from becoming a huge loop.
    from = std::max(from, lowEdge);
    to = std::min(to, highEdge);
    const int32_t a = ((colour.alpha * 255) + 255) >> 8;
    for (int32_t v = from; v <= to; ++v) {
        RColor& pixel = vertical ? bitmap.PixelAt(v, position) : bitmap.PixelAt(position, v);
        BlendHalf(pixel, colour, a);
        pixel.alpha = std::max<uint8_t>(pixel.alpha, 240);
    }
}

// Joins samples 0 .. n, so n + 1 values are read. Sample i sits at i / n of the time axis: with a
// width of 100 and n = 4 the strokes meet at 0, 25, 50, 75 and 100. The products are 64-bit so
// that long axes cannot overflow.
void DrawChannelLines(const float* samples, RBitmap& bitmap, bool vertical, int32_t n, const RValueAxis& axis,
                      const RColor& colour, int32_t scale)
{
    const int32_t width = bitmap.GetWidth();
    const int32_t height = bitmap.GetHeight();
    const RWaveformStroke stroke{colour, 240};
    // A single sample has no neighbour to join and would divide by zero below, so it becomes a
    // level line across the time axis.
    if (n == 0) {
        const int32_t v = axis(ApplyScale(scale, samples[0]));
        if (vertical)
            DrawWaveformLine(bitmap, {v, height}, {v, 0}, stroke);
        else
            DrawWaveformLine(bitmap, {0, v}, {width, v}, stroke);
        return;
    }
    // The pen starts in the middle of the value axis, so the first stroke leads from there to the
    // first sample.
    RPoint pen = vertical ? RPoint{width / 2, height - 1} : RPoint{0, height / 2};
    for (int32_t i = 0; i <= n; ++i) {
        const int32_t v = axis(ApplyScale(scale, samples[i]));
        const RPoint point = vertical ? RPoint{v, static_cast<int32_t>(int64_t(n - i) * height / n)}
                                      : RPoint{static_cast<int32_t>(int64_t(i) * width / n), v};
        if (point == pen)
            continue;
        DrawWaveformLine(bitmap, pen, point, stroke);
        pen = point;
    }
}

// Draws one run per pixel step from the extremes of its samples. DrawWaveform calls it only with
// count greater than span, which gives every step at least one sample.
void DrawChannelEnvelope(const float* samples, RBitmap& bitmap, bool vertical, int32_t count, int32_t span,
                         const RValueAxis& axis, const RColor& colour, int32_t scale)
{
    const int32_t farEdge = vertical ? bitmap.GetWidth() - 1 : bitmap.GetHeight() - 1;
    float previousMin = 0.0f, previousMax = 0.0f;
    for (int32_t k = 0; k < span; ++k) {
        // Neighbouring steps share a bound, so no sample is skipped or read twice: 1000 samples
        // over 300 steps give 0 .. 2, 3 .. 5, 6 .. 9 and so on.
        const int64_t from = int64_t(k) * count / span;
        const int64_t to = int64_t(k + 1) * count / span;
        float low = 0.0f, high = 0.0f;
        if (to > from) {
            const auto [lowest, highest] = std::minmax_element(samples + from, samples + to);
            low = *lowest;
            high = *highest;
        }
        low = std::max(low, -1.0f);
        high = std::min(high, 1.0f);
        // Reaching the neighbour's extremes makes adjacent runs touch.
        high = std::max(high, previousMin);
        // Uses the previous step's maximum, so it has to come before the two updates below. A run
        // of 0.2 .. 0.4 followed by 0.6 .. 0.8 widens the second to 0.4 .. 0.8. The widened values
        // are what the next step sees.
        low = std::min(low, previousMax);
        previousMin = low;
        previousMax = high;
        int32_t start, stop;
        // The ends of a run can be scaled separately only where the scale does not turn round
        // between them. Scales 1 .. 4 fold at zero, so a run that crosses it reaches from its
        // larger magnitude to the far edge: -0.5 .. 0.25 as magnitude starts at 0.5, where scaling
        // both ends would paint just 0.25 .. 0.5.
        if (scale < kWaveformMagnitude || scale > kWaveformLog120 || low >= 0.0f || high <= 0.0f) {
            start = axis(ApplyScale(scale, high));
            stop = axis(ApplyScale(scale, low));
        } else {
            start = axis(ApplyScale(scale, std::max(-low, high)));
            stop = farEdge;
        }
        BlendRun(bitmap, vertical, vertical ? span - 1 - k : k, start, stop, colour);
    }
}

}  // namespace

float WaveformScaleMagnitude(float x)
{
    return std::fabs(x);
}

float WaveformScalePower(float x)
{
    return x * x;
}

// The threshold is where the formula reaches 0, so the curve has no jump there and the logarithm
// of zero is never taken. An input of 1 gives 1 and 0.01 gives 0.5; NaN fails the comparison and
// gives 0.
float WaveformScaleLog80(float x)
{
    const float m = std::fabs(x);
    return m >= 0.0001f ? static_cast<float>(1.0 + std::log(m) / std::log(10000.0)) : 0.0f;
}

// Same curve over a wider range: 0.001 gives 0.5 here, against 0.25 on the 80 dB scale.
float WaveformScaleLog120(float x)
{
    const float m = std::fabs(x);
    return m >= 0.000001f ? static_cast<float>(1.0 + std::log(m) / std::log(1000000.0)) : 0.0f;
}

// Steps one pixel at a time along the longer direction and splits each step's coverage between the
// nearest pixel and the neighbour on the side the ideal line leans to. A stroke of length zero
// paints nothing.
void DrawWaveformLine(RBitmap& bitmap, RPoint from, RPoint to, const RWaveformStroke& stroke)
{
    // The clip puts the ends in x order; the stroke keeps its own, so that its end stays
    // unpainted.
    const bool reversed = from.x > to.x;
    if (!bitmap.GetClip().ClipLine(from, to))
        return;
    if (reversed)
        std::swap(from, to);
    const int32_t dx = to.x - from.x;
    const int32_t dy = to.y - from.y;
    const bool alongX = std::abs(dx) > std::abs(dy);
    const int32_t major = std::abs(alongX ? dx : dy);
    const int32_t minor = std::abs(alongX ? dy : dx);
    const int32_t majorStep = (alongX ? dx : dy) < 0 ? -1 : 1;
    const int32_t minorStep = (alongX ? dy : dx) < 0 ? -1 : 1;
    int32_t a = alongX ? from.x : from.y;  // major coordinate
    int32_t b = alongX ? from.y : from.x;  // minor coordinate
    // The error term stays in -2 * major .. -1 at the top of each step; -major means that the line
    // runs exactly through b.
    int32_t e = -major;
    for (int32_t step = 0; step < major; ++step) {
        // f is the signed distance of the ideal line from b in 1/256 pixel, between -128 and 127.
        // For dx = 4 and dy = 1 it runs 0, 64, -128, -64 as b moves up at the third step. The two
        // coverages always add up to 255.
        const int32_t f = static_cast<int32_t>((int64_t(e) + major) * 256 / (2 * int64_t(major)));
        const int32_t coverage = 255 - std::abs(f);
        if (alongX)
            BlendCovered(bitmap, a, b, stroke, coverage);
        else
            BlendCovered(bitmap, b, a, stroke, coverage);
        if (f != 0) {
            const int32_t side = b + (f > 0 ? minorStep : -minorStep);
            if (alongX)
                BlendCovered(bitmap, a, side, stroke, std::abs(f));
            else
                BlendCovered(bitmap, side, a, stroke, std::abs(f));
        }
        e += 2 * minor;
        if (e >= 0) {
            e -= 2 * major;
            b += minorStep;
        }
        a += majorStep;
    }
}

void DrawWaveform(const RSampleBuffer& buffer, RBitmap& bitmap, bool vertical, int32_t first, int32_t last,
                  double valueMin, double valueMax, const RColor* evenColour, const RColor* oddColour,
                  int32_t scale)
{
    RequirePixels(bitmap);
    if (buffer.GetLength() <= 0)
        return;
    const int32_t span = vertical ? bitmap.GetHeight() : bitmap.GetWidth();
    const int32_t depth = vertical ? bitmap.GetWidth() : bitmap.GetHeight();
    // One less than the number of samples, since last is included. A reversed or outlying range
    // draws nothing.
    const int32_t n = last - first;
    if (n < 0 || first < 0 || last >= buffer.GetLength())
        return;
    const RValueAxis axis(valueMin, valueMax, depth);
    for (int32_t channel = 0; channel < buffer.GetChannelCount(); ++channel) {
        const RColor* colour = (channel & 1) ? oddColour : evenColour;
        if (!colour)
            continue;
        const float* samples = buffer.GetChannel(channel) + first;
        // With a span of 800, n = 799 still joins samples and n = 800, which is 801 samples,
        // switches to the envelope.
        if (n < span)
            DrawChannelLines(samples, bitmap, vertical, n, axis, *colour, scale);
        else
            DrawChannelEnvelope(samples, bitmap, vertical, n + 1, span, axis, *colour, scale);
    }
}

// ---- The sonogram

RSonogramSettings::RSonogramSettings()
{
    gradient[0] = RColor();
    gradient[1] = RColor::FromRGB(0x14, 0x3C, 0x78);
    gradient[2] = RColor::FromRGB(0xBE, 0x6E, 0x00);
    gradient[3] = RColor::FromRGB(0xFF, 0xBE, 0x00);
    gradient[4] = RColor::FromRGB(0xFF, 0xFF, 0xFF);
}

// The jobs hold plain pointers to these settings, and the vector is destroyed only after this
// body, so waiting here keeps a worker from using freed memory.
RSonogramSettings::~RSonogramSettings()
{
    // A job still queued by a render that raised is taken out before it goes.
    for (auto& job : jobs)
        if (job->GetState() != RJob::kIdle)
            GetThreadPool().CancelJob(*job, RThreadPool::kWaitForever);
}

int32_t RSonogramSettings::GetJobCount(int32_t hardwareThreads)
{
    return hardwareThreads < 3 ? 1 : hardwareThreads - 1;
}

// Replaces existing jobs, so none of them may be queued or running.
void RSonogramSettings::CreateJobs(int32_t hardwareThreads)
{
    GetThreadPool().SetThreadCount(-1);
    jobs.clear();
    for (int32_t k = GetJobCount(hardwareThreads); k > 0; --k)
        jobs.push_back(std::make_unique<RSonogramJob>());
}

// Rounds to whole samples, then picks the closer power of two, the smaller one on a tie. At 44100
// Hz, 3763 becomes 4096; at 32000 Hz, 2731 becomes 2048. Results below 3 come back unrounded, even
// zero or negative, which Prepare raises to 4.
int32_t RSonogramSettings::GetFFTSize(double sampleRate)
{
    const int32_t g = static_cast<int32_t>(std::rint(0.08533333333333333 * sampleRate));
    if (g < 3)
        return g;
    const int32_t b = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(g)));
    return std::abs(b - g) < std::abs(b / 2 - g) ? b : b / 2;
}

void RSonogramJob::Prepare(const RSonogramSettings& newSettings, const RSampleBuffer& newBuffer,
                           RBitmap& newBitmap, int32_t newStart, int32_t newEnd)
{
    settings = &newSettings;
    buffer = &newBuffer;
    bitmap = &newBitmap;
    start = newStart;
    end = newEnd;
    // Rates too low for a transform of a few bins still get one.
    fftSize = std::max(RSonogramSettings::GetFFTSize(newBuffer.sampleRate), 4);
    mapper.Prepare(fftSize, kPoints, newBuffer.sampleRate, 20.0, 20000.0);
    window.Ensure(fftSize, kWindowHann, false);
    fft.SetSize(fftSize);
    // The work buffer only grows, in powers of two: 4096 + 1024 asks for 5120 and gets 8192.
    const size_t needed = static_cast<size_t>(fftSize + kPoints);
    if (work.size() < needed)
        work.resize(std::bit_ceil(needed));
}

void RSonogramJob::Execute(RThreadPool&, RPoolWorker&)
{
    Render();
}

void RSonogramJob::Render()
{
    const RSonogramSettings& s = *settings;
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    const int32_t span = s.vertical ? height : width;
    const int32_t depth = s.vertical ? width : height;
    const int32_t N = fftSize;
    const int32_t length = buffer->GetLength();
    const float* samples = buffer->GetChannel(0);

    const double lo = s.dbMin;
    // At least 1 dB of range keeps toUnit finite and the lower clamp bound below the upper one.
    const double hi = std::max(s.dbMin + 1.0, s.dbMax);
    const float ampLo = static_cast<float>(std::pow(10.0, lo / 20.0));
    const float ampHi = static_cast<float>(std::pow(10.0, hi / 20.0));
    const float toUnit = static_cast<float>(1.0 / (hi - lo));
    const float decibels = 8.68588924407959f;
    // A sine at a bin's centre reads its amplitude: the one-sided magnitude over half the
    // window's sum.
    const double gain = window.sum / 2.0;
    const float inverseGain = gain > 0.0 ? static_cast<float>(1.0 / gain) : 1.0f;
    const bool scaleMagnitudes = std::fabs(inverseGain - 1.0) >= 1e-10;

    float* frame = work.data();
    float* points = frame + N;
    const float* w = window.Data();
    for (int32_t i = start; i < end; ++i) {
        // Spreads the columns so that the first is centred on s.first and the last on s.last; a
        // single column would divide by zero. The subtraction is done in double because the range
        // can exceed 32 bits.
        const int64_t centre = span > 1 ? s.first + static_cast<int64_t>(std::rint(
                                                        double(i) * (double(s.last) - s.first) / (span - 1)))
                                        : s.first;
        std::fill(frame, frame + N, 0.0f);
        // Slots before the first sample or past the end keep their zeros. A centre far outside the
        // buffer leaves the loop empty and yields a silent column.
        const int64_t from = std::max<int64_t>(centre - N / 2, 0);
        const int64_t to = std::min<int64_t>(centre + N / 2 - 1, length);
        for (int64_t k = from; k < to; ++k)
            frame[k - (centre - N / 2)] = samples[k];
        for (int32_t k = 0; k < N; ++k)
            frame[k] *= w[k];
        fft.Forward(frame);
        // Packed layout: DC, Nyquist, then (re, im) pairs; the N/2 magnitudes replace the frame.
        frame[0] = std::fabs(frame[0]);
        // Must run upwards: bin k is read from 2k and 2k + 1 and written to k, behind everything
        // still unread. The first pass overwrites the Nyquist value, which is not shown.
        for (int32_t k = 1; k < N / 2; ++k)
            frame[k] = std::sqrt(frame[2 * k] * frame[2 * k] + frame[2 * k + 1] * frame[2 * k + 1]);
        if (scaleMagnitudes)
            for (int32_t k = 0; k < N / 2; ++k)
                frame[k] *= inverseGain;
        mapper.MapBins(frame, points, false, false);
        for (int32_t p = 0; p < kPoints; ++p) {
            // The floor keeps the logarithm finite when the lower level is set extremely low.
            // Levels then become 0 .. 1: with -140 .. 0 dB, -70 dB gives 0.5.
            const float v = std::max(std::clamp(points[p], ampLo, ampHi), 1e-15f);
            points[p] = (std::log(v) * decibels - static_cast<float>(lo)) * toUnit;
        }
        for (int32_t j = 0; j < depth; ++j) {
            // Position on the frequency points, with a fraction when there are more pixels than
            // points: a depth of 2048 over the full band puts pixel 1 halfway between points 0 and
            // 1. The upper clamp lands on the last point, which has no right neighbour to blend
            // with.
            const double u = std::clamp(kPoints * (s.bandStart + (s.bandEnd - s.bandStart) * j / depth), 0.0,
                                        kPoints - 1.0);
            const int32_t p = static_cast<int32_t>(u);
            const double value =
                p < kPoints - 1 ? points[p] + (points[p + 1] - points[p]) * (u - p) : points[p];
            // The stops lie 0.2 apart, so everything from 0.8 up shows the last colour. A value of
            // 0.25 gives t = 1.25, stop 1 and q = 64, about a quarter of the way to stop 2.
            const double t = std::clamp(value * 5.0, 0.0, 4.0);
            // Capped at 3 so that t = 4 becomes stop 3 with q = 255, and stop + 1 stays inside the
            // gradient.
            const int32_t stop = std::min(static_cast<int32_t>(t), 3);
            const int32_t q = static_cast<int32_t>(std::rint((t - stop) * 255.0));
            RColor colour;
            // Exact stops are copied, because the blend divides by 256 and would turn 255 into
            // 254.
            if (q >= 255) {
                colour = s.gradient[stop + 1];
            } else if (q <= 0) {
                colour = s.gradient[stop];
            } else {
                const RColor& a = s.gradient[stop];
                const RColor& b = s.gradient[stop + 1];
                colour.blue = static_cast<uint8_t>((b.blue * q + a.blue * (255 - q)) >> 8);
                colour.green = static_cast<uint8_t>((b.green * q + a.green * (255 - q)) >> 8);
                colour.red = static_cast<uint8_t>((b.red * q + a.red * (255 - q)) >> 8);
                colour.alpha = static_cast<uint8_t>((b.alpha * q + a.alpha * (255 - q)) >> 8);
            }
            if (s.vertical)
                bitmap->PixelAt(j, height - 1 - i) = colour;
            else
                bitmap->PixelAt(i, height - 1 - j) = colour;
        }
    }
}

void DrawSonogram(RSonogramSettings& settings, const RSampleBuffer& buffer, RBitmap& bitmap)
{
    RequirePixels(bitmap);
    if (buffer.GetLength() <= 0 || buffer.GetChannelCount() <= 0) {
        bitmap.Fill(RColor());
        return;
    }
    const int32_t span = settings.vertical ? bitmap.GetHeight() : bitmap.GetWidth();
    if (settings.jobs.empty())
        settings.CreateJobs(RPlatform::HardwareThreadCount());
    // Never more jobs than pixels, so each queued job has at least one column; the rest are
    // prepared with an empty range and stay unqueued.
    const int32_t used = std::min(static_cast<int32_t>(settings.jobs.size()), span);
    // Every job is prepared (FFT plans included) before the first is queued.
    for (int32_t k = 0; k < static_cast<int32_t>(settings.jobs.size()); ++k) {
        const int32_t from = k < used ? static_cast<int32_t>(int64_t(k) * span / used) : 0;
        const int32_t to = k < used ? static_cast<int32_t>(int64_t(k + 1) * span / used) : 0;
        settings.jobs[k]->Prepare(settings, buffer, bitmap, from, to);
    }
    RThreadPool& pool = GetThreadPool();
    for (int32_t k = 0; k < used; ++k)
        pool.QueueJob(*settings.jobs[k], 0, false);
    // The jobs keep pointers to the caller's buffer and bitmap, so the call may not return before
    // the last one is done.
    for (int32_t k = 0; k < used; ++k)
        settings.jobs[k]->Wait();
}
