#pragma once

// RSampleLayer: the graph layer that shows an audio sample buffer as a waveform of all its
// channels over the part of the buffer the editor's view shows. The waveform is rendered once
// into a cached picture of the graph's size and blitted, at three quarters of the layer colour's
// opacity, on every paint; it is rendered again only after SetSample or a change of the view or
// of the graph's size. The layer takes no input and never owns its buffer: the owner detaches it
// (SetSample(nullptr)) before the buffer goes.
//
// Threads: the user-interface thread (painting); the owner replaces the buffer on that thread.

#include <cstdint>

#include "gui/draw/RBitmap.h"
#include "gui/editors/RGraphLayer.h"

class RSampleBuffer;

class RSampleLayer : public RGraphLayer {
public:
    static constexpr uint8_t kCacheStale = 0x02;

    // Flags 0x73, style colour 1, AlphaFactor 0.75, no buffer, the cache stale.
    RSampleLayer();
    ~RSampleLayer() override;

    // Shows the buffer (null: none); the cache is dropped and rendered at the next paint.
    void SetSample(const RSampleBuffer* sample);
    const RSampleBuffer* GetSample() const { return Data; }
    // Renders the cache when it is stale or not of the graph's size.
    void UpdateCache(RGraphEditor& editor, RDrawer& drawer);
    // How often the cache was rendered (for the owner's and the tests' checks).
    int64_t GetRenderCount() const { return renderCount; }

    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    // The view or the graph changed: the cache is rendered again at the next paint.
    void UpdateMapping(RGraphEditor& editor) override;

    const RSampleBuffer* Data = nullptr;
    RBitmap Cache;
    uint8_t Options = kCacheStale;

private:
    int64_t renderCount = 0;
};
