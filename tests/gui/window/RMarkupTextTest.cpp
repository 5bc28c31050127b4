// A markup text laid out in controls of the built-in style. Rich-text sizes that stand at the
// int32 limit (huge attribute values) stay there when the content's borders, the style's frames
// and the layouts add to them; the other axis measures as the same markup of ordinary size.

#include <gtest/gtest.h>

#include <climits>

#include "RBitmapWindowService.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RWindowPainter.h"

namespace {

struct LaidOut {
    RPoint text;        // the markup text's minimal size
    RPoint stacked;     // a window stacking two of them
    RPoint clientSize;  // the size the markup text gets as a window's client
};

LaidOut LayOut(RTexturedStyle& style, const char* markup)
{
    LaidOut out;
    RControl root;
    root.Set(RControl::IsRoot, true);
    {
        RControl window(&root, RString("Stack"));
        window.Style = &style;
        window.ControlType = int32_t(RStyleElementType::Window);
        auto* stack = new RStackLayout(&window, 0);
        RMarkupText* texts[2];
        for (RMarkupText*& text : texts) {
            text = new RMarkupText(&window, RString(markup));
            text->ControlType = int32_t(RStyleElementType::Panel);
            stack->AddItem(text);
        }
        window.ComputeMinimalSize();
        out.text = texts[0]->MinimalSize;
        out.stacked = window.MinimalSize;
    }
    RControl window(&root, RString("Client"));
    window.Style = &style;
    window.ControlType = int32_t(RStyleElementType::Window);
    auto* text = new RMarkupText(&window, RString(markup));
    window.SetClientControl(text);
    window.ComputeMinimalSize();
    window.Size = window.MinimalSize;
    window.Set(RControl::LayoutEnabled, true);
    window.LayoutTree();
    out.clientSize = text->Size;
    return out;
}

TEST(RMarkupTextTest, SizesAtTheInt32LimitStayThereThroughBordersFramesAndLayouts)
{
    RStyleTest::ReadyStyle style(RStyleTest::BuiltInLibrary());
    const struct {
        const char* markup;
        const char* ordinary;
        bool wide, tall;
    } cases[] = {
        {"<hline hspace=2000000000>", "<hline>", true, false},  // the 26-byte caption
        {"<hline vspace=2000000000>", "<hline>", false, true},
        {"<p>x</p><hline vspace=1100000000>", "<p>x</p><hline>", false, true},
        {"<tr><td padding=30000 border=30000><hline hspace=2000000000></td></tr>",
         "<tr><td padding=30000 border=30000><hline></td></tr>", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        const LaidOut huge = LayOut(style, c.markup), plain = LayOut(style, c.ordinary);
        ASSERT_GT(plain.text.x, 0);
        ASSERT_LT(plain.stacked.y, INT32_MAX);
        EXPECT_EQ(huge.text.x, c.wide ? INT32_MAX : plain.text.x);
        EXPECT_EQ(huge.text.y, c.tall ? INT32_MAX : plain.text.y);
        EXPECT_EQ(huge.stacked.x, c.wide ? INT32_MAX : plain.stacked.x);
        EXPECT_EQ(huge.stacked.y, c.tall ? INT32_MAX : plain.stacked.y);
        EXPECT_GE(huge.clientSize.x, 0);
        EXPECT_GE(huge.clientSize.y, 0);
    }
}

// The same pages painted by a window's painter with the text away from the window's corner, at
// an ordinary size and at its measured one (the int32 limit), the whole window repainted and only
// the text's dirty rectangle: the painter's clip and the offset drawer add the text's position to
// rectangles of the page that stand at the limit. Nothing lands outside the text's part of the
// window.
TEST(RMarkupTextTest, PagesAtTheInt32LimitPaintInAWindowAtTheTextsPosition)
{
    RStyleTest::ReadyStyle style(RStyleTest::BuiltInLibrary());
    const char* const markups[] = {"<hline hspace=2000000000>", "<hline vspace=2000000000>",
                                   "<p>x</p><hline vspace=1100000000>",
                                   "<tr><td padding=30000 border=30000><hline hspace=2000000000></td></tr>"};
    for (const char* markup : markups)
        for (const bool measured : {false, true})
            for (const bool repaintAll : {true, false}) {
                SCOPED_TRACE(testing::Message() << markup << (measured ? " at its measured size" : "")
                                                << (repaintAll ? ", whole window" : ", dirty rectangle"));
                RTest::RBitmapWindowService service(160, 100);
                RControl root;
                root.Set(RControl::IsRoot, true);
                RControl window(&root, RString("Window"));
                window.Style = &style;
                window.ControlType = 0;  // paints nothing: every lit pixel is the text's
                window.Size = {160, 100};
                window.Set(RControl::NoResizabilityClamp, true);
                window.Set(RControl::AutoSize, false);
                window.Set(RControl::RepaintAll, repaintAll);
                service.Open(&window);
                window.WindowDrawer = std::make_unique<RWindowPainter>();
                auto* text = new RMarkupText(&window, RString(markup));
                text->ControlType = int32_t(RStyleElementType::Panel);
                window.ComputeMinimalSize();
                text->Position = {10, 12};
                text->Size = measured ? text->MinimalSize : RPoint{120, 70};
                window.Set(RControl::LayoutEnabled, true);
                window.LayoutTree();
                ASSERT_EQ(text->WindowPosition, (RPoint{10, 12}));
                if (measured) {
                    ASSERT_TRUE(text->Size.x == INT32_MAX || text->Size.y == INT32_MAX);
                }
                service.bitmap.Fill(RTest::kOpaqueBlack);
                text->InvalidateAll();
                window.PerformPaintDispatch();
                int32_t outside = 0;
                for (int32_t y = 0; y < 100; ++y)
                    for (int32_t x = 0; x < 160; ++x)
                        if ((x < 10 || y < 12 || (!measured && (x > 129 || y > 81))) &&
                            !(service.bitmap.PixelAt(x, y) == RTest::kOpaqueBlack))
                            ++outside;
                EXPECT_EQ(outside, 0);
            }
}

}  // namespace
