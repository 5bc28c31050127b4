/*
 * Saves, loads and resets one equalizer band and converts between its normalized width and the
 * filter Q. Store runs in both directions, the storer deciding whether a field is written or read.
 * The width and the harmonic switches have helpers of their own, as the file holds a Q for the
 * width and numbered keys for the switches. Construction, Reset and loading end with Snapshot, so
 * the reference copies then equal the live values.
 */
#include "modules/dynamics/REqBandPoint.h"

#include <cmath>

#include "core/RKeywordTable.h"
#include "io/RSettingsKeys.h"

using namespace RSettingsKeys;

// Entry i names value i of RSideChainBandType, for example entry 4 "LowPass" for LowPass = 4; a
// new type needs the same index in both and a higher count.
const char* const kSideChainBandTypeNames[kSideChainBandTypeCount + 1] = {
    "Peak",     "PeakAnalog", "LowShelf", "HighShelf", "LowPass", "HighPass",
    "LowPass6", "HighPass6",  "BandPass", "Notch",     nullptr};

namespace {

const RAttributeKey kX = RAttributeKey::Literal("X");
const RAttributeKey kY = RAttributeKey::Literal("Y");
const RAttributeKey kEnabled = RAttributeKey::Literal("Enabled");
const RAttributeKey kQ = RAttributeKey::Literal("q");
const RAttributeKey kType = RAttributeKey::Literal("type");
const RAttributeKey kOrder = RAttributeKey::Literal("Order");
const RAttributeKey kDepth = RAttributeKey::Literal("Harmonics.Depth");
const RAttributeKey kMaxCount = RAttributeKey::Literal("Harmonics.MaxCount");
const RAttributeKey kSemitones = RAttributeKey::Literal("Harmonics.Semitones");
const RAttributeKey kLinear = RAttributeKey::Literal("Harmonics.Linear");
const RAttributeKey kLeft = RAttributeKey::Literal("L");
const RAttributeKey kRight = RAttributeKey::Literal("R");
const RAttributeKey kMute = RAttributeKey::Literal("Mute");

const RKeywordTable<kSideChainBandTypeCount + 1>& TypeKeywords()
{
    static const RKeywordTable<kSideChainBandTypeCount + 1> table(kSideChainBandTypeNames);
    return table;
}

// Must stay the Q of REqBandPoint::kDefaultQ: saving compares with this number, while loading
// without the key falls back to that width.
constexpr double kDefaultFilterQ = 0.7071067811865476;

// The "q" key holds the filter Q; it is written only when it is not the default Q.
void StoreWidth(const RStorer& storer, double& width)
{
    if (storer.IsStoring()) {
        // The default width gives a = 19.2929 and q = 0.7071; the tolerance of 1e-5 absorbs the
        // rounding of the power, so a default width stays unwritten.
        const double a = 19.95 * std::pow(width, 0.25);
        double q = 20.0 - a;
        if (std::fabs(a - (20.0 - kDefaultFilterQ)) > 1e-5)
            StoreRealAlways(storer, kQ, q);
        return;
    }
    const RVariant* value = FindLoaded(storer, kQ);
    if (value == nullptr) {
        width = REqBandPoint::kDefaultQ;
        return;
    }
    // Inverts the saved formula: q 10.025 gives (-0.5)^4 = 0.0625. The base is negative for a Q
    // below 20, and the even exponent drops the sign. A NaN is caught first because it would pass
    // both comparisons of the clamp.
    const double w = std::pow((value->GetDouble() - 20.0) / 19.95, 4.0);
    width = std::isnan(w) ? REqBandPoint::kDefaultQ : (w > 1.0 ? 1.0 : (w < 0.0 ? 0.0 : w));
}

bool SwitchFromText(const RVariant& value)
{
    // Only the first character counts: "0" and "0.5" are off, "1" and even "false" are on.
    const RString text = value.GetString();
    return !text.IsEmpty() && text[0] != u'0';
}

}  // namespace

void StoreFlagArray(const RStorer& storer, bool* flags, const char* prefix, int32_t first, bool usual)
{
    RXmlElement* element = storer.element;
    for (int32_t i = 0; i < REqBandPoint::kHarmonicCount; ++i) {
        RString name = RString::Literal(prefix);
        name.Append(RString::FromInteger(first + i));
        const RAttributeKey key(name);
        if (storer.IsStoring()) {
            if (flags[i] != usual)
                StoreSwitchAlways(storer, key, flags[i]);
            continue;
        }
        if (RXmlElement* child = element->FindSubItem(name)) {
            flags[i] = SwitchFromText(child->GetAttribute(RAttributeKey::Literal("value")));
            continue;
        }
        const RVariant* value = FindLoaded(storer, key);
        flags[i] = value ? SwitchFromText(*value) : usual;
    }
}

REqBandPoint::REqBandPoint()
{
    for (bool& on : Harmonics)
        on = true;
    Snapshot();
}

void REqBandPoint::Reset()
{
    Q = kDefaultQ;
    Type = 0;
    HarmonicsDepth = 0.0;
    HarmonicsMaxCount = kHarmonicCount;
    HarmonicsSemitones = 12.0;
    for (bool& on : Harmonics)
        on = true;
    HarmonicsLinear = false;
    Left = true;
    Right = true;
    Mute = false;
    Snapshot();
}

double WidthToFilterQ(double width)
{
    // Two square roots make the fourth root: width 0.0625 gives 0.5 and so Q 10.025. A NaN fails
    // the comparison and counts as 0.
    return 20.0 - 19.95 * std::sqrt(std::sqrt(width > 0.0 ? width : 0.0));
}

double FilterQToWidth(double q)
{
    double x = (20.0 - q) / 19.95;
    // Held in 0..1 before the even power, which would hide a negative sign: Q 30 gives x of about
    // -0.5 and so width 0.
    x = x >= 0.0 ? (x <= 1.0 ? x : 1.0) : 0.0;
    return x * x * x * x;
}

double REqBandPoint::GetFilterQ() const
{
    return WidthToFilterQ(Q);
}

void REqBandPoint::Snapshot()
{
    ReferenceFrequency = Frequency;
    ReferenceGain = Gain;
    ReferenceQ = Q;
    ReferenceCoreValue = CoreValue;
}

void REqBandPoint::Store(const RStorer& storer)
{
    StoreReal(storer, kX, Frequency, 0.0);
    StoreReal(storer, kY, Gain, 0.0);
    StoreSwitch(storer, kEnabled, Enabled, true);
    StoreWidth(storer, Q);
    StoreChoice(storer, kType, Type, TypeKeywords(), 0, 0, 0);
    StoreInt32(storer, kOrder, Order, 0);
    StoreReal(storer, kDepth, HarmonicsDepth, 0.0);
    StoreInt32(storer, kMaxCount, HarmonicsMaxCount, 16);
    StoreReal(storer, kSemitones, HarmonicsSemitones, 12.0);
    StoreSwitch(storer, kLinear, HarmonicsLinear, false);
    StoreSwitch(storer, kLeft, Left, true);
    StoreSwitch(storer, kRight, Right, true);
    StoreSwitch(storer, kMute, Mute, false);

    RXmlElement* element = storer.element;
    RXmlElement* flags = storer.IsStoring() ? element->GetOrAddSubItem("Harmonics") : element->FindSubItem("Harmonics");
    if (flags != nullptr) {
        StoreFlagArray(storer.With(flags), Harmonics, "Item", 0, true);
        if (flags->GetAttributeCount() == 0 && flags->GetSubItemCount() == 0)
            element->UnlinkSubItem(flags, false);
    }
    // Comes after the fields are read, since Snapshot must copy the loaded values.
    if (storer.IsLoading()) {
        if (Type < 0 || Type >= kSideChainBandTypeCount)
            Type = 0;
        Snapshot();
    }
}
