/*
 * Checks the sweeper's filters from the type number down to single samples. A slot turns a type
 * number into a block, Setup turns settings into biquad sections, and the processing calls run
 * audio through those sections with a channel state that the caller holds, so one block can serve
 * several states. The design tests read the sections directly or multiply their transfer functions
 * into a magnitude in dB, then compare with scipy, with hand-built biquads or with worked
 * frequencies. The later tests run noise through the sample and buffer calls. Setup has to follow
 * a change of type, because a newly built cascade-shaped block puts out silence until then.
 */
#include "modules/filtermodulation/RSweeperFilterBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "modules/filtermodulation/RSweeperCombBlock.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "modules/filtermodulation/RSweeperPolymorphBlock.h"
#include "RSweeperTestSettings.h"
#include "support/RTestTools.h"

namespace {

using Complex = std::complex<double>;

// Evaluates the section's transfer function on the unit circle, with z1 standing for one sample of
// delay. The feedback coefficients are stored negated, hence the minus signs in the denominator:
// at 0 Hz z1 is 1 and the result is (b0 + b1 + b2) / (1 - negA1 - negA2).
Complex SectionResponse(const RBiquad& s, double hz, double fs)
{
    const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / fs);
    const Complex z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 - s.negA1 * z1 - s.negA2 * z2);
}

// Sections in series multiply, so the product over the first sectionCount entries is the whole
// response. Only the magnitude is kept, which makes the result independent of phase and of the
// order of the sections.
double CascadeDb(const RSweeperCascadeShapedBlock& block, double hz, double fs)
{
    Complex h = 1.0;
    for (int32_t k = 0; k < block.sectionCount; ++k)
        h *= SectionResponse(block.sections[k], hz, fs);
    return 20.0 * std::log10(std::abs(h));
}

// The reference is to the block the slot holds now, so it is good only until the slot changes
// type; tests that fetch two blocks from one slot finish with the first before asking for the
// second. EXPECT is used because gtest's ASSERT macros need a function returning void.
template <typename T>
T& BlockOf(RSweeperFilterSlot& slot, int32_t type)
{
    slot.SetType(type);
    T* block = dynamic_cast<T*>(slot.block);
    EXPECT_NE(block, nullptr) << "type " << type;
    return *block;
}

// Logarithmic steps from 20 Hz to 20 kHz, both included: with 61 points, index 30 gives 20 x
// 1000^0.5, about 632 Hz. It needs at least two points, since one would divide 0 by 0.
std::vector<double> LogGrid(int32_t points)
{
    std::vector<double> hz;
    for (int32_t i = 0; i < points; ++i)
        hz.push_back(20.0 * std::pow(1000.0, i / double(points - 1)));
    return hz;
}

} // namespace

// The type table: the block class each choice builds and its fixed members.
TEST(RSweeperFilterSlotTest, BuildsTheBlockOfEveryType)
{
    // One run of consecutive type numbers, first and last included, that builds the same block
    // class.
    struct Row
    {
        int32_t first, last;
        const std::type_info& block;
        int32_t sectionType; // -1: not a single-section or plain cascade block
        // Type 13 with base 11 has order 2, and type 21 has order 10. The value is read only for
        // cascade-shaped blocks whose sectionType is not -1.
        int32_t orderBase;   // order = type - orderBase
    };
    const Row rows[] = {
        {0, 0, typeid(RSweeperBiquadBlock), kBiquadLowPass6, 0},
        {1, 1, typeid(RSweeperBiquadBlock), kBiquadLowPass, 0},
        {2, 10, typeid(RSweeperCascadeBlock), kBiquadLowPass, 0},
        {11, 11, typeid(RSweeperBiquadBlock), kBiquadHighPass6, 0},
        {12, 12, typeid(RSweeperBiquadBlock), kBiquadHighPass, 0},
        {13, 21, typeid(RSweeperCascadeBlock), kBiquadHighPass, 11},
        {22, 31, typeid(RSweeperCascadeBlock), kBiquadBandPass, 21},
        {32, 41, typeid(RSweeperCascadeBlock), kBiquadNotch, 31},
        {42, 42, typeid(RSweeperBiquadBlock), kBiquadPeak, 0},
        {43, 43, typeid(RSweeperBiquadBlock), kBiquadLowShelf, 0},
        {44, 44, typeid(RSweeperBiquadBlock), kBiquadHighShelf, 0},
        {45, 48, typeid(RSweeperFadeBlock), kBiquadLowPass, 44},
        {49, 52, typeid(RSweeperFadeThreeBlock), kBiquadLowPass, 48},
        {53, 56, typeid(RSweeperFadeBlock), kBiquadBandPass, 52},
        {57, 60, typeid(RSweeperHarmonicsBlock), -1, 0},
        {61, 64, typeid(RSweeperSubXBlock), kBiquadLowPass, 60},
        {65, 68, typeid(RSweeperSubXBlock), kBiquadLowPass, 64},
        {69, 72, typeid(RSweeperSubXBlock), kBiquadHighPass, 68},
        {73, 76, typeid(RSweeperSubXBlock), kBiquadHighPass, 72},
        {77, 84, typeid(RSweeperSubXBlock), -1, 0},
        {85, 89, typeid(RSweeperFormantBlock), -1, 0},
        {90, 90, typeid(RSweeperVowelBlock), -1, 0},
        {91, 98, typeid(RSweeperCombBlock), -1, 0},
        {99, 106, typeid(RSweeperBCombBlock), -1, 0},
        {107, 114, typeid(RSweeperCombBlock), -1, 0},
        {115, 115, typeid(RSweeperPolymorphBlock), -1, 0},
        {116, 118, typeid(RSweeperPolymorphCombBlock), -1, 0},
    };
    // A single slot walks through the whole table, so after the first row each step also tests
    // replacing an earlier block.
    RSweeperFilterSlot slot;
    EXPECT_EQ(slot.block, nullptr);
    EXPECT_EQ(slot.type, -1);
    for (const Row& row : rows)
        for (int32_t t = row.first; t <= row.last; ++t)
        {
            SCOPED_TRACE("type " + std::to_string(t));
            ASSERT_TRUE(slot.SetType(t));
            ASSERT_NE(slot.block, nullptr);
            // typeid compares the exact dynamic class, so a class derived from the expected one
            // fails here although a dynamic_cast would accept it.
            EXPECT_EQ(typeid(*slot.block), row.block);
            EXPECT_EQ(slot.type, t);
            if (auto* single = dynamic_cast<RSweeperBiquadBlock*>(slot.block))
            {
                EXPECT_EQ(single->sectionType, row.sectionType);
            }
            // Rows marked -1 skip this check even when their block is cascade-shaped, as the
            // harmonics block is.
            if (auto* cascade = dynamic_cast<RSweeperCascadeShapedBlock*>(slot.block); cascade && row.sectionType >= 0)
            {
                EXPECT_EQ(cascade->sectionType, row.sectionType);
                EXPECT_EQ(cascade->orderIndex, t - row.orderBase);
            }
            if (auto* comb = dynamic_cast<RSweeperCombBlock*>(slot.block))
            {
                EXPECT_EQ(comb->tapCount, GetSweeperTapRow(t).taps);
            }
        }
}

// SetType's result tells whether the stored number changed, not whether a block was built: 200 on
// a new slot returns true and leaves the block null, and the same 200 again returns false.
TEST(RSweeperFilterSlotTest, SameTypeKeepsTheBlockAndUnknownTypesKeepThePrevious)
{
    RSweeperFilterSlot slot;
    EXPECT_TRUE(slot.SetType(200)) << "a new slot stores an unknown type";
    EXPECT_EQ(slot.block, nullptr);
    EXPECT_FALSE(slot.SetType(200));

    ASSERT_TRUE(slot.SetType(3));
    auto& block = *dynamic_cast<RSweeperCascadeBlock*>(slot.block);
    block.Setup(Settings(1000.0, 44100.0, 0.7));
    const double b0 = block.sections[0].b0;
    EXPECT_FALSE(slot.SetType(3));
    EXPECT_EQ(slot.block, &block);
    EXPECT_EQ(block.sections[0].b0, b0) << "coefficients survive a repeated type";

    // The values lie just below the table, just past its last type 118, and far outside. Each
    // differs from the number stored before it, so each call returns true while the block of type
    // 3 stays in place.
    for (int32_t bad : {-1, 119, 1000})
    {
        EXPECT_TRUE(slot.SetType(bad));
        EXPECT_EQ(slot.type, bad);
        EXPECT_EQ(slot.block, &block) << "the previous block stays for " << bad;
    }
}

// The types cover the plain cascade, both fades, harmonics, Sub-X and both polymorph classes, all
// before any Setup.
TEST(RSweeperFilterSlotTest, NewCascadeShapedBlockIsSilentUntilSetUp)
{
    RSweeperFilterSlot slot;
    RSweeperChannelState state;
    for (int32_t t : {5, 46, 50, 57, 63, 79, 115, 117})
    {
        SCOPED_TRACE(t);
        slot.SetType(t);
        auto* block = dynamic_cast<RSweeperCascadeShapedBlock*>(slot.block);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->sectionCount, 12);
        // The output starts at 1 so that the zeros found later must have been written by the
        // block, not left over from the buffer.
        std::vector<float> in(64, 0.5f), out(64, 1.0f);
        block->ProcessBlockLimited(state, in.data(), out.data(), 64);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
        const float x = 0.25f;
        EXPECT_EQ(block->ProcessSampleLimited(state, &x), 0.0f);
    }
}

// At the Butterworth resonance the cascades are scipy's Butterworth designs of order 2N.
TEST(RSweeperCascadeTest, MatchesScipyButterworth)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const double corners[] = {150.0, 1000.0, 7000.0};
    const double rates[] = {44100.0, 96000.0};
    const std::vector<double> hz = LogGrid(61);
    // Rows of four numbers: pass, section count, sample rate, corner. 2 passes x 9 counts x 2
    // rates x 3 corners make 108 rows. The comparison loops below must nest in the same order,
    // because a result is found by its row number alone.
    std::vector<double> input;
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t n = 2; n <= 10; ++n)
            for (double fs : rates)
                for (double f : corners)
                    input.insert(input.end(), {double(pass), double(n), fs, f});
    // A design of order 2n comes back as n second-order sections, the same count the block must
    // have. The frequency line repeats LogGrid(61), so both sides probe the same points and a
    // change to one has to be made in the other.
    const std::string script = R"(
import scipy.signal as sg
hz = 20.0 * 1000.0 ** (np.arange(61) / 60.0)
out = []
for p, n, fs, f in data.reshape(-1, 4):
    sos = sg.butter(int(2 * n), f, btype='highpass' if p else 'lowpass', fs=fs, output='sos')
    _, h = sg.sosfreqz(sos, worN=hz, fs=fs)
    out += list(20 * np.log10(np.abs(h)))
emit(out)
)";
    const std::vector<double> oracle = RTest::RunNumpy(script, input);
    // 108 rows x 61 probes = 6588 values; a shorter reply would let the indexing below run past
    // the end.
    ASSERT_EQ(oracle.size(), input.size() / 4 * hz.size());
    RSweeperFilterSlot slot;
    size_t row = 0;
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t n = 2; n <= 10; ++n)
            for (double fs : rates)
                for (double f : corners)
                {
                    // Low-pass types equal their section count, 2 to 10; high-pass types lie 11
                    // higher, 13 to 21.
                    const int32_t type = pass ? 11 + n : n;
                    auto& block = BlockOf<RSweeperCascadeBlock>(slot, type);
                    // A resonance of 1 / sqrt(2) is the neutral setting that leaves the first
                    // section at its Butterworth Q.
                    block.Setup(Settings(f, fs, 0.70710678));
                    ASSERT_EQ(block.sectionCount, n);
                    for (size_t i = 0; i < hz.size(); ++i)
                        ASSERT_NEAR(CascadeDb(block, hz[i], fs), oracle[row * hz.size() + i], 1e-6)
                            << "type " << type << " at " << f << " Hz, " << fs << " Hz, probe " << hz[i] << " Hz";
                    ++row;
                }
}

// Type 2 has two sections, whose Butterworth Qs are 1 / (2 cos 67.5°) = 1.3066 and 1 / (2 cos
// 22.5°) = 0.5412. The sharper one comes first and alone takes the resonance: doubling the setting
// doubles it to about 2.6131 and leaves the second bit for bit the same.
TEST(RSweeperCascadeTest, ResonanceScalesOnlyTheFirstSection)
{
    RSweeperFilterSlot slot;
    auto& block = BlockOf<RSweeperCascadeBlock>(slot, 2);
    block.Setup(Settings(1000.0, 48000.0, 0.70710678));
    EXPECT_NEAR(block.sections[0].q, 1.3065630, 1e-7);
    EXPECT_NEAR(block.sections[1].q, 0.5411961, 1e-7);
    const double q0 = block.sections[0].q, q1 = block.sections[1].q;
    block.Setup(Settings(1000.0, 48000.0, 2 * 0.70710678));
    EXPECT_DOUBLE_EQ(block.sections[0].q, 2 * q0);
    EXPECT_EQ(block.sections[1].q, q1);
}

namespace {

// Response of a cascade-shaped block against a reference cascade of plain sections.
void ExpectSameResponse(const RSweeperCascadeShapedBlock& block, const std::vector<RBiquad>& reference, double fs)
{
    for (double hz : LogGrid(31))
    {
        Complex h = 1.0;
        for (const RBiquad& s : reference)
            h *= SectionResponse(s, hz, fs);
        ASSERT_NEAR(CascadeDb(block, hz, fs), 20.0 * std::log10(std::abs(h)), 1e-9) << hz << " Hz";
    }
}

// Builds n sections at one corner frequency. Section 0 takes the caller's Q, which carries the
// resonance, and the rest take their fixed Butterworth values; n must be at least 1.
std::vector<RBiquad> Butterworth(int32_t type, int32_t n, double f, double fs, double firstQ)
{
    std::vector<RBiquad> sections(n);
    RBiquad::Setup(sections[0], type, 0.0, f, fs, firstQ);
    for (int32_t j = 1; j < n; ++j)
        RBiquad::Setup(sections[j], type, 0.0, f, fs, SweeperButterworthQ(n, j));
    return sections;
}

} // namespace

TEST(RSweeperFadeTest, EndsAndMiddleAreThePlainFilters)
{
    const double fs = 44100.0, f = 2000.0, q = 0.9;
    // Resonance times sqrt(2) gives a factor of 1 at the neutral 0.7071. The constant departs from
    // sqrt(2) in the 11th decimal, and the exact comparison of sections[0].q below depends on
    // these very digits.
    const double fadeQ = q * 1.41421356234619 * SweeperButterworthQ(2, 0);
    RSweeperFilterSlot slot;
    auto& fade = BlockOf<RSweeperFadeBlock>(slot, 46); // "Fade LP/HP 24"
    fade.Setup(Settings(f, fs, q, 0.0, 0.0));
    // Type 46 has order 2 and holds four sections, twice the plain filter's two, yet at either end
    // of the character the product equals one plain filter.
    EXPECT_EQ(fade.sectionCount, 4);
    ExpectSameResponse(fade, Butterworth(kBiquadLowPass, 2, f, fs, fadeQ), fs);
    EXPECT_EQ(fade.sections[0].q, fadeQ);
    fade.Setup(Settings(f, fs, q, 0.0, 1.0));
    ExpectSameResponse(fade, Butterworth(kBiquadHighPass, 2, f, fs, fadeQ), fs);

    auto& three = BlockOf<RSweeperFadeThreeBlock>(slot, 50); // "Fade LP/BP/HP 24"
    for (auto [c, type] : {std::pair{0.0, int(kBiquadLowPass)}, {0.5, int(kBiquadBandPass)}, {1.0, int(kBiquadHighPass)}})
    {
        SCOPED_TRACE(c);
        three.Setup(Settings(f, fs, q, 0.0, c));
        // Three filters of two sections each; at characters 0, 0.5 and 1 the whole response is
        // that of just one of them.
        EXPECT_EQ(three.sectionCount, 6);
        ExpectSameResponse(three, Butterworth(type, 2, f, fs, fadeQ), fs);
    }
}

TEST(RSweeperHarmonicsTest, PeaksBelowNyquistOnly)
{
    RSweeperFilterSlot slot;
    auto& octave = BlockOf<RSweeperHarmonicsBlock>(slot, 57);
    octave.Setup(Settings(5000.0, 44100.0, 1.0, 12.0, 0.5));
    ASSERT_EQ(octave.sectionCount, 10);
    const double s = std::sqrt(0.5);
    // Each octave scales the gain by sqrt(character): 12, about 8.49, then 6 dB. The next octave,
    // 40 kHz, lies above half the sample rate of 22050 Hz, so sections 3 to 9 are parked at
    // 22005.9 Hz with no gain.
    const double expected[3][2] = {{5000.0, 12.0}, {10000.0, 12.0 * s}, {20000.0, 12.0 * s * s}};
    for (int32_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(octave.sections[k].frequency, expected[k][0]);
        EXPECT_NEAR(octave.sections[k].gainDb, expected[k][1], 1e-12);
    }
    for (int32_t k = 3; k < 10; ++k)
    {
        EXPECT_EQ(octave.sections[k].gainDb, 0.0) << "section " << k;
        EXPECT_NEAR(octave.sections[k].frequency, 0.499 * 44100.0, 1e-9);
    }
    EXPECT_EQ(octave.sections[1].q, 2.0);

    octave.Setup(Settings(1000.0, 44100.0, 1.0, 12.0, 0.0));
    for (int32_t k = 1; k < 10; ++k)
        EXPECT_EQ(octave.sections[k].gainDb, 0.0) << "c = 0 leaves a single peak";

    auto& swap = BlockOf<RSweeperHarmonicsBlock>(slot, 60); // "Harmonics linear (swap)"
    // The tenth peak, at 10 kHz, is still below half the sample rate, so none is parked. Character
    // 1 keeps the full 6 dB and only the sign alternates.
    swap.Setup(Settings(1000.0, 44100.0, 1.0, 6.0, 1.0));
    for (int32_t k = 0; k < 10; ++k)
    {
        EXPECT_EQ(swap.sections[k].frequency, 1000.0 * (k + 1));
        EXPECT_EQ(swap.sections[k].gainDb, k % 2 ? -6.0 : 6.0);
    }
    EXPECT_NEAR(swap.sections[2].q, 0.9 * 2.9 + 2.0, 1e-12);
}

// In these pairs the linear type is the plain type plus 4. Both blocks get the same settings
// object, so a difference in coefficients could come only from the type.
TEST(RSweeperSubXTest, LinearVariantsOfOverXAndBandXKeepTheOctaveSeries)
{
    RSweeperFilterSlot a, b;
    for (auto [plain, linear] : {std::pair{69, 73}, {72, 76}, {78, 82}, {80, 84}})
    {
        SCOPED_TRACE(linear);
        a.SetType(plain);
        b.SetType(linear);
        const RSweeperFilterSettings s = Settings(800.0, 48000.0, 1.3, -7.0, 0.4);
        a.block->Setup(s);
        b.block->Setup(s);
        auto& x = *dynamic_cast<RSweeperCascadeShapedBlock*>(a.block);
        auto& y = *dynamic_cast<RSweeperCascadeShapedBlock*>(b.block);
        ASSERT_EQ(x.sectionCount, y.sectionCount);
        for (int32_t k = 0; k < x.sectionCount; ++k)
        {
            EXPECT_EQ(x.sections[k].b0, y.sections[k].b0);
            EXPECT_EQ(x.sections[k].negA2, y.sections[k].negA2);
        }
    }
    // "Sub-X 12 linear" puts its later peaks at whole multiples of h: h, 3h, 4h ...
    auto& sub = BlockOf<RSweeperSubXBlock>(a, 65);
    sub.Setup(Settings(800.0, 48000.0, 1.0, 6.0, 1.0));
    // With h = 200 Hz the peaks lie at 200, 600, 800 and so on up to 2000 Hz: after the first,
    // section k sits at (k + 1)h and 2h is skipped.
    const double h = 800.0 / 4.0;
    EXPECT_EQ(sub.sections[0].type, kBiquadLowPass);
    EXPECT_EQ(sub.sections[1].frequency, h);
    EXPECT_EQ(sub.sections[2].frequency, 3 * h);
    EXPECT_EQ(sub.sections[9].frequency, 10 * h);
    EXPECT_NEAR(sub.sections[2].gainDb, 6.0 * 0.7, 1e-12);
    // "Band-X 12": low-pass, high-pass at f / 2, octave peaks from h.
    auto& band = BlockOf<RSweeperSubXBlock>(a, 77);
    band.Setup(Settings(800.0, 48000.0, 1.0, 6.0, 0.0));
    EXPECT_EQ(band.sections[1].type, kBiquadHighPass);
    EXPECT_EQ(band.sections[1].frequency, 400.0);
    // The octave series starts at 400 Hz here, half the corner, not at the quarter used by the
    // linear Sub-X above.
    EXPECT_EQ(band.sections[2].frequency, 400.0);
    EXPECT_EQ(band.sections[3].frequency, 800.0);
}

// The corner frequency moves the formants within their own narrow range: 20 Hz to 20 kHz takes the
// first one of "Formant A" only from 220 to 1980 Hz.
TEST(RSweeperFormantTest, FormantPositions)
{
    RSweeperFilterSlot slot;
    auto& a = BlockOf<RSweeperFormantBlock>(slot, 85); // "Formant A"
    a.Setup(Settings(20000.0, 48000.0, 2.0, 0.0, 0.5));
    EXPECT_NEAR(a.sections[0].frequency, 1980.0, 1e-9);
    a.Setup(Settings(20.0, 48000.0, 2.0, 0.0, 0.5));
    EXPECT_NEAR(a.sections[0].frequency, 220.0, 1e-9);
    EXPECT_NEAR(a.sections[1].frequency, 566.6666666, 1e-6);

    auto& vowel = BlockOf<RSweeperVowelBlock>(slot, 90);
    vowel.Setup(Settings(20.0, 48000.0, 2.0, 0.0, 1.0));
    EXPECT_EQ(vowel.sections[0].frequency, 345.0);
    EXPECT_EQ(vowel.sections[1].frequency, 799.0);
    EXPECT_EQ(vowel.sections[2].frequency, 2351.0);
    vowel.Setup(Settings(20000.0, 48000.0, 2.0, 0.0, 1.0));
    EXPECT_NEAR(vowel.sections[0].frequency, 461.0, 1e-9);
    EXPECT_NEAR(vowel.sections[1].frequency, 763.0, 1e-9);
    // Character 0.125 falls halfway between two neighbouring vowels, so the first formant is their
    // mean, 665.5 Hz.
    vowel.Setup(Settings(20.0, 48000.0, 2.0, 0.0, 0.125));
    EXPECT_DOUBLE_EQ(vowel.sections[0].frequency, (743.0 + 588.0) / 2);
}

// Section outputs are clamped to +-10 on the audio path: parallel sections sum their clamps.
TEST(RSweeperFilterBlockTest, LimitedSamplesStayBounded)
{
    const struct
    {
        // The bound is 10 for each clamp that is summed: serial types end in one, type 87 adds two
        // and type 90 adds three.
        int32_t type;
        float bound;
    } cases[] = {{1, 10.0f}, {42, 10.0f}, {10, 10.0f}, {36, 10.0f}, {57, 10.0f}, {87, 20.0f}, {90, 30.0f}};
    std::mt19937 random(74);
    std::uniform_real_distribution<float> noise(-1000.0f, 1000.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        RSweeperFilterSlot slot;
        RSweeperChannelState state;
        slot.SetType(c.type);
        // The high resonance and gain, with noise up to 1000, drive the sections far into their
        // clamps.
        slot.block->Setup(Settings(300.0, 44100.0, 100.0, 48.0, 0.3));
        float peak = 0.0f;
        for (int32_t i = 0; i < 20000; ++i)
        {
            const float x = noise(random);
            peak = std::max(peak, std::fabs(slot.block->ProcessSampleLimited(state, &x)));
        }
        EXPECT_LE(peak, c.bound);
        // For a bound of 20 the peak must pass 8 and for 30 it must pass 16, while for 10 any
        // non-zero output is enough.
        EXPECT_GT(peak, 0.8f * (c.bound - 10.0f)) << "the bound is reached with loud input";
    }
}

// The buffer operations equal the sample operations (up to the fourth-order pairing of
// ProcessBlock), in place or not.
TEST(RSweeperFilterBlockTest, BufferOperationsMatchSampleOperations)
{
    std::mt19937 random(1974);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input(1000);
    for (float& v : input)
        v = noise(random);
    // The list has at least one type from each block class in the slot's type table.
    for (int32_t type : {0, 12, 8, 47, 52, 59, 66, 80, 86, 90, 93, 101, 110, 115, 118})
        for (bool limited : {false, true})
            for (bool inPlace : {false, true})
            {
                SCOPED_TRACE("type " + std::to_string(type) + (limited ? " limited" : "") + (inPlace ? " in place" : ""));
                RSweeperFilterSlot slot;
                slot.SetType(type);
                // Two separate states over one block: the sample pass and the buffer pass share
                // coefficients but not history, so both start equally prepared.
                auto a = std::make_unique<RSweeperChannelState>();
                auto b = std::make_unique<RSweeperChannelState>();
                slot.block->Setup(Settings(700.0, 44100.0, 3.0, 6.0, 0.7));
                slot.block->PrepareState(*a);
                slot.block->PrepareState(*b);
                std::vector<float> expected(input.size());
                for (size_t i = 0; i < input.size(); ++i)
                    expected[i] = limited ? slot.block->ProcessSampleLimited(*a, &input[i])
                                          : slot.block->ProcessSample(*a, &input[i]);
                // A copy is processed because the in-place case overwrites it, and the next
                // combination needs the original input again.
                std::vector<float> buffer = input, out(input.size());
                float* target = inPlace ? buffer.data() : out.data();
                if (limited)
                    slot.block->ProcessBlockLimited(*b, buffer.data(), target, int32_t(input.size()));
                else
                    slot.block->ProcessBlock(*b, buffer.data(), target, int32_t(input.size()));
                // Types 116 to 118 are cascade-shaped too but are held to the strict limit. Where
                // pairing applies the tolerance grows with the signal: an expected value of 3
                // allows 8e-4 instead of 1e-6.
                const bool paired = !limited && dynamic_cast<RSweeperCascadeShapedBlock*>(slot.block) && type < 116;
                for (size_t i = 0; i < input.size(); ++i)
                    ASSERT_NEAR(target[i], expected[i], paired ? 2e-4 * (1.0 + std::fabs(expected[i])) : 1e-6)
                        << "sample " << i;
            }
}

// The character is 0..1 by contract; a stray value must neither index beyond a table nor
// overflow a conversion.
TEST(RSweeperFilterBlockTest, CharacterOutsideItsRangeIsSafe)
{
    RSweeperFilterSlot slot;
    for (int32_t type : {90, 115, 118})
        for (double c : {-3.0, 5.0, 1e30, -1e30, std::nan("")})
        {
            SCOPED_TRACE("type " + std::to_string(type) + " at " + std::to_string(c));
            slot.SetType(type);
            slot.block->Setup(Settings(1000.0, 44100.0, 1.0, 0.0, c));
            // Only the vowel block's result is checked, against the limits 297 to 1002 Hz for its
            // first formant; for types 115 and 118 the test is that Setup returns.
            if (type == 90)
            {
                auto& vowel = *dynamic_cast<RSweeperVowelBlock*>(slot.block);
                EXPECT_TRUE(std::isfinite(vowel.sections[0].frequency));
                EXPECT_GE(vowel.sections[0].frequency, 297.0);
                EXPECT_LE(vowel.sections[0].frequency, 1002.0);
            }
        }
}
