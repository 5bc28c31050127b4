/*
 * Converts between a time value and its 0 .. 1 place on the axis by scaling with Maximum, which is
 * read afresh on each conversion.
 */
#include "gui/editors/RPositionMarkerLayer.h"

#include <algorithm>

#include "core/RValueFormatting.h"

RPositionMarkerLayer::RPositionMarkerLayer(const RString& name, double* position)
{
    Caption = name;
    Value = position;
}

double RPositionMarkerLayer::ValueToPosition(double value) const
{
    return Maximum > 0.0 ? value / Maximum : 0.0;
}

double RPositionMarkerLayer::PositionToValue(double position) const
{
    // A position beyond either edge is held at that edge.
    return std::clamp(position, 0.0, 1.0) * Maximum;
}

RString RPositionMarkerLayer::FormatValue(RGraphEditor&, double value) const
{
    return FormatMilliseconds(value);
}
