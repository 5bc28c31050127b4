#include "gui/styles/RTexturedStyle.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "gui/window/RFakeWindowService.h"
#include "io/RXmlElement.h"

namespace {

// A style whose element table the test can fill.
struct TableStyle : RStyle {
    void SetElementByte(int32_t type, uint8_t value) { elementBytes[type] = value; }
};

TEST(StyleSmallOperationsTest, ElementByteZeroPairAndHalfAlpha)
{
    TableStyle style;
    style.SetElementByte(5, 0x2A);
    RControl control;
    control.ControlType = 5;
    EXPECT_EQ(style.GetElementByte(control), 0x2A);
    for (const int32_t type : {-1, 0, RStyle::kElementCount, 1000}) {
        control.ControlType = type;
        EXPECT_EQ(style.GetElementByte(control), 0) << type;
    }
    int32_t first = 7, second = 9;
    style.GetZeroPair(first, second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(&style.GetScaledStyle(control), &style);
    EXPECT_EQ(style.GetDescriptor(), nullptr);

    struct AlphaStyle : RStyle {
        uint8_t alpha = 0;
        RColor GetBaseColor(const RControl&) const override { return RColor::FromRGB(1, 2, 3, alpha); }
    } alphaStyle;
    for (const auto& [alpha, half] : {std::pair{255, 128}, {0, 0}, {1, 1}, {2, 1}, {3, 2}}) {
        alphaStyle.alpha = static_cast<uint8_t>(alpha);
        const RColor color = alphaStyle.GetHalfAlphaBaseColor(control);
        EXPECT_EQ(color.alpha, half) << alpha;
        EXPECT_EQ(color.red, 1);
    }
}

TEST(TexturedStyleTest, DescriptorAndFreshClone)
{
    RTexturedStyle style;
    const RStyleDescriptor* descriptor = style.GetDescriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->kind, 0);
    EXPECT_EQ(descriptor->flags, 1);
    EXPECT_EQ(descriptor->className, RString("RTexturedStyle"));
    EXPECT_EQ(descriptor->description, RString("Universal textured style using XML definition"));

    RXmlElement configuration(RString("StyleConfiguration"));
    configuration.SetAttribute("Resize", RVariant()).SetDouble(1.5);
    configuration.SetAttribute("Style", RVariant()).SetString(RString("Neon"));
    style.LoadStyle(configuration);
    std::unique_ptr<RStyle> clone(style.CloneStyle());
    ASSERT_NE(dynamic_cast<RTexturedStyle*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetZoom(), 1.0);  // a default style, not a copy
    EXPECT_FALSE(clone->MatchesSettings(configuration));
}

TEST(TexturedStyleTest, OneVariantPerDpiScale)
{
    RFakeWindowService service;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    RTexturedStyle style;
    RXmlElement configuration(RString("StyleConfiguration"));
    configuration.SetAttribute("Resize", RVariant()).SetDouble(1.25);
    style.LoadStyle(configuration);

    // Without a native window, or on an unscaled screen, the style itself.
    service.dpiScale = 2.0;
    EXPECT_EQ(&style.GetScaledStyle(*window), &style);
    service.Open(window.get());
    service.dpiScale = 1.0;
    EXPECT_EQ(&style.GetScaledStyle(*window), &style);

    service.dpiScale = 2.0;
    RStyle& scaled = style.GetScaledStyle(*window);
    EXPECT_NE(&scaled, &style);
    EXPECT_DOUBLE_EQ(scaled.GetZoom(), 2.5);
    EXPECT_EQ(&style.GetScaledStyle(*window), &scaled);
    service.dpiScale = 1.5;
    EXPECT_DOUBLE_EQ(style.GetScaledStyle(*window).GetZoom(), 1.875);
    service.dpiScale = 2.0;
    EXPECT_EQ(&style.GetScaledStyle(*window), &scaled);
    // A nonsense scale falls back to the style itself.
    service.dpiScale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(&style.GetScaledStyle(*window), &style);
}

}  // namespace
