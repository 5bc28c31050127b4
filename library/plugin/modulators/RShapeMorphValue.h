#pragma once

// The value object of a generator's shape position (0..15 through the 16 basic shapes of the
// shape library): a real number that snaps to a grid (0.01 by default, "step" in a definition)
// and reads as the mix of the two shapes it blends, such as "70% Sine, 30% Harmonics".
// RShapeMorphParameter is the real parameter that holds one. Threads: the user-interface thread
// and parameter loads, as every value object.

#include "core/RString.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"

// The text of a shape position: the shape's name when the mix rounds to a whole shape, else
// "{0}% {1}, {2}% {3}" with both percentages and names. Positions outside 0..15 are clamped.
RString FormatShapeMix(double position);

class RShapeMorphValue : public RDoubleValue {
public:
    // Governs `bound` (own storage when null); the default is its value before clamping.
    explicit RShapeMorphValue(double* bound = nullptr);

    // The inherited keys, then "step": the snapping grid.
    void LoadDefinition(RXmlElement& definition) override;
    RString FormatValue() const override { return FormatShapeMix(GetValue()); }
    RString FormatNormalized(double normalized) const override { return FormatShapeMix(normalized * 15.0); }
    // Snaps the value to the grid (marking it changed), then holds it in the range.
    void Clamp() override;

    double SnapStep = 0.01;
    double SnapStepInverse = 100.0;
};

class RShapeMorphParameter : public RRealParameterT<RShapeMorphValue> {
};
