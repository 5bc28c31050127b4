// The envelope's CSV import, merged onto a line with fixed ends and replacing it: whatever the
// file holds, every point ends inside the range and in order.

#include <cstdlib>

#include "RFuzzSupport.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/editors/REnvelopeDataTools.h"
#include "io/RMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const bool replace : {false, true}) {
        RunRefusable([&] {
            REnvelope envelope;
            envelope.ResetToLine(0.0, 1.0);
            RMemoryStream stream;
            stream.Write(data, static_cast<int64_t>(size));
            stream.Seek(0, 0);
            ReadEnvelopeCSV(envelope, stream, replace, nullptr);
            double previous = envelope.MinX;
            for (int32_t i = 0; i < envelope.GetPointCount(); ++i) {
                const REnvelopePoint& point = envelope.GetPoint(i);
                if (point.X < previous || point.X > envelope.MaxX || point.Y < envelope.MinY ||
                    point.Y > envelope.MaxY)
                    std::abort();
                previous = point.X;
            }
        });
    }
    return 0;
}
