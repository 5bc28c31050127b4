/*
 * Builds the tempo-sync parameters and turns the chosen length and count into one rate in cycles
 * per whole note. Suffix and options have to be set before CreateParameters, which reads both and
 * sets up only the optional parameters asked for. UpdateLength and GetPhase test the same option
 * bits, so a bit set later would make them read a parameter that was not set up. The length index
 * carries base length and variant together, so the text table and CyclesOfLength must keep the
 * same order.
 */
#include "plugin/parameters/RSyncSettings.h"

#include <cmath>

namespace {

// Index i = 4 g + v: base length g (1/128 of a whole note to 128 per whole note) and variant v
// (straight, tuplets, dotted, triplets).
const char* const kLengthTexts[RSyncSettings::kLengthCount] = {
    "128",           "128 tuplets",     "128 dotted",     "128 triplets",
    "64",            "64 tuplets",      "64 dotted",      "64 triplets",
    "32",            "32 tuplets",      "32 dotted",      "32 triplets",
    "16",            "16 tuplets",      "16 dotted",      "16 triplets",
    "8",             "8 tuplets",       "8 dotted",       "8 triplets",
    "4",             "4 tuplets",       "4 dotted",       "4 triplets",
    "2",             "2 tuplets",       "2 dotted",       "2 triplets",
    "1",             "1 tuplets",       "1 dotted",       "1 triplets",
    "1 / 2",         "1 / 2 tuplets",   "1 / 2 dotted",   "1 / 2 triplets",
    "1 / 4",         "1 / 4 tuplets",   "1 / 4 dotted",   "1 / 4 triplets",
    "1 / 8",         "1 / 8 tuplets",   "1 / 8 dotted",   "1 / 8 triplets",
    "1 / 16",        "1 / 16 tuplets",  "1 / 16 dotted",  "1 / 16 triplets",
    "1 / 32",        "1 / 32 tuplets",  "1 / 32 dotted",  "1 / 32 triplets",
    "1 / 64",        "1 / 64 tuplets",  "1 / 64 dotted",  "1 / 64 triplets",
    "1 / 128",       "1 / 128 tuplets", "1 / 128 dotted", "1 / 128 triplets",
};

// Rate factors of the variants; a dotted note is longer, so its rate factor is 4/3, not 2/3.
const double kVariantFactors[4] = {1.0, 1.25, 1.3333333333333333, 1.5};

RString WithSuffix(const char* text, const RString& suffix)
{
    RString result(text);
    result.Append(suffix);
    return result;
}

}  // namespace

// The suffix goes into the shown name after a space and into the store name without one: a suffix
// of "2" gives "Synchronization 2" and "sync2". Two blocks with equal suffixes would get equal
// names.
void RSyncSettingsBase::SetupSynchronizationGroup(RAudioPlugin* plugin)
{
    RString name = RString::Literal("Synchronization");
    if (!suffix.IsEmpty())
    {
        name.Append(u' ');
        name.Append(suffix);
    }
    group.Setup(plugin, name, WithSuffix("sync", suffix),
                RString::Literal("<name>Synchronization panel</name> contains parameters for the to-host "
                                 "synchronization."),
                false);
    group.SetShortName(RString::Literal("Sync"));
    group.colorHint = kGroupColor;
}

const char* const* RSyncSettings::GetLengthTexts()
{
    return kLengthTexts;
}

double RSyncSettings::CyclesOfLength(int32_t index)
{
    // Holding the index in 0..59 keeps both the remainder and the exponent below within their
    // tables.
    const int32_t clamped = index < 0 ? 0 : (index >= kLengthCount ? kLengthCount - 1 : index);
    // Index 36 has base 9 and variant 0, so 1.0 x 2^(9 - 7) = 4 cycles per whole note, a quarter
    // note; index 39 is its triplet with 1.5 x 4 = 6. Index 0 gives 2^-7, one cycle in 128 whole
    // notes.
    return std::ldexp(kVariantFactors[clamped % 4], clamped / 4 - 7);
}

void RSyncSettings::CreateParameters(RAudioPlugin* plugin)
{
    SetupSynchronizationGroup(plugin);
    group.displayHint = (options & (kHasPhase | kHasCount)) ? 2 : 1;

    // The choices are in place before Setup hands over the default, which is an index into them.
    length.GetValue().SetChoices(kLengthTexts, kLengthCount);
    length.Setup(plugin, RString::Literal("Length"), WithSuffix("synclength__", suffix),
                 RString::Literal("<name>Length</name> defines the note length to be used including the note "
                                  "type, such as straight notes or triplets and this determines the actual "
                                  "time/delay. <p><example>Example: '1/4 Straight' at 120 bpm = 500 ms, '1/4 "
                                  "Triplet' at 160 bpm = 281.25 ms.</example>"),
                 kDefaultLength);
    length.optionBits &= ~0x10;

    if (options & kHasPhase)
    {
        RDoubleValue& value = phase.GetValue();
        // The range is set before the default, so the quarter cycle is placed in the final range 0
        // .. 1.
        value.SetRange(0.0, 1.0);
        value.referenceFraction = 0.0;
        value.SetDefault(0.25);
        phase.Setup(plugin, RString::Literal("Phase"), WithSuffix("syncphase", suffix),
                    RString::Literal("<name>Phase</name> defines the phase offset of the to-host synchronization."));
        phase.optionBits |= RRealParameter::kOptionModuleMark;
    }

    if (options & kHasCount)
    {
        RIntValue& value = count.GetValue();
        value.minimum = 1;
        // Each end is followed by its own call, since the value is clamped and its step sizes are
        // derived from the ends as they stand.
        value.OnRangeChanged();
        value.maximum = 64;
        value.OnRangeChanged();
        count.Setup(plugin, RString::Literal("Count"), WithSuffix("synccount", suffix),
                    RString::Literal("<name>Count</name> defines the number of the units, hence multiplies of the "
                                     "sync length."),
                    1);
        // Replaces the low four bits and keeps the high four as Setup left them.
        count.optionBits = static_cast<uint8_t>((count.optionBits & 0xF0) | 0x01);
        count.hostOrderKey = kCountHostOrderKey;
    }
}

void RSyncSettings::UpdateLength()
{
    double cycles = CyclesOfLength(length.GetIndex());
    if (options & kHasCount)
    {
        // The count is clamped to 1..64 by its value object; a module that binds it to its own
        // variable could still leave it below 1, which must not divide by zero.
        const int32_t units = count.GetValue().GetValue();
        // The count lengthens the cycle, so it divides the rate: a quarter note with a count of 3
        // gives 4 / 3 cycles per whole note, one cycle in three quarter notes.
        cycles /= units >= 1 ? units : 1;
    }
    cyclesPerWholeNote = cycles;
}

double RSyncSettings::GetPhase() const
{
    return (options & kHasPhase) ? phase.GetAppliedValue() : 0.0;
}
