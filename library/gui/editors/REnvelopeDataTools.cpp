/*
 * Fills an envelope from CSV text, a formula or the levels of a sample, and writes its points out
 * as CSV. The three filling functions hold the envelope's Lock while they add points, then run
 * SortPoints and Update, and raise the change count once more after the lock is released. An
 * RException met while reading or evaluating is kept and thrown only after that, so the envelope
 * is left sorted and updated with the points made so far. Only the CSV reader runs OnChange here.
 */
#include "gui/editors/REnvelopeDataTools.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/RException.h"
#include "core/RLock.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RStream.h"
#include "io/audio/RSampleBuffer.h"
#include "platform/RPlatformVector.h"
#include "plugin/links/RExpression.h"

namespace {

// x held in lo..hi: the maximum first, then the minimum.
double Clamp(double x, double lo, double hi)
{
    return std::max(std::min(x, hi), lo);
}

double ReadNumber(const RString& text)
{
    const double value = text.ToDouble();
    // Clamp lets a NaN through, so it becomes 0 here before it can reach a point.
    return std::isnan(value) ? 0.0 : value;
}

// The position of the line's separator: the first ';', else ',', else TAB; -1 for none.
int32_t FindSeparator(const std::string& line)
{
    // The kind of separator decides, not its place: "1,5;2" splits at the ';' into "1,5" and "2".
    for (const char separator : {';', ',', '\t'})
        if (const size_t at = line.find(separator); at != std::string::npos)
            return int32_t(at);
    return -1;
}

RString Latin1(const std::string& bytes)
{
    return RString(RTextRef(bytes.data(), int32_t(bytes.size())));
}

void NotifyWhole(REnvelope& envelope, const void* sender)
{
    // Raised before the handlers run, so they see the new count. The caller has let go of the lock
    // by then.
    envelope.BumpChangeCount();
    REnvelopeChange change;
    change.Sender = sender;
    change.PointIndex = -1;
    envelope.OnChange.ExecuteImmediately(change);
}

}  // namespace

void WriteEnvelopeCSV(REnvelope& envelope, RStream& stream)
{
    std::vector<std::pair<double, double>> points;
    {
        // Only the copying runs under the lock; the stream may be slow and is written afterwards.
        RLockGuard guard(envelope.Lock, true, false);
        points.reserve(size_t(envelope.GetPointCount()));
        for (int32_t i = 0; i < envelope.GetPointCount(); ++i)
            points.emplace_back(envelope.GetPoint(i).X, envelope.GetPoint(i).Y);
    }
    for (const auto& [x, y] : points)
        stream.WriteLine(RString::FromDouble(x, 6) + RString(";") + RString::FromDouble(y, 6));
}

int32_t ReadEnvelopeCSV(REnvelope& envelope, RStream& stream, bool replace, const void* sender)
{
    // The whole text first, without the lock: a slow or failing file never holds it.
    std::vector<std::pair<double, double>> read;
    std::optional<RException> failure;
    try {
        std::string line;
        bool pending = false;
        auto finish = [&] {
            const int32_t at = FindSeparator(line);
            // A line without a separator is skipped and not counted in the result.
            if (at >= 0)
                read.emplace_back(ReadNumber(Latin1(line.substr(0, size_t(at)))),
                                  ReadNumber(Latin1(line.substr(size_t(at) + 1))));
            line.clear();
            pending = false;
        };
        char block[65536];
        for (;;) {
            const int64_t count = stream.Read(block, sizeof block);
            if (count <= 0)
                break;
            for (int64_t i = 0; i < count; ++i) {
                const char c = block[i];
                // A CR is dropped wherever it stands, so CR LF ends a line once. A line cut by the
                // end of a block goes on in the next.
                if (c == '\n' || c == '\0')
                    finish();
                else if (c != '\r') {
                    line.push_back(c);
                    pending = true;
                }
            }
        }
        // The last line may lack its line end. A failed read jumps past this, so its unfinished
        // line is dropped.
        if (pending)
            finish();
    } catch (const RException& e) {
        failure.emplace(e);
    }
    {
        RLockGuard guard(envelope.Lock, true, true);
        if (replace) {
            envelope.DeletePoints();
            envelope.BumpChangeCount();
        }
        for (const auto& [x, y] : read)
            envelope.AddPoint(new REnvelopePoint(Clamp(x, envelope.MinX, envelope.MaxX),
                                                 Clamp(y, envelope.MinY, envelope.MaxY), 0.0));
        // One sort and one update for the whole file: the order and the constraints come out as
        // after each line, at a fraction of the work for long files.
        envelope.SortPoints();
        envelope.Update();
    }
    NotifyWhole(envelope, sender);
    if (failure)
        throw *failure;
    return int32_t(read.size());
}

void BuildEnvelopeFromExpression(REnvelope& envelope, const RString& formula, int32_t count)
{
    RExpressionVariables variables;
    RExpressionVariables::REntry& x = variables.AddVariable(RString("x"), 0.0);
    // Parsed before the lock and before the points are deleted: a syntax error leaves the envelope
    // as it was.
    const std::unique_ptr<RExpressionNode> expression = ParseExpression(formula, variables);
    if (!expression)
        throw RException("Expression couldn't be parsed. Please check your syntax.");
    // At least two points, since step divides by count - 1. A count of 5 over 0 to 1 gives x = 0,
    // 0.25, 0.5, 0.75 and 1.
    count = std::max(count, 2);
    RLockGuard guard(envelope.Lock, true, true);
    const double minX = envelope.MinX, maxX = envelope.MaxX, minY = envelope.MinY, maxY = envelope.MaxY;
    envelope.DeletePoints();
    envelope.BumpChangeCount();
    const double step = 1.0 / double(count - 1);
    std::optional<RException> failure;
    try {
        for (int32_t i = 0; i < count; ++i) {
            x.value = double(i) * (maxX - minX) * step + minX;
            const double y = expression->Evaluate(variables);
            // Not a number passes any clamp: such a point rests on the floor of the range.
            envelope.AddPoint(new REnvelopePoint(x.value, std::isnan(y) ? minY : Clamp(y, minY, maxY), 0.0));
        }
    } catch (const RException& e) {
        failure.emplace(e);  // the points made so far stay
    }
    envelope.SortPoints();
    envelope.Update();
    guard.Release();
    envelope.BumpChangeCount();
    if (failure)
        throw *failure;
}

int32_t AnalyseSampleLevels(REnvelope& envelope, const RSampleBuffer& sample, double startTime,
                            double endTime, double detail)
{
    const int32_t frames = sample.GetLength();
    if (frames <= 0 || sample.GetChannelCount() <= 0)
        return 0;
    const double rate = sample.sampleRate;
    // A window of no frames would never advance: one frame at least.
    const int64_t window = std::max<int64_t>(1, int64_t(std::nearbyint(detail * rate)));
    const int64_t last = frames - 1;
    const auto frameAt = [&](double seconds) {
        const double v = std::nearbyint(seconds * rate);
        // Written this way round, the test also sends NaN to frame 0. The next line catches values
        // past the end before the cast, which could not hold them all.
        if (!(v > 0.0))
            return int64_t(0);
        return v >= double(last) ? last : int64_t(v);
    };
    const int64_t s = frameAt(startTime), e = frameAt(endTime);
    const float* channel = sample.GetChannel(0);
    RLockGuard guard(envelope.Lock, true, true);
    envelope.DeletePoints();
    envelope.BumpChangeCount();
    double peak = 0.0;
    int32_t made = 0;
    // Inside the loop t is below e, so e - s is above 0. When the end is not after the start, the
    // old points are deleted, none is added and the result is 0.
    for (int64_t t = s; t < e; t += window) {
        const int64_t n = std::min<int64_t>(frames - t, window);
        // From s = 0 to e = 1000 in windows of 250, over 0 to 1, the points lie at 0, 0.25, 0.5
        // and 0.75; none falls on MaxX.
        const double x = double(t - s) * (envelope.MaxX - envelope.MinX) / double(e - s) + envelope.MinX;
        const double level = n < 1 ? 0.0 : double(RPlatform::VectorMaximumAbsolute(channel + t, int32_t(n)));
        envelope.AddPoint(new REnvelopePoint(x, level, 0.0));
        peak = std::max(peak, level);
        ++made;
    }
    if (made > 0) {
        // Until here Y holds the raw peak of its window. A loudest peak of 0.5 over 0 to 1 gives
        // scale 2, so 0.25 becomes 0.5; a silent sample divides by 1e-10 and stays at MinY.
        const double scale = (envelope.MaxY - envelope.MinY) / std::max(peak, 1e-10);
        for (int32_t i = 0; i < envelope.GetPointCount(); ++i) {
            REnvelopePoint& p = envelope.GetPoint(i);
            p.Y = p.Y * scale + envelope.MinY;
        }
    }
    envelope.SortPoints();
    envelope.Update();
    guard.Release();
    envelope.BumpChangeCount();
    return made;
}
