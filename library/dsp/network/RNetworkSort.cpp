#include "dsp/network/RNetworkSort.h"

#include <algorithm>
#include <cmath>

void SortIntegersAscending(int32_t* values, int32_t count)
{
    if (count > 1)
        std::stable_sort(values, values + count);
}

void SortIntegers(int32_t* values, int32_t count, int32_t (*compare)(int32_t first, int32_t second))
{
    if (count > 1)
        std::stable_sort(values, values + count,
                         [compare](int32_t a, int32_t b) { return compare(a, b) < 0; });
}

void SortByMagnitudeAscending(float* values, int32_t count)
{
    if (count > 1)
        std::stable_sort(values, values + count, [](float a, float b) {
            return static_cast<double>(std::fabs(a)) + 1e-10 < static_cast<double>(std::fabs(b));
        });
}

void SortByMagnitudeDescending(float* values, int32_t count)
{
    if (count > 1)
        std::stable_sort(values, values + count, [](float a, float b) {
            return static_cast<double>(std::fabs(a)) > static_cast<double>(std::fabs(b)) + 1e-10;
        });
}
