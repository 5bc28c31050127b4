/*
 * Conditions a detector's input through a chain of optional stages: loudness pre-filters, low-pass
 * and high-pass corners, an equalizer, a three-phase rectifier and a gain. Prepare designs the
 * coefficients for a sample rate and ends in SetSampleRate, which decides whether the corner
 * filters run. Process then applies the active stages in a fixed order. Coefficients live in the
 * filter while running state lives in an RSideChainFilterChannel, so one filter can serve several
 * channels, provided each keeps its own channel object.
 */
#include "dsp/dynamics/RSideChainFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "dsp/filters/RQuadratureAllpass.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RSettingsKeys.h"

using namespace RSettingsKeys;

namespace {

const RAttributeKey kEnabled = RAttributeKey::Literal("EnabledSideChain");
const RAttributeKey kMinF = RAttributeKey::Literal("SideChainMinF");
const RAttributeKey kMaxF = RAttributeKey::Literal("SideChainMaxF");
const RAttributeKey kResonance = RAttributeKey::Literal("SideChainResonance");
const RAttributeKey kMaxQ = RAttributeKey::Literal("SideChainMaxQ");
const RAttributeKey kGain = RAttributeKey::Literal("SideChainGain");
const RAttributeKey kPsycho = RAttributeKey::Literal("DynamicsPsychoAcousticPrefiltering");
const RAttributeKey kItu = RAttributeKey::Literal("DynamicsPsychoAcousticPrefilteringITU1770");
const RAttributeKey kThreePhase = RAttributeKey::Literal("ThreePhaseFiltering");
const RAttributeKey kEqEnabled = RAttributeKey::Literal("SideChainEqEnabled");

struct RPreFilterRow {
    int32_t type;
    double log10Frequency;
    double gainDb;
    double q;
};

// A loudness weighting close to the ear's sensitivity at moderate levels.
constexpr RPreFilterRow kPreFilter[4] = {
    {kBiquadHighPass, 1.973123, 0.0, 0.273167},
    {kBiquadLowShelf, 1.347759, -17.494531, 0.457839},
    {kBiquadPeak, 3.137128, -3.0, 2.248291},
    {kBiquadHighShelf, 3.805944, 13.152, 0.41},
};

// With b0 at 1 and the other coefficients at 0 the output equals the input, so the cascade keeps
// its fixed number of sections even when one cannot be designed.
void SetPassThrough(RBiquad& section)
{
    section.b0 = 1.0;
    section.b1 = section.b2 = section.negA1 = section.negA2 = 0.0;
    section.changed = true;
}

// Bounds the two stack buffers in Process to 4 KB each, whatever the block length.
constexpr int32_t kSlice = 1024;

// A loaded Q that is not positive (or no number) would make the corner filter unstable or
// silent: the set-up uses the default instead and keeps the stored value.
double UsableQ(double q, double usual)
{
    return q > 1e-3 ? q : usual;
}

// Constant initialisation puts the null in place before any dynamic initialiser runs, so a creator
// registered from a static object's constructor is not overwritten later.
constinit std::atomic<RSideChainEqualizerCreator> equalizerCreator{nullptr};

}  // namespace

// Affects only filters constructed afterwards, because the creator is read once, in the
// constructor.
void RegisterSideChainEqualizer(RSideChainEqualizerCreator creator)
{
    equalizerCreator.store(creator, std::memory_order_release);
}

// Equalizer stays null when no creator is registered, which is why each use of it is guarded by a
// null test.
RSideChainFilter::RSideChainFilter()
{
    if (RSideChainEqualizerCreator creator = equalizerCreator.load(std::memory_order_acquire))
        Equalizer = creator();
    SetDefaults();
    SampleRate = 0.0;
}

// The corner values 20 and 20000 also mean "off": SetSampleRate builds no filter for a corner
// within 1 Hz of them.
void RSideChainFilter::SetDefaults()
{
    Enabled = false;
    LowerCorner = 20.0;
    UpperCorner = 20000.0;
    Resonance = kDefaultResonance;
    MaximumQ = 0.5;
    Gain = 1.0;
    PsychoacousticPreFilter = false;
    ItuPreFilter = false;
    ThreePhaseFiltering = false;
    EqualizerEnabled = false;
}

// Restores settings but designs no coefficients, so Prepare has to follow before processing.
void RSideChainFilter::Init(RAudioPlugin* owner)
{
    SetDefaults();
    if (Equalizer)
        Equalizer->Init(owner);
    SampleRate = 0.0;
}

void RSideChainFilter::Prepare(double rate)
{
    SampleRate = rate;
    // A rate below 1 is recorded, but the coefficients and active flags stay as they were.
    if (rate < 1.0)
        return;
    for (int32_t i = 0; i < 4; ++i) {
        const RPreFilterRow& row = kPreFilter[i];
        const double hz = std::pow(10.0, row.log10Frequency);
        // A section above half the sample rate is bypassed. At 8000 Hz the limit is 4000, so the
        // high shelf near 6400 Hz passes through while the peak near 1371 Hz is still designed.
        if (hz > 0.5 * rate)
            SetPassThrough(PreFilter[i]);
        else
            RBiquad::Setup(PreFilter[i], row.type, row.gainDb, hz, rate, row.q);
    }
    RBiquad::Setup(ItuFilter[0], kBiquadHighShelf, 4.0, 1501.5, rate, 0.7072);
    RBiquad::Setup(ItuFilter[1], kBiquadHighPass, 0.0, 38.05, rate, 0.5);
    // Brings the high-pass's pass-band gain to the published weighting's.
    ItuFilter[1].b0 *= 1.0049859725991726;
    // All three numerator coefficients take the same factor; scaling only some would move the
    // zeros and change the curve instead of just its level.
    ItuFilter[1].b1 *= 1.0049859725991726;
    ItuFilter[1].b2 *= 1.0049859725991726;
    SetupQuadratureAllpasses(Quadrature);
    if (Equalizer)
        Equalizer->Prepare(rate);
    SetSampleRate(rate);
}

// Redesigns only the corner filters, so it suffices after a change to Enabled, a corner or a Q.
// Enabled gates these two filters alone; the pre-filters, equalizer, rectifier and gain follow
// their own conditions.
void RSideChainFilter::SetSampleRate(double rate)
{
    SampleRate = rate;
    if (!Enabled) {
        LowPassActive = false;
        HighPassActive = false;
        return;
    }
    LowPassActive = false;
    if (std::fabs(UpperCorner - 20000.0) >= 1.0) {
        // A corner outside the usable range turns the filter off instead of being clamped. At
        // 32000 Hz the limit is 15968, so a corner of 16000 gives no low-pass.
        LowPassActive = UpperCorner > 0.0 && UpperCorner <= 0.499 * rate;
        if (LowPassActive)
            RBiquad::Setup(LowPass, kBiquadLowPass, 0.0, UpperCorner, rate, UsableQ(Resonance, kDefaultResonance));
    }
    HighPassActive = false;
    if (std::fabs(20.0 - LowerCorner) >= 1.0) {
        HighPassActive = LowerCorner > 0.0 && LowerCorner <= 0.499 * rate;
        if (HighPassActive)
            RBiquad::Setup(HighPass, kBiquadHighPass, 0.0, LowerCorner, rate, UsableQ(MaximumQ, 0.5));
    }
}

void RSideChainFilter::ResetChannel(RSideChainFilterChannel& channel) const
{
    channel.LowPass = BiquadState{};
    channel.HighPass = BiquadState{};
    // The equalizer memory is made on first use in Process, so a channel without one is normal
    // here.
    if (channel.Equalizer && Equalizer)
        Equalizer->ResetMemory(*channel.Equalizer);
    std::fill(std::begin(channel.PreFilter), std::end(channel.PreFilter), BiquadState{});
    std::fill(std::begin(channel.ItuFilter), std::end(channel.ItuFilter), BiquadState{});
    std::fill(std::begin(channel.Quadrature), std::end(channel.Quadrature), BiquadState{});
}

// False means Process would only copy its input. The tests mirror the stages in Process, so a new
// stage has to be added to both. True can still end in a plain copy, when three-phase filtering is
// the only stage and the caller disallows it.
bool RSideChainFilter::IsActive() const
{
    return PsychoacousticPreFilter || ItuPreFilter || ThreePhaseFiltering || LowPassActive ||
           HighPassActive || (EqualizerEnabled && Equalizer) || std::fabs(Gain - 1.0) >= 1e-10;
}

void RSideChainFilter::Process(RSideChainFilterChannel& m, const float* in, float* out, int32_t count,
                               bool threePhaseAllowed)
{
    if (count <= 0)
        return;
    // Points at the latest result: the first active stage reads the input and writes to out, and
    // later stages work on out in place.
    const float* current = in;
    if (PsychoacousticPreFilter) {
        FilterCascadeProcess(PreFilter, m.PreFilter, PreFilterCount, current, out, count, true);
        current = out;
    }
    if (ItuPreFilter) {
        FilterCascadeProcess(ItuFilter, m.ItuFilter, ItuFilterCount, current, out, count, true);
        current = out;
    }
    if (LowPassActive) {
        BiquadProcess(LowPass, m.LowPass, current, out, count);
        current = out;
    }
    if (HighPassActive) {
        BiquadProcess(HighPass, m.HighPass, current, out, count);
        current = out;
    }
    if (EqualizerEnabled && Equalizer) {
        if (!m.Equalizer)
            m.Equalizer = Equalizer->CreateMemory();
        Equalizer->Process(*m.Equalizer, current, out, count);
        current = out;
    }
    if (threePhaseAllowed && ThreePhaseFiltering) {
        // Even sections form one branch and odd sections the other. Each memory index must match
        // its section's index, or a section would continue from another's state.
        RBiquad* chainB[4] = {&Quadrature[0], &Quadrature[2], &Quadrature[4], &Quadrature[6]};
        RBiquad* chainA[4] = {&Quadrature[1], &Quadrature[3], &Quadrature[5], &Quadrature[7]};
        BiquadState* memoryB[4] = {&m.Quadrature[0], &m.Quadrature[2], &m.Quadrature[4], &m.Quadrature[6]};
        BiquadState* memoryA[4] = {&m.Quadrature[1], &m.Quadrature[3], &m.Quadrature[5], &m.Quadrature[7]};
        for (int32_t offset = 0; offset < count; offset += kSlice) {
            const int32_t n = std::min(kSlice, count - offset);
            float a[kSlice];
            float b[kSlice];
            // Both branches read the slice before the loop overwrites it, which matters because
            // current may already be out.
            FilterCascadeProcessIndirect(chainB, memoryB, 4, current + offset, b, n, true);
            FilterCascadeProcessIndirect(chainA, memoryA, 4, current + offset, a, n, true);
            // For a unit sine with a and b 90 degrees apart, the result stays between about 0.854
            // and 0.924: b = 1, a = 0 gives 2.414 * 0.35355 = 0.854.
            float* o = out + offset;
            // Four rectified phases of the quadrature pair, averaged: a smooth amplitude.
            for (int32_t i = 0; i < n; ++i)
                o[i] = (std::fabs(0.70710677f * (a[i] + b[i])) + std::fabs(0.70710677f * (b[i] - a[i])) +
                        std::fabs(b[i]) + std::fabs(a[i])) *
                       0.35355338f;
        }
        current = out;
    }
    // The multiplication also moves the data into out, so a separate copy is needed only at unity
    // gain when no stage has written there. memmove allows the two buffers to overlap.
    if (std::fabs(Gain - 1.0) >= 1e-10)
        VectorMultiplyAdd(out, current, count, static_cast<float>(Gain), 0.0f);
    else if (current != out)
        std::memmove(out, current, sizeof(float) * static_cast<size_t>(count));
}

void RSideChainFilter::Store(const RStorer& storer, bool storeFilterSettings)
{
    StoreSwitch(storer, kEnabled, Enabled, false);
    // When false, the corners, Qs and gain are neither read nor written, and keep their current
    // values.
    if (storeFilterSettings) {
        StoreReal(storer, kMinF, LowerCorner, 20.0);
        StoreReal(storer, kMaxF, UpperCorner, 20000.0);
        StoreReal(storer, kResonance, Resonance, kDefaultResonance);
        StoreReal(storer, kMaxQ, MaximumQ, 0.5);
        StoreReal(storer, kGain, Gain, 1.0);
    }
    StoreSwitch(storer, kPsycho, PsychoacousticPreFilter, false);
    StoreSwitch(storer, kItu, ItuPreFilter, false);
    StoreSwitch(storer, kThreePhase, ThreePhaseFiltering, false);
    StoreSwitch(storer, kEqEnabled, EqualizerEnabled, false);
    // Tested after the switch above has been stored, so on a load the freshly read value decides
    // whether the equalizer's child element is visited.
    if (EqualizerEnabled && Equalizer) {
        RXmlElement* child = storer.element->GetOrAddSubItem("SideChainEq");
        Equalizer->Store(RStorer{static_cast<uint8_t>(storer.mode & 0x03), child});
    }
}
