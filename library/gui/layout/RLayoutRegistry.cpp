/*
 * Keeps two case-blind hash tables that turn layout keywords into creators, one for elements and
 * one for values. The constructor makes one creator for each listed keyword and files it by hash
 * in a bucket kept in keyword order, so a lookup hashes the name the same way and then searches
 * that bucket by halves. A value is built in two steps: its maker gives the starting state, then
 * the XML element is read into it. GetLayoutRegistry hands out the shared instance under a lock,
 * and RegisterLayoutServices connects it to the controls through hooks that fetch the registry at
 * each call.
 */
#include "gui/layout/RLayoutRegistry.h"

#include <cmath>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "gui/controls/RValueControl.h"
#include "gui/layout/RElementCreators.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "plugin/modulators/RShapeMorphValue.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RFloatValue.h"
#include "plugin/parameters/RNamedValue.h"
#include "plugin/parameters/RUnitParameters.h"
#include "plugin/parameters/RValueKinds.h"

// The constructor passes each of these to MakeElementCreator and throws if one yields no creator,
// so a keyword added here needs its creator there as well. The order has no effect on lookups,
// because the buckets sort themselves.
const char* const RLayoutRegistry::kElementKeywords[kElementKeywordCount] = {
    "grid",          "top",
    "left",          "right",
    "bottom",        "corner",
    "vertical",      "horizontal",
    "overlay",       "occupyborder",
    "control",       "panel",
    "display",       "editor",
    "container",     "static",
    "label",         "multilinestatic",
    "button",        "repeaterbutton",
    "checkbox",      "comboedit",
    "edit",          "multilineedit",
    "tabset",        "listbox",
    "treecontrol",   "menubar",
    "progressbar",   "scrollbar",
    "tracker",       "vtracker",
    "rotator",       "knob",
    "valuebutton",   "zoomer",
    "splitter",      "switcher",
    "selector",      "directorytree",
    "coloreditor",   "colorselectbutton",
    "filelistbox",   "fileselector",
    "grapheditor",   "signalgeneratoreditor",
    "vector2deditor"};

// Index i here belongs to index i of kValueMakers. A keyword inserted in only one of the two
// arrays would pair every later keyword with its neighbour's maker.
const char* const RLayoutRegistry::kValueKeywords[kValueKeywordCount] = {"int",
                                                                         "int32",
                                                                         "int64",
                                                                         "int16",
                                                                         "float",
                                                                         "double",
                                                                         "stepdouble",
                                                                         "percents",
                                                                         "signalgeneratorshape",
                                                                         "frequency",
                                                                         "frequencylog",
                                                                         "frequencylinear",
                                                                         "volume",
                                                                         "panorama",
                                                                         "pitch",
                                                                         "timems",
                                                                         "stdicon",
                                                                         "stdbitmap",
                                                                         "stdcursor",
                                                                         "stdfont",
                                                                         "stdcolor",
                                                                         "horizontalobjectlayout",
                                                                         "verticalobjectlayout",
                                                                         "language",
                                                                         "country",
                                                                         "threadpriority",
                                                                         "controltype",
                                                                         "captiontype",
                                                                         "modalvalue",
                                                                         "checkboxstate"};

namespace {

// ---- The value types: each kind in the state its creator gives before the element is read.

template <class Kind>
std::unique_ptr<RNumericValue> MakePlain()
{
    return std::make_unique<Kind>();
}

std::unique_ptr<RNumericValue> MakeShapeMorph()
{
    auto value = std::make_unique<RShapeMorphValue>();
    value->SetDefault(5.0);
    return value;
}

std::unique_ptr<RNumericValue> MakeFrequency()
{
    auto value = std::make_unique<RFrequencyValue>();
    // Below the range: a fresh value holds 20 Hz and is never at its default; a reset brings it
    // back to 20 Hz through the clamp.
    value->defaultValue = 0.0;
    return value;
}

std::unique_ptr<RNumericValue> MakeLogFrequency()
{
    // The figures go in as base-10 logarithms, not as hertz: 20 becomes about 1.301, 20000 about
    // 4.301 and 440 about 2.643.
    return std::make_unique<RDoubleValueLogFrequency>(nullptr, std::log10(20.0), std::log10(20000.0),
                                                      std::log10(440.0));
}

std::unique_ptr<RNumericValue> MakeVolume()
{
    return std::make_unique<RDoubleValueDecibel>(nullptr, 0.0, 1.0, 1.0);
}

std::unique_ptr<RNumericValue> MakePanorama()
{
    auto value = std::make_unique<RDoubleValuePanorama>(nullptr, -1.0, 1.0, 0.0);
    // Zero lies halfway along -1 to 1, (0 + 1) / 2 = 0.5, so the reference point sits at the
    // centre value.
    value->referenceFraction = 0.5;
    return value;
}

std::unique_ptr<RNumericValue> MakePitch()
{
    return std::make_unique<RDoubleValueSignedOffset>(nullptr, -12.0, 12.0);
}

std::unique_ptr<RNumericValue> MakeTime()
{
    return std::make_unique<RTimeValue>(nullptr, 0.0, 1.0, 1.0);
}

// The kinds of kValueKeywords, in the same order; "int" and "int32" make the same value.
const RValueCreator::Make kValueMakers[RLayoutRegistry::kValueKeywordCount] = {
    MakePlain<RIntValue>,
    MakePlain<RIntValue>,
    MakePlain<RInt64Value>,
    MakePlain<RInt16Value>,
    MakePlain<RFloatValue>,
    MakePlain<RDoubleValue>,
    MakePlain<RStepDoubleValue>,
    MakePlain<RPercentValue>,
    MakeShapeMorph,
    MakeFrequency,
    MakeLogFrequency,
    MakePlain<RLinearFrequencyValue>,
    MakeVolume,
    MakePanorama,
    MakePitch,
    MakeTime,
    MakePlain<RStdIconValue>,
    MakePlain<RStdBitmapValue>,
    MakePlain<RStdCursorValue>,
    MakePlain<RStdFontValue>,
    MakePlain<RStdColorValue>,
    MakePlain<RHorizontalObjectLayoutValue>,
    MakePlain<RVerticalObjectLayoutValue>,
    MakePlain<RLanguageValue>,
    MakePlain<RCountryValue>,
    MakePlain<RThreadPriorityValue>,
    MakePlain<RControlTypeValue>,
    MakePlain<RCaptionTypeValue>,
    MakePlain<RModalResultValue>,
    MakePlain<RCheckBoxStateValue>,
};

// ---- The element keywords

int32_t CompareKeywords(RTextRef a, RTextRef b)
{
    // Insertion and search both order keywords through this one function; if they differed, the
    // halving search would miss entries. It must also treat as equal only names that BucketOf
    // hashes alike, and both fold ASCII letters.
    return CompareAsciiNoCase(a, b);
}

// Reached only from AddCreator, when a keyword has no creator. The exception leaves the registry's
// constructor, so a half-filled registry is never handed out.
[[noreturn]] void ThrowUnknownKeyword(RTextRef keyword)
{
    RFormatter message("Unknown layout keyword ({0}).");
    message.AddString(RString(keyword));
    throw RException(message.GetText());
}

}  // namespace

std::unique_ptr<RNumericValue> RValueCreator::Create(RXmlElement& element) const
{
    // The order matters: the maker's defaults must be in place before the element is read, so that
    // the definition is applied on top of them and not overwritten by them.
    std::unique_ptr<RNumericValue> value = make();
    value->SetChanged();
    value->LoadDefinition(element);
    return value;
}

// ---- RLayoutRegistry

RLayoutRegistry::RLayoutRegistry(Empty)
{
    // The bucket counts must be set before the first AddCreator, because BucketOf masks with them.
    // That is why the public constructor delegates here before its own body runs.
    elements.bucketCount = kElementBucketCount;
    values.bucketCount = kValueBucketCount;
}

RLayoutRegistry::RLayoutRegistry() : RLayoutRegistry(Empty{})
{
    for (const char* keyword : kElementKeywords)
        AddCreator(RLayoutTable::Elements, keyword);
    for (const char* keyword : kValueKeywords)
        AddCreator(RLayoutTable::Values, keyword);
}

RLayoutRegistry::~RLayoutRegistry() = default;

// Hashes the name with A to Z folded to lower case, so "Grid" and "grid" share a bucket. The mask
// at the end works only for a bucket count that is a power of two. An empty name gives bucket 0.
// Worked through for "A" with 16 buckets: the letter becomes 97, h ends as 98928, mixed is 890352,
// and (434 ^ 890352) & 15 is 2, the same as for "a".
int32_t RLayoutRegistry::BucketOf(RTextRef name, int32_t bucketCount)
{
    uint32_t h = 0;
    for (int32_t i = 0; i < name.length; ++i) {
        uint32_t c = name[i];
        if (c >= 'A' && c <= 'Z')
            c += 32;
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    // The mask keeps only the low bits, so the higher ones are folded down by the shift of 11
    // first; otherwise they would have no say in the bucket. Unsigned arithmetic makes the
    // overflow here and in the loop a defined wrap-around.
    const uint32_t mixed = h * 9u;
    return static_cast<int32_t>(((mixed >> 11) ^ mixed) & static_cast<uint32_t>(bucketCount - 1));
}

// Finds the creator for a keyword, then files it. Nothing in the table changes until the creator
// exists, so an unknown keyword throws with the buckets and the count as they were.
void RLayoutRegistry::AddCreator(RLayoutTable table, RTextRef keyword)
{
    std::unique_ptr<RLayoutCreator> creator;
    RTable& target = table == RLayoutTable::Elements ? elements : values;
    if (table == RLayoutTable::Elements) {
        creator = MakeElementCreator(keyword);
    } else {
        // The matching index selects the maker too, and the creator is given the table's own
        // spelling of the keyword instead of the caller's.
        for (int32_t i = 0; i < kValueKeywordCount; ++i)
            if (CompareKeywords(keyword, kValueKeywords[i]) == 0)
                creator = std::make_unique<RValueCreator>(RTextRef(kValueKeywords[i]), kValueMakers[i]);
    }
    if (!creator)
        ThrowUnknownKeyword(keyword);
    // The bucket is worked out from the creator's keyword before the creator is moved away on the
    // next line.
    const int32_t bucket = BucketOf(RTextRef(creator->GetKeyword()), target.bucketCount);
    InsertSorted(target.buckets[bucket], std::move(creator));
    ++target.count;
}

// Halving search for the insertion point. The caller must already know that the keyword at last is
// not less than the new one, since that entry is never compared here. For b, d, f, h and a new e,
// the range 0..3 tests d and moves first to 2, then tests f and moves last to 2, so the answer is
// 2.
int32_t RLayoutRegistry::FindInsertPosition(int32_t first, int32_t last, const RBucket& bucket,
                                            RTextRef keyword)
{
    // The first index in first..last whose keyword is not less than the new one (last itself when
    // only it qualifies).
    while (first < last) {
        // Rounding down keeps middle below last, so each pass shrinks the range and the loop ends.
        const int32_t middle = first + (last - first) / 2;
        if (CompareKeywords(RTextRef(bucket[middle]->GetKeyword()), keyword) < 0)
            first = middle + 1;
        else
            last = middle;
    }
    return first;
}

// Puts the creator where the bucket stays in ascending keyword order, which Find depends on, and
// returns its index. The bucket takes ownership. An equal keyword may land before or after the one
// already there; the order holds in both cases.
int32_t RLayoutRegistry::InsertSorted(RBucket& bucket, std::unique_ptr<RLayoutCreator> creator)
{
    const RTextRef keyword(creator->GetKeyword());
    const int32_t count = static_cast<int32_t>(bucket.size());
    int32_t index = count;
    // Up to seven entries are scanned in turn. A longer bucket is first checked at its end: if the
    // last keyword is not greater, index stays at count and the creator is appended, otherwise the
    // last entry meets the precondition of FindInsertPosition.
    if (count <= 7) {
        for (int32_t i = 0; i < count; ++i)
            if (CompareKeywords(RTextRef(bucket[i]->GetKeyword()), keyword) >= 0) {
                index = i;
                break;
            }
    } else if (CompareKeywords(RTextRef(bucket[count - 1]->GetKeyword()), keyword) > 0) {
        index = FindInsertPosition(0, count - 1, bucket, keyword);
    }
    bucket.insert(bucket.begin() + index, std::move(creator));
    return index;
}

// Returns the creator whose keyword equals the name, or null. The table keeps ownership, so the
// pointer is good only as long as the registry lives.
RLayoutCreator* RLayoutRegistry::Find(const RTable& table, RTextRef name) const
{
    const RBucket& bucket = table.buckets[BucketOf(name, table.bucketCount)];
    // An empty bucket gives high = -1, so the loop is skipped and the result is null.
    int32_t low = 0, high = static_cast<int32_t>(bucket.size()) - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const int32_t order = CompareKeywords(RTextRef(bucket[middle]->GetKeyword()), name);
        if (order == 0)
            return bucket[middle].get();
        if (order > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

RElementCreator* RLayoutRegistry::FindCreator(RTextRef name) const
{
    // The unchecked cast holds because AddCreator fills the elements table only from
    // MakeElementCreator.
    return static_cast<RElementCreator*>(Find(elements, name));
}

RElementCreator* RLayoutRegistry::FindCreator(const RXmlElement& element) const
{
    return FindCreator(RTextRef(element.GetName()));
}

const RValueCreator* RLayoutRegistry::FindValueCreator(RTextRef type) const
{
    // The values table receives only RValueCreator objects, so this cast needs no check either.
    return static_cast<const RValueCreator*>(Find(values, type));
}

// Builds the value named by the element's "type" attribute. Unlike an unknown keyword at
// construction, an unknown type is no error here: the result is null and the caller must allow for
// it.
std::unique_ptr<RNumericValue> RLayoutRegistry::CreateValue(RXmlElement& element) const
{
    static const RAttributeKey kType = RAttributeKey::Literal("type");
    const RString type = element.GetAttribute(kType).GetString();
    const RValueCreator* creator = FindValueCreator(RTextRef(type));
    return creator ? creator->Create(element) : nullptr;
}

const std::vector<std::unique_ptr<RLayoutCreator>>& RLayoutRegistry::GetBucket(RLayoutTable table,
                                                                               int32_t bucket) const
{
    // The index is used as given, so the caller must keep it from 0 up to the table's bucket count
    // less one. The reference points into the registry and lasts no longer than it does.
    return TableOf(table).buckets[bucket];
}

int32_t RLayoutRegistry::GetCount(RLayoutTable table) const
{
    return TableOf(table).count;
}

RLayoutRegistry& GetLayoutRegistry()
{
    RLibraryGlobals& globals = GetLibraryGlobals();
    RLockGuard guard(globals.registryLock);
    // The cast gives null for an empty slot as well, so a first use and a use after the services
    // were stopped take the same path.
    auto* registry = dynamic_cast<RLayoutRegistry*>(globals.layoutRegistry.get());
    if (!registry) {
        auto made = std::make_unique<RLayoutRegistry>();
        // The plain pointer is taken before the move, which leaves made empty. The slot is filled
        // only once construction has succeeded, so after an exception the next call tries again.
        registry = made.get();
        globals.layoutRegistry = std::move(made);
    }
    return *registry;
}

// The control base reaches the element creators through its layout hook: every child element
// of a layout element that names an element keyword is built here, and the value controls build
// the value of their "value" and "maxvalue" children through the value keywords
// (RegisterGUIServices calls this at start-up).
void RegisterLayoutServices()
{
    InstallEditHooks();
    // The factory returns a plain pointer, so release passes ownership to whoever called the hook.
    // Fetching the registry inside the call, here and in the child hook, avoids holding a
    // reference to one that has since been deleted.
    SetLayoutValueFactory([](RXmlElement& element) -> RNumericValue* {
        return GetLayoutRegistry().CreateValue(element).release();
    });
    // A child whose name is no element keyword is passed over without an error.
    GetLayoutHooks().createChild = [](RControl& parent, RXmlElement& child, bool attach) {
        if (RElementCreator* creator = GetLayoutRegistry().FindCreator(child))
            creator->Create(parent, child, attach);
    };
}
