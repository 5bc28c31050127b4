#pragma once

// RGraphValueMarker: a graph layer that marks one X value with a vertical line, optionally with
// fading side lines (a playback or detector position; the draggable value lines of the equalizer
// and the saturator are RValueMarkerLayer). The value may be written on any thread (the audio
// thread), an owner may bind an outside double instead, and the before-paint event lets it update
// the value just before each paint. The value is in the
// editor's X view units (0 .. 1); outside the visible part of the view nothing is drawn.
//
// Threads: SetValue on any thread (one relaxed atomic double); the rest on the user-interface
// thread.

#include <atomic>
#include <cstdint>

#include "core/REvent.h"
#include "gui/editors/RGraphLayer.h"

class RGraphValueMarker;

struct RGraphValueMarkerPayload : REventPayload {
    RGraphValueMarker* layer = nullptr;
};

class RGraphValueMarker : public RGraphLayer {
public:
    // At once before each paint, with the layer.
    REvent<RGraphValueMarkerPayload> BeforePaintEvent;
    // Read instead of the stored value when set (not owned).
    const double* BoundValue = nullptr;
    // Lines on each side, the main line counted (1: none); side line k has alpha A / (k + 1).
    int32_t LeftLines = 1, RightLines = 1;
    bool Shown = true;
    // Whole pixels (Line) or sub-pixel positions (LineF).
    bool IntegerPosition = false;
    // The main line ScaleX(3) wide instead of 1.
    bool ScaledWidth = false;

    double GetValue() const { return BoundValue ? *BoundValue : value.load(std::memory_order_relaxed); }
    void SetValue(double v) { value.store(v, std::memory_order_relaxed); }

    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

private:
    std::atomic<double> value{0.0};
};
