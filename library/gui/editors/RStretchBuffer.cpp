#include "gui/editors/RStretchBuffer.h"

#include <algorithm>

void StretchBufferLinear(float* v, int32_t n, int32_t m)
{
    if (m < 2 || n <= 0 || n == m)
        return;
    if (n == 1) {
        std::fill(v, v + m, v[0]);
        return;
    }
    const double ratio = static_cast<double>(n - 1) / static_cast<double>(m - 1);
    const auto sample = [&](int32_t i) {
        const double x = i * ratio;
        const int32_t k = std::min(static_cast<int32_t>(x), n - 2);
        const double f = x - k;
        return static_cast<float>(v[k] + f * (static_cast<double>(v[k + 1]) - v[k]));
    };
    const float last = v[n - 1];
    if (m > n) {
        // Growing: position i reads at or below i, so walking down never reads a written value.
        for (int32_t i = m - 2; i > 0; --i)
            v[i] = sample(i);
    } else {
        // Shrinking: position i reads at or above i (and i + 1), so walk up.
        for (int32_t i = 1; i < m - 1; ++i)
            v[i] = sample(i);
    }
    v[m - 1] = last;
}
