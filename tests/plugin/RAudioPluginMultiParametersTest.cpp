// The multi-parameters a plug-in makes for itself: their count, indices, marks and host entries,
// none for a basic module, and the whole-state round trip of their values and links.

#include <gtest/gtest.h>

#include <string>

#include "RTestPlugin.h"
#include "io/RXmlElement.h"
#include "plugin/links/RMultiParameter.h"

namespace {

// Builds plug-ins with a chosen number of self-made multi-parameters and checks what
// initialisation leaves behind: the list, the owned storage, the marks, and the names the host
// sees. The helper class fixes count and basic flag before it initialises, then gives the tests a
// multi-parameter by position or a host parameter by name. The last test stores one plug-in's
// state in an element and loads it into a second of the same count, so a changed value in the
// second has come through the element.
class RMultiOwningPlugin : public RPluginTest::RTestPlugin
{
public:
    explicit RMultiOwningPlugin(int32_t count, bool basic = false)
    {
        multiParameterCount = count;
        basicModule = basic;
        InitializePlugin();
    }
    RMultiParameter& M(int32_t k) { return *AsMultiParameter(multiParameters[k]); }
    int32_t IndexOf(const std::string& name)
    {
        // The first match wins; -1 for no match is what the count test relies on to show that a
        // name is absent.
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            if (GetHostParameterName(i, true).ToUTF8String() == name)
                return i;
        return -1;
    }
};

}  // namespace

TEST(RAudioPluginMultiParametersTest, APlugInMakesItsCountWithIndicesMarksAndHostEntries)
{
    struct RCountCase
    {
        int32_t count;
        uint8_t marks;
    };
    constexpr uint8_t kHas = RAudioPlugin::kHasMultiParameters;
    constexpr uint8_t kMany = RAudioPlugin::kManyMultiParameters;
    constexpr uint8_t kVeryMany = RAudioPlugin::kVeryManyMultiParameters;
    // The counts sit on both sides of each threshold: 15 to 16 adds kMany, 31 to 32 adds
    // kVeryMany. A count of 0 still carries kHas.
    for (const RCountCase& c : {RCountCase{0, kHas}, RCountCase{4, kHas}, RCountCase{15, kHas},
                                RCountCase{16, kHas | kMany}, RCountCase{31, kHas | kMany},
                                RCountCase{32, kHas | kMany | kVeryMany}})
    {
        SCOPED_TRACE(c.count);
        RMultiOwningPlugin plugin(c.count);
        ASSERT_EQ(plugin.multiParameters.GetCount(), c.count);
        EXPECT_EQ(plugin.ownedMultiParameters.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(plugin.multiParameterMarks, c.marks);
        for (int32_t k = 0; k < c.count; ++k)
        {
            EXPECT_EQ(plugin.M(k).GetIndex(), k);
            // Names count from one, indices from zero: with a count of 4, index 3 is "Param 4" and
            // "Param 5" must be missing.
            EXPECT_GE(plugin.IndexOf("Param " + std::to_string(k + 1)), 0) << k;
        }
        EXPECT_EQ(plugin.IndexOf("Param " + std::to_string(c.count + 1)), -1);
    }

    // A basic module (a catalogue variant) makes none, and no second initialisation adds more.
    RMultiOwningPlugin basic(8, true);
    EXPECT_EQ(basic.multiParameters.GetCount(), 0);
    EXPECT_EQ(basic.multiParameterMarks, 0);
    RMultiOwningPlugin twice(3);
    twice.PostCreateParameters();
    EXPECT_EQ(twice.multiParameters.GetCount(), 3);
}

TEST(RAudioPluginMultiParametersTest, ValuesAndLinksSurviveAWholeStateRoundTrip)
{
    RMultiOwningPlugin plugin(4);
    RMultiParameter& source = plugin.M(2);
    source.valueParameter.SetNormalizedValue(0.8);
    RMultiParameterLink& link = *source.AddBankLink();
    link.parameterName = "Band 2 - Gain";
    link.ResolveTarget();
    RXmlElement state("Testsettings");
    plugin.StoreLock(RStorer{1, &state});

    RMultiOwningPlugin fresh(4);
    fresh.StoreLock(RStorer{0, &state});
    RMultiParameter& loaded = fresh.M(2);
    EXPECT_NEAR(loaded.valueParameter.GetNormalizedValue(), 0.8, 1e-9);
    ASSERT_EQ(loaded.GetLinkCount(), 1);
    EXPECT_EQ(loaded.GetLink(0)->parameterName.ToUTF8String(), "Band 2 - Gain");
    // The test does not call ResolveTarget on the loaded link, so the load itself has to turn the
    // stored name into an index.
    EXPECT_EQ(loaded.GetLink(0)->targetIndex, fresh.IndexOf("Band 2 - Gain"));
    EXPECT_EQ(fresh.M(1).GetLinkCount(), 0);
    EXPECT_TRUE(fresh.IsParameterLinked(&fresh.gain2));
    EXPECT_FALSE(fresh.IsParameterLinked(&fresh.gain1));
}
