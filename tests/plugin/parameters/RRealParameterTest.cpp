/*
 * Checks that a parameter keeps two values apart: the edited one and the applied one that
 * processing reads. Edits wait on the first side until an apply call copies them across, and the
 * ramped kind then hands the change out as a start and a step. Loading from a settings tree moves
 * both sides at once. Later tests cover links that borrow a target's units, and integer rounding,
 * events and random draws. The real parameters go through SetupRange first, since the tests rely
 * on the default it leaves on both sides.
 */
#include "plugin/parameters/RRealParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/RAllocationCounter.h"
#include "RParameterTestTools.h"
#include "core/RException.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "plugin/parameters/RValueKinds.h"

using namespace RParameterTest;

namespace {

// Range and default are in place before Setup runs. Afterwards the applied value and the ramp
// start both equal the default, which the ramp tests use as their starting level.
template <class P>
void SetupRange(P& p, double minimum, double maximum, double defaultValue, const char* name = "Gain")
{
    p.GetValue().SetRange(minimum, maximum);
    p.GetValue().SetDefault(defaultValue);
    p.Setup(nullptr, RString(name), RString(), RString());
}

}  // namespace

TEST(RRealParameterTest, ParameterAndAppliedValues)
{
    RRealParameterPlain p;
    SetupRange(p, -24.0, 24.0, 6.0);
    EXPECT_FALSE(p.ParameterFlagsA & RParameterFlags::kDiscrete);
    EXPECT_EQ(p.GetAppliedValue(), 6.0);
    EXPECT_EQ(p.GetRampStart(), 6.0);
    EXPECT_TRUE(p.appliedChanged);
    // The default's position in the range: (6 + 24) / 48 = 0.625.
    EXPECT_DOUBLE_EQ(p.GetDefaultNormalizedValue(), 0.625);

    double moduleVariable = 0.0;
    p.BindApplied(&moduleVariable);
    // A quarter of the 48 wide range above -24 is -12. The return value tells whether the value
    // moved, so the same position again gives false, and so do NaN and infinity, which leave -12
    // in place.
    EXPECT_TRUE(p.SetNormalizedValue(0.25));
    EXPECT_EQ(p.GetParameterValue(), -12.0);
    EXPECT_EQ(moduleVariable, 0.0);  // the processing side moves only when applied
    EXPECT_FALSE(p.SetNormalizedValue(0.25));
    EXPECT_FALSE(p.SetNormalizedValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(p.SetNormalizedValue(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(p.GetParameterValue(), -12.0);

    // Position 0.5 is 0.0, and it reaches the applied side only. The edited value stays at -12,
    // which is what ApplyImmediately then copies into the bound variable and the ramp start.
    p.ApplyNormalizedValue(0.5);
    EXPECT_EQ(moduleVariable, 0.0);
    EXPECT_DOUBLE_EQ(p.GetAppliedNormalizedValue(), 0.5);
    p.ApplyImmediately();
    EXPECT_EQ(moduleVariable, -12.0);
    EXPECT_EQ(p.GetRampStart(), -12.0);
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 0.25);

    // Both outputs start at 1.0 so that the zeros below prove GetRamp wrote them. The plain kind
    // has no ramp, so it reports false even though the applied value has just moved.
    double start = 1.0, step = 1.0;
    EXPECT_FALSE(p.GetRamp(64, start, step, 1.0));
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(step, 0.0);
    EXPECT_EQ(p.GetUpperLimit(), 1.7e308);
}

TEST(RRealParameterTest, StoreClampsAndLoadsAtOnce)
{
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        RRealParameterPlain p;
        SetupRange(p, -24.0, 24.0, 0.0);
        RXmlElement tree(RTextRef("settings"));
        p.Store(StoreInto(tree), false);
        EXPECT_EQ(tree.GetAttributeCount(), 1);  // default, not written
        // The second argument set to true writes the value even when it equals the default.
        p.Store(StoreInto(tree), true);
        EXPECT_EQ(AttributeText(tree, "#Gain"), "0");
        // -3.25 has an exact binary form, so the round trip can be compared with EXPECT_EQ.
        p.GetValue().SetValue(-3.25);
        p.Store(StoreInto(tree), false);

        auto loaded = RoundTrip(tree, form);
        RRealParameterPlain q;
        SetupRange(q, -24.0, 24.0, 0.0);
        q.Store(LoadFrom(*loaded), false);
        EXPECT_EQ(q.GetParameterValue(), -3.25);
        // No apply call was made on q: loading alone has to set the applied side too.
        EXPECT_EQ(q.GetAppliedValue(), -3.25);
    }

    // Values from a damaged or crafted chunk.
    const struct
    {
        const char* text;
        // Numbers outside the range, infinity included, are clamped, and a comma counts as a
        // decimal separator. The default is 1.0 rather than 0.0 so that two outcomes stay
        // distinct: "nan" falls back to the default, while text without a number reads as 0.
        double expected;
    } cases[] = {{"30", 24.0}, {"-1e308", -24.0}, {"nan", 1.0}, {"inf", 24.0}, {"banana", 0.0}, {"12,5", 12.5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        RRealParameterPlain p;
        SetupRange(p, -24.0, 24.0, 1.0);
        RXmlElement tree(RTextRef("settings"));
        RStorer marker{1, &tree};
        StoreParameterMarker(marker);
        RVariant text;
        text.SetText(RTextRef(c.text));
        tree.SetAttribute(RAttributeKey("#Gain"), text);
        // Cleared so that only the load can set it again. In the "nan" case the value remains 1.0,
        // yet the flag must still be raised.
        p.appliedChanged = false;
        p.Store(LoadFrom(tree), false);
        EXPECT_EQ(p.GetParameterValue(), c.expected);
        EXPECT_EQ(p.GetAppliedValue(), c.expected);
        EXPECT_TRUE(p.appliedChanged);
    }

    RRealParameterPlain p;
    SetupRange(p, -24.0, 24.0, 1.0);
    // This tree gets no marker, and the value sits under "parameterGain" instead of "#Gain". The
    // NaN is held as a double here, so it does not pass through text parsing.
    RXmlElement tree(RTextRef("settings"));
    RVariant notANumber;
    notANumber.SetDouble(std::numeric_limits<double>::quiet_NaN());
    tree.SetAttribute(RAttributeKey("parameterGain"), notANumber);
    p.Store(LoadFrom(tree), false);
    EXPECT_EQ(p.GetParameterValue(), 1.0);
}

TEST(RRealParameterTest, DecibelRampsAndGainFactor)
{
    RRealParameterDecibelRamped q;
    SetupRange(q, -96.0, 24.0, -6.0);  // ramp start -6 dB
    q.SetAppliedValue(0.0);
    double start = 0.0, step = 0.0;
    // The ramp runs in linear gain, not in decibels: from 10^(-6/20) = 0.501187 to 1.0 in 64 steps
    // of about 0.0078. Handing it out uses it up, so the next call returns false with a constant
    // start of 1.0 and step 0.
    ASSERT_TRUE(q.GetRamp(64, start, step, 1.0));
    const double from = std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(start, 0.501187, 1e-6);
    EXPECT_NEAR(start, from, 1e-15);
    EXPECT_NEAR(step, (1.0 - from) / 64.0, 1e-15);
    EXPECT_FALSE(q.GetRamp(64, start, step, 1.0));
    EXPECT_NEAR(start, 1.0, 1e-15);
    EXPECT_EQ(step, 0.0);
    // The last argument scales the result, 1.0 x 0.5, and a length of zero must not lead to a
    // division.
    EXPECT_FALSE(q.GetRamp(0, start, step, 0.5));
    EXPECT_NEAR(start, 0.5, 1e-15);

    q.GetValue().SetValue(0.0);
    // A factor is added in decibels: 20 log10(2) = 6.0206 on top of 0. The applied side follows
    // without a separate apply call.
    EXPECT_TRUE(q.ApplyGainFactor(2.0));
    EXPECT_NEAR(q.GetParameterValue(), 6.0206, 1e-4);
    EXPECT_EQ(q.GetAppliedValue(), q.GetParameterValue());
    q.ApplyGainFactor(0.0);  // a silent factor lands at the floor of the range
    EXPECT_EQ(q.GetParameterValue(), -96.0);

    EXPECT_EQ(Utf8(q.GetValueTextOf(1.0)), "+24.00 dB");
    // (-36 + 96) / 120 = 0.5.
    EXPECT_DOUBLE_EQ(q.ParseNormalizedValue(RString("-36.00 dB")), 0.5);
}

TEST(RRealParameterTest, GetRampAllocatesNothing)
{
    RRealParameterDecibelRamped p;
    SetupRange(p, -96.0, 24.0, -6.0);
    double start = 0.0, step = 0.0;
    // One call before the counter exists, so that any first-use work stays out of the count.
    p.GetRamp(64, start, step, 1.0);
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        // Each pass sets a different target, so GetRamp has a real change to compute each time.
        p.SetAppliedValue(-0.1 * i);
        p.GetRamp(64, start, step, 1.0);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RRealParameterTest, PercentParameter)
{
    RDecimalCommaLocale locale;
    RRealParameterPercent p;
    SetupRange(p, 0.0, 1.0, 0.5, "Mix");
    EXPECT_EQ(Utf8(p.GetValueText()), "50.0%");
    // Small percentages get a second decimal: 0.005 shows as 0.50%, while 0.5 shows as 50.0%.
    EXPECT_EQ(Utf8(p.GetValueTextOf(0.005)), "0.50%");
    EXPECT_DOUBLE_EQ(p.ParseNormalizedValue(RString("25")), 0.25);
}

namespace {

// A link parameter with a target and a lock, as the link records set them.
class RTestLink : public RLinkParameter
{
public:
    RParameter* GetTargetParameter() const override { return target; }
    RLock* GetLinkLock() const override { return lock; }
    RParameter* target = nullptr;
    RLock* lock = nullptr;
};

// A target whose texts ask the link back, as a link that targets its own source would.
class RAskingBack : public RRealParameterPlain
{
public:
    RString GetValueTextOf(double normalized) const override
    {
        // Called while the link is already waiting for this target's text. The answer is kept in
        // inner, which is mutable because this override is const.
        inner = link->GetValueTextOf(normalized);
        return RString("outer");
    }
    RTestLink* link = nullptr;
    mutable RString inner;
};

// Refuses to be taken, to force the link's failure path.
class RBusyLock : public RLock
{
public:
    bool Lock(bool, bool, bool) override { return false; }
    void Unlock(bool) override {}
};

}  // namespace

TEST(RRealParameterTest, LinkParameterShowsTheTargetsUnits)
{
    RDecimalCommaLocale locale;
    RTestLink link;
    SetupRange(link, 0.0, 1.0, 0.0, "Value");
    // Without a target the link falls back to percent of its own 0 to 1 range.
    EXPECT_EQ(Utf8(link.GetValueTextOf(0.25)), "25.0%");
    EXPECT_DOUBLE_EQ(link.ParseNormalizedValue(RString("40")), 0.4);

    RRealParameterT<RFrequencyValue> frequency;
    frequency.GetValue().SetRange(20.0, 20000.0);
    frequency.Setup(nullptr, RString("Frequency"), RString(), RString());
    RCriticalSection lock;
    link.target = &frequency;
    link.lock = &lock;
    // The position goes through the target's logarithmic curve: sqrt(20 x 20000) = 632.46 Hz.
    EXPECT_EQ(Utf8(link.GetValueTextOf(0.5)), "632.5 Hz");
    EXPECT_NEAR(link.ParseNormalizedValue(RString("632.4555 Hz")), 0.5, 1e-7);
    link.GetValue().SetValue(0.5);
    EXPECT_EQ(Utf8(link.GetValue().FormatValue()), "632.5 Hz");
    // The text is read in the target's units but stored as a position: 20 kHz is the target's
    // maximum, so the link's own value becomes 1.0.
    EXPECT_TRUE(link.GetValue().ParseValue(RString("20 kHz")));
    EXPECT_DOUBLE_EQ(link.GetParameterValue(), 1.0);

    RAskingBack asking;
    asking.link = &link;
    link.target = &asking;
    EXPECT_EQ(Utf8(link.GetValueTextOf(0.5)), "outer");
    EXPECT_EQ(Utf8(asking.inner), "");  // re-entry gives an empty text

    RBusyLock busy;
    link.target = &frequency;
    link.lock = &busy;
    EXPECT_THROW(link.GetValueTextOf(0.5), RException);
    // A null lock is accepted and the text is produced without locking. Had the throw above left
    // the re-entry guard set, this call would return an empty text.
    link.lock = nullptr;
    EXPECT_EQ(Utf8(link.GetValueTextOf(0.0)), "20.00 Hz");  // the guard was released
}

TEST(RRealParameterTest, IntegerParameter)
{
    const struct
    {
        int32_t maximum;
        double position;
        int32_t expected;
    } cases[] = {{3, 0.5, 2}, {2, 0.5, 1}, {3, 1.0 / 6.0, 0}, {3, 1.4, 3}, {3, -1.0, 0}, {4, 0.375, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "0.." << c.maximum << " at " << c.position);
        RIntParameter p;
        p.GetValue().SetRange(0, c.maximum);
        p.Setup(nullptr, RString("Voices"), RString(), RString(), c.maximum);
        REventCounter pending;
        p.PendingChangeEvent.Connect(&pending, &REventCounter::OnEvent);
        // Setup made the maximum the default, so a case that ends at the maximum changes nothing:
        // it returns false and queues no event.
        const bool moves = c.expected != c.maximum;
        EXPECT_EQ(p.SetNormalizedValue(c.position), moves);
        EXPECT_EQ(p.GetValue().GetValue(), c.expected);
        EXPECT_EQ(p.PendingChangeEvent.GetQueuedCount(), moves ? 1 : 0);
        EXPECT_FALSE(p.SetNormalizedValue(c.position));
        // The counter is declared after p and so destroyed before it. Cancelling empties the queue
        // while the counter still exists.
        p.PendingChangeEvent.CancelPending();
    }

    RIntParameter p;
    p.GetValue().SetRange(-2, 6);
    p.Setup(nullptr, RString("Octave"), RString(), RString(), 2);
    EXPECT_TRUE(p.ParameterFlagsA & RParameterFlags::kDiscrete);
    // Steps are counted as values, both ends included: 6 - (-2) + 1 = 9.
    EXPECT_EQ(p.GetStepCount(), 9);
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 0.5);
    EXPECT_DOUBLE_EQ(p.GetDefaultNormalizedValue(), 0.5);
    EXPECT_EQ(Utf8(p.GetValueTextOf(0.0)), "-2");
    EXPECT_DOUBLE_EQ(p.ParseNormalizedValue(RString("6")), 1.0);

    p.Randomize();  // not allowed without option bit 4
    EXPECT_EQ(p.GetValue().GetValue(), 2);

    // The shared generator: value = minimum + draw mod span.
    p.optionBits |= RIntParameter::kOptionRandomize;
    // The generator is shared, so nothing may draw between seeding and Randomize, or the
    // prediction no longer matches.
    RRandom48::SetSeed(12345);
    const uint64_t next = RRandom48::Step(12345);
    // Bits 16 to 47 of the new state, taken as unsigned so that the remainder is 0 to 8 and the
    // result -2 to 6.
    const int32_t expected = -2 + static_cast<int32_t>(static_cast<uint32_t>(next >> 16) % 9u);
    p.Randomize();
    EXPECT_EQ(p.GetValue().GetValue(), expected);

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        // 2 is the default, so the first Store adds no attribute for it; 5 differs and is written.
        p.GetValue().SetValue(2);
        RXmlElement tree(RTextRef("settings"));
        p.Store(StoreInto(tree), false);
        EXPECT_EQ(tree.GetAttributeCount(), 1);
        p.GetValue().SetValue(5);
        p.Store(StoreInto(tree), false);
        auto loaded = RoundTrip(tree, form);
        RIntParameter q;
        q.GetValue().SetRange(-2, 6);
        q.Setup(nullptr, RString("Octave"), RString(), RString(), 2);
        q.Store(LoadFrom(*loaded), false);
        EXPECT_EQ(q.GetValue().GetValue(), 5);
        RVariant huge;
        huge.SetText(RTextRef("99"));
        loaded->SetAttribute(RAttributeKey("#Octave"), huge);
        q.Store(LoadFrom(*loaded), false);
        // Text above the range is clamped on load, as for real parameters.
        EXPECT_EQ(q.GetValue().GetValue(), 6);
    }
}
