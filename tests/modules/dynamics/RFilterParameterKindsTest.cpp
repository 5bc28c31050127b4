/*
 * Checks the text side of two filter parameters and the relay that announces a plug-in change.
 * Frequencies are held as log10 of hertz and quality as a width from 0 to 1, so the tests go from
 * value to text and from text to normalised value, including text out of range or unreadable.
 */
#include "modules/dynamics/RFilterParameterKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/RValueFormatting.h"
#include "modules/dynamics/REqBandPoint.h"
#include "modules/dynamics/RPluginChangeRelay.h"

namespace {

std::string Text(const RString& s)
{
    return s.ToUTF8String();
}

TEST(FilterParameterKindsTest, LogFrequencyTexts)
{
    // The value 3.0 is log10(1000), hence the text for 1000 Hz.
    RLogFrequencyValue v(nullptr, std::log10(20.0), std::log10(20000.0), 3.0);
    EXPECT_EQ(Text(v.FormatValue()), Text(FormatFrequency(1000.0)));
    EXPECT_EQ(Text(v.FormatNormalized(v.GetNormalizedOf(3.0))), Text(FormatFrequency(1000.0)));
    EXPECT_NEAR(v.Denormalize(v.ParseNormalized(RString::Literal("2 kHz"))), std::log10(2000.0), 1e-12);
    EXPECT_NEAR(v.Denormalize(v.ParseNormalized(RString::Literal("440"))), std::log10(440.0), 1e-12);
    // Zero and negative numbers have no logarithm; like unreadable text they give normalised 0
    // instead of an error.
    for (const char* text : {"0", "-5", "", "abc"})
        EXPECT_EQ(v.ParseNormalized(RString::Literal(text)), 0.0) << '"' << text << '"';
}

TEST(FilterParameterKindsTest, QualityTexts)
{
    RQualityValue v(nullptr, 0.0, 1.0, 0.8746168546108438);
    EXPECT_EQ(Text(v.FormatValue()), "0.71");
    EXPECT_EQ(Text(v.FormatNormalized(0.0)), "20.00");
    EXPECT_EQ(Text(v.FormatNormalized(1.0)), "0.05");
    // Here q is first limited to 0.05..20, so 25 and 40 both give width 0; 10 gives (10 /
    // 19.95)^4, about 0.063.
    struct Case { const char* text; double width; };
    for (const Case c : {Case{"20", 0.0}, Case{"0.05", 1.0}, Case{"25", 0.0}, Case{"40", 0.0}, Case{"0.01", 1.0},
                         Case{"10", std::pow(10.0 / 19.95, 4.0)}}) {
        EXPECT_NEAR(v.ParseNormalized(RString::Literal(c.text)), c.width, 1e-12) << c.text;
    }
    // Text and back.
    for (const double w : {0.1, 0.5, 0.9})
        EXPECT_NEAR(v.ParseNormalized(RString::FromDouble(WidthToFilterQ(w), 12)), w, 1e-9);
}

TEST(FilterParameterKindsTest, PluginChangeRelayFiresAtOnce)
{
    struct Plugin : REventReceiver {
        int calls = 0;
        RPluginChange last;
        void On(const RPluginChange& change)
        {
            ++calls;
            last = change;
        }
    } plugin;
    REvent<RPluginChange> changed;
    changed.Connect(&plugin, &Plugin::On);
    NotifyPluginChanged(changed);
    EXPECT_EQ(plugin.calls, 1);
    EXPECT_EQ(plugin.last.first, 0);
    EXPECT_EQ(plugin.last.second, 0);
    EXPECT_EQ(plugin.last.third, 1);
    // Nothing is left queued: the receiver has already run inside the notify call.
    EXPECT_EQ(changed.GetQueuedCount(), 0);
}

}  // namespace
