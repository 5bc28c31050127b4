/*
 * Filters each channel through one biquad section, with the filter memory kept in a state beside
 * it and carried from block to block. Arguments are read from text first, then Prepare grows the
 * per-channel storage and sets the coefficients; a channel processed before that gives silence if
 * the node is enabled. The swept all-pass differs: its Prepare stores only centre values and
 * steps, and the coefficients are recomputed while audio runs. PlanRoom repeats the random draws
 * of Prepare without growing anything and tells whether the channel's storage already exists.
 */
#include "dsp/network/RAlgoFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/network/RAlgoArgumentFields.h"
#include "dsp/primitives/RPrimitives.h"

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Indices 0 .. 9 of the biquad types, as the "filter" argument names them.
const char* const kTypeNames[] = {"Peak",    "PeakAnalog", "LowShelf",  "HighShelf", "LowPass",
                                  "HighPass", "LowPass6",  "HighPass6", "BandPass",  "Notch"};

// The table position is returned as the type number, so the order of the names has to match the
// biquad type constants. Comparing lengths as well keeps "LowPass" from matching "LowPass6"; case
// is ignored, and an unknown name gives the peak type.
int32_t TypeOfName(const RString& name)
{
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kTypeNames)); ++i) {
        const int32_t length = static_cast<int32_t>(std::char_traits<char>::length(kTypeNames[i]));
        if (name.GetLength() == length && name.CompareRangeNoCase(0, kTypeNames[i], 0, length) == 0)
            return i;
    }
    return kBiquadPeak;
}

// 20 Hz .. 20 kHz, log-uniform.
double RandomFrequency(RAlgoContext& context)
{
    // A draw of 0.5 gives 20 * sqrt(1000), about 632 Hz, the geometric middle of the range.
    return 20.0 * std::pow(1000.0, context.DrawUniform());
}

double RandomQ(RAlgoContext& context, double q)
{
    const double u = context.DrawUniform();
    // Squaring favours values near 0.05: with q = 1 a draw of 0.5 gives 0.05 + 0.25 * 0.95 =
    // 0.2875. A q below 0.05 turns the range round, so results then lie between q and 0.05.
    return 0.05 + u * u * (q - 0.05);
}
}  // namespace

void RAlgoFilterBase::GrowChannels(int32_t channel)
{
    // Both vectors grow together, so the other methods test only the size of sections. Growth may
    // move the sections, after which a pointer from GetSection is no longer valid.
    if (static_cast<int32_t>(sections.size()) <= channel) {
        sections.reserve(static_cast<size_t>(ChannelArrayCapacityFor(channel)));
        states.reserve(static_cast<size_t>(ChannelArrayCapacityFor(channel)));
        sections.resize(static_cast<size_t>(channel) + 1);
        states.resize(static_cast<size_t>(channel) + 1);
    }
}

const RBiquad* RAlgoFilterBase::GetSection(int32_t channel) const
{
    return channel < static_cast<int32_t>(sections.size()) ? &sections[static_cast<size_t>(channel)] : nullptr;
}

void RAlgoFilterBase::Reset()
{
    // Only the memory is cleared; the coefficients stay, so processing can go on without another
    // Prepare.
    for (BiquadState& state : states)
        state = {};
}

void RAlgoFilterBase::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    // Tested before the channel index, so a shelf that is off passes its input even on a channel
    // without a section.
    if (!enabled) {
        RAlgoBuffers::Copy(in, out, count);
        return;
    }
    if (channel >= static_cast<int32_t>(sections.size())) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    BiquadProcess(sections[static_cast<size_t>(channel)], states[static_cast<size_t>(channel)], in, out, count);
}

void RAlgoFilter::SetArguments(RString text)
{
    RAlgoArgumentFields fields(text);
    fields.Next();
    value1 = std::max(fields.Number(), 1.0);
    // The first missing field ends the reading and later values keep their defaults: "500;Notch"
    // leaves Q at 0.7071 and the gain at -6 dB.
    if (!fields.Next())
        return;
    type = TypeOfName(fields.Text());
    if (!fields.Next())
        return;
    value2 = std::clamp(fields.Number(), 0.01, 100.0);
    if (fields.Next())
        gainDb = std::clamp(fields.Number(), -100.0, 100.0);
}

void RAlgoFilter::Prepare(int32_t channel, RAlgoContext& context)
{
    const double fs = context.settings.sampleRate;
    GrowChannels(channel);
    // The cap keeps the frequency below half the sample rate, at 48 kHz to 23952 Hz at most. The
    // state is not touched, so preparing again keeps the filter memory.
    RBiquad::Setup(sections[static_cast<size_t>(channel)], type, gainDb, std::min(value1, 0.499 * fs), fs, value2);
}

void RAlgoFilterBase::ReadValues(const RString& text)
{
    RAlgoArgumentFields fields(text);
    fields.Next();
    value1 = std::max(fields.Number(), 1.0);
    if (fields.Next())
        value2 = std::clamp(fields.Number(), 0.01, 100.0);
}

void RAlgoFilterA::Setup(const RAlgoSettings&, int32_t requestCounts[3])
{
    // The count covers the swept all-pass too, which inherits this method and makes up to three
    // draws: frequency, Q and rate.
    requestCounts[0] += 3;
}

void RAlgoFilterA::Prepare(int32_t channel, RAlgoContext& context)
{
    const double fs = context.settings.sampleRate;
    enabled = true;
    // ReadValues stores at least 1, so the random frequency is drawn only while value1 still has
    // its default 0.
    const double f = std::fabs(value1) < 1e-10 ? RandomFrequency(context) : value1;
    const double q = RandomQ(context, value2);
    GrowChannels(channel);
    RBiquad::Setup(sections[static_cast<size_t>(channel)], kBiquadAllPass, 0.0, std::min(f, 0.499 * fs), fs, q);
}

void RAlgoFilterShelf::Prepare(int32_t channel, RAlgoContext& context)
{
    const RAlgoSettings& s = context.settings;
    enabled = high ? s.highShelfOn : s.lowShelfOn;
    // The spreads are in octaves: value1 = 1 with a draw of 0.5 multiplies the frequency by 2^0.5,
    // about 1.41. Both draws come before the test of enabled, so switching a shelf does not shift
    // the values that later draws get.
    const double kf = std::fabs(value1) >= 1e-10 ? std::exp2(value1 * context.DrawSigned()) : 1.0;
    const double kq = std::fabs(value2) >= 1e-10 ? std::exp2(value2 * context.DrawSigned()) : 1.0;
    // Grown while off too, so that switching the shelf on finds its section.
    GrowChannels(channel);
    if (!enabled)
        return;
    const double fs = s.sampleRate;
    const double f = std::max(std::min(kf * (high ? s.highShelfFrequency : s.lowShelfFrequency), 0.49999 * fs), 20.0);
    RBiquad::Setup(sections[static_cast<size_t>(channel)], high ? kBiquadHighShelf : kBiquadLowShelf,
                   high ? s.highShelfGain : s.lowShelfGain, f, fs, kq * (high ? s.highShelfQ : s.lowShelfQ));
}

void RAlgoFilterAMod::SetArguments(RString text)
{
    RAlgoArgumentFields fields(text);
    fields.Next();
    frequencyDepth = std::clamp(fields.Number(), -10.0, 10.0);
    if (fields.Next()) {
        qDepth = std::clamp(fields.Number(), -10.0, 10.0);
        if (fields.Next()) {
            rate = fields.Number();
            rateGiven = true;
        }
    }
    // Frequency and Q follow the third ";".
    int32_t start = 0;
    // In "1;0.5;0.2;1000;2" this leaves start at the "1000". With fewer than three separators
    // start ends at -1, and with nothing after the third it equals the length; both keep the
    // default frequency and Q.
    for (int32_t k = 0; k < 3 && start >= 0; ++k) {
        start = text.FindChar(u';', start);
        if (start >= 0)
            ++start;
    }
    if (start > 0 && start < text.GetLength())
        ReadValues(text.Mid(start, text.GetLength() - start));
}

void RAlgoFilterAMod::Reset()
{
    RAlgoFilterBase::Reset();
    for (double& p : phase)
        p = 0.0;
}

void RAlgoFilterAMod::Prepare(int32_t channel, RAlgoContext& context)
{
    enabled = true;
    sampleRate = context.settings.sampleRate;
    GrowChannelValues(frequency, channel);
    frequency[channel] = std::fabs(value1) < 1e-10 ? RandomFrequency(context) : value1;
    GrowChannelValues(q, channel);
    q[channel] = RandomQ(context, value2);
    double r = rate;
    if (!rateGiven) {
        const double u = context.DrawUniform();
        // An omitted rate falls between 0.1 and 1.1 Hz, with slow sweeps more likely.
        r = u * u + 0.1;
    }
    GrowChannelValues(phase, channel);
    GrowChannelValues(increment, channel);
    increment[channel] = r * kTwoPi / sampleRate;
    GrowChannels(channel);
}

void RAlgoFilterAMod::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= phase.GetCount()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    RBiquad& section = sections[static_cast<size_t>(channel)];
    BiquadState& state = states[static_cast<size_t>(channel)];
    const double fs = sampleRate;
    double p = phase[channel];
    // The coefficients hold for one piece while the state runs on across pieces. Pieces start anew
    // with each call, so block sizes that are not multiples of 32 also retune at the block's
    // start.
    for (int32_t done = 0; done < count; done += kRetunePiece) {
        const int32_t n = std::min(kRetunePiece, count - done);
        // The factor ln 2 makes the depths octaves: at the sine's peak a depth of 1 gives exp(ln
        // 2) = 2, at its trough 0.5.
        const double s = std::sin(p) * std::numbers::ln2;
        const double f = std::max(std::min(std::exp(frequencyDepth * s) * frequency[channel], 0.49999 * fs), 20.0);
        const double qc = std::clamp(std::exp(qDepth * s) * q[channel], 0.01, 10.0);
        RBiquad::Setup(section, kBiquadAllPass, 0.0, std::min(f, 0.4999999999 * fs), fs, qc);
        BiquadProcess(section, state, in + done, out + done, n);
        p += n * increment[channel];
    }
    phase[channel] = std::fmod(p, kTwoPi);
}

bool RAlgoFilter::PlanRoom(int32_t channel, RAlgoContext&, RAlgoRoomPlan&)
{
    return IsGrown(channel);
}

bool RAlgoFilterA::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    // These draws must match those of Prepare in number and order, or the nodes planned after this
    // one would see other random values than they get when prepared.
    if (std::fabs(value1) < 1e-10)
        RandomFrequency(context);
    RandomQ(context, value2);
    return IsGrown(channel);
}

bool RAlgoFilterShelf::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    if (std::fabs(value1) >= 1e-10)
        context.DrawSigned();
    if (std::fabs(value2) >= 1e-10)
        context.DrawSigned();
    return IsGrown(channel);
}

bool RAlgoFilterAMod::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    if (std::fabs(value1) < 1e-10)
        RandomFrequency(context);
    RandomQ(context, value2);
    if (!rateGiven)
        context.DrawUniform();
    // The sweep's four arrays grow separately from the sections, so each has to reach the channel
    // before Prepare can run without growing.
    return IsGrown(channel) && channel < frequency.GetCount() && channel < q.GetCount() &&
           channel < phase.GetCount() && channel < increment.GetCount();
}
