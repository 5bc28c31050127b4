#pragma once

// A time graph for the curve and meter tests: fixed samples per history point, decibel range and
// static mode, activity switches the test sets, and ownership of what is registered.

#include <memory>
#include <vector>

#include "plugin/RGraphItem.h"
#include "plugin/RTimeGraphCurve.h"

namespace RTest {

class RFakeTimeGraph : public RTimeGraphInterface {
public:
    int32_t GetSamplesPerPoint() const override { return samplesPerPoint; }
    double GetDecibelRange() const override { return decibelRange; }
    bool IsStatic() const override { return staticMode; }
    void ReportWritePosition(int32_t position) override { reported = position; }
    void AddFeed(RTimeGraphCurve* curve) override { feeds.emplace_back(curve); }
    void AddBarMeter(RGraphItem* view) override { barMeters.emplace_back(view); }
    void AddCurveMeter(RGraphItem* display) override { curveMeters.emplace_back(display); }
    bool IsBarMeterActive(const RGraphItem*) const override { return barActive; }
    bool IsCurveMeterActive(const RGraphItem*) const override { return curveActive; }
    int32_t GetMaxChannelCount() const override { return maxChannels; }

    int32_t samplesPerPoint = 100;
    double decibelRange = 20.0;
    bool staticMode = false;
    int32_t reported = -1;
    bool barActive = true;
    bool curveActive = false;
    int32_t maxChannels = 8;
    std::vector<std::unique_ptr<RTimeGraphCurve>> feeds;
    std::vector<std::unique_ptr<RGraphItem>> barMeters;
    std::vector<std::unique_ptr<RGraphItem>> curveMeters;
};

}  // namespace RTest
