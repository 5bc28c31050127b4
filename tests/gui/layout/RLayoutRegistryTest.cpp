/*
 * Checks the layout registry, which finds creators by keyword in two hashed tables, and the
 * numeric values that its value creators build from an XML element. The first tests look at the
 * tables themselves: counts, bucket choice, order within a bucket and lookup. The later ones go
 * through Make, which turns a list of attributes into an element, hands it to CreateValue and
 * returns a fresh value whose text, position, class and default are then compared. The shared
 * registry is only read here; creators are added just to registries that a test builds for itself,
 * so the tests can run in any order.
 */
#include "gui/layout/RLayoutRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/RException.h"
#include "io/RXmlElement.h"
#include "plugin/modulators/RShapeMorphValue.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RFloatValue.h"
#include "plugin/parameters/RNamedValue.h"
#include "plugin/parameters/RUnitParameters.h"
#include "plugin/parameters/RValueKinds.h"
#include "support/RTestTools.h"

namespace {

using Attributes = std::vector<std::pair<const char*, const char*>>;

// Stores each attribute as a string variant, so numbers such as "9" reach the creators as text and
// their parsing is tested too. The element's name matters as well: a created value takes it over
// as its own name, and FindCreator uses it as the keyword.
std::unique_ptr<RXmlElement> MakeElement(const Attributes& attributes, const char* name = "value")
{
    auto element = std::make_unique<RXmlElement>(RTextRef(name));
    for (const auto& [key, text] : attributes) {
        RVariant value;
        value.SetString(RString(text));
        element->SetAttribute(RAttributeKey(key), value);
    }
    return element;
}

// Takes the attributes by value because "type" is inserted in front of them. The element is a
// temporary that dies when CreateValue has returned, so the value outlives the element it was read
// from. The result is null for an unknown type, which callers must check before using it.
std::unique_ptr<RNumericValue> Make(const char* type, Attributes attributes = {})
{
    attributes.insert(attributes.begin(), {"type", type});
    return GetLayoutRegistry().CreateValue(*MakeElement(attributes));
}

// Gives the assertions a std::string, which they compare by content and print readably on failure.
std::string Text(const RString& text)
{
    return text.ToUTF8String();
}

// Keeps the order of the bucket, so comparing two of these lists checks the order of the creators
// as well as their presence.
std::vector<std::string> BucketKeywords(const RLayoutRegistry& registry, RLayoutTable table, int32_t bucket)
{
    std::vector<std::string> keywords;
    for (const auto& creator : registry.GetBucket(table, bucket))
        keywords.push_back(Text(creator->GetKeyword()));
    return keywords;
}

TEST(LayoutRegistryTest, MadeOnceAndHeldByTheLibraryGlobals)
{
    RLayoutRegistry& first = GetLayoutRegistry();
    // Addresses are compared, since an equal but separate registry would not do.
    EXPECT_EQ(&GetLayoutRegistry(), &first);
    EXPECT_EQ(GetLibraryGlobals().layoutRegistry.get(), &first);
    EXPECT_EQ(first.GetCount(RLayoutTable::Elements), 47);
    EXPECT_EQ(first.GetCount(RLayoutTable::Values), 30);
}

TEST(LayoutRegistryTest, KeywordsHashToTheirBuckets)
{
    // The second argument is the number of buckets, 32 for the elements and 8 for the values, so
    // the same keyword can land elsewhere when the table size differs.
    EXPECT_EQ(RLayoutRegistry::BucketOf("grid", 32), 17);
    // The hash has to ignore case just as the lookup does; otherwise "BUTTON" would be searched
    // for in a bucket that does not hold "button".
    for (const char* spelling : {"button", "BUTTON", "Button", "bUtToN"})
        EXPECT_EQ(RLayoutRegistry::BucketOf(RTextRef(spelling), 32), 29) << spelling;
    EXPECT_EQ(RLayoutRegistry::BucketOf("knob", 32), 18);
    EXPECT_EQ(RLayoutRegistry::BucketOf("int32", 8), 5);
    // Empty text is a valid input that yields bucket 0. The lookup of "" further down then simply
    // finds nothing.
    EXPECT_EQ(RLayoutRegistry::BucketOf("", 32), 0);

    const RLayoutRegistry& registry = GetLayoutRegistry();
    int32_t used = 0;
    size_t fullest = 0, elements = 0;
    for (int32_t b = 0; b < 32; ++b) {
        const size_t n = registry.GetBucket(RLayoutTable::Elements, b).size();
        // The comparison adds 1 for a bucket that holds something and 0 for an empty one.
        used += n > 0;
        fullest = std::max(fullest, n);
        elements += n;
    }
    EXPECT_EQ(elements, 47u);
    // With 27 of the 32 buckets in use, 5 stay empty. A new keyword or a changed hash will usually
    // move this figure, the fullest bucket or the sizes below, which then have to be updated
    // together.
    EXPECT_EQ(used, 27);
    EXPECT_EQ(fullest, 4u);
    // The sizes add up to the 30 value keywords: 6 + 3 + 7 + 3 + 3 + 4 + 3 + 1.
    const size_t expected[8] = {6, 3, 7, 3, 3, 4, 3, 1};
    for (int32_t b = 0; b < 8; ++b)
        EXPECT_EQ(registry.GetBucket(RLayoutTable::Values, b).size(), expected[b]) << "bucket " << b;

    // Every bucket is in ascending order and every keyword lives where its hash sends it.
    for (const auto& [table, count] :
         {std::pair{RLayoutTable::Elements, 32}, std::pair{RLayoutTable::Values, 8}})
        for (int32_t b = 0; b < count; ++b) {
            const std::vector<std::string> keywords = BucketKeywords(registry, table, b);
            EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end())) << "bucket " << b;
            // The bucket is worked out again from the stored keyword, because a creator in any
            // other bucket could not be reached by a lookup.
            for (const std::string& keyword : keywords)
                EXPECT_EQ(RLayoutRegistry::BucketOf(RTextRef(keyword.c_str()), count), b) << keyword;
        }
}

TEST(LayoutRegistryTest, AnyRegistrationOrderGivesTheSameBuckets)
{
    const RLayoutRegistry& reference = GetLayoutRegistry();
    // A fixed seed makes a failure repeatable with the same standard library, and the messages
    // print it along with the round.
    const uint32_t seed = 20261219;
    std::mt19937 random(seed);
    for (int round = 0; round < 4; ++round) {
        // Only pointers are copied and shuffled; the registry's own keyword arrays keep their
        // order, on which other tests rely.
        std::vector<const char*> elements(std::begin(RLayoutRegistry::kElementKeywords),
                                          std::end(RLayoutRegistry::kElementKeywords));
        std::vector<const char*> values(std::begin(RLayoutRegistry::kValueKeywords),
                                        std::end(RLayoutRegistry::kValueKeywords));
        std::shuffle(elements.begin(), elements.end(), random);
        std::shuffle(values.begin(), values.end(), random);
        // The Empty tag gives a registry without creators, so its contents come solely from the
        // shuffled calls below. Each round starts with a new one.
        RLayoutRegistry shuffled{RLayoutRegistry::Empty{}};
        for (const char* keyword : elements)
            shuffled.AddCreator(RLayoutTable::Elements, keyword);
        for (const char* keyword : values)
            shuffled.AddCreator(RLayoutTable::Values, keyword);
        for (int32_t b = 0; b < 32; ++b)
            EXPECT_EQ(BucketKeywords(shuffled, RLayoutTable::Elements, b),
                      BucketKeywords(reference, RLayoutTable::Elements, b))
                << "bucket " << b << ", seed " << seed << ", round " << round;
        for (int32_t b = 0; b < 8; ++b)
            EXPECT_EQ(BucketKeywords(shuffled, RLayoutTable::Values, b),
                      BucketKeywords(reference, RLayoutTable::Values, b))
                << "bucket " << b << ", seed " << seed << ", round " << round;
    }
    RLayoutRegistry empty{RLayoutRegistry::Empty{}};
    // Both words are known keywords, but of the other table. AddCreator must refuse them rather
    // than file a value under the elements or the reverse.
    EXPECT_THROW(empty.AddCreator(RLayoutTable::Elements, "int32"), RException);
    EXPECT_THROW(empty.AddCreator(RLayoutTable::Values, "knob"), RException);
}

TEST(LayoutRegistryTest, LookUpsIgnoreTheCaseOfAsciiLettersOnly)
{
    const RLayoutRegistry& registry = GetLayoutRegistry();
    for (const char* keyword : RLayoutRegistry::kElementKeywords) {
        std::string upper(keyword);
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        const RElementCreator* creator = registry.FindCreator(RTextRef(upper.c_str()));
        ASSERT_NE(creator, nullptr) << upper;
        // The creator reports the keyword in its listed spelling, not in the upper case it was
        // asked for.
        EXPECT_EQ(Text(creator->GetKeyword()), keyword);
    }
    // This overload looks up the element's name; the element has no attributes that could help.
    EXPECT_NE(registry.FindCreator(*MakeElement({}, "Button")), nullptr);
    // Accent folding would turn these into keywords; the registry does not fold.
    EXPECT_EQ(registry.FindCreator(RTextRef(u"b\u00FCtton")), nullptr);
    EXPECT_EQ(registry.FindCreator(RTextRef(u"kn\u00F6b")), nullptr);
    // "int32" belongs to the values, and "buttons" and "butto" are one letter longer and shorter
    // than a keyword, so a match on a prefix would show up here.
    for (const char* text : {"", "int32", "value", "buttons", "butto"})
        EXPECT_EQ(registry.FindCreator(RTextRef(text)), nullptr) << text;
    EXPECT_EQ(registry.FindValueCreator("knob"), nullptr);
    EXPECT_NE(registry.FindValueCreator("CheckBoxState"), nullptr);
}

TEST(LayoutRegistryTest, CreateValueNeedsATypeAndIgnoresUnknownOnes)
{
    // The exception is caught by hand because its message is compared too, not just its type.
    try {
        GetLayoutRegistry().CreateValue(*MakeElement({{"min", "1"}}));
        FAIL() << "no exception";
    } catch (const RException& e) {
        EXPECT_EQ(Text(e.GetMessage()), "Could not find required attribute (type).");
    }
    // A type that is present but unknown gives null, unlike the missing one above, which throws.
    // An element keyword counts as unknown here, and so does "integer", although it begins with
    // "int".
    EXPECT_EQ(Make("knob"), nullptr);
    EXPECT_EQ(Make(""), nullptr);
    EXPECT_EQ(Make("integer"), nullptr);

    // Every keyword makes its own class ("int32" the same as "int").
    const std::type_info* classes[RLayoutRegistry::kValueKeywordCount] = {
        &typeid(RIntValue),
        &typeid(RIntValue),
        &typeid(RInt64Value),
        &typeid(RInt16Value),
        &typeid(RFloatValue),
        &typeid(RDoubleValue),
        &typeid(RStepDoubleValue),
        &typeid(RPercentValue),
        &typeid(RShapeMorphValue),
        &typeid(RFrequencyValue),
        &typeid(RDoubleValueLogFrequency),
        &typeid(RLinearFrequencyValue),
        &typeid(RDoubleValueDecibel),
        &typeid(RDoubleValuePanorama),
        &typeid(RDoubleValueSignedOffset),
        &typeid(RTimeValue),
        &typeid(RStdIconValue),
        &typeid(RStdBitmapValue),
        &typeid(RStdCursorValue),
        &typeid(RStdFontValue),
        &typeid(RStdColorValue),
        &typeid(RHorizontalObjectLayoutValue),
        &typeid(RVerticalObjectLayoutValue),
        &typeid(RLanguageValue),
        &typeid(RCountryValue),
        &typeid(RThreadPriorityValue),
        &typeid(RControlTypeValue),
        &typeid(RCaptionTypeValue),
        &typeid(RModalResultValue),
        &typeid(RCheckBoxStateValue),
    };
    // The class list and kValueKeywords are read with the same index, so a new keyword needs its
    // class at the same position. The filter check depends on that order as well: 0 to 3 are whole
    // numbers, 4 to 15 fractional ones and 16 to 29 named ones.
    for (int32_t i = 0; i < RLayoutRegistry::kValueKeywordCount; ++i) {
        const char* keyword = RLayoutRegistry::kValueKeywords[i];
        const auto value = Make(keyword);
        ASSERT_NE(value, nullptr) << keyword;
        // typeid on a reference to a polymorphic object gives its actual class. The comparison is
        // therefore exact, where a dynamic_cast would also accept a class derived from the
        // expected one.
        const RNumericValue& made = *value;
        EXPECT_EQ(typeid(made), *classes[i]) << keyword;
        EXPECT_EQ(Text(value->GetName()), "value") << keyword;
        // A new value already reports a change, before anything has been set from outside.
        EXPECT_TRUE(value->IsChanged()) << keyword;
        EXPECT_EQ(&value->GetCharFilter(), i < 4    ? &IntegerFilter
                                           : i < 16 ? &FloatFilter
                                                    : &AnyCharacterFilter)
            << keyword;
    }
    const auto a = Make("int", {{"max", "9"}, {"value", "4"}});
    const auto b = Make("INT32", {{"max", "9"}, {"value", "4"}});
    // Stops the test before either pointer is dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(typeid(*a), typeid(*b));
    EXPECT_EQ(typeid(*a), typeid(RIntValue));
    EXPECT_EQ(Text(a->ToText()), Text(b->ToText()));
    EXPECT_EQ(a->GetValueCount(), b->GetValueCount());
    EXPECT_EQ(a->GetNormalized(), b->GetNormalized());
}

// The state of each kind as its creator leaves it when the element holds nothing but "type".
TEST(LayoutRegistryTest, CreatorsGiveEachKindItsInitialState)
{
    const struct {
        const char* type;
        // Null leaves the text unchecked for that kind.
        const char* text;
        // The expected position within the range. "frequencylog" places 440 Hz on a logarithmic
        // scale from 20 to 20000 Hz, (2.6435 - 1.3010) / 3 = about 0.4475, while "frequencylinear"
        // has 1000 Hz at (1000 - 20) / 19980 = about 0.049.
        double normalized;
        // The position of the reference point: 0.5 for the two-sided "panorama" and "pitch", whose
        // neutral point lies in the middle, and 0 for the other kinds listed.
        double origin;
        // The number of distinct values, 2 for a whole number with the initial range and the
        // number of entries for a named kind. The fractional kinds report 0.
        int32_t steps;
        // False where the starting value differs from the default, as with "threadpriority", which
        // starts at index 0 but has 3 as its default index.
        bool isDefault;
    } cases[] = {
        {"int", "0", 0.0, 0.0, 2, true},
        {"int16", "0", 0.0, 0.0, 2, true},
        {"int64", "0", 0.0, 0.0, 2, true},
        {"float", "0.0000", 0.0, 0.0, 0, true},
        {"double", "0.0000", 0.0, 0.0, 0, true},
        {"stepdouble", "0.0000", 0.0, 0.0, 0, true},
        {"percents", "0.00%", 0.0, 0.0, 0, true},
        {"signalgeneratorshape", nullptr, 5.0 / 15.0, 0.0, 0, true},
        {"frequency", "20.00 Hz", 0.0, 0.0, 0, false},
        {"frequencylog", "440.0 Hz", (std::log10(440.0) - std::log10(20.0)) / 3.0, 0.0, 0, true},
        {"frequencylinear", "1000 Hz", 980.0 / 19980.0, 0.0, 0, true},
        {"volume", "0.00 dB", 1.0, 0.0, 0, true},
        {"panorama", "center", 0.5, 0.5, 0, true},
        {"pitch", "0", 0.5, 0.5, 0, true},
        {"timems", nullptr, 1.0, 0.0, 0, true},
        {"stdcolor", "text", 0.0, 0.0, 5, false},
        {"language", "Default", 0.0, 0.0, 142, false},
        {"controltype", "empty", 0.0, 0.0, 25, false},
        {"threadpriority", "Idle", 0.0, 0.0, 7, false},
        {"horizontalobjectlayout", "Left", 0.0, 0.0, 3, false},
        {"checkboxstate", "off", 0.0, 0.0, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto value = Make(c.type);
        // An assertion rather than an expectation, since the lines below dereference the value; a
        // null ends the whole test, not just this case.
        ASSERT_NE(value, nullptr);
        if (c.text) {
            EXPECT_EQ(Text(value->FormatValue()), c.text);
        }
        EXPECT_NEAR(value->GetNormalized(), c.normalized, 1e-12);
        EXPECT_NEAR(value->GetReferenceNormalized(), c.origin, 1e-12);
        EXPECT_EQ(value->GetValueCount(), c.steps);
        EXPECT_EQ(value->IsDefault(), c.isDefault);
    }
    // The fresh "frequency" value is below its default of 0: a reset keeps it at 20 Hz.
    const auto frequency = Make("frequency");
    frequency->ResetToDefault();
    EXPECT_EQ(Text(frequency->FormatValue()), "20.00 Hz");
    const auto shape = Make("signalgeneratorshape");
    // The position 5 / 15 from the table corresponds to the plain value 5.
    EXPECT_EQ(dynamic_cast<RDoubleValue&>(*shape).GetValue(), 5.0);
    // Named kinds start at 0 and reset to their fallback.
    const auto color = Make("stdcolor");
    // The fresh color stands at "text", so the reset really moves it and returns true.
    EXPECT_TRUE(color->ResetToDefault());
    EXPECT_EQ(Text(color->FormatValue()), "shape");
}

TEST(LayoutRegistryTest, NumericDefinitions)
{
    const auto integer = Make("int");
    EXPECT_EQ(dynamic_cast<RIntValue&>(*integer).increment, 1);
    EXPECT_EQ(dynamic_cast<RIntValue&>(*integer).maximumIncrement, 10);

    const auto wide = Make("int64", {{"min", "-5000000000"}, {"max", "5000000000"}});
    auto& w = dynamic_cast<RInt64Value&>(*wide);
    // Both bounds lie outside the 32-bit range, so they show that the attributes are read with 64
    // bits.
    EXPECT_EQ(w.minimum, -5000000000LL);
    EXPECT_EQ(w.maximum, 5000000000LL);
    // The range is 10,000,000,000 wide, and the expected increment is a 4000th of that. The plain
    // "int" above has the increment 1.
    EXPECT_EQ(w.increment, 2500000);
    // The range holds 10,000,000,001 values, while the 32-bit count ends at 2,147,483,647.
    EXPECT_EQ(w.GetValueCount(), INT32_MAX);  // saturated, not wrapped
    EXPECT_TRUE(w.SetNormalized(1.0));
    EXPECT_EQ(Text(w.ToText()), "5000000000");

    const auto real = Make("double", {{"min", "0"}, {"max", "100"}});
    EXPECT_EQ(real->GetNormalized(), 0.0);
    EXPECT_TRUE(real->SetNormalized(0.5));
    EXPECT_EQ(Text(real->FormatValue()), "50.0000");
    // The field in braces sets one decimal, against the four used without a format, and the text
    // around it is kept. ParseValue has to accept the same text again, unit included.
    const auto unit = Make("double", {{"min", "0"}, {"max", "100"}, {"format", "{0.1} ms"}});
    unit->SetNormalized(0.5);
    EXPECT_EQ(Text(unit->FormatValue()), "50.0 ms");
    EXPECT_TRUE(unit->ParseValue(RString("12.5 ms")));
    EXPECT_EQ(Text(unit->FormatValue()), "12.5 ms");
    // A text the format cannot split into its one field leaves the value.
    const auto labelled = Make("double", {{"max", "100"}, {"value", "7"}, {"format", "Gain {0.1}"}});
    EXPECT_FALSE(labelled->ParseValue(RString("Level 5")));
    EXPECT_EQ(Text(labelled->FormatValue()), "Gain 7.0");
    // Without the "Gain " label the text does not fit the format. The result is then 0.0, neither
    // the 0.05 that a plain 5 would give nor the current 0.07.
    EXPECT_EQ(labelled->ParseNormalized(RString("5")), 0.0);
    EXPECT_TRUE(labelled->ParseValue(RString("Gain 50")));
    EXPECT_EQ(labelled->GetNormalized(), 0.5);

    // "value" and "default" alone set both; together each its own; the default is not clamped.
    const struct {
        Attributes attributes;
        // In the last row the value 30 is brought down to the maximum of 10, while the default of
        // -2 stays outside the range from 0 to 10.
        int32_t value, defaultValue;
    } definitions[] = {{{{"max", "10"}, {"value", "3"}}, 3, 3},
                       {{{"max", "10"}, {"default", "4"}}, 4, 4},
                       {{{"max", "10"}, {"default", "4"}, {"value", "7"}}, 7, 4},
                       {{{"max", "10"}, {"value", "30"}, {"default", "-2"}}, 10, -2}};
    for (const auto& d : definitions) {
        const auto value = Make("int", d.attributes);
        auto& v = dynamic_cast<RIntValue&>(*value);
        EXPECT_EQ(v.GetValue(), d.value);
        EXPECT_EQ(v.defaultValue, d.defaultValue);
    }

    const auto stepped = Make("stepdouble", {{"step", "0.25"}, {"value", "0.3"}});
    auto& s = dynamic_cast<RStepDoubleValue&>(*stepped);
    EXPECT_NEAR(s.GetValue(), 0.3, 1e-12) << "read on the first grid of 0.01";
    // The step from the attributes takes effect only now: 0.3 / 0.25 = 1.2 rounds to 1 step, which
    // is 0.25. That number is exact in binary, so it can be compared without a tolerance.
    s.Clamp();
    EXPECT_EQ(s.GetValue(), 0.25);
    const auto shape = Make("signalgeneratorshape", {{"step", "1"}, {"value", "7.4"}});
    shape->Clamp();
    EXPECT_EQ(dynamic_cast<RDoubleValue&>(*shape).GetValue(), 7.0);
}

// A grid of 0 or below (or one too fine for its inverse) would make the snapped value not a
// number: such a step is ignored.
TEST(LayoutRegistryTest, AStepThatIsNoGridIsIgnored)
{
    // The step 1e-320 is above 0, but its inverse exceeds the largest double and becomes infinite.
    // "abc" stands for text that is no number at all.
    for (const char* type : {"stepdouble", "signalgeneratorshape"})
        for (const char* step : {"0", "-0.5", "1e-320", "nan", "inf", "abc"}) {
            SCOPED_TRACE(std::string(type) + " step " + step);
            const auto value = Make(type, {{"step", step}, {"value", "0.5"}});
            auto& v = dynamic_cast<RStepDoubleValue&>(*value);
            // The initial grid must be left untouched, so the comparison is exact.
            EXPECT_EQ(v.SnapStep, 0.01);
            // On the grid of 0.01 this is 12.3 steps, which Clamp rounds to 12, giving 0.12.
            v.SetValue(0.123);
            v.Clamp();
            EXPECT_TRUE(std::isfinite(v.GetValue()));
            EXPECT_NEAR(v.GetValue(), 0.12, 1e-12);
        }
}

// The unit kinds' texts and readings against a python model of the formulas: log10 for the
// frequencies, 20 log10 and 10^(dB / 20) for the volume, round-half-even percent for the
// panorama and a signed two-decimal text for the pitch.
TEST(LayoutRegistryTest, UnitKindsAgreeWithAPythonModel)
{
    R_REQUIRE_PYTHON("math");
    const uint32_t seed = 20261220;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // 0.5625, 0.4375 and 0.6875 put the panorama on ties of its percent (12.5, -12.5, 37.5).
    std::vector<double> positions = {0.0, 0.25, 0.5, 0.75, 1.0, 0.505, 0.995, 0.5625, 0.4375, 0.6875};
    for (int i = 0; i < 60; ++i)
        positions.push_back(unit(random));
    std::ostringstream input;
    // Seventeen significant digits carry a double through text unchanged. With the default of six,
    // Python would compute from slightly different positions and could round a text the other way.
    input.precision(17);
    for (double p : positions)
        input << p << "\n";
    // Prints one row per position with five texts separated by tabs, then four gains and four
    // logarithms, one per line. The reading code below depends on this order. The limits in hertz
    // sit just under the powers of ten, so a frequency a hair below 1000 is already written
    // without decimals. More decimals are used as the frequency falls: "1000 Hz", "440.0 Hz",
    // "20.00 Hz".
    const std::string script = R"(
import math, sys
def hertz(f):
    m = abs(f)
    if not m >= 9.9999e-6: return '0 Hz'
    if m >= 9999.9999999999: return '%.1f kHz' % (f * 0.001)
    limits = (999.9999999999, 99.9999999999, 9.9999999999, 0.9999999999)
    d = next((i for i, limit in enumerate(limits) if m >= limit), 4)
    return '%.*f Hz' % (d, f)
def decibels(g):
    if not g >= 1e-10: return 'silence'
    db = 20.0 * math.log10(g)
    return '%.*f dB' % (1 if abs(db) >= 10.0 else 2, db)
def panorama(p):
    if not abs(p) >= 1e-10: return 'center'
    return '%d%% %s' % (round(abs(p) * 100.0), 'right' if p >= 0 else 'left')
def pitch(s):
    return '0' if abs(s) < 1e-10 else '%+.2f' % s
lo, hi = math.log10(20.0), math.log10(20000.0)
for x in (float(t) for t in sys.stdin.read().split()):
    log = lo + (hi - lo) * x
    print('\t'.join([hertz(10.0 ** log), hertz(20.0 + 19980.0 * x), decibels(x), panorama(-1.0 + 2.0 * x),
                     pitch(-12.0 + 24.0 * x)]))
for db in (-60.0, -6.0, -0.5, 0.0):
    print(repr(10.0 ** (db / 20.0)))
for f in (20.0, 440.0, 1234.5, 20000.0):
    print(repr(math.log10(f)))
)";
    const RTest::RToolResult result = RTest::RunPython(script, {}, input.str());
    // Without a successful run there is nothing to compare with; the error output of Python is
    // shown instead.
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream rows(result.output);

    // Same order as the columns of the script. Entries 0 and 2 are used again below as the
    // logarithmic frequency and the volume.
    const char* kinds[] = {"frequencylog", "frequencylinear", "volume", "panorama", "pitch"};
    std::unique_ptr<RNumericValue> values[5];
    for (int k = 0; k < 5; ++k)
        values[k] = Make(kinds[k]);
    for (double p : positions) {
        std::string line;
        // Whole lines are read and then split at the tabs, because texts such as "20.00 Hz"
        // contain spaces at which the stream operator would stop.
        std::getline(rows, line);
        std::istringstream fields(line);
        for (int k = 0; k < 5; ++k) {
            std::string expected;
            std::getline(fields, expected, '\t');
            // FormatNormalized gets the position as an argument, before the value itself has been
            // moved there. The second check goes through the stored value and must reach the same
            // text. For the panorama, 0.5625 is 12.5 percent and becomes "12% right", while 0.6875
            // is 37.5 percent and becomes "38% right", since ties go to the even number.
            EXPECT_EQ(Text(values[k]->FormatNormalized(p)), expected)
                << kinds[k] << " at " << p << " (seed " << seed << ")";
            values[k]->SetNormalized(p);
            EXPECT_EQ(Text(values[k]->FormatValue()), expected) << kinds[k] << " at " << p;
        }
    }
    auto& volume = dynamic_cast<RDoubleValue&>(*values[2]);
    // The volume stores a linear gain, so "-60 dB" is read as 0.001. The unit may be left out, and
    // a comma serves as the decimal point. The position rows have been used up by now, so the next
    // numbers in the output are the four gains.
    for (const char* typed : {"-60 dB", "-6", "-0,5 dB", "0 dB"}) {
        double expected = 0.0;
        rows >> expected;
        volume.ParseValue(RString(typed));
        EXPECT_NEAR(volume.GetValue(), expected, 1e-15) << typed;
    }
    auto& logarithm = dynamic_cast<RDoubleValue&>(*values[0]);
    // This kind stores the base-10 logarithm of the frequency: "20 Hz" becomes about 1.301, and
    // "1.2345 kHz" is first scaled to 1234.5 Hz.
    for (const char* typed : {"20 Hz", "440", "1.2345 kHz", "20 kHz"}) {
        double expected = 0.0;
        rows >> expected;
        logarithm.ParseValue(RString(typed));
        EXPECT_NEAR(logarithm.GetValue(), expected, 1e-14) << typed;
    }
    const auto pitch = Make("pitch");
    // On the scale from -12 to 12 this is -12 + 24 * 0.5625 = 1.5.
    pitch->SetNormalized(0.5625);
    EXPECT_EQ(Text(pitch->FormatValue()), "+1.50");
    const auto formatted = Make("pitch", {{"format", "{0.1} st"}});
    formatted->SetNormalized(0.5625);
    EXPECT_EQ(Text(formatted->FormatValue()), "1.5 st") << "a format replaces the signed one";
}

TEST(LayoutRegistryTest, NamedDefinitions)
{
    const auto right = Make("horizontalobjectlayout", {{"value", "right"}});
    auto& r = dynamic_cast<RNamedValue&>(*right);
    // The lower-case "right" finds the entry "Right", the last of three. As with the numbers,
    // "value" alone also sets the default.
    EXPECT_EQ(r.GetIndex(), 2);
    EXPECT_EQ(r.defaultIndex, 2);
    EXPECT_EQ(Text(r.FormatValue()), "Right");
    // For a named kind the parsed result is the index of the entry, not a fraction between 0 and
    // 1.
    EXPECT_EQ(r.ParseNormalized(RString("Right")), 2.0);

    // Text that names no entry gives index 0 for both fields, as with "English" as a country. The
    // "2" for "captiontype" is treated the same way and not taken as an index. "stdfont" shows
    // "value" and "default" each setting their own field, with case ignored, and "threadpriority"
    // keeps its built-in default of 3 when neither is given.
    const struct {
        const char* type;
        Attributes attributes;
        int32_t index, defaultIndex;
    } cases[] = {
        {"language", {{"value", "German"}}, 42, 42},
        {"language", {{"default", "Afghanistan"}}, 31, 31},
        {"country", {{"default", "English"}}, 0, 0},
        {"controltype", {{"value", ""}}, 2, 2},
        {"captiontype", {{"value", "2"}}, 0, 0},
        {"stdfont", {{"default", "bold"}, {"value", "LARGE3"}}, 6, 1},
        {"stdcursor", {{"value", "hollow"}}, 13, 13},
        {"stdicon", {{"value", "stepsequencer"}}, 137, 137},
        {"stdicon", {{"value", "controlitem"}}, 0, 0},
        {"modalvalue", {}, 0, 0},
        {"threadpriority", {}, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto value = Make(c.type, c.attributes);
        // A kind that is not a named value makes this cast throw, which fails the test.
        auto& v = dynamic_cast<RNamedValue&>(*value);
        EXPECT_EQ(v.GetIndex(), c.index);
        EXPECT_EQ(v.defaultIndex, c.defaultIndex);
    }
}

}  // namespace
