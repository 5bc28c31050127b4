/*
 * Turns a shape position into readable text and sets the limits and step sizes of the value that
 * holds it.
 */
#include "plugin/modulators/RShapeMorphValue.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "io/RXmlElement.h"

RString FormatShapeMix(double position)
{
    RGeneratorShapes::BuildShapeLibrary();
    // Not-a-number is tested first: clamp would let it through, and casting it to an integer is
    // undefined.
    const double x = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 15.0);
    int32_t k = static_cast<int32_t>(x);
    double percentage = 100.0 * (x - k);
    // Position 15 has no next shape to blend with, so it is expressed as 100% of the way from 14
    // to 15.
    if (k >= 15) {
        k = 14;
        percentage = 100.0;
    }
    // Position 3.3 gives k = 3 and c = 30, so a 70/30 text; 3.996 rounds to 100 and shows only the
    // name of shape 4.
    const int32_t c = static_cast<int32_t>(std::nearbyint(percentage));
    if (c == 0)
        return RString::Literal(RGeneratorShapes::GetBasicShapeName(k));
    if (c == 100)
        return RString::Literal(RGeneratorShapes::GetBasicShapeName(k + 1));
    RFormatter text("{0}% {1}, {2}% {3}");
    text.AddInteger(100 - c)
        .AddString(RGeneratorShapes::GetBasicShapeName(k))
        .AddInteger(c)
        .AddString(RGeneratorShapes::GetBasicShapeName(k + 1));
    return text.GetText();
}

RShapeMorphValue::RShapeMorphValue(double* bound) : RStepDoubleValue(bound, 0.0, 15.0)
{
    increment = 0.01;
    maximumIncrement = 0.1;
}

const RValueKind* RShapeMorphValue::GetKind() const
{
    static const RValueKind kind{"signalgeneratorshape"};
    return &kind;
}
