/*
 * Holds one equalizer band's settings, converts between its normalised width and Q, and saves or
 * loads it. Defaults are set in one place, shared by construction and reset. Whenever the values
 * are replaced wholesale, by construction, reset or load, the applied copies are refreshed last,
 * since they mirror the width, the position and the dynamics depth. On disk the width is a Q.
 */
#include "modules/equalizer/REqualizerBand.h"

#include <algorithm>
#include <cmath>

#include "io/REqualizerStoreKeys.h"
#include "modules/equalizer/REqualizerNames.h"

namespace {
// The Q that kDefaultWidth stands for. The two must stay in step, because Store leaves out a width
// whose Q is this one and loads kDefaultWidth in its place.
constexpr double kDefaultQ = 0.7071067811865476;
}  // namespace

REqualizerBand::REqualizerBand()
{
    SetBandDefaults();
    RefreshAppliedValues();
}

void REqualizerBand::SetBandDefaults()
{
    Width = kDefaultWidth;
    Type = kEqBandPeak;
    Order = kDefaultOrder;
    HarmonicsDepth = 0.0;
    HarmonicsMaxCount = 16;
    HarmonicsSemitones = 12.0;
    // The flag array has no initializer in the class, so this loop is what first gives it values.
    for (bool& flag : HarmonicFlags)
        flag = true;
    HarmonicsLinear = false;
    Left = true;
    Right = true;
    Mute = false;
}

void REqualizerBand::ResetSettings(bool inPlace)
{
    SetBandDefaults();
    // The dynamics are reset before the applied copies are refreshed, because AppliedDepth is read
    // from them.
    Dynamics.SetDefaults(kDefaultWidth, inPlace);
    RefreshAppliedValues();
}

void REqualizerBand::RefreshAppliedValues()
{
    AppliedX = X;
    AppliedY = Y;
    AppliedWidth = Width;
    AppliedDepth = Dynamics.Depth;
}

// Width 0 gives Q 20 and width 1 gives Q 0.05; the default width 0.8746 has a fourth root near
// 0.9671, which gives Q 0.7071. The width must not be negative, since the fractional power would
// yield no number.
double REqualizerBand::WidthToQ(double width)
{
    return 20.0 - 19.95 * std::pow(width, 0.25);
}

double REqualizerBand::QToWidth(double q)
{
    // Q 20 and above (and a text that is no number) is the narrowest band; the fourth power
    // would otherwise fold a Q above 20 back into a wide band.
    if (!(q < 20.0))
        return 0.0;
    // Q 10 gives (10 / 19.95)^4, about 0.063, and without the exit above Q 30 would give the same.
    // A Q below 0.05 comes out above 1 and is limited: Q 0 gives about 1.01, so 1.
    const double width = std::pow((20.0 - q) / 19.95, 4.0);
    return width > 1.0 ? 1.0 : width;
}

void REqualizerBand::Store(const RStorer& storer)
{
    using namespace REqualizerStore;
    // These strings are the stored format: renaming one makes existing settings lose that value.
    static const RAttributeKey kQ = RAttributeKey::Literal("q");
    static const RAttributeKey kType = RAttributeKey::Literal("type");
    static const RAttributeKey kOrder = RAttributeKey::Literal("Order");
    static const RAttributeKey kDepth = RAttributeKey::Literal("Harmonics.Depth");
    static const RAttributeKey kMaxCount = RAttributeKey::Literal("Harmonics.MaxCount");
    static const RAttributeKey kSemitones = RAttributeKey::Literal("Harmonics.Semitones");
    static const RAttributeKey kLinear = RAttributeKey::Literal("Harmonics.Linear");
    static const RAttributeKey kLeft = RAttributeKey::Literal("L");
    static const RAttributeKey kRight = RAttributeKey::Literal("R");
    static const RAttributeKey kMute = RAttributeKey::Literal("Mute");

    RGraphPoint::Store(*this, storer);

    if (storer.IsStoring()) {
        const double a = 19.95 * std::pow(Width, 0.25);
        // a is 20 minus Q, so this compares Q with its default. A Q of 0.707112 is within 0.00001
        // of it and is not written.
        if (std::fabs(a - (20.0 - kDefaultQ)) > 1e-5) {
            RVariant value;
            value.SetDouble(20.0 - a);
            storer.element->SetAttribute(kQ, value);
        }
    } else {
        const RVariant* value = FindLoaded(storer, kQ);
        Width = value ? QToWidth(value->GetDouble()) : kDefaultWidth;
    }

    StoreChoice(storer, kType, Type, GetEqualizerBandTypeKeywords(), kEqBandPeak, kEqBandPeak, kEqBandPeak);
    StoreInt32(storer, kOrder, Order, kDefaultOrder);
    StoreReal(storer, kDepth, HarmonicsDepth, 0.0);
    StoreInt32(storer, kMaxCount, HarmonicsMaxCount, 16);
    if (storer.IsLoading())  // one flag per harmonic: a stored count never reaches past them
        HarmonicsMaxCount = std::clamp(HarmonicsMaxCount, 0, kHarmonicFlagCount);
    StoreReal(storer, kSemitones, HarmonicsSemitones, 12.0);
    StoreBool(storer, kLinear, HarmonicsLinear, false);
    StoreBool(storer, kLeft, Left, true);
    StoreBool(storer, kRight, Right, true);
    StoreBool(storer, kMute, Mute, false);

    RXmlElement& element = *storer.element;
    const RTextRef harmonicsName("Harmonics");
    if (storer.IsStoring()) {
        RXmlElement* child = element.GetOrAddSubItem(harmonicsName);
        RXmlElement::StoreFlagArray(storer.With(child), HarmonicFlags, "Item", 0, true);
        // With every flag at its default the child stays empty, and it is unlinked so that the
        // saved band carries no needless element.
        if (child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
            element.UnlinkSubItem(child, false);
    } else if (RXmlElement* child = element.FindSubItem(harmonicsName))
        RXmlElement::StoreFlagArray(storer.With(child), HarmonicFlags, "Item", 0, true);

    Dynamics.Store(storer, kDefaultWidth);

    // Must follow the dynamics' load, or AppliedDepth would keep the depth from before it.
    if (storer.IsLoading())
        RefreshAppliedValues();
}
