/*
 * Holds the curve-type table, the curvature arithmetic and text of a point, and its conversion to
 * and from XML attributes. Saving leaves out values that loading can restore by itself: near-zero
 * numbers, a type that follows from the curvature, and a second smoothing value that equals the
 * first. The two halves of Store therefore depend on the same defaults, and changing one alone
 * alters what existing elements load as.
 */
#include "dsp/envelope/REnvelopePoint.h"

#include <algorithm>
#include <cmath>

#include "core/RKeywordTable.h"
#include "io/RXmlElement.h"

namespace {

// Indexed directly by the type code, so the rows must stay in the order of REnvelopeCurveType. The
// flags combine the RCurveTypeInfo bits: 0x06 is curvature with the handle on the curve, 0x03 is
// curvature on both axes.
const RCurveTypeInfo kCurveTypes[kCurveTypeCount] = {
    {"Fastest, minimal curvature freedom.", 0x06},
    {"Fast, average curvature freedom.", 0x06},
    {"Very slow, very high curvature freedom.", 0x06},
    {"Normal speed, curvature adjustable in both axes.", 0x03},
    {"Double curved shape.", 0x06},
    {"Double curved shape with high curvature.", 0x06},
    {"Fast, no curvature, provides smooth connection between neighbouring segments.", 0x04},
    {"Fast, no curvature, provides smooth connection between neighbouring segments.", 0x04},
    {"Stairs-like image, curvature controls the number of stairs.", 0x02},
    {"Pulses, curvature controls the number of pulses.", 0x02},
    {"Saw, curvature controls the number of saw teeth.", 0x02},
    {"Triangles, curvature controls the number of triangles.", 0x02},
    {"Sines, curvature controls the number of waves.", 0x02},
};

// The integer nearest to v, halves to the even neighbour.
int64_t Nearest(double v)
{
    return static_cast<int64_t>(std::nearbyint(v));
}

double Limited(double v)
{
    return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
}

// Keys of the point element.
const RAttributeKey& Key(int32_t which)
{
    // Indexed by PointKey, so both lists must keep the same order. Being local to the function,
    // the keys are built on the first call.
    static const RAttributeKey keys[] = {
        RAttributeKey::Literal("x"),
        RAttributeKey::Literal("y"),
        RAttributeKey::Literal("c"),
        RAttributeKey::Literal("cx"),
        RAttributeKey::Literal("Type"),
        RAttributeKey::Literal("FlagsB"),
        RAttributeKey::Literal("Flags"),
        RAttributeKey::Literal("fixed"),
        RAttributeKey::Literal("SmoothingType"),
        RAttributeKey::Literal("SmoothX1"),
        RAttributeKey::Literal("SmoothX2"),
    };
    return keys[which];
}

enum PointKey { kX, kY, kC, kCX, kType, kFlagsB, kFlags, kFixed, kSmoothingType, kSmoothX1, kSmoothX2 };

void SaveDouble(RXmlElement& element, PointKey key, double value)
{
    // A value below the threshold gets no attribute, and LoadDouble returns 0.0 for a missing one.
    if (std::fabs(value) >= 1e-10) {
        RVariant v;
        v.SetDouble(value);
        element.SetAttribute(Key(key), v);
    }
}

double LoadDouble(const RXmlElement& element, PointKey key)
{
    const RAttributeNode* node = element.FindAttribute(Key(key));
    return node ? node->GetValue().GetDouble() : 0.0;
}

int32_t DefaultType(double curvature)
{
    // Store uses this rule in both directions: a point with curvature 0.5 and kCurveMode3 is saved
    // without a type and gets kCurveMode3 back from its curvature.
    return std::fabs(curvature) >= 1e-10 ? kCurveMode3 : kCurveMode2;
}

}  // namespace

const RCurveTypeInfo& GetCurveTypeInfo(int32_t type)
{
    return kCurveTypes[type];
}

const char* GetCurveTypeName(int32_t type)
{
    return GetCurveTypeKeywords().GetName(type);
}

void REnvelopePoint::CopyCurveSettings(const REnvelopePoint& from)
{
    constexpr uint8_t kCurveFlags = kLockSides | kProportional | kIntegralCurvature;
    Type = from.Type;
    SmoothingType = from.SmoothingType;
    // Only the three curve bits (0x8C) come from the source. With own flags 0x12 and source flags
    // 0x8D the result is 0x9E: FixedY and Selected stay, and the source's FixedX is not taken
    // over.
    Flags = static_cast<uint8_t>((Flags & ~kCurveFlags) | (from.Flags & kCurveFlags));
}

double REnvelopePoint::GetPeriodCount() const
{
    // Squaring drops the sign, so 0.5 and -0.5 both give 16 periods. A curvature of 0.1 gives
    // 0.64, which becomes 1 with kIntegralCurvature and stays 0.64 without it; zero gives 1 or
    // 0.5.
    const double n = 64.0 * Curvature * Curvature;
    if ((Flags & kIntegralCurvature) != 0)
        return std::max(std::floor(n + 0.5), 1.0);
    return std::max(n, 0.5);
}

RString REnvelopePoint::GetCurvatureText() const
{
    switch (Type) {
        case kCurveMode1:
        case kCurveMode2:
        case kCurveMode3:
        case kCurveDouble1:
        case kCurveDouble2:
            return RString::FromInteger(Nearest(Curvature * 100.0)) + RTextRef("%");
        case kCurveFree1:
            return RString::FromInteger(Nearest(CurvatureX * 100.0)) + RTextRef("% x ") +
                   RString::FromInteger(Nearest(Curvature * 100.0)) + RTextRef("%");
        case kCurveStairs:
        case kCurvePulses:
        case kCurveSaw:
        case kCurveTriangles:
        case kCurveSines: {
            static const char* const kOne[] = {"1 stair", "1 pulse", "1 tooth", "1 triangle", "1 wave"};
            static const char* const kMany[] = {" stairs", " pulses", " teeth", " triangles", " waves"};
            // The count is rounded for display only. A fractional count of 0.5 rounds to 0 and so
            // takes the singular text too. Both word tables follow the enum order from
            // kCurveStairs on.
            const int64_t n = Nearest(GetPeriodCount());
            if (n < 2)
                return RString(kOne[Type - kCurveStairs]);
            return RString::FromInteger(n) + RTextRef(kMany[Type - kCurveStairs]);
        }
        default:
            return RString();
    }
}

void REnvelopePoint::Store(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        SaveDouble(element, kX, X);
        SaveDouble(element, kY, Y);
        SaveDouble(element, kC, Curvature);
        SaveDouble(element, kCX, CurvatureX);
        // The type is written by name, and only when the curvature does not already imply it.
        if (Type != DefaultType(Curvature) && GetCurveTypeName(Type) != nullptr) {
            RVariant v;
            v.SetText(RTextRef(GetCurveTypeName(Type)));
            element.SetAttribute(Key(kType), v);
        }
        RVariant flags;
        // The byte is stored as signed: 0x8C is written as -116, and the cast to uint8_t on
        // loading restores 0x8C.
        flags.SetInt8(static_cast<int8_t>(Flags));
        element.SetAttribute(Key(kFlagsB), flags);
        if (SmoothingType != 0 && GetEnvelopeModeKeywords().GetName(SmoothingType) != nullptr) {
            RVariant v;
            v.SetText(RTextRef(GetEnvelopeModeKeywords().GetName(SmoothingType)));
            element.SetAttribute(Key(kSmoothingType), v);
        }
        SaveDouble(element, kSmoothX1, SmoothX1);
        if ((Flags & kLockSides) == 0)
            SaveDouble(element, kSmoothX2, SmoothX2);
        return;
    }

    X = LoadDouble(element, kX);
    Y = LoadDouble(element, kY);
    // Curvature has to be loaded before the type, because DefaultType derives the type from it
    // when the attribute is missing.
    Curvature = Limited(LoadDouble(element, kC));
    CurvatureX = Limited(LoadDouble(element, kCX));
    Type = DefaultType(Curvature);
    if (const RAttributeNode* node = element.FindAttribute(Key(kType))) {
        const int32_t found = GetCurveTypeKeywords().Find(node->GetValue().GetString());
        // An unknown name falls back to kCurveMode2 whatever the curvature is.
        Type = found >= 0 ? found : kCurveMode2;
    }
    // The first attribute found wins. "FlagsB" holds the whole byte; "Flags" gets
    // kIntegralCurvature added, so 0x05 loads as 0x85; "fixed" gets the two smoothing-side bits,
    // so 1 loads as 0x0D. With none of them the point has 0x0C, without kIntegralCurvature, unlike
    // a newly constructed point.
    if (const RAttributeNode* node = element.FindAttribute(Key(kFlagsB)))
        Flags = static_cast<uint8_t>(node->GetValue().GetInt32());
    else if (const RAttributeNode* node = element.FindAttribute(Key(kFlags)))
        Flags = static_cast<uint8_t>(node->GetValue().GetInt32() | kIntegralCurvature);
    else if (const RAttributeNode* node = element.FindAttribute(Key(kFixed)))
        Flags = static_cast<uint8_t>(node->GetValue().GetInt16() | kLockSides | kProportional);
    else
        Flags = kLockSides | kProportional;
    SmoothingType = 0;
    if (const RAttributeNode* node = element.FindAttribute(Key(kSmoothingType))) {
        const int32_t found = GetEnvelopeModeKeywords().Find(node->GetValue().GetString());
        SmoothingType = found > 0 ? found : 0;
    }
    SmoothX1 = LoadDouble(element, kSmoothX1);
    // Needs the flags loaded above: with kLockSides the second value was not saved and is copied
    // from the first.
    SmoothX2 = (Flags & kLockSides) != 0 ? SmoothX1 : LoadDouble(element, kSmoothX2);
}
