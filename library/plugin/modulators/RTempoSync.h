#pragma once

// RTempoSync: ties a period to the host tempo. A modulator or a module owns one; it holds the
// "Sync" group switch and the note Length, Type and (by its flags) Phase, Count and Modify, turns
// them into one note rate (notes per whole note, 4 for a quarter note), converts the rate into a
// period in samples or a synchronised phase, and stores and loads them.
// Threads: parameters, UpdateNoteLength and Store on the user-interface thread or in the owner's
// per-block parameter update; GetSyncSamples and GetSyncedPhase on the audio thread.

#include <cstdint>

#include "io/RXmlElement.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPlugin;
struct RHostTransport;

class RTempoSync
{
public:
    // Flag bits: which optional parameters exist, and the Length texts.
    static constexpr uint8_t kPhase = 0x01;
    static constexpr uint8_t kCount = 0x02;        // introduced in version 110300
    static constexpr uint8_t kCountLate = 0x04;    // introduced in version 160900
    static constexpr uint8_t kModify = 0x08;       // introduced in version 110300
    static constexpr uint8_t kShortTexts = 0x10;   // each length shown one step shorter
    // Version tags of the parameters added later.
    static constexpr int32_t kVersionCountAndModify = 110300;
    static constexpr int32_t kVersionLateCount = 160900;
    static constexpr int32_t kLengthCount = 15;
    static constexpr int32_t kDefaultLength = 9;   // "1 / 4"

    RTempoSync();
    RTempoSync(const RTempoSync&) = delete;
    RTempoSync& operator=(const RTempoSync&) = delete;
    virtual ~RTempoSync() = default;

    // Creates the group and the parameters; registered with the plug-in when one is given.
    // Owners set `flags` and `prefix` before.
    void CreateParameters(RAudioPlugin* plugin);
    // Recomputes the note rate from Length, Type, Count and Modify.
    virtual void UpdateNoteLength();
    // The phase offset (0 without the Phase parameter).
    virtual double GetPhase() const;
    // One period in samples, truncated; 0 when sync is off or the tempo is not above 0.
    int32_t GetSyncSamples(double tempo, double sampleRate) const;
    // Overwrites the caller's phase (cycles) and increment (cycles per sample) when sync is on and
    // the host gives a tempo; the phase only while the host plays with a known position. A
    // sample rate below 1 Hz gives increment 0: no clock, rather than an infinite step.
    void GetSyncedPhase(const RHostTransport& transport, double& phase, double& increment,
                        double sampleRate) const;
    // Stores or loads the settings; a load ends with UpdateNoteLength.
    void Store(const RStorer& storer);

    bool IsEnabled() const { return group.GetState(); }
    double GetNoteRate() const { return noteRate; }
    bool HasCount() const { return (flags & (kCount | kCountLate)) != 0; }

    uint8_t flags = kPhase | kCountLate;
    RString prefix;
    RGroupParameter group;
    REnumParameter length;
    REnumParameter type;
    RRealParameterPlain phase;
    RIntParameter count;
    RRealParameterPlain modify;

private:
    double noteRate = -1.0;
};
