/*
 * Moves a fixed-length float curve between memory and an element's value. Storing hands over the
 * curve's bytes directly, while loading goes through a memory stream into the size-driven reader,
 * which in turn uses the stretcher for other lengths. Failed reads leave by exception.
 */
#include "dsp/analyzer/RAnalysisCurve.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "dsp/RDelayLine.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

void ReadExactly(RStream& stream, void* data, int64_t count)
{
    if (stream.Read(data, count) != count)
        ThrowReadError();
}

// Curves are stored little-endian; this processor is too, and the check keeps it honest.
static_assert(std::endian::native == std::endian::little);

}  // namespace

void StretchToAnalysisCurve(float* source, int32_t count, float* curve)
{
    if (count <= 0)
        return;
    if (source == curve) {
        // Stretching works in place, so it must run in the array that has room: with 2048 points
        // the source shrinks first, while 512 points are copied and then grown inside curve.
        StretchBufferLinear(curve, count, kAnalysisCurvePoints);
    } else if (count > kAnalysisCurvePoints - 1) {
        StretchBufferLinear(source, count, kAnalysisCurvePoints);
        std::memcpy(curve, source, sizeof(float) * kAnalysisCurvePoints);
    } else {
        std::memcpy(curve, source, sizeof(float) * static_cast<size_t>(count));
        StretchBufferLinear(curve, count, kAnalysisCurvePoints);
    }
}

void StoreAnalysisCurve(float* curve, const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        element.GetValue().SetBuffer(curve, sizeof(float) * kAnalysisCurvePoints, false);
        return;
    }
    RMemoryStream stream;
    element.WriteValueData(stream, false);
    const int64_t size = stream.GetSize();
    stream.Seek(0, RStream::kSeekFromStart);
    ReadAnalysisCurve(stream, size, curve);
}

void ReadAnalysisCurve(RStream& stream, int64_t size, float* curve)
{
    // This size is read straight into curve, so a short read can leave it partly overwritten;
    // other sizes fail before curve is touched.
    if (size == static_cast<int64_t>(sizeof(float)) * kAnalysisCurvePoints) {
        ReadExactly(stream, curve, size);
        return;
    }
    if (size < 4)
        return;
    const int64_t count = size / 4;
    if (count > INT32_MAX)
        ThrowReadError();
    // A size of 10 gives two points and leaves two bytes unread.
    std::vector<float> points(static_cast<size_t>(count));
    ReadExactly(stream, points.data(), count * 4);
    StretchToAnalysisCurve(points.data(), static_cast<int32_t>(count), curve);
}
