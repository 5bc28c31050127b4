#pragma once

// Tempo-sync settings: a block of parameters under one group "Synchronization" (a note length
// from a fixed list of 60, optionally a phase offset and a count of note lengths) from which the
// owner derives a rate with the host tempo. The block computes one number: the length as cycles
// per whole note.
//
// RSyncSettingsBase is the part every kind of sync block shares (the group header and the
// number); RSyncSettings is the complete block. The owner constructs the block as a member, sets
// the suffix and the options, calls CreateParameters once while creating its parameters and
// UpdateLength whenever it needs the current length.
// Threads: parameters are created on set-up; UpdateLength and GetPhase run where the owner
// updates its processing state (they allocate nothing).

#include <cstdint>

#include "core/REvent.h"
#include "core/RString.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPlugin;

class RSyncSettingsBase : public REventReceiver
{
public:
    RSyncSettingsBase() = default;
    ~RSyncSettingsBase() override = default;

    // Recomputes the cycles per whole note from the current settings.
    virtual void UpdateLength() = 0;
    // The phase offset as a fraction of a cycle.
    virtual double GetPhase() const = 0;

    // Sets up the group header "Synchronization" (followed by a space and the suffix when there
    // is one), store name "sync" + suffix. Every kind calls it first when creating its parameters.
    void SetupSynchronizationGroup(RAudioPlugin* plugin);

    double GetCyclesPerWholeNote() const { return cyclesPerWholeNote; }
    RGroupParameter& GetGroup() { return group; }
    // Tells several sync blocks of one module apart; set before the parameters are created.
    void SetSuffix(const RString& text) { suffix = text; }
    const RString& GetSuffix() const { return suffix; }

    static constexpr uint32_t kGroupColor = 0xff4f6c7fu;

protected:
    double cyclesPerWholeNote = -1.0;  // -1 until the first UpdateLength
    RGroupParameter group;
    RString suffix;
    REvent<RParameterEvent> changeEvent;  // the owner may subscribe; the block never fires it
};

class RSyncSettings : public RSyncSettingsBase
{
public:
    static constexpr uint8_t kHasPhase = 0x01;
    static constexpr uint8_t kHasCount = 0x02;
    static constexpr int32_t kLengthCount = 60;
    static constexpr int32_t kDefaultLength = 36;  // "1 / 4"
    static constexpr int32_t kCountHostOrderKey = 160900;

    RSyncSettings() = default;
    // Members go in reverse order: Count, Phase, Length, then the shared part.
    ~RSyncSettings() override = default;

    // Creates the group and the parameters the options ask for.
    void CreateParameters(RAudioPlugin* plugin);
    void UpdateLength() override;
    double GetPhase() const override;

    // The 60 choice texts, "128" to "1 / 128 triplets".
    static const char* const* GetLengthTexts();
    // Cycles per whole note of a length index (0..59) before the count.
    static double CyclesOfLength(int32_t index);

    REnumParameter& GetLength() { return length; }
    RRealParameterPhase& GetPhaseParameter() { return phase; }
    RIntParameter& GetCount() { return count; }

    uint8_t options = 0;

private:
    REnumParameter length;
    RRealParameterPhase phase;
    RIntParameter count;
};
