/*
 * Draws the detector level on the transfer-curve graph and supplies the sources and limits for the
 * dynamics meters and threshold layers. Levels arrive squared, so the marker and both sources take
 * a square root, with negatives floored to zero first. Each definition installs its source before
 * linking the meter.
 */
#include "modules/reverb/RReverbDynamicsDisplays.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"

void RDynamicsLevelMarker::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    if (!DetectorValue)
        return;
    RColor colour;
    GetColor(colour, editor, drawer);
    // Integer scaling by 100/256: an alpha of 255 gives 25600 >> 8 = 100.
    colour.alpha = uint8_t((colour.alpha * 100 + 100) >> 8);
    const double level = std::sqrt(std::max(DetectorValue->load(std::memory_order_acquire), 0.0));
    const double lo = editor.XRange[0], hi = editor.XRange[1];
    const RRect& g = editor.GraphRect;
    // The negated test also rejects a NaN level, which std::max lets through; equal bounds would
    // divide by zero below.
    if (!(level >= lo && level <= hi) || hi == lo)
        return;
    const double x = (level - lo) * (g.right - g.left) / (hi - lo) + g.left;
    if (x < g.left || x > g.right)
        return;
    RPen pen;
    pen.color = colour;
    pen.width = 1;
    drawer.LineF(RPointF{x, double(g.top)}, RPointF{x, double(g.bottom)}, pen);
}

double RReverbPeakSource::ToPosition(double level) const
{
    return std::sqrt(std::max(level, 0.0));
}

double RReverbPeakSource::FromPosition(double position) const
{
    return std::sqrt(std::max(position, 0.0));
}

double RReverbPeakSource::GetChannelLevel(int32_t, const float* buffer, int32_t count)
{
    // A buffer with no samples reads as silence, so buffer[0] is never touched.
    if (!buffer || count <= 0)
        return buffer ? 0.0 : StoredLevel;
    // Starting from the first sample rather than zero keeps an all-negative block's result
    // negative.
    float largest = buffer[0];
    for (int32_t i = 1; i < count; ++i)
        largest = std::max(largest, buffer[i]);
    return largest;
}

double RReverbDualMeterSource::ToPosition(double level) const
{
    return std::sqrt(std::max(level, 0.0));
}

double RReverbDualMeterSource::FromPosition(double position) const
{
    return std::sqrt(std::max(position, 0.0));
}

void RReverbMeterDefinition::CreateMeters(RString, RString caption)
{
    auto source = std::make_unique<RReverbPeakSource>();
    source->StoredLevel = 0.0f;
    Source = std::move(source);
    LinkMeter(caption);
}

void RReverbDualMeterDefinition::CreateMeters(RString, RString caption)
{
    Source = std::make_unique<RReverbDualMeterSource>();
    LinkMeter(caption);
    Meter->displayFractions[0] = 0.8;
    Meter->displayFractions[1] = 1.0;
    Meter->flag = true;
}

double RDynamicsValueLayer::ClampValue(double value)
{
    // Both mapping directions use this, so 0 becomes 0.01 and 2 becomes 1.
    return std::clamp(value, 0.01, 1.0);
}
