#pragma once

// Checks that a textured-style window shows its whole title: the caption panel's text area is at
// least as wide as the title measured in the caption font, and in a screenshot of the window the
// title's last glyph is drawn, inside the text area, in the caption's text colour (captions of
// the built-in style are white on a dark strip).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "gui/draw/RFont.h"
#include "gui/styles/RCaptionPanel.h"
#include "gui/styles/RStyleRecords.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControl.h"
#include "support/RWindowCapture.h"

namespace RTest {

// Near white: the built-in style's caption text over its dark strip.
inline bool IsCaptionInk(uint32_t pixel)
{
    const int32_t r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    return std::min({r, g, b}) >= 200;
}

// `at` (x, y) gives the window's pixel as 0xRRGGBB.
template <typename At>
void ExpectCaptionFits(RControl& window, int32_t imageWidth, int32_t imageHeight, At at)
{
    SCOPED_TRACE("caption \"" + window.CaptionText.ToUTF8String() + "\"");
    auto* style = dynamic_cast<RTexturedStyle*>(&window.GetStyles());
    ASSERT_NE(style, nullptr);
    const RStyleCaption* record = style->GetCaptionRecord(window.ControlType, window.CaptionType);
    ASSERT_NE(record, nullptr);
    auto* holder = static_cast<RCaptionPanelHolder*>(window.FindAttachment(kCaptionPanelTag));
    ASSERT_TRUE(holder && holder->panel);
    const RControl& panel = *holder->panel;
    const RControl& area = *holder->panel->placeholder;
    RFont& font = style->GetFont(record->captionFont, nullptr);
    const RString& title = window.CaptionText;
    ASSERT_GT(title.GetLength(), 0);
    const int32_t width = font.GetTextWidth(title);
    EXPECT_GE(area.Size.x, width) << "the text area is narrower than the title";
    // Where the title is painted (the caption painter's rule): the area, narrowed from both sides
    // when the style centres the text.
    const int32_t left = window.WindowPosition.x + panel.Position.x + area.Position.x;
    int32_t textLeft = left;
    if (record->centerText && width < area.Size.x)
        textLeft += (area.Size.x - width) / 2;
    const int32_t last = font.GetAdvance(title[title.GetLength() - 1]);
    const int32_t top = window.WindowPosition.y + panel.Position.y + area.Position.y + record->captionTextOffset;
    int32_t inkInLast = 0;
    for (int32_t y = std::max(0, top); y < std::min(imageHeight, top + area.Size.y); ++y)
        for (int32_t x = std::max(0, textLeft + width - last); x < std::min(imageWidth, textLeft + width); ++x)
            inkInLast += IsCaptionInk(at(x, y)) ? 1 : 0;
    EXPECT_GT(inkInLast, 0) << "no ink in the title's last glyph (columns " << textLeft + width - last << " to "
                            << textLeft + width - 1 << ")";
    EXPECT_LE(textLeft + width, left + area.Size.x) << "the title runs past its area";
}

inline void ExpectCaptionFits(RControl& window, const RWindowImage& image)
{
    ExpectCaptionFits(window, image.width, image.height, [&](int32_t x, int32_t y) { return image.At(x, y); });
}

}  // namespace RTest
