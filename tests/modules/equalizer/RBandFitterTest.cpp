#include "modules/equalizer/RBandFitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/RException.h"
#include "modules/equalizer/REqualizerBand.h"
#include "support/RTestTools.h"

namespace {

constexpr int32_t kPoints = RBandFitter::kPoints;

// A correction with a broad lift, a narrower cut and a tilt, in dB on the grid.
std::vector<float> MixedCurve()
{
    std::vector<float> curve(kPoints);
    for (int32_t j = 0; j < kPoints; ++j) {
        const double a = (j - 300.0) / 40.0;
        const double b = (j - 780.0) / 90.0;
        curve[static_cast<size_t>(j)] = static_cast<float>(5.0 * std::exp(-a * a) - 3.0 * std::exp(-b * b) + 0.002 * j);
    }
    return curve;
}

// The model's input: the curve, then per picked candidate its highest shift, its lower gain
// limit and its template.
std::vector<double> ModelInput(const RBandFitter& fitter, const std::vector<float>& curve,
                               const std::vector<int32_t>& picked)
{
    std::vector<double> input(curve.begin(), curve.end());
    for (int32_t i : picked) {
        const RBandFitCandidate& candidate = fitter.GetCandidate(i);
        input.push_back(candidate.HighestShift);
        input.push_back(candidate.HasGain ? -1.0 : 1.0);
        input.insert(input.end(), candidate.Template.begin(), candidate.Template.end());
    }
    return input;
}

// The numpy model of the search: for every candidate and every shift, the template held at its
// end values, the least-squares gain limited to lower..1 and the squared error; the first
// smallest error wins. Input: the curve, then per candidate its highest shift, lower and template.
const char* const kLeastSquaresModel = R"(
import numpy as np
n = 1024
curve = data[:n]
rest = data[n:].reshape(-1, n + 2)
out = []
for row in rest:
    H = int(row[0]); lower = row[1]; T = row[2:]
    shifts = np.arange(-H, 512)
    Tp = np.pad(T, (n, n), mode='edge')  # T(j + s) is Tp[j + s + n]
    L = np.correlate(Tp, curve, 'valid')[shifts + n]
    v = np.correlate(Tp * Tp, np.ones(n), 'valid')[shifts + n]
    g = np.clip(L / v, lower, 1.0)
    err = (curve * curve).sum() - 2 * g * L + g * g * v
    k = int(np.argmin(err))
    out += [err[k], 512 - shifts[k], g[k]]
emit(np.array(out))
)";

}  // namespace

TEST(RBandFitter, CandidateTableAndCentreLimits)
{
    RBandFitter fitter;
    fitter.Prepare(44100.0);
    ASSERT_EQ(fitter.GetCandidateCount(), 472);
    std::map<int32_t, int32_t> perType;
    for (int32_t i = 0; i < fitter.GetCandidateCount(); ++i)
        ++perType[fitter.GetCandidate(i).Type];
    const int32_t expected[14] = {49, 49, 49, 49, 49, 49, 34, 34, 1, 1, 27, 27, 27, 27};
    for (int32_t t = 0; t < 14; ++t)
        EXPECT_EQ(perType[t], expected[t]) << t;

    // A peak template sits at -24 dB on its home bin; Q 0.1 below 50 kHz cannot move its centre
    // above bin 512 + 67 (about 1 kHz), while at 96 kHz every candidate may move 512 bins.
    const RBandFitCandidate& wide = fitter.GetCandidate(0);
    EXPECT_EQ(wide.Type, kEqBandPeak);
    EXPECT_DOUBLE_EQ(wide.Q, 0.1);
    EXPECT_NEAR(wide.Template[512], -24.0, 0.05);
    EXPECT_EQ(wide.HighestShift, 67);
    EXPECT_FALSE(fitter.GetCandidate(fitter.GetCandidateCount() - 1).HasGain);
    std::vector<float> curve(kPoints, 0.0f);
    for (int32_t j = 900; j < kPoints; ++j)
        curve[static_cast<size_t>(j)] = -10.0f;  // wants a centre far above 1 kHz
    EXPECT_LE(fitter.EvaluateDefault(wide, curve.data(), -1.0, 1.0, 1).Centre, 512 + 67);
    fitter.Prepare(96000.0);
    EXPECT_EQ(fitter.GetCandidate(0).HighestShift, 512);
}

TEST(RBandFitter, DefaultSearchAndFirstPickAgreeWithNumpyLeastSquares)
{
    RBandFitter fitter;
    fitter.Prepare(48000.0);
    const std::vector<float> curve = MixedCurve();
    std::vector<int32_t> picked;
    for (int32_t i = 0; i < fitter.GetCandidateCount(); ++i)
        if (!RBandFitter::IsPassOrNotch(fitter.GetCandidate(i).Type))  // the module never fits them
            picked.push_back(i);
    const std::vector<double> model = RTest::RunNumpy(kLeastSquaresModel, ModelInput(fitter, curve, picked));
    ASSERT_EQ(model.size(), picked.size() * 3);

    double bestError = 3.4e38;
    size_t best = 0;
    for (size_t k = 0; k < picked.size(); ++k) {
        const RBandFitCandidate& candidate = fitter.GetCandidate(picked[k]);
        const RBandFitScore score = fitter.EvaluateDefault(candidate, curve.data(), -1.0, 1.0, 1);
        EXPECT_NEAR(score.Error, model[3 * k], 1e-6 * model[3 * k] + 1e-6) << picked[k];
        EXPECT_EQ(score.Centre, static_cast<int32_t>(model[3 * k + 1])) << picked[k];
        EXPECT_NEAR(score.Gain, model[3 * k + 2], 1e-6) << picked[k];
        if (model[3 * k] < bestError)
            bestError = model[3 * k], best = k;
    }

    // The fit's first band is the model's winner, at its centre and gain.
    const RBandFitCandidate& winner = fitter.GetCandidate(picked[best]);
    std::vector<float> residual = curve;
    std::vector<RFittedBand> bands;
    fitter.Fit(residual.data(), 48000.0, bands, 1, false, RBandFitter::kDefault, 20.0);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].Type, winner.Type);
    EXPECT_DOUBLE_EQ(bands[0].Q, winner.Q);
    EXPECT_FLOAT_EQ(bands[0].Frequency, fitter.GetGridFrequency(static_cast<int32_t>(model[3 * best + 1])));
    EXPECT_NEAR(bands[0].GainDb, -24.0 * model[3 * best + 2], 1e-5);
}

TEST(RBandFitter, OptimizedTakesTheCentreOfANumpyFFTConvolution)
{
    RBandFitter fitter;
    fitter.Prepare(48000.0);
    const std::vector<float> curve = MixedCurve();
    std::vector<int32_t> picked;
    for (int32_t i = 0; i < fitter.GetCandidateCount(); i += 5)
        picked.push_back(i);
    const std::vector<double> model = RTest::RunNumpy(R"(
import numpy as np
n = 1024
curve = data[:n]
rest = data[n:].reshape(-1, n + 2)
x = np.zeros(2 * n); x[512:512 + n] = curve
out = []
for row in rest:
    H = int(row[0]); T = row[2:]
    t = np.zeros(2 * n); t[:n] = T / np.abs(T).sum()
    y = np.fft.irfft(np.fft.rfft(x) * np.fft.rfft(t), 2 * n)
    p = int(np.argmin(y)) if abs(y.min()) >= abs(y.max()) else int(np.argmax(y))
    out.append(max(min(p - 1024, H + 511), 0))
emit(np.array(out, dtype=float))
)",
                                                      ModelInput(fitter, curve, picked));
    ASSERT_EQ(model.size(), picked.size());
    std::vector<float> spectrum(RBandFitCandidate::kSpectrumPoints);
    fitter.TransformCurve(curve.data(), spectrum.data());
    // Single-precision transforms may take a neighbour of a flat extreme: one bin off, rarely.
    size_t exact = 0;
    for (size_t k = 0; k < picked.size(); ++k) {
        const RBandFitCandidate& candidate = fitter.GetCandidate(picked[k]);
        const double lower = candidate.HasGain ? -1.0 : 1.0;
        const RBandFitScore score = fitter.EvaluateOptimized(candidate, curve.data(), spectrum.data(), lower, 1.0);
        EXPECT_LE(std::abs(score.Centre - static_cast<int32_t>(model[k])), 1) << picked[k];
        exact += score.Centre == static_cast<int32_t>(model[k]) ? 1 : 0;
        // The score at that centre is the exact one of the full search's formula.
        const RBandFitScore exact =
            fitter.EvaluateShift(candidate, curve.data(), lower, 1.0, RBandFitCandidate::kHome - score.Centre);
        EXPECT_DOUBLE_EQ(score.Error, exact.Error);
    }
    EXPECT_GE(exact, picked.size() * 9 / 10);
}

TEST(RBandFitter, ABellOfSixDecibelsAtOneKilohertzIsFoundByBothSearches)
{
    // The correction: the response of an RBJ peaking filter (+6 dB, 1 kHz, Q 1.4) on the grid.
    RBandFitter fitter;
    fitter.Prepare(48000.0);
    std::vector<double> grid(kPoints);
    for (int32_t j = 0; j < kPoints; ++j)
        grid[static_cast<size_t>(j)] = fitter.GetGridFrequency(j);
    const std::vector<double> bell = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import freqz
fs = 48000.0; f0 = 1000.0; q = 1.4; A = 10 ** (6 / 40)
w0 = 2 * np.pi * f0 / fs; alpha = np.sin(w0) / (2 * q)
b = [1 + alpha * A, -2 * np.cos(w0), 1 - alpha * A]
a = [1 + alpha / A, -2 * np.cos(w0), 1 - alpha / A]
_, h = freqz(b, a, worN=data, fs=fs)
emit(20 * np.log10(np.abs(h)))
)",
                                                     grid);
    ASSERT_EQ(bell.size(), static_cast<size_t>(kPoints));
    for (int32_t algorithm : {RBandFitter::kDefault, RBandFitter::kOptimized}) {
        std::vector<float> curve(bell.begin(), bell.end());
        double before = 0.0;
        for (float v : curve)
            before += v * v;
        std::vector<RFittedBand> bands;
        fitter.Fit(curve.data(), 48000.0, bands, 4, false, algorithm, 20.0);
        ASSERT_EQ(bands.size(), 4u) << algorithm;
        EXPECT_NEAR(bands[0].GainDb, 6.0, 1.0) << algorithm;
        EXPECT_NEAR(std::log2(bands[0].Frequency / 1000.0), 0.0, 0.15) << algorithm;
        for (const RFittedBand& band : bands)
            EXPECT_FALSE(RBandFitter::IsPassOrNotch(band.Type)) << algorithm;
        // The residual of three bands (the fourth is not taken off) is a small part of the bell.
        double after = 0.0;
        for (float v : curve)
            after += v * v;
        EXPECT_LT(after, 0.05 * before) << algorithm;
    }
}

TEST(RBandFitter, ACurveWithoutNumbersFindsNoCandidate)
{
    RBandFitter fitter;
    std::vector<float> curve(kPoints, std::numeric_limits<float>::quiet_NaN());
    std::vector<RFittedBand> bands;
    EXPECT_THROW(fitter.Fit(curve.data(), 48000.0, bands, 2, false, RBandFitter::kDefault, 20.0), RException);
    EXPECT_TRUE(bands.empty());
    // No band asked for: nothing is fitted and nothing raised.
    fitter.Fit(curve.data(), 48000.0, bands, 0, false, RBandFitter::kDefault, 20.0);
    EXPECT_TRUE(bands.empty());
}
