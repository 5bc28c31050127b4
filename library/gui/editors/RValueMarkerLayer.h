#pragma once

// RValueMarkerLayer: a graph layer of vertical lines at values, as far as a module that feeds it
// without a window needs it: how many markers it shows and the value of the first. The graph
// editor paints it; the module only writes the value and asks the editor to refresh the layer.
//
// Threads: the audio thread writes the value, the editor thread reads it while painting; one
// relaxed atomic double.

#include <atomic>
#include <cstdint>

#include "gui/editors/RGraphLayer.h"

class RValueMarkerLayer : public RGraphLayer {
public:
    int32_t MarkerCount = 0;

    double GetValue() const { return value.load(std::memory_order_relaxed); }
    void SetValue(double v) { value.store(v, std::memory_order_relaxed); }

private:
    std::atomic<double> value{0.0};
};
