// The textured style's knobs and trackers, headless into bitmaps: the knob record by the frame
// ancestor, the pointer's place on the dial, knob images that cannot be fitted, the tracker
// geometry (value button, pointer sizes, empty tracks), the filled spans and pointers, and the
// client rectangles and sizes of these element types.

#include <gtest/gtest.h>

#include <memory>

#include "gui/controls/RKnob.h"
#include "gui/controls/RProgressBar.h"
#include "gui/controls/RTracker.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "plugin/parameters/RValue.h"

using namespace RStyleTest;

namespace {

using Type = RStyleElementType;

const RColor kRed = RColor::FromRGB(255, 0, 0, 255);
const RColor kGreen = RColor::FromRGB(0, 255, 0, 255);
const RColor kBlue = RColor::FromRGB(0, 0, 255, 255);
const RColor kClear = RColor::FromRGB(0, 0, 0, 0);

// Every variant of the element a flat rectangle in `colour`, copied (no images, no outline).
void Flat(RStyleElement& element, RColor colour, int32_t width = 0, int32_t height = 0)
{
    element.Clear();
    for (RStyleElementState& v : element.variants) {
        v.present = 0;
        v.angleSource = nullptr;
        v.op = int32_t(DrawingMode::Copy);
        v.color = colour;
        v.rectangleColor = kClear;
        v.gradient = 0;
        v.cornerType = 0;
        v.lineWidth = 0;
        v.alpha = 255;
        v.rectangleBorderX = v.rectangleBorderY = v.rectangleOfsX = v.rectangleOfsY = 0;
        v.width = width;
        v.height = height;
    }
    element.Normal().present = 1;
    std::fill(std::begin(element.alphas), std::end(element.alphas), uint8_t(255));
}

// A single solid image of the size (the normal variant), copied, with no shape.
void Imaged(RStyleElement& element, int32_t width, int32_t height, RColor colour, int32_t oversampling = 1)
{
    Flat(element, kClear);
    RStyleElementState& n = element.Normal();
    RStyleImage& image = n.images.Append();
    image.bitmap.Create(width, height);
    image.bitmap.Fill(colour);
    image.oversampling = oversampling;
    n.firstImageWidth = width;
    n.firstImageHeight = height;
}

struct Canvas {
    Canvas(int32_t width, int32_t height) : bitmap(width, height), drawer(&bitmap)
    {
        bitmap.Fill(kClear);
        drawer.SetClipRect(RRect{0, 0, width - 1, height - 1});
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->ControlType = int32_t(Type::Window);
        window->Colorize = kClear;
    }
    ~Canvas() { delete window; }
    RColor At(int32_t x, int32_t y) const { return bitmap.GetRow(y)[x]; }
    RBitmap bitmap;
    RDrawerToRBitmap drawer;
    RControl root;
    RControl* window;
};

// A knob record with a 20-pixel dial strip of five frames (transparent), a red 4 x 4 pointer and
// no value button.
void DialRecord(RStyleKnob& k)
{
    k.Init();
    Imaged(k.image, 20, 100, kClear);
    for (RStyleElementState& v : k.image.variants)
        v.angleSource = &k.angle;
    Imaged(k.selector, 4, 4, kRed);
    k.enablePointer = 1;
    k.enableValueButton = 0;
    k.hasArc = k.hasBackground = k.hasCenterImage = 0;
    k.baseAngle = 0.7853981633974483;
    k.selectorRatio = 0.5;
}

// The red pixels' bounding box.
RRect RedBox(const Canvas& canvas)
{
    RRect box{1 << 20, 1 << 20, -1, -1};
    for (int32_t y = 0; y < canvas.bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < canvas.bitmap.GetWidth(); ++x)
            if (canvas.At(x, y) == kRed) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

TEST(TexturedKnobTest, TheRecordFollowsTheNearestFramedAncestor)
{
    ReadyStyle style;
    style.KnobVariants[2] = &style.KnobRecords[2];  // "knobineditor" enabled
    Canvas canvas(4, 4);
    auto* panel = new RControl(canvas.window, RString("Panel"));
    panel->ControlType = int32_t(Type::Panel);
    auto* editor = new RControl(panel, RString("Editor"));
    editor->ControlType = int32_t(Type::Editor);
    auto* plain = new RControl(editor, RString("Static"));
    plain->ControlType = int32_t(Type::Static);
    RDoubleValue value(nullptr, 0.0, 1.0);
    auto* inEditor = new RKnob(plain, RString("Knob"), &value, false);
    EXPECT_EQ(&style.GetKnobRecord(*inEditor, true), &style.KnobRecords[2]);
    // In a display whose record is not enabled: the base record; measuring never follows.
    auto* display = new RControl(canvas.window, RString("Display"));
    display->ControlType = int32_t(Type::Display);
    auto* inDisplay = new RKnob(display, RString("Knob"), &value, false);
    EXPECT_EQ(&style.GetKnobRecord(*inDisplay, true), &style.Knob);
    EXPECT_EQ(&style.GetKnobRecord(*inEditor, false), &style.Knob);
    // Nothing framed above: as in a window.
    canvas.window->ControlType = int32_t(Type::Static);
    auto* alone = new RKnob(canvas.window, RString("Knob"), &value, false);
    EXPECT_EQ(alone->GetFrameAncestorType(), int32_t(Type::Window));
    EXPECT_EQ(&style.GetKnobRecord(*alone, true), &style.Knob);
}

TEST(TexturedKnobTest, ThePointerRunsFromLowerLeftOverTheTopToLowerRight)
{
    ReadyStyle style;
    DialRecord(style.Knob);
    struct Case {
        double value;
        RRect pointer;
    };
    // A 40 x 40 knob: the dial 20 pixels square at (10, 10), centre (19, 19), fitted side 20;
    // the offsets are trunc(-cos / -sin x 10) x 0.5 rounded half to even: -4 / 4 at the ends, and
    // straight up 5 pixels at 0.5.
    const Case cases[] = {{0.5, {17, 12, 20, 15}}, {0.0, {13, 21, 16, 24}}, {1.0, {21, 21, 24, 24}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Canvas canvas(40, 40);
        RDoubleValue value(nullptr, 0.0, 1.0);
        value.SetNormalized(c.value);
        auto* knob = new RKnob(canvas.window, RString("Knob"), &value, false);
        knob->label = RContentRef();
        knob->Size = {40, 40};
        style.PaintKnob(*knob, canvas.drawer, PaintStateEnabled);
        const RRect box = RedBox(canvas);
        EXPECT_EQ(box.left, c.pointer.left);
        EXPECT_EQ(box.top, c.pointer.top);
        EXPECT_EQ(box.right, c.pointer.right);
        EXPECT_EQ(box.bottom, c.pointer.bottom);
        EXPECT_DOUBLE_EQ(style.Knob.angle, c.value);
    }
}

TEST(TexturedKnobTest, AKnobImageWithoutSizeOrOversamplingPaintsNoImagePointerOrArc)
{
    ReadyStyle style;
    for (int32_t variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        DialRecord(style.Knob);
        style.Knob.hasArc = 1;
        Imaged(style.Knob.imageArc, 20, 20, kGreen);
        if (variant == 0)
            style.Knob.image.Normal().images.Clear();
        else if (variant == 1)
            style.Knob.image.Normal().images[0].oversampling = 0;
        else
            style.Knob.image.Normal().firstImageHeight = style.Knob.image.Normal().firstImageWidth = 0;
        Canvas canvas(40, 40);
        RDoubleValue value(nullptr, 0.0, 1.0, 0.5);
        auto* knob = new RKnob(canvas.window, RString("Knob"), &value, false);
        knob->label = RContentRef();
        knob->Size = {40, 40};
        style.PaintKnob(*knob, canvas.drawer, PaintStateEnabled);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(canvas.At(x, y).alpha, 0) << x << "," << y;
        EXPECT_FALSE(style.PaintsElement(*knob));
    }
}

TEST(TexturedTrackerTest, GeometryValueButtonPointerSizesAndEmptyTracks)
{
    ReadyStyle style;
    RStyleTracker& t = style.Tracker;
    t.Init();
    t.vertical = false;
    t.enableValueButton = true;
    Flat(t.valueButton, kBlue, 40, 16);
    t.borderSize = 2;
    t.valueBorderSize = 1;
    t.enablePointer = false;
    struct Case {
        int32_t width;
        bool button;
    };
    // The value button only when the track is at least 1.3 x its width (52 pixels).
    for (const Case& c : {Case{52, true}, Case{51, false}, Case{200, true}}) {
        SCOPED_TRACE(c.width);
        RRect r{0, 0, c.width - 1, 9};
        const auto g = style.GetTrackerGeometry(t, r, true);
        EXPECT_EQ(!g.button.IsEmpty(), c.button);
        const int32_t right = c.button ? c.width - 1 - 40 - 1 : c.width - 1;
        EXPECT_EQ(r.right, right - 2);
        EXPECT_EQ(g.start, 2 + 1);
        EXPECT_EQ(g.end, right - 2 - 1);
        if (c.button) {
            EXPECT_EQ(g.button.left, c.width - 1 - 40);
        }
    }
    // A declared pointer of height 0 grows to the track's height and keeps its width (it
    // cannot scale it); a pointer 6 x 4 grows to 10 high and ((6 + 1) x 10 - 1) / 4 = 17 wide.
    t.enablePointer = true;
    t.resizePointerX = t.resizePointerY = 1;
    t.valueBorderSize = 0;
    struct PointerCase {
        int32_t width, height;
        RPoint expected;
    };
    for (const PointerCase& c : {PointerCase{6, 0, {6, 10}}, PointerCase{6, 4, {17, 10}}}) {
        SCOPED_TRACE(c.height);
        Flat(t.pointer, kGreen, c.width, c.height);
        RRect r{0, 0, 99, 9};
        const auto g = style.GetTrackerGeometry(t, r, false);
        EXPECT_EQ(g.pointer, c.expected);
        EXPECT_EQ(g.start, 2 + c.expected.x / 2);
    }
    RStyleTracker& v = style.VTracker;
    v.Init();
    v.vertical = true;
    v.enablePointer = true;
    v.resizePointerX = v.resizePointerY = 1;
    Flat(v.pointer, kGreen, 0, 5);
    RRect r{0, 0, 9, 99};
    EXPECT_EQ(style.GetTrackerGeometry(v, r, false).pointer, (RPoint{10, 5}));

    // A track without length (the borders eat it) answers 0 wherever it is asked.
    Canvas canvas(4, 4);
    RDoubleValue value(nullptr, 0.0, 1.0);
    auto* tracker = new RTracker(canvas.window, RString("Tracker"), &value, false);
    tracker->Size = {15, 10};
    tracker->valueFlags &= uint8_t(~RValueControl::kKeepsTextRoom);
    t.borderSize = 10;
    t.enablePointer = false;
    EXPECT_EQ(style.GetTrackerValueAt(*tracker, 7), 0.0);
    t.borderSize = 0;
    tracker->Size = {101, 10};
    EXPECT_DOUBLE_EQ(style.GetTrackerValueAt(*tracker, 25), 0.25);
}

struct SpanCase {
    const char* name;
    Type type;
    bool range;
    bool vertical;
};

class TexturedTrackerSpanTest : public testing::TestWithParam<SpanCase> {};

TEST_P(TexturedTrackerSpanTest, FillsTheSpanAndPointsAtItsEnds)
{
    const SpanCase c = GetParam();
    ReadyStyle style;
    RStyleTracker& t = c.type == Type::ProgressBar ? style.ProgressBar
                       : c.vertical                ? style.VTracker
                                                   : style.Tracker;
    t.Init();
    t.vertical = c.vertical;
    t.borderSize = t.valueBorderSize = 0;
    t.enableValueButton = false;
    t.selectorOverlay = 0;
    Flat(t.image, kBlue, 10, 10);
    Flat(t.selector, kRed);
    t.enablePointer = true;
    t.resizePointerX = t.resizePointerY = 0;
    Flat(t.pointer, kGreen, 3, 3);
    // 105 pixels along: the pointer takes 1 off each end, so the track runs from 1 to 103 with
    // span 101 and a value v lands at 1 + trunc(101 v) (counted from the bottom when vertical).
    const int32_t length = 105;
    Canvas canvas(c.vertical ? 10 : length, c.vertical ? length : 10);
    RDoubleValue low(nullptr, 0.0, 1.0), high(nullptr, 0.0, 1.0);
    RControl* control = nullptr;
    if (c.type == Type::ProgressBar) {
        auto* bar = new RProgressBar(canvas.window, RString("Bar"));
        bar->value = 50;
        control = bar;
    } else {
        low.SetNormalized(c.range ? 0.25 : 0.5);
        high.SetNormalized(0.75);
        auto* tracker =
            new RTracker(canvas.window, RString("Tracker"), &low, false, c.range ? &high : nullptr);
        tracker->ControlType = int32_t(c.type);
        control = tracker;
    }
    control->Size = {canvas.bitmap.GetWidth(), canvas.bitmap.GetHeight()};
    const bool painted = style.PaintBackground(*control, canvas.drawer);
    auto along = [&](int32_t i) { return c.vertical ? canvas.At(5, length - 1 - i) : canvas.At(i, 5); };
    // Along the track from its start: horizontally pixel 1 + trunc(101 v); vertically the
    // pixel 103 + trunc(-103 v) counted from the top, so 104 minus it from the bottom.
    auto pos = [&](double v) { return c.vertical ? 104 - (103 + int32_t(-103 * v)) : 1 + int32_t(101 * v); };
    const int32_t from = c.range ? pos(0.25) : c.type == Type::ProgressBar ? pos(0) : 0;
    const int32_t to = pos(c.range ? 0.75 : 0.5);
    const bool pointers = c.type != Type::ProgressBar;
    EXPECT_EQ(painted, !pointers);
    for (int32_t i = 0; i < length; ++i) {
        SCOPED_TRACE(i);
        const RColor got = along(i);
        const bool atPointer = pointers && (std::abs(i - to) <= 1 || (c.range && std::abs(i - from) <= 1));
        if (atPointer)
            EXPECT_EQ(got, kGreen);
        else if (i >= from && i <= to)
            EXPECT_EQ(got, kRed);
        else
            EXPECT_EQ(got, kBlue);
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, TexturedTrackerSpanTest,
                         testing::Values(SpanCase{"Single", Type::Tracker, false, false},
                                         SpanCase{"Range", Type::Tracker, true, false},
                                         SpanCase{"Vertical", Type::VTracker, false, true},
                                         SpanCase{"VerticalRange", Type::VTracker, true, true},
                                         SpanCase{"Progress", Type::ProgressBar, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TexturedTrackerTest, ClientRectanglesAndSizesByElementType)
{
    ReadyStyle style;
    Canvas canvas(4, 4);
    RDoubleValue value(nullptr, 0.0, 1.0);
    // A tracker keeping room for its value text shows it in the value button.
    style.Tracker.enableValueButton = true;
    Flat(style.Tracker.valueButton, kBlue, 40, 16);
    auto* tracker = new RTracker(canvas.window, RString("Tracker"), &value, false);
    tracker->valueFlags |= RValueControl::kKeepsTextRoom;
    tracker->Size = {120, 20};
    RRect content, client;
    style.GetClientRects(*tracker, content, client);
    const RPoint offset = style.ElementTable[int32_t(Type::Tracker)].contentOffset;
    EXPECT_EQ(content, (RRect{79 + offset.x, offset.y, 119 + offset.x, 19 + offset.y}));
    EXPECT_EQ(client, content);

    // A knob with a value button: the texts right of the 20-pixel dial; its size takes the dial.
    DialRecord(style.Knob);
    style.Knob.enableValueButton = 1;
    auto* knob = new RKnob(canvas.window, RString("Knob"), &value, false);
    knob->Size = {80, 30};
    style.GetClientRects(*knob, content, client);
    const RPoint b = style.ElementTable[int32_t(Type::Knob)].borders;
    const RPoint o = style.ElementTable[int32_t(Type::Knob)].contentOffset;
    EXPECT_EQ(content, (RRect{b.x + 19 + o.x, 5 + b.y + o.y, 79 - b.x + o.x, 24 - b.y + o.y}));
    EXPECT_EQ(style.GetTotalSize(*knob, RPoint{30, 10}),
              (RPoint{30 + 20 + 2 * b.x, std::max(10 + 2 * b.y, 20)}));

    // Scroll bars are at least "scrollbarsize" across.
    RControl bar(canvas.window, RString("Bar"));
    bar.ControlType = int32_t(Type::VScrollBar);
    style.VScrollBar.scrollBarSize = 14;
    Flat(style.VScrollBar.image, kBlue, 0, 0);
    EXPECT_EQ(style.GetTotalSize(bar, RPoint{3, 50}), (RPoint{14, 50}));
}

}  // namespace
