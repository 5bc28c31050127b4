#pragma once

// RVoicePitchSequencer: one granular voice's pitch sequencer, the record the voice's grain players
// read when they choose a grain's pitch. Step k allows semitone j - 24 when flag j is set
// (j = 0 .. 48). The engine copies Count, GrainsPerInc and RandomMode from the voice's parameters
// every block; the steps are edited from the user-interface thread and stored in the module's
// "VoicePitch" elements.

#include <cstdint>

struct RStorer;

struct RVoicePitchSequencer
{
    static constexpr int32_t kStepCount = 16;
    static constexpr int32_t kFlagCount = 49;  // -24 .. +24 semitones
    static constexpr int32_t kModeCount = 7;
    // Bits 0, 12, 24, 36 and 48: the five octave positions.
    static constexpr int64_t kDefaultStep = 281543712968705LL;

    RVoicePitchSequencer();

    // The mode texts, as stored and shown ("Any pitch (no sequencer)" .. "Highest (unlimited)").
    static const char* const kModeTexts[kModeCount];

    // Saves or loads the attributes of one "VoicePitch" element. Loaded counts are held in their
    // ranges (1 .. 16 steps, 1 .. 64 grains per step); an empty or unknown mode text gives mode 1;
    // an absent step clears it; bits above 48 are ignored.
    void Store(const RStorer& storer);

    int64_t GetStepBits(int32_t step) const;
    void SetStepBits(int32_t step, int64_t bits);

    int32_t Count = 1;
    int32_t GrainsPerInc = 1;
    int32_t RandomMode = 0;
    bool Steps[kStepCount][kFlagCount] = {};
};
