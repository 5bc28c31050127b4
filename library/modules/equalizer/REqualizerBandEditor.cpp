/*
 * Builds the parameters of each equalizer band, ties them to the numbers inside the bands, lists
 * them for the host, and converts band values to and from text. CreateParameters comes first and
 * fills Blocks; BindBands then points those parameters at the band fields, and AddHostParameters
 * hands the same objects to the plug-in. Typed text runs through ReadText into either a stored or
 * a normalised value, and FormatNumberText is the counterpart for display. The row order fixed by
 * REqualizerBandParameters::Get is shared by the flag setup and the host list, so changing it
 * shifts both.
 */
#include "modules/equalizer/REqualizerBandEditor.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "core/RValueFormatting.h"
#include "modules/equalizer/REqualizerBand.h"
#include "modules/equalizer/REqualizerBandWidthText.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "modules/equalizer/REqualizerNames.h"

// Defined here so that the marking template in the header can call it with the engine merely
// forward-declared. The pending flag is raised before the change is posted.
void MarkEqualizerUpdatePending(REqualizerEngine* engine)
{
    if (engine) {
        engine->MarkUpdatePending();
        engine->PostChanged(false);
    }
}

// ---- REqualizerBandValue

double REqualizerBandValue::ReadText(const RString& text) const
{
    // Starts from the plain number in the text. The dB, semitone and plain kinds keep it as it is,
    // while the frequency and width kinds replace it with their own parse.
    double number = text.ToDouble();
    switch (Shown) {
        case REqualizerBandDisplay::Frequency:
        case REqualizerBandDisplay::HighPassFrequency:
        case REqualizerBandDisplay::LowPassFrequency: {
            const double hertz = ParseFrequency(text);
            // Zero or negative hertz has no usable logarithm, so it goes to the bottom of the
            // range. A parse of 1000 Hz stores 3.
            number = hertz > 0.0 ? std::log10(hertz) : minimum;
            break;
        }
        case REqualizerBandDisplay::Percent: number *= 0.01; break;
        case REqualizerBandDisplay::Milliseconds:
        case REqualizerBandDisplay::MillisecondsAuto: number *= 0.001; break;
        // Works in amplitude and then takes the root, because the stored value is squared for
        // display. Typing -20 gives 0.1 and stores about 0.316; FormatNumberText squares that back
        // to 0.1, which is -20 dB.
        case REqualizerBandDisplay::ThresholdDecibels: number = std::sqrt(std::pow(10.0, number / 20.0)); break;
        case REqualizerBandDisplay::Width: number = ParseBandWidth(Band ? Band->Type : 0, text); break;
        default: break;
    }
    // Has to come before the clamp: NaN compares false with both limits and would pass through
    // std::clamp unchanged. Infinity also becomes the default here instead of an end of the range.
    if (!std::isfinite(number))
        number = defaultValue;
    return std::clamp(number, minimum, maximum);
}

// Formats the number passed in, not the stored value, so FormatNormalized can show a position that
// has not been applied. Apart from the special words and the zero case, each kind undoes the unit
// change made in ReadText.
RString REqualizerBandValue::FormatNumberText(double number) const
{
    const auto formatted = [number](const char* format) {
        RFormatter formatter(format);
        formatter.AddDouble(number);
        return formatter.GetText();
    };
    switch (Shown) {
        case REqualizerBandDisplay::Plain2: return formatted("{0.2}");
        case REqualizerBandDisplay::Frequency: return FormatFrequency(std::pow(10.0, number));
        case REqualizerBandDisplay::HighPassFrequency: return FormatPassFrequency(true, number);
        case REqualizerBandDisplay::LowPassFrequency: return FormatPassFrequency(false, number);
        case REqualizerBandDisplay::SignedDecibels: return formatted("{+0.2} dB");
        case REqualizerBandDisplay::Semitones:
            // Rounding residue around zero would otherwise be shown with a sign, so anything
            // within 1e-10 becomes a bare 0.
            return std::abs(number) < 1e-10 ? RString("0") : formatted("{0;+.02}");
        case REqualizerBandDisplay::Percent: return FormatPercent(number);
        case REqualizerBandDisplay::MillisecondsAuto:
            // The small tolerance still catches the minimum after a round trip through the
            // normalised scale has moved it slightly.
            if (number <= minimum + 1e-10)
                return RString("Auto");
            return FormatMilliseconds(number);
        case REqualizerBandDisplay::Milliseconds: return FormatMilliseconds(number);
        case REqualizerBandDisplay::ThresholdDecibels: return FormatDecibels(number * number);
        case REqualizerBandDisplay::Width: return FormatBandWidth(Band ? Band->Type : 0, number);
    }
    // Reached when Shown holds a number outside the enumerators; the text is then empty.
    return RString();
}

bool REqualizerBandValue::ParseValue(const RString& text)
{
    return Assign(ReadText(text));
}

// Uses the same reading as ParseValue but stores nothing: it returns the position the text would
// have in the range.
double REqualizerBandValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(ReadText(text));
}

// ---- REqualizerBandParameters

RParameter& REqualizerBandParameters::Get(int32_t index)
{
    // The table order is a contract: CreateParameters picks flags and version stamps by row (index
    // + 1), and AddHostParameters registers in this order. An index outside 0..16 is clamped, so
    // -1 yields Enable and 17 yields Transient.
    RParameter* const list[kCount] = {&Enable,       &Frequency, &Gain,      &Q,         &Type,
                                      &Harmonics,    &HarmonicsSemitones,    &Dynamics,  &Attack,
                                      &Release,      &RMSLength, &PeakHold,  &Threshold, &LevelGain,
                                      &LinkChannels, &DetectorDelay,         &Transient};
    return *list[std::clamp(index, 0, kCount - 1)];
}

// ---- REqualizerBandEditor

namespace {

// The suffix brings its own leading space, so "Gain" and " 3" join to "Gain 3".
RString Numbered(const char* base, const RString& suffix)
{
    RString name(base);
    name.Append(suffix);
    return name;
}

// Shared setup of a real band parameter. The origin is a fraction of the range: the ranges
// symmetrical about zero pass 0.5, so -24..24 dB has its origin at 0 dB, and the others pass 0.0.
void SetupReal(REqualizerBandRealParameter& parameter, REqualizerEngine* engine, const char* base,
               const RString& suffix, REqualizerBandDisplay shown, double minimum, double maximum, double initial,
               double origin)
{
    parameter.Engine = engine;
    REqualizerBandValue& value = parameter.GetKindValue();
    value.Shown = shown;
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    value.referenceFraction = origin;
    parameter.Setup(nullptr, Numbered(base, suffix), RString("~"), RString());
    parameter.SetControlName(RString(base));
}

}  // namespace

// VersionBase and PublicOption are read here, so they must be set before the call. Blocks are
// appended without clearing, so a second call would add a second set. A null engine gives no
// blocks.
void REqualizerBandEditor::CreateParameters(REqualizerEngine* engine, const RString& prefix)
{
    if (!prefix.IsEmpty())
        Prefix = prefix;
    Engine = engine;
    const int32_t n = engine ? engine->GetBandCountSetting() : 0;
    using D = REqualizerBandDisplay;
    constexpr double kLow = REqualizerEngine::kLowestFrequency;
    constexpr double kHigh = REqualizerEngine::kHighestFrequency;
    for (int32_t i = 1; i <= n; ++i) {
        RFormatter number(" {0}");
        number.AddInteger(i);
        const RString suffix = number.GetText();
        // Each block has its own heap allocation, so growing the Blocks vector does not move
        // parameters whose addresses the host list takes.
        auto block = std::make_unique<REqualizerBandParameters>();
        REqualizerBandParameters& b = *block;

        b.Enable.Engine = engine;
        b.Enable.Setup(nullptr, Numbered("Enable", suffix), RString("~"), RString(), true, 0, false);
        b.Enable.SetControlName(RString("Enable"));
        // The product is formed in double before the division, so no integer division truncates
        // it. With 4 bands, band 1 starts a fifth of the way up the logarithmic range and band 4
        // four fifths up.
        SetupReal(b.Frequency, engine, "Frequency", suffix, D::Frequency, kLow, kHigh,
                  kLow + (kHigh - kLow) * i / (n + 1), 0.0);
        SetupReal(b.Gain, engine, "Gain", suffix, D::SignedDecibels, -24.0, 24.0, 0.0, 0.5);
        SetupReal(b.Q, engine, "Q", suffix, D::Width, 0.0, 1.0, REqualizerBand::kDefaultWidth, 0.0);
        b.Type.Engine = engine;
        b.Type.GetValue().SetChoices(kEqualizerBandTypeNames, kEqualizerBandTypeCount);
        b.Type.Setup(nullptr, Numbered("Type", suffix), RString("~"), RString(), 0);
        b.Type.SetControlName(RString("Type"));
        SetupReal(b.Harmonics, engine, "Harmonics", suffix, D::Percent, -1.0, 1.0, 0.0, 0.5);
        SetupReal(b.HarmonicsSemitones, engine, "Harmonics semitones", suffix, D::Plain2, 1.0, 48.0, 12.0, 0.0);
        // Replaces the control name SetupReal has just set, which would be the longer base text.
        b.HarmonicsSemitones.SetControlName(RString("Semitones"));
        SetupReal(b.Dynamics, engine, "Dynamics", suffix, D::SignedDecibels, -24.0, 24.0, 0.0, 0.5);
        SetupReal(b.Attack, engine, "Attack", suffix, D::MillisecondsAuto, 0.0, 1.0, 0.0, 0.0);
        SetupReal(b.Release, engine, "Release", suffix, D::MillisecondsAuto, 0.0, 10.0, 0.0, 0.0);
        SetupReal(b.RMSLength, engine, "RMS Length", suffix, D::Milliseconds, 0.0, 1.0, 0.002, 0.0);
        SetupReal(b.PeakHold, engine, "Peak hold", suffix, D::Milliseconds, 0.0, 1.0, 0.002, 0.0);
        SetupReal(b.Threshold, engine, "Threshold", suffix, D::ThresholdDecibels, 0.0, 1.0, 0.0, 0.0);
        SetupReal(b.LevelGain, engine, "Level gain", suffix, D::SignedDecibels, -24.0, 24.0, 0.0, 0.5);
        SetupReal(b.LinkChannels, engine, "Link channels", suffix, D::Percent, 0.0, 1.0, 1.0, 0.0);
        SetupReal(b.DetectorDelay, engine, "Detector delay", suffix, D::Milliseconds, 0.0, 1.0, 0.0, 0.0);
        SetupReal(b.Transient, engine, "Transient", suffix, D::Percent, 0.0, 1.0, 0.0, 0.0);

        // Rows count from 1 while Get counts from 0, hence the row - 1.
        for (int32_t row = 1; row <= REqualizerBandParameters::kCount; ++row) {
            RParameter& p = b.Get(row - 1);
            p.ParameterFlagsA = static_cast<uint8_t>(PublicOption ? p.ParameterFlagsA | RParameterFlags::kPublic
                                                                  : p.ParameterFlagsA & ~RParameterFlags::kPublic);
            // These rows are Frequency, Gain, Q and Dynamics. Fine steps and the discrete flag
            // exclude each other, so one is set and, for these rows, the other is cleared.
            const bool fine = row == 2 || row == 3 || row == 4 || row == 8;
            if (fine) {
                p.ParameterFlagsA |= RParameterFlags::kFineSteps;
                p.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kDiscrete);
            } else {
                p.ParameterFlagsA |= RParameterFlags::kDiscrete;
            }
            // Covers RMSLength through DetectorDelay.
            if (row >= 11 && row <= 16)
                p.GetValueObject()->valueFlag |= 0x01;
            // Transient gets at least 150000; the next group gets at least 120000, and Threshold
            // (row 13) is left out of it and keeps the base. A higher base wins through the
            // maximum: with 130000, RMSLength gets 130000 and Transient still 150000.
            if (row == 17)
                p.versionStamp = std::max(VersionBase, 150000);
            else if (row == 11 || row == 12 || row == 14 || row == 15 || row == 16)
                p.versionStamp = std::max(VersionBase, 120000);
            else
                p.versionStamp = VersionBase;
        }
        Blocks.push_back(std::move(block));
    }
}

// The parameters hold addresses inside the bands, so this must run again whenever band objects are
// replaced. Surplus blocks or bands are left untouched.
void REqualizerBandEditor::BindBands()
{
    if (!Engine)
        return;
    const int32_t count = std::min(GetBlockCount(), Engine->GetBandCount());
    for (int32_t i = 0; i < count; ++i) {
        REqualizerBand& band = Engine->GetBand(i);
        REqualizerBandDynamics& d = band.Dynamics;
        REqualizerBandParameters& b = *Blocks[static_cast<size_t>(i)];
        // A null applied pointer makes the field serve as its own applied value. Frequency, Gain,
        // Q and Dynamics pass a separate applied copy.
        const auto bind = [](REqualizerBandRealParameter& parameter, double& field, double* applied) {
            parameter.GetValue().Bind(&field);
            parameter.BindApplied(applied ? applied : &field);
        };
        b.Enable.Bind(&band.Enabled);
        bind(b.Frequency, band.X, &band.AppliedX);
        bind(b.Gain, band.Y, &band.AppliedY);
        bind(b.Q, band.Width, &band.AppliedWidth);
        // Gives the Q text access to the band's current type, which decides how a width is written
        // and parsed.
        b.Q.SetBand(&band);
        b.Type.GetValue().Bind(&band.Type);
        bind(b.Harmonics, band.HarmonicsDepth, nullptr);
        bind(b.HarmonicsSemitones, band.HarmonicsSemitones, nullptr);
        bind(b.Dynamics, d.Depth, &band.AppliedDepth);
        bind(b.Attack, d.Attack, nullptr);
        bind(b.Release, d.Release, nullptr);
        bind(b.RMSLength, d.RMSLength, nullptr);
        bind(b.PeakHold, d.PeakHold, nullptr);
        bind(b.Threshold, d.Threshold, nullptr);
        bind(b.LevelGain, d.LevelGain, nullptr);
        bind(b.LinkChannels, d.LinkChannels, nullptr);
        bind(b.DetectorDelay, d.DetectorDelay, nullptr);
        bind(b.Transient, d.Transient, nullptr);
    }
}

// Uses the same limit as BindBands, so a block without a band is not offered to the host. The
// plug-in receives pointers into the blocks, which must therefore outlive its list.
void REqualizerBandEditor::AddHostParameters(RAudioPlugin& plugin)
{
    const int32_t count = Engine ? std::min(GetBlockCount(), Engine->GetBandCount()) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const RString group = BandParameterGroupName(Prefix, i);
        REqualizerBandParameters& block = *Blocks[static_cast<size_t>(i)];
        for (int32_t k = 0; k < REqualizerBandParameters::kCount; ++k)
            plugin.AddParameterName(&block.Get(k), group);
    }
}
