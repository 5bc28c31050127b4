// A titled check box: its caption is the rich text of a bold title and a paragraph, placed left
// and centred, and it keeps its letter case where the style turns labels to upper case.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/controls/RTitledCheckBox.h"
#include "gui/window/RControlContent.h"

namespace {

// The test never holds the rich text object that the factory makes, so each instance writes its
// markup here and the latest call wins.
std::string lastMarkup;

// Reports no elements and zero sizes, so measuring and painting find nothing to do and need no
// fonts. A clone starts fresh because the instance itself holds no state.
struct RecordingRichText : RRichText {
    std::unique_ptr<RRichText> Clone() const override { return std::make_unique<RecordingRichText>(); }
    void SetMarkup(const RString& markup) override { lastMarkup = markup.ToUTF8String(); }
    void SetSingleLine(bool) override {}
    bool IsMultiLine() const override { return true; }
    int32_t GetElementCount() const override { return 0; }
    void GetElementSize(int32_t, RDrawer&, int32_t, int32_t& width, int32_t& height) override
    {
        width = height = 0;
    }
    int32_t GetElementMinWidth(int32_t, RDrawer&, int32_t) override { return 0; }
    int32_t GetElementHeightForWidth(int32_t, RDrawer&, int32_t, int32_t, int32_t& outWidth) override
    {
        outWidth = 0;
        return 0;
    }
    void PaintElement(int32_t, RDrawer&, const RRect&, int32_t, RColor) override {}
};

std::unique_ptr<RRichText> MakeRecording()
{
    return std::make_unique<RecordingRichText>();
}

TEST(TitledCheckBox, BoldTitleAndParagraphInTheirOwnCase)
{
    // The factory is shared by all contents, so it is replaced just while the box builds its
    // caption and put back right after. Without that, later tests in the same program would get
    // the recording text too.
    const auto previous = RControlContent::SetRichTextFactory(&MakeRecording);
    RControl parent;
    // The box works on this byte through its address: the 1 is read as its state, and Toggle
    // writes 0 back.
    uint8_t flag = 1;
    auto* box = new RTitledCheckBox(
        &parent, RString("DrawingMode"), RString("Drawing mode"),
        RString("Drawing mode hides smoothing and curvatures and lets you draw the shape."), &flag);
    RControlContent::SetRichTextFactory(previous);

    EXPECT_EQ(
        lastMarkup,
        "<b>Drawing mode</b><p>Drawing mode hides smoothing and curvatures and lets you draw the shape.");
    ASSERT_TRUE(box->content);
    EXPECT_NE(box->content->GetRichText(), nullptr);
    EXPECT_EQ(box->content->alignment, 1);  // "left,center"
    EXPECT_FALSE(box->Has(RControl::UpperCase));
    EXPECT_EQ(box->GetState(), 1);
    box->Toggle();
    EXPECT_EQ(flag, 0);
}

}  // namespace
