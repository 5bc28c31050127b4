/*
 * Keeps spectrum frames in a ring of raw rows and draws them as a scrolling image. OnSpectrumFrame
 * queues frames; Paint moves them into the ring, compares the display parameters with the stored
 * ones, renders the rows that need it through CreateBitmap and blits the bitmaps. Nothing is
 * queued until the first Paint has sized the ring, because Resize also allocates the queue. The
 * lock guards the queue and the ring's allocation, while rendering happens outside it.
 */
#include "gui/editors/RSonogramLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/analyzer/RSmoothingBank.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"

namespace {

constexpr size_t kRowBytes = sizeof(float) * RSpectrumLayerBase::kPoints;

// Stores the value only when it counts as changed, so a slow drift in tiny steps adds up against
// the old value and is noticed in the end.
bool Differs(double& stored, double value)
{
    if (std::fabs(stored - value) < 1e-10)
        return false;
    stored = value;
    return true;
}

}  // namespace

Sonogram::Sonogram()
{
    for (RColor& c : colours)
        c = RColor::FromRGB(255, 255, 255, 255);
    Reset();
}

Sonogram::~Sonogram() = default;

void Sonogram::Reset()
{
    RLockGuard guard(lock);
    // Assigning an empty vector gives up the old storage, which clear() would keep.
    rows = std::vector<float>();
    bitmaps.clear();
    pending = std::vector<float>();
    pendingCount = 0;
    // A count of 0 turns OnSpectrumFrame away and makes the next Paint see a height change, which
    // calls Resize.
    rowCount.store(0, std::memory_order_release);
    writeIndex = 0;
    renderIndex = 0;
}

bool Sonogram::FetchFrame(float* out)
{
    FetchCurve(out);
    return true;
}

void Sonogram::OnSpectrumFrame(RSpectrumSource&)
{
    if (rowCount.load(std::memory_order_acquire) <= 0)
        return;
    // Lock(false) only tries the lock; when Paint holds it, this frame is dropped.
    if (!lock.Lock(false))
        return;
    // The queue's size is tested again under the lock, since Reset may have emptied it after the
    // row count was read.
    if (pendingCount < kMaxPending && pending.size() >= size_t(kMaxPending) * kPoints) {
        float* buffer = pending.data() + size_t(pendingCount) * kPoints;
        // The slot is counted only after a successful fetch; otherwise the next frame overwrites
        // it.
        if (FetchFrame(buffer))
            ++pendingCount;
    }
    lock.Unlock();
}

void Sonogram::Resize(int32_t height)
{
    RLockGuard guard(lock);
    writeIndex = 0;
    renderIndex = 0;
    rows.assign(size_t(height) * kPoints, 0.0f);
    // Rounds up, so a height of 200 takes (200 + 63) / 64 = 4 bitmaps, the last one partly used.
    bitmaps.resize(size_t((height + kRowsPerBitmap - 1) / kRowsPerBitmap));
    for (std::unique_ptr<RBitmap>& bitmap : bitmaps)
        if (!bitmap)
            bitmap = std::make_unique<RBitmap>();
    if (pending.size() != size_t(kMaxPending) * kPoints)
        pending.assign(size_t(kMaxPending) * kPoints, 0.0f);
    pendingCount = 0;
    // Published last, after the queue and the ring have their new sizes.
    rowCount.store(height, std::memory_order_release);
}

// Records the current parameters for CreateBitmap and tells whether any differ from those of the
// rendered rows. The results are joined with |=, which does not short-circuit, so each stored
// value is updated even after a first difference.
bool Sonogram::TakeParameters(RGraphEditor& editor, RDrawer& drawer)
{
    const RRect& g = editor.GraphRect;
    bool changed = false;
    const int32_t columns = g.right - g.left + 1;
    if (columns != width || g.right - g.left != span) {
        width = columns;
        span = g.right - g.left;
        changed = true;
    }
    changed |= Differs(slope, GetSlope());
    changed |= Differs(gain, GetGain());
    double low = 0.0, high = 0.0;
    // The bank is represented by the widths of its first and last smoothers; without a bank both
    // count as 0.
    if (Smoothing && Smoothing->GetSmootherCount() > 0) {
        low = Smoothing->GetSmootherWidth(0);
        high = Smoothing->GetSmootherWidth(Smoothing->GetSmootherCount() - 1);
    }
    changed |= Differs(bankMin, low);
    changed |= Differs(bankMax, high);
    changed |= Differs(viewMin, editor.ViewMinX.Get());
    changed |= Differs(viewMax, editor.ViewMaxX.Get());
    changed |= Differs(floor, GetDisplayFloor());
    if (SingleColor) {
        RColor c = OwnColour;
        if (c.alpha == 0)
            drawer.GetStyleColor(c, 1);
        if (!(c == colours[0])) {
            colours[0] = c;
            changed = true;
        }
    } else {
        const RColor* palette = Analyzer ? Analyzer->SonogramPalette : kDefaultSonogramPalette;
        for (int32_t k = 0; k < kSonogramColorCount; ++k)
            if (!(palette[k] == colours[k])) {
                colours[k] = palette[k];
                changed = true;
            }
    }
    return changed;
}

void Sonogram::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    const RRect& g = editor.GraphRect;
    const int32_t height = g.bottom - g.top + 1;
    if (height <= 0 || g.right < g.left)
        return;
    int32_t n = GetRowCount();
    int32_t arrived = 0;
    {
        // Only the copying is done under the lock, so the feeding thread is not shut out during
        // the slow rendering. With no ring yet the queued frames are discarded.
        RLockGuard guard(lock);
        for (int32_t p = 0; p < pendingCount && n > 0; ++p, ++arrived) {
            std::memcpy(rows.data() + size_t(writeIndex) * kPoints, pending.data() + size_t(p) * kPoints, kRowBytes);
            writeIndex = (writeIndex + 1) % n;
        }
        pendingCount = 0;
    }
    // Must come before any CreateBitmap call, which reads the width, view and colours stored here.
    const bool changed = TakeParameters(editor, drawer);
    const bool resized = height != n;
    if (resized) {
        Resize(height);
        n = height;
    }
    // More frames than rows went round the ring: every row is new.
    if (changed || resized || arrived >= n) {
        // The incremental loop below cannot handle this case: after exactly n arrivals writeIndex
        // is back at renderIndex and nothing would be rendered.
        for (int32_t row = 0; row < n; ++row)
            CreateBitmap(row);
        renderIndex = writeIndex;
    } else {
        for (; renderIndex != writeIndex; renderIndex = (renderIndex + 1) % n)
            CreateBitmap(renderIndex);
    }

    RColor style;
    drawer.GetStyleColor(style, 1);
    // Scales the style alpha by AlphaFactor in integers: 0.5 gives 127, and ((127 + 1) * 255) >> 8
    // = 127; a factor of 1.0 leaves 255 at 255.
    const uint8_t alpha = uint8_t((((int32_t(AlphaFactor * 255.0f) % 256) + 1) * style.alpha) >> 8);
    // Oldest row (the write index) at the top, the newest at the bottom; each run in pieces
    // that stay inside one bitmap. The plot's last column is left uncovered.
    int32_t y = g.top;
    const auto blit = [&](int32_t from, int32_t to) {
        for (int32_t row = from; row < to;) {
            const int32_t offset = row % kRowsPerBitmap;
            // With 100 rows and writeIndex 70 the pieces are rows 70 .. 99, then 0 .. 63 and 64 ..
            // 69, which fill the 100 pixel rows without a gap.
            const int32_t count = std::min(kRowsPerBitmap - offset, to - row);
            const RRect dest{g.left, y, g.right - 1, y + count - 1};
            drawer.BitBlt(dest, *bitmaps[size_t(row / kRowsPerBitmap)], RPoint{0, offset}, alpha,
                          DrawingMode::AlphaBlend);
            y += count;
            row += count;
        }
    };
    blit(writeIndex, n);
    blit(0, writeIndex);
}

void Sonogram::CreateBitmap(int32_t row)
{
    const int32_t n = GetRowCount();
    if (row < 0 || row >= n || width <= 0)
        return;
    ++RowsRendered;
    RBitmap& bitmap = *bitmaps[size_t(row / kRowsPerBitmap)];
    // A bitmap is created anew when it is fresh or the width changed. In both cases Paint renders
    // all rows, so the other rows of this bitmap are filled again too.
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != kRowsPerBitmap)
        bitmap.Create(width, kRowsPerBitmap);
    bitmap.SetChanged();

    // The steps below work on a copy; the ring keeps the raw frame, so old rows can be rendered
    // again with other parameters.
    std::memcpy(Curve, GetRow(row), kRowBytes);
    if (Analyzer)
        Analyzer->ApplyPrefilter(Curve);
    Process(Curve);
    std::memcpy(DisplayCurve, Curve, kRowBytes);
    MakeDisplayCurve();
    ChooseSampler(viewMin, viewMax, width);

    RColor* line = bitmap.GetRow(row % kRowsPerBitmap);
    // A contrast of 0.5 gives the power 5 and takes a level of 0.5 down to about 0.03. Negative
    // levels are raised to 0 first, as pow with a fractional power would return NaN.
    const double power = Contrast ? *Contrast * 8.0 + 1.0 : 1.0;
    // Dividing by span, one less than the width, puts the last column exactly on viewMax; a plot
    // of one column has span 0 and stays at viewMin.
    const double step = span > 0 ? (viewMax - viewMin) / span : 0.0;
    const RColor single = colours[0];
    for (int32_t j = 0; j < width; ++j) {
        double v = Sample(viewMin + step * j);
        if (Contrast)
            v = std::pow(std::max(v, 0.0), power);
        if (SingleColor) {
            const int32_t a = std::min(int32_t(v * 255.0), 255);
            RColor c = single;
            // The + 1 lets a full level keep the full alpha: (256 * 255) >> 8 = 255. Levels below
            // 1/255, negative ones included, become transparent.
            c.alpha = a < 1 ? 0 : uint8_t(((single.alpha + 1) * a) >> 8);
            line[j] = c;
        } else {
            line[j] = PaletteColor(colours, v);
        }
    }
}

// ---- RAnalyzerSonogram

void RAnalyzerSonogram::FetchCurve(float* out)
{
    FetchChannel(Source, Channel, out);
}

bool RAnalyzerSonogram::FetchFrame(float* out)
{
    // FetchCurve uses Source without a check, so this test must come first.
    if (!Analyzer || !Source)
        return false;
    RCriticalSection& a = Analyzer->SourceA.Lock;
    RCriticalSection& b = Analyzer->SourceB.Lock;
    if (!a.Lock(false))
        return false;
    // If B is busy, A is still released below and the false result drops the frame.
    const bool held = b.Lock(false);
    if (held) {
        // Both locks are held (and re-entrant), so the read-out below never waits.
        FetchCurve(out);
        b.Unlock();
    }
    a.Unlock();
    return held;
}
