#include "dsp/network/RCrossfadeGains.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
        default:
            return;
    }
    gainA = static_cast<float>(a);
    gainB = static_cast<float>(b);
}
