/*
 * Checks axis scales in two stages: the marks a scale builds (caption, position as a fraction of
 * the axis, level) and the layout that picks which marks get a caption and which only a grid line.
 * The scale tests read marks straight from the axis. The layout tests pass a measurer with made-up
 * caption sizes, so the expected pixels depend on no font or window. A lower level number means a
 * more important mark, and the view's span decides how many levels are shown.
 */
#include "gui/editors/RGraphAxis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// A mark without a caption object reads as "", so tests can't tell it from a mark whose caption is
// empty.
std::string Text(const RGraphAxis::Mark& mark)
{
    return mark.Caption ? mark.Caption->GetText().ToUTF8String() : std::string();
}

// Captions of a fixed width per character and a fixed height.
class FixedMeasurer : public RCaptionMeasurer {
public:
    explicit FixedMeasurer(int perCharacter) : perCharacter(perCharacter) {}
    void MeasureCaption(const RControlContent& caption, int32_t, int32_t& width, int32_t& height) override
    {
        // Width grows with the character count: at 5 px, "bbbb" is 20 px wide. Tests choose the
        // factor to force or avoid overlaps.
        width = perCharacter * caption.GetText().GetLength();
        height = 10;
        // Counted so that a test can prove that marks of hidden levels are not measured.
        ++calls;
    }
    int perCharacter;
    int calls = 0;
};

// A scale with hand-placed marks.
class HandAxis : public RGraphAxis {
public:
    // Marks keep the order of the calls, and that order breaks ties between equal levels in the
    // layout.
    void Add(double position, const char* caption, int8_t level)
    {
        RLockGuard guard(lock);
        Append(position, RString(caption), level);
    }
};

TEST(RGraphAxisTest, SubdivideStepTableAndExamples)
{
    struct Case {
        int major, s1, s2, s3;
    };
    // Each step divides the one before it, as in 180, 60, 10, 2. A major step with no suitable
    // divisor repeats itself (11 and 49), and 14 stops at 7.
    const Case cases[] = {{1, 1, 1, 1},       {9, 1, 1, 1},       {10, 2, 1, 1},    {12, 2, 1, 1},
                          {20, 5, 1, 1},      {25, 5, 1, 1},      {50, 10, 2, 1},   {60, 20, 5, 1},
                          {100, 20, 5, 1},    {180, 60, 10, 2},   {11, 11, 11, 11}, {15, 3, 1, 1},
                          {30, 6, 1, 1},      {72, 12, 2, 1},     {90, 18, 3, 1},   {360, 72, 12, 2},
                          {1000, 200, 40, 8}, {1024, 128, 16, 2}, {49, 49, 49, 49}, {14, 7, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        int s1 = 0, s2 = 0, s3 = 0;
        RGraphAxis::SubdivideStep(c.major, s1, s2, s3);
        EXPECT_EQ(s1, c.s1);
        EXPECT_EQ(s2, c.s2);
        EXPECT_EQ(s3, c.s3);
    }
}

TEST(RGraphAxisTest, GeneralScalesLineUpWithZero)
{
    // 11 has no finer step, so the marks are just the multiples 0 to 99, all level 0. The maximum,
    // 100, is no multiple and gets no mark.
    RGraphAxis elevens(0.0, 100.0, 11, RString());
    ASSERT_EQ(elevens.GetMarkCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Text(elevens.GetMark(i)), std::to_string(11 * i));
        EXPECT_EQ(elevens.GetMark(i).Level, 0);
        EXPECT_DOUBLE_EQ(elevens.GetMark(i).Position, 0.11 * i);
    }

    // Marks fall on multiples of 5, not on the minimum plus 5: the first is -5, at (-5 + 7) / 27 =
    // 2/27.
    RGraphAxis crossing(-7.0, 20.0, 5, RString("dB"));
    EXPECT_EQ(Text(crossing.GetMark(0)), "-5 dB");
    EXPECT_DOUBLE_EQ(crossing.GetMark(0).Position, 2.0 / 27.0);
    EXPECT_EQ(Text(crossing.GetMark(crossing.GetMarkCount() - 1)), "20 dB");

    // A range that starts above zero has its first mark on the minimum itself, 3, rather than on
    // the multiple 5.
    RGraphAxis positive(3.0, 20.0, 5, RString());
    EXPECT_EQ(Text(positive.GetMark(0)), "3");

    // An empty, nearly empty or reversed range yields no marks at all.
    for (double maximum : {5.0, 5.0 + 1e-11, 4.0}) {
        RGraphAxis empty(5.0, maximum, 1, RString());
        EXPECT_EQ(empty.GetMarkCount(), 0) << maximum;
    }
}

TEST(RGraphAxisTest, StepPercentAndBeatScales)
{
    RGraphAxis steps;
    steps.SetupSteps(0, 4, 1);
    ASSERT_EQ(steps.GetMarkCount(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Text(steps.GetMark(i)), std::to_string(i));
        EXPECT_DOUBLE_EQ(steps.GetMark(i).Position, 0.25 * i);
    }
    // The fifth mark closes the last step at the axis end and has no caption, since the steps are
    // numbered 0 to 3.
    EXPECT_EQ(Text(steps.GetMark(4)), "");
    EXPECT_DOUBLE_EQ(steps.GetMark(4).Position, 1.0);

    RGraphAxis percent;
    percent.SetupIntRange(-100, 100, 20);
    ASSERT_EQ(percent.GetMarkCount(), 201);
    EXPECT_EQ(Text(percent.GetMark(0)), "-100%");
    // Major 20 subdivides into (5, 1, 1): 20 level 0, 5 and 10 level 1, 1 level 2.
    EXPECT_EQ(percent.GetMark(101).Level, 2);
    // There is one mark per percent from -100, so index 105 is 5 % and index 120 is 20 %.
    EXPECT_EQ(percent.GetMark(105).Level, 1);
    EXPECT_EQ(percent.GetMark(110).Level, 1);
    EXPECT_EQ(percent.GetMark(120).Level, 0);

    RBeatAxis beats;
    ASSERT_EQ(beats.GetMarkCount(), 17);
    EXPECT_EQ(Text(beats.GetMark(1)), "1.2");
    // 17 marks bound 16 equal parts, so mark 5 lies at 5/16.
    EXPECT_DOUBLE_EQ(beats.GetMark(5).Position, 0.3125);
}

TEST(RGraphAxisTest, DecibelScalePositions)
{
    RDecibelAxis axis(0);
    ASSERT_EQ(axis.GetMarkCount(), 122);
    EXPECT_EQ(Text(axis.GetMark(0)), "silence");
    // Index 0 is "silence", so -120 dB has index 1 and 0 dB index 121, which makes 122 marks.
    const auto at = [&](int dB) { return axis.GetMark(dB + 121); };
    EXPECT_EQ(Text(at(-120)), "-120 dB");
    EXPECT_NEAR(at(-120).Position, 0.001, 1e-15);
    // Positions follow 10^(dB/40), the square root of the amplitude: -60 dB gives 10^-1.5, about
    // 0.0316. This leaves quiet levels more room than the amplitude itself would.
    EXPECT_NEAR(at(-60).Position, 0.0316227766, 1e-9);
    EXPECT_NEAR(at(-6).Position, 0.7079457844, 1e-9);
    EXPECT_DOUBLE_EQ(at(0).Position, 1.0);
    EXPECT_EQ(at(-6).Level, 0);
    EXPECT_EQ(at(-9).Level, 1);
    EXPECT_EQ(at(-7).Level, 2);

    RAmplitudeDecibelAxis amplitude(6);
    // This scale uses the amplitude directly, dividing by 20 instead of 40.
    EXPECT_NEAR(amplitude.GetMark(1).Position, std::pow(10.0, -96.0 / 20.0), 1e-15);
    EXPECT_EQ(amplitude.GetMark(1).Level, 4);
}

// std::stod stops at the "k", so "20k" becomes 20 * 1000. The caption must not be empty, because
// back() needs a last character.
double CaptionFrequency(const std::string& caption)
{
    const bool kilo = caption.back() == 'k';
    return std::stod(caption) * (kilo ? 1000.0 : 1.0);
}

TEST(RGraphAxisTest, FrequencyScaleFromTheTable)
{
    RFrequencyAxis audio(20, 20000);
    ASSERT_EQ(audio.GetMarkCount(), 57);
    EXPECT_EQ(Text(audio.GetMark(0)), "20");
    EXPECT_EQ(Text(audio.GetMark(56)), "20k");
    for (int i = 0; i < 57; ++i) {
        const RGraphAxis::Mark& mark = audio.GetMark(i);
        const double f = CaptionFrequency(Text(mark));
        SCOPED_TRACE(Text(mark));
        EXPECT_NEAR(mark.Position, std::log(f / 20.0) / std::log(1000.0), 1e-12);
        // Scales the frequency down to its leading digits: 300 gives 3 (level 1), 150 gives 1.5
        // (level 2). The 1e-9 keeps an exact power of ten from dropping a decade when log10 rounds
        // slightly low.
        const double multiple = f / std::pow(10.0, std::floor(std::log10(f) + 1e-9));
        const int expectedLevel = f > 10000                                         ? 2
                                  : multiple == 1 || multiple == 2 || multiple == 5 ? 0
                                  : multiple == std::floor(multiple)                ? 1
                                                                                    : 2;
        // Above 10 kHz marks are level 2, except the end mark at 20 kHz, which stays level 0.
        EXPECT_EQ(mark.Level, f == 20000 ? 0 : expectedLevel);
    }

    RFrequencyAxis low(2, 100);
    EXPECT_EQ(Text(low.GetMark(0)), "1.5");
    // The first mark may lie below the minimum: 1.5 on a scale from 2 has a negative position.
    EXPECT_LT(low.GetMark(0).Position, 0.0);
    EXPECT_EQ(Text(low.GetMark(low.GetMarkCount() - 1)), "100");
}

// The pointers are borrowed from the layout, which must outlive the returned vector.
std::vector<const RGraphAxis::Mark*> Placed(const RGraphAxisLayout& layout)
{
    std::vector<const RGraphAxis::Mark*> marks;
    for (const auto& mark : layout.PlacedMarks)
        marks.push_back(mark.get());
    return marks;
}

TEST(RGraphAxisTest, LayoutKeepsCaptionsApartAndEndsPlaced)
{
    // The fixed seed repeats the same views on a given standard library, and the trace prints it
    // with the failing view.
    const unsigned seed = 321;
    std::mt19937 random(seed);
    RDecibelAxis axis(0);
    const RRect area{10, 0, 1009, 20};
    for (int round = 0; round < 60; ++round) {
        const double start = std::uniform_real_distribution<double>(0.0, 0.9)(random);
        // Every fourth round shows the whole axis; the others use a random view at least 0.01
        // wide.
        const double end =
            round % 4 == 0 ? 1.0 : std::uniform_real_distribution<double>(start + 0.01, 1.0)(random);
        const double viewStart = round % 4 == 0 ? 0.0 : start;
        const int perCharacter = 3 + round % 5;
        SCOPED_TRACE(testing::Message() << "view " << viewStart << " .. " << end << ", " << perCharacter
                                        << " px per character, seed " << seed);
        FixedMeasurer measurer(perCharacter);
        RGraphAxisLayout layout;
        RGraphAxisOptions options;
        axis.LayoutMarks(measurer, area, 1, layout, options, viewStart, end, -1);
        const auto placed = Placed(layout);
        ASSERT_GE(placed.size(), 2u);
        // Both end marks are placed even when the view excludes them.
        EXPECT_EQ(Text(*placed.front()), "silence");
        EXPECT_EQ(Text(*placed.back()), "0 dB");
        // Only inner marks are compared, each with both neighbours, so the gaps to the two end
        // captions are covered as well. With just the ends placed there is nothing to compare.
        for (size_t i = 1; i + 1 < placed.size(); ++i) {
            EXPECT_GE(placed[i]->CaptionRect.left, placed[i - 1]->CaptionRect.right + options.Gap)
                << Text(*placed[i - 1]) << " / " << Text(*placed[i]);
            EXPECT_LE(placed[i]->CaptionRect.right, placed[i + 1]->CaptionRect.left - options.Gap)
                << Text(*placed[i]) << " / " << Text(*placed[i + 1]);
        }
    }
}

TEST(RGraphAxisTest, LowerLevelThenEarlierMarkWins)
{
    HandAxis axis;
    axis.Add(0.0, "a", 0);
    axis.Add(0.40, "bbbb", 1);  // level 1, first in the list
    axis.Add(0.45, "cccc", 0);  // level 0 overlaps it: wins
    axis.Add(0.70, "dddd", 1);  // equal levels overlapping: the earlier wins
    axis.Add(0.73, "eeee", 1);
    axis.Add(1.0, "f", 0);
    FixedMeasurer measurer(5);  // 20 px captions on a 100 px axis
    RGraphAxisLayout layout;
    // A span of 0.45 shows levels 0 and 1.
    axis.LayoutMarks(measurer, RRect{0, 0, 99, 9}, 1, layout, RGraphAxisOptions{}, 0.3, 0.75, -1);
    std::vector<std::string> captions;
    for (const auto* mark : Placed(layout))
        captions.push_back(Text(*mark));
    EXPECT_EQ(captions, (std::vector<std::string>{"a", "cccc", "dddd", "f"}));
    // Marks that lose their caption to an overlap remain as grid lines: "bbbb" at 0.40 and "eeee"
    // at 0.73.
    ASSERT_EQ(layout.GridLines.size(), 2u);
    EXPECT_DOUBLE_EQ(layout.GridLines[0].Position, 0.40);
    EXPECT_DOUBLE_EQ(layout.GridLines[1].Position, 0.73);
}

TEST(RGraphAxisTest, WholeViewCaptionsLevelZeroAndGridsLevelOne)
{
    RGraphAxis axis(0.0, 100.0, 10, RString());  // level 0 every 10, 1 every 2, 2 between
    FixedMeasurer measurer(1);
    RGraphAxisLayout layout;
    EXPECT_TRUE(
        axis.LayoutMarks(measurer, RRect{0, 0, 999, 9}, 1, layout, RGraphAxisOptions{}, 0.0, 1.0, -1));
    EXPECT_EQ(layout.PlacedMarks.size(), 11u);
    // Of the 51 even values 11 are multiples of 10 and carry captions, which leaves 40 lines. The
    // odd values are level 2 and don't appear.
    EXPECT_EQ(layout.GridLines.size(), 40u);
    EXPECT_EQ(measurer.calls, 11) << "only the shown levels are measured";

    // Zoomed to a span of 0.2: captions up to level 2.
    RGraphAxisLayout zoomed;
    axis.LayoutMarks(measurer, RRect{0, 0, 999, 9}, 1, zoomed, RGraphAxisOptions{}, 0.4, 0.6, -1);
    // The 21 marks from 40 to 60 plus the two ends, 0 and 100, which lie outside the view.
    EXPECT_EQ(zoomed.PlacedMarks.size(), 2u + 21u);

    // Vertical: the first caption sits above its mark, the last below.
    RGraphAxisLayout vertical;
    axis.LayoutMarks(measurer, RRect{0, 100, 30, 600}, 0, vertical, RGraphAxisOptions{}, 0.0, 1.0, -1);
    const RGraphAxis::Mark& first = *vertical.PlacedMarks.front();
    const RGraphAxis::Mark& last = *vertical.PlacedMarks.back();
    EXPECT_DOUBLE_EQ(first.Pixel, 600.0);
    EXPECT_EQ(first.CaptionRect.bottom, 600);
    // Rectangle edges are inclusive: a 10 px caption ending at 600 starts at 591.
    EXPECT_EQ(first.CaptionRect.top, 591);
    EXPECT_DOUBLE_EQ(last.Pixel, 100.0);
    EXPECT_EQ(last.CaptionRect.top, 100);
}

TEST(RGraphAxisTest, MeterScaleKinds)
{
    FixedMeasurer measurer(6);
    RMeterScale scale;
    // These kinds lie outside 1 to 9; the layout then reports false and places nothing.
    for (int kind : {0, 10, -1}) {
        scale.Kind = kind;
        RGraphAxisLayout layout;
        EXPECT_FALSE(
            scale.LayoutMarks(measurer, RRect{0, 0, 199, 9}, 1, layout, RGraphAxisOptions{}, 0.0, 1.0, -1));
        EXPECT_TRUE(layout.PlacedMarks.empty());
    }
    for (int kind = 1; kind <= 9; ++kind) {
        scale.Kind = kind;
        RGraphAxisLayout layout;
        EXPECT_TRUE(
            scale.LayoutMarks(measurer, RRect{0, 0, 199, 9}, 1, layout, RGraphAxisOptions{}, 0.0, 1.0, -1))
            << kind;
    }
    // A default axis has no marks, so its layout fails the same way.
    RGraphAxis empty;
    RGraphAxisLayout layout;
    EXPECT_FALSE(
        empty.LayoutMarks(measurer, RRect{0, 0, 199, 9}, 1, layout, RGraphAxisOptions{}, 0.0, 1.0, -1));
}

}  // namespace
