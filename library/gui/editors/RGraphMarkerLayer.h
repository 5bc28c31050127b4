#pragma once

// RGraphMarkerLayer: vertical cursors on a graph (a playback position), as far as their owners
// set them without a window: each marker's position along the X axis, optionally with a trail of
// fading lines behind it, drawn on whole pixels or not. The graph editor paints the layer from
// these fields.
//
// Threads: markers are added on the building thread; a marker's position is written by the audio
// thread and read by the user-interface thread (atomic).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/editors/RGraphLayer.h"

class RGraphMarkerLayer : public RGraphLayer {
public:
    struct Marker {
        std::atomic<double> Position{0.0};
        int32_t TrailLines = 0;  // fading lines drawn before the marker
        bool WholePixels = false;
    };

    // No marker yet.
    RGraphMarkerLayer() = default;

    // Appends a marker at position 0; returns its index.
    int32_t AddMarker(int32_t trailLines, bool wholePixels);
    int32_t GetMarkerCount() const { return static_cast<int32_t>(markers.size()); }
    const Marker& GetMarker(int32_t index) const { return *markers[static_cast<size_t>(index)]; }
    // Nothing for an index outside the markers (audio thread: never allocates).
    void SetPosition(int32_t index, double position);
    // 0 for an index outside the markers.
    double GetPosition(int32_t index) const;

private:
    std::vector<std::unique_ptr<Marker>> markers;
};
