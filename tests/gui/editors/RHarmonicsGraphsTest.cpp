// The harmonics bar layers without a screen: labels, octave bands and tints, the label masks of
// upright bars (rendered once, re-rendered in place when the text changes), labels as text for
// sideways bars, editing through synthetic events with one report per edit, and the teardown of
// RHarmonicsGraphs with and before its graphs.

#include "gui/editors/RHarmonicsGraphs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RControlMenus.h"
#include "gui/editors/RGraphLayerFixture.h"

namespace {

struct RHarmonicCounter : REventReceiver {
    void OnChange(const REnvelopeChange& change) { edits.push_back(change.PointIndex); }
    std::vector<int32_t> edits;
};

// Sixteen harmonics, upright bars over a 380 x 200 graph rectangle.
struct HarmonicsTree : RTest::GraphLayerEditor {
    HarmonicsTree()
    {
        layer.Values = levels;
        layer.Count = &count;
        editor->AddLayer(&layer, false);
        editor->GraphRect = {10, 10, 390, 210};
        layer.UpdateMapping(*editor);
        layer.OnHarmonicChange.Connect(&counter, &RHarmonicCounter::OnChange);
        for (float& v : levels)
            v = 0.5f;
    }
    float levels[64] = {};
    int32_t count = 16;
    RHarmonicsLayer layer;
    RHarmonicCounter counter;
};

// Records the colours that labels are drawn in (masks of upright bars, texts of sideways ones).
struct LabelSpy : RDrawerToRBitmap {
    using RDrawerToRBitmap::AlphaMask;
    using RDrawerToRBitmap::RDrawerToRBitmap;
    void AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                   DrawingMode mode) override
    {
        colours.push_back(color);
        RDrawerToRBitmap::AlphaMask(dest, mask, sourcePosition, color, mode);
    }
    void AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment,
                        const RColor& color, DrawingMode mode) override
    {
        colours.push_back(color);
        RDrawerToRBitmap::AlignedTextOut(font, rect, text, alignment, color, mode);
    }
    std::vector<RColor> colours;
};

// The first opaque style colour whose luminance is on the asked side of 128.
int32_t StyleColourOfLuminance(RDrawer& drawer, bool bright)
{
    for (int32_t n = 0; n < 64; ++n) {
        RColor c;
        drawer.GetStyleColor(c, n);
        const int32_t luminance = (19595 * c.red + 38469 * c.green + 7471 * c.blue) >> 16;
        if (c.alpha > 0 && (bright ? luminance >= 160 : luminance < 100))
            return n;
    }
    ADD_FAILURE() << "no style colour of that luminance";
    return 1;
}

}  // namespace

// Labels are black over bright bars and white over dark ones, in both orientations.
TEST(RHarmonicsGraphsTest, LabelColourFollowsTheBarsLuminance)
{
    for (const uint8_t options : {uint8_t(RBarValueLayer::kHorizontal), uint8_t(0)})
        for (const bool bright : {true, false}) {
            SCOPED_TRACE(testing::Message() << "options " << int(options) << (bright ? " bright" : " dark"));
            HarmonicsTree t;
            t.layer.LayerOptions = options;
            RTest::LayerCanvasOf<LabelSpy> canvas(*t.editor);
            t.layer.BarColourNumber = t.layer.OctaveColourNumber =
                StyleColourOfLuminance(canvas.drawer, bright);
            t.layer.Paint(*t.editor, canvas.drawer);
            ASSERT_EQ(canvas.drawer.colours.size(), 5u);
            for (const RColor c : canvas.drawer.colours) {
                const uint8_t shade = bright ? 0 : 255;
                EXPECT_EQ(RColor::FromRGB(c.red, c.green, c.blue, 255),
                          RColor::FromRGB(shade, shade, shade, 255));
            }
        }
}

TEST(RHarmonicsGraphsTest, LabelsOfTheOctaves)
{
    const struct {
        int32_t index;
        const char16_t* label;
    } cases[] = {{0, u"Fundamental"}, {1, u"+1 oct"},  {2, u""},  {3, u"+2 oct"},  {5, u""},
                 {7, u"+3 oct"},      {15, u"+4 oct"}, {16, u""}, {255, u"+8 oct"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(RHarmonicsLayer::GetLabel(c.index), RString(c.label));
        EXPECT_EQ(RHarmonicsLayer::IsOctave(c.index), RString(c.label).GetLength() > 0);
    }
}

// Octave harmonics get a band over the whole level axis; the labels of upright bars come from
// one cached mask per labelled harmonic, re-rendered in place when a text no longer matches.
TEST(RHarmonicsGraphsTest, OctaveBandsAndTheLabelCache)
{
    HarmonicsTree t;
    RTest::LayerCanvas canvas(*t.editor);
    t.layer.Paint(*t.editor, canvas.drawer);
    // 379 pixels for 16 bars: bar i covers x 11 + trunc(i x 23.6875) ...; the band of harmonic 4
    // (index 3) is lit above its bar, harmonic 3 (index 2) is dark there.
    const int32_t top = 12;
    EXPECT_TRUE(canvas.Lit(11 + 3 * 379 / 16 + 10, top)) << "band of an octave harmonic";
    EXPECT_FALSE(canvas.Lit(11 + 2 * 379 / 16 + 10, top)) << "no band elsewhere";
    EXPECT_TRUE(canvas.Lit(11 + 2 * 379 / 16 + 10, 200)) << "its bar";
    ASSERT_EQ(t.layer.LabelCache.GetCount(), 5) << "Fundamental and four octaves";
    RLabelMask* fundamental = t.layer.LabelCache.Find(0);
    ASSERT_NE(fundamental, nullptr);
    EXPECT_EQ(fundamental->Text, RString(u"Fundamental"));
    EXPECT_GT(fundamental->GetHeight(), fundamental->GetWidth()) << "turned upright";

    fundamental->Text = RString(u"FUNDAMENTAL");
    t.layer.Paint(*t.editor, canvas.drawer);
    EXPECT_EQ(t.layer.LabelCache.Find(0), fundamental);
    EXPECT_EQ(fundamental->Text, RString(u"FUNDAMENTAL")) << "compared without regard to case";
    fundamental->Text = RString(u"Other");
    t.layer.Paint(*t.editor, canvas.drawer);
    EXPECT_EQ(t.layer.LabelCache.Find(0), fundamental) << "re-rendered in place";
    EXPECT_EQ(fundamental->Text, RString(u"Fundamental"));
    EXPECT_EQ(t.layer.LabelCache.GetCount(), 5);

    // Sideways bars draw their labels as text.
    HarmonicsTree side;
    side.layer.LayerOptions = RBarValueLayer::kSingleColour;
    RTest::LayerCanvas sideways(*side.editor);
    side.layer.Paint(*side.editor, sideways.drawer);
    EXPECT_EQ(side.layer.LabelCache.GetCount(), 0);
    EXPECT_GT(sideways.CountLit(), 0);

    // One harmonic: only "Fundamental"; a bar under a pixel wide: nothing.
    HarmonicsTree one;
    one.count = 1;
    RTest::LayerCanvas single(*one.editor);
    one.layer.Paint(*one.editor, single.drawer);
    EXPECT_EQ(one.layer.LabelCache.GetCount(), 1);
    one.count = 400;
    RTest::LayerCanvas none(*one.editor);
    one.layer.Paint(*one.editor, none.drawer);
    EXPECT_EQ(none.CountLit(), 0);
}

// The shared gestures on float levels: a drag, a Ctrl trim, a Ctrl + right reset; each edit
// reports once; no harmonics use no event.
TEST(RHarmonicsGraphsTest, EditsReportOncePerEdit)
{
    HarmonicsTree t;
    const auto at = [](int32_t i, double v) {
        return RPoint{10 + int32_t(380 * (i + 0.5) / 16), 210 - int32_t(200 * v)};
    };
    t.Send(t.layer, kLeftPress, at(2, 0.25));
    t.Send(t.layer, kMouseMove, at(3, 0.75));
    t.Send(t.layer, kLeftRelease, at(3, 0.75));
    EXPECT_EQ(t.levels[2], 0.25f);
    EXPECT_EQ(t.levels[3], 0.75f);
    EXPECT_EQ(t.counter.edits, (std::vector<int32_t>{2, 3}));
    t.Send(t.layer, kLeftPress, at(5, 0.5), kKeyCtrl);
    t.Send(t.layer, kMouseMove, {at(5, 0.5).x, at(5, 0.5).y - 100}, kKeyCtrl);
    t.Send(t.layer, kLeftRelease, at(5, 0.5));
    EXPECT_FLOAT_EQ(t.levels[5], 0.6f);
    t.Send(t.layer, kRightPress, at(7, 0.5), kKeyCtrl);
    EXPECT_EQ(t.levels[7], 0.0f);
    EXPECT_EQ(t.counter.edits, (std::vector<int32_t>{2, 3, 5, 7}));
    t.count = 0;
    EXPECT_EQ(t.Send(t.layer, kLeftPress, at(0, 0.5)), 0);
}

// The menu of a right press on a harmonic, through the bar layers' shared gestures: "Default
// value" resets that harmonic and reports it, "Help" only with a help text; the menu's modal loop
// takes the button's release, so later moves open no second menu.
TEST(RHarmonicsGraphsTest, TheMenuResetsAHarmonicAndOpensOncePerRightPress)
{
    struct MenuLog {
        static int32_t Present(const RPopupMenuRequest& request)
        {
            std::string texts;
            for (const RPopupMenuItem& item : *request.items)
                texts += item.content->GetText().ToUTF8String() + ";";
            opened().push_back(texts);
            return answer();
        }
        static std::vector<std::string>& opened()
        {
            static std::vector<std::string> list;
            return list;
        }
        static int32_t& answer()
        {
            static int32_t value = -1;
            return value;
        }
    };
    MenuLog::opened().clear();
    const RPopupMenuPresenter previous = SetPopupMenuPresenter(&MenuLog::Present);
    HarmonicsTree t;
    const auto at = [](int32_t i, double v) {
        return RPoint{10 + int32_t(380 * (i + 0.5) / 16), 210 - int32_t(200 * v)};
    };
    MenuLog::answer() = 1;  // "Default value"
    t.levels[4] = 0.75f;
    EXPECT_EQ(t.Send(t.layer, kRightPress, at(4, 0.5)), 1);
    EXPECT_EQ(t.levels[4], 0.0f);
    EXPECT_EQ(t.counter.edits, std::vector<int32_t>{4});
    for (int32_t i = 0; i < 3; ++i)
        t.Send(t.layer, kMouseMove, {at(4, 0.5).x + i, at(4, 0.5).y});
    ASSERT_EQ(MenuLog::opened(), std::vector<std::string>{"Default value;"}) << "one menu per right press";

    t.editor->SetHelpText(RString(u"Harmonics."));
    MenuLog::answer() = -1;
    t.levels[6] = 0.75f;
    t.Send(t.layer, kRightPress, at(6, 0.5));
    EXPECT_EQ(MenuLog::opened().back(), "Default value;Help;");
    EXPECT_EQ(t.levels[6], 0.75f) << "closed without a choice: unchanged";
    EXPECT_EQ(MenuLog::opened().size(), 2u);
    SetPopupMenuPresenter(previous);
}

// The record dies before its graphs (the layers leave them) or after them (the graphs let go
// of the layers); ASan watches both.
TEST(RHarmonicsGraphsTest, TeardownInEitherOrder)
{
    float magnitudes[8] = {1, 0.5f}, phases[8] = {};
    int32_t count = 8;
    for (const bool graphsFirst : {false, true}) {
        SCOPED_TRACE(graphsFirst);
        RTest::GraphLayerEditor tree;
        auto phasesGraph = new RGraphEditor(tree.window, RString(u"Phases"));
        auto graphs = std::make_unique<RHarmonicsGraphs>();
        graphs->MagnitudesGraph = tree.editor;
        graphs->PhasesGraph = phasesGraph;
        graphs->MagnitudesLayer.Values = magnitudes;
        graphs->PhasesLayer.Values = phases;
        graphs->MagnitudesLayer.Count = graphs->PhasesLayer.Count = &count;
        tree.editor->AddLayer(&graphs->MagnitudesLayer, true);
        phasesGraph->AddLayer(&graphs->PhasesLayer, true);
        graphs->HarmonicAxis.SetupSteps(1, count + 1, 1);
        tree.editor->XAxis = phasesGraph->XAxis = &graphs->HarmonicAxis;
        RTest::LayerCanvas canvas(*tree.editor);
        graphs->MagnitudesLayer.Paint(*tree.editor, canvas.drawer);
        if (graphsFirst) {
            tree.editor->XAxis = phasesGraph->XAxis = nullptr;
            delete phasesGraph;
            delete tree.editor;
            tree.editor = nullptr;
            EXPECT_EQ(graphs->MagnitudesLayer.Editor, nullptr);
            graphs.reset();
        } else {
            tree.editor->XAxis = phasesGraph->XAxis = nullptr;
            graphs.reset();
            EXPECT_EQ(tree.editor->GetLayerCount(), 0);
            EXPECT_EQ(phasesGraph->GetLayerCount(), 0);
        }
    }
}
