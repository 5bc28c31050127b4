#pragma once

// RLimiterMBPlugin: the catalogue module "LimiterMB" (class name "RLimiterMB", category
// "Dynamics", long name "RMultiBandLimiter"). Six band limiters (RLimiterPlugin in its band
// layout) behind the multiband engine, and a saturator named "Saturation" as the final stage.
//
// Every block PrepareModulation gives each active band a threshold offset: a base level that
// falls with the number of active bands, tilted by "Slope" across the three decades from 20 Hz
// to 20 kHz (never below the base level). "LimiterMode" can then compensate the sum of the band
// threshold levels, at the output (the engine's output gain factor) or at the band thresholds
// (the factor every band limiter multiplies its threshold level by). A band whose offset or
// compensation changed gets its reset requested, so it rebuilds its curve before the next block.
//
// Threads: built and stored on the host's main thread; PrepareModulation runs on the audio thread
// and allocates nothing.

#include <cstdint>

#include "core/RKeywordTable.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/parameters/RRealParameter.h"

class RLimiterMBPlugin : public RMultiBandPlugin {
public:
    static constexpr int32_t kModeManual = 0;
    static constexpr int32_t kModeOutputCompensation = 1;
    static constexpr int32_t kModeThresholdCompensation = 2;
    static const RKeywordTable<3>& ModeKeywords();

    explicit RLimiterMBPlugin(const RPluginCreationContext* context);
    ~RLimiterMBPlugin() override;

    static RAudioPlugin* Create(const RPluginCreationContext& context);

    // The band limiters' shared compensation, the "Saturation" final stage, the engine's
    // parameters, then "Slope" (stored only under "LimiterSlope").
    void CreateParameters() override;
    // The engine's settings, then "LimiterSlope" and "LimiterMode".
    int32_t Store(const RStorer& storer) override;
    // Presets that name the saturator's threshold "Threshold" load it into "Saturation - Threshold".
    bool TranslateLegacyParameterName(RString& name) override;
    // The saturation stage's ceiling while it runs, else -1 (none).
    double GetOutputCeiling() override;
    // Band offsets and compensation for the coming block (see the top of this file).
    void PrepareModulation(int32_t samples) override;

    // The base level of n active bands in dB (0 for one band .. -7.2 for six).
    static double BaseLevel(int32_t bands);

    RRealParameterDecibelRamped Slope;
    int32_t LimiterMode = kModeManual;
    // Every band limiter multiplies its threshold level by this (BandLevelFactor points here).
    double ThresholdCompensation = 1.0;
};
