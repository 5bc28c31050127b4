/*
 * Sums the squares of (x/2)^k / k!, deriving each term from the previous one by one factor.
 */
#include "core/RBessel.h"

double BesselI0(double x)
{
    const double y = x * 0.5;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 25; ++k)
    {
        term *= y / k;
        const double square = term * term;
        sum += square;
        if (square < 1e-8 * sum)
            break;
    }
    return sum;
}
