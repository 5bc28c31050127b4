// The needle and the set area without a screen: the needle's points relative to its place, its
// length and direction against a numpy model, its width under zoom and its disabled colour;
// the set area's value from its ratio or its text, the smoothing it stops, and the clicks it
// leaves alone.

#include "gui/controls/RImageNeedle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/RException.h"
#include "gui/controls/RImageControlHost.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"
#include "support/RTestTools.h"

namespace {

using RTest::Xml;

struct NeedleTest : testing::Test {
    // Points in the element are in the window's coordinates, the needle's place is (100, 50).
    RImageNeedle* Make(const std::string& xml)
    {
        const RPoint at{100, 50};
        auto* needle = new RImageNeedle(host.window, RString("Needle"), &value);
        needle->Position = at;
        auto element = Xml(xml);
        needle->LoadTemplate(*element, &host.images);
        host.Place(needle, at);
        return needle;
    }
    // The centre of the lit pixels farthest from the pivot (in the control's coordinates).
    RPointF Tip(const RImageNeedle& needle)
    {
        double best = -1, tx = 0, ty = 0;
        for (int32_t y = 0; y < needle.Size.y; ++y)
            for (int32_t x = 0; x < needle.Size.x; ++x) {
                if (host.At(&needle, x, y).red < 128)
                    continue;
                const double d = std::hypot(x - needle.center.x, y - needle.center.y);
                if (d > best) {
                    best = d;
                    tx = x;
                    ty = y;
                }
            }
        return {tx, ty};
    }

    RTest::RImageControlHost host;
    RDoubleValue value{nullptr, 0.0, 1.0, 0.0};
};

TEST_F(NeedleTest, PointsAreReadRelativeToTheControlAndTheNeedleIsTransparentToTheMouse)
{
    RImageNeedle* needle = Make(R"(<control size="100,100" center="150,100" min="110,100" max="190,100"/>)");
    EXPECT_EQ(needle->Size, (RPoint{100, 100}));
    EXPECT_EQ(needle->center, (RPoint{50, 50}));
    EXPECT_EQ(needle->minPoint, (RPoint{10, 50}));
    EXPECT_EQ(needle->maxPoint, (RPoint{90, 50}));
    EXPECT_EQ(needle->lineWidth, 4);
    EXPECT_EQ(needle->colour.ToARGB(), RColor::FromRGB(0, 0, 0, 255).ToARGB());
    EXPECT_TRUE(needle->Has(RControl::MouseTransparent));

    const char* const keys[][2] = {
        {"size", "100,100"}, {"center", "150,100"}, {"min", "110,100"}, {"max", "190,100"}};
    for (const auto& missing : keys) {
        SCOPED_TRACE(missing[0]);
        std::string xml = "<control";
        for (const auto& key : keys)
            if (&key != &missing)
                xml += std::string(" ") + key[0] + "=\"" + key[1] + "\"";
        xml += "/>";
        RImageNeedle fresh(host.window, RString("Fresh"), &value);
        auto element = Xml(xml);
        try {
            fresh.LoadTemplate(*element, &host.images);
            ADD_FAILURE() << "no error for " << xml;
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessageUTF8(),
                      std::string("Could not find required attribute (") + missing[0] + ").");
        }
    }
}

// Rows of (centre x, y, min x, y, max x, y, v): the end point of the needle.
const char* const kNeedleModel = R"(
out = []
for cx, cy, ax, ay, bx, by, v in data.reshape(-1, 7):
    a = np.array([ax - cx, ay - cy]); b = np.array([bx - cx, by - cy])
    d = v * b + (1 - v) * a
    d = d * np.linalg.norm(a) / max(np.linalg.norm(d), 1e-10)
    out.extend([cx + d[0], cy + d[1]])
emit(out)
)";

TEST_F(NeedleTest, TheNeedleKeepsTheLengthOfItsMinVectorAndBlendsTheDirections)
{
    R_REQUIRE_PYTHON("numpy");
    // The max vector is twice as long as the min vector; and a pair whose blend passes zero.
    RImageNeedle* needle = Make(
        R"(<control size="100,100" center="150,100" min="130,100" max="150,60" color="FF0000" linewidth="3"/>)");
    const std::vector<double> values{0.0, 0.3, 0.5, 0.8, 1.0};
    std::vector<double> input;
    for (double v : values)
        input.insert(input.end(), {50, 50, 30, 50, 50, 10, v});
    const std::vector<double> expected = RTest::RunNumpy(kNeedleModel, input);
    ASSERT_EQ(expected.size(), 2 * values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        value.SetNormalized(values[i]);
        host.Paint(needle);
        const RPointF tip = Tip(*needle);
        // The pen's round end reaches half its width beyond the end point.
        const double length = std::hypot(tip.x - 50, tip.y - 50);
        EXPECT_NEAR(length, 20.0, 2.0);
        EXPECT_NEAR(tip.x, expected[2 * i], 2.0);
        EXPECT_NEAR(tip.y, expected[2 * i + 1], 2.0);
    }

    // Min and max opposite: at 0.5 the blend is zero and the needle shrinks to its pivot.
    RImageNeedle* straight =
        Make(R"(<control size="100,100" center="150,100" min="110,100" max="190,100" color="FF0000"/>)");
    value.SetNormalized(0.25);
    host.Paint(straight);
    const RPointF left = Tip(*straight);
    EXPECT_NEAR(left.x, 10, 3);
    EXPECT_NEAR(left.y, 50, 3);
    value.SetNormalized(0.5);
    host.Paint(straight);
    EXPECT_LT(std::hypot(Tip(*straight).x - 50, Tip(*straight).y - 50), 4.0);
}

TEST_F(NeedleTest, WidthsRoundToEvenAndADisabledNeedleDims)
{
    struct Case {
        int32_t width;
        double zoom;
        int32_t expected;
    } cases[] = {{1, 1.4, 1}, {3, 0.5, 2}, {5, 0.5, 2}, {7, 0.5, 4}, {4, 1.0, 4}, {2, 0.6, 1}, {3, 1.5, 4}};
    RImageNeedle* needle = Make(R"(<control size="100,100" center="150,100" min="110,100" max="190,100"/>)");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.zoom);
        needle->lineWidth = c.width;
        needle->scale = {c.zoom, c.zoom};
        EXPECT_EQ(needle->GetLineWidth(), c.expected);
    }

    RImageNeedle* dim = Make(
        R"(<control size="100,100" center="150,100" min="110,100" max="190,100" color="FFFFFF" linewidth="9" disabledalpha="64"/>)");
    dim->SetEnabled(false);
    value.SetNormalized(0.0);
    host.Paint(dim);
    EXPECT_NEAR(host.At(dim, 30, 50).red, 255 * 65 / 256, 2);
}

struct SetAreaTest : testing::Test {
    SetAreaTest()
    {
        parameter.GetKindValue().SetRange(0.0, 100.0);
        parameter.Setup(nullptr, RString("Level"), RString("Level"), RString());
        parameter.SetNormalizedValue(0.1);
        parameter.ApplyImmediately();
    }
    RImageSetButton* Make(const std::string& xml)
    {
        auto* area = new RImageSetButton(host.window, RString("Set"), &parameter);
        auto element = Xml(xml);
        area->LoadTemplate(*element, &host.images);
        host.Place(area, {20, 20});
        return area;
    }

    RTest::RImageControlHost host;
    RRealParameterPlain parameter;
};

TEST_F(SetAreaTest, ALeftPressSetsTheRatioOrTheTextAndStopsTheGlide)
{
    RImageSetButton* ratio = Make(R"(<control value="20" ratio="0.75" size="30,10"/>)");
    EXPECT_EQ(ratio->Size, (RPoint{30, 10}));
    EXPECT_EQ(ratio->GetCursor({1, 1}, nullptr), 4);
    EXPECT_EQ(host.Send(ratio, kLeftPress, {5, 5}), 1);
    EXPECT_DOUBLE_EQ(parameter.GetNormalizedValue(), 0.75);
    EXPECT_DOUBLE_EQ(parameter.GetKindValue().GetValue(), 75.0);
    // The applied value jumped there: no glide from the old value.
    EXPECT_DOUBLE_EQ(parameter.GetAppliedNormalizedValue(), 0.75);

    RImageSetButton* text = Make(R"(<control value="20" size="30,10"/>)");
    EXPECT_LT(text->ratio, 0.0);
    host.Send(text, kLeftPress, {5, 5});
    EXPECT_DOUBLE_EQ(parameter.GetKindValue().GetValue(), 20.0);

    // A right click changes nothing.
    host.Send(ratio, kRightPress, {5, 5});
    host.Send(ratio, kRightRelease, {5, 5});
    EXPECT_DOUBLE_EQ(parameter.GetKindValue().GetValue(), 20.0);

    for (const char* xml : {R"(<control ratio="0.5" size="30,10"/>)", R"(<control value="3"/>)"}) {
        SCOPED_TRACE(xml);
        RImageSetButton fresh(host.window, RString("Fresh"), &parameter);
        auto element = Xml(xml);
        EXPECT_THROW(fresh.LoadTemplate(*element, &host.images), RException);
    }
}

}  // namespace
