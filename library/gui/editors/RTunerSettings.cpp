/*
 * Moves a tuner's parameters between live fields and XML attributes, with one list of calls
 * serving both directions. Store passes each field, its key and its stored default to StoreField,
 * and StoreKey asks the storer whether to write or read. The detection mode is handled separately
 * because it travels as a name rather than a number. Both preset entry points end in Store, while
 * CopyFrom goes from object to object without XML. A new field therefore has to be added to Store
 * and to CopyFrom.
 */
#include "gui/editors/RTunerSettings.h"

#include <algorithm>
#include <cmath>

#include "core/RKeywordTable.h"
#include "io/RXmlElement.h"

namespace {

// The position in this array is the mode number and the text is what presets hold, so reordering
// is harmless to saved presets but renumbers the modes in memory, while a changed text makes
// presets with the old one load as mode 0.
constexpr const char* kModeNames[3] = {"Robust", "Spectrum", "Loudest frequency"};

const RKeywordTable<3>& ModeKeywords()
{
    static const RKeywordTable<3> table(kModeNames);
    return table;
}

// The attribute the loader reads, or null when the element lacks it.
const RVariant* Loaded(const RStorer& storer, const RAttributeKey& key)
{
    // GetCachedAttribute takes no key: it depends on the HasAttribute call just before it, so the
    // two must stay together.
    return storer.element->HasAttribute(key) ? &storer.element->GetCachedAttribute() : nullptr;
}

// Declared without a general body, so a field of a type that has no specialisation below fails to
// build instead of being read through a wrong conversion.
template <typename T>
T Read(const RVariant& value);
template <>
double Read<double>(const RVariant& value)
{
    return value.GetDouble();
}
template <>
int32_t Read<int32_t>(const RVariant& value)
{
    return value.GetInt32();
}
template <>
bool Read<bool>(const RVariant& value)
{
    return value.GetBool();
}

void Write(RVariant& value, double x)
{
    value.SetDouble(x);
}
void Write(RVariant& value, int32_t x)
{
    value.SetInt32(x);
}
void Write(RVariant& value, bool x)
{
    value.SetBool(x);
}

// A double counts as changed from a difference of 1e-10 upwards: 440.00000000001 against 440
// differs by 1e-11, so it is not written and loads again as exactly 440.
bool Differs(double a, double b)
{
    return std::fabs(a - b) >= 1e-10;
}
bool Differs(int32_t a, int32_t b)
{
    return a != b;
}
bool Differs(bool a, bool b)
{
    return a != b;
}

// Saves the value when it differs from its stored default; loads it, or the default when the
// attribute is absent.
template <typename T>
T StoreKey(const RStorer& storer, const RAttributeKey& key, T value, T usual)
{
    if (storer.IsStoring()) {
        // A value equal to its default leaves no trace in the element, so altering a default also
        // alters what existing presets load.
        if (Differs(value, usual)) {
            RVariant v;
            Write(v, value);
            storer.element->SetAttribute(key, v);
        }
        return value;
    }
    const RVariant* v = Loaded(storer, key);
    return v ? Read<T>(*v) : usual;
}

// When saving, StoreKey returns the value it was given, so the assignment leaves the field as it
// was.
template <typename T>
void StoreField(const RStorer& storer, const RAttributeKey& key, T& field, T usual)
{
    field = StoreKey(storer, key, field, usual);
}

// The load and the store are two separate atomic operations, even when saving, so a write from
// another thread between them would be lost. This relies on a single writing thread.
template <typename T>
void StoreField(const RStorer& storer, const RAttributeKey& key, std::atomic<T>& field, T usual)
{
    field.store(StoreKey(storer, key, field.load(std::memory_order_relaxed), usual),
                std::memory_order_relaxed);
}

}  // namespace

const char* RTunerSettings::GetModeName(int32_t mode)
{
    return mode >= 0 && mode < 3 ? kModeNames[mode] : nullptr;
}

// Limits only the returned number: a stored 40 is used as 12 and a 0 as 1, while the field keeps
// its raw count and saves it unchanged.
int32_t RTunerSettings::GetHarmonicCount() const
{
    return std::clamp(HarmonicCount.load(std::memory_order_relaxed), 1, kMaxHarmonics);
}

void RTunerSettings::Store(const RStorer& storer)
{
    // The keys are function statics, built on the first call and reused by later ones.
    static const RAttributeKey kBase = RAttributeKey::Literal("BaseFrequency");
    static const RAttributeKey kHighAccuracy = RAttributeKey::Literal("HighAccuracy");
    static const RAttributeKey kMin = RAttributeKey::Literal("MinFrequency");
    static const RAttributeKey kMax = RAttributeKey::Literal("MaxFrequency");
    static const RAttributeKey kStabilization = RAttributeKey::Literal("Stabilization");
    static const RAttributeKey kMode = RAttributeKey::Literal("PitchDetectionMode");
    static const RAttributeKey kNotes[kStringCount] = {
        RAttributeKey::Literal("Note0"), RAttributeKey::Literal("Note1"), RAttributeKey::Literal("Note2"),
        RAttributeKey::Literal("Note3"), RAttributeKey::Literal("Note4"), RAttributeKey::Literal("Note5"),
        RAttributeKey::Literal("Note6"), RAttributeKey::Literal("Note7")};
    static const RAttributeKey kLevel = RAttributeKey::Literal("LevelThreshold");
    static const RAttributeKey kAverage = RAttributeKey::Literal("MinAverageLevel");
    static const RAttributeKey kHarmonics = RAttributeKey::Literal("HarmonicCount");
    static const RAttributeKey kDeviation = RAttributeKey::Literal("MaxHarmonicDeviation");
    static const RAttributeKey kTuner = RAttributeKey::Literal("TunerEnabled");
    static const RAttributeKey kPolyTuner = RAttributeKey::Literal("PolyTunerEnabled");

    StoreField(storer, kBase, BaseFrequency, 440.0);
    // A new object holds true; the stored form's default is false.
    StoreField(storer, kHighAccuracy, HighAccuracy, false);
    StoreField(storer, kMin, MinFrequency, 20.0);
    StoreField(storer, kMax, MaxFrequency, 1000.0);
    StoreField(storer, kStabilization, Stabilization, 0.1);
    if (storer.IsStoring()) {
        // A mode outside 0 to 2 has no name and is saved as the first one, so the attribute always
        // holds a name the loader can find.
        const char* name = GetModeName(PitchDetectionMode);
        RVariant v;
        v.SetText(RTextRef(name ? name : kModeNames[0]));
        storer.element->SetAttribute(kMode, v);
    } else {
        // An absent attribute, an empty text and an unknown name all end as mode 0.
        const RVariant* v = Loaded(storer, kMode);
        const RString text = v ? v->GetString() : RString();
        const int32_t found = text.IsEmpty() ? -1 : ModeKeywords().Find(text);
        PitchDetectionMode = found >= 0 ? found : 0;
    }
    for (int32_t i = 0; i < kStringCount; ++i)
        StoreField(storer, kNotes[i], Notes[static_cast<size_t>(i)], kDefaultNotes[static_cast<size_t>(i)]);
    StoreField(storer, kLevel, LevelThreshold, 0.0316227766016838);
    StoreField(storer, kAverage, MinAverageLevel, 0.01);
    // The default must have exactly the atomic's type, because T is deduced from both arguments.
    StoreField(storer, kHarmonics, HarmonicCount, int32_t{4});
    StoreField(storer, kDeviation, MaxHarmonicDeviation, 0.05);
    StoreField(storer, kTuner, TunerEnabled, true);
    StoreField(storer, kPolyTuner, PolyTunerEnabled, true);
}

// Goes field by field because atomics cannot be assigned from one another. A reader on another
// thread may see some fields new and others still old during the copy.
void RTunerSettings::CopyFrom(const RTunerSettings& other)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    BaseFrequency = other.BaseFrequency;
    HighAccuracy = other.HighAccuracy;
    MinFrequency = other.MinFrequency;
    MaxFrequency = other.MaxFrequency;
    Stabilization = other.Stabilization;
    PitchDetectionMode = other.PitchDetectionMode;
    Notes = other.Notes;
    LevelThreshold.store(other.LevelThreshold.load(relaxed), relaxed);
    MinAverageLevel.store(other.MinAverageLevel.load(relaxed), relaxed);
    HarmonicCount.store(other.HarmonicCount.load(relaxed), relaxed);
    MaxHarmonicDeviation.store(other.MaxHarmonicDeviation.load(relaxed), relaxed);
    TunerEnabled.store(other.TunerEnabled.load(relaxed), relaxed);
    PolyTunerEnabled.store(other.PolyTunerEnabled.load(relaxed), relaxed);
}

// The base class goes first, and when it returns false nothing is written to the element.
bool RTunerSettings::AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking)
{
    if (!RPresetable::AskNewPresetName(element, name, skipAsking))
        return false;
    Store(RStorer{1, &element});
    return true;
}

// Every field is overwritten, since absent keys load defaults, so nothing of the earlier settings
// survives. The analysers are not told here; the settings panel does that when its preset manager
// reports the load.
bool RTunerSettings::LoadPreset(RXmlElement& element)
{
    Store(RStorer{0, &element});
    return true;
}
