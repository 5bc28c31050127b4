/*
 * Checks which attributes the dynamics settings and the processor write, and what a load makes of
 * present, missing and oddly spelt ones. Saving and loading go through the same Store call: the
 * first member of the RStorer, 1 or 0, picks the direction and the element it points at carries
 * the data. Each save gets a fresh element, so the attributes found there come from that one call.
 */
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/dynamics/RDynamicsSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/RXmlElement.h"

namespace {

RStorer Saving(RXmlElement& element)
{
    return RStorer{1, &element};
}

RStorer Loading(RXmlElement& element)
{
    return RStorer{0, &element};
}

// Names come back in list order, so comparing them with a vector also fixes the order in which
// Store writes its keys.
std::vector<std::string> AttributeNames(const RXmlElement& element)
{
    std::vector<std::string> names;
    for (RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        names.push_back(RString(node->GetName()).ToUTF8String());
    return names;
}

TEST(DynamicsSettingsTest, OnlyKeysAwayFromTheirDefaultsAreWritten)
{
    RDynamicsSettings s;
    RXmlElement initial("s");
    s.Store(Saving(initial));
    // TrueHold is on in a new object, but the value it is compared with on saving is off. It is
    // therefore written although nothing was changed, and vanishes once it is set to false below.
    EXPECT_EQ(AttributeNames(initial), std::vector<std::string>{"TrueHold"});

    s.TrueHold = false;
    RXmlElement table("s");
    s.Store(Saving(table));
    EXPECT_EQ(table.GetAttributeCount(), 0);

    s.AttackTime = 0.005;
    s.ReleaseMinimum = 0.002;
    s.TrueRMS = false;
    s.ReleaseTimeMode = 5;
    s.AttackMode = 7;
    RXmlElement changed("s");
    s.Store(Saving(changed));
    EXPECT_EQ(AttributeNames(changed),
              (std::vector<std::string>{"Attack", "ReleaseMin", "TrueRMS", "ReleaseTimeMode", "AttackMode"}));
    EXPECT_EQ(changed.GetAttributeText("AttackMode").ToUTF8String(), "Custom (logarithmic)");

    // A load of an empty element gives the missing-on-load values, "TrueHold" off among them.
    RDynamicsSettings loaded;
    loaded.AttackTime = 1.0;
    RXmlElement empty("s");
    loaded.Store(Loading(empty));
    EXPECT_EQ(loaded.AttackTime, 0.001);
    EXPECT_FALSE(loaded.TrueHold);
    EXPECT_TRUE(loaded.TrueRMS);
    EXPECT_EQ(loaded.AttackMode, 3);
}

TEST(DynamicsSettingsTest, ChoiceNamesAreReadWholeWithoutRegardToCase)
{
    struct Case { const char* key; const char* text; int expected; };
    // "Linear" must give 0 although it is also the start of "Linear 2", which is 4, so matching a
    // prefix is not enough. Spaces count too: "slowest" gives 0 while "Slow est" gives 3.
    const Case cases[] = {
        {"ReleaseTimeMode", "opto", 5},  {"ReleaseTimeMode", "Linear 2", 4}, {"ReleaseTimeMode", "Linear", 0},
        {"ReleaseTimeMode", "", 0},      {"ReleaseTimeMode", nullptr, 0},    {"AttackMode", "CUSTOM (LOGARITHMIC)", 7},
        {"AttackMode", "Off", 3},        {"AttackMode", "", 3},              {"ReleaseMode", "slowest", 0},
        {"ReleaseMode", "Slow est", 3},
    };
    for (const Case& c : cases) {
        RXmlElement element("s");
        if (c.text) {
            RVariant v;
            v.SetText(c.text);
            element.SetAttribute(c.key, v);
        }
        RDynamicsSettings s;
        // The starting values 2 and 1 are not expected in any case, so a load that left the field
        // untouched would fail.
        s.ReleaseTimeMode = 2;
        s.AttackMode = s.ReleaseMode = 1;
        s.Store(Loading(element));
        const int actual = std::string(c.key) == "ReleaseTimeMode" ? s.ReleaseTimeMode
                           : std::string(c.key) == "AttackMode"    ? s.AttackMode
                                                                   : s.ReleaseMode;
        EXPECT_EQ(actual, c.expected) << c.key << " \"" << (c.text ? c.text : "(missing)") << "\"";
    }
}

TEST(DynamicsSettingsTest, ProcessorKeysAndTheFilterSwitch)
{
    RDynamicsProcessor p;
    p.InitSideChain(nullptr);
    RXmlElement saved("d");
    p.Store(Saving(saved), false);
    // These four keys are written even though the processor still has its initial values.
    EXPECT_EQ(AttributeNames(saved), (std::vector<std::string>{"LinkChannels", "SideChainPlay",
                                                               "SideChainSecondaryChannel", "LookAheadDelay"}));

    // Missing processor keys leave the values; the filter keys are read only when asked.
    RDynamicsProcessor q;
    q.InitSideChain(nullptr);
    q.LinkChannels = 0.3;
    q.LookAheadDelay = 12;
    // Unlike the two values above, this one does not survive a load without its key: it comes back
    // as true.
    q.ProcessorTrueRMS = false;
    RXmlElement element("d");
    RVariant v;
    v.SetDouble(100.0);
    element.SetAttribute("SideChainMinF", v);
    q.Store(Loading(element), false);
    EXPECT_EQ(q.LinkChannels, 0.3);
    EXPECT_EQ(q.LookAheadDelay, 12);
    EXPECT_TRUE(q.ProcessorTrueRMS);
    EXPECT_EQ(q.SideChain.LowerCorner, 20.0);
    q.Store(Loading(element), true);
    EXPECT_EQ(q.SideChain.LowerCorner, 100.0);

    // Not stored: the filter keys stay off the element even when they differ.
    RXmlElement filterOff("d");
    q.SideChain.Store(Saving(filterOff), false);
    EXPECT_EQ(filterOff.GetAttributeCount(), 0);
    RSideChainFilter defaults;
    RXmlElement empty("d");
    defaults.Store(Saving(empty), true);
    EXPECT_EQ(empty.GetAttributeCount(), 0);
    EXPECT_EQ(empty.GetSubItemCount(), 0);
}

}  // namespace
