/*
 * Checks the numeric values behind parameters: how they round, clamp, step, map to a 0 to 1
 * position, turn into text and back, and survive a stored tree. A test gives a value its range
 * first, because setters and readers clamp to it, then changes it through one entry and reads the
 * result through another. Texts are compared in UTF-8, and some tests hold a comma locale for
 * their whole body. Expected numbers mostly follow from the range: a default step is 1/4000 of it,
 * and the largest step is ten times that.
 */
#include "plugin/parameters/RValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RParameterTestTools.h"

using namespace RParameterTest;

TEST(RValueTest, RoundHalfEvenAndSafeConversions)
{
    const struct
    {
        // Ties go to the even neighbour: 1.5 and 2.5 both give 2. The result for -0.5 may be a
        // negative zero, since that compares equal to 0.
        double x, expected;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {1.375, 1}, {2.6, 3}, {-2.6, -3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(RValueMath::RoundHalfEven(c.x), c.expected);
    }
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so both must
    // be caught before the cast: NaN becomes 0, huge numbers the nearest limit.
    EXPECT_EQ(RValueMath::SaturateToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(RValueMath::SaturateToInt32(1e300), INT32_MAX);
    EXPECT_EQ(RValueMath::SaturateToInt32(-1e300), INT32_MIN);
    EXPECT_EQ(RValueMath::ClampUnit(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(RValueTest, DoubleTextsIndependentOfTheLocale)
{
    // Under this locale the C library's number functions write and read a decimal comma, so code
    // that relied on them would give 0,1 here.
    RDecimalCommaLocale locale;
    if (!locale.IsActive())
        GTEST_SKIP() << "needs the locale de_DE.UTF-8, not installed";
    RDoubleValue v(nullptr, 0.0, 1.0, 0.1);
    EXPECT_EQ(Utf8(v.ToText()), "0.1");
    EXPECT_EQ(Utf8(v.FormatValue()), "0.1000");
    v.SetValue(1e-7);
    EXPECT_EQ(Utf8(v.FormatValue()), "0.0000");

    v.FromText(RString("0,25"));  // a typed comma reads as the decimal separator
    EXPECT_EQ(v.GetValue(), 0.25);
    // A text without a number reads as 0 through FromText, and the old 0.25 is not kept.
    v.FromText(RString("abc"));
    EXPECT_EQ(v.GetValue(), 0.0);

    RDoubleValue db(nullptr, -24.0, 24.0, 0.0);
    // The plus sign in the format asks for an explicit sign and the 2 for two decimals; the text
    // around the braces is kept as it stands.
    db.format = RString::Literal("{+0.2} dB");
    db.SetValue(3.5);
    EXPECT_EQ(Utf8(db.FormatValue()), "+3.50 dB");
    // The position maps over the 48 dB span: -24 + 0.25 * 48 = -12. Parsing goes the other way:
    // (12 + 24) / 48 = 0.75.
    EXPECT_EQ(Utf8(db.FormatNormalized(0.25)), "-12.00 dB");
    EXPECT_TRUE(db.ParseValue(RString("-6,5 dB")));
    EXPECT_EQ(db.GetValue(), -6.5);
    EXPECT_DOUBLE_EQ(db.ParseNormalized(RString("12 dB")), 0.75);
}

TEST(RValueTest, DoubleStepsClampAndMapping)
{
    RDoubleValue v(nullptr, 0.0, 1.0, 0.5);
    EXPECT_DOUBLE_EQ(v.increment, 2.5e-4);
    EXPECT_DOUBLE_EQ(v.maximumIncrement, 0.0025);
    // The shift doubles the step twice: 2.5e-4 * 4 = 0.001, still below the maximum of 0.0025, and
    // three of them add 0.003. Step(-12) takes the same 0.003 back as twelve plain increments.
    EXPECT_TRUE(v.StepBy(3, 2));
    EXPECT_NEAR(v.GetValue(), 0.503, 1e-12);
    EXPECT_TRUE(v.Step(-12));
    EXPECT_NEAR(v.GetValue(), 0.5, 1e-12);

    v.SetChanged(false);
    EXPECT_TRUE(v.SetNormalized(1.7));  // beyond the travel: clamped
    EXPECT_EQ(v.GetValue(), 1.0);
    EXPECT_TRUE(v.IsChanged());
    // The result tells whether the value moved, and it already stood at 1.0.
    EXPECT_FALSE(v.SetNormalized(1.0));
    EXPECT_TRUE(v.IsChanged());  // every setter sets the flag

    v.stepCount = 5;
    v.SetValue(0.6);
    EXPECT_DOUBLE_EQ(v.GetNormalizedQuantized(), 0.5);  // 2.4 of 4 steps
    v.SetValue(0.625);
    EXPECT_DOUBLE_EQ(v.GetNormalizedQuantized(), 0.5);  // 2.5 goes to the even neighbour

    // An empty range would divide by zero when normalizing, so the position is fixed at 0 and the
    // increment falls back to 1 instead of 0.
    RDoubleValue flat(nullptr, 2.0, 2.0, 2.0);
    EXPECT_EQ(flat.GetNormalized(), 0.0);
    EXPECT_EQ(flat.increment, 1.0);

    RDoubleValue range(nullptr, -10.0, 10.0, 0.0);
    double values[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
    range.DenormalizeArray(values, 5);
    const double expected[5] = {-10.0, -5.0, 0.0, 5.0, 10.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-12);
}

TEST(RValueTest, NotANumberNeverStays)
{
    RDoubleValue v(nullptr, -1.0, 1.0, 0.25);
    // NaN fails every ordered comparison, so a clamp made of plain comparisons with the limits can
    // let it through; it needs a check of its own.
    v.SetValue(std::numeric_limits<double>::quiet_NaN());
    v.Clamp();
    EXPECT_EQ(v.GetValue(), 0.25);
    v.SetNormalized(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(v.GetValue(), 0.25);
}

TEST(RValueTest, DefinitionsFromLayoutDescriptions)
{
    struct Case
    {
        // Rows with fewer than four pairs leave the rest as null pointers, which end the attribute
        // loop below.
        const char* attributes[4][2];
        double value, defaultValue, increment, maximumIncrement;
    };
    // Without a default attribute, the value attribute supplies the default; an explicit default
    // wins. An increment above the largest step raises that step: 0.5 exceeds the derived 0.025,
    // so both become 0.5. In the last row the value 30 is clamped to 5 while the default stays 30.
    const Case cases[] = {
        {{{"value", "3"}, {"max", "10"}}, 3, 3, 10 * 2.5e-4, 10 * 10 * 2.5e-4},
        {{{"default", "2"}, {"value", "3"}, {"max", "10"}}, 3, 2, 10 * 2.5e-4, 10 * 10 * 2.5e-4},
        {{{"inc", "0.5"}, {"max", "10"}}, 0, 0, 0.5, 0.5},
        {{{"inc", "0.01"}, {"maxinc", "0.001"}}, 0, 0, 0.01, 0.01},
        {{{"value", "30"}, {"min", "-5"}, {"max", "5"}}, 5, 30, 2.5e-3, 2.5e-2},
    };
    for (const Case& c : cases)
    {
        RDoubleValue v;
        RXmlElement definition(RTextRef("value"));
        for (const auto& attribute : c.attributes)
        {
            if (!attribute[0])
                break;
            RVariant text;
            text.SetText(RTextRef(attribute[1]));
            definition.SetAttribute(RAttributeKey(attribute[0]), text);
        }
        v.LoadDefinition(definition);
        EXPECT_DOUBLE_EQ(v.GetValue(), c.value);
        EXPECT_DOUBLE_EQ(v.defaultValue, c.defaultValue);
        EXPECT_DOUBLE_EQ(v.increment, c.increment);
        EXPECT_DOUBLE_EQ(v.maximumIncrement, c.maximumIncrement);
    }
    RDoubleValue named;
    RXmlElement definition(RTextRef("value"));
    RVariant text;
    text.SetText(RTextRef("Depth"));
    definition.SetAttribute(RAttributeKey("id"), text);
    text.SetText(RTextRef("{0.1} %"));
    definition.SetAttribute(RAttributeKey("format"), text);
    named.LoadDefinition(definition);
    EXPECT_EQ(Utf8(named.GetName()), "Depth");
    EXPECT_EQ(Utf8(named.format), "{0.1} %");
}

TEST(RValueTest, StoreSkipsTheDefaultAndLoadsItWhenAbsent)
{
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        RDoubleValue v(nullptr, 0.0, 10.0, 2.0);
        RXmlElement tree(RTextRef("value"));
        // A first field of 1 writes to the tree and 0 reads from it. The value still equals its
        // default of 2, so no attribute is written.
        v.Store(RStorer{1, &tree});
        EXPECT_EQ(tree.GetAttributeCount(), 0);
        v.SetValue(7.25);
        v.Store(RStorer{1, &tree});
        EXPECT_EQ(AttributeText(tree, "value"), "7.25");

        auto loaded = RoundTrip(tree, form);
        RDoubleValue w(nullptr, 0.0, 10.0, 2.0);
        w.Store(RStorer{0, loaded.get()});
        EXPECT_EQ(w.GetValue(), 7.25);

        RXmlElement empty(RTextRef("value"));
        // Because defaults are left out on writing, a missing attribute must bring the default
        // back; keeping the earlier 7.25 would restore a wrong state.
        w.Store(RStorer{0, &empty});
        EXPECT_EQ(w.GetValue(), 2.0);

        RXmlElement absurd(RTextRef("value"));
        RVariant huge;
        huge.SetText(RTextRef("1e300"));
        absurd.SetAttribute(RAttributeKey("value"), huge);
        w.Store(RStorer{0, &absurd});
        EXPECT_EQ(w.GetValue(), 10.0);
    }
}

TEST(RValueTest, PercentTexts)
{
    RDecimalCommaLocale locale;
    RPercentValue v(nullptr, 0.0, 1.0, 0.005);
    EXPECT_EQ(Utf8(v.FormatValue()), "0.50%");
    v.SetValue(0.25);
    EXPECT_EQ(Utf8(v.FormatValue()), "25.0%");
    EXPECT_EQ(Utf8(v.FormatNormalized(1.0)), "100.0%");
    // Typed numbers are percentages even without the sign, so 50 is divided by 100 to give 0.5.
    EXPECT_TRUE(v.ParseValue(RString("50")));
    EXPECT_EQ(v.GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(v.ParseNormalized(RString("12,5")), 0.125);
}

TEST(RValueTest, IntegerRangesStepsAndTexts)
{
    RIntValue v;
    EXPECT_TRUE(v.IsChanged());
    EXPECT_EQ(Utf8(v.GetName()), "value");
    // 100000 / 4000 = 25, and ten times that is 250. For the range of 7 below, the quotient is
    // under 1, so the increment is held at 1 and the maximum becomes 10.
    v.SetRange(0, 100000);
    EXPECT_EQ(v.increment, 25);
    EXPECT_EQ(v.maximumIncrement, 250);
    v.SetRange(0, 7);
    EXPECT_EQ(v.increment, 1);
    EXPECT_EQ(v.maximumIncrement, 10);

    v.SetRange(0, 100);
    v.SetValue(50);
    v.increment = 1;
    // Step counts in quarters of an increment and truncates: -9 / 4 gives -2. A count of 3 would
    // give 0 and is raised to one whole step, so a small movement still has an effect.
    EXPECT_TRUE(v.Step(-9));
    EXPECT_EQ(v.GetValue(), 48);
    EXPECT_TRUE(v.Step(3));
    EXPECT_EQ(v.GetValue(), 49);
    // The cap applies to the single step before the count multiplies it: 2 * 10 = 20, so 49
    // becomes 69.
    EXPECT_TRUE(v.StepBy(2, 40));  // a huge shift is capped by the maximum increment
    EXPECT_EQ(v.GetValue(), 69);

    EXPECT_EQ(v.Denormalize(0.505), 51);  // 50.5 + 0.5 truncated
    v.SetNormalized(0.5);
    EXPECT_EQ(v.GetValue(), 50);

    v.FromText(RString("-12abc"));
    EXPECT_EQ(v.GetValue(), 0);  // clamped
    v.FromText(RString("99999999999999999999"));
    EXPECT_EQ(v.GetValue(), 100);
    EXPECT_TRUE(v.ParseValue(RString("42")));
    EXPECT_EQ(Utf8(v.ToText()), "42");

    v.format = RString::Literal("{0} Hz");
    EXPECT_EQ(Utf8(v.FormatValue()), "42 Hz");
    // ParseValue refuses a text without a number and leaves the 42 alone, unlike FromText, which
    // would set 0.
    EXPECT_FALSE(v.ParseValue(RString("x")));
    EXPECT_EQ(v.GetValue(), 42);
    EXPECT_EQ(v.GetValueCount(), 101);
}

TEST(RValueTest, PowerOfTwoTextsAndReading)
{
    RPowerOfTwoValue v;
    // The value and its range hold exponents; only the texts show the power. Position 0.5 is
    // exponent 8, shown as 256.
    v.SetRange(0, 16);
    v.SetValue(10);
    EXPECT_EQ(Utf8(v.FormatValue()), "1024");
    EXPECT_EQ(Utf8(v.FormatNormalized(0.5)), "256");
    // Reading rounds down to a power of two: 1000 lies between 512 and 1024, so it gives 9. Zero
    // and negative numbers have no logarithm and give 0, and 1e300 stops at the range's end, 16.
    const struct
    {
        const char* text;
        int32_t exponent;
    } cases[] = {{"1000", 9}, {"1024", 10}, {"2", 1}, {"3", 1}, {"4", 2}, {"7", 2}, {"1", 0}, {"0", 0},
                 {"-8", 0},   {"1e300", 16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        v.ParseValue(RString(c.text));
        EXPECT_EQ(v.GetValue(), c.exponent);
    }
    EXPECT_DOUBLE_EQ(v.ParseNormalized(RString("256")), 0.5);
}

TEST(RValueTest, BoolTexts)
{
    RBoolValue v;
    v.FromText(RString());
    EXPECT_FALSE(v.GetValue());
    v.FromText(RString("yes"));
    EXPECT_TRUE(v.GetValue());
    // The text need not be a pure number: the leading 0 makes this one false, while a word such as
    // yes is true.
    v.FromText(RString("0 but"));
    EXPECT_FALSE(v.GetValue());
    EXPECT_TRUE(v.IsDefault());
    EXPECT_TRUE(v.SetNormalized(0.7));
    EXPECT_TRUE(v.GetValue());
    EXPECT_EQ(Utf8(v.ToText()), "1");
    EXPECT_EQ(v.GetValueCount(), 2);

    RXmlElement tree(RTextRef("v"));
    v.Store(RStorer{1, &tree});
    EXPECT_EQ(AttributeText(tree, "value"), "1");
    RBoolValue w;
    w.Store(RStorer{0, &tree});
    EXPECT_TRUE(w.GetValue());
}

TEST(RValueTest, ContentsHoldTheDisplayTexts)
{
    RIntValue v;
    v.SetRange(0, 4);
    v.SetValue(3);
    const RContentRef display = v.GetDisplayContent();
    ASSERT_TRUE(display);
    EXPECT_EQ(Utf8(display->GetText()), "3");
    EXPECT_EQ(display->GetOptions(), 24);
    EXPECT_EQ(Utf8(v.FormatIndexContent(2)->GetText()), "2");
    EXPECT_TRUE(v.SetIndex(4));
    EXPECT_EQ(v.GetValue(), 4);

    RDoubleValue d(nullptr, 0.0, 10.0, 0.0);
    d.stepCount = 3;
    // 0.25 of the range 0 to 10 is 2.5, shown with the default four decimals.
    EXPECT_EQ(Utf8(d.FormatNormalizedContent(0.25)->GetText()), "2.5000");
    EXPECT_EQ(Utf8(d.FormatIndexContent(1)->GetText()), "0.0000");  // no value count: position 0
}

TEST(RValueTest, IntegerKindsAtEveryWidth)
{
    RIntValue v;
    v.SetRange(-100, 100);
    const struct
    {
        int32_t count, shift, delta;
    } steps[] = {{1, 3, 8}, {1, 4, 10}, {-1, 0, -1}, {2, 40, 20}};
    // With a range of 200 the increment is 1 and the cap 10: a shift of 3 gives 8, a shift of 4
    // would give 16 and is cut to 10. A shift of 40 exceeds the width of a 32-bit integer, so it
    // cannot be carried out as a plain shift.
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.shift);
        v.SetValue(0);
        EXPECT_TRUE(v.StepBy(s.count, s.shift));
        EXPECT_EQ(v.GetValue(), s.delta);
    }
    const struct
    {
        int32_t count, delta;
    } fine[] = {{5, 1}, {-9, -2}, {3, 1}, {12, 3}};
    for (const auto& s : fine)
    {
        SCOPED_TRACE(s.count);
        v.SetValue(0);
        EXPECT_TRUE(v.Step(s.count));
        EXPECT_EQ(v.GetValue(), s.delta);
    }
    const struct
    {
        const char* text;
        int32_t number;
    } texts[] = {{"-12abc", -12}, {"+5", 0}, {"", 0}, {" 7", 0}, {"-", 0}, {"42", 42}};
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.text);
        // Starting from 99 shows that an expected 0 was really written by FromText.
        v.SetValue(99);
        v.FromText(RString(t.text));
        EXPECT_EQ(v.GetValue(), t.number);
    }
    EXPECT_EQ(&v.GetCharFilter(), &IntegerFilter);

    RInt16Value small;
    // The span of 65535 does not fit into 16 bits, so mapping a position must compute in a wider
    // type.
    small.SetRange(-32768, 32767);
    small.FromText(RString("-99999"));
    EXPECT_EQ(small.GetValue(), -32768);
    EXPECT_EQ(Utf8(small.ToText()), "-32768");
    small.SetNormalized(1.0);
    EXPECT_EQ(small.GetValue(), 32767);

    RInt64Value wide;
    wide.SetRange(INT64_MIN, INT64_MAX);
    // The magnitude of INT64_MIN is one more than INT64_MAX, so reading the digits as a positive
    // number and negating afterwards would overflow.
    wide.FromText(RString("-9223372036854775808"));
    EXPECT_EQ(wide.GetValue(), INT64_MIN);
    wide.FromText(RString("99999999999999999999"));
    EXPECT_EQ(wide.GetValue(), INT64_MAX);
    // The value already stands at the maximum, so the step must saturate without wrapping, and the
    // result reports no change.
    EXPECT_FALSE(wide.StepBy(1000, 31)) << "saturated at the end";
    EXPECT_TRUE(wide.Step(-4));
    EXPECT_EQ(wide.GetValue(), INT64_MAX - wide.increment);
    EXPECT_TRUE(wide.ParseValue(RString("-5000000000")));
    EXPECT_EQ(Utf8(wide.FormatValue()), "-5000000000");

    // Numbers beyond 32 bits survive a stored tree exactly, in both forms of it.
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        RInt64Value stored;
        stored.SetRange(-5000000000LL, 5000000000LL);
        stored.SetValue(-4999999999LL);
        RXmlElement tree(RTextRef("state"));
        stored.Store(RStorer{1, &tree});
        EXPECT_EQ(AttributeText(tree, "value"), "-4999999999");
        auto loaded = RoundTrip(tree, form);
        RInt64Value back;
        // The reader needs the same wide range before it loads, since loading clamps.
        back.SetRange(-5000000000LL, 5000000000LL);
        back.Store(RStorer{0, loaded.get()});
        EXPECT_EQ(back.GetValue(), -4999999999LL);
    }
}

// The number of states is taken in 64 bits: it neither wraps for wide ranges nor turns negative
// for a reversed one.
TEST(RValueTest, IntegerStepCountsSaturate)
{
    // The count is maximum - minimum + 1, held between 0 and INT32_MAX: 5 to 4 gives 0, 10 to -10
    // would give -19 and also becomes 0. The last two rows sit on the edge, where 2147483646 still
    // fits and one more state reaches the limit.
    const struct
    {
        int64_t minimum, maximum;
        int32_t count;
    } cases[] = {{0, 1, 2},
                 {5, 5, 1},
                 {5, 4, 0},
                 {10, -10, 0},
                 {INT32_MIN, INT32_MAX, INT32_MAX},
                 {-5000000000LL, 5000000000LL, INT32_MAX},
                 {INT64_MIN, INT64_MAX, INT32_MAX},
                 {0, 2147483645, 2147483646},
                 {0, 2147483646, INT32_MAX}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.maximum);
        RInt64Value wide;
        // The limits are written straight to the fields, so the reversed ones reach GetValueCount
        // as they are.
        wide.minimum = c.minimum;
        wide.maximum = c.maximum;
        EXPECT_EQ(wide.GetValueCount(), c.count);
        // The 32-bit type is checked only where both limits fit, since the casts below would
        // change larger ones.
        if (c.minimum >= INT32_MIN && c.maximum <= INT32_MAX)
        {
            RIntValue narrow;
            narrow.minimum = static_cast<int32_t>(c.minimum);
            narrow.maximum = static_cast<int32_t>(c.maximum);
            EXPECT_EQ(narrow.GetValueCount(), c.count);
        }
    }
}

TEST(RValueTest, OnlyAnOwnedCompanionDiesWithTheValue)
{
    struct Companion : RValue::RCompanion {
        explicit Companion(int* deaths) : deaths(deaths) {}
        ~Companion() override { ++*deaths; }
        int* deaths;
    };
    // The counter is declared before the borrowed companion, whose destructor still writes to it
    // when the test ends.
    int deaths = 0;
    Companion borrowed(&deaths);
    {
        RBoolValue value;
        // This companion lives on the stack, so a value that deleted it would corrupt memory.
        value.SetCompanion(&borrowed, 1);
    }
    EXPECT_EQ(deaths, 0) << "a borrowed display object stays alive";
    {
        RBoolValue value;
        value.SetCompanion(new Companion(&deaths), RValue::kOwnedCompanion);
        // Replacing an owned companion deletes the old one at once, hence one death inside the
        // scope; the second follows when the value is destroyed.
        value.SetCompanion(new Companion(&deaths), RValue::kOwnedCompanion);  // the first one goes
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}
