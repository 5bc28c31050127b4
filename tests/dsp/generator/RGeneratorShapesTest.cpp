/*
 * Compares the library of ready-made waveforms and curves with their formulas. BuildShapeLibrary
 * has to run before any table is read, so each test calls it and can run alone. The numpy script
 * computes every table, 16 basic shapes of 8192 samples followed by 37 curves of 1024, and returns
 * them as one flat array that the first test walks in the same order. The second test pins single
 * samples exactly, where the first allows a small tolerance, and checks the names.
 */
#include "dsp/generator/RGeneratorShapes.h"

#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace RGeneratorShapes;

// Every table from its formula, in float64 then rounded to float32 as the library stores them.
const char* kShapesModel = R"(
N = 8192; C = 1024
i = np.arange(N, dtype=np.float64); x = 2*np.pi*i/N
def quarter(q):
    t = np.zeros(N); k = np.arange(1, 2049); v = q(k).astype(np.float32).astype(np.float64)
    t[k] = v; t[4096-k] = v; t[4096+k] = -v; t[8192-k] = -v
    return t
xs = lambda k: 2*np.pi*k/N
b = [quarter(lambda k: (k/2048.0)**4), quarter(lambda k: k/2048.0),
     quarter(lambda k: np.sin(xs(k))**8), quarter(lambda k: np.sin(xs(k))**4),
     quarter(lambda k: np.sin(xs(k))**2), quarter(lambda k: np.sin(xs(k)))]
h = (0.5*np.sin(x) + 0.3*np.sin(2*x) + 0.1*np.sin(4*x)).astype(np.float32).astype(np.float64)
b.append(h)
b.append(h + 0.05*np.sin(8*x) + 0.02*np.sin(16*x))
d = 0.3*np.sin(x) + 0.2*(np.sin(1.1*x) + np.sin(1.2*x) + np.sin(1.3*x)) + 0.1*np.sin(1.4*x)
d = d.astype(np.float32).astype(np.float64)
k = np.arange(1024); d[k] *= k/1023.0; d[8191-k] *= k/1023.0
b.append(d)
b.append(quarter(lambda k: np.sqrt(np.sin(xs(k)))))
b.append(quarter(lambda k: np.sin(xs(k))**0.2))
r = np.where(i < 4096, 1.0, -1.0); k = np.arange(16)
r[k] = k/15.0; r[4095-k] = k/15.0; r[4096+k] = -k/15.0; r[8191-k] = -k/15.0
b.append(r)
b.append(np.clip(2 - i/2048.0, -1, 1))
b.append(1 - i/4096.0)
s = 0; noise = np.zeros(N)
for n in range(N):
    s = (s*214013 + 2531011) % 2**32
    v = (s >> 16) & 32767
    noise[n] = (0 if v == 32767 else v)*2/32767.0 - 1
b.append(noise)
t = ((np.arange(N, dtype=np.uint64)*np.uint64(1111917978)) % np.uint64(2**32)) ^ np.uint64(3437039906)
b.append((t % np.uint64(1000000)).astype(np.float64)*0.000002 - 1)
u = np.arange(C)/1023.0; ii = np.arange(C)
c = [None]*37
c[0] = np.ones(C); c[1] = u; c[3] = u**2; c[5] = u**4; c[7] = np.sqrt(u); c[9] = u**0.25
c[11] = 0.5*np.sin(np.pi*u - np.pi/2) + 0.5
c[13] = (0.5*np.cos(np.pi*u - np.pi/2) + 0.5)**8
c[15] = np.where(ii < 512, 0.0, 1.0)
for up in (1, 3, 5, 7, 9, 11, 13, 15): c[up+1] = c[up][::-1]
c[17] = 1 - np.abs(2*u - 1); c[18] = 1 - c[17]
c[19] = 0.5*np.sin(2*np.pi*u - np.pi/2) + 0.5; c[20] = 1 - c[19]
c[21] = u**1.6; c[25] = u**0.625
for n in (2, 3, 4):
    fr = np.mod(n*ii/1023.0, 1.0)
    c[20+n] = fr**1.6*(0.8 + 0.2*u); c[24+n] = fr**0.625*(0.8 + 0.2*u)
for n in range(8): c[29+n] = c[21+n][::-1]
emit(np.concatenate([np.asarray(v, dtype=np.float32).astype(np.float64) for v in b + c]))
)";

TEST(GeneratorShapesTest, EveryTableMatchesItsFormula)
{
    R_REQUIRE_PYTHON("numpy");
    BuildShapeLibrary();
    // In the script, quarter() computes entries 1 to 2048 and mirrors them, so such shapes are
    // exactly 0 at 0 and 4096, 1 at 2048 and -1 at 6144. The odd and even curves from 1 to 16 are
    // reversed pairs, and 29 to 36 reverse 21 to 28.
    const std::vector<double> model = RTest::RunNumpy(kShapesModel, {});
    ASSERT_EQ(model.size(), size_t(kBasicShapeCount * kBasicShapeLength + kCurveShapeCount * kCurveShapeLength));
    size_t at = 0;
    // The index "at" runs on through both loops, so the order of the tables in the script must
    // match the library's numbering.
    for (int32_t s = 0; s < kBasicShapeCount; ++s)
        for (int32_t i = 0; i < kBasicShapeLength; ++i, ++at)
            ASSERT_NEAR(GetBasicShape(s)[i], model[at], 2e-7) << GetBasicShapeName(s) << " sample " << i;
    for (int32_t c = 0; c < kCurveShapeCount; ++c)
        for (int32_t i = 0; i < kCurveShapeLength; ++i, ++at)
            ASSERT_NEAR(GetCurveShape(c)[i], model[at], 2e-7) << "curve " << c << " sample " << i;
}

TEST(GeneratorShapesTest, ExactSamplesAndNames)
{
    BuildShapeLibrary();
    struct Sample {
        bool basic;
        int32_t table, index;
        float value;
    };
    // These are the places where an index off by one shows: zero crossings, ends of ramps and
    // steps. Basic shape 11 climbs from 0 to 15/15 = 1 over 16 samples and reaches -1 at 4096 + 15
    // = 4111. Curve 13 starts at 0.5^8 = 0.00390625, which a float holds exactly.
    const Sample kSamples[] = {
        {true, 5, 2048, 1.0f},   {true, 5, 6144, -1.0f}, {true, 5, 0, 0.0f},     {true, 5, 4096, 0.0f},
        {true, 1, 2048, 1.0f},   {true, 1, 4096, 0.0f},  {true, 1, 6144, -1.0f}, {true, 11, 0, 0.0f},
        {true, 11, 15, 1.0f},    {true, 11, 4095, 0.0f}, {true, 11, 4096, 0.0f}, {true, 11, 4111, -1.0f},
        {true, 13, 0, 1.0f},     {true, 13, 4096, 0.0f}, {true, 13, 8191, static_cast<float>(1.0 - 8191.0 / 4096.0)},
        {true, 8, 0, 0.0f},      {true, 8, 8191, 0.0f},  {false, 15, 511, 0.0f}, {false, 15, 512, 1.0f},
        {false, 16, 511, 1.0f},  {false, 16, 512, 0.0f}, {false, 13, 0, 0.00390625f},
        {false, 14, 1023, 0.00390625f}};
    for (const Sample& s : kSamples) {
        const float* table = s.basic ? GetBasicShape(s.table) : GetCurveShape(s.table);
        EXPECT_EQ(table[s.index], s.value) << (s.basic ? "basic " : "curve ") << s.table << " @" << s.index;
    }
    // With 1024 points the middle falls between 511 and 512, so neither reaches 1 quite; both are
    // about 5e-6 short. Curve 14 is curve 13 reversed, so equal values here show that the peak is
    // symmetric to the last bit.
    for (int32_t i : {511, 512}) {
        EXPECT_NEAR(GetCurveShape(13)[i], 1.0f, 1e-5f);
        EXPECT_EQ(GetCurveShape(13)[i], GetCurveShape(14)[i]);
    }
    EXPECT_STREQ(GetBasicShapeName(5), "Sine");
    EXPECT_STREQ(GetBasicShapeName(15), "Mess");
    EXPECT_STREQ(GetBasicShapeName(13), "Saw");
    // Basic shapes and curves are numbered separately, so the same name can stand in both lists:
    // "Saw" is basic shape 13 and curve 17.
    EXPECT_STREQ(GetCurveShapeName(17), "Saw");
    EXPECT_STREQ(GetCurveShapeName(25), "Wobble 1");
    EXPECT_STREQ(GetCurveShapeName(36), "Wobble 4 mirror");
    // GetShapeName indexes a combined list that ends with the curves, so its last entry is the
    // name of curve 36.
    EXPECT_STREQ(GetShapeName(kNameCount - 1), "Wobble 4 mirror");
}

}  // namespace
