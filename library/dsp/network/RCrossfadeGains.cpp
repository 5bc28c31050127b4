/*
 * Turns a mixing ratio into two gains, for one value in double precision or for a whole ramp in
 * single precision. The ramp form writes a scaled ratio into one output buffer, derives the other
 * from it, then shapes both in place, so the buffers double as workspace and the order of steps
 * matters. A formula changed in one form must change in the other, or the gains would jump when a
 * ratio starts to move.
 */
#include "dsp/network/RCrossfadeGains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/primitives/RPrimitives.h"
#include "platform/RPlatformVector.h"

void ComputeCrossfadeGains(int32_t law, double x, float& gainA, float& gainB)
{
    constexpr double pi = std::numbers::pi;
    double a;
    double b;
    switch (law) {
        case 0:
            a = x * x;
            b = (1.0 - x) * (1.0 - x);
            break;
        case 1:
            a = x;
            b = 1.0 - x;
            break;
        // At x = 0.5 both gains are sin(pi/4), about 0.707, so their squares sum to 1; law 1 gives
        // 0.5 each there and law 0 gives 0.25.
        case 2:
            a = std::sin(x * pi / 2);
            b = std::cos(x * pi / 2);
            break;
        case 3:
            a = std::min(2 * x, 1.0);
            b = std::min(2 - 2 * x, 1.0);
            break;
        case 4:
            a = std::sin(std::min(pi * x, pi / 2));
            b = std::sin(std::min(pi - pi * x, pi / 2));
            break;
        // The cap holds the sine at its peak: x = 0.25 gives sin(0), a gain of 0.5, and from x =
        // 0.5 on the side gain stays 1.
        case 5:
            a = 0.5 + 0.5 * std::sin(std::min(2 * pi * x - pi / 2, pi / 2));
            b = 0.5 + 0.5 * std::sin(std::min(3 * pi / 2 - 2 * pi * x, pi / 2));
            break;
        case 6:
            a = std::sin(std::min(2 * pi * x, pi / 2));
            b = std::sin(std::min(2 * pi - 2 * pi * x, pi / 2));
            break;
        case 7:
            a = 0.5 + 0.5 * std::sin(std::min(4 * pi * x - pi / 2, pi / 2));
            b = 0.5 + 0.5 * std::sin(std::min(7 * pi / 2 - 4 * pi * x, pi / 2));
            break;
        // Returns before the stores because a and b hold no value here.
        default:
            return;
    }
    gainA = static_cast<float>(a);
    gainB = static_cast<float>(b);
}

namespace {

constexpr float kHalfPi = 1.5707964f;  // pi / 2 in single precision: the cap of the sine laws

// The ramp's scale of r per law: the laws read c r, so the ramp is formed as c start + i c step.
double RampScale(int32_t law)
{
    constexpr double pi = std::numbers::pi;
    switch (law)
    {
        case 2: return pi / 2;
        case 3: return 2.0;
        case 4: return pi;
        case 5:
        case 6: return 2 * pi;
        case 7: return 4 * pi;
        default: return 1.0;
    }
}

void SineInPlace(float* v, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        v[i] = std::sin(v[i]);
}

void CapInPlace(float* v, int32_t count, float ceiling)
{
    // The lowest finite float leaves only the upper bound active; the smooth laws pass angles down
    // to about -pi/2.
    VectorClamp(v, v, count, -std::numeric_limits<float>::max(), ceiling);
}

}  // namespace

void ComputeRatioGainRamp(int32_t law, double start, double step, int32_t count, float* gainSide, float* gainMain)
{
    if (count < 1)
        return;
    // Keeps other numbers out of the switch below, whose default branch takes laws 4 to 7.
    if (law < 0 || law > 7)
    {
        for (int32_t i = 0; i < count; ++i)
            ComputeCrossfadeGains(law, start + i * step, gainSide[i], gainMain[i]);
        return;
    }
    const double scale = RampScale(law);
    switch (law)
    {
        // The copy must come before main turns into 1 - r. For r = 0.25 side becomes 0.0625 and
        // main 0.5625.
        case 0:
            FillLinearRamp(gainMain, count, start, step);
            std::copy(gainMain, gainMain + count, gainSide);
            RPlatform::VectorSquareInPlace(gainSide, count);
            VectorSubtractFromScalar(gainMain, gainMain, count, 1.0f);
            RPlatform::VectorSquareInPlace(gainMain, count);
            break;
        case 1:
            FillLinearRamp(gainSide, count, start, step);
            VectorSubtractFromScalar(gainMain, gainSide, count, 1.0f);
            break;
        case 2:
            // One pass gives both: the angle is read before the main buffer takes its cosine.
            FillLinearRamp(gainMain, count, scale * start, scale * step);
            for (int32_t i = 0; i < count; ++i)
            {
                const float angle = gainMain[i];
                gainSide[i] = std::sin(angle);
                gainMain[i] = std::cos(angle);
            }
            break;
        case 3:
            FillLinearRamp(gainSide, count, scale * start, scale * step);
            // Main is taken from the uncapped side: at r = 0.75 side is 1.5 and main 0.5, but a
            // side already capped to 1 would give main 1.
            VectorSubtractFromScalar(gainMain, gainSide, count, 2.0f);
            CapInPlace(gainSide, count, 1.0f);
            CapInPlace(gainMain, count, 1.0f);
            break;
        default:
        {
            // The main angle is k - side angle with k in single precision.
            FillLinearRamp(gainSide, count, scale * start, scale * step);
            VectorSubtractFromScalar(gainMain, gainSide, count, static_cast<float>(scale));
            const bool smooth = law == 5 || law == 7;
            for (float* gains : {gainSide, gainMain})
            {
                // The shift comes before the cap and the cap before the sine, which would
                // otherwise fall again past its peak. Law 7 at r = 0.125: the side angle pi/2
                // shifts to 0, its sine is 0 and the gain 0.5.
                if (smooth)
                    VectorMultiplyAdd(gains, gains, count, 1.0f, -kHalfPi);
                CapInPlace(gains, count, kHalfPi);
                SineInPlace(gains, count);
                if (smooth)
                    VectorMultiplyAdd(gains, gains, count, 0.5f, 0.5f);
            }
            break;
        }
    }
}
