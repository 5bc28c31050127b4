/*
 * Holds the records behind MIDI learn: one kind ties a controller source to a host parameter, the
 * other turns played notes into a parameter value. In both, the value parameters point at the
 * record's own targetIndex, so a new target reaches them without further calls. Storing starts
 * with a shared head that handles the enable state and the target name; a record loaded without a
 * target is reset and the rest of its keys are skipped. Loaded numbers that serve as indices or
 * notes are brought into range before use. At run time ComputeValue gives a note's value and
 * leaves writing it to the caller.
 */
#include "plugin/midi/RMIDIControllers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/RKeywordTable.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RStoreKey.h"

// Follows the index through the pointer at each call, so it needs no update when the record is
// retargeted. Null means no plug-in, no target or an index past the list.
RParameter* RLinkValueParameter::GetTargetParameter() const
{
    const int32_t index = *targetIndex;
    if (!plugin || index < 0 || index >= plugin->GetHostParameterCount())
        return nullptr;
    RParameter* target = plugin->GetHostParameter(index)->parameter;
    // Value parameters are host entries too, so one could be chosen as its own target; null here
    // keeps it from referring to itself.
    return target == this ? nullptr : target;
}

namespace RControllerSource {

// Builds the source names once, on the first call. A name's position is the source code, so the
// blocks must stay in step with the codes; the returned array lives until the program ends.
const char* const* GetChoiceTexts()
{
    static const std::array<std::string, kCount> texts = [] {
        static const char* const kNamed[] = {
            "Global 000 Bank select", "Global 001 Modulation wheel", "Global 002 Breath controller", "Global 003",
            "Global 004 Foot controller", "Global 005 Glide time", "Global 006 Data entry", "Global 007 Volume",
            "Global 008 Balance", "Global 009", "Global 010 Panorama", "Global 011 Expression",
            "Global 012 Effect 1", "Global 013 Effect 2", "User 014", "User 015", "User 016 Knob 1",
            "User 017 Knob 2", "User 018 Knob 3", "User 019 Knob 4", "User 020 Knob 5", "User 021 Knob 6",
            "User 022 Ctrl 1", "User 023 Ctrl 2", "User 024 Ctrl 3", "User 025 Ctrl 4", "User 026 Ctrl 5",
            "User 027 Ctrl 6", "User 028 Ctrl 7", "User 029 Ctrl 8", "User 030 Ctrl 9", "User 031 Ctrl 10"};
        // Starts at code 64, so the entry for code i is kHigh[i - 64].
        static const char* const kHigh[] = {
            "Pedals 064 Sustain", "Pedals 065 Portamento", "Pedals 066 Sostenuto", "Pedals 067 Soft pedal",
            "Pedals 068 Legato", "Pedals 069 Hold 2", "Synth 070 Sound variation", "Synth 071 Resonance",
            "Synth 072 Release time", "Synth 073 Attack time", "Synth 074 Cut-off", "Synth 075 Control 1",
            "Synth 076 Control 2", "Synth 077 Control 3", "Synth 078 Control 4", "Synth 079 Control 5",
            "Synth 080 Tone 1", "Synth 081 Tone 2", "Synth 082 Tone 3", "Synth 083 Tone 4", "Synth 084 Tone 5",
            "Synth 085 Tone 6", "Synth 086 Tone 7", "Synth 087 Tone 8", "Synth 088 Tone 9", "Synth 089 Tone 10",
            "Synth 090 Tone 11", "Effects 091 Reverb", "Effects 092 Tremolo", "Effects 093 Chorus",
            "Effects 094 Detune", "Effects 095 Phaser"};
        static const char* const kActions[] = {
            "Action 120 All sound off", "Action 121 All controllers off", "Action 122 Local control",
            "Action 123 All notes off", "Action 124 off", "Action 125 on", "Action 126 Mono on",
            "Action 127 Poly on", "Special Aftertouch", "Special Pitch-bend", "Special Velocity (on & off)",
            "Special Velocity (on)", "Special Note on/off", "Special Note index", "Special Note index (on)"};
        std::array<std::string, kCount> t;
        char buffer[32];
        for (int32_t i = 0; i < kCount; ++i)
        {
            // Codes with no name of their own get a numbered one, such as "X 032" or "Utility
            // 096". The comma operator makes formatting and assignment one statement, so both
            // belong to the branch.
            if (i < 32)
                t[i] = kNamed[i];
            else if (i < 64)
                std::snprintf(buffer, sizeof(buffer), "X %03d", i), t[i] = buffer;
            else if (i < 96)
                t[i] = kHigh[i - 64];
            else if (i < 120)
                std::snprintf(buffer, sizeof(buffer), "Utility %03d", i), t[i] = buffer;
            else if (i < kMainFirst)
                t[i] = kActions[i - 120];
            else
                std::snprintf(buffer, sizeof(buffer), "Main %d", i - kMainFirst + 1), t[i] = buffer;
        }
        return t;
    }();
    // The pointers are taken from the finished static array. A short string may keep its
    // characters inside the object, so pointers into the local t could be left dangling once it is
    // returned.
    static const std::array<const char*, kCount> pointers = [] {
        std::array<const char*, kCount> p;
        for (int32_t i = 0; i < kCount; ++i)
            p[i] = texts[i].c_str();
        return p;
    }();
    return pointers.data();
}

}  // namespace RControllerSource

namespace {

// Slots count from 0 and names from 1: index 0 gives "1 Enabled", while the same slot is stored as
// "Controller0".
RString Numbered(int32_t index, const char* suffix)
{
    return RString::FromInteger(index + 1) + RString(suffix);
}

void SetupValue(RLinkValueParameter& parameter, const RString& name, double defaultValue)
{
    parameter.GetValue().SetRange(0.0, 1.0);
    parameter.GetValue().SetDefault(defaultValue);
    parameter.Setup(nullptr, name, RString("~"), RString());
}

void ResetReal(RRealParameter& parameter)
{
    RDoubleValue& v = parameter.GetValue();
    // Keeps a default that lies outside the range from getting into the value.
    v.SetValue(std::clamp(v.defaultValue, v.minimum, v.maximum));
    parameter.ApplyImmediately();
}

// "ParameterName": false when there is no target. A loaded name is looked up again (and may be
// repaired in place to the entry it was found as).
bool StoreTargetName(const RStorer& storer, RAudioPlugin* owner, RString& name, int32_t& index)
{
    if (storer.IsStoring())
    {
        // False tells the caller to write nothing more for this record.
        if (name.IsEmpty())
            return false;
        StoreKey<RString>(storer, "ParameterName", name, RString());
        return true;
    }
    StoreKey<RString>(storer, "ParameterName", name, RString());
    if (name.IsEmpty())
        return false;
    // True is returned whatever the look-up finds, so a record whose parameter is absent keeps its
    // name and its other settings. The users of the index check its range.
    index = owner->FindParameterByStoredName(name, &name);
    return true;
}

// "Enabled" and "ParameterName" of a record: false when it has no target (save: nothing more to
// write; load: the record has been reset).
template <class Record>
bool StoreRecordHead(const RStorer& storer, Record& record)
{
    // Read before the target is known; if there turns out to be none, Reset puts the enable state
    // back to its default.
    StoreParameterKey(storer, "Enabled", record.enabled);
    if (StoreTargetName(storer, record.owner, record.targetName, record.targetIndex))
        return true;
    if (storer.IsLoading())
        record.Reset();
    return false;
}

}  // namespace

// ---- RController

RController::RController(RAudioPlugin* plugin, int32_t index)
    : owner(plugin), value(plugin, &targetIndex), maxValue(plugin, &targetIndex)
{
    // Slots start disabled, so a new record does nothing until it is switched on.
    enabled.Setup(nullptr, Numbered(index, " Enabled"), RString("~"), RString(), false, 0, false);
    invert.Setup(nullptr, Numbered(index, " Invert"), RString("~"), RString(), false, 0, false);
    SetupValue(value, Numbered(index, " Value"), 0.0);
    SetupValue(maxValue, Numbered(index, " MaxValue"), 1.0);
    range.GetValue().SetRange(0.0, 1.0);
    range.GetValue().SetDefault(1.0);
    range.Setup(nullptr, Numbered(index, " Range"), RString("~"), RString());
    source.GetValue().SetChoices(RControllerSource::GetChoiceTexts(), RControllerSource::kCount);
    source.Setup(nullptr, Numbered(index, " Controller"), RString("~"), RString(), kDefaultSource);
}

// The values set here must agree with the defaults passed in Store. Otherwise a key missing from a
// tree would load as something other than the reset state.
void RController::Reset()
{
    targetIndex = -1;
    targetName = RString();
    enabled.SetState(enabled.GetDefault());
    invert.SetState(invert.GetDefault());
    ResetReal(value);
    ResetReal(maxValue);
    ResetReal(range);
    source.GetValue().SetIndexRaw(kDefaultSource);
    channel = 0;
    mode = kDefaultMode;
    interpolated = true;
    trigger = false;
    toggle = false;
}

void RController::Store(const RStorer& storer)
{
    if (!StoreRecordHead(storer, *this))
        return;
    StoreParameterKey(storer, "Value", value);
    StoreParameterKey(storer, "MaxValue", maxValue);
    StoreParameterKey(storer, "Range", range);
    StoreParameterKey(storer, "Invert", invert);
    StoreKey<int32_t>(storer, "Channel", channel, 0);
    // The source goes through a local number so that a loaded code can be checked before it
    // becomes the parameter's index.
    int32_t code = source.GetIndex();
    StoreKey<int32_t>(storer, "Controller", code, kDefaultSource);
    // The mode number is stored under "FullRange". It is not clamped on loading: ApplyController
    // treats an unknown mode as a fixed output at the value parameter.
    StoreKey<int32_t>(storer, "FullRange", mode, kDefaultMode);
    StoreKey<bool>(storer, "Interpolated", interpolated, true);
    StoreKey<bool>(storer, "Trigger", trigger, false);
    StoreKey<bool>(storer, "Toggle", toggle, false);
    if (storer.IsLoading())
    {
        // Stored states are outside input: a source past the 151 codes would index past the main
        // controller table, and a channel past 16 could never match anyway.
        source.GetValue().SetIndexRaw(code >= 0 && code < RControllerSource::kCount ? code : kDefaultSource);
        channel = std::clamp(channel, 0, 16);
    }
}

// ---- RNoteController

const char* const RNoteController::kModeNames[kModeCount] = {
    "Key",     "Key (in octave)",      "Linear",   "Logarithmic",   "On/Off",         "On/Off (all octaves)",
    "Switch",  "Switch (all octaves)", "Velocity", "Velocity (on)", "Velocity (off)"};

RNoteController::RNoteController(RAudioPlugin* plugin, int32_t index)
    : owner(plugin), value(plugin, &targetIndex), maxValue(plugin, &targetIndex)
{
    enabled.Setup(nullptr, Numbered(index, " Enabled"), RString("~"), RString(), false, 0, false);
    SetupValue(value, Numbered(index, " Value"), 0.0);
    SetupValue(maxValue, Numbered(index, " MaxValue"), 1.0);
    // Counted in semitones, as ComputeValue adds it to the key number: up to four octaves either
    // way.
    shift.GetValue().SetRange(-48, 48);
    shift.Setup(nullptr, Numbered(index, " Shift"), RString("~"), RString(), 0);
}

void RNoteController::Reset()
{
    targetIndex = -1;
    targetName = RString();
    enabled.SetState(enabled.GetDefault());
    ResetReal(value);
    ResetReal(maxValue);
    shift.GetValue().SetValue(std::clamp(0, shift.GetValue().minimum, shift.GetValue().maximum));
    mode = kLogarithmic;
    channel = 0;
    referenceNote = 48;
    // The full range 0..127 is more than a wide limit: it makes ComputeValue use its fixed
    // frequency scale instead of one fitted to the range.
    lowestNote = 0;
    highestNote = 127;
    outsideRangeAllowed = false;
}

void RNoteController::Store(const RStorer& storer)
{
    if (!StoreRecordHead(storer, *this))
        return;
    StoreParameterKey(storer, "Value", value);
    StoreParameterKey(storer, "MaxValue", maxValue);
    StoreParameterKey(storer, "Shift", shift);
    if (storer.IsStoring())
    {
        // The mode is saved as its text, so changing a text in kModeNames breaks the loading of
        // existing states. The clamp keeps an odd mode number from reading past the table.
        RString name(kModeNames[std::clamp<int32_t>(mode, 0, kModeCount - 1)]);
        StoreKey<RString>(storer, "Mode", name, RString());
    }
    else
    {
        static const RKeywordTable<kModeCount> table(kModeNames);
        const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey("Mode"));
        // Two different fallbacks: a missing key gives kLogarithmic, while a text for which Find
        // returns a negative number gives mode 0, the first in the table.
        if (!node)
            mode = kLogarithmic;
        else
            mode = std::max<int32_t>(table.Find(node->GetValue().GetString()), 0);
        // Read after "Mode" so that this attribute wins when a tree has both; storing does not
        // write it.
        if (const RAttributeNode* legacy = storer.element->FindAttribute(RAttributeKey("Logarithmic")))
            mode = legacy->GetValue().GetBool() ? kLogarithmic : kLinear;
    }
    StoreKey<int32_t>(storer, "Channel", channel, 0);
    StoreKey<int32_t>(storer, "Note", referenceNote, 48);
    StoreKey<int32_t>(storer, "NoteMin", lowestNote, 0);
    StoreKey<int32_t>(storer, "NoteMax", highestNote, 127);
    StoreKey<bool>(storer, "FONR", outsideRangeAllowed, false);
    if (storer.IsLoading())
    {
        // Each number is limited by itself, so the lowest note may still lie above the highest;
        // ComputeValue copes with that. A reference note of 0 or more also keeps the pitch class
        // test in ProcessNote valid.
        channel = std::clamp(channel, 0, 16);
        referenceNote = std::clamp(referenceNote, 0, 127);
        lowestNote = std::clamp(lowestNote, 0, 127);
        highestNote = std::clamp(highestNote, 0, 127);
    }
}

// Maps a key to a position d in 0..1 and then to a value between the record's two ends. On false
// out is left untouched, so the result must be checked before out is used.
bool RNoteController::ComputeValue(int8_t note, double bend, double& out) const
{
    const int32_t n = note;
    // Tests the key as played, before shift and bend. With outside notes allowed, they end up at
    // the nearer end through the clamp on d.
    if (!outsideRangeAllowed && (n < lowestNote || n > highestNote))
        return false;
    // Stored states may give lowest = highest (or even reversed): such a range maps to its low end.
    const auto ratio = [](double num, double den) { return den > 0.0 ? num / den : 0.0; };
    // Equal temperament with key 69 at 440: 69 / 12 - 5.75 is 0. Twelve keys down gives 220.
    const auto frequency = [](double key) { return 440.0 * std::exp2(key / 12.0 - 5.75); };
    double d;
    if (mode == kKey)
        d = ratio(n - lowestNote, highestNote - lowestNote);
    else if (mode == kKeyInOctave)
        d = (n % 12) / 11.0;
    else
    {
        // Shift and bend move the played key but not the range ends below, so a shift of 12 makes
        // note 48 in a range of 48..72 act like note 60.
        const double f = frequency(n + shift.GetValue().GetValue() + bend);
        // For a limited range the ends are 0 and 1: in 48..72 note 60 gives 0.5 on the logarithmic
        // scale and 1/3 on the linear one, since the frequencies stand as 1 : 2 : 4. For the full
        // keyboard both fixed formulas put a frequency of 20 at 0 and 20000 at 1.
        if (lowestNote != 0 || highestNote != 127)
        {
            const double fl = frequency(lowestNote);
            const double fh = frequency(highestNote);
            d = mode == kLogarithmic ? ratio(std::log10(f) - std::log10(fl), std::log10(fh) - std::log10(fl))
                                     : ratio(f - fl, fh - fl);
        }
        else
            d = mode == kLogarithmic ? std::log10(f) / 3.0 - 0.4336766652213271
                                     : f / 440.0 * 0.022022022022022022 - 0.001001001001001001;
    }
    // Needed for outside notes, for shift and bend past an end, and for the lowest keys on the
    // fixed scale, which come out below 0.
    d = std::clamp(d, 0.0, 1.0);
    const double v = value.GetParameterValue();
    const double m = maxValue.GetParameterValue();
    // An upper value below the lower one reverses the direction: v = 0.8, m = 0.2 and d = 0.25
    // give 0.65.
    out = std::clamp(v + (m - v) * d, 0.0, 1.0);
    return true;
}
