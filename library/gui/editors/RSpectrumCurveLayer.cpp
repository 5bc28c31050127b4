/*
 * Turns linear magnitude spectra into lines, bars, colour strips and peak labels. UpdateCurve
 * fetches a curve, prefilters it, applies the hold and the display chain, and leaves the result in
 * Curve. Paint reads Curve but changes just DisplayCurve, which it normalises, converts to
 * decibels and maps to 0..1. It then picks a sampler for the zoom, and the strips, bars and line
 * read DisplayCurve through Sample, while the peak search reads its points directly. Sample
 * therefore depends on MakeDisplayCurve and ChooseSampler having run for the same paint.
 */
#include "gui/editors/RSpectrumCurveLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RValueFormatting.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/draw/RClipGuard.h"
#include "gui/draw/RTextLayout.h"
#include "gui/editors/EqShapeGraphCurve.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RRainbowGradient.h"

namespace {

constexpr size_t kCurveBytes = sizeof(float) * RSpectrumLayerBase::kPoints;

float CurveMaximum(const float* curve)
{
    return *std::max_element(curve, curve + RSpectrumLayerBase::kPoints);
}

// Scales the curve as normalisation asks: by the peak reference (or the curve's own maximum m)
// when Normalize is on, or when normalising above 0 dB is on and m exceeds 1.
void NormalizeInPlace(const RSpectrumCurveSettings& settings, float* curve)
{
    const bool on = settings.IsNormalizeOn();
    // An unbound NormalizeAbove0 counts as on here and below, so the early return needs a bound
    // switch that is off as well as Normalize off.
    if (settings.NormalizeAbove0 && !*settings.NormalizeAbove0 && !on)
        return;
    const bool above = settings.NormalizeAbove0 == nullptr || *settings.NormalizeAbove0;
    // An unbound UsePeakMax counts as yes. The shared reference scales several curves alike and so
    // keeps their relative heights; a curve's own maximum is the fallback.
    const bool usePeak = settings.PeakReference && !(settings.UsePeakMax && !*settings.UsePeakMax);
    const double m = usePeak ? double(*settings.PeakReference) : double(CurveMaximum(curve));
    if (on || (above && m > 1.0)) {
        // A maximum of 4 gives the scale 0.25. The lower bound of 1e-4 avoids a division by zero
        // and limits the gain of a nearly silent curve to 10000.
        const float scale = float(1.0 / std::max(m, 1e-4));
        for (int32_t i = 0; i < RSpectrumLayerBase::kPoints; ++i)
            curve[i] *= scale;
    }
}

uint8_t ClampAlpha(double alpha)
{
    return uint8_t(std::clamp(alpha, 0.0, 255.0));
}

}  // namespace

// ---- RSpectrumLayerBase

RSpectrumLayerBase::RSpectrumLayerBase()
{
    Flags = uint8_t(kActive | kVisible | 0x10 | kMapXThroughView | kMapYThroughView);
    OwnColour = RColor::FromRGB(0xFF, 0xFF, 0xFF, 0);
}

float RSpectrumLayerBase::UpdateCurve()
{
    if (Decay) {
        // The buffer still holds the previous update's curve, so points a fetch leaves unwritten
        // must read as 0.
        std::fill(scratch, scratch + kPoints, 0.0f);
        FetchCurve(scratch);
        if (Analyzer)
            Analyzer->ApplyPrefilter(scratch);
        // The hold falls by the square root of Decay at each update, not per unit of time: with
        // 0.81 a held 1.0 becomes 0.9, then 0.81, unless the new curve is higher. A negative
        // setting counts as 0, which leaves no hold.
        const float fall = float(std::sqrt(std::max(*Decay, 0.0)));
        for (int32_t i = 0; i < kPoints; ++i)
            Held[i] = std::max(Held[i] * fall, scratch[i]);
        // Held keeps the values from before the display chain. Processing it in place would apply
        // the chain again on top of itself at each update.
        std::memcpy(Curve, Held, kCurveBytes);
    } else {
        FetchCurve(Curve);
        if (Analyzer)
            Analyzer->ApplyPrefilter(Curve);
    }
    ProcessCurve();
    return CurveMaximum(Curve);
}

void RSpectrumLayerBase::ProcessCurve()
{
    Process(Curve);
}

void RSpectrumLayerBase::NormalizeCurve()
{
    NormalizeInPlace(*this, Curve);
}

double RSpectrumLayerBase::GetDisplayFloor() const
{
    if (!Analyzer)
        return kDefaultFloor;
    return double(Analyzer->GetDisplayFloordB());
}

void RSpectrumLayerBase::MakeDisplayCurve()
{
    ToDecibels(DisplayCurve);
    const double floor = GetDisplayFloor();
    // With a floor of -80 the gain is 1/80, so -20 dB maps to (-20 + 80) / 80 = 0.75. Values below
    // the floor end at 0 and those above 0 dB at 1. The floor must be negative for this to hold.
    const double gain = -1.0 / floor;
    for (int32_t i = 0; i < kPoints; ++i)
        DisplayCurve[i] = float(std::clamp((DisplayCurve[i] - floor) * gain, 0.0, 1.0));
}

void RSpectrumLayerBase::ChooseSampler(double minX, double maxX, int32_t pixels)
{
    // r is the number of curve points per pixel column. The full range over 1024 columns gives 1
    // and interpolates, over 512 gives 2 and takes the larger of a pair, over 256 gives 4 and
    // searches 2 points to either side. Taking maxima keeps a narrow peak from vanishing between
    // two columns. The cap at 2048 bounds the half width at 1024, enough for the whole curve.
    const double r = (maxX - minX) * kPoints / std::max(pixels, 1);
    if (r <= 1.0)
        HalfWindow = -1;
    else if (r <= 3.0)
        HalfWindow = 0;
    else
        HalfWindow = int32_t(std::min(r, 2048.0)) / 2;
}

double RSpectrumLayerBase::Sample(double x) const
{
    if (HalfWindow < 0)
        return SampleCurveLinear(x);
    if (HalfWindow == 0)
        return SampleCurvePairMax(x);
    return SampleCurveWindowMax(x);
}

namespace {

int32_t PointOf(double x)
{
    // Clamping before the cast matters, because converting a double outside the integer range is
    // undefined. The index then stops at 1022, so that the samplers may read point i + 1.
    const double p = std::clamp(x * 1023.0, -1.0, 1024.0);
    return std::clamp(int32_t(p), 0, 1022);
}

}  // namespace

double RSpectrumLayerBase::SampleCurveLinear(double x) const
{
    const int32_t i = PointOf(x);
    // At x = 1 the index is 1022 and t is 1, which yields the last point exactly. Positions
    // outside 0..1 take the end points' values.
    const double t = std::clamp(x * 1023.0 - i, 0.0, 1.0);
    return DisplayCurve[i] + (DisplayCurve[i + 1] - DisplayCurve[i]) * t;
}

double RSpectrumLayerBase::SampleCurvePairMax(double x) const
{
    const int32_t i = PointOf(x);
    return std::max(DisplayCurve[i], DisplayCurve[i + 1]);
}

double RSpectrumLayerBase::SampleCurveWindowMax(double x) const
{
    const int32_t i = PointOf(x);
    // The window is cut off at both ends of the curve. The last point belongs to it, hence the + 1
    // in the search.
    const int32_t from = std::max(i - HalfWindow, 0), to = std::min(i + HalfWindow, kPoints - 1);
    return *std::max_element(DisplayCurve + from, DisplayCurve + to + 1);
}

RColor RSpectrumLayerBase::PaletteColor(const RColor* palette, double value)
{
    // The five stops lie at 0, 0.2, 0.4, 0.6 and 0.8, and higher values keep the last colour. A
    // value of 0.5 gives t = 2.5, so segment 2 with f = 128, about halfway between stops 2 and 3.
    // The segment is limited to 3 because palette[s + 1] is read.
    const double t = std::clamp(value * 5.0, 0.0, 4.0);
    const int32_t s = std::min(int32_t(t), 3);
    const int32_t f = int32_t(std::lrint((t - s) * 255.0));
    const RColor& p0 = palette[s];
    const RColor& p1 = palette[s + 1];
    // The stop colours themselves at both ends: the blend's division by 256 would darken them.
    if (f <= 0)
        return p0;
    if (f >= 255)
        return p1;
    const auto mix = [f](uint8_t a, uint8_t b) { return uint8_t((b * f + a * (255 - f)) / 256); };
    return RColor::FromRGB(mix(p0.red, p1.red), mix(p0.green, p1.green), mix(p0.blue, p1.blue),
                           mix(p0.alpha, p1.alpha));
}

// ---- RSpectrumCurveLayer

RSpectrumCurveLayer::RSpectrumCurveLayer() = default;

int32_t RSpectrumCurveLayer::GetBars() const
{
    if (BarCount && *BarCount > 0)
        return *BarCount;
    return ViewType ? GetViewTypeBarCount(*ViewType) : 0;
}

void RSpectrumCurveLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    UpdateMapping(editor);
    // Normalised into the display curve, so that repeated paints of one update agree.
    std::memcpy(DisplayCurve, Curve, kCurveBytes);
    NormalizeInPlace(*this, DisplayCurve);
    MakeDisplayCurve();
    const RRect& g = editor.GraphRect;
    ChooseSampler(editor.ViewMinX.Get(), editor.ViewMaxX.Get(), g.right - g.left + 1);
    LastLabelCount = 0;
    // Bars come without peak labels and colour strips.
    if (GetBars() > 0)
        return DrawCurve(editor, drawer);
    // The analyzer is required because the strips read its palette.
    if (Analyzer && (*PeakLabels || ShowColorValues || ShowColorValuesFill)) {
        RColor colour;
        GetColor(colour, editor, drawer);
        if (*PeakLabels)
            PaintPeakLabels(editor, drawer, colour);
        if (ShowColorValues || ShowColorValuesFill)
            PaintColorValues(editor, drawer, colour);
    }
    // Drawn last, so that the curve lies on top of labels and strips.
    DrawCurve(editor, drawer);
}

int32_t RSpectrumCurveLayer::FindPeaks(int32_t* indexes) const
{
    const float m = CurveMaximum(DisplayCurve);
    if (m <= 1e-10f)
        return 0;
    int32_t count = 0;
    for (int32_t i = 2; i <= kPoints - 3; ++i) {
        // The margin stops rounding noise from making peaks. Equal neighbours rule each other out,
        // so a flat top, such as one cut off at 0 dB, gives no peak.
        const double v = double(DisplayCurve[i]) - 1e-10;
        if (!(v > 0.1 * m && v > DisplayCurve[i - 2] && v > DisplayCurve[i - 1] && v > DisplayCurve[i + 1] &&
              v > DisplayCurve[i + 2]))
            continue;
        // Kept highest first; a candidate within 1e-10 of an earlier one stays behind it.
        int32_t at = count;
        while (at > 0 && DisplayCurve[i] > DisplayCurve[indexes[at - 1]] + 1e-10)
            --at;
        // A full list whose four entries are at least as high drops the candidate.
        if (at >= kMaxPeakLabels)
            continue;
        // Shifts lower entries down one slot. With four entries and at = 1, entries 1 and 2 move
        // to 2 and 3, and the old last one is lost.
        for (int32_t k = std::min(count, kMaxPeakLabels - 1); k > at; --k)
            indexes[k] = indexes[k - 1];
        indexes[at] = i;
        count = std::min(count + 1, kMaxPeakLabels);
    }
    return count;
}

double RSpectrumCurveLayer::GetPeakFrequency(int32_t i) const
{
    const auto frequency = [this](int32_t k) {
        if (Analyzer && Analyzer->FullMapper.GetPointCount() >= kPoints)
            return double(Analyzer->FullMapper.GetFrequencies()[k]);
        return 20.0 * std::pow(1000.0, k / 1023.0);
    };
    // Reads both neighbours, so i must lie in 1..1022; the indexes from FindPeaks do.
    const double a = std::exp(double(DisplayCurve[i - 1])), b = std::exp(double(DisplayCurve[i])),
                 c = std::exp(double(DisplayCurve[i + 1]));
    const double q = a - 2.0 * b + c;
    // Vertex offset of the parabola through the three values, in points. With 1, 3 and 2, q is -3
    // and d is 0.17, towards the higher right neighbour. At a real peak it stays within half a
    // point; a nearly straight run counts as offset 0 to avoid dividing by almost nothing.
    const double d = std::fabs(q) / 2.0 < 1e-10 ? 0.0 : 0.5 * (a - c) / q;
    const double here = std::log10(std::max(frequency(i), 1e-10));
    const double next = std::log10(std::max(frequency(d >= 0.0 ? i + 1 : i - 1), 1e-10));
    return std::pow(10.0, here + std::fabs(d) * (next - here));
}

void RSpectrumCurveLayer::PaintPeakLabels(RGraphEditor& editor, RDrawer& drawer, const RColor& colour)
{
    RFont* font = drawer.GetStyleFont(-1);
    if (!font)
        return;
    int32_t peaks[kMaxPeakLabels];
    const int32_t count = FindPeaks(peaks);
    const RRect& g = editor.GraphRect;
    const double minX = editor.ViewMinX.Get(), maxX = editor.ViewMaxX.Get();
    // Weighted brightness in 0..255; the weights add up to 65535. Below 128 the label text is
    // white, otherwise black.
    const int32_t luminance = (19595 * colour.red + 38469 * colour.green + 7471 * colour.blue) >> 16;
    static constexpr uint8_t kRankAlpha[kMaxPeakLabels] = {255, 224, 193, 162};
    // Painted from the lowest peak to the highest, so that the more important label covers the
    // others where they overlap.
    for (int32_t rank = count - 1; rank >= 0; --rank) {
        const int32_t i = peaks[rank];
        const double f = GetPeakFrequency(i);
        // Written as a negated range test so that a NaN frequency is skipped too.
        if (!(f >= 20.0 && f <= 20000.0) || maxX <= minX)
            continue;
        // 20 Hz to 20 kHz spans three decades, so 200 Hz lands at 1/3 of the axis before zoom.
        const double xn = (std::log10(f) - std::log10(20.0)) / 3.0;
        const double x = g.left + (xn - minX) * (g.right - g.left) / (maxX - minX);
        const double y = ToPixelY(DisplayCurve[i]);
        if (x < g.left || x > g.right || y < g.top || y > g.bottom)
            continue;
        RString text = FormatFrequency(f);
        text.Append(RString::Literal("\n"));
        text.Append(FormatNoteOfFrequency(f));
        const RTextSize measured = MeasureText(*font, text);
        const RPoint peak{int32_t(std::lrint(x)), int32_t(std::lrint(y))};
        RRect box;
        editor.GetHintRect(box, RPoint{peak.x, peak.y - 20}, RPoint{measured.width + 4, measured.height + 4},
                           false, false);
        const uint8_t alpha = kRankAlpha[rank];
        RColor textColour = luminance < 128 ? RColor::FromRGB(255, 255, 255, alpha) : RColor::FromRGB(0, 0, 0, alpha);
        RColor frame = colour;
        frame.alpha = alpha;
        RRect inside = box;
        PaintHintBox(drawer, text, &textColour, &frame, *font, &inside);
        drawer.FillCircle(peak, 2, frame, DrawingMode::AlphaBlend);
        // The leader line starts at the box edge facing the peak, runs level to halfway and then
        // bends to the peak.
        const RPoint from{peak.x < box.left ? box.left : box.right, (box.top + box.bottom) / 2};
        const RPoint middle{(from.x + peak.x) / 2, from.y};
        RPen pen;
        pen.color = frame;
        drawer.Line(from, middle, pen);
        drawer.Line(middle, peak, pen);
        ++LastLabelCount;
    }
}

void RSpectrumCurveLayer::PaintColorValues(RGraphEditor& editor, RDrawer& drawer, const RColor& colour)
{
    const RRect& g = editor.GraphRect;
    RClipGuard clip(drawer, g, true);
    if (clip.IsNothingVisible())
        return;
    const int32_t h = drawer.ScaleY(10, 0, 0);
    // Over the full graph height the colours are drawn at half the alpha.
    const int32_t curveAlpha = ShowColorValuesFill ? colour.alpha / 2 : colour.alpha;
    // Strips stack upwards: at a height of 10, index 2 ends 20 pixels above the bottom.
    const int32_t bottom = g.bottom - h * ColorValuesIndex;
    for (int32_t x = g.left; x <= g.right; ++x) {
        const double v = std::clamp(Sample(FromPixelX(x)), 0.0, 1.0);
        RColor c = PaletteColor(Analyzer->SonogramPalette, v);
        // Adding 1 before the shift lets a palette alpha of 255 pass the curve's alpha through
        // unchanged.
        c.alpha = uint8_t(((c.alpha + 1) * curveAlpha) >> 8);
        if (c.alpha == 0)
            continue;
        RRect column = ShowColorValuesFill ? RRect{x, g.top, x, g.bottom} : RRect{x, bottom - h + 1, x, bottom};
        drawer.FillRectangle(column, c, DrawingMode::AlphaBlend);
    }
}

void RSpectrumCurveLayer::DrawCurve(RGraphEditor& editor, RDrawer& drawer)
{
    const RRect& g = editor.GraphRect;
    RClipGuard clip(drawer, g, true);
    if (clip.IsNothingVisible())
        return;
    RColor colour;
    GetColor(colour, editor, drawer);
    if (CurveFlags & kAdjustColor)
        drawer.AdjustStyleColor(colour, RColor(colour));
    RRainbowGradient rainbow;
    if (Rainbow)
        for (RColor& c : rainbow.Colours)
            c.alpha = ClampAlpha(AlphaFactor * 255.0 * RainbowAlpha);
    const int32_t y0 = int32_t(std::lrint(ToPixelY(FillBase)));
    const int32_t bars = GetBars();
    LastBarCount = bars;
    if (bars >= 1) {
        int32_t left = int32_t(std::lrint(ToPixelX(0.0)));
        for (int32_t i = 1; i <= bars; ++i) {
            // Each bar takes the value at its centre: with 10 bars the first reads x = 0.05.
            const double v = std::clamp(Sample((i - 0.5) / bars), 0.0, 1.0);
            const int32_t right = int32_t(std::lrint(ToPixelX(double(i) / bars)));
            RColor c = colour;
            if (Rainbow) {
                rainbow.GetColorAt(c, float(i - 1) / float(bars));
                c.alpha = ClampAlpha(c.alpha * RainbowAlpha);
            }
            RColor faded = c;
            faded.alpha = uint8_t(((c.alpha + 1) * 100) >> 8);
            RRect bar{left, int32_t(std::lrint(ToPixelY(v))), right, y0};
            // A value below FillBase puts the bar's top under its base.
            if (bar.top > bar.bottom)
                std::swap(bar.top, bar.bottom);
            if (bar.right >= bar.left)
                drawer.FillRectangleGradient(bar, c, faded, 0, DrawingMode::AlphaBlend);
            // The right edge is part of the bar, so 2 leaves one empty column. Bars narrower than
            // that gap end up with right < left and are skipped.
            left = right + 2;
        }
        return;
    }
    const int32_t n = g.right - g.left + 1;
    SizePointList(points, n);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t x = g.left + k;
        const double v = std::clamp(Sample(FromPixelX(x)), 0.0, 1.0);
        points[k] = RPointF{double(x), ToPixelY(v)};
    }
    if (FillAlpha > 1e-10f) {
        if (CurveFlags & kTwoSidedFill) {
            SizePointList(lowerPoints, n);
            // This fill reaches to level 0 whatever FillBase says, and it takes precedence over
            // the rainbow.
            const double zero = ToPixelY(0.0);
            for (int32_t k = 0; k < n; ++k)
                lowerPoints[k] = RPointF{points[k].x, zero};
            RColor fill = colour;
            fill.alpha = ClampAlpha(colour.alpha * FillAlpha);
            drawer.PaintHorizontalIntervalGraph(points, lowerPoints, fill, DrawingMode::AlphaBlend, RPoint{0, 0});
        } else if (Rainbow) {
            rainbow.ScaleAlpha(FillAlpha);
            // Where a drawer fills with one colour, it is the layer's.
            rainbow.BaseColour = colour;
            rainbow.BaseColour.alpha = ClampAlpha(colour.alpha * FillAlpha);
            drawer.PaintHorizontalGraph(points, y0, rainbow, DrawingMode::AlphaBlend, RPoint{0, 0});
        } else {
            RColor fill = colour;
            fill.alpha = ClampAlpha(colour.alpha * FillAlpha);
            RSolidColorSource source(fill, fill);
            drawer.PaintHorizontalGraph(points, y0, source, DrawingMode::AlphaBlend, RPoint{0, 0});
        }
    }
    if (LineAlpha > 1e-10f) {
        RPen pen;
        pen.color = colour;
        pen.color.alpha = ClampAlpha(colour.alpha * LineAlpha);
        // Widths from 2 up follow the display scale, while a 1-pixel line stays 1 pixel.
        pen.width = LineWidth >= 2 ? drawer.ScaleX(LineWidth, 0, 0) : LineWidth;
        drawer.PaintHorizontalPolyLine(points, pen, RPoint{0, 0});
    }
}

// ---- The final layers

void RSpectrumLayerBase::FetchChannel(RSpectrumSource* source, int32_t channel, float* out)
{
    if (!Analyzer || !source) {
        std::fill(out, out + kPoints, 0.0f);
        return;
    }
    Analyzer->GetChannelCurve(*source, out, channel, GetDeharmonize());
}

void RAnalyzerChannelLayer::FetchCurve(float* out)
{
    FetchChannel(Source, Channel, out);
}

void RComparisonLayer::FetchCurve(float* out)
{
    if (Stored)
        std::memcpy(out, Stored, kCurveBytes);
    else
        std::fill(out, out + kPoints, 0.0f);
}
