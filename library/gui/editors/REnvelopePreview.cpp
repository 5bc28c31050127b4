/*
 * Turns an envelope into pixels. MakeEnvelopePreview loads the stored points into a temporary
 * envelope, prepares a bitmap and has PaintEnvelopeCurve draw on it; that function builds the
 * curve's segments, lets RenderCurveColumns fill one value per pixel column and joins the values
 * into a line. The held envelope supplies only its ranges. SetEnvelopePresetTarget stands apart
 * and just passes a target to a preset manager.
 */
#include "gui/editors/REnvelopePreview.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/RLock.h"
#include "dsp/envelope/REnvelope.h"
#include "dsp/envelope/REnvelopeHolder.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RStyle.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"

void RenderCurveColumns(RCurveSegments& segments, double* out, double x0, double step, int32_t n)
{
    const int32_t count = segments.GetCount();
    if (n <= 0)
        return;
    if (count == 0) {
        std::fill(out, out + n, 0.0);
        return;
    }
    // The search stops at the last segment at the latest, so that one also serves an x0 at or
    // beyond its end.
    int32_t index = 0;
    while (index < count - 1 && !(segments[index].EndX > x0))
        ++index;
    double x = x0;
    int32_t done = 0;
    while (done < n) {
        int32_t run = n - done;
        // The run covers the samples before the segment's end: x = 0, step = 0.25 and EndX = 0.6
        // give ceil(2.4) = 3 samples, at 0, 0.25 and 0.5. A sample exactly on EndX goes to the
        // next segment, and a segment lying between two samples gets a run of 0. The last segment
        // takes all that remain.
        if (index < count - 1 && step > 0.0)
            run = int32_t(std::clamp(std::ceil((segments[index].EndX - x) / step), 0.0, double(n - done)));
        if (run > 0)
            segments[index].RenderRampDouble(out + done, x, step, run);
        done += run;
        x += run * step;
        if (index < count - 1)
            ++index;
    }
    segments.LastX = x;
    segments.CurrentIndex = index;
}

void PaintEnvelopeCurve(REnvelope& envelope, RDrawer& drawer, DrawingMode mode)
{
    const int32_t w = drawer.GetWidth(), h = drawer.GetHeight();
    if (w < 3 || h < 3)
        return;
    RColor colour;
    drawer.GetStyleColor(colour, 1);
    const RPen pen{colour, 1, mode};
    RCurveSegments segments;
    envelope.BuildSegments(segments, true, false);
    const int32_t n = w - 2;
    std::vector<double> values(static_cast<size_t>(n));
    const double step = (envelope.MaxX - envelope.MinX) / n;
    RenderCurveColumns(segments, values.data(), envelope.MinX, step, n);
    const double span = envelope.MaxY - envelope.MinY;
    // An empty value range gives the factor 0 instead of a division by zero and puts the whole
    // line on row h - 2.
    const double perValue = span != 0.0 ? 1.0 / span : 0.0;
    // With h = 48 and a range of 0 to 1, the value 0.25 lands at -0.25 x 46 + 46 = 34.5.
    for (int32_t i = 0; i < n; ++i)
        drawer.LineToF(
            RPointF{float(i + 1), float((envelope.MinY - values[size_t(i)]) * (h - 2) * perValue + (h - 2))},
            pen);
    drawer.EndLineTo();
}

bool MakeEnvelopePreview(REnvelopeHolder& holder, RXmlElement& element, RContentRef& content,
                         RControl* control)
{
    RLockGuard guard(holder.GetLock(), true, false);
    REnvelope preview;
    if (const REnvelope* held = holder.GetEnvelope()) {
        preview.MinX = held->MinX;
        preview.MaxX = held->MaxX;
        preview.MinY = held->MinY;
        preview.MaxY = held->MaxY;
    }
    // A preset's points are stored in the range saved with them: marked as a preset, the load
    // rescales them into the preview's range.
    RXmlElement* root = element.GetRoot();
    root->SetFlags(uint8_t(root->GetFlags() | RXmlElement::kFlagPartialStore));
    preview.Store(RStorer{0, &element}, true);

    const int32_t side = control ? control->GetStyles().ScaleX(48) : 48;
    auto bitmap = std::make_unique<RBitmap>();
    bitmap->Create(side, side);
    std::unique_ptr<RControlDrawer> drawer;
    RColor c = RColor::FromRGB(255, 255, 255, 255);
    if (control) {
        drawer = std::make_unique<RControlDrawer>(*control);
        drawer->GetStyleColor(c, 4);
    }
    bitmap->Fill(RColor::FromRGB(c.red, c.green, c.blue, 0));
    // A style colour with alpha 255 gives the frame (255 + 1) >> 3 = 32.
    bitmap->DrawRectangle({0, 0, side - 1, side - 1},
                          RColor::FromRGB(c.red, c.green, c.blue, uint8_t(((c.alpha + 1) >> 3) & 63)));
    // Without a control there is no drawer, so the picture holds the frame alone.
    if (drawer) {
        drawer->SetTarget(bitmap.get());
        drawer->SetClipRect({0, 0, side - 1, side - 1});
        PaintEnvelopeCurve(preview, *drawer, DrawingMode::Overlay);
    }
    content.Write().SetPicture(bitmap.release());
    return true;
}

void SetEnvelopePresetTarget(RPresetManagerInterface* manager, RPresetable* owner, RControl* view)
{
    if (manager)
        manager->SetTarget(owner, "renvelope", view, RString());
}
