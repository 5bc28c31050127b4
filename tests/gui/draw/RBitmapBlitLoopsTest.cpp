// The stretched, strip, rotated and arc blit loops of RBitmap, and the drawer operations over
// them: every family in all 26 modes against the float32 model of blit_loops_model.py on seeded
// random rectangles, the sampling and geometry cases worked out by hand, and the safety of
// rectangles that reach past the source, the clip or the int32 range.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "support/RAllocationCounter.h"
#include "gui/draw/RBitmapModelImages.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// Each test gets a fresh fixture whose generator starts from this seed. The images and then the
// random calls are drawn from that one generator, so an extra draw anywhere shifts every later
// case of the same test.
constexpr uint32_t kSeed = 20261218;
constexpr double kPi = std::numbers::pi;

// Takes one draw per pixel in row order. The low three bytes become the colour and the top byte
// the alpha, so a transparent pixel still carries a random colour.
void FillRandom(RBitmap& bitmap, std::mt19937& random)
{
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            // The top three bits are zero exactly when the top byte is below 32, so the alpha is
            // either 0 or 32 to 255.
            const uint32_t v = random();
            // One pixel in eight transparent: Overlay and Average treat those apart.
            const uint8_t alpha = (v >> 29) == 0 ? 0 : static_cast<uint8_t>(v >> 24);
            bitmap.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                                   static_cast<uint8_t>(v >> 16), alpha);
        }
}

// The %a format writes the binary value exactly, so the model is given the same number as the
// loop, with no decimal rounding in between.
std::string Hex(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// The loops take the opacity as the alpha of a colour. White with alpha 77 is what the drawer test
// uses as the equivalent of a drawer opacity of 77.
RColor Opacity(uint8_t alpha)
{
    return RColor::FromRGB(255, 255, 255, alpha);
}

// One call of a family: its rectangles and parameters, runnable on a bitmap and printable as a
// job line of the model.
struct Blit {
    // The order must match the names array in Line, which is indexed by this value.
    enum Family { kStretch, kH, kV, kRotated, kArc } family;
    RRect rect, clip;
    double p[6];  // source left, top, right, bottom; then sampling, or sine and cosine, or angles
    // Used only by the rotated family. The job line carries the sine and cosine in p[4] and p[5]
    // instead, so WithAngle sets all three together.
    float angle = 0;

    // Writes the family, mode and opacity, then the eight rectangle edges, then the parameters. A
    // stretch of {0, 0, 3, 3} under the clip {0, 0, 23, 19} in mode 1 at opacity 255 begins
    // "stretch 1 255 0 0 3 3 0 0 23 19".
    std::string Line(int32_t mode, int32_t opacity) const
    {
        static const char* names[] = {"stretch", "h", "v", "rotated", "arc"};
        std::ostringstream line;
        line << names[family] << ' ' << mode << ' ' << opacity;
        for (int32_t v : {rect.left, rect.top, rect.right, rect.bottom, clip.left, clip.top, clip.right, clip.bottom})
            line << ' ' << v;
        // Strips send just the four source edges, a stretch adds the sampling, and the rotated and
        // arc families add two angle values.
        const int count = family == kStretch ? 5 : family == kH || family == kV ? 4 : 6;
        for (int i = 0; i < count; ++i)
            line << ' ' << Hex(p[i]);
        return line.str() + "\n";
    }

    // The loops narrow the rectangle they are given, so Run works on a copy and returns it. That
    // keeps the Blit unchanged for the next mode and lets the caller check the narrowing as well
    // as the pixels.
    template <DrawingMode Mode>
    RRect Run(RBitmap& target, const RBitmap& source, uint8_t opacity) const
    {
        target.SetClipRect(clip);
        RRect r = rect;
        const RColor m = Opacity(opacity);
        // The source edges in these tests are whole numbers or multiples of a quarter or a half,
        // which float holds exactly, so the loop and the model start from equal values. The arc
        // angles stay double.
        const float l = float(p[0]), t = float(p[1]), ri = float(p[2]), b = float(p[3]);
        switch (family) {
            case kStretch: target.StretchBltLoop<Mode>(r, source, l, t, ri, b, m, int32_t(p[4])); break;
            // A horizontal strip stretches along x and repeats whole rows, so its top and bottom
            // are integers. The vertical one below swaps the axes.
            case kH: target.StretchBltHLoop<Mode>(r, source, l, int32_t(p[1]), ri, int32_t(p[3]), m); break;
            case kV: target.StretchBltVLoop<Mode>(r, source, int32_t(p[0]), t, int32_t(p[2]), b, m); break;
            case kRotated: target.RotatedBltLoop<Mode>(r, source, l, t, ri, b, angle, m); break;
            case kArc: target.StretchBltArcLoop<Mode>(r, source, l, t, ri, b, p[4], p[5], m); break;
        }
        return r;
    }
};

// Turns a mode known only at run time into a template argument. The fold tests each M from 0 to 25
// and runs the blit where mode equals M + 1, so mode 3 runs through M = 2.
template <int... M>
RRect RunMode(const Blit& blit, int32_t mode, RBitmap& target, const RBitmap& source, uint8_t opacity,
              std::integer_sequence<int, M...>)
{
    // Returned as constructed when the mode lies outside the sequence, in which case nothing is
    // drawn.
    RRect out;
    ((mode == M + 1 ? (out = blit.Run<DrawingMode(M + 1)>(target, source, opacity), 0) : 0), ...);
    return out;
}

// Supplies the sequence 0 to 25, which also makes the compiler instantiate each family in modes 1
// to 26.
RRect RunMode(const Blit& blit, int32_t mode, RBitmap& target, const RBitmap& source, uint8_t opacity)
{
    return RunMode(blit, mode, target, source, opacity, std::make_integer_sequence<int, 26>{});
}

// The float overloads of sin and cos run here, so the model receives single precision values
// widened to double. float(kPi / 2) therefore gives a cosine of about -4.4e-8 rather than 0.
Blit WithAngle(Blit blit, float angle)
{
    blit.angle = angle;
    blit.p[4] = std::sin(angle);
    blit.p[5] = std::cos(angle);
    return blit;
}

// Seeded random calls: negative source starts, sources past the bitmap, every clip edge,
// one-pixel destinations and reversed rectangles all turn up.
std::vector<Blit> RandomBlits(Blit::Family family, std::mt19937& random, int count)
{
    // Both ends are included. The standard leaves the distribution's algorithm to the library, so
    // the same seed may give other cases on another standard library.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<Blit> blits;
    for (int i = 0; i < count; ++i) {
        Blit b{family, {}, {}, {}};
        const int left = pick(-8, 18), top = pick(-8, 14);
        // Edges are inclusive, so an extent of 0 is one pixel and -1 a reversed rectangle. Calls
        // 0, 5, 10 are one column wide and calls 1, 8 one row high. The draw is still taken when
        // its result is multiplied by 0. Braces evaluate their elements from left to right, which
        // fixes the order of the draws.
        b.rect = RRect{left, top, left + pick(-1, 26) * (i % 5 == 0 ? 0 : 1), top + pick(-1, 22) * (i % 7 == 1 ? 0 : 1)};
        // Left stays below right and top below bottom, and the largest edges, 23 and 19, are the
        // last column and row of the 24 x 20 background.
        b.clip = RRect{pick(0, 6), pick(0, 5), pick(14, 23), pick(11, 19)};
        // Quarter steps are exact in binary. The start runs from -4 to 9 across and -3 to 7 down,
        // so it can lie on either side of the 9 x 7 source. The extents added below can be as low
        // as -0.5, which reverses the source.
        const double sl = pick(-16, 36) / 4.0, st = pick(-12, 28) / 4.0;
        b.p[0] = sl;
        b.p[1] = st;
        b.p[2] = sl + pick(-2, 48) / 4.0;
        b.p[3] = st + pick(-2, 40) / 4.0;
        // Run casts the edges along the repeated axis to int, which cuts towards zero. Flooring
        // first makes the loop and the model agree on negative values: -0.25 becomes -1 here,
        // where the cast alone would give 0.
        if (family == Blit::kH || family == Blit::kV)
            for (double& v : b.p)
                v = std::floor(v);
        // Drawn for every family, though only the stretch uses it. The rotated and arc branches
        // below overwrite it.
        b.p[4] = pick(0, 1);
        // Up to 7 radians either way, a little more than a full turn.
        if (family == Blit::kRotated)
            b = WithAngle(b, float(pick(-700, 700)) / 100.0f);
        // From -1 to 7 radians, so angles below 0, above a full turn, and starts beyond their end
        // can all occur.
        if (family == Blit::kArc) {
            b.p[4] = pick(-100, 700) / 100.0;
            b.p[5] = pick(-100, 700) / 100.0;
        }
        blits.push_back(b);
    }
    return blits;
}

// Runs every blit in all 26 modes (each from the same destination) and compares pixels and the
// narrowed rectangle with the model's.
void ExpectModelAgrees(const std::vector<Blit>& blits, const RBitmap& background, const RBitmap& source,
                       std::mt19937& random)
{
    // All jobs go to the model in one run, so Python starts once per batch and not once per blit.
    std::string jobs;
    std::vector<uint8_t> opacities;
    for (const Blit& b : blits)
        for (int32_t mode = 1; mode <= 26; ++mode) {
            // 255 is listed twice and so comes up in a third of the jobs. The choice is stored
            // because the second pass has to replay each job with the opacity written in its line.
            const uint8_t opacities_[] = {0, 1, 128, 200, 255, 255};
            opacities.push_back(opacities_[random() % 6]);
            jobs += b.Line(mode, opacities.back());
        }
    // Static, so the script is read once for all the batches.
    static const std::string script =
        RTest::ReadWholeFile(RTest::SourcePath("tests/gui/draw/blit_loops_model.py"));
    const RTest::RToolResult run = RTest::RunPython(script, {RTest::SourcePath("tests/gui/draw")},
                                                    SerializeForModel(background) + SerializeForModel(source) + jobs);
    // A failed ASSERT leaves only this helper; the calling test carries on with its next batch.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // A result is 8 leading bytes, 4 bytes per pixel and 16 bytes of rectangle. For the 24 x 20
    // background that is 1928 + 16 = 1944 bytes per job.
    const size_t imageBytes = 8 + size_t(background.GetWidth()) * background.GetHeight() * 4;
    // The reads below index the output by job without further checks and rely on this exact size.
    ASSERT_EQ(run.output.size(), (imageBytes + 16) * opacities.size());
    // Both advance once per job, so the loops below must visit blits and modes in the same order
    // as the loops that wrote the job lines.
    size_t job = 0, offset = 0;
    int failures = 0;
    for (const Blit& b : blits)
        for (int32_t mode = 1; mode <= 26; ++mode, ++job, offset += imageBytes + 16) {
            // A fresh copy for each job; drawing over the previous result would mix the modes.
            RBitmap target(background);
            const RRect rect = RunMode(b, mode, target, source, opacities[job]);
            const std::string expected = run.output.substr(offset + 8, imageBytes - 8);
            // Left, top, right and bottom as the model narrowed them, copied as four native 32-bit
            // integers.
            int32_t r[4];
            std::memcpy(r, run.output.data() + offset + imageBytes, 16);
            const bool same = std::memcmp(expected.data(), target.GetPixels(), imageBytes - 8) == 0;
            const bool rectSame = rect == RRect{r[0], r[1], r[2], r[3]};
            // Only mismatches are counted and the first five are reported, which is enough to fail
            // the test without thousands of messages. The other jobs still run.
            if ((!same || !rectSame) && ++failures <= 5) {
                ADD_FAILURE() << "job " << b.Line(mode, opacities[job]) << (same ? "" : "pixels differ")
                              << (rectSame ? "" : " rectangle differs");
                // Walks the pixels in row order and stops at the first difference. In a 24-wide
                // image index 50 is reported as (2, 2). It is skipped when only the rectangle
                // differs.
                for (int32_t i = 0; !same && i < background.GetWidth() * background.GetHeight(); ++i) {
                    RColor want;
                    std::memcpy(&want, expected.data() + 4 * i, 4);
                    if (!(want == target.GetPixels()[i])) {
                        ADD_FAILURE() << "first at (" << i % background.GetWidth() << ", "
                                      << i / background.GetWidth() << "): " << std::hex
                                      << target.GetPixels()[i].ToARGB() << " against " << want.ToARGB();
                        break;
                    }
                }
            }
        }
}

class RBitmapBlitLoopsTest : public testing::Test {
protected:
    // The order of the fills is part of the test data. They take 480 + 63 + 6 = 549 draws before a
    // test makes its first random call.
    void SetUp() override
    {
        FillRandom(background, random);
        FillRandom(source, random);
        FillRandom(strip, random);
    }
    std::mt19937 random{kSeed};
    RBitmap background{24, 20};
    RBitmap source{9, 7};
    RBitmap strip{6, 1};  // one pixel high: the nearest path
};

// ---- Every family in every mode against the model

TEST_F(RBitmapBlitLoopsTest, StretchedLoopsMatchTheModelInEveryMode)
{
    R_REQUIRE_PYTHON("numpy");
    std::vector<Blit> blits = RandomBlits(Blit::kStretch, random, 14);
    // Source -3 .. 5 onto columns 0 .. 3 (samples 0, 2.6666667 and 5.3333335, the last taken as
    // column 5 of a source 6 wide); 0 .. 2 onto five columns (0, 0.5, 1, 1.5, 2); a one-pixel-wide
    // destination right of the clip with its source past the bitmap.
    blits.push_back(Blit{Blit::kStretch, {0, 0, 3, 3}, {0, 0, 23, 19}, {-3, 0, 5, 3, 1}});
    blits.push_back(Blit{Blit::kStretch, {2, 2, 6, 6}, {0, 0, 23, 19}, {0, 0, 2, 2, 1}});
    blits.push_back(Blit{Blit::kStretch, {22, 0, 22, 5}, {0, 0, 20, 19}, {8, 0, 12, 6, 1}});
    // The whole 9 x 7 source over the whole background with the other sampling value, at steps of
    // 8/23 and 6/19.
    blits.push_back(Blit{Blit::kStretch, {0, 0, 23, 19}, {0, 0, 23, 19}, {0, 0, 8, 6, 0}});
    ExpectModelAgrees(blits, background, source, random);
    ExpectModelAgrees(RandomBlits(Blit::kStretch, random, 4), background, strip, random);
}

TEST_F(RBitmapBlitLoopsTest, StripLoopsMatchTheModelInEveryMode)
{
    R_REQUIRE_PYTHON("numpy");
    // Both passes share the generator, so the vertical cases depend on how many draws the
    // horizontal ones took. The fixed blit serves both with its axes swapped: source rows 1 to 3
    // repeat in one, columns 1 to 6 in the other.
    for (Blit::Family family : {Blit::kH, Blit::kV}) {
        SCOPED_TRACE(family == Blit::kH ? "StretchBltHLoop" : "StretchBltVLoop");
        std::vector<Blit> blits = RandomBlits(family, random, 14);
        // A clipped top (left) edge: the repetition stays anchored on the unclipped one.
        blits.push_back(Blit{family, {3, 3, 17, 17}, {5, 6, 23, 19}, {1, 1, 6, 3}});
        ExpectModelAgrees(blits, background, source, random);
        ExpectModelAgrees(RandomBlits(family, random, 4), background, strip, random);
    }
}

TEST_F(RBitmapBlitLoopsTest, RotatedLoopsMatchTheModelInEveryMode)
{
    R_REQUIRE_PYTHON("numpy");
    std::vector<Blit> blits = RandomBlits(Blit::kRotated, random, 14);
    // Angle 0 and the quarter and half turns put samples on or close to whole-step positions,
    // where rounding matters most. The rectangle starts at -2, so its centre must come from the
    // part before clipping.
    for (float angle : {0.0f, float(kPi / 2), float(kPi), float(kPi / 4), 0.6f})
        blits.push_back(WithAngle(Blit{Blit::kRotated, {-2, 1, 15, 12}, {0, 0, 23, 19}, {0.5, 0.5, 8.5, 6.5}}, angle));
    // A source rectangle past the bitmap: positions kept inside it.
    blits.push_back(WithAngle(Blit{Blit::kRotated, {0, 0, 20, 18}, {0, 0, 23, 19}, {-3, -2, 12, 10}}, 0.3f));
    ExpectModelAgrees(blits, background, source, random);
    ExpectModelAgrees(RandomBlits(Blit::kRotated, random, 4), background, strip, random);
}

TEST_F(RBitmapBlitLoopsTest, ArcLoopsMatchTheModelInEveryMode)
{
    R_REQUIRE_PYTHON("numpy");
    std::vector<Blit> blits = RandomBlits(Blit::kArc, random, 14);
    blits.push_back(Blit{Blit::kArc, {1, 1, 21, 17}, {0, 0, 23, 19}, {0, 0, 8, 6, 0.5, 5.8}});
    // The start angle lies beyond the end angle here.
    blits.push_back(Blit{Blit::kArc, {0, 0, 20, 18}, {0, 0, 23, 19}, {0, 0, 8, 6, 2 * kPi, 0}});
    ExpectModelAgrees(blits, background, source, random);
}

// ---- Sampling and mapping worked out by hand

TEST_F(RBitmapBlitLoopsTest, BilinearWeightsSumTo255SoMixesLoseOneStep)
{
    // An opaque area of 200 enlarged by 2: whole, half and half-half positions.
    RBitmap flat(2, 2);
    // The step is (1 - 0) / (2 - 0) = 0.5. The expected values match weights that sum to 255
    // followed by a division by 256. One mix gives 200 x 255 / 256 = 199 and an alpha of 254; a
    // second mix along the other axis gives 198 and 253. A whole position loses nothing.
    flat.Fill(RColor::FromRGB(200, 200, 200, 255));
    RBitmap target(3, 3);
    RRect rect{0, 0, 2, 2};
    target.StretchBltLoop<DrawingMode::Copy>(rect, flat, 0, 0, 1, 1, Opacity(255), RBitmap::kBilinear);
    EXPECT_EQ(target.PixelAt(0, 0), RColor::FromRGB(200, 200, 200, 255));
    EXPECT_EQ(target.PixelAt(1, 0), RColor::FromRGB(199, 199, 199, 254));
    EXPECT_EQ(target.PixelAt(1, 1), RColor::FromRGB(198, 198, 198, 253));

    // Black and white columns over five destination pixels, in both strip families.
    RBitmap columns(2, 2), rows(2, 2);
    // One image changes along x and the other along y, so each strip family meets its gradient
    // along the axis it stretches.
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 2; ++j) {
            columns.PixelAt(i, j) = RColor::FromRGB(255 * i, 255 * i, 255 * i, 255);
            rows.PixelAt(i, j) = RColor::FromRGB(255 * j, 255 * j, 255 * j, 255);
        }
    // The step is 0.25. White weights of 64, 128 and 191 out of 255, each times 255 / 256 and cut,
    // give 63, 127 and 190. The two ends fall on whole positions, which is why they alone keep
    // alpha 255.
    const uint8_t want[] = {0, 63, 127, 190, 255};
    RBitmap h(5, 1), v(1, 5);
    RRect hr{0, 0, 4, 0}, vr{0, 0, 0, 4};
    h.StretchBltHLoop<DrawingMode::Copy>(hr, columns, 0, 0, 1, 0, Opacity(255));
    v.StretchBltVLoop<DrawingMode::Copy>(vr, rows, 0, 0, 0, 1, Opacity(255));
    for (int32_t i = 0; i < 5; ++i) {
        const uint8_t alpha = i == 0 || i == 4 ? 255 : 254;
        EXPECT_EQ(h.PixelAt(i, 0), RColor::FromRGB(want[i], want[i], want[i], alpha)) << i;
        EXPECT_EQ(v.PixelAt(0, i), RColor::FromRGB(want[i], want[i], want[i], alpha)) << i;
    }
}

TEST_F(RBitmapBlitLoopsTest, NearestTiesGoToEvenAndTheArcTruncates)
{
    RBitmap ramp(5, 1);
    for (int32_t i = 0; i < 5; ++i)
        ramp.PixelAt(i, 0) = RColor::FromRGB(uint8_t(i), 0, 0, 255);
    RBitmap target(9, 1);
    RRect rect{0, 0, 8, 0};
    target.StretchBltHLoop<DrawingMode::Copy>(rect, ramp, 0, 0, 4, 0, Opacity(255));
    // Positions advance by 0.5: 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4. Ties go to the even column, so
    // 0.5 gives 0 and 2.5 gives 2; rounding halves up would give 1 and 3.
    const uint8_t ties[] = {0, 0, 1, 2, 2, 2, 3, 4, 4};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(target.PixelAt(i, 0).red, ties[i]) << i;

    // Columns 0 .. 1 over 42 pixels: 41 x fx rounds to 0.99999994, so every pixel reads column 0.
    RBitmap two(2, 2);
    two.PixelAt(0, 0) = two.PixelAt(0, 1) = RColor::FromRGB(10, 0, 0, 255);
    two.PixelAt(1, 0) = two.PixelAt(1, 1) = RColor::FromRGB(20, 0, 0, 255);
    RBitmap wide(42, 1);
    RRect arc{0, 0, 41, 0};
    // The sweep from 0 to 2 pi covers each pixel of the row. Rounding to nearest would read column
    // 1 from pixel 21 on, since 21 / 41 is above 0.5, so the constant 10 shows that the arc
    // truncates.
    wide.StretchBltArcLoop<DrawingMode::Copy>(arc, two, 0, 0, 1, 0, 0, 2 * kPi, Opacity(255));
    for (int32_t i = 0; i < 42; ++i)
        EXPECT_EQ(wide.PixelAt(i, 0).red, 10) << i;

    // A source rectangle of the destination's size copies pixel for pixel with either sampler.
    for (int32_t sampling : {RBitmap::kNearest, RBitmap::kBilinear}) {
        RBitmap same(9, 7);
        RRect all{0, 0, 8, 6};
        same.StretchBltLoop<DrawingMode::Copy>(all, source, 0, 0, 8, 6, Opacity(255), sampling);
        EXPECT_EQ(std::memcmp(same.GetPixels(), source.GetPixels(), 9 * 7 * 4), 0) << sampling;
    }

    // Source -3 .. 5 onto columns 0 .. 3: column 0 stays, 1 takes column 0, 3 the last column.
    RBitmap six(6, 2);
    for (int32_t i = 0; i < 6; ++i)
        six.PixelAt(i, 0) = six.PixelAt(i, 1) = RColor::FromRGB(uint8_t(40 * i), 0, 0, 255);
    RBitmap four(4, 1);
    four.Fill(RColor::FromRGB(1, 2, 3, 4));
    RRect cut{0, 0, 3, 0};
    four.StretchBltLoop<DrawingMode::Copy>(cut, six, -3, 0, 5, 0, Opacity(255), RBitmap::kNearest);
    // The loop writes the narrowed rectangle back: column 0 maps to source -3 and is dropped.
    EXPECT_EQ(cut, (RRect{1, 0, 3, 0}));
    EXPECT_EQ(four.PixelAt(0, 0), RColor::FromRGB(1, 2, 3, 4));
    EXPECT_EQ(four.PixelAt(1, 0).red, 0);
    // Sampling starts again from source 0 at column 1 with the step of 8/3. Without that restart
    // column 2 would sit at 2.33 and read 80.
    EXPECT_EQ(four.PixelAt(2, 0).red, 120);  // 2.6666667 rounds to column 3
    EXPECT_EQ(four.PixelAt(3, 0).red, 200);
}

// ---- Strips

TEST_F(RBitmapBlitLoopsTest, StripsRepeatFromTheUnclippedEdgeAndSkipBandsOutsideTheSource)
{
    RBitmap rows(2, 4);
    for (int32_t j = 0; j < 4; ++j)
        rows.PixelAt(0, j) = rows.PixelAt(1, j) = RColor::FromRGB(uint8_t(j), 0, 0, 255);
    RBitmap target(2, 16);
    target.SetClipRect(RRect{0, 11, 1, 15});
    RRect rect{0, 10, 1, 15};
    target.StretchBltHLoop<DrawingMode::Copy>(rect, rows, 0, 1, 1, 2, Opacity(255));
    // The two source rows 1 and 2 repeat from row 10. Row 11 is one row into the pattern and reads
    // 2; anchoring on the clip edge would start with 1.
    const uint8_t want[] = {2, 1, 2, 1, 2};
    for (int32_t y = 11; y <= 15; ++y)
        EXPECT_EQ(target.PixelAt(0, y).red, want[y - 11]) << y;
    // Row 10 lies in the rectangle but above the clip, so it keeps the white of a new bitmap.
    EXPECT_EQ(target.PixelAt(0, 10).red, 255);

    RBitmap untouched(8, 8);
    // The source has rows 0 to 3, so 4 to 9 lies wholly past it and -5 to -1 wholly before it.
    // Taking 2 off gives the vertical strips column bands 2 to 7 and -7 to -3, both outside the
    // two columns.
    for (auto [top, bottom] : {std::pair{4, 9}, std::pair{-5, -1}}) {
        RRect h{0, 0, 7, 7}, v{0, 0, 7, 7};
        untouched.StretchBltHLoop<DrawingMode::Copy>(h, rows, 0, top, 1, bottom, Opacity(255));
        untouched.StretchBltVLoop<DrawingMode::Copy>(v, rows, top - 2, 0, bottom - 2, 3, Opacity(255));
    }
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(untouched.GetPixels()[i], RColor::FromRGB(255, 255, 255, 255)) << i;
}

// ---- Rotation

std::string Drawn(const RBitmap& bitmap, RColor background)
{
    std::string out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            out += bitmap.PixelAt(x, y) == background ? '.' : '#';
        out += '\n';
    }
    return out;
}

TEST_F(RBitmapBlitLoopsTest, RotationDrawsTheTurnedSquareAndClippingNeverMovesIt)
{
    RBitmap square(5, 5);
    square.Fill(RColor::FromRGB(9, 9, 9, 255));
    const RColor blank = RColor::FromRGB(1, 2, 3, 4);
    // The rectangle is taken by value because the loop narrows it, so the shared whole rectangle
    // can be passed again.
    auto turn = [&](float angle, RRect rect, RRect clip) {
        RBitmap target(5, 5);
        target.Fill(blank);
        target.SetClipRect(clip);
        target.RotatedBltLoop<DrawingMode::Copy>(rect, square, 0, 0, 4, 4, angle, Opacity(255));
        return Drawn(target, blank);
    };
    const RRect whole{0, 0, 4, 4};
    // A pixel is drawn when its position turned back about the centre (2, 2) lies within the
    // source. (1, 0) is offset by (-1, -2), which turns to a component of 3 / 1.414 = 2.12, past
    // the 2 available, and stays blank.
    EXPECT_EQ(turn(float(kPi / 4), whole, whole), "..#..\n.###.\n#####\n.###.\n..#..\n");
    // Not symmetric because float(kPi / 2) is not an exact right angle. The three blank pixels lie
    // on the left column and bottom row, which map onto the source edges at 0, where the least
    // rounding error falls outside.
    EXPECT_EQ(turn(float(kPi / 2), whole, whole), "#####\n#####\n#####\n.####\n.###.\n");
    // A destination of one column, or of one row as in the next check, draws nothing when rotated,
    // even by angle 0.
    EXPECT_EQ(turn(0, RRect{0, 0, 0, 4}, whole), ".....\n.....\n.....\n.....\n.....\n");
    EXPECT_EQ(turn(0, RRect{0, 2, 4, 2}, whole), ".....\n.....\n.....\n.....\n.....\n");

    // (1, 1) at pi / 4 samples (2, 0.5857864); a gradient source shows it.
    RBitmap ramp(5, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            ramp.PixelAt(x, y) = RColor::FromRGB(uint8_t(50 * x), uint8_t(50 * y), 0, 255);
    RBitmap target(5, 5);
    RRect rect = whole;
    target.RotatedBltLoop<DrawingMode::Copy>(rect, ramp, 0, 0, 4, 4, float(kPi / 4), Opacity(255));
    EXPECT_EQ(target.PixelAt(1, 1), ramp.SampleBilinear(2, 0.5857864f));

    // A quarter turn lays the source's bottom row along the destination's right column.
    RBitmap quarter(5, 5);
    rect = whole;
    quarter.RotatedBltLoop<DrawingMode::Copy>(rect, ramp, 0, 0, 4, 4, float(kPi / 2), Opacity(255));
    // Stops at row 3 because the corner (4, 4) is one of the pixels the quarter turn leaves blank
    // in the map above.
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(quarter.PixelAt(4, y), ramp.PixelAt(4 - y, 4)) << y;

    // Destination -2 .. 2 clipped at column 0: columns 0 .. 2 show source columns 2 .. 4.
    RBitmap clipped(5, 5);
    // If the centre were taken from the clipped part, column 0 would not show source column 2.
    RRect shifted{-2, 0, 2, 4};
    clipped.RotatedBltLoop<DrawingMode::Copy>(shifted, ramp, 0, 0, 4, 4, 0, Opacity(255));
    for (int32_t x = 0; x <= 2; ++x)
        EXPECT_EQ(clipped.PixelAt(x, 3), ramp.PixelAt(x + 2, 3)) << x;
}

// ---- Arc sectors on a 5 x 5 destination

TEST_F(RBitmapBlitLoopsTest, ArcSectorsCountClockwiseFromStraightDown)
{
    RBitmap solid(5, 5);
    solid.Fill(RColor::FromRGB(9, 9, 9, 255));
    const RColor blank = RColor::FromRGB(1, 2, 3, 4);
    // Returns the map of a whole 5 x 5 call with its centre at (2, 2), for the angles from a1 to
    // a2.
    auto sector = [&](double a1, double a2) {
        RBitmap target(5, 5);
        target.Fill(blank);
        RRect rect{0, 0, 4, 4};
        target.StretchBltArcLoop<DrawingMode::Copy>(rect, solid, 0, 0, 4, 4, a1, a2, Opacity(255));
        return Drawn(target, blank);
    };
    struct Case {
        double a1, a2;
        const char* drawn;
    };
    // Left is pi / 2, up is pi and right is 3 pi / 2. The column below the centre counts as 2 pi
    // and not 0, so {0, 0} draws nothing and {0, pi} leaves it blank. The centre itself counts as
    // 3 pi / 2. In the last case (1, 4) lies at atan(1 / 2) = 0.46, below 0.5, and is blank, while
    // (1, 3) at 0.79 is drawn.
    const Case cases[] = {
        {0, 2 * kPi, "#####\n#####\n#####\n#####\n#####\n"},
        {0, kPi, "###..\n###..\n##...\n##...\n##...\n"},
        {kPi, 2 * kPi, "..###\n..###\n..###\n..###\n..###\n"},
        {3 * kPi / 2, 3 * kPi / 2, ".....\n.....\n..###\n.....\n.....\n"},
        {kPi / 2, kPi / 2, ".....\n.....\n##...\n.....\n.....\n"},
        {2 * kPi, 2 * kPi, ".....\n.....\n.....\n..#..\n..#..\n"},
        {0, 0, ".....\n.....\n.....\n.....\n.....\n"},
        {7, 6, ".....\n.....\n.....\n..#..\n..#..\n"},
        {0.5, 5.8, "#####\n#####\n#####\n##.##\n#...#\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sector(c.a1, c.a2), c.drawn) << c.a1 << " .. " << c.a2;

    // Clipped to columns 4 .. 8 of a 9 x 9 call: the centre stays at (4, 4).
    RBitmap nine(9, 9);
    nine.Fill(RColor::FromRGB(9, 9, 9, 255));
    RBitmap target(9, 9);
    target.Fill(blank);
    target.SetClipRect(RRect{4, 0, 8, 8});
    RRect rect{0, 0, 8, 8};
    target.StretchBltArcLoop<DrawingMode::Copy>(rect, nine, 0, 0, 8, 8, 0, kPi, Opacity(255));
    const std::string drawn = Drawn(target, blank);
    // The sector from 0 to pi covers the left half and the column above the centre, so the clip
    // leaves just (4, 0) to (4, 3). A centre taken from the clipped columns 4 to 8 would sit at
    // column 6 and fill more.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '#'), 4);
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_NE(target.PixelAt(4, y), blank) << y;
}

// ---- Safety

template <DrawingMode Mode>
void RunAll(RBitmap& target, const RBitmap& source, const RRect& rect, float l, float t, float r, float b)
{
    // Each loop narrows the rectangle it is given, so each of the five gets its own copy.
    RRect a = rect, h = rect, v = rect, rot = rect, arc = rect;
    const RColor m = Opacity(200);
    target.StretchBltLoop<Mode>(a, source, l, t, r, b, m, RBitmap::kBilinear);
    // Converting a NaN or an out-of-range float to int is undefined in C++, so the integer edges
    // are first limited to 1e9 either way. fmin returns the other operand for a NaN, which
    // therefore becomes 1e9.
    target.StretchBltHLoop<Mode>(h, source, l, int32_t(std::fmax(std::fmin(t, 1e9f), -1e9f)), r,
                                 int32_t(std::fmax(std::fmin(b, 1e9f), -1e9f)), m);
    target.StretchBltVLoop<Mode>(v, source, int32_t(std::fmax(std::fmin(l, 1e9f), -1e9f)), t,
                                 int32_t(std::fmax(std::fmin(r, 1e9f), -1e9f)), b, m);
    target.RotatedBltLoop<Mode>(rot, source, l, t, r, b, 0.4f, m);
    target.StretchBltArcLoop<Mode>(arc, source, l, t, r, b, 0.0, 7.0, m);
}

// A destination one pixel wide (or high) has a source step of 0 along that axis: a source edge
// before 0 or past the bitmap is then clamped into it (the last column, or the first), where a
// division by the zero step would have sent the span to the int32 limits.
TEST_F(RBitmapBlitLoopsTest, AOnePixelDestinationClampsItsSourceIntoTheBitmap)
{
    // Red encodes the column and green the row as 10, 70, 130 or 190, so a single channel tells
    // which pixel was read. The lowest value is 10, so a 0 in the target means untouched.
    RBitmap source(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            source.PixelAt(x, y) = RColor::FromRGB(uint8_t(10 + 60 * x), uint8_t(10 + 60 * y), 77, 255);
    const RColor opaque = RColor::FromRGB(255, 255, 255, 255);
    const RColor ground = RColor::FromRGB(0, 0, 0, 0);
    // Only the first edge decides the result: -2.5 and -7 give column 0, 5 gives the last column
    // 3, and 1 stays 1. The second half of the loop reuses the table for rows.
    const struct {
        float x0, x1;
        int32_t column;
    } columns[] = {{-2.5f, 6.0f, 0}, {5.0f, 9.0f, 3}, {-7.0f, -1.0f, 0}, {1.0f, 1.0f, 1}};
    for (const auto& c : columns)
        for (const int32_t sampling : {RBitmap::kNearest, RBitmap::kBilinear}) {
            SCOPED_TRACE(testing::Message() << c.x0 << " .. " << c.x1 << " sampling " << sampling);
            RBitmap target(10, 10);
            target.Fill(ground);
            // Four rows onto source rows 0 to 3 is a step of 1, so along y each position is whole
            // and either sampler returns the exact pixel.
            RRect tall{3, 2, 3, 5};  // one column, the rows take source rows 0 .. 3
            target.StretchBltLoop<DrawingMode::AlphaBlend>(tall, source, c.x0, 0.0f, c.x1, 3.0f, opaque, sampling);
            for (int32_t y = 2; y <= 5; ++y) {
                const RColor expected = source.PixelAt(c.column, y - 2);
                EXPECT_EQ(target.PixelAt(3, y).red, expected.red) << y;
                EXPECT_EQ(target.PixelAt(3, y).green, expected.green) << y;
                EXPECT_EQ(target.PixelAt(3, y).alpha, 0) << "the target's alpha stays";
            }
            EXPECT_EQ(target.PixelAt(2, 3).red, 0);
            EXPECT_EQ(target.PixelAt(4, 3).red, 0);

            RBitmap wide(10, 10);
            wide.Fill(ground);
            RRect row{2, 6, 5, 6};  // one row: the same along y
            wide.StretchBltLoop<DrawingMode::AlphaBlend>(row, source, 0.0f, c.x0, 3.0f, c.x1, opaque, sampling);
            for (int32_t x = 2; x <= 5; ++x)
                EXPECT_EQ(wide.PixelAt(x, 6).green, source.PixelAt(x - 2, c.column).green) << x;
            EXPECT_EQ(wide.PixelAt(3, 5).green, 0);
        }
}

TEST_F(RBitmapBlitLoopsTest, NothingIsReadOutsideTheSourceNorWrittenOutsideTheClip)
{
    // Sources one pixel wide or high, or larger, each in a block of exactly its size (the address
    // sanitizer sees any read past it); the target keeps a guard band around its clip.
    RBitmap sources[] = {RBitmap(1, 1), RBitmap(1, 5), RBitmap(5, 1), RBitmap(3, 4)};
    for (RBitmap& s : sources)
        FillRandom(s, random);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    RBitmap target(30, 30);
    const RColor guard = RColor::FromRGB(7, 7, 7, 7);
    target.Fill(guard);
    // Leaves guard bands of 3 columns on the left, 4 rows above, 4 columns on the right and 3 rows
    // below.
    const RRect clip{3, 4, 25, 26};
    for (int i = 0; i < 400; ++i) {
        const RBitmap& s = sources[i % 4];
        // The start runs from -20 to 40, so rectangles cross each clip edge and some lie wholly
        // outside the 30 x 30 target.
        const int left = pick(-20, 40), top = pick(-20, 40);
        const RRect rect{left, top, left + pick(0, 40), top + pick(0, 40)};
        const float sl = float(pick(-40, 40)) / 4, st = float(pick(-40, 40)) / 4;
        target.SetClipRect(clip);
        RunAll<DrawingMode::Copy>(target, s, rect, sl, st, sl + float(pick(0, 60)) / 4, st + float(pick(0, 60)) / 4);
        RunAll<DrawingMode::Overlay>(target, s, rect, sl, st, sl + float(pick(0, 60)) / 4, st + float(pick(0, 60)) / 4);
    }
    // Coordinates at the int32 limits and beyond float's range.
    const RRect extremes[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                              {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                              {INT32_MIN, 0, INT32_MIN + 5, 10},
                              {-5, -5, INT32_MAX, 40}};
    // 3e38 is just under the largest float, so the width from -huge to huge overflows to infinity.
    // In the first extreme rectangle the width of 2^32 pixels does not fit an int32 either.
    const float huge = 3e38f, inf = INFINITY, nan = NAN;
    for (const RRect& rect : extremes)
        for (const RBitmap& s : sources) {
            RunAll<DrawingMode::Copy>(target, s, rect, 0, 0, 3, 3);
            RunAll<DrawingMode::Copy>(target, s, rect, -huge, -huge, huge, huge);
            RunAll<DrawingMode::Copy>(target, s, rect, -1e9f, 2, 1e9f, 3);
            RunAll<DrawingMode::Copy>(target, s, RRect{0, 0, 29, 29}, -inf, nan, inf, 3);
        }
    // Checked once after all the calls, since they draw on the same target. The clip covers 23 x
    // 23 pixels, which leaves 371 guard pixels, and counting them gives one failure instead of one
    // per pixel.
    int32_t outside = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x)
            if (!(x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom))
                outside += !(target.PixelAt(x, y) == guard);
    EXPECT_EQ(outside, 0);

    // A one-pixel-wide destination right of the clip whose source runs past the bitmap draws
    // nothing: the source limit never moves the right edge back out.
    RBitmap narrow(10, 4);
    narrow.Fill(guard);
    narrow.SetClipRect(RRect{0, 0, 5, 3});
    RRect column{8, 0, 8, 3};
    narrow.StretchBltLoop<DrawingMode::Copy>(column, sources[3], 2, 0, 4, 3, Opacity(255), RBitmap::kBilinear);
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(narrow.PixelAt(8, y), guard);
}

// ---- The drawer operations

TEST_F(RBitmapBlitLoopsTest, DrawerBlitsPassTheOpacityAndSkipWhatCannotBeDrawn)
{
    RBitmap target(16, 16);
    RDrawerToRBitmap drawer(&target);
    // Edges are inclusive, so this is the whole 9 x 7 source.
    RRect part{0, 0, 8, 6};
    using Op = void (*)(RDrawerToRBitmap&, RRect&, RBitmap&, RRect&, DrawingMode);
    // The lambdas capture nothing and so convert to plain function pointers. They fix the opacity
    // at 77 and supply the angles, giving the five operations one signature for the loops below.
    const Op ops[] = {
        [](RDrawerToRBitmap& d, RRect& r, RBitmap& s, RRect& p, DrawingMode m) { d.StretchBlt(r, s, p, 77, m); },
        [](RDrawerToRBitmap& d, RRect& r, RBitmap& s, RRect& p, DrawingMode m) { d.StretchBltH(r, s, p, 77, m); },
        [](RDrawerToRBitmap& d, RRect& r, RBitmap& s, RRect& p, DrawingMode m) { d.StretchBltV(r, s, p, 77, m); },
        [](RDrawerToRBitmap& d, RRect& r, RBitmap& s, RRect& p, DrawingMode m) { d.RotatedBlt(r, s, p, 0.3f, 77, m); },
        [](RDrawerToRBitmap& d, RRect& r, RBitmap& s, RRect& p, DrawingMode m) {
            d.StretchBltArc(r, s, p, 0.0, 5.0, 77, m);
        },
    };
    RBitmap empty, indexed;
    indexed.CreateIndexed(4, 4);
    for (Op op : ops) {
        // The drawer's Copy equals the loop's at the opacity given, and sets the changed bit.
        target.Fill(RColor::FromRGB(5, 6, 7, 8));
        target.ClearChanged();
        RRect rect{-3, 2, 14, 20};
        op(drawer, rect, source, part, DrawingMode::Copy);
        // Unlike the loops, the drawer leaves the caller's rectangle as it was, so the same rect
        // can serve the following calls.
        EXPECT_EQ(rect, (RRect{-3, 2, 14, 20}));
        EXPECT_TRUE(target.IsChanged());
        const RBitmap copy(target);
        target.ClearChanged();
        op(drawer, rect, source, part, DrawingMode::AlphaBlend);
        // AlphaBlend alters pixels, as the next check shows, yet leaves the changed bit clear;
        // here Copy is the mode that sets it.
        EXPECT_FALSE(target.IsChanged());
        EXPECT_FALSE(std::memcmp(copy.GetPixels(), target.GetPixels(), 16 * 16 * 4) == 0);
        // Invalid modes, an empty or an indexed source draw nothing, Copy included.
        RBitmap before(target);
        // Valid modes run from 1 to 26, so 27 and -1 lie just beyond the ends.
        for (DrawingMode m : {DrawingMode::None, DrawingMode(27), DrawingMode(-1)})
            op(drawer, rect, source, part, m);
        for (int m = 1; m <= 26; ++m) {
            op(drawer, rect, empty, part, DrawingMode(m));
            op(drawer, rect, indexed, part, DrawingMode(m));
        }
        EXPECT_EQ(std::memcmp(before.GetPixels(), target.GetPixels(), 16 * 16 * 4), 0);
    }
    // The loop itself, at the same opacity, as the reference of the Copy call above.
    RBitmap reference(16, 16);
    reference.Fill(RColor::FromRGB(5, 6, 7, 8));
    RRect rect{-3, 2, 14, 20};
    // Uses the bilinear sampler and the edges of part as floats, so equality also pins down which
    // sampling the drawer's StretchBlt picks.
    reference.StretchBltLoop<DrawingMode::Copy>(rect, source, 0, 0, 8, 6, Opacity(77), RBitmap::kBilinear);
    target.Fill(RColor::FromRGB(5, 6, 7, 8));
    RRect again{-3, 2, 14, 20};
    drawer.StretchBlt(again, source, part, 77, DrawingMode::Copy);
    EXPECT_EQ(std::memcmp(reference.GetPixels(), target.GetPixels(), 16 * 16 * 4), 0);

    // The double destination rounds halves to even: 10.5 .. 11.5 draws columns 10 to 12.
    RBitmap strip(16, 1);
    strip.Fill(RColor::FromRGB(0, 0, 0, 0));
    RDrawerToRBitmap stripDrawer(&strip);
    // Rounding halves up would start at column 11 instead of 10.
    RRectF dest{10.5, 0, 11.5, 0};
    stripDrawer.StretchBlt(dest, source, part, 255, DrawingMode::Copy);
    // Only columns 10 to 12 are really tested; the others pass by the condition itself. They read
    // source columns 0, 4 and 8 of row 0, so the check needs those seeded pixels not to be
    // transparent, which a new seed or fill order could change.
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(strip.PixelAt(x, 0).alpha != 0 || x < 10 || x > 12, true) << x;
    EXPECT_EQ(strip.PixelAt(9, 0).alpha, 0);
    EXPECT_EQ(strip.PixelAt(13, 0).alpha, 0);
    // These edges fit no int32, and one is not a number. No pixel is checked afterwards; the call
    // only has to return.
    RRectF far{3e38f, -3e38f, NAN, 3};
    stripDrawer.StretchBlt(far, source, part, 255, DrawingMode::Copy);

    // No allocation in any mode or family.
    RTest::RAllocationCounter counter;
    for (int m = 1; m <= 26; ++m)
        for (Op op : ops) {
            RRect r{-3, 2, 14, 20};
            op(drawer, r, source, part, DrawingMode(m));
        }
    EXPECT_EQ(counter.Allocations(), 0);
}

}  // namespace
