/*
 * Folds samples in place through a blend of triangle, sine and root-sine curves. A selection, made
 * beforehand from the parameter values, fixes the shape and whether the non-linearity stage runs.
 * The two block functions wrap the parameters as constants, ramps or buffers, and one template
 * loop is instantiated for each combination. The selection must suit the values passed with it,
 * because the loop does not check them: a pure shape ignores Character altogether.
 */
#include "modules/wavefolder/RWaveFoldKernel.h"

#include <cmath>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Serves as a template argument, so that each loop is compiled with only its own formula.
enum class RFoldShape : int32_t
{
    Triangle,    // mode 0
    Sine,        // mode 1
    RootSine,    // mode 2
    BelowOne,    // mode 3, triangle term only
    AboveOne,    // mode 3, root term only
    Either,      // mode 3, both terms, formula per sample
};

// The loops pass the index within their call; `first` makes it the kernel sample's index.
struct RRampValues
{
    // The value is computed from the index rather than accumulated, so no rounding error builds up
    // and a block folded in pieces gets the same ramp as a whole one. With first = 64, j = 2
    // yields start + 66 x step.
    double start;
    double step;
    int32_t first;
    double operator()(int32_t j) const { return start + (first + j) * step; }
};

// Ignores the index, which lets the same loop serve parameters that hold still.
struct RConstantValue
{
    double value;
    double operator()(int32_t) const { return value; }
};

struct RSourceValues
{
    RWaveFoldSource source;
    int32_t first;
    // With shift 2, kernel samples 64 to 67 all read entry 16 before masking. The mask then wraps
    // the index, and mask 0 pins it to entry 0.
    double operator()(int32_t j) const { return source.values[((first + j) >> source.shift) & source.mask]; }
};

template <RFoldShape Shape, bool NonLinear, class Values>
void FoldLoop(float* samples, int32_t count, const Values& character, const Values& symmetry,
              const Values& nonLinearity)
{
    using namespace WaveFold;
    // Each sample depends only on its own input and parameter values, so a block can be split
    // anywhere as long as the index continues through `first`.
    for (int32_t j = 0; j < count; ++j)
    {
        double x = static_cast<double>(samples[j]) + symmetry(j);
        // Blends from x at n = 0 to its signed root at n = 1. For x = 0.25 and n = 0.5 the result
        // is 0.25 + 0.5 x (0.5 - 0.25) = 0.375. Symmetry is already in x, so it shifts what the
        // root sees.
        if constexpr (NonLinear)
            x += nonLinearity(j) * (SignedRoot(x) - x);
        const double s = std::sin(x * kHalfPi);
        double y;
        if constexpr (Shape == RFoldShape::Triangle)
            y = Triangle(x);
        else if constexpr (Shape == RFoldShape::Sine)
            y = s;
        else if constexpr (Shape == RFoldShape::RootSine)
            y = SignedRoot(s);
        else if constexpr (Shape == RFoldShape::BelowOne)
        {
            // At x = 0.5 the triangle is 0.5 and the sine about 0.707, so c = 0.25 gives about
            // 0.552.
            const double t = Triangle(x);
            y = (s - t) * character(j) + t;
        }
        else if constexpr (Shape == RFoldShape::AboveOne)
        {
            // The weights add up to 1: c = 1.25 takes a quarter of the root and three quarters of
            // the sine.
            const double c = character(j);
            y = (c - 1.0) * SignedRoot(s) + (2.0 - c) * s;
        }
        else
        {
            // Both formulas come to the plain sine at c = 1, so a Character moving across 1 makes
            // no jump.
            const double c = character(j);
            if (c > 1.0)
                y = (c - 1.0) * SignedRoot(s) + (2.0 - c) * s;
            else
            {
                const double t = Triangle(x);
                y = (s - t) * c + t;
            }
        }
        samples[j] = static_cast<float>(y);
    }
}

RFoldShape ShapeOf(const RWaveFoldSelection& selection)
{
    switch (selection.shapeMode)
    {
    case 0:
        return RFoldShape::Triangle;
    case 1:
        return RFoldShape::Sine;
    case 2:
        return RFoldShape::RootSine;
    // Mode 3 lands here. With neither term switched on it falls to BelowOne.
    default:
        if (selection.triangle && selection.root)
            return RFoldShape::Either;
        return selection.root ? RFoldShape::AboveOne : RFoldShape::BelowOne;
    }
}

template <bool NonLinear, class Values>
void FoldByShape(RFoldShape shape, float* samples, int32_t count, const Values& c, const Values& s,
                 const Values& n)
{
    switch (shape)
    {
    case RFoldShape::Triangle:
        return FoldLoop<RFoldShape::Triangle, NonLinear>(samples, count, c, s, n);
    case RFoldShape::Sine:
        return FoldLoop<RFoldShape::Sine, NonLinear>(samples, count, c, s, n);
    case RFoldShape::RootSine:
        return FoldLoop<RFoldShape::RootSine, NonLinear>(samples, count, c, s, n);
    case RFoldShape::BelowOne:
        return FoldLoop<RFoldShape::BelowOne, NonLinear>(samples, count, c, s, n);
    case RFoldShape::AboveOne:
        return FoldLoop<RFoldShape::AboveOne, NonLinear>(samples, count, c, s, n);
    case RFoldShape::Either:
        return FoldLoop<RFoldShape::Either, NonLinear>(samples, count, c, s, n);
    }
}

// Resolves shape and stage once for the whole call; an empty or negative count leaves the samples
// untouched.
template <class Values>
void Fold(const RWaveFoldSelection& selection, float* samples, int32_t count, const Values& c, const Values& s,
          const Values& n)
{
    if (count <= 0)
        return;
    const RFoldShape shape = ShapeOf(selection);
    if (selection.nonLinearity)
        FoldByShape<true>(shape, samples, count, c, s, n);
    else
        FoldByShape<false>(shape, samples, count, c, s, n);
}

// The mode of a Character that holds still: 0, 1 or 2 within 1e-10, else 3 with the terms that
// its side of 1 needs.
void SelectConstant(RWaveFoldSelection& selection, double c)
{
    // The range test is needed because 3 is a whole number too but no pure shape. A Character of
    // 1.4 rounds to 1, misses by 0.4 and becomes mode 3 with the root term. A value of 1 is caught
    // as mode 1, so in mode 3 a number sets just one of the two flags.
    const double r = std::nearbyint(c);
    if (std::fabs(c - r) < 1e-10 && r >= 0.0 && r <= 2.0)
        selection.shapeMode = static_cast<int32_t>(r);
    else
        selection.shapeMode = 3;
    selection.triangle = selection.shapeMode == 0 || (selection.shapeMode == 3 && c <= 1.0);
    selection.root = selection.shapeMode == 2 || (selection.shapeMode == 3 && c >= 1.0);
}

}  // namespace

double WaveFold::Triangle(double x)
{
    // 400001 is 1 more than a multiple of 4, so the offset moves the phase by 1 and keeps the
    // dividend positive for ordinary x. x = 0 gives t = 1 and result 0, x = 1 gives t = 2 and
    // result 1, x = 2.5 gives t = 3.5 and result -0.5.
    double t = std::fmod(x + 400001.0, 4.0);
    // fmod keeps the sign of the dividend: below x = -400001 the remainder is negative and the
    // wave would leave -1..1; one period up is the same point of the wave.
    if (t < 0.0)
        t += 4.0;
    return t > 2.0 ? 3.0 - t : t - 1.0;
}

double WaveFold::SignedRoot(double v)
{
    // Rooting the magnitude avoids the NaN of a negative root and keeps the curve odd: -0.25 gives
    // -0.5.
    return v < 0.0 ? -std::sqrt(-v) : std::sqrt(v);
}

double WaveFold::Fold(double u, double character, double symmetry, double nonLinearity, bool nonLinearityStage)
{
    // Runs the block loop on one float sample, so the input and result have float precision
    // although the signature is double. Mode 3 with both terms accepts a Character on either side
    // of 1.
    float sample = static_cast<float>(u);
    RWaveFoldSelection selection;
    selection.shapeMode = 3;
    selection.triangle = selection.root = true;
    selection.nonLinearity = nonLinearityStage;
    ::Fold(selection, &sample, 1, RConstantValue{character}, RConstantValue{symmetry}, RConstantValue{nonLinearity});
    return sample;
}

RWaveFoldSelection RWaveFoldSelection::ForBlock(double character, bool characterRamps, double nonLinearity,
                                                bool nonLinearityRamps, bool anyRamps)
{
    RWaveFoldSelection selection;
    if (characterRamps)
    {
        // A ramp may cross 1 within the block, so both terms are needed whatever the start value
        // is.
        selection.shapeMode = 3;
        selection.triangle = selection.root = true;
    }
    else
        SelectConstant(selection, character);
    // A steady amount at or below the threshold, negative ones included, drops the stage and its
    // square root from the loop.
    selection.nonLinearity = nonLinearityRamps || nonLinearity > 1e-10;
    selection.ramp = anyRamps;
    return selection;
}

RWaveFoldSelection RWaveFoldSelection::ForSources(bool characterVaries, float character, bool nonLinearityVaries,
                                                  float nonLinearity)
{
    RWaveFoldSelection selection = ForBlock(character, characterVaries, nonLinearity, nonLinearityVaries, false);
    // Replaces the false passed to ForBlock. Symmetry is not counted here, and WaveFoldSources
    // does not read this flag.
    selection.ramp = characterVaries || nonLinearityVaries;
    return selection;
}

void WaveFoldBlock(const RWaveFoldSelection& selection, const WaveFoldSettings& settings, float* samples,
                   int32_t count, int32_t first)
{
    // Without the flag the steps are ignored and the start values hold for the whole block, so it
    // must be set when any of the three parameters moves, Symmetry included.
    if (selection.ramp)
        Fold(selection, samples, count, RRampValues{settings.characterStart, settings.characterStep, first},
             RRampValues{settings.symmetryStart, settings.symmetryStep, first},
             RRampValues{settings.nonLinearityStart, settings.nonLinearityStep, first});
    else
        Fold(selection, samples, count, RConstantValue{settings.characterStart},
             RConstantValue{settings.symmetryStart}, RConstantValue{settings.nonLinearityStart});
}

void WaveFoldSources(const RWaveFoldSelection& selection, const RWaveFoldSource& character,
                     const RWaveFoldSource& symmetry, const RWaveFoldSource& nonLinearity, float* samples,
                     int32_t count, int32_t first)
{
    // The sources are read by index even for single values, whose mask of 0 makes them constant.
    Fold(selection, samples, count, RSourceValues{character, first}, RSourceValues{symmetry, first},
         RSourceValues{nonLinearity, first});
}
