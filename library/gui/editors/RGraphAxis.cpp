/*
 * Builds the marks of graph scales and decides which captions fit into a pixel area. The builders
 * turn values into positions along the axis and append them in ascending order, which layout
 * relies on when it treats the first and last mark as the ends. LayoutMarks then fixes those two,
 * fills the room between them level by level and turns captions that collide into grid lines. It
 * writes its interim results into the marks themselves, so it needs the scale's lock just as the
 * builders do, and hands copies to the caller. RMeterScale creates its scales on demand and
 * forwards to them.
 */
#include "gui/editors/RGraphAxis.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/RValueFormatting.h"

namespace {

RContentRef MakeCaption(const RString& text)
{
    return RContentRef::MakeText(text, RGraphAxis::kCaptionOptions);
}

RString Digits(int64_t value)
{
    return RString(std::to_string(value).c_str());
}

// A major step with its three finer steps, used to grade integers by the coarsest step that
// divides them.
struct RSubdivision {
    int32_t major, s1, s2, s3;

    // With major = 20 and finer steps 5, 1 and 1, the value 40 is level 0, 15 is level 1 and 7 is
    // level 2. Negative values grade alike, because the remainder of a multiple is 0 for either
    // sign.
    int8_t LevelOf(int64_t v) const
    {
        if (v % major == 0)
            return 0;
        if (v % s1 == 0)
            return 1;
        if (v % s2 == 0)
            return 2;
        return 3;
    }
};

// A major step below 1 would divide by zero when levels are taken; such a scale marks every
// integer at level 0.
RSubdivision Subdivide(int32_t major)
{
    RSubdivision d{std::max(major, 1), 1, 1, 1};
    RGraphAxis::SubdivideStep(d.major, d.s1, d.s2, d.s3);
    return d;
}

// The order of the list is the preference, not the size: 30 gives 5, 24 gives 6 and 14 gives 2. 0
// means that none divides the value, as with 7 or 1.
int32_t FirstDivisor(int32_t value)
{
    for (int32_t d : {5, 6, 8, 4, 9, 3, 2})
        if (value % d == 0)
            return d;
    return 0;
}

}  // namespace

// With inclusive edges, a right edge of -1 beside a left edge of 0 makes the initial rectangle
// empty.
RGraphAxis::Mark::Mark(double position, RContentRef caption, int8_t level)
    : Caption(std::move(caption)), Position(position), CaptionRect{0, 0, -1, -1}, Level(level)
{
}

RGraphAxis::RGraphAxis(double minimum, double maximum, int32_t major, const RString& unit)
{
    Setup(minimum, maximum, major, unit);
}

void RGraphAxis::Append(double position, const RString& caption, int8_t level)
{
    marks.push_back(std::make_unique<Mark>(position, MakeCaption(caption), level));
}

void RGraphAxis::ClearMarks()
{
    RLockGuard guard(lock);
    marks.clear();
}

void RGraphAxis::AddMark(double position, const RString& caption, int8_t level)
{
    RLockGuard guard(lock);
    Append(position, caption, level);
}

// Each step divides the one before it, in the fixed cases as in the computed ones. A builder that
// advances by s3 from a multiple of major therefore meets every coarser step too.
void RGraphAxis::SubdivideStep(int32_t major, int32_t& s1, int32_t& s2, int32_t& s3)
{
    const auto set = [&](int32_t a, int32_t b, int32_t c) {
        s1 = a;
        s2 = b;
        s3 = c;
    };
    if (major < 10)
        return set(1, 1, 1);
    switch (major) {
    case 10:
    case 12:
        return set(2, 1, 1);
    case 20:
    case 25:
        return set(5, 1, 1);
    case 50:
        return set(10, 2, 1);
    case 60:
    case 100:
        return set(20, 5, 1);
    case 180:
        return set(60, 10, 2);
    default:
        break;
    }
    // Other major steps are divided up to three times: 1000 gives 200, 40 and 8. When no divisor
    // is left, the last step found is repeated, so 35 gives 7, 7, 7 and 13 stays 13, 13, 13.
    int32_t d = FirstDivisor(major);
    if (d == 0)
        return set(major, major, major);
    const int32_t a = major / d;
    d = FirstDivisor(a);
    if (d == 0)
        return set(a, a, a);
    const int32_t b = a / d;
    d = FirstDivisor(b);
    set(a, b, d == 0 ? b : b / d);
}

void RGraphAxis::Setup(double minimum, double maximum, int32_t major, const RString& unit)
{
    RLockGuard guard(lock);
    marks.clear();
    // Written as a negation so that a NaN limit is refused as well; the scale is then left without
    // marks.
    if (!(minimum < maximum - 1e-10))
        return;
    RString suffix;
    if (!unit.IsEmpty())
        suffix = RString(" ") + unit;
    const RSubdivision d = Subdivide(major);
    int64_t v = std::llround(minimum);
    const int64_t last = std::llround(maximum);
    // The remainder is negative here, so the start moves up towards 0: -50 with a major step of 20
    // has the remainder -10 and starts at -40. From there the steps reach 0 exactly.
    if (v < 0 && last >= 0)
        v -= v % d.major;
    // For -48 to 48 the value 0 gets the position 48 / 96 = 0.5.
    for (; v <= last; v += d.s3)
        Append((static_cast<double>(v) - minimum) / (maximum - minimum), Digits(v) + suffix,
               d.LevelOf(v));
}

void RGraphAxis::SetupIntegerMarks(int32_t from, int32_t to, int32_t major, bool percent)
{
    RLockGuard guard(lock);
    marks.clear();
    if (from >= to)
        return;
    const RSubdivision d = Subdivide(major);
    // The 64-bit counter can step past a limit near the top of the 32-bit range, which lets the
    // loop end. Steps count from the lower limit and are not lined up with 0.
    for (int64_t v = from; v <= to; v += d.s3) {
        RString caption = Digits(v);
        if (percent)
            caption += RTextRef("%");
        Append(static_cast<double>(v - from) / (to - from), caption, d.LevelOf(v));
    }
}

void RGraphAxis::SetupIntRange(int32_t from, int32_t to, int32_t major)
{
    SetupIntegerMarks(from, to, major, true);
}

void RGraphAxis::SetupIntegers(int32_t from, int32_t to, int32_t major)
{
    SetupIntegerMarks(from, to, major, false);
}

void RGraphAxis::SetupSteps(int32_t from, int32_t to, int32_t major)
{
    RLockGuard guard(lock);
    marks.clear();
    if (from >= to)
        return;
    const RSubdivision d = Subdivide(major);
    // The upper limit is left out because the closing mark stands there: 0 to 4 puts its indices
    // at 0, 0.25, 0.5 and 0.75.
    for (int64_t v = from; v < to; v += d.s3)
        Append(static_cast<double>(v - from) / (to - from), Digits(v), d.LevelOf(v));
    Append(1.0, RString(), 0);
}

void RGraphAxis::SetupTime(double minimum, double maximum, double step, double end)
{
    RLockGuard guard(lock);
    marks.clear();
    if (!(minimum < maximum))
        return;
    // The tolerance absorbs the rounding error of seconds that have no exact binary form, such as
    // 0.1.
    const auto wholeMilliseconds = [](double seconds) {
        const double ms = seconds * 1000.0;
        return std::fabs(ms - std::round(ms)) < 1e-10;
    };
    // The last test is needed because a step of 0 or below can also count as whole milliseconds.
    if (wholeMilliseconds(maximum) && wholeMilliseconds(minimum) && wholeMilliseconds(step) &&
        std::llround(step * 1000.0) >= 1) {
        // A step of 0.5 s is 500 ms, which divides into 100, 20 and 4, so there is a mark every 4
        // ms.
        const RSubdivision d = Subdivide(static_cast<int32_t>(std::llround(step * 1000.0)));
        const bool shortForm = maximum * 1000.0 <= 10000.0;
        const double e = end == 1.7e308 ? maximum : end;
        const double endMs = e * 1000.0;
        const double minimumMs = std::round(minimum * 1000.0);
        const int64_t bound = std::llround(endMs);
        if (!(endMs > minimumMs))
            return;
        // Levels follow the time itself, not the distance from the start: with a step of 100 ms, a
        // scale from 250 ms begins with a level 2 mark and has its first level 0 mark at 300 ms.
        for (int64_t h = std::llround(minimumMs); h <= bound; h += d.s3)
            Append((static_cast<double>(h) - minimumMs) / (endMs - minimumMs),
                   FormatTimeMark(static_cast<int32_t>(h), shortForm), d.LevelOf(h));
        return;
    }
    // Steps that are not whole milliseconds: one level, stepped in seconds. A step that cannot
    // advance would never end.
    if (!(step > 0.0) || minimum + step == minimum)
        return;
    for (double f = minimum; f <= maximum; f += step)
        Append((f - minimum) / (maximum - minimum),
               FormatTimeMark(static_cast<int32_t>(std::llround(f * 1000.0)), true), 0);
}

RDecibelAxis::RDecibelAxis(int32_t top)
{
    // Indexed by the decibel value modulo 6: multiples of 6 are level 0, the values halfway
    // between them level 1 and the rest level 2.
    static constexpr int8_t kLevels[6] = {0, 2, 2, 1, 2, 2};
    RLockGuard guard(lock);
    Append(0.0, RString("silence"), 0);
    // The top value lands on 1. With top = 0, -20 dB gives exp(-2.303) = 0.1 and, after the root,
    // about 0.316.
    for (int32_t i = -120; i <= top; ++i)
        Append(std::sqrt(std::exp((i - top) * 0.11512925464970228)), Digits(i) + RString(" dB"),
               kLevels[std::abs(i) % 6]);
}

RAmplitudeDecibelAxis::RAmplitudeDecibelAxis(int32_t top)
{
    RLockGuard guard(lock);
    Append(0.0, RString("silence"), 0);
    // Without the root the low values crowd together near 0: with top = 0, -20 dB lies at 0.1 and
    // -40 dB at 0.01. The level grows by one per 24 dB below the top, so -23 is level 0, -24 level
    // 1 and -90 level 3. The cap of 100 keeps it within 8 bits.
    for (int32_t i = -90; i <= top; ++i)
        Append(std::exp((i - top) * 0.11512925464970228), Digits(i) + RString(" dB"),
               static_cast<int8_t>(std::min(std::abs(top - i) / 24, 100)));
}

namespace {

struct RFrequencyEntry {
    double frequency;
    int8_t level;
    std::string caption;
};

// 1, 1.5, 2 .. 9.5 times each decade from 1 Hz to 1 kHz, then 10k, 12k, 15k, 18k and 20k.
std::vector<RFrequencyEntry> BuildFrequencyTable()
{
    std::vector<RFrequencyEntry> table;
    for (int32_t decade : {1, 10, 100, 1000}) {
        // Counting in halves keeps the loop in integers: 3 in the decade 100 is 150 Hz with the
        // caption "150", and 3 in the decade 1000 is 1500 Hz with the caption "1.5k".
        for (int32_t halves = 2; halves <= 19; ++halves) {
            const int32_t whole = halves / 2;
            const bool half = halves % 2 != 0;
            const int8_t level = half ? 2 : (whole == 1 || whole == 2 || whole == 5) ? 0 : 1;
            // Captions count in the decade's unit: Hz below 1000, kHz ("k") from there on.
            const int32_t unit = decade == 1000 ? 1 : decade;
            std::string caption = std::to_string(whole * unit);
            if (half)
                caption = unit == 1 ? caption + ".5" : std::to_string(whole * unit + unit / 2);
            if (decade == 1000)
                caption += "k";
            table.push_back({decade * halves / 2.0, level, caption});
        }
    }
    table.push_back({10000.0, 0, "10k"});
    table.push_back({12000.0, 2, "12k"});
    table.push_back({15000.0, 2, "15k"});
    table.push_back({18000.0, 2, "18k"});
    table.push_back({20000.0, 0, "20k"});
    return table;
}

}  // namespace

RFrequencyAxis::RFrequencyAxis(int32_t lowest, int32_t highest)
{
    // Built once, by the first axis created, and shared by all later ones; the language makes this
    // initialization thread-safe.
    static const std::vector<RFrequencyEntry> table = BuildFrequencyTable();
    RLockGuard guard(lock);
    // Keeps the logarithm defined and the span above 0, since the positions divide by it.
    if (lowest <= 0 || highest <= lowest)
        return;
    const double logLowest = std::log(static_cast<double>(lowest));
    const double logSpan = std::log(static_cast<double>(highest)) - logLowest;
    for (const RFrequencyEntry& entry : table) {
        // Rounding with ties to even (the default mode) lets 1.5 Hz join a scale from 2 Hz.
        const double rounded = std::nearbyint(entry.frequency);
        if (rounded < lowest || rounded > highest)
            continue;
        // On a scale from 20 to 20000 Hz, 200 Hz lies at log(10) / log(1000) = 1/3.
        Append((std::log(entry.frequency) - logLowest) / logSpan, RString(entry.caption.c_str()),
               entry.level);
    }
}

RBeatAxis::RBeatAxis()
{
    RLockGuard guard(lock);
    double x = 0.0;
    // A bar takes 0.25 of the axis and a beat 0.0625, so "3.2" lies at 0.5 + 0.0625 = 0.5625.
    // These fractions are exact in binary, so the running sum gathers no error.
    for (int32_t bar = 1; bar <= 4; ++bar) {
        Append(x, Digits(bar), 0);
        for (int32_t beat = 2; beat <= 4; ++beat)
            Append(x + 0.0625 * (beat - 1), Digits(bar) + RString(".") + Digits(beat), 1);
        x += 0.25;
    }
    Append(1.0, RString(), 0);
}

void RGraphAxisLayout::Clear()
{
    GridLines.clear();
    for (auto& mark : PlacedMarks) {
        // The caption is reset so that a spare mark does not hold on to it until it is used again.
        mark->Caption = RContentRef();
        spareMarks.push_back(std::move(mark));
    }
    PlacedMarks.clear();
}

std::unique_ptr<RGraphAxis::Mark> RGraphAxisLayout::CopyMark(const RGraphAxis::Mark& mark)
{
    if (spareMarks.empty())
        return std::make_unique<RGraphAxis::Mark>(mark);
    // The assignment overwrites every field, so nothing of the spare mark's former use survives.
    std::unique_ptr<RGraphAxis::Mark> copy = std::move(spareMarks.back());
    spareMarks.pop_back();
    *copy = mark;
    return copy;
}

bool RGraphAxis::LayoutMarks(RCaptionMeasurer& measurer, const RRect& area, int32_t orientation,
                             RGraphAxisLayout& layout, const RGraphAxisOptions& options,
                             double viewStart, double viewEnd, int32_t font)
{
    RLockGuard guard(lock);
    const int32_t count = static_cast<int32_t>(marks.size());
    if (count == 0)
        return false;

    const double span = viewEnd - viewStart;
    const bool whole = std::fabs(viewStart) < 1e-10 && std::fabs(viewEnd - 1.0) < 1e-10;
    // The narrower the view, the finer the levels that may show captions: a span of 0.3 gives
    // detail 1, 0.2 gives 2 and 0.05 gives 3. Marks one level finer than that can only become grid
    // lines.
    int32_t detail = 0;
    if (!whole)
        detail = span > 0.5 ? 0 : span > 0.25 ? 1 : span > 0.1 ? 2 : 3;
    const bool horizontal = orientation == 1;
    // A vertical axis is worked out as a distance up from the bottom edge, so the placement below
    // can treat both directions alike; the final loops convert it to screen rows.
    const double from = horizontal ? area.left : 0.0;
    const double to = horizontal ? area.right : area.bottom - area.top;

    // Caption range along the axis, kept in (top, bottom) for a vertical axis until the end.
    const auto setRange = [&](Mark& mark, int32_t lo, int32_t hi) {
        if (horizontal) {
            mark.CaptionRect.left = lo;
            mark.CaptionRect.right = hi;
        } else {
            mark.CaptionRect.top = lo;
            mark.CaptionRect.bottom = hi;
        }
    };
    const auto low = [&](const Mark& mark) {
        return horizontal ? mark.CaptionRect.left : mark.CaptionRect.top;
    };
    const auto high = [&](const Mark& mark) {
        return horizontal ? mark.CaptionRect.right : mark.CaptionRect.bottom;
    };
    // Fills the mark's cached view position and pixel and returns the pixel without its fraction.
    // In a view from 0.25 to 0.75 the position 0.5 lies at 0.25 / 0.5 = 0.5.
    const auto place = [&](Mark& mark) {
        mark.ViewPosition = whole ? mark.Position : (mark.Position - viewStart) / span;
        mark.Pixel = mark.ViewPosition * (to - from) + from;
        return static_cast<int32_t>(mark.Pixel);
    };
    const auto meets = [&](int32_t lo, int32_t hi) { return hi >= from && lo <= to; };

    for (const auto& mark : marks) {
        if (mark->Level > detail)
            continue;
        mark->Extent = 0;
        if (options.CaptionsShown != 0 && mark->Caption) {
            int32_t width = 0;
            int32_t height = 0;
            measurer.MeasureCaption(*mark->Caption, font, width, height);
            mark->Extent = horizontal ? width : height;
        }
    }

    // The lists live in the caller's layout to reuse their storage. Entries of occupied point into
    // this scale's marks and hold good only under the lock, so the list is emptied before each
    // use.
    std::vector<Mark*>& occupied = layout.occupied;
    std::vector<std::unique_ptr<Mark>>& placed = layout.placed;
    std::vector<double>& gridViews = layout.gridViews;
    std::vector<double>& gridPositions = layout.gridPositions;
    occupied.clear();
    placed.clear();
    gridViews.clear();
    gridPositions.clear();
    int32_t visible = 0;

    // Keeps a list ascending by pixel, as the binary search for neighbours requires. It serves
    // both the plain pointers and the owned copies.
    const auto insertSorted = [](auto& list, auto item, double pixel) {
        auto at = std::lower_bound(list.begin(), list.end(), pixel, [](const auto& entry, double p) {
            return entry->Pixel < p - 1e-10;
        });
        list.insert(at, std::move(item));
    };

    {
        // The end marks take their room first, with no test for a collision. The first caption
        // runs forward from its pixel and the last one backward to its pixel: with an extent of 30
        // on pixels 0 to 200 they cover 0 to 29 and 171 to 200.
        Mark& first = *marks.front();
        const int32_t p = place(first);
        setRange(first, p, p + first.Extent - 1);
        visible += meets(low(first), high(first)) ? 1 : 0;
        occupied.push_back(&first);
        placed.push_back(layout.CopyMark(first));
    }
    if (count >= 2) {
        Mark& last = *marks.back();
        const int32_t p = place(last);
        setRange(last, p - last.Extent + 1, p);
        visible += meets(low(last), high(last)) ? 1 : 0;
        occupied.push_back(&last);
        placed.push_back(layout.CopyMark(last));
    }

    // In a partial view a line on the far edge, at 1.0, is left out, while one on the near edge is
    // kept.
    const auto addGrid = [&](const Mark& mark) {
        if (whole || (mark.ViewPosition >= 0.0 && mark.ViewPosition < 1.0)) {
            gridViews.push_back(mark.ViewPosition);
            gridPositions.push_back(mark.Position);
        }
    };

    if (count >= 3) {
        // Levels form the outer loop so that important captions claim their room before finer ones
        // fill what is left.
        for (int32_t level = 0; level <= detail; ++level) {
            for (int32_t i = 1; i < count - 1; ++i) {
                Mark& mark = *marks[i];
                if (mark.Level != level)
                    continue;
                const int32_t p = place(mark);
                const int32_t left = p - mark.Extent / 2;
                const int32_t right = left + mark.Extent - 1;
                setRange(mark, left, right);
                if (right < from || left > to)
                    continue;
                // Counted before the collision test, so marks that end up as grid lines add to the
                // return value too.
                ++visible;
                // The neighbours: the last entry before the pixel and the one after it; a mark
                // outside every entry meets the two entries at that end.
                const auto after = std::lower_bound(
                    occupied.begin(), occupied.end(), mark.Pixel,
                    [](const Mark* entry, double pixel) { return entry->Pixel < pixel - 1e-10; });
                // The clamp leaves room for a following entry; both end marks are already in the
                // list, so it holds at least two.
                int32_t previous = static_cast<int32_t>(after - occupied.begin()) - 1;
                previous = std::clamp(previous, 0, static_cast<int32_t>(occupied.size()) - 2);
                const Mark& before = *occupied[previous];
                const Mark& next = *occupied[previous + 1];
                // If the caption before ends at pixel 29 and Gap is 4, this one must start at 33
                // or later.
                if (left >= high(before) + options.Gap && right <= low(next) - options.Gap) {
                    insertSorted(occupied, &mark, mark.Pixel);
                    // The copy is made after the range is set and so carries it along.
                    insertSorted(placed, layout.CopyMark(mark), mark.Pixel);
                } else {
                    addGrid(mark);
                }
            }
        }
        for (int32_t i = 1; i < count - 1; ++i) {
            Mark& mark = *marks[i];
            if (mark.Level != detail + 1)
                continue;
            place(mark);
            addGrid(mark);
        }
    }

    const double length = to - from;
    for (auto& copy : placed) {
        if (horizontal) {
            copy->CaptionRect.top = area.top;
            copy->CaptionRect.bottom = area.bottom;
        } else {
            // Both edges are read before they are overwritten, and turning the axis over swaps
            // them: with the area's bottom at 200, a range of 44 to 55 becomes 145 to 156.
            const int32_t lo = copy->CaptionRect.top;
            const int32_t hi = copy->CaptionRect.bottom;
            copy->CaptionRect.left = area.left;
            copy->CaptionRect.right = area.right;
            copy->Pixel = area.bottom - copy->Pixel;
            copy->CaptionRect.top = area.bottom - hi;
            copy->CaptionRect.bottom = area.bottom - lo;
        }
        layout.PlacedMarks.push_back(std::move(copy));
    }
    // Moving the copies out has left null pointers in the list.
    placed.clear();
    layout.GridLines.clear();
    for (size_t i = 0; i < gridViews.size(); ++i) {
        const double pixel = horizontal ? gridViews[i] * length + from
                                        : area.bottom - gridViews[i] * length;
        layout.GridLines.push_back({pixel, gridPositions[i]});
    }
    return span >= 0.2 || visible >= 4;
}

bool RMeterScale::LayoutMarks(RCaptionMeasurer& measurer, const RRect& area, int32_t orientation,
                              RGraphAxisLayout& layout, const RGraphAxisOptions& options,
                              double viewStart, double viewEnd, int32_t font)
{
    if (Kind < 1 || Kind > 9)
        return false;
    // Each kind keeps its own scale once built, so switching back and forth does not build it
    // again.
    std::unique_ptr<RGraphAxis>& axis = axes[Kind - 1];
    if (!axis) {
        switch (Kind) {
        case 1:
            axis = std::make_unique<RGraphAxis>();
            axis->SetupIntRange(0, 100, 20);
            break;
        case 2:
            axis = std::make_unique<RGraphAxis>();
            axis->SetupIntRange(-100, 100, 20);
            break;
        case 3:
            axis = std::make_unique<RDecibelAxis>(0);
            break;
        case 4:
            axis = std::make_unique<RGraphAxis>(-48.0, 48.0, 6, RString("dB"));
            break;
        case 5:
            axis = std::make_unique<RGraphAxis>(-80.0, 0.0, 10, RString("dB"));
            break;
        case 6:
            axis = std::make_unique<RGraphAxis>(-40.0, 0.0, 10, RString("dB"));
            break;
        case 7:
            // In this scale and the two after it 0 LU lies two thirds along the axis: 18 / 27, 36
            // / 54 and 54 / 81.
            axis = std::make_unique<RGraphAxis>(-18.0, 9.0, 3, RString("LU"));
            break;
        case 8:
            axis = std::make_unique<RGraphAxis>(-36.0, 18.0, 6, RString("LU"));
            break;
        // The range check above leaves only kind 9 for this branch.
        default:
            axis = std::make_unique<RGraphAxis>(-54.0, 27.0, 9, RString("LU"));
            break;
        }
    }
    return axis->LayoutMarks(measurer, area, orientation, layout, options, viewStart, viewEnd, font);
}
