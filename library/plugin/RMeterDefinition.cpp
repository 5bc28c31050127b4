/*
 * Reduces a block to its largest channel peak, stores that as a square with a linear peak hold,
 * and builds a source with its meter on request. Audio-side writes and display reads meet only in
 * the stored level fields.
 */
#include "plugin/RMeterDefinition.h"

#include <algorithm>
#include <cmath>

double RMeterSource::SetLevelInput(double level)
{
    const double squared = level * level;
    StoreLevelField(overall.squaredLevel, squared);
    // The hold is linear and is only raised here: an input of 0.5 stores 0.25 as the level and 0.5
    // as the hold.
    if (level > LoadLevelField(overall.heldPeak))
        StoreLevelField(overall.heldPeak, level);
    return squared;
}

double RMeterSource::UpdateFromBlock(const float* const* buffers, int32_t count, int32_t channels)
{
    double level = 0.0;
    for (int32_t c = 0; c < channels; ++c) {
        const double l = GetChannelLevel(c, buffers ? buffers[c] : nullptr, count);
        // The first channel replaces the initial 0, so a negative level from an override is not
        // lost.
        level = c == 0 ? l : std::max(level, l);
    }
    return SetLevelInput(level);
}

double RMeterSource::GetChannelLevel(int32_t, const float* buffer, int32_t count)
{
    if (!buffer)
        return StoredLevel;
    float peak = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(buffer[i]));
    return peak;
}

void RDualMeterSource::SetValues(double first, double value)
{
    StoreLevelField(overall.squaredLevel, first * first);
    StoreLevelField(second.squaredLevel, value * value);
}

double RDualMeterSource::GetSecondLevel() const
{
    return std::sqrt(LoadLevelField(second.squaredLevel));
}

void RMeterDefinition::CreateMeters(RString, RString caption)
{
    auto source = std::make_unique<RMeterSource>();
    source->Setup(2, 0.0);
    Source = std::move(source);
    // The meter takes a raw pointer to Source, so Source must be set first.
    LinkMeter(caption);
    Meter->displayFractions[0] = 0.5;
    Meter->displayFractions[1] = 1.0;
}

void RMeterDefinition::LinkMeter(const RString& caption)
{
    Meter = std::make_unique<RMeter>(caption);
    Meter->caption = caption;
    Meter->levelCurve = Source.get();
}
