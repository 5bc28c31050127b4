#pragma once

// RTunerSettings: every parameter of a tuner: the pitch reference, the single-pitch detector's
// options, the polytuner's eight target notes and matching thresholds, and the display's two
// switches. A tuner display owns one and shares it with its analysers and its settings window;
// an analyser standing alone uses its own. It is the target of the "TunerSettings" presets.
//
// Threads: the user-interface thread writes every field. The polytuner reads its thresholds and
// the two switches on the audio thread, so those are atomics (relaxed: each is one whole value,
// and a frame may mix the values of two edits). The single-pitch fields reach the detector only
// through RTuner's operations, under its lock.

#include <array>
#include <atomic>
#include <cstdint>

#include "io/RPresetable.h"

class RXmlElement;
struct RStorer;

class RTunerSettings : public RPresetable {
public:
    static constexpr int32_t kStringCount = 8;
    static constexpr int32_t kMaxHarmonics = 12;
    static constexpr std::array<int32_t, kStringCount> kDefaultNotes{-1, 40, 45, 50, 55, 59, 64, -1};

    RTunerSettings() = default;
    RTunerSettings(const RTunerSettings&) = delete;
    RTunerSettings& operator=(const RTunerSettings&) = delete;

    // Saves or loads every key: a key is written only when it differs from its stored default
    // ("PitchDetectionMode" always, by its name); an absent key loads that default, "HighAccuracy"
    // absent loading as false.
    void Store(const RStorer& storer);
    // Copies every field of the other object.
    void CopyFrom(const RTunerSettings& other);

    // RPresetable: the preset's contents and its loading.
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    bool LoadPreset(RXmlElement& element) override;

    // The harmonic count in the range the per-frame tables hold (1 to 12): stored presets may
    // hold any count.
    int32_t GetHarmonicCount() const;

    // The mode names, index 0 to 2 ("Robust", "Spectrum", "Loudest frequency"); null outside.
    static const char* GetModeName(int32_t mode);

    double BaseFrequency = 440.0;
    bool HighAccuracy = true;
    double MinFrequency = 20.0;
    double MaxFrequency = 1000.0;
    double Stabilization = 0.1;
    int32_t PitchDetectionMode = 0;
    std::array<int32_t, kStringCount> Notes = kDefaultNotes;
    std::atomic<double> LevelThreshold{0.0316227766016838};
    std::atomic<double> MinAverageLevel{0.01};
    std::atomic<int32_t> HarmonicCount{4};
    std::atomic<double> MaxHarmonicDeviation{0.05};
    std::atomic<bool> TunerEnabled{true};
    std::atomic<bool> PolyTunerEnabled{true};
};
