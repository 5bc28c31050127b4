/*
 * Computes the basic cycles and the curve shapes into static arrays and hands out pointers to
 * their rows. BuildShapeLibrary has to return before a row is read, because the getters neither
 * build nor check anything. Symmetric cycles are made from one quarter and the rest sample by
 * sample, while many curves are made in one direction and then reversed into their partners. The
 * row numbers tie everything together: the builders, the name list and the shape numbers held in
 * generator settings all count in the same order, so a shape cannot be moved in one place alone.
 */
#include "dsp/generator/RGeneratorShapes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace RGeneratorShapes {
namespace {

constexpr int32_t N = kBasicShapeLength;
constexpr int32_t C = kCurveShapeLength;

// A row is 8192 * 4 = 32768 bytes, a multiple of 32, so every row starts aligned, not just the
// first. The same holds for the 4096-byte curve rows.
alignas(32) float basicTables[kBasicShapeCount][N];
alignas(32) float curveTables[kCurveShapeCount][C];
std::once_flag buildOnce;

// Two names occur twice on purpose: "Saw" is a basic and a curve shape, and the eight wobble
// names each label a steep and a soft curve.
const char* const kNames[kNameCount] = {
    "Exponential", "Triangle", "Sine power 8", "Sine power 4", "Sine square", "Sine", "Harmonics",
    "More harmonics", "Disharmonics", "Sine square root", "Sine 4-root", "Rectangle", "Rect-saw",
    "Saw", "Noise", "Mess",
    "Default", "Linear up", "Linear down", "Sqr up", "Sqr down", "4th up", "4th down",
    "SqrRoot up", "SqrRoot down", "1/4th up", "1/4th down", "Sine up", "Sine down",
    "Step left smooth", "Step right smooth", "Step left", "Step right", "Saw", "Saw down",
    "Sine saw", "Sine saw down", "Wobble 1", "Wobble 2", "Wobble 3", "Wobble 4", "Wobble 1",
    "Wobble 2", "Wobble 3", "Wobble 4", "Wobble 1 mirror", "Wobble 2 mirror", "Wobble 3 mirror",
    "Wobble 4 mirror", "Wobble 1 mirror", "Wobble 2 mirror", "Wobble 3 mirror", "Wobble 4 mirror"};

double Angle(int32_t i) { return 2.0 * std::numbers::pi * i / N; }

// Odd-symmetric cycle from its rising quarter q(1..2048): the peak sits at a quarter cycle.
template <typename Quarter>
void FillQuarterWave(float* t, Quarter q)
{
    t[0] = 0.0f;
    t[N / 2] = 0.0f;
    // i = 1 fills samples 1, 4095, 4097 and 8191; i = 2048 writes each peak twice with the same
    // value. The negative half comes from the sign here, so even powers of a sine still give a
    // bipolar cycle.
    for (int32_t i = 1; i <= N / 4; ++i) {
        const float v = static_cast<float>(q(i));
        t[i] = v;
        t[N / 2 - i] = v;
        t[N / 2 + i] = -v;
        t[N - i] = -v;
    }
}

// sin(2 pi j / N) for one cycle. Angle(k i) is exactly k Angle(i) for k a power of two, so the
// table also gives the harmonics at 2, 4, 8 and 16 times the angle while k i stays in the cycle.
std::vector<double> SineCycle()
{
    std::vector<double> sine(static_cast<size_t>(N));
    for (int32_t j = 0; j < N; ++j)
        sine[static_cast<size_t>(j)] = std::sin(Angle(j));
    return sine;
}

void BuildBasicTables()
{
    const std::vector<double> sineCycle = SineCycle();
    const double* sine = sineCycle.data();
    // sin(k x) for x = Angle(i), k a power of two.
    auto harmonic = [sine](int32_t i, int32_t k, double x) {
        // Past the end of the table the sine is computed directly, as for i = 5000 and k = 2,
        // where the index would be 10000.
        return k * i < N ? sine[k * i] : std::sin(k * x);
    };
    FillQuarterWave(basicTables[0], [](int32_t i) { return std::pow(i / 2048.0, 4.0); });
    FillQuarterWave(basicTables[1], [](int32_t i) { return i / 2048.0; });
    FillQuarterWave(basicTables[2], [sine](int32_t i) { return std::pow(sine[i], 8.0); });
    FillQuarterWave(basicTables[3], [sine](int32_t i) { return std::pow(sine[i], 4.0); });
    FillQuarterWave(basicTables[4], [sine](int32_t i) { return std::pow(sine[i], 2.0); });
    FillQuarterWave(basicTables[5], [sine](int32_t i) { return sine[i]; });
    for (int32_t i = 0; i < N; ++i) {
        const double x = Angle(i);
        const double s = sine[i];
        basicTables[6][i] = static_cast<float>(0.5 * s + 0.3 * harmonic(i, 2, x) + 0.1 * harmonic(i, 4, x));
        // Built on the stored single-precision "Harmonics" sample.
        basicTables[7][i] = static_cast<float>(double(basicTables[6][i]) + 0.05 * harmonic(i, 8, x) +
                                               0.02 * harmonic(i, 16, x));
        // The weights add up to 0.3 + 3 * 0.2 + 0.1 = 1, so the sum cannot leave -1..1.
        basicTables[8][i] =
            static_cast<float>(0.3 * s + 0.2 * (std::sin(1.1 * x) + std::sin(1.2 * x) + std::sin(1.3 * x)) +
                               0.1 * std::sin(1.4 * x));
    }
    // The inharmonic partials do not close the cycle: fade both ends to silence.
    for (int32_t k = 0; k < 1024; ++k) {
        const double fade = k / 1023.0;
        basicTables[8][k] = static_cast<float>(basicTables[8][k] * fade);
        basicTables[8][N - 1 - k] = static_cast<float>(basicTables[8][N - 1 - k] * fade);
    }
    // The quarter runs over samples 1..2048 only, where the sine is positive; a fractional power
    // of a negative value would be NaN.
    FillQuarterWave(basicTables[9], [sine](int32_t i) { return std::sqrt(sine[i]); });
    FillQuarterWave(basicTables[10], [sine](int32_t i) { return std::pow(sine[i], 0.2); });

    float* rectangle = basicTables[11];
    for (int32_t i = 0; i < N; ++i)
        rectangle[i] = i < N / 2 ? 1.0f : -1.0f;
    // Both jumps become ramps through zero: samples 4080..4095 fall from 1 to 0 and 4096..4111
    // from 0 to -1, and the cycle's ends meet at zero likewise.
    for (int32_t k = 0; k < 16; ++k) {
        const float edge = static_cast<float>(k / 15.0);
        rectangle[k] = edge;
        rectangle[N / 2 - 1 - k] = edge;
        rectangle[N / 2 + k] = -edge;
        rectangle[N - 1 - k] = -edge;
    }
    for (int32_t i = 0; i < N; ++i) {
        basicTables[12][i] = static_cast<float>(std::clamp(2.0 - i / 2048.0, -1.0, 1.0));
        basicTables[13][i] = static_cast<float>(1.0 - i / 4096.0);
    }
    // The fixed start gives the same noise in every run. The upper bits are used because the low
    // bits of such a sequence repeat after short periods.
    uint32_t state = 0;
    for (int32_t i = 0; i < N; ++i) {
        state = state * 214013u + 2531011u;
        uint32_t r = (state >> 16) & 32767u;
        if (r == 32767u)
            r = 0;
        basicTables[14][i] = static_cast<float>(r * 2.0 / 32767.0 - 1.0);
        // Depends on the index alone, with the product wrapping at 32 bits. Sample 0 has the
        // remainder 39906 and becomes about -0.92.
        const uint32_t hash = (static_cast<uint32_t>(i) * 1111917978u) ^ 3437039906u;
        basicTables[15][i] = static_cast<float>((hash % 1000000u) * 0.000002 - 1.0);
    }
}

double Fraction(double v) { return v - std::floor(v); }

// Source and target must be different rows, since reversing in place would overwrite samples still
// to be read.
void Mirror(int32_t from, int32_t to)
{
    for (int32_t j = 0; j < C; ++j)
        curveTables[to][j] = curveTables[from][C - 1 - j];
}

void BuildCurveTables()
{
    for (int32_t i = 0; i < C; ++i) {
        const double u = i / 1023.0;
        auto set = [i](int32_t curve, double v) { curveTables[curve][i] = static_cast<float>(v); };
        set(0, 1.0);
        set(1, u);
        set(3, u * u);
        set(5, std::pow(u, 4.0));
        set(7, std::sqrt(u));
        set(9, std::pow(u, 0.25));
        set(11, 0.5 * std::sin(std::numbers::pi * u - std::numbers::pi / 2) + 0.5);
        set(13, std::pow(0.5 * std::cos(std::numbers::pi * u - std::numbers::pi / 2) + 0.5, 8.0));
        set(15, i < 512 ? 0.0 : 1.0);
        // This curve and the sine one below are symmetric, so a mirror would only repeat them;
        // their partners are 1 minus the curve instead.
        const double saw = 1.0 - std::fabs(2.0 * u - 1.0);
        set(17, saw);
        set(18, 1.0 - saw);
        const double sineSaw = 0.5 * std::sin(2.0 * std::numbers::pi * u - std::numbers::pi / 2) + 0.5;
        set(19, sineSaw);
        set(20, 1.0 - sineSaw);
        set(21, std::pow(u, 1.6));
        set(25, std::pow(u, 0.625));
        for (int32_t teeth = 2; teeth <= 4; ++teeth) {
            // The teeth use the exact ratio, the amplitude factor u.
            const double tooth = Fraction(teeth * double(i) / 1023.0);
            set(20 + teeth, std::pow(tooth, 1.6) * (0.8 + 0.2 * u));
            set(24 + teeth, std::pow(tooth, 0.625) * (0.8 + 0.2 * u));
        }
    }
    // Runs after the loop because Mirror needs the complete source row.
    for (int32_t up : {1, 3, 5, 7, 9, 11, 13, 15})
        Mirror(up, up + 1);
    for (int32_t k = 0; k < 8; ++k)
        Mirror(21 + k, 29 + k);
}

}  // namespace

void BuildShapeLibrary()
{
    // Callers arriving during the build wait for it to finish. If the build throws, the flag stays
    // unset and the next call tries again.
    std::call_once(buildOnce, [] {
        BuildBasicTables();
        BuildCurveTables();
    });
}

// The index is not checked. RenderShape reads rows k and k + 1, and therefore holds k at 14 or
// below.
const float* GetBasicShape(int32_t shape) { return basicTables[shape]; }
const float* GetCurveShape(int32_t curve) { return curveTables[curve]; }
const char* GetShapeName(int32_t index) { return kNames[index]; }

}  // namespace RGeneratorShapes
