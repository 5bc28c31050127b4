/*
 * Draws a sample's waveform into a cached bitmap and blends that bitmap onto the graph. SetSample
 * and UpdateMapping only mark the cache stale; Paint calls UpdateCache, which does the rendering
 * when needed. The buffer is held by plain pointer, so it must outlive its stay in the layer.
 */
#include "gui/editors/RSampleLayer.h"

#include <algorithm>

#include "core/RColor.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RSampleBufferDrawing.h"
#include "gui/editors/RGraphEditor.h"
#include "io/audio/RSampleBuffer.h"

RSampleLayer::RSampleLayer()
{
    Flags = 0x73;
    ColourNumber = 1;
    OwnColour = RColor::FromRGB(255, 255, 255, 0);
    AlphaFactor = 0.75f;
}

RSampleLayer::~RSampleLayer() = default;

void RSampleLayer::SetSample(const RSampleBuffer* sample)
{
    // There is no test for an unchanged pointer, because a reloaded buffer can sit at the same
    // address with new contents.
    Data = sample;
    Cache.Free();
    Options |= kCacheStale;
}

void RSampleLayer::UpdateMapping(RGraphEditor& editor)
{
    RGraphLayer::UpdateMapping(editor);
    Options |= kCacheStale;
}

void RSampleLayer::UpdateCache(RGraphEditor& editor, RDrawer& drawer)
{
    const RRect& g = editor.GraphRect;
    const int32_t w = g.right - g.left + 1, h = g.bottom - g.top + 1;
    if (!Data || w < 0 || h < 0) {
        Cache.Free();
        return;
    }
    // The size is compared as well as the flag, so a cache that could not be created at the wanted
    // size is tried again.
    if (!(Options & kCacheStale) && Cache.GetWidth() == w && Cache.GetHeight() == h)
        return;
    Options &= uint8_t(~kCacheStale);
    Cache.Create(w, h);
    if (Cache.GetWidth() <= 0 || Cache.GetHeight() <= 0)
        return;
    Cache.Fill(RColor::FromRGB(255, 255, 255, 0));

    // Even channels in A, odd ones in B: the own colour and its hue turned 40 steps, or a red and
    // a green of the style colour's brightness (never darker than 64).
    RColor k;
    GetColor(k, editor, drawer);
    k.alpha = 255;
    RColor a = k, b = k;
    uint8_t hue = 0, saturation = 0, value = 0;
    RGBToHSV(k, hue, saturation, value);
    // An own colour with alpha 0, as the constructor sets it, counts as not set. The hue is a byte
    // and wraps: 230 + 40 becomes 14.
    if (OwnColour.alpha != 0) {
        HSVToRGB(b, uint8_t(hue + 40), saturation, value);
    } else {
        const uint8_t v = std::max<uint8_t>(value, 64);
        HSVToRGB(a, 0, 255, v);
        HSVToRGB(b, 96, 255, v);
    }
    // The cache is drawn opaque; Paint applies the layer's alpha once, at the blit.
    a.alpha = b.alpha = 255;

    const int32_t n = Data->GetLength();
    // Holds a frame index in 0 .. n - 1: with 1000 frames a view end of 1.0 gives 1000, held at
    // 999. With no frames it yields 0, and the drawing below is skipped.
    const auto limit = [&](double position) { return std::max(0, std::min(int32_t(position), n - 1)); };
    const int32_t first = limit(editor.ViewMinX.Get() * n);
    const int32_t last = limit(double(n) * editor.ViewMaxX.Get());
    // Maps the view's 0 .. 1 to levels of -1 .. 1, so 0.5 is the zero line.
    const float low = 2.0f * float(editor.ViewMinY.Get()) - 1.0f;
    const float high = 2.0f * float(editor.ViewMaxY.Get()) - 1.0f;
    if (n > 0 && Data->GetChannelCount() > 0)
        DrawWaveform(*Data, Cache, false, first, last, low, high, &a, &b, 0);
    ++renderCount;
    Cache.SetChanged();
}

void RSampleLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    if (!Data)
        return;
    UpdateCache(editor, drawer);
    if (Cache.GetWidth() <= 0)
        return;
    RColor k;
    GetColor(k, editor, drawer);
    RRect target = editor.GraphRect;
    RRect part{0, 0, Cache.GetWidth() - 1, Cache.GetHeight() - 1};
    drawer.StretchBlt(target, Cache, part, k.alpha, DrawingMode::AlphaBlend);
}
