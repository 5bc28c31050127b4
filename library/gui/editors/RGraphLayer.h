#pragma once

// RGraphLayer: one drawable layer of a graph editor, as far as owners that configure layers
// without a window need it (the spectrum analyzer copies its display settings into its layers).
// The graph editor gives layers their painting, input and mapping; these are the fields those
// operations read.

#include <cstdint>

#include "core/RColor.h"

class RGraphLayer {
public:
    static constexpr uint8_t kVisible = 0x02;
    static constexpr uint8_t kOwnChildInSoftware = 0x04;
    static constexpr uint8_t kMapXThroughView = 0x20;
    static constexpr uint8_t kMapYThroughView = 0x40;

    RGraphLayer() = default;
    RGraphLayer(const RGraphLayer&) = delete;
    RGraphLayer& operator=(const RGraphLayer&) = delete;
    virtual ~RGraphLayer() = default;

    void* Owner = nullptr;     // the graph editor showing the layer, or null; not owned
    uint8_t Flags = kVisible;
    int32_t ColourNumber = 1;  // the style colour used while OwnColour's alpha is 0
    RColor OwnColour;
    float AlphaFactor = 1.0f;  // opacity
};
