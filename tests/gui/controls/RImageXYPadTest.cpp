// The image XY pad without a screen: its template keys and errors, the travel margin that keeps
// the handle picture inside the pad, the handle's size under zoom and resize, the circle of
// bank points, and what it paints into a bitmap.

#include "gui/controls/RImageXYPad.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RException.h"
#include "gui/controls/RImageControlHost.h"
#include "plugin/parameters/RValue.h"

namespace {

using RTest::Xml;

constexpr RColor kRed = RColor::FromRGB(255, 0, 0, 255), kBlue = RColor::FromRGB(0, 0, 255, 255),
                 kGrey = RColor::FromRGB(90, 90, 90, 255);

struct PadTest : testing::Test {
    PadTest()
    {
        RTest::AddSolidPicture(host.images, "handle", 31, 21, kRed);
        RTest::AddSolidPicture(host.images, "knob40", 40, 40, kRed);
        RTest::AddSolidPicture(host.images, "pad", 64, 64, kGrey);
        pad = new RImageXYPad(host.window, RString("Pad"), &x, &y);
    }
    void Load(const std::string& xml)
    {
        auto element = Xml(xml);
        pad->LoadTemplate(*element, &host.images);
        host.Place(pad, {20, 10});
    }
    // The painted handle's extent along one row or column through the handle centre.
    RRect HandleExtent(RPoint centre)
    {
        RRect r{centre.x, centre.y, centre.x, centre.y};
        while (r.left > 0 && host.At(pad, r.left - 1, centre.y) == kRed)
            --r.left;
        while (r.right < pad->Size.x - 1 && host.At(pad, r.right + 1, centre.y) == kRed)
            ++r.right;
        while (r.top > 0 && host.At(pad, centre.x, r.top - 1) == kRed)
            --r.top;
        while (r.bottom < pad->Size.y - 1 && host.At(pad, centre.x, r.bottom + 1) == kRed)
            ++r.bottom;
        return r;
    }

    RTest::RImageControlHost host;
    RDoubleValue x{nullptr, 0.0, 1.0, 0.0}, y{nullptr, 0.0, 1.0, 0.0};
    RImageXYPad* pad = nullptr;
};

TEST_F(PadTest, TheHandleSizeAndTheBorderKeepTheHandleFromThePadEdges)
{
    // 5 + (20 + 1) / 2 = 15 pixels from each edge.
    Load(R"(<control image="handle" handlesize="20" border="5,5" size="200,100"/>)");
    host.Paint(pad);
    EXPECT_EQ(pad->inset, (RPoint{15, 15}));
    const RRect r = pad->GetPadRect();
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 15);
    EXPECT_EQ(r.right, 200 - 1 - 15);
    EXPECT_EQ(r.bottom, 100 - 1 - 15);
    // Value (0, 0) is the lower left corner: the handle's centre sits on the margin.
    const RPointF lowerLeft = pad->GetHandlePosition();
    EXPECT_EQ(lowerLeft.x, 15);
    EXPECT_EQ(lowerLeft.y, 100 - 15);

    // Without "handlesize" the margin follows the 31 x 21 handle picture.
    RImageXYPad* plain = new RImageXYPad(host.window, RString("Plain"), &x, &y);
    auto element = Xml(R"(<control image="handle" size="200,100"/>)");
    plain->LoadTemplate(*element, &host.images);
    host.Place(plain, {0, 150});
    host.Paint(plain);
    EXPECT_EQ(plain->handleSize, (RPoint{31, 21}));
    EXPECT_EQ(plain->inset, (RPoint{16, 11}));
}

TEST_F(PadTest, TheTwoValuesAreAxesThatNeitherConstructionNorLayoutSwaps)
{
    // The value control's interval rule would swap a first value above the second.
    x.SetNormalized(0.9);
    y.SetNormalized(0.2);
    RImageXYPad* fresh = new RImageXYPad(host.window, RString("Fresh"), &x, &y);
    EXPECT_DOUBLE_EQ(x.GetNormalized(), 0.9);
    EXPECT_DOUBLE_EQ(y.GetNormalized(), 0.2);
    auto element = Xml(R"(<control image="handle" size="100,100"/>)");
    fresh->LoadTemplate(*element, &host.images);
    fresh->Actualise();
    host.Place(fresh, {250, 10});
    host.Paint(fresh);
    EXPECT_DOUBLE_EQ(x.GetNormalized(), 0.9);
    EXPECT_DOUBLE_EQ(y.GetNormalized(), 0.2);
    EXPECT_TRUE(fresh->valueFlags & RValueControl::kKeepsOrder);
}

TEST_F(PadTest, ErrorsNameTheMissingPicturesAndTheMissingSize)
{
    struct Case {
        const char* xml;
        const char* message;
    } cases[] = {
        {R"(<control size="100,100"/>)", "No images are available for an XY pad."},
        {R"(<control image="nothing" size="100,100"/>)", "No images are available for an XY pad."},
        {R"(<control image="handle"/>)", "Could not find required attribute (size)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        RImageXYPad fresh(host.window, RString("Fresh"), &x, &y);
        auto element = Xml(c.xml);
        try {
            fresh.LoadTemplate(*element, &host.images);
            ADD_FAILURE() << "no error";
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessageUTF8(), c.message);
        }
    }
}

TEST_F(PadTest, TheHandleIsDrawnAtItsPictureSizeTimesZoomAndResize)
{
    // 40 pixels, zoom 2, resize 0.5: 40 pixels wide and high again, centred on the handle.
    Load(R"(<control image="knob40" resize="0.5" size="120,120"/>)");
    pad->scale = {2.0, 2.0};
    x.SetNormalized(0.5);
    y.SetNormalized(0.5);
    host.Paint(pad);
    const RPointF p = pad->GetHandlePosition();
    const RPoint centre{int32_t(p.x), int32_t(p.y)};
    const RRect drawn = HandleExtent(centre);
    EXPECT_EQ(drawn.right - drawn.left + 1, 40);
    EXPECT_EQ(drawn.bottom - drawn.top + 1, 40);
    EXPECT_EQ(drawn.left, centre.x - 20);
    EXPECT_EQ(drawn.top, centre.y - 20);
    // The margin is half the zoomed and resized handle: (40 + 1) / 2.
    EXPECT_EQ(pad->inset, (RPoint{20, 20}));
}

TEST_F(PadTest, BackgroundColourPictureAndHandlePaintInOrderAndDimWhenDisabled)
{
    Load(R"(<control image="handle" imagebg="pad" colorbg="00FF00" size="120,80"/>)");
    x.SetNormalized(1.0);
    y.SetNormalized(0.0);
    host.Paint(pad);
    // The grey picture covers the green background; the handle sits in the lower right corner.
    EXPECT_NEAR(host.At(pad, 2, 2).red, kGrey.red, 5);
    EXPECT_NEAR(host.At(pad, 2, 2).green, kGrey.green, 5);
    const RPointF p = pad->GetHandlePosition();
    EXPECT_EQ(host.At(pad, int32_t(p.x), int32_t(p.y)), kRed);
    EXPECT_NEAR(host.At(pad, 60, 20).green, kGrey.green, 5);

    // Disabled without disabled pictures: everything at the disabled alpha 30 over black.
    pad->SetEnabled(false);
    host.Paint(pad);
    const RColor dim = host.At(pad, 2, 2);
    EXPECT_NEAR(dim.red, 90 * 30 / 256, 2);
    EXPECT_NEAR(host.At(pad, int32_t(p.x), int32_t(p.y)).red, 255 * 30 / 256 + dim.red * 226 / 256, 3);
}

TEST_F(PadTest, BankPointsLieOnACircleUnlessTheyAreFourAndLinesNeedTheCircle)
{
    Load(R"(<control image="handle" size="100,100"/>)");
    pad->SetPointCount(3);
    EXPECT_EQ(pad->GetPointCount(), 3);
    EXPECT_TRUE(pad->shapeFlags & RXYPadBase::kDisc);

    RImageXYPad* square = new RImageXYPad(host.window, RString("Square"), &x, &y);
    square->SetPointCount(4);
    EXPECT_FALSE(square->shapeFlags & RXYPadBase::kDisc);
    auto circle = Xml(R"(<control image="handle" circle="1" size="100,100"/>)");
    square->LoadTemplate(*circle, &host.images);
    EXPECT_TRUE(square->shapeFlags & RXYPadBase::kDisc);
    // Absent, "circle" keeps what the point count set.
    auto keep = Xml(R"(<control image="handle" size="100,100"/>)");
    pad->LoadTemplate(*keep, &host.images);
    EXPECT_TRUE(pad->shapeFlags & RXYPadBase::kDisc);

    // "paintlines" without the circle draws no lines: only the handle picture on the ground.
    RImageXYPad* lines = new RImageXYPad(host.window, RString("Lines"), &x, &y);
    auto noCircle = Xml(R"(<control image="handle" paintlines="1" colorlines="FFFFFF" size="100,100"/>)");
    lines->LoadTemplate(*noCircle, &host.images);
    host.Place(lines, {200, 10});
    host.Paint(lines);
    int32_t white = 0;
    for (int32_t j = 0; j < 100; ++j)
        for (int32_t i = 0; i < 100; ++i)
            white += host.At(lines, i, j).green > 0;
    EXPECT_EQ(white, 0);
    // With three banks on the circle the white lines appear.
    lines->SetPointCount(3);
    host.Paint(lines);
    for (int32_t j = 0; j < 100; ++j)
        for (int32_t i = 0; i < 100; ++i)
            white += host.At(lines, i, j).green > 0;
    EXPECT_GT(white, 50);

    // Two banks make a circle with too few points for lines: the handle stays at its values
    // instead of the corner the line painter answers with.
    lines->SetPointCount(2);
    x.SetNormalized(0.5);
    y.SetNormalized(0.5);
    host.Paint(lines);
    const RPointF p = lines->GetHandlePosition();
    EXPECT_GT(host.At(lines, int32_t(p.x), int32_t(p.y)).red, 240);
    EXPECT_EQ(host.At(lines, 2, 2).red, 0);
}

}  // namespace
