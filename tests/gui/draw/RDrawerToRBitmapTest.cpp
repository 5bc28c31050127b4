/*
 * Checks pixel by pixel what RBitmap's drawing templates and the RDrawerToRBitmap frame around
 * them write. Shapes go to a Python model that lists the pixels and coverages they touch; a table
 * of function pointers then draws each shape through the bitmap member and through the bare blend
 * kernels, and both pictures must agree in modes 1 to 26. A second table wraps the drawer's
 * operations behind one signature, so tests can throw wild coordinates, invalid modes and unusable
 * targets at them. The remaining tests pin exact bytes for rectangles, gradients, line strips,
 * line clipping and mask blits. Random input comes from generators with fixed seeds, so a failure
 * can be repeated.
 */
#include "gui/draw/RDrawerToRBitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/RExceptionGuard.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RPixelTestTools.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

using namespace RTest;

// ---- Helpers

struct Touch {
    // The coverage runs from 0 to 255, where 255 is a fully covered pixel. Lists of touches are
    // compared with ==, so order and repeats count as well as positions.
    int32_t x, y, coverage;
    friend bool operator==(const Touch& a, const Touch& b)
    {
        return a.x == b.x && a.y == b.y && a.coverage == b.coverage;
    }
};

// The numeric values matter: ModelTouches sends them to the Python model as plain numbers, and the
// random test picks an outline or a fill by adding 0 or 1 to kOutline.
enum ShapeKind { kLine = 0, kLineF = 1, kOutline = 2, kFill = 3 };

struct Shape {
    ShapeKind kind;
    // Right and bottom are inclusive here, as in the rectangles of the tests: {0, 0, 15, 11}
    // covers 16 columns and 12 rows.
    RRect clip;
    double a, b, c, d;  // the two points, or left, top, right, bottom
};

std::string Describe(const Shape& s)
{
    std::ostringstream out;
    // Seventeen significant digits identify a double exactly, so the coordinates in a failure
    // message can be pasted back as a KnownShape.
    out.precision(17);
    out << "kind " << s.kind << " clip (" << s.clip.left << "," << s.clip.top << "," << s.clip.right << ","
        << s.clip.bottom << ") " << s.a << " " << s.b << " " << s.c << " " << s.d;
    return out.str();
}

// Groups the flat numbers in threes as x, y, coverage. The list's length must be a multiple of
// three, since the loop ends only when its iterator lands exactly on the end.
std::vector<Touch> Touches(std::initializer_list<int32_t> flat)
{
    std::vector<Touch> out;
    for (auto it = flat.begin(); it != flat.end(); it += 3)
        out.push_back(Touch{it[0], it[1], it[2]});
    return out;
}

// The pixels each shape touches, in drawing order, from the written-out model of the shapes.
std::vector<std::vector<Touch>> ModelTouches(const std::vector<Shape>& shapes)
{
    // Each shape becomes nine doubles in a fixed order: kind, the four clip edges, then a to d.
    // The model has to read them in the same order.
    std::vector<double> input;
    for (const Shape& s : shapes)
        input.insert(input.end(), {double(s.kind), double(s.clip.left), double(s.clip.top),
                                   double(s.clip.right), double(s.clip.bottom), s.a, s.b, s.c, s.d});
    const std::vector<double> out = RTest::RunNumpy("exec(open(args[0]).read())", input,
                                                    {RTest::SourcePath("tests/gui/draw/shape_model.py")});
    std::vector<std::vector<Touch>> result;
    // The answer is one flat list, with a count before each shape's touches: a single point at (5,
    // 5) comes back as 1, 5, 5, 255. A shape that touches nothing needs its 0 as well, or the
    // lists of later shapes would move up one place.
    size_t i = 0;
    while (i < out.size()) {
        const size_t n = static_cast<size_t>(out[i++]);
        std::vector<Touch>& touches = result.emplace_back();
        for (size_t k = 0; k < n; ++k, i += 3)
            touches.push_back(Touch{int32_t(out[i]), int32_t(out[i + 1]), int32_t(out[i + 2])});
    }
    return result;
}

// One member of each family, and the kernel applied to a list of touches, per mode.
template <DrawingMode Mode>
void DrawMember(RBitmap& bitmap, const Shape& s, const RColor& colour)
{
    // The integer members get their coordinates by truncating casts. Nothing is lost, because the
    // shapes of those kinds are built from whole numbers.
    switch (s.kind) {
        case kLine:
            bitmap.Line<Mode>(RPoint{int32_t(s.a), int32_t(s.b)}, RPoint{int32_t(s.c), int32_t(s.d)}, colour);
            break;
        case kLineF: {
            // The ends are named variables so that they can be handed over by reference; the same
            // holds for the rectangle of the fill.
            RPointF from{s.a, s.b}, to{s.c, s.d};
            bitmap.LineF<Mode>(from, to, colour);
            break;
        }
        case kOutline:
            bitmap.Rectangle<Mode>(RRect{int32_t(s.a), int32_t(s.b), int32_t(s.c), int32_t(s.d)}, colour);
            break;
        case kFill: {
            RRect rect{int32_t(s.a), int32_t(s.b), int32_t(s.c), int32_t(s.d)};
            bitmap.FillRectangle<Mode>(rect, colour);
            break;
        }
    }
}

// Blends in list order. A pixel that appears twice is blended twice, the second time over the
// result of the first, just as the member under test would do it.
template <DrawingMode Mode>
void ApplyKernels(RBitmap& bitmap, const std::vector<Touch>& touches, const RColor& colour)
{
    for (const Touch& t : touches)
        BlendPixel<Mode>(colour, bitmap, t.x, t.y, uint32_t(t.coverage));
}

// The mode is a template argument and so fixed at compile time. Pointers to the instantiations let
// a test loop choose it at run time.
struct ModeFunctions {
    void (*draw)(RBitmap&, const Shape&, const RColor&);
    void (*apply)(RBitmap&, const std::vector<Touch>&, const RColor&);
};

// Expands to one entry per index, each instantiating both templates for mode I + 1.
template <size_t... I>
std::array<ModeFunctions, 26> MakeModeTable(std::index_sequence<I...>)
{
    return {ModeFunctions{&DrawMember<DrawingMode(I + 1)>, &ApplyKernels<DrawingMode(I + 1)>}...};
}
// Index 0 holds mode 1 and index 25 holds mode 26, which is why failure messages print m + 1. A
// new mode needs all the 26s here and in the loops raised together.
const std::array<ModeFunctions, 26> kModes = MakeModeTable(std::make_index_sequence<26>{});

// ---- The families against the model

// Documented cases: the model must give these lists, and every member must match the model.
struct KnownShape {
    Shape shape;
    std::vector<Touch> touches;
};

// Repeated touches are part of the expectation. An outline one row high lists the row twice, as
// top and as bottom, and one that is a single column wide lists its inner pixels twice, as left
// and right side. The two coverages of an integer line's sample add up to 255, for example 191 +
// 64 a quarter of the way between two rows.
std::vector<KnownShape> KnownShapes()
{
    const RRect all{0, 0, 15, 11};
    return {
        {{kLine, all, 0, 0, 2, 1}, Touches({0, 0, 255, 1, 1, 127, 1, 0, 128, 2, 1, 255})},
        {{kLine, all, 2, 1, 0, 0}, Touches({0, 0, 255, 1, 1, 127, 1, 0, 128, 2, 1, 255})},
        {{kLine, all, 0, 0, 1, 3}, Touches({0, 0, 255, 0, 1, 170, 1, 1, 85, 1, 2, 170, 0, 2, 85, 1, 3, 255})},
        {{kLine, all, 0, 0, 4, 1},
         Touches({0, 0, 255, 1, 0, 191, 1, 1, 64, 2, 1, 127, 2, 0, 128, 3, 1, 191, 3, 0, 64, 4, 1, 255})},
        {{kLine, all, 2, 0, 0, 5}, Touches({0, 5, 255, 0, 4, 153, 1, 4, 102, 1, 3, 204, 0, 3, 51,
                                            1, 2, 204, 2, 2, 51,  2, 1, 153, 1, 1, 102, 2, 0, 255})},
        {{kLine, all, 5, 5, 5, 5}, Touches({5, 5, 255})},
        // Clipped: the walk and its coverages follow the clipped ends, (2, 0) - (4, 1).
        {{kLine, RRect{2, 0, 15, 11}, 0, 0, 4, 1}, Touches({2, 0, 255, 3, 1, 127, 3, 0, 128, 4, 1, 255})},
        {{kLineF, all, 2.0, 3.0, 6.0, 3.0}, Touches({2, 3, 255, 3, 3, 255, 4, 3, 255, 5, 3, 255, 6, 3, 255})},
        {{kLineF, all, 6.0, 3.0, 2.0, 3.0}, Touches({2, 3, 255, 3, 3, 255, 4, 3, 255, 5, 3, 255, 6, 3, 255})},
        {{kLineF, all, 2.5, 3.0, 5.5, 3.0},
         Touches({3, 3, 127, 2, 3, 128, 4, 3, 127, 3, 3, 128, 5, 3, 127, 4, 3, 128, 6, 3, 127, 5, 3, 128})},
        {{kLineF, all, 2.25, 2.75, 2.25, 2.75}, Touches({3, 3, 47, 3, 2, 16, 2, 3, 143, 2, 2, 48})},
        {{kLineF, all, 4.0, 1.0, 4.0, 5.0}, Touches({4, 1, 255, 4, 2, 255, 4, 3, 255, 4, 4, 255, 4, 5, 255})},
        {{kLineF, RRect{0, 0, 9, 9}, 5.0, 5.0, 20.0, 5.0},
         Touches({5, 5, 255, 6, 5, 255, 7, 5, 255, 8, 5, 255, 9, 5, 255})},
        // A clip one pixel wide rejects every floating-point line.
        {{kLineF, RRect{4, 0, 4, 11}, 4.0, 1.0, 4.0, 5.0}, {}},
        {{kOutline, all, 1, 1, 5, 4},
         Touches({1, 1, 255, 2, 1, 255, 3, 1, 255, 4, 1, 255, 5, 1, 255, 1, 4, 255, 2, 4, 255,
                  3, 4, 255, 4, 4, 255, 5, 4, 255, 1, 2, 255, 1, 3, 255, 5, 2, 255, 5, 3, 255})},
        {{kOutline, all, 2, 2, 4, 2},
         Touches({2, 2, 255, 3, 2, 255, 4, 2, 255, 2, 2, 255, 3, 2, 255, 4, 2, 255})},
        {{kOutline, all, 2, 2, 2, 4}, Touches({2, 2, 255, 2, 4, 255, 2, 3, 255, 2, 3, 255})},
        // The top row above the clip is lost; the sides start at the clip's top row.
        {{kOutline, RRect{0, 2, 15, 11}, 1, 1, 3, 4},
         Touches({1, 4, 255, 2, 4, 255, 3, 4, 255, 1, 2, 255, 1, 3, 255, 3, 2, 255, 3, 3, 255})},
        {{kFill, all, 1, 1, 2, 2}, Touches({1, 1, 255, 2, 1, 255, 1, 2, 255, 2, 2, 255})},
    };
}

TEST(RDrawerToRBitmapTest, EveryMemberMatchesTheModelAppliedThroughTheKernels)
{
    // The expected pixels come from Python, so without numpy the test is skipped rather than
    // failed.
    if (!RTest::HasPythonModules({"numpy"}))
        GTEST_SKIP() << "needs numpy";
    const uint32_t seed = 8701;
    std::mt19937 rng(seed);
    std::vector<Shape> shapes;
    // The known shapes go in first, so model[i] and known[i] describe the same shape when they are
    // compared below.
    std::vector<KnownShape> known = KnownShapes();
    for (const KnownShape& k : known)
        shapes.push_back(k.shape);

    const int32_t width = 40, height = 30;
    // Coordinates reach 15 pixels or more past each edge of the 40 x 30 bitmap, so many shapes are
    // cut by the clip or miss it.
    std::uniform_int_distribution<int> coord(-15, 55), frac(0, 7);
    const auto randomClip = [&] {
        std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1);
        int l = x(rng), r = x(rng), t = y(rng), b = y(rng);
        // One time in five the edges stay as they were drawn, which can give a clip with left
        // beyond right or top below bottom. Such clips are tested on purpose alongside the ordered
        // ones.
        if (rng() % 5 != 0) {
            if (l > r)
                std::swap(l, r);
            if (t > b)
                std::swap(t, b);
        }
        // A quarter of the clips cover the whole bitmap, so that enough shapes are drawn uncut.
        return rng() % 4 == 0 ? RRect{0, 0, width - 1, height - 1} : RRect{l, t, r, b};
    };
    const auto fine = [&] {
        // Quarters, eighths and a few awkward fractions, so the sample weights vary.
        return coord(rng) + (rng() % 3 == 0 ? 0.0 : frac(rng) / 8.0 + (rng() % 2 ? 0.1 : 0.0));
    };
    // Each pass adds three shapes: an integer line, a floating-point line and either an outline or
    // a fill, 450 in all.
    for (int i = 0; i < 150; ++i) {
        shapes.push_back({kLine, randomClip(), double(coord(rng)), double(coord(rng)), double(coord(rng)),
                          double(coord(rng))});
        const double x0 = fine(), y0 = fine();
        // Some near-vertical lines, walked along y.
        const double x1 = rng() % 6 == 0 ? x0 + (rng() % 2 ? 0.002 : 0.0) : fine();
        shapes.push_back({kLineF, randomClip(), x0, y0, x1, fine()});
        std::uniform_int_distribution<int> r(-5, 45);
        int l = r(rng), t = r(rng), rt = r(rng), b = r(rng);
        // The rectangles are put in order here because these shapes go straight to the bitmap's
        // members and the model, not through the drawer, which does its own ordering.
        if (l > rt)
            std::swap(l, rt);
        if (t > b)
            std::swap(t, b);
        shapes.push_back(
            {ShapeKind(kOutline + rng() % 2), randomClip(), double(l), double(t), double(rt), double(b)});
    }

    // One run of the model serves all shapes, and its result is reused for the 26 modes, since the
    // pixels touched and their coverages do not depend on the mode.
    const std::vector<std::vector<Touch>> model = ModelTouches(shapes);
    ASSERT_EQ(model.size(), shapes.size());
    // Checking the model against the written-out lists first shows whether a later mismatch can be
    // blamed on the model for these shapes.
    for (size_t i = 0; i < known.size(); ++i)
        EXPECT_EQ(model[i], known[i].touches) << Describe(shapes[i]);

    RBitmap background(width, height), byMember(width, height), byKernel(width, height);
    for (size_t i = 0; i < shapes.size(); ++i) {
        // A random background, alpha included, makes it likely that a difference in how a mode
        // reads the old pixel shows up.
        FillRandom(background, rng);
        const RColor colour = RandomColour(rng);
        for (int m = 0; m < 26; ++m) {
            for (RBitmap* b : {&byMember, &byKernel}) {
                // Both pictures start from the same bytes in every mode, since the previous mode
                // has already drawn over them. The copy takes the pixels as one block of 4 bytes
                // each, without gaps between rows.
                std::memcpy(b->GetPixels(), background.GetPixels(), size_t(width) * height * 4);
                b->SetClipRect(shapes[i].clip);
            }
            kModes[m].draw(byMember, shapes[i], colour);
            // No clipping is needed on this side: the clip was part of the model's input, so the
            // list holds just the visible touches.
            kModes[m].apply(byKernel, model[i], colour);
            ASSERT_TRUE(SamePixels(byMember, byKernel))
                << "mode " << m + 1 << ", seed " << seed << ", shape " << i << ": " << Describe(shapes[i])
                << ", colour " << Bytes(colour);
        }
    }
}

TEST(RDrawerToRBitmapTest, BothOrdersOfTheEndsDrawTheSame)
{
    const uint32_t seed = 8705;
    std::mt19937 rng(seed);
    // The range goes beyond the 32 x 24 bitmap on each side, so the test also covers lines whose
    // ends are moved by clipping.
    std::uniform_int_distribution<int32_t> coord(-10, 40);
    std::uniform_real_distribution<double> fine(-10, 40);
    RBitmap forward(32, 24), backward(32, 24);
    // With a translucent colour a second blend changes the pixel again, so a touch that is doubled
    // in one order only does not stay hidden.
    const RColor colour = Colour(30, 140, 250, 150);
    for (int i = 0; i < 300; ++i) {
        forward.Fill(Colour(1, 2, 3, 4));
        backward.Fill(Colour(1, 2, 3, 4));
        const RPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
        // Every fourth floating-point line is steep, both ends on one column but a hair apart.
        RPointF c{fine(rng), fine(rng)}, d{i % 4 == 0 ? c.x + 0.0005 : fine(rng), fine(rng)};
        // Copies are taken before the first call, so the reversed line starts from the original
        // ends even if drawing changes its arguments.
        RPointF c2 = c, d2 = d;
        forward.Line<DrawingMode::AlphaBlend>(a, b, colour);
        forward.LineF<DrawingMode::AlphaBlend>(c, d, colour);
        backward.Line<DrawingMode::AlphaBlend>(b, a, colour);
        backward.LineF<DrawingMode::AlphaBlend>(d2, c2, colour);
        ASSERT_TRUE(SamePixels(forward, backward)) << "seed " << seed << " line " << i;
    }
}

TEST(RDrawerToRBitmapTest, ASteepRisingLineIsWalkedFromItsUpperEndOnTheSegment)
{
    RBitmap bitmap(16, 16);
    // Starting from alpha 0 lets any non-zero alpha mark a pixel the line has touched.
    bitmap.Fill(Colour(0, 0, 0, 0));
    RPointF from{10.0, 15.0}, to{10.005, 1.0};
    bitmap.LineF<DrawingMode::Copy>(from, to, Colour(9, 9, 9, 255));
    // Every sample lies within x 10 .. 10.005: column 10, and column 11 with coverage 1 at most.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t alpha = bitmap.PixelAt(x, y).alpha;
            // Column 10 must be touched in each row from 1 to 15, so the walk along y may leave no
            // gap.
            if (x == 10 && y >= 1 && y <= 15)
                EXPECT_NE(alpha, 0) << x << "," << y;
            else
                EXPECT_LE(alpha, x == 11 && y >= 1 && y <= 15 ? 1 : 0) << x << "," << y;
        }
    // The first sample is the upper end itself: fx = 1 gives (10, 1) 254 and (11, 1) 1.
    EXPECT_EQ(bitmap.PixelAt(10, 1).alpha, 254);
    EXPECT_EQ(bitmap.PixelAt(11, 1).alpha, 1);
}

TEST(RDrawerToRBitmapTest, CopyWritesTheColourWithTheCoverageAsAlphaEvenWhenItIsZero)
{
    RBitmap bitmap(8, 8);
    bitmap.Fill(Colour(9, 9, 9, 200));
    // Alpha 255: each touched pixel's alpha is its coverage.
    bitmap.Line<DrawingMode::Copy>(RPoint{0, 0}, RPoint{2, 1}, Colour(1, 2, 3, 255));
    // The middle of the line lies at y = 0.5, so its sample is shared between rows 0 and 1 as 128
    // and 127. The old alpha of 200 plays no part in the result.
    EXPECT_EQ(Bytes(bitmap.PixelAt(1, 0)), "1,2,3,128");
    EXPECT_EQ(Bytes(bitmap.PixelAt(1, 1)), "1,2,3,127");
    // Alpha 0: the colour goes in with alpha 0, where blending modes would leave the pixel.
    bitmap.Line<DrawingMode::Copy>(RPoint{0, 5}, RPoint{3, 5}, Colour(4, 5, 6, 0));
    bitmap.Line<DrawingMode::AlphaBlend>(RPoint{0, 6}, RPoint{3, 6}, Colour(4, 5, 6, 0));
    EXPECT_EQ(Bytes(bitmap.PixelAt(2, 5)), "4,5,6,0");
    EXPECT_EQ(Bytes(bitmap.PixelAt(2, 6)), "9,9,9,200");
}

// ---- The drawing frame

struct Operation {
    // The name appears in failure messages only.
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain pointer; randomness
    // has to come in through the generator argument.
    void (*draw)(RDrawerToRBitmap&, DrawingMode, std::mt19937&);
};

int32_t Wild(std::mt19937& rng)
{
    // Mostly around the bitmap, sometimes far beyond (where 32-bit clip products overflowed).
    std::uniform_int_distribution<int32_t> near(-30, 80), far(-3000000, 3000000);
    // One value in five comes from the far range.
    return rng() % 5 == 0 ? far(rng) : near(rng);
}

double WildF(std::mt19937& rng)
{
    std::uniform_real_distribution<double> near(-30, 80);
    // Three of the twelve outcomes are extreme: 1e300, not-a-number and minus infinity. None of
    // them fits an int32_t, and converting such a value is undefined in C++.
    switch (rng() % 12) {
        case 0:
            return 1e300;
        case 1:
            return std::numeric_limits<double>::quiet_NaN();
        case 2:
            return -std::numeric_limits<double>::infinity();
        default:
            return near(rng);
    }
}

// The edges are not put in order, so left often exceeds right and top often exceeds bottom. Inside
// braces the four calls run from left to right, which keeps the sequence repeatable.
RRect WildRect(std::mt19937& rng)
{
    return RRect{Wild(rng), Wild(rng), Wild(rng), Wild(rng)};
}

// A 20 x 16 source and mask for the blits, larger than the clip in neither direction.
RBitmap& BlitSource()
{
    // Built on first use from a generator of its own, so the random sequence of the calling test
    // is not disturbed. Later calls hand out the same bitmap.
    static RBitmap source = [] {
        RBitmap b(20, 16);
        std::mt19937 rng(8707);
        FillRandom(b, rng);
        return b;
    }();
    return source;
}

RAlphaMask& BlitMask()
{
    static RAlphaMask mask;
    if (mask.IsEmpty()) {
        mask.SetBytes(20, 16);
        // The cast keeps the low byte, so index 7 gives 259 - 256 = 3. As 37 is odd, 256
        // consecutive indices produce each byte value once, so the 320 bytes include both 0 and
        // 255.
        for (int32_t i = 0; i < 20 * 16; ++i)
            mask.GetBytes()[i] = uint8_t(i * 37);
    }
    return mask;
}

// Each entry draws its own random arguments and passes the mode through. Rectangles are named
// variables because the drawer reorders them in place. An operation added here is picked up by all
// the tests that loop over the table.
const Operation kOperations[] = {
    {"Line",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         d.Line(RPoint{Wild(rng), Wild(rng)}, RPoint{Wild(rng), Wild(rng)}, RPen{RandomColour(rng), 1, m});
     }},
    {"LineTo",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         // Two calls are needed: on a fresh strip the first stores its point without drawing, and
         // the second draws from there.
         d.LineTo(RPoint{Wild(rng), Wild(rng)}, RPen{RandomColour(rng), 1, m});
         d.LineTo(RPoint{Wild(rng), Wild(rng)}, RPen{RandomColour(rng), 1, m});
     }},
    {"LineF",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         d.LineF(RPointF{WildF(rng), WildF(rng)}, RPointF{WildF(rng), WildF(rng)},
                 RPen{RandomColour(rng), 1, m});
     }},
    {"LineToF",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         d.LineToF(RPointF{WildF(rng), WildF(rng)}, RPen{RandomColour(rng), 1, m});
         d.LineToF(RPointF{WildF(rng), WildF(rng)}, RPen{RandomColour(rng), 1, m});
     }},
    {"Rectangle",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         RRect r = WildRect(rng);
         d.Rectangle(r, RandomColour(rng), m);
     }},
    {"FillRectangle",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         RRect r = WildRect(rng);
         d.FillRectangle(r, RandomColour(rng), m);
     }},
    {"FillRectangleGradient",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         RRect r = WildRect(rng);
         d.FillRectangleGradient(r, RandomColour(rng), RandomColour(rng), int32_t(rng() % 3), m);
     }},
    {"RoundRectangle",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         RRect r = WildRect(rng);
         // The remainder is cast to int32_t before 5 is subtracted. In the generator's unsigned
         // type, 3 - 5 would wrap to a huge number instead of giving -2. The argument runs from -5
         // to 34.
         d.RoundRectangle(r, int32_t(rng() % 40) - 5, RandomColour(rng), m);
     }},
    {"PatBlt",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         // The part's edges run from -5 to 24 and are not ordered, so it can be reversed or stick
         // out of the 20 x 16 source.
         RRect r = WildRect(rng), part{int32_t(rng() % 30) - 5, int32_t(rng() % 30) - 5,
                                       int32_t(rng() % 30) - 5, int32_t(rng() % 30) - 5};
         d.PatBlt(r, BlitSource(), part, uint8_t(rng()), m);
     }},
    {"BitBlt",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         RRect r = WildRect(rng);
         // The source point can lie far outside the source bitmap.
         d.BitBlt(r, BlitSource(), RPoint{Wild(rng), Wild(rng)}, uint8_t(rng()), m);
     }},
    {"AlphaMask",
     [](RDrawerToRBitmap& d, DrawingMode m, std::mt19937& rng) {
         RRect r = WildRect(rng);
         d.AlphaMask(r, BlitMask(), RPoint{Wild(rng), Wild(rng)}, RandomColour(rng), m);
     }},
};

TEST(RDrawerToRBitmapTest, NoOperationWritesOutsideTheClipInAnyMode)
{
    const uint32_t seed = 8702;
    std::mt19937 rng(seed);
    RBitmap bitmap(48, 40), before(48, 40);
    const RRect clip{8, 7, 39, 31};
    // One drawer serves the whole test, so the end point of a line strip carries over and a later
    // LineTo starts where an earlier one stopped.
    RDrawerToRBitmap drawer(&bitmap);
    // 40 rounds of 11 operations in 26 modes make 11,440 pictures.
    for (int round = 0; round < 40; ++round)
        for (const Operation& op : kOperations)
            for (int m = 1; m <= 26; ++m) {
                FillRandom(bitmap, rng);
                std::memcpy(before.GetPixels(), bitmap.GetPixels(), 48 * 40 * 4);
                drawer.SetClipRect(clip);
                op.draw(drawer, DrawingMode(m), rng);
                // Pixels inside the clip are not looked at; the test says nothing about what is
                // drawn there.
                for (int32_t y = 0; y < 40; ++y)
                    for (int32_t x = 0; x < 48; ++x)
                        if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) {
                            ASSERT_EQ(Bytes(bitmap.PixelAt(x, y)), Bytes(before.PixelAt(x, y)))
                                << op.name << " mode " << m << " round " << round << " seed " << seed
                                << " at " << x << "," << y;
                        }
            }
}

TEST(RDrawerToRBitmapTest, DrawingAllocatesNothing)
{
    std::mt19937 rng(8706);
    RBitmap bitmap(64, 48);
    RDrawerToRBitmap drawer(&bitmap);
    // A first pass builds the static source and mask, whose allocations would otherwise be
    // counted.
    for (const Operation& op : kOperations)
        op.draw(drawer, DrawingMode::AlphaBlend, rng);
    // Has to be created after the pass above, so that it sees the drawing alone.
    RTest::RAllocationCounter counter;
    for (const Operation& op : kOperations)
        for (int m = 1; m <= 26; ++m)
            op.draw(drawer, DrawingMode(m), rng);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RDrawerToRBitmapTest, InvalidModesDrawNothingAndRectanglesAreStillPutInOrder)
{
    std::mt19937 rng(8703);
    RBitmap bitmap(20, 20), before(20, 20);
    FillRandom(bitmap, rng);
    std::memcpy(before.GetPixels(), bitmap.GetPixels(), 20 * 20 * 4);
    RDrawerToRBitmap drawer(&bitmap);
    // Valid modes run from 1 to 26, so -1 and 27 lie outside at either end.
    for (DrawingMode mode : {DrawingMode::None, DrawingMode(-1), DrawingMode(27)}) {
        for (const Operation& op : kOperations)
            for (int i = 0; i < 20; ++i)
                op.draw(drawer, mode, rng);
        // Fresh rectangles are made for each mode because the calls put them in order: {5, 4, 1,
        // 1} becomes {1, 1, 5, 4}. Callers can count on ordered edges even when nothing is drawn.
        RRect a{5, 4, 1, 1}, b{5, 4, 1, 1}, c{5, 4, 1, 1};
        drawer.Rectangle(a, Colour(1, 2, 3, 255), mode);
        drawer.FillRectangle(b, Colour(1, 2, 3, 255), mode);
        drawer.FillRectangleGradient(c, Colour(1, 2, 3, 255), Colour(4, 5, 6, 255), 1, mode);
        for (const RRect& r : {a, b, c})
            EXPECT_TRUE(r == (RRect{1, 1, 5, 4}));
    }
    // One comparison at the end covers all three modes, since the pixels are not refilled in
    // between.
    EXPECT_TRUE(SamePixels(bitmap, before));
}

TEST(RDrawerToRBitmapTest, TheClipIsCutToTheTargetAndAnEmptyClipDrawsNothing)
{
    RBitmap bitmap(100, 50);
    RDrawerToRBitmap drawer(&bitmap);
    drawer.SetClipRect(RRect{-5, -5, 10000, 10000});
    RRect clip;
    EXPECT_TRUE(drawer.GetClipRect(clip) == (RRect{0, 0, 99, 49}));

    bitmap.Fill(Colour(7, 7, 7, 7));
    // This rectangle starts at column 200 of a bitmap 100 wide, so cutting it to the target leaves
    // nothing. The clip must then stay empty and not fall back to the whole bitmap.
    drawer.SetClipRect(RRect{200, 10, 300, 20});
    RRect r{0, 0, 99, 49};
    drawer.FillRectangle(r, Colour(1, 2, 3, 255), DrawingMode::Copy);
    // Add blends where Copy uses the region fill, so both ways of filling a rectangle meet the
    // empty clip.
    drawer.FillRectangle(r, Colour(1, 2, 3, 100), DrawingMode::Add);
    drawer.Rectangle(r, Colour(1, 2, 3, 255), DrawingMode::Invert);
    drawer.Line(RPoint{0, 0}, RPoint{99, 49}, RPen{Colour(1, 2, 3, 255), 1, DrawingMode::Copy});
    drawer.LineF(RPointF{0, 0}, RPointF{99, 49}, RPen{Colour(1, 2, 3, 255), 1, DrawingMode::Copy});
    for (int32_t i = 0; i < 100 * 50; ++i)
        ASSERT_EQ(Bytes(bitmap.GetPixels()[i]), "7,7,7,7");
}

TEST(RDrawerToRBitmapTest, WithoutThirtyTwoBitPixelsNothingIsDrawn)
{
    RBitmap indexed;
    indexed.CreateIndexed(16, 16);
    RBitmap empty;
    // The cast gives the three entries one type; a bare nullptr would keep the list's type from
    // being deduced.
    for (RBitmap* target : {static_cast<RBitmap*>(nullptr), &indexed, &empty}) {
        RDrawerToRBitmap drawer(target);
        std::mt19937 rng(8704);
        for (const Operation& op : kOperations)
            op.draw(drawer, DrawingMode::Copy, rng);
        RRect r{5, 5, 1, 1};
        drawer.FillRectangle(r, Colour(1, 2, 3, 255), DrawingMode::Copy);
        EXPECT_TRUE(r == (RRect{1, 1, 5, 5}));
        // The table has just made LineTo and LineToF calls, yet the count is 0: without a usable
        // target they are not counted, unlike calls with an invalid mode.
        EXPECT_EQ(drawer.GetLineCount(), 0);
    }
}

// Lives at namespace scope because the report hook is a plain function pointer and has no place
// for a context argument.
std::vector<std::string> reports;
void CaptureReport(const char* text)
{
    reports.emplace_back(text);
}

// A drawer whose FillRectangle throws once a number of lines are drawn: the gradient's lines
// are FillRectangle calls on the same drawer.
class RThrowingDrawer : public RDrawerToRBitmap {
public:
    using RDrawerToRBitmap::RDrawerToRBitmap;
    // Counts down with each call. Starting at 2, the first two calls draw and the third finds 0
    // and throws; after that it is negative, so later calls draw again.
    int linesBeforeThrow = 2;
    // Chooses between a standard exception and the library's own RException.
    bool foreign = true;

    void FillRectangle(RRect& rect, const RColor& color, DrawingMode mode) override
    {
        if (linesBeforeThrow-- == 0) {
            if (foreign)
                throw std::runtime_error("not ours");
            throw RException("ours");
        }
        RDrawerToRBitmap::FillRectangle(rect, color, mode);
    }
};

TEST(RDrawerToRBitmapTest, AnExceptionEndsTheOperationKeepsItsPixelsAndOnlyAForeignOneIsReported)
{
    // The hook is global, so the previous one is kept and put back at the end. The checks in
    // between are EXPECT, which carry on after a failure; an ASSERT would return early and leave
    // CaptureReport installed.
    const RDiagnosticReport previous = SetDiagnosticReport(&CaptureReport);
    for (bool foreign : {true, false}) {
        reports.clear();
        RBitmap bitmap(6, 2);
        bitmap.Fill(Colour(0, 0, 0, 0));
        RThrowingDrawer drawer(&bitmap);
        drawer.foreign = foreign;
        RRect r{0, 0, 5, 1};
        // Direction 1 draws column by column, so each of the six columns is one FillRectangle
        // call. Both ends are 9, yet an inner column gets 9 x 255 / 256, cut to 8.
        drawer.FillRectangleGradient(r, Colour(9, 9, 9, 255), Colour(9, 9, 9, 255), 1, DrawingMode::Copy);
        // Columns 0 and 1 were drawn before the third line threw.
        EXPECT_EQ(Bytes(bitmap.PixelAt(1, 1)), "8,8,8,255");
        EXPECT_EQ(Bytes(bitmap.PixelAt(2, 0)), "0,0,0,0");
        // A foreign exception gives exactly one report naming the operation, while an RException
        // ends the drawing without one. In neither case does the exception reach the caller.
        if (foreign)
            EXPECT_EQ(reports,
                      std::vector<std::string>{"SYSTEM EXCEPTION! RDrawerToRBitmap::FillRectangleGradient"});
        else
            EXPECT_TRUE(reports.empty());
    }
    SetDiagnosticReport(previous);
}

// ---- Rectangles

TEST(RDrawerToRBitmapTest, OutlineOfOneRowTouchesItTwice)
{
    RBitmap bitmap(8, 8);
    bitmap.Fill(Colour(10, 100, 200, 77));
    RDrawerToRBitmap drawer(&bitmap);
    RRect row{4, 2, 2, 2};
    // The row is both top and bottom of the outline, so each pixel is inverted twice and returns
    // to its old value.
    drawer.Rectangle(row, Colour(0, 0, 0, 255), DrawingMode::Invert);
    EXPECT_TRUE(row == (RRect{2, 2, 4, 2}));
    EXPECT_EQ(Bytes(bitmap.PixelAt(3, 2)), "10,100,200,77");
    // AlphaBlend keeps the pixel's alpha even with an opaque colour.
    RRect box{1, 1, 5, 4};
    drawer.Rectangle(box, Colour(1, 2, 3, 255), DrawingMode::AlphaBlend);
    EXPECT_EQ(Bytes(bitmap.PixelAt(5, 3)), "1,2,3,77");
    EXPECT_EQ(Bytes(bitmap.PixelAt(3, 3)), "10,100,200,77");
}

TEST(RDrawerToRBitmapTest, FillStoresAllFourBytesOnlyThroughTheRegionFill)
{
    struct Case {
        DrawingMode mode;
        RColor colour;
        const char* pixel;
        bool changed;
    };
    // Changed marks the cases that go through the region fill: Copy at any alpha, here 0, and
    // AlphaBlend with alpha 255. The others blend and keep the old alpha byte, here 0. At alpha
    // 254 each channel falls just short of its value and is cut, so 1, 2, 3 over black gives 0, 1,
    // 2.
    const Case cases[] = {
        {DrawingMode::AlphaBlend, Colour(1, 2, 3, 255), "1,2,3,255", true},
        {DrawingMode::AlphaBlend, Colour(1, 2, 3, 254), "0,1,2,0", false},
        {DrawingMode::Copy, Colour(1, 2, 3, 0), "1,2,3,0", true},
        {DrawingMode::Add, Colour(1, 2, 3, 255), "1,2,3,0", false},
    };
    for (const Case& c : cases) {
        RBitmap bitmap(8, 8);
        bitmap.Fill(Colour(0, 0, 0, 0));
        // Cleared after the background fill, so that the flag read later can come only from
        // FillRectangle.
        bitmap.ClearChanged();
        RDrawerToRBitmap drawer(&bitmap);
        RRect r{5, 4, 1, 1};
        drawer.FillRectangle(r, c.colour, c.mode);
        EXPECT_TRUE(r == (RRect{1, 1, 5, 4}));
        int filled = 0;
        for (int32_t i = 0; i < 64; ++i)
            filled += Bytes(bitmap.GetPixels()[i]) == c.pixel;
        // Columns 1 to 5 and rows 1 to 4, both inclusive, make 5 x 4 = 20 pixels; more or fewer
        // would mean a wrong edge.
        EXPECT_EQ(filled, 20) << int(c.mode) << " " << c.pixel;
        EXPECT_EQ(Bytes(bitmap.PixelAt(3, 3)), c.pixel);
        EXPECT_EQ(bitmap.IsChanged(), c.changed) << int(c.mode) << " " << c.pixel;
    }
}

// Writes a row as text, pixels parted by spaces, so a whole gradient can be compared, and read on
// failure, in one string.
std::string Row(const RBitmap& bitmap, int32_t y)
{
    std::string out;
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
        out += (x ? " " : "") + Bytes(bitmap.PixelAt(x, y));
    return out;
}

TEST(RDrawerToRBitmapTest, GradientWeightsCountFromTheUnclippedEdge)
{
    RBitmap bitmap(5, 5);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor black = Colour(0, 0, 0, 255), white = Colour(255, 255, 255, 255);

    bitmap.Fill(Colour(9, 9, 9, 9));
    // Given from right to left on purpose. The first call puts it in order, and the later calls
    // reuse it that way.
    RRect across{4, 0, 0, 0};
    drawer.FillRectangleGradient(across, black, white, 1, DrawingMode::Copy);
    EXPECT_TRUE(across == (RRect{0, 0, 4, 0}));
    // Between opaque colours every line is opaque; the colour channels divide by 256.
    EXPECT_EQ(Row(bitmap, 0), "0,0,0,255 62,62,62,255 126,126,126,255 190,190,190,255 255,255,255,255");

    // AlphaBlend: every column is opaque, so all go through the region fill (alpha 255 written).
    bitmap.Fill(Colour(9, 9, 9, 9));
    bitmap.ClearChanged();
    drawer.FillRectangleGradient(across, black, white, 1, DrawingMode::AlphaBlend);
    EXPECT_EQ(Row(bitmap, 0), "0,0,0,255 62,62,62,255 126,126,126,255 190,190,190,255 255,255,255,255");
    EXPECT_TRUE(bitmap.IsChanged());
    // A translucent end blends the inner columns, keeping the pixels' alpha bytes.
    bitmap.Fill(Colour(9, 9, 9, 9));
    drawer.FillRectangleGradient(across, black, Colour(255, 255, 255, 0), 1, DrawingMode::AlphaBlend);
    EXPECT_EQ(Bytes(bitmap.PixelAt(0, 0)), "0,0,0,255");
    // The middle column has a colour of about 126 at about half alpha, so it lands halfway between
    // 9 and 126, which is 67.5 cut to 67. Column 0 is still opaque and takes the region fill,
    // alpha included.
    EXPECT_EQ(Bytes(bitmap.PixelAt(2, 0)), "67,67,67,9");

    // Clipped on the left: column 2 still gets its weight in the whole rectangle.
    bitmap.Fill(Colour(9, 9, 9, 9));
    drawer.SetClipRect(RRect{2, 0, 4, 4});
    drawer.FillRectangleGradient(across, black, white, 1, DrawingMode::Copy);
    EXPECT_EQ(Row(bitmap, 0), "9,9,9,9 9,9,9,9 126,126,126,255 190,190,190,255 255,255,255,255");
    // The cases below draw in columns 0 and 1, which the narrowed clip would cut away.
    drawer.SetClipRect(RRect{0, 0, 4, 4});

    // Any direction but 1 runs down; between equal values the inner lines lose one step of
    // colour and keep their alpha.
    for (int32_t direction : {0, 2}) {
        bitmap.Fill(Colour(9, 9, 9, 9));
        RRect down{0, 0, 0, 4};
        const RColor grey = Colour(100, 100, 100, 200);
        drawer.FillRectangleGradient(down, grey, grey, direction, DrawingMode::Copy);
        EXPECT_EQ(Bytes(bitmap.PixelAt(0, 0)), "100,100,100,200");
        // 100 x 255 / 256 is 99.6, cut to 99; the first and last rows take their colour exactly.
        EXPECT_EQ(Bytes(bitmap.PixelAt(0, 2)), "99,99,99,200");
        EXPECT_EQ(Bytes(bitmap.PixelAt(0, 4)), "100,100,100,200");
        EXPECT_EQ(Bytes(bitmap.PixelAt(1, 2)), "9,9,9,9");
    }

    // One column wide: the first colour; two: one column each.
    bitmap.Fill(Colour(9, 9, 9, 9));
    // With left equal to right there is no distance to spread the two colours over, so a single
    // column is a case of its own.
    RRect narrow{1, 1, 1, 3}, pair{3, 1, 4, 3};
    drawer.FillRectangleGradient(narrow, black, white, 1, DrawingMode::Copy);
    drawer.FillRectangleGradient(pair, black, white, 1, DrawingMode::Copy);
    EXPECT_EQ(Row(bitmap, 2), "9,9,9,9 0,0,0,255 9,9,9,9 0,0,0,255 255,255,255,255");
}

// ---- Line strips

TEST(RDrawerToRBitmapTest, LineStripsStoreTheirFirstPointSkipRepeatsAndEndForBothKinds)
{
    RBitmap bitmap(12, 12), expected(12, 12);
    RDrawerToRBitmap drawer(&bitmap);
    // The 5 in the pen has no effect: the strokes must equal those of the bitmap's own line
    // members, which take no such value. Invert makes a single stray touch visible on the grey.
    const RPen pen{Colour(0, 0, 0, 255), 5, DrawingMode::Invert};
    bitmap.Fill(Colour(200, 200, 200, 255));
    expected.Fill(Colour(200, 200, 200, 255));

    drawer.LineTo(RPoint{1, 1}, pen);  // stores only
    EXPECT_TRUE(SamePixels(bitmap, expected));
    drawer.LineTo(RPoint{1, 1}, pen);  // unchanged point: nothing, still counted
    drawer.LineTo(RPoint{1, 1}, RPen{pen.color, 1, DrawingMode(27)});
    // The storing call, the repeated point and the call with the invalid mode each count, although
    // none of them drew.
    EXPECT_EQ(drawer.GetLineCount(), 3);
    EXPECT_TRUE(SamePixels(bitmap, expected));
    drawer.LineTo(RPoint{6, 1}, pen);
    // The expected picture is built with the bitmap's members, so this test checks which segments
    // are drawn and leaves their pixels to the model test.
    expected.Line<DrawingMode::Invert>(RPoint{1, 1}, RPoint{6, 1}, pen.color);
    EXPECT_TRUE(SamePixels(bitmap, expected));

    // A floating-point call in the same strip starts at the floating point, (0, 0) until set.
    drawer.LineToF(RPointF{0.0, 5.0}, pen);
    // The earlier LineTo calls have started the strip for both kinds, but the integer point (6, 1)
    // is not carried over: each kind keeps a point of its own.
    RPointF from{0, 0}, to{0.0, 5.0};
    expected.LineF<DrawingMode::Invert>(from, to, pen.color);
    EXPECT_TRUE(SamePixels(bitmap, expected));

    // EndLineTo: the next call of either kind only stores its point.
    drawer.EndLineTo();
    drawer.LineToF(RPointF{9.5, 9.5}, pen);
    // Ends the strip but keeps the stored point (9.5, 9.5), from which the LineToF further down
    // starts.
    drawer.EndLineTo();
    drawer.LineTo(RPoint{10, 10}, pen);
    EXPECT_TRUE(SamePixels(bitmap, expected));
    // This call draws because the LineTo before it has restarted the strip, even though that was a
    // call of the other kind.
    drawer.LineToF(RPointF{9.5, 2.0}, pen);
    from = RPointF{9.5, 9.5};
    to = RPointF{9.5, 2.0};
    expected.LineF<DrawingMode::Invert>(from, to, pen.color);
    EXPECT_TRUE(SamePixels(bitmap, expected));
    // EndLineTo resets the count, leaving the LineTo and the LineToF made since the last one.
    EXPECT_EQ(drawer.GetLineCount(), 2);
}

// ---- Integer clip

TEST(RDrawerToRBitmapTest, ClipLineMovesTheEndsOntoTheEdges)
{
    struct Case {
        RPoint a, b;
        bool visible;
        RPoint clippedA, clippedB;
    };
    // The first case shows that a line running right to left comes back with its ends exchanged,
    // the left one first. In the fourth, x + y stays 8: the left edge gives (0, 8) and the top
    // edge (8, 0). In the wide case both edges are crossed near y = 4.5, which becomes 4 at the
    // end that began at 0 and 5 at the end that began at 9.
    const Case cases[] = {
        {{20, 5}, {-10, 5}, true, {0, 5}, {9, 5}},
        {{-5, -5}, {-1, 20}, false, {}, {}},
        {{-10, 0}, {10, 20}, false, {0, 10}, {9, 19}},
        {{-4, 12}, {12, -4}, true, {0, 8}, {8, 0}},
        {{5, -3}, {5, 12}, true, {5, 0}, {5, 9}},
        // Far beyond 46,000 the products need 64 bits.
        {{-2000000000, 0}, {2000000000, 9}, true, {0, 4}, {9, 5}},
        {{4, -2000000000}, {5, 2000000000}, true, {4, 0}, {5, 9}},
    };
    const RRect rect{0, 0, 9, 9};
    for (const Case& c : cases) {
        RPoint a = c.a, b = c.b;
        EXPECT_EQ(rect.ClipLine(a, b), c.visible) << c.a.x << "," << c.a.y;
        // A rejected line may still have had its ends moved: the third case is brought to the left
        // and right edges before its rows prove to be outside. Where the table leaves the ends
        // empty, what is left in them is not checked.
        if (c.visible || c.clippedA.x != 0 || c.clippedB.x != 0) {
            EXPECT_TRUE(a == c.clippedA && b == c.clippedB)
                << c.a.x << "," << c.a.y << " -> " << a.x << "," << a.y << " " << b.x << "," << b.y;
        }
    }
}

}  // namespace

// Copy replaces each written pixel by the colour at alpha (alpha + 1) x coverage / 256; a mask
// with covered spans writes only inside them, also where the clip cuts a span.
TEST(RDrawerToRBitmapTest, CopyMaskBlitsScaleAlphaByCoverageAndKeepPixelsBetweenSpans)
{
    const RColor old = RColor::FromRGB(10, 20, 30, 40);
    RBitmap target(8, 2);
    target.Fill(old);
    RAlphaMask mask;
    mask.SetBytes(8, 2);
    // Row 0 holds 200 at columns 3 and 4, outside the spans set below, so a blit that ignored the
    // spans would show there.
    const uint8_t bytes[16] = {255, 128, 0, 200, 200, 64, 0, 255, 0, 0, 0, 0, 0, 0, 0, 9};
    std::memcpy(mask.GetBytes(), bytes, sizeof bytes);
    auto list = std::make_unique<RBitmapSpanList>();
    // Each span is row, first column, last column, with the last one included. They cover columns
    // 0 to 1 and 5 to 7 of row 0, and 6 to 7 of row 1.
    list->spans = {{0, 0, 1}, {0, 5, 7}, {1, 6, 7}};
    // The mask takes ownership of the list, so list is null from here on.
    mask.SetSpanList(std::move(list));
    RDrawerToRBitmap drawer(&target);
    // The clip ends at column 6 and cuts the spans that run to 7, while the destination below is
    // wider and covers all 8 columns.
    drawer.SetClipRect(RRect{0, 0, 6, 1});
    RRect dest{0, 0, 7, 1};
    drawer.AlphaMask(dest, mask, RPoint{0, 0}, RColor::FromRGB(200, 100, 50, 255), DrawingMode::Copy);

    const RColor* row0 = target.GetRow(0);
    const RColor* row1 = target.GetRow(1);
    EXPECT_EQ(row0[0].alpha, 255);
    // Coverage scales the alpha alone; the colour channels go in unchanged.
    EXPECT_EQ(row0[0].red, 200);
    // (255 + 1) x 128 / 256 = 128, so with an opaque colour the mask byte itself becomes the
    // alpha.
    EXPECT_EQ(row0[1].alpha, 128);
    EXPECT_EQ(row0[5].alpha, 64);
    EXPECT_EQ(row0[6].alpha, 0);  // a span byte of 0 is written as 0
    for (int32_t x : {2, 3, 4})   // between the spans
        EXPECT_EQ(row0[x].alpha, old.alpha) << x;
    EXPECT_EQ(row0[7].alpha, old.alpha);  // outside the clip
    // Column 6 of row 1 lies in a span with byte 0 and is overwritten, while column 5 lies before
    // the span and column 7 beyond the clip, so both keep their alpha of 40.
    EXPECT_EQ(row1[6].alpha, 0);
    EXPECT_EQ(row1[5].alpha, old.alpha);
    EXPECT_EQ(row1[7].alpha, old.alpha);
}
