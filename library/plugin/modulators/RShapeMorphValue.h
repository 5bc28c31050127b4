#pragma once

// The value object of a generator's shape position (0..15 through the 16 basic shapes of the
// shape library): a real number that snaps to a grid (0.01 by default, "step" in a definition)
// and reads as the mix of the two shapes it blends, such as "70% Sine, 30% Harmonics".
// RShapeMorphParameter is the real parameter that holds one. Threads: the user-interface thread
// and parameter loads, as every value object.

#include "core/RString.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"
#include "plugin/parameters/RValueKinds.h"

// The text of a shape position: the shape's name when the mix rounds to a whole shape, else
// "{0}% {1}, {2}% {3}" with both percentages and names. Positions outside 0..15 are clamped.
RString FormatShapeMix(double position);

// A stepped real: "step" in a definition sets the snapping grid (RStepDoubleValue).
class RShapeMorphValue : public RStepDoubleValue {
public:
    // Governs `bound` (own storage when null); the default is its value before clamping.
    explicit RShapeMorphValue(double* bound = nullptr);

    const RValueKind* GetKind() const override;
    RString FormatValue() const override { return FormatShapeMix(GetValue()); }
    RString FormatNormalized(double normalized) const override { return FormatShapeMix(normalized * 15.0); }
};

class RShapeMorphParameter : public RRealParameterT<RShapeMorphValue> {
};
