#pragma once

// MIDI learn records of a plug-in: controller mappings (RController: a controller, aftertouch,
// pitch bend, a note-derived value or a main controller drives one target parameter) and note
// controllers (RNoteController: notes drive one target by key, pitch, on/off, toggle or
// velocity). The plug-in owns two fixed-length lists of them, created in its second
// parameter-creation step; the plug-in's MIDI handlers (RAudioPluginMIDILearn.cpp) run them.
//
// Each record owns a few member parameters (enable switch, value range, source choice) that are
// not in the plug-in's parameter array and never stored by the generic parameter store: the
// records store themselves (Store) under "Controllers" / "NoteControllers", and the plug-in
// offers the first 32 of each list to the host.
//
// Threads: built, reset and stored on the thread that loads or saves the plug-in; the value
// computations run on the audio thread and allocate nothing.

#include <cstdint>

#include "core/RString.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPlugin;
struct RStorer;

// The "Value" and "MaxValue" members of a record: their texts are those of the record's target
// parameter (a frequency, a percentage...), found through the owner's host list at the bound
// target index.
class RLinkValueParameter : public RLinkParameter
{
public:
    RLinkValueParameter(RAudioPlugin* plugin, const int32_t* targetIndex) : plugin(plugin), targetIndex(targetIndex) {}

    RParameter* GetTargetParameter() const override;

private:
    RAudioPlugin* plugin;
    const int32_t* targetIndex;
};

// The source codes of a controller mapping.
namespace RControllerSource {
inline constexpr int32_t kAftertouch = 128;
inline constexpr int32_t kPitchBend = 129;
inline constexpr int32_t kVelocity = 130;        // note-on and note-off
inline constexpr int32_t kVelocityOn = 131;      // note-on only
inline constexpr int32_t kNoteOnOff = 132;       // 1 for note-on, 0 for note-off
inline constexpr int32_t kNoteIndex = 133;       // note / 127, note-on and note-off
inline constexpr int32_t kNoteIndexOn = 134;     // note / 127, note-on only
inline constexpr int32_t kMainFirst = 135;       // "Main 1" .. "Main 16": the main controller table
inline constexpr int32_t kCount = 151;
// The 151 choice texts in code order ("Global 000 Bank select" .. "Main 16").
const char* const* GetChoiceTexts();
}  // namespace RControllerSource

class RController
{
public:
    RController(RAudioPlugin* owner, int32_t index);

    // Back to the defaults; the toggle state stays.
    void Reset();
    // The record's attributes in the storer's element. A mapping without a target name writes
    // nothing but "Enabled"; loading an empty or absent name resets the mapping. A stored
    // "Controller" outside 0..150 loads as the default source: it would index past the main
    // controller table.
    void Store(const RStorer& storer);
    const RString& GetTargetName() const { return targetName; }

    static constexpr int32_t kDefaultSource = 1;
    static constexpr int32_t kDefaultMode = 4;

    RAudioPlugin* owner;
    RSwitchParameter enabled;
    RSwitchParameter invert;
    RLinkValueParameter value;
    RLinkValueParameter maxValue;
    RRealParameterPlain range;
    int32_t targetIndex = -1;
    RString targetName;
    int32_t mode = kDefaultMode;  // 0 centred, 1 centred inside, 2 upward, 3 downward, 4 value to maximum
    bool interpolated = true;     // written as an editor edit, not directly
    bool trigger = false;
    bool toggle = false;
    bool toggleState = false;  // not stored
    int32_t channel = 0;       // 0 any, 1..16 only MIDI channel - 1
    REnumParameter source;
};

class RNoteController
{
public:
    // Modes; 0..3 map the note through ComputeValue, 4..10 are handled by the note input.
    enum Mode : int32_t
    {
        kKey,
        kKeyInOctave,
        kLinear,
        kLogarithmic,
        kOnOff,
        kOnOffAllOctaves,
        kSwitch,
        kSwitchAllOctaves,
        kVelocity,
        kVelocityOn,
        kVelocityOff,
        kModeCount
    };
    static const char* const kModeNames[kModeCount];

    RNoteController(RAudioPlugin* owner, int32_t index);

    void Reset();
    // "Mode" is stored by name; the legacy "Logarithmic" switch decides between modes 3 and 2.
    // Note numbers are kept inside 0..127 and the mode inside 0..10 on load.
    void Store(const RStorer& storer);
    // The note-to-value mapping of modes 0..3 (bend in semitones). False when the note lies
    // outside lowest..highest and outside notes are not allowed; out is untouched then. A range
    // of one note maps to the low end instead of dividing by zero.
    bool ComputeValue(int8_t note, double bend, double& out) const;
    const RString& GetTargetName() const { return targetName; }

    RAudioPlugin* owner;
    RSwitchParameter enabled;
    RLinkValueParameter value;
    RLinkValueParameter maxValue;
    RIntParameter shift;
    int32_t targetIndex = -1;
    RString targetName;
    int32_t mode = kLogarithmic;
    int32_t channel = 0;
    int32_t referenceNote = 48;
    int32_t lowestNote = 0;
    int32_t highestNote = 127;
    bool outsideRangeAllowed = false;  // "FONR"
};
