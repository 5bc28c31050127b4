/*
 * Fills a table with one of nine window shapes and totals its values and their squares. Ensure is
 * the cheap entry and calls Build only for a new type or length. Build records both first, sizes
 * the table, evaluates the shape in double, optionally rewrites the first half as a complement,
 * and takes the totals last so that they describe the final table.
 */
#include "dsp/spectral/RSignalWindow.h"

#include "core/RBessel.h"
#include "core/RException.h"

#include <cmath>
#include <numbers>

void RSignalWindow::Ensure(int32_t newLength, int32_t newType, bool complement)
{
    if (newType != type || newLength != length)
        Build(newLength, newType, complement);
}

void RSignalWindow::Build(int32_t newLength, int32_t newType, bool complement)
{
    sum = 0;
    sumOfSquares = 0;
    type = newType;
    length = newLength;
    const int32_t n = newLength > 0 ? newLength : 0;
    values.Resize(n);
    if (n < 1)
        return;
    // The cast turns negative types into huge values, so one comparison rejects both ends of the
    // range.
    if (static_cast<uint32_t>(newType) > 8)
        throw RException("Unknown signal window type.", kExceptionGeneral);

    float* w = values.Data();
    const double m = n - 1;
    constexpr double pi = std::numbers::pi;
    // The formulas built on M = N - 1 divide by zero for a single value; a one-point window of
    // any of those types is 1, as the platform's window functions leave it.
    const bool single = n == 1;
    for (int32_t i = 0; i < n; ++i)
    {
        double v = 1.0;
        switch (newType)
        {
        case kWindowRectangular:
            break;
        case kWindowHamming:
            if (!single)
                v = 0.53836 - 0.46164 * std::cos(2 * pi * i / m);
            break;
        case kWindowHann:
            // With two points both would fall on the zero ends and the window would silence the
            // frame, so Hann, Blackman and Bartlett stay at 1 below three points.
            if (n >= 3)
                v = 0.5 - 0.5 * std::cos(2 * pi * i / m);
            break;
        case kWindowBlackman:
            if (n >= 3)
                v = 0.42 - 0.5 * std::cos(2 * pi * i / m) + 0.08 * std::cos(4 * pi * i / m);
            break;
        case kWindowCosine:
            if (!single)
                v = std::sin(pi * i / m);
            break;
        case kWindowLanczos:
            if (!single)
            {
                const double x = 2.0 * i / m - 1.0;
                v = std::fabs(x) < 1e-10 ? 1.0 : std::sin(x) / x;
            }
            break;
        case kWindowBartlett:
            if (n >= 3)
                v = i <= m / 2 ? 2.0 * i / m : 2.0 - 2.0 * i / m;
            break;
        case kWindowGauss:
            if (!single)
            {
                // x runs from -2.5 to 2.5, so the edges are exp(-3.125), about 0.044.
                const double x = 5.0 * (i - m / 2) / m;
                v = std::exp(-0.5 * x * x);
            }
            break;
        case kWindowKaiser:
        {
            const double beta = kaiserAttenuation < 20.0 ? 0.0 : 0.1102 * (kaiserAttenuation - 8.7);
            // Divides by n, not n - 1: r starts at -1 and ends at 1 - 2 / n, which puts the peak
            // at n / 2. fmax keeps rounding from handing sqrt a negative value.
            const double r = 2.0 * (i - n / 2.0) / n;
            v = BesselI0(beta * std::sqrt(std::fmax(0.0, 1.0 - r * r))) / BesselI0(beta);
            break;
        }
        }
        w[i] = static_cast<float>(v);
    }
    if (complement)
    {
        const int32_t half = n / 2;
        // Reads only the untouched upper half. Four Hann points 0, 0.75, 0.75, 0 become 0.25, 1,
        // 0.75, 0.
        for (int32_t i = 0; i < half; ++i)
            w[i] = 1.0f - w[i + half];
    }
    double total = 0;
    double squares = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        total += w[i];
        squares += static_cast<double>(w[i]) * w[i];
    }
    sum = static_cast<float>(total);
    sumOfSquares = static_cast<float>(squares);
}
