#pragma once

// RBarMeterPanel: the panel a time graph shows for one of its bar meters on the bar-meter page:
// an optional name label, an optional value text ("Content") and one level bar per channel
// ("Channel0" .. "Channel7"), of which those below the meter's channel count are shown. Update
// copies the feed's values into the bars and texts; a plain click on a value text resets the whole
// graph, a Ctrl-click only this meter.
//
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/controls/RLevelBar.h"
#include "gui/window/RStatic.h"

class RButton;
class RGraphItem;
class RTimeGraph;
class RTimeGraphCurveView;

class RBarMeterPanel : public RPanel {
public:
    // Builds the panel in the container, named with the meter's name.
    RBarMeterPanel(RControl* container, RTimeGraph& graph, RGraphItem& meter);
    ~RBarMeterPanel() override;

    // Shown with the meter's shown flag; extent along the page max(100, 50 x shown channels);
    // the channels below the meter's channel count visible.
    void Refresh();
    // The feed's values into the bars, and the value texts' captions.
    void Update();
    // Reset of the graph (plain click) or of the meter alone (with Ctrl).
    void OnContentClick(const RControlPayload& payload);

    int32_t GetBarCount() const { return int32_t(bars.size()); }
    RLevelBar* GetBar(int32_t index) const { return bars[size_t(index)]; }
    RButton* GetValueText() const { return valueText; }
    RGraphItem& GetMeter() const { return meter; }

private:
    struct Channel {
        // The two record families: the value bar and the maximum mark of each.
        RTwoZoneBarLayer value, maximum;
        RThreeZoneBarLayer wideValue, wideMaximum;
    };
    void SetChannelValues(int32_t channel);

    RTimeGraph& graph;
    RGraphItem& meter;
    RTimeGraphCurveView* view = nullptr;
    std::vector<RLevelBar*> bars;
    std::vector<std::unique_ptr<Channel>> records;
    RButton* valueText = nullptr;
    bool horizontal = false;
};
