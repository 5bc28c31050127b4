#pragma once

// The product's state chunk with its A/B value slots ("a", "b" or both) written anew, and the
// checks the binding tests run with it: a slot that is there but cannot be read whole (damaged or
// cut zlib data, bytes that are no whole values, a text that does not decode whole) or that holds
// a value that is not a number fails the load and changes nothing; a short slot, numbers out of
// range and every text form that decodes whole still load, each value finite and in range.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RBuffer.h"
#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductSelectorBanks.h"
#include "support/RTestTools.h"

namespace RProductTest {

constexpr int32_t kPublicMultiParameters = 119;

// What the cases write their slots from: the values both slots of the source's state hold (a
// first save copies the slot in use into the other), and the slot indices of the five module
// selectors.
struct RSlotSource {
    std::vector<double> values;
    std::vector<int32_t> selectors;
};

// The form a case gives the values it writes: the value's bytes, compressed or not, or a text.
using RSlotForm = std::function<void(RVariant& slot, const std::vector<double>& values)>;

// One way of writing a slot: the values it writes (from the source's) and their form.
struct RSlotCase {
    std::string name;
    std::function<std::vector<double>(const RSlotSource&)> values;
    RSlotForm form;
};

inline std::vector<double> SavedValues(const RSlotSource& source)
{
    return source.values;
}

inline void SetValues(RVariant& slot, const std::vector<double>& values, int64_t bytes, bool compress)
{
    slot.SetBuffer(values.data(), bytes, compress);
}

inline RSlotForm ValueBytes(bool compress)
{
    return [compress](RVariant& slot, const std::vector<double>& values) {
        SetValues(slot, values, int64_t(values.size() * sizeof(double)), compress);
    };
}

// The zlib data a slot stores for the values.
inline std::vector<uint8_t> CompressedBytes(const std::vector<double>& values)
{
    RVariant value;
    SetValues(value, values, int64_t(values.size() * sizeof(double)), true);
    const RBuffer& buffer = *value.GetBuffer();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// The text a tree written as text holds for the values' bytes: "$" and their Base64.
inline std::u16string OwnText(const std::vector<double>& values, bool compress)
{
    RVariant value;
    SetValues(value, values, int64_t(values.size() * sizeof(double)), compress);
    const RString text = value.GetString();
    std::u16string units;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        units.push_back(text[i]);
    return units;
}

inline std::u16string HexText(const std::vector<double>& values)
{
    static const char digits[] = "0123456789ABCDEF";
    std::u16string text;
    for (const double value : values)
        for (int b = 0; b < 8; ++b) {
            const auto byte = uint8_t(std::bit_cast<uint64_t>(value) >> (8 * b));
            text += char16_t(digits[byte >> 4]);
            text += char16_t(digits[byte & 15]);
        }
    return text;
}

inline RSlotForm Text(std::function<std::u16string(const std::vector<double>&)> text)
{
    return [text](RVariant& slot, const std::vector<double>& values) {
        const std::u16string units = text(values);
        slot.SetText(RTextRef(units));
    };
}

inline RSlotForm Text(const std::u16string& text)
{
    return Text([text](const std::vector<double>&) { return text; });
}

// The Base64 of the values (not compressed) with `inserted` where the text of 99 whole values
// ends (792 bytes, 1056 characters after the "$"): read up to there, the slot has 99 values.
inline RSlotForm After99Values(const std::u16string& inserted)
{
    return Text([inserted](const std::vector<double>& values) {
        std::u16string text = OwnText(values, false);
        text.insert(1 + 99 * 8 / 3 * 4, inserted);
        return text;
    });
}

// Slots that are there but cannot be read whole, or hold a value that is not a number.
inline std::vector<RSlotCase> DamagedSlotCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto withNaN = [nan](const RSlotSource& source) {
        std::vector<double> values = source.values;
        values[0] = nan;
        return values;
    };
    // The five selectors' values NaNs of every kind (quiet, negative, signalling, with a payload),
    // every other value a number.
    const auto nanInSelectors = [](const RSlotSource& source) {
        const uint64_t kinds[] = {0x7FF8000000000000u, 0xFFF8000000000000u, 0x7FF0000000000001u,
                                  0x7FFFFFFFFFFFFFFFu, 0xFFF0000000000001u};
        std::vector<double> values = source.values;
        EXPECT_EQ(source.selectors.size(), std::size(kinds));
        for (size_t s = 0; s < source.selectors.size(); ++s)
            values[size_t(source.selectors[s])] = std::bit_cast<double>(kinds[s % std::size(kinds)]);
        return values;
    };
    // A slot of a build with more public multi-parameters, not a number past the values in use.
    const auto nanPastTheSlot = [nan](const RSlotSource& source) {
        std::vector<double> values = source.values;
        values.resize(130, 0.5);
        values[125] = nan;
        return values;
    };
    const auto oneValueMore = [](const RSlotSource& source) {
        std::vector<double> values = source.values;
        values.push_back(0.5);
        return values;
    };
    return {
        {"random bytes behind the zlib header", SavedValues,
         [](RVariant& slot, const std::vector<double>& values) {
             std::vector<uint8_t> stored = CompressedBytes(values);
             std::mt19937 random(0x182u);
             for (size_t i = 2; i < stored.size(); ++i)
                 stored[i] = static_cast<uint8_t>(random());
             slot.SetStoredBytes(stored.data(), int64_t(stored.size()), true);
         }},
        {"cut in half", SavedValues,
         [](RVariant& slot, const std::vector<double>& values) {
             const std::vector<uint8_t> stored = CompressedBytes(values);
             slot.SetStoredBytes(stored.data(), int64_t(stored.size() / 2), true);
         }},
        {"not whole values", SavedValues,
         [](RVariant& slot, const std::vector<double>& values) {
             SetValues(slot, values, int64_t(values.size() * sizeof(double)) - 3, true);
         }},
        {"the first value not a number", withNaN, ValueBytes(true)},
        {"not a number in the selectors only", nanInSelectors, ValueBytes(true)},
        {"not a number past the values in use", nanPastTheSlot, ValueBytes(true)},
        {"the first value not a number, as text", withNaN, Text([](auto& v) { return OwnText(v, true); })},
        // Texts that the Base64 and hexadecimal readers take for fewer values, or for none.
        {"text $", SavedValues, Text(u"$")},
        {"text $=", SavedValues, Text(u"$=")},
        {"text $!", SavedValues, Text(u"$!")},
        {"text $ AAAA", SavedValues, Text(u"$ AAAA")},
        {"text $!!!***", SavedValues, Text(u"$!!!***")},
        {"a carriage return after 99 values", SavedValues, After99Values(u"\r")},
        {"'=' after 99 values", SavedValues, After99Values(u"=")},
        {"a blank after 99 values", SavedValues, After99Values(u" ")},
        {"the standard alphabet's '/' after 99 values", SavedValues, After99Values(u"/")},
        {"a character above 255 after 99 values", SavedValues, After99Values(u"\u20AC")},
        {"one Base64 character past whole bytes", oneValueMore,
         Text([](const std::vector<double>& values) { return OwnText(values, false) + u"A"; })},
        {"hexadecimal of one digit A", SavedValues, Text(u"A")},
        {"hexadecimal of one digit 0", SavedValues, Text(u"0")},
        {"hexadecimal of whole values and one digit", SavedValues,
         Text([](const std::vector<double>& values) { return HexText(values) + u"0"; })},
    };
}

// Slots that load: a short one (a build with fewer public multi-parameters) takes the defaults
// for what it lacks, and numbers out of range are clamped into it.
inline std::vector<RSlotCase> ReadableSlotCases()
{
    const double inf = std::numeric_limits<double>::infinity();
    const auto outOfRange = [inf](const RSlotSource& source) {
        std::vector<double> values = source.values;
        const double numbers[] = {inf, -inf, -1.0, 2.0, 1e300, -1e300, 4.9e-324, 1e308, -1e308};
        for (size_t i = 0; i < std::size(numbers); ++i)
            values[i] = numbers[i];
        for (size_t s = 0; s < source.selectors.size(); ++s)
            values[size_t(source.selectors[s])] = numbers[s];
        return values;
    };
    return {
        {"100 values",
         [](const RSlotSource& source) {
             return std::vector<double>(source.values.begin(), source.values.begin() + 100);
         },
         ValueBytes(true)},
        {"numbers out of range", outOfRange, ValueBytes(true)},
        {"numbers out of range, not compressed", outOfRange, ValueBytes(false)},
    };
}

// The text forms of the source's values that decode whole, as python's zlib and base64 make them
// (with the framework's '-' for the standard alphabet's '/'): Base64 of zlib data and of the
// values themselves, in one line, with a line feed every 76 characters and with CR LF line ends,
// and hexadecimal in small letters and in capitals.
inline std::vector<RSlotCase> TextSlotCases(const RSlotSource& source)
{
    const std::string script =
        "import base64, sys, zlib\n"
        "raw = sys.stdin.buffer.read()\n"
        "packed = zlib.compress(raw, 9)\n"
        "def text(b): return b'$' + b.replace(b'/', b'-')\n"
        "forms = [text(base64.b64encode(packed)), text(base64.encodebytes(packed)),\n"
        "         text(base64.encodebytes(packed)).replace(b'\\n', b'\\r\\n'), text(base64.b64encode(raw)),\n"
        "         text(base64.encodebytes(raw)), text(base64.encodebytes(raw)).replace(b'\\n', b'\\r\\n'),\n"
        "         raw.hex().encode(), raw.hex().upper().encode()]\n"
        "sys.stdout.buffer.write(b'\\0'.join(forms))\n";
    const std::string raw(reinterpret_cast<const char*>(source.values.data()),
                          source.values.size() * sizeof(double));
    const RTest::RToolResult result = RTest::RunPython(script, {}, raw);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const char* const names[] = {"Base64 of zlib data",
                                 "Base64 of zlib data, a line feed every 76 characters",
                                 "Base64 of zlib data, CR LF every 76 characters",
                                 "Base64 of the values",
                                 "Base64 of the values, a line feed every 76 characters",
                                 "Base64 of the values, CR LF every 76 characters",
                                 "hexadecimal",
                                 "hexadecimal in capitals"};
    std::vector<RSlotCase> cases;
    size_t start = 0;
    for (const char* name : names) {
        const size_t end = std::min(result.output.find('\0', start), result.output.size());
        const std::u16string text(result.output.begin() + std::ptrdiff_t(start),
                                  result.output.begin() + std::ptrdiff_t(end));
        EXPECT_FALSE(text.empty()) << name;
        cases.push_back({name, SavedValues, Text(text)});
        start = std::min(end + 1, result.output.size());
    }
    return cases;
}

// The values a slot holds as the tree stores it.
inline std::vector<double> SlotValues(const std::vector<uint8_t>& chunk, const char* slot)
{
    RMemoryStream in;
    in.AttachData(chunk.data(), static_cast<int64_t>(chunk.size()));
    RXmlElement root;
    root.Load(in);
    std::vector<double> values(kPublicMultiParameters);
    const RXmlElement* item = root.FindSubItem(RTextRef(slot));
    EXPECT_NE(item, nullptr) << slot;
    if (item)
        item->ReadValueData(values.data(), int64_t(values.size() * sizeof(double)), true,
                            RXmlElement::kReadExact);
    return values;
}

// `chunk` with its slots named in `slots` written as `change` says, in the chunk's own form, or
// as an XML tree (the product's text form) when a slot became a text.
inline std::vector<uint8_t> WithSlots(const std::vector<uint8_t>& chunk,
                                      const std::vector<const char*>& slots, const RSlotCase& change,
                                      const RSlotSource& source)
{
    RMemoryStream in;
    in.AttachData(chunk.data(), static_cast<int64_t>(chunk.size()));
    RXmlElement root;
    root.Load(in);
    bool text = false;
    for (const char* slot : slots) {
        RXmlElement* item = root.FindSubItem(RTextRef(slot));
        EXPECT_NE(item, nullptr) << slot;
        if (!item)
            return {};
        change.form(item->GetValue(), change.values(source));
        text = text || item->GetValue().IsText();
    }
    RMemoryStream out;
    if (text)
        root.SaveXML(out, false, false);
    else
        root.SaveRBX(out, true);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// `chunk` with each public multi-parameter of `values` (index, value) at its value in both slots,
// every other value as it was.
inline std::vector<uint8_t> WithSlotValues(const std::vector<uint8_t>& chunk,
                                           const std::vector<std::pair<int32_t, double>>& values)
{
    const RSlotCase written{"values", SavedValues, ValueBytes(true)};
    std::vector<uint8_t> edited = chunk;
    for (const char* slot : {"a", "b"}) {
        RSlotSource source{SlotValues(edited, slot), {}};
        for (const auto& [i, value] : values)
            source.values[size_t(i)] = value;
        edited = WithSlots(edited, {slot}, written, source);
    }
    return edited;
}

// The public multi-parameters' values, and one's default.
inline std::vector<double> PublicValues(RAudioPlugin& product)
{
    std::vector<double> values;
    for (int32_t i = 0; i < kPublicMultiParameters; ++i)
        values.push_back(AsMultiParameter(product.multiParameters[i])->valueParameter.GetNormalizedValue());
    return values;
}

inline double PublicDefault(RAudioPlugin& product, int32_t i)
{
    return AsMultiParameter(product.multiParameters[i])->valueParameter.GetDefaultNormalizedValue();
}

// Values of two instances that differ everywhere a test looks, also beyond the 100th public
// multi-parameter (the selectors).
inline const std::vector<std::pair<const char*, double>> kFirstSlotValues = {
    {"In", 0.2}, {"Out", 0.3}, {"Mix", 0.4}, {"fsel", 0.5}};
inline const std::vector<std::pair<const char*, double>> kSecondSlotValues = {
    {"In", 0.7}, {"Out", 0.8}, {"Mix", 0.9}, {"EARTH -> Enable", 0.0}, {"asel", 0.5}};

// The named entries of a started instance set through its host path, heard in one block.
template <typename Instance>
void SetAndPlay(Instance& instance, const std::vector<std::pair<const char*, double>>& values)
{
    for (const auto& [name, value] : values) {
        const int32_t index = HostIndexOf(instance.Plugin(), name);
        EXPECT_GE(index, 0) << name;
        instance.Set(index, value);
    }
    instance.Play();
}

// The state of an instance with kSecondSlotValues, and what the cases write from.
template <typename Instance>
std::vector<uint8_t> SourceState(RSlotSource& source)
{
    Instance instance;
    instance.Start();
    SetAndPlay(instance, kSecondSlotValues);
    const std::vector<uint8_t> state = instance.Save();
    source.values = SlotValues(state, "a");
    EXPECT_EQ(SlotValues(state, "b"), source.values);
    source.selectors.clear();
    for (const RProductSelector& selector : ProductSelectors(instance.Plugin()))
        if (selector.name != "Oversampling")
            source.selectors.push_back(selector.multi);
    EXPECT_EQ(source.selectors.size(), 5u);
    return state;
}

inline const std::vector<std::vector<const char*>> kSlotSets = {{"a"}, {"b"}, {"a", "b"}};

inline std::string SlotSetName(const std::vector<const char*>& slots)
{
    return std::string("slot ") + slots[0] + (slots.size() > 1 ? " and b" : "");
}

// A state whose slot "a", "b" or both is written as each case says fails the load, and the
// instance keeps every value and saves the same bytes as before. `Instance` is a binding's
// product as the bank checks drive it (RProductSelectorBanks.h); its Load answers false for a
// refusal, which it checks is the binding's failure answer.
template <typename Instance>
void ExpectSlotsRefused(const std::vector<RSlotCase>& cases)
{
    RSlotSource source;
    const std::vector<uint8_t> other = SourceState<Instance>(source);
    Instance instance;
    instance.Start();
    SetAndPlay(instance, kFirstSlotValues);
    const std::vector<uint8_t> before = instance.Save();
    const std::vector<double> values = PublicValues(instance.Plugin());
    for (const std::vector<const char*>& slots : kSlotSets)
        for (const RSlotCase& change : cases) {
            SCOPED_TRACE(SlotSetName(slots) + ", " + change.name);
            const std::vector<uint8_t> damaged = WithSlots(other, slots, change, source);
            ASSERT_FALSE(damaged.empty());
            if (instance.Load(damaged)) {
                ADD_FAILURE() << "the state loaded";
                // Back to the state before, so that the next cases are judged on their own.
                ASSERT_TRUE(instance.Load(before));
                continue;
            }
            EXPECT_EQ(PublicValues(instance.Plugin()), values);
            // Both slots and every setting as before: the same state, byte for byte.
            EXPECT_EQ(instance.Save(), before);
        }
    // The whole state loads and moves the values: the checks above could fail.
    EXPECT_TRUE(instance.Load(other));
    EXPECT_NE(PublicValues(instance.Plugin()), values);
}

// A state whose slot "a", "b" or both is written as each case says loads: each slot gives the
// public multi-parameters the values the case wrote, clamped into their range, and the defaults
// for those it lacks; the slot not written keeps the source's values. The state saved next holds
// the same in both slots: the slot not in use is saved back as it was loaded, within the range.
template <typename Instance>
void ExpectSlotsLoaded(const std::function<std::vector<RSlotCase>(const RSlotSource&)>& makeCases)
{
    RSlotSource source;
    const std::vector<uint8_t> other = SourceState<Instance>(source);
    const std::vector<RSlotCase> cases = makeCases(source);
    Instance instance;
    instance.Start();
    SetAndPlay(instance, kFirstSlotValues);
    for (const std::vector<const char*>& slots : kSlotSets)
        for (const RSlotCase& change : cases) {
            SCOPED_TRACE(SlotSetName(slots) + ", " + change.name);
            const std::vector<uint8_t> state = WithSlots(other, slots, change, source);
            ASSERT_FALSE(state.empty());
            if (!instance.Load(state)) {
                ADD_FAILURE() << "the state was refused";
                continue;
            }
            const std::vector<double> written = change.values(source);
            const std::vector<uint8_t> saved = instance.Save();
            for (const char* slot : {"a", "b"}) {
                SCOPED_TRACE(std::string("values of slot ") + slot);
                const bool changed = std::find(slots.begin(), slots.end(), std::string(slot)) != slots.end();
                const auto expected = [&](int32_t i) {
                    return !changed                     ? source.values[size_t(i)]
                           : size_t(i) < written.size() ? std::clamp(written[size_t(i)], 0.0, 1.0)
                                                        : PublicDefault(instance.Plugin(), i);
                };
                const std::vector<double> stored = SlotValues(saved, slot);
                // Slot A is the one in use after the load; the switch to B applies B.
                if (slot[0] == 'b')
                    instance.Plugin().ToggleAB();
                const std::vector<double> loaded = PublicValues(instance.Plugin());
                for (int32_t i = 0; i < kPublicMultiParameters; ++i) {
                    SCOPED_TRACE(i);
                    ASSERT_TRUE(std::isfinite(loaded[size_t(i)]));
                    EXPECT_NEAR(loaded[size_t(i)], expected(i), 1e-12);
                    EXPECT_NEAR(stored[size_t(i)], expected(i), 1e-12) << "as saved";
                }
            }
        }
}

}  // namespace RProductTest
