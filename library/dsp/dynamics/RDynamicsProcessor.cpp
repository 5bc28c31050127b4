/*
 * Computes a time-varying gain from the level of one or more channels and applies it to audio or
 * delivers it as a signal. Setup turns settings into coefficients and curve segments held in the
 * core; InitChannelState copies what a channel needs into its own state and so runs after Setup.
 * ProcessBlock chooses the detector signal, delays the audio for look-ahead and calls
 * ProcessLinkedChannels, which works in slices: DetectSlice turns levels into an envelope, and
 * ComputeGainSlice turns that into a gain. Envelope and release coefficient live in the channel
 * state and carry over between slices and blocks.
 */
#include "dsp/dynamics/RDynamicsProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <cstring>

#include "dsp/primitives/RPrimitives.h"
#include "io/RSettingsKeys.h"
#include "io/audio/RSampleArrays.h"

using namespace RSettingsKeys;

namespace {

// Scratch blocks live on the stack; longer blocks are processed in slices of this many values.
constexpr int32_t kSlice = 1024;

// The "Fast" follower shape, every attack's and release's default: a linear attack step and a
// logarithmic release step.
constexpr int32_t kFastShape = 3;
// Channels beyond this many pass a block unchanged.
constexpr int32_t kMaximumChannels = 64;
// The longest RMS window and peak hold the set-up gives a channel, in seconds: a crafted
// setting must not make the channel set-up allocate without bound.
constexpr double kMaximumWindowSeconds = 10.0;

// The factor by which a distance shrinks per sample so that it falls to 1/e after the given number
// of samples: 100 samples give exp(-0.01), about 0.990. A time of 0 returns 0, an instant step,
// and avoids the division.
double OnePoleCoefficient(double samples)
{
    return std::fabs(samples) < 1e-10 ? 0.0 : std::exp(-1.0 / samples);
}

// A stored time as the set-up uses it: negative or not-a-number counts as 0.
double UsableTime(double seconds)
{
    return seconds > 0.0 ? seconds : 0.0;
}

// Names the modes whose ShapeStep case reads or moves lnE. The two must agree: DetectSlice
// computes logarithms of the input, and refreshes lnE after a step of the other kind, only where
// this table asks for it.
bool ShapeUsesLogarithm(int32_t mode, bool attack)
{
    if (attack)
        return mode == 0 || mode == 2 || mode == 5 || mode == 7;
    return mode == 3 || mode == 4 || mode == 5 || mode == 7;
}

// The follower steps the shapes share: in the square-root domain, in the power domain, and the
// logarithmic step with factor k (moves lnE and returns the new envelope).
inline double RootStep(double e, double x, double c)
{
    // For e = 0, x = 1 and c = 0.5 this gives 0.25, while PowerStep gives about 0.707 and a plain
    // linear step 0.5: the domain decides how fast a rise is at an equal coefficient.
    const double s = std::sqrt(x) + (std::sqrt(e) - std::sqrt(x)) * c;
    return s * s;
}

inline double PowerStep(double e, double x, double c)
{
    return std::sqrt(x * x + (e * e - x * x) * c);
}

inline double LogStep(double k, double lnX, double& lnE)
{
    // k = 1 lands exactly on lnX; the callers cap k at 1 because a larger factor would overshoot
    // the target.
    lnE += k * (lnX - lnE);
    return std::exp(lnE);
}

// One follower step of a shape. x is the new value, e the envelope, c the coefficient; lnX and
// lnE are the logarithms (ln(v + 1e-15)). Returns the new envelope; a logarithmic shape also
// moves lnE.
inline double ShapeStep(int32_t mode, bool attack, double e, double x, double c, double lnX, double& lnE,
                        RCurveSegments& curve)
{
    if (attack) {
        switch (mode) {
        case 0:
            lnE = lnX + (lnE - lnX) * c;
            return std::exp(lnE);
        case 1:
            return RootStep(e, x, c);
        case 2:
            return LogStep(std::min((0.9 - e + x) * (1.0 - c), 1.0), lnX, lnE);
        case 4:
            return PowerStep(e, x, c);
        case 5:
            return LogStep(std::min((1.0 - c) * ((x - e) * 4.0 + 0.9), 1.0), lnX, lnE);
        case 6:
        case 7: {
            const double d = x - e;
            // The shape curve gives a speed for the distance d, which is squared before use. The
            // added 1e-10 keeps the envelope moving, if barely, where the curve is 0.
            const double m = curve.GetValue(d);
            const double k = std::min((m * m + 1e-10) * (1.0 - c), 1.0);
            return mode == 6 ? e + k * d : LogStep(k, lnX, lnE);
        }
        default:
            return x + (e - x) * c;
        }
    }
    switch (mode) {
    case 0:
        return PowerStep(e, x, c);
    case 1:
        return x + (e - x) * c;
    case 2:
        return RootStep(e, x, c);
    case 4:
        return LogStep(std::min((1.0 - c) * (e + 0.9 - x), 1.0), lnX, lnE);
    case 5: {
        const double w = std::max((e - x) * 2.1 + 0.7, 0.9);
        return LogStep(std::min((1.0 - c) * w * w, 1.0), lnX, lnE);
    }
    case 6:
    case 7: {
        const double d = e - x;
        const double m = curve.GetValue(d);
        const double k = std::min((m * m + 1e-10) * (1.0 - c), 1.0);
        return mode == 6 ? e - k * d : LogStep(k, lnX, lnE);
    }
    default:
        lnE = lnX + (lnE - lnX) * c;
        return std::exp(lnE);
    }
}

// Rewrites the points in place, so a curve may pass through here only once after it is loaded: a
// second pass would take the root or logarithm of values already converted. Domain 1 takes square
// roots, any other value natural logarithms.
void ConvertCurve(REnvelope& curve, int32_t domain)
{
    for (int32_t i = 0; i < curve.GetPointCount(); ++i) {
        REnvelopePoint& p = curve.GetPoint(i);
        if (domain == 1) {
            p.X = std::sqrt(p.X);
            p.Y = std::sqrt(p.Y);
        } else {
            p.X = std::log(std::max(p.X, 1e-30));
            p.Y = std::log(std::max(p.Y, 1e-30));
        }
    }
    if (domain == 2) {
        curve.MinX = curve.MinY = -690.0;
        curve.MaxX = curve.MaxY = 690.0;
        curve.ConstrainPoints();
    }
    curve.BumpChangeCount();
}

// The curve's output at level 1, as the automatic make-up reads it. Builds the curve's segments.
double CurveUnityValue(REnvelope& curve)
{
    // The result becomes a divisor in SetupGains, hence the lower bound.
    return std::max(curve.GetValueAt(1.0), 1e-5);
}

// Exchanges two built curves by moving their storage: nothing is allocated or freed.
void SwapSegments(RCurveSegments& a, RCurveSegments& b)
{
    // A member added to RCurveSegments needs its own swap here, or the two objects would end up
    // with a mixture of both curves.
    std::swap(a.Segments, b.Segments);
    std::swap(a.Points, b.Points);
    std::swap(a.SmoothFits, b.SmoothFits);
    std::swap(a.BuiltChangeCount, b.BuiltChangeCount);
    std::swap(a.BuiltEnvelope, b.BuiltEnvelope);
    std::swap(a.LastX, b.LastX);
    std::swap(a.CurrentIndex, b.CurrentIndex);
    std::swap(a.MinX, b.MinX);
    std::swap(a.MaxX, b.MaxX);
    std::swap(a.ZeroFrom, b.ZeroFrom);
}

// out = the curve at x, where every value of x that is a number lies in [lowest, highest]: when
// that range falls within one segment, that segment renders the block at once (a segment of slope
// 1 and offset 0 in place changes nothing, so it is passed over); otherwise the walk over the
// breakpoints. A value that is no number gives no number whichever segment renders it.
void MapThroughCurve(const RCurveSegments& segments, float* out, const float* x, int32_t n, float lowest,
                     float highest)
{
    const int32_t count = segments.GetCount();
    int32_t k = 0;
    // Finds the first segment ending above highest; a value exactly on an end belongs to the next
    // segment. With ends 0.5 and 1, highest = 0.4 stops at 0 and highest = 0.5 moves on to 1. The
    // negated comparison lets a highest that is no number run to the last segment. count has to be
    // at least 1, which both callers check.
    while (k < count - 1 && !(static_cast<double>(highest) < segments[k].EndX))
        ++k;
    if (k > 0 && !(static_cast<double>(lowest) >= segments[k - 1].EndX)) {
        MapThroughBreakpoints(segments, out, x, n);
        return;
    }
    const auto* line = dynamic_cast<const RCurveSegmentLinear*>(&segments[k]);
    if (line && static_cast<float>(line->Slope) == 1.0f && static_cast<float>(line->Offset) == 0.0f) {
        if (out != x)
            std::memcpy(out, x, sizeof(float) * static_cast<size_t>(n));
        return;
    }
    segments[k].RenderAt(out, x, n);
}

}  // namespace

// Resize runs only when the capacity is too small, so a block no longer than an earlier one reuses
// the storage. The contents are not cleared here; callers write the values themselves.
void EnsureBufferLength(RAlignedArray<float>& buffer, int32_t count)
{
    if (count < 0)
        count = 0;
    if (buffer.GetCapacity() < count)
        buffer.Resize(InlineArrayCapacityFor(count, 2));
    buffer.SetCount(count);
}

// ---- Detector

RDynamicsCore::RDynamicsCore()
{
    ResetShapeCurves();
}

void RDynamicsCore::ResetShapeCurves()
{
    for (REnvelope* curve : {&AttackShape, &ReleaseShape}) {
        curve->DeletePoints();
        curve->BumpChangeCount();
        curve->MinY = 0.0;
        curve->MaxY = 4.0;
        curve->ResetToLine(1.0, 1.0);
    }
}

void RDynamicsCore::SetupDetector(const RDynamicsSettings& s)
{
    const double r = s.SampleRate;
    SampleRate = r;
    const double attack = UsableTime(s.AttackTime);
    const double release = UsableTime(s.ReleaseTime);
    AttackCoefficient = OnePoleCoefficient(attack * r);
    EnvelopeFloor = s.EnvelopeFloor;
    MinimumRelease = std::max({attack, 0.001, UsableTime(s.ReleaseMinimum)});
    MaximumRelease = release;
    Threshold = s.DetectorThreshold;
    ReleaseSampleRate = r;

    RMSWindowLength = std::min(UsableTime(s.RMSLength), kMaximumWindowSeconds) * r;
    TrueRMS = s.TrueRMS;
    RMSOff = std::fabs(RMSWindowLength) < 1e-10;
    if (!RMSOff && !TrueRMS) {
        const double g = std::exp(-1.0 / RMSWindowLength);
        RMSInputWeight = 1.0 - g;
        RMSFeedback = g;
    }
    const double h = std::min(UsableTime(s.PeakHoldLength), kMaximumWindowSeconds) * r;
    HoldDecay = OnePoleCoefficient(h);
    HoldLength = static_cast<int32_t>(std::nearbyint(h));
    // A true hold takes a window of at least 2 samples; a hold of 1 sample, or one with TrueHold
    // off, is done in DetectSlice by the decay factor instead.
    TrueHoldActive = HoldLength >= 2 && s.TrueHold;
    LimitLevel = s.LimitLevel;

    // Modes outside their tables would leave no shape to run: they fall back to "Fast".
    AttackMode = s.AttackMode >= 0 && s.AttackMode < kFollowerShapeCount ? s.AttackMode : 3;
    ReleaseMode = s.ReleaseMode >= 0 && s.ReleaseMode < kFollowerShapeCount ? s.ReleaseMode : 3;
    if (AttackMode >= 6)
        AttackShape.BuildSegments(AttackSegments, false, false);
    if (ReleaseMode >= 6)
        ReleaseShape.BuildSegments(ReleaseSegments, false, false);
    AttackUsesLogarithm = ShapeUsesLogarithm(AttackMode, true);
    ReleaseUsesLogarithm = ShapeUsesLogarithm(ReleaseMode, false);

    ReleaseTimeMode =
        s.ReleaseTimeMode >= 0 && s.ReleaseTimeMode < kReleaseTimeModeCount ? s.ReleaseTimeMode : 0;
    const double speed = s.AutoReleaseSpeed;
    const double span = std::max(1.0 - Threshold, 1e-10);
    switch (ReleaseTimeMode) {
    case 0:
        ManualReleaseCoefficient = OnePoleCoefficient(release * r);
        break;
    case 1:
    case 2:
        // Modes 1 and 2 run the release time in samples. The factor 16 in the slopes matches the
        // interval at which NextReleaseCoefficient adds them, so speed acts per sample; the two
        // numbers must change together.
        MaximumRelease *= r;
        MinimumRelease *= r;
        UpSlope = 16.0 * speed;
        DownSlope = -16.0 * speed;
        break;
    case 3:
        // Here DownSlope normalises the distance above the threshold and UpSlope is the range of
        // times. With threshold 0.5, e = 0.625 gives sqrt(0.125 x 2) = 0.5, halfway between the
        // bounds.
        DownSlope = 1.0 / span;
        UpSlope = std::max(0.0, MaximumRelease - MinimumRelease);
        break;
    case 4:
        DownSlope = (MaximumRelease - MinimumRelease) / span;
        break;
    case 5:
        // The release time runs from the maximum at the threshold to the minimum at level 1. The
        // slope has to be taken before MinimumRelease is overwritten, since that field serves as
        // the starting value in the code shared with mode 4.
        DownSlope = (MinimumRelease - MaximumRelease) / span;
        MinimumRelease = MaximumRelease;
        break;
    }
}

// Forgets the history of one channel. InitChannelState has to follow, because the attack
// coefficient is cleared too, and a coefficient of 0 means an instant attack.
void RDynamicsCore::ResetChannelState(RDynamicsChannelState& state) const
{
    state.PeakValue = 0.0;
    state.Envelope = 0.0;
    state.TailMinimum = -1.0;
    state.BlockMaximum = 0.0;
    state.AttackCoefficient = 0.0;
    state.ReleaseCoefficient = 0.0;
    state.ReleaseTime = 0.0;
    state.UpdateCounter = 0;
    state.RMSWindow.Reset();
    state.HoldWindow.Reset();
}

// Copies the prepared coefficients and window lengths into a channel without resetting its
// envelope, so a change of settings carries on from the current level. In modes 3 to 5 neither
// release field is set; the old coefficient serves until NextReleaseCoefficient makes its first
// update on the sixteenth sample.
int32_t RDynamicsCore::InitChannelState(RDynamicsChannelState& state) const
{
    state.UpdateCounter = 0;
    state.Processor = this;
    state.AttackCoefficient = AttackCoefficient;
    if (!RMSOff && TrueRMS)
        state.RMSWindow.SetLength(std::max(std::trunc(RMSWindowLength), 1.0));
    if (TrueHoldActive)
        state.HoldWindow.SetLength(std::max(HoldLength + 1, 1), false);
    if (ReleaseTimeMode == 1 || ReleaseTimeMode == 2)
        state.ReleaseTime = 0.0;
    else if (ReleaseTimeMode == 0)
        state.ReleaseCoefficient = ManualReleaseCoefficient;
    return ReleaseTimeMode;
}

// Has to repeat the conditions and lengths of InitChannelState exactly, otherwise its answer would
// describe a different call.
bool RDynamicsCore::InitChannelStateAllocates(const RDynamicsChannelState& state) const
{
    if (!RMSOff && TrueRMS && state.RMSWindow.SetLengthAllocates(std::max(std::trunc(RMSWindowLength), 1.0)))
        return true;
    return TrueHoldActive && state.HoldWindow.SetLengthAllocates(std::max(HoldLength + 1, 1), false);
}

void RDynamicsCore::ReserveChannelState(RDynamicsChannelState& state) const
{
    state.RMSWindow.Reserve(std::max(std::trunc(RMSWindowLength), 1.0));
    state.HoldWindow.Reserve(std::max(HoldLength + 1, 1));
}

double RDynamicsCore::NextReleaseCoefficient(RDynamicsChannelState& state, double current, double e) const
{
    if (ReleaseTimeMode == 0)
        return current;
    // The coefficient is recomputed on every sixteenth call and holds in between. e matters only
    // on that call, which FollowDefaultShapes relies on when it passes an envelope that may be out
    // of date.
    if (++state.UpdateCounter < 16)
        return current;
    state.UpdateCounter = 0;
    const double r = ReleaseSampleRate;
    const double T = Threshold;
    double t = state.ReleaseTime;
    switch (ReleaseTimeMode) {
    case 1:
        // Mode 1 moves the time in proportion to the distance from the threshold, down as well as
        // up, as e - T is negative below it. Mode 2 uses fixed steps in either direction; its
        // DownSlope is already negative.
        t += UpSlope * (e - T);
        t = e > T ? std::min(t, MaximumRelease) : std::max(t, MinimumRelease);
        break;
    case 2:
        t = e > T ? std::min(t + UpSlope, MaximumRelease) : std::max(t + DownSlope, MinimumRelease);
        break;
    case 3:
        t = (MinimumRelease + (e > T ? std::sqrt((e - T) * DownSlope) * UpSlope : 0.0)) * r;
        break;
    default:  // 4 and 5
        // Mode 5 with threshold 0.5, maximum 0.5 s and minimum 0.1 s has slope -0.8: level 1 gives
        // 0.5 - 0.4 = 0.1 s, while level 1.4 would give -0.22 s and is held at 0.0001 s.
        if (std::fabs(T) >= 1e-10)
            t = std::max(MinimumRelease + (e > T ? std::min(e - T, 1.0) * DownSlope : 0.0), 0.0001) * r;
        else
            t = (std::min(e, 1.0) * DownSlope + MinimumRelease) * r;
        break;
    }
    state.ReleaseTime = t;
    return OnePoleCoefficient(t);
}

// Replaces n input powers by the envelope and returns its maximum. The order is average or
// decaying hold on the powers, square root, windowed hold, then the attack and release follower. n
// must not exceed kSlice, the size of the logarithm scratch.
double RDynamicsCore::DetectSlice(RDynamicsChannelState& state, float* v, int32_t n) const
{
    const bool simpleHold = HoldLength > 0 && !TrueHoldActive;
    double y = state.PeakValue;
    const double q = HoldDecay;
    if (RMSOff) {
        if (simpleHold) {
            for (int32_t i = 0; i < n; ++i) {
                y = std::max(static_cast<double>(v[i]), y * q);
                v[i] = static_cast<float>(y);
            }
        }
    } else if (simpleHold) {
        if (TrueRMS) {
            state.RMSWindow.Process(v, v, n);
            for (int32_t i = 0; i < n; ++i) {
                y = std::max(std::max(y * q, 0.0), static_cast<double>(v[i]));
                v[i] = static_cast<float>(y);
            }
        } else {
            VectorMultiplyAdd(v, v, n, static_cast<float>(RMSInputWeight), 0.0f);
            const double g = RMSFeedback;
            for (int32_t i = 0; i < n; ++i) {
                // Average and hold share one state: the value follows the average but falls no
                // faster than q allows. With g = 0.9 and q = 0.99, a silent input takes y to 0.99
                // y rather than 0.9 y.
                y = std::max(y * g + v[i], y * q);
                v[i] = static_cast<float>(y);
            }
        }
    } else if (TrueRMS) {
        state.RMSWindow.Process(v, v, n);
    } else {
        y = OnePoleProcess(v, v, n, RMSInputWeight, RMSFeedback, y);
    }
    // Saved before the square root, so the next slice continues in the power domain.
    state.PeakValue = y;

    VectorRootOfSum(v, v, n, 0.0f);
    if (TrueHoldActive)
        state.HoldWindow.Process(v, n);

    const bool attackLog = AttackUsesLogarithm;
    const bool releaseLog = ReleaseUsesLogarithm;
    // Each condition is needed: a clamp, a release that changes within the slice or an attack
    // above 0 would break the form max(ln x, release step) that the primitive composes.
    if (AttackMode == kFastShape && ReleaseMode == kFastShape && state.AttackCoefficient == 0.0 &&
        !LimitLevel && EnvelopeFloor <= 1e-5 && ReleaseTimeMode == 0) {
        // An instant attack makes every step max(ln x, the release step) in the logarithm: steps
        // of that form compose, so the primitive runs them across the vector lanes rather than
        // one after the other (and takes the logarithms of the slice itself).
        double level = std::log(state.Envelope + 1e-15);
        const float maximum = FollowPeakLogRelease(v, n, state.ReleaseCoefficient, &level);
        state.Envelope = std::exp(level);
        return static_cast<double>(maximum);
    }
    float lnValues[kSlice];
    if (attackLog || releaseLog)
        VectorLogOffset(lnValues, v, n, 1e-15f);
    if (AttackMode == kFastShape && ReleaseMode == kFastShape)
        return FollowDefaultShapes(state, v, lnValues, n);
    double e = state.Envelope;
    double lnE = std::log(e + 1e-15);
    double release = state.ReleaseCoefficient;
    const double attack = state.AttackCoefficient;
    // A floor above 1e-5 switches the upper limit off, so at most one of the two clamps acts.
    const bool limit = LimitLevel && EnvelopeFloor <= 1e-5;
    const bool floored = EnvelopeFloor > 1e-5;
    double maximum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = v[i];
        const bool rising = e < x;
        const double lnX = (attackLog || releaseLog) ? lnValues[i] : 0.0;
        double next = rising ? ShapeStep(AttackMode, true, e, x, attack, lnX, lnE, AttackSegments)
                             : ShapeStep(ReleaseMode, false, e, x, release, lnX, lnE, ReleaseSegments);
        const bool usedLog = rising ? attackLog : releaseLog;
        const bool otherLog = rising ? releaseLog : attackLog;
        const double unclamped = next;
        if (limit)
            next = std::min(next, 1.0);
        if (floored)
            next = std::max(next, EnvelopeFloor);
        // The logarithm follows the envelope when the other shape needs it, and also after a
        // clamp, so that a logarithmic step never starts from a level the envelope never had.
        if ((!usedLog && otherLog) || (usedLog && next != unclamped))
            lnE = std::log(next + 1e-15);
        e = next;
        release = NextReleaseCoefficient(state, release, e);
        const float out = static_cast<float>(e);
        v[i] = out;
        // Taken from the rounded floats, because ComputeGainSlice uses the result as an upper
        // bound for the very values stored in v.
        maximum = std::max(maximum, static_cast<double>(out));
    }
    state.Envelope = e;
    state.ReleaseCoefficient = release;
    return maximum;
}

// Serves mode 3 for both attack and release: a linear rise and a logarithmic fall. haveE and
// haveLn say which forms are current, and at the start of each sample at least one of them is
// true.
double RDynamicsCore::FollowDefaultShapes(RDynamicsChannelState& state, float* v, const float* lnValues,
                                          int32_t n) const
{
    // The envelope is held either as e itself (after an attack step or a clamp) or as its
    // logarithm lnE (after a release step); the other form is computed, by the same formula as
    // the general follower, only where a step needs it. A release run then needs no exponential
    // per sample: its comparisons are made on the logarithms where they are clear by a margin far
    // above every rounding, and the envelope values are exponentiated as a block afterwards.
    constexpr double kMargin = 1e-4;
    constexpr double kClearLevel =
        1e-9;  // above it ln(x + 1e-15) and ln(x) differ by far less than the margin
    constexpr int32_t kPiece = 256;
    const double attack = state.AttackCoefficient;
    double release = state.ReleaseCoefficient;
    const bool limit = LimitLevel && EnvelopeFloor <= 1e-5;
    const bool floored = EnvelopeFloor > 1e-5;
    const double lnFloor = floored ? std::log(EnvelopeFloor) : 0.0;
    const bool counted = ReleaseTimeMode != 0;
    double e = state.Envelope;
    double lnE = 0.0;
    bool haveE = true, haveLn = false;
    // haveLn stays set here, since both forms are then valid and a following release step can go
    // on from lnE without a new logarithm.
    auto needE = [&] {
        if (!haveE) {
            e = std::exp(lnE);
            haveE = true;
        }
    };
    float maximum = 0.0f;
    alignas(64) double pending[kPiece];
    // All ones where a sample's envelope comes from its logarithm, else zero.
    alignas(64) uint32_t fromLn[kPiece];
    for (int32_t start = 0; start < n; start += kPiece) {
        const int32_t m = std::min(kPiece, n - start);
        bool anyPending = false;
        for (int32_t j = 0; j < m; ++j) {
            const int32_t i = start + j;
            const double x = v[i];
            const double lnX = lnValues[i];
            bool rising;
            // With lnE = -1, an lnX of -0.5 is clearly rising and one of -1.2 clearly falling; at
            // -1.00005 the margin decides nothing, and the envelope itself is computed and
            // compared.
            if (haveE)
                rising = e < x;
            else if (lnE + kMargin < lnX && x >= kClearLevel)
                rising = true;
            else if (lnE - kMargin > lnX)
                rising = false;
            else {
                needE();
                rising = e < x;
            }
            if (rising) {
                // x + (e - x) c is x itself when c is 0 and e finite, as every envelope is.
                if (attack != 0.0) {
                    needE();
                    e = x + (e - x) * attack;
                } else {
                    e = x;
                }
                haveE = true;
                haveLn = false;
                if (limit)
                    e = std::min(e, 1.0);
                if (floored)
                    e = std::max(e, EnvelopeFloor);
            } else {
                if (!haveLn) {
                    lnE = std::log(e + 1e-15);
                    haveLn = true;
                }
                lnE = lnX + (lnE - lnX) * release;
                haveE = false;
                // A clamp that changes the envelope makes it the held form again.
                if (limit) {
                    // Above the margin the envelope certainly exceeds 1 and is clamped without an
                    // exponential. Within the margin the exact value decides, and below it nothing
                    // is done. The floor is handled in the same way around lnFloor.
                    if (lnE > kMargin) {
                        e = 1.0;
                        haveE = true;
                        haveLn = false;
                    } else if (lnE >= -kMargin) {
                        needE();
                        if (e > 1.0) {
                            e = 1.0;
                            haveLn = false;
                        }
                    }
                }
                if (floored) {
                    if (lnE < lnFloor - kMargin) {
                        e = EnvelopeFloor;
                        haveE = true;
                        haveLn = false;
                    } else if (lnE <= lnFloor + kMargin) {
                        needE();
                        if (e < EnvelopeFloor) {
                            e = EnvelopeFloor;
                            haveLn = false;
                        }
                    }
                }
            }
            if (counted) {
                // Only the call that completes the count of 16 looks at e, so the other fifteen
                // need no exponential.
                if (state.UpdateCounter + 1 >= 16)
                    needE();
                release = NextReleaseCoefficient(state, release, e);
            }
            if (haveE) {
                v[i] = static_cast<float>(e);
                fromLn[j] = 0;
                // The 0 gives the block exponential a defined input; its result is masked out
                // below.
                pending[j] = 0.0;
            } else {
                fromLn[j] = ~uint32_t{0};
                pending[j] = lnE;
                anyPending = true;
            }
        }
        if (anyPending) {
            VectorExpDouble(pending, pending, m);
            // A select rather than a branch: which samples come from the logarithm follows the
            // signal and would be mispredicted about as often as not.
            float* out = v + start;
            for (int32_t j = 0; j < m; ++j) {
                const uint32_t fromLog = std::bit_cast<uint32_t>(static_cast<float>(pending[j]));
                const uint32_t held = std::bit_cast<uint32_t>(out[j]);
                out[j] = std::bit_cast<float>((fromLog & fromLn[j]) | (held & ~fromLn[j]));
            }
        }
        // Envelopes are not negative: their largest magnitude is their maximum.
        maximum = std::max(maximum, VectorMaximumAbsolute(v + start, m));
    }
    // e may still be behind lnE after a final release step, and the state stores the envelope
    // itself.
    needE();
    state.Envelope = e;
    state.ReleaseCoefficient = release;
    return static_cast<double>(maximum);
}

void RDynamicsCore::DetectBlock(RDynamicsChannelState& state, float* values, int32_t count) const
{
    if (count <= 0)
        return;
    double maximum = 0.0;
    // 2500 values are run as slices of 1024, 1024 and 452. The maximum replaces the one of the
    // previous block, unlike in ComputeGainSlice, which raises it slice by slice.
    for (int32_t offset = 0; offset < count; offset += kSlice)
        maximum = std::max(maximum, DetectSlice(state, values + offset, std::min(kSlice, count - offset)));
    state.BlockMaximum = maximum;
}

// ---- Gain computer

void RDynamicsCore::Setup(RDynamicsSettings& s)
{
    SetupDetector(s);
    const bool hasCurve = s.TransferCurve.GetPointCount() > 0;
    // The curve is read at level 1 here, while its points are still plain levels; after a
    // conversion to logarithms x = 1 would mean another level.
    SetupGains(s, hasCurve, hasCurve && s.AutomaticMakeUp > 1e-8 ? CurveUnityValue(s.TransferCurve) : 1.0);
    if (s.CurveDomain >= 0 && s.CurveDomain <= 2) {
        CurveDomain = s.CurveDomain;
        if (CurveDomain != 0) {
            ConvertCurve(s.TransferCurve, CurveDomain);
            if (s.SecondCurve)
                ConvertCurve(s.SecondTransferCurve, CurveDomain);
        }
    }
    s.TransferCurve.BuildSegments(TransferSegments, false, true);
    if (s.SecondCurve) {
        // An empty second curve takes a copy of the first one after its conversion, so the copy is
        // in the right domain already.
        if (s.SecondTransferCurve.GetPointCount() == 0)
            s.SecondTransferCurve.CopyFrom(s.TransferCurve);
        s.SecondTransferCurve.BuildSegments(SecondSegments, false, false);
    }
    // Separate copies for StaticGain, which reads them through a non-const reference and so leaves
    // the segments of the audio path alone. Without a second curve both places hold the first.
    staticSegments[0] = TransferSegments;
    staticSegments[1] = s.SecondCurve ? SecondSegments : TransferSegments;
}

void RDynamicsCore::SetupGains(const RDynamicsSettings& s, bool hasCurve, double unityValue)
{
    Amount = s.Amount;
    OneMinusAmount = 1.0 - Amount;
    InputGain = s.InputGain;
    double o = s.OutputGain;
    // If the curve turns level 1 into 0.5, a full make-up gives the factor 1 / 0.5 = 2, and a
    // make-up of 0.5 gives 1 + 0.5 = 1.5.
    if (s.AutomaticMakeUp > 1e-8 && hasCurve)
        o *= s.AutomaticMakeUp / unityValue + (1.0 - s.AutomaticMakeUp);
    OutputGain = o;
    // The final gain is OutputFactor times the curve gain plus OneMinusAmount. Input gain, scale
    // and output gain therefore act on the processed share only, and Invert turns only that share
    // over.
    const double e = InputGain * s.OutputScale * o;
    OutputFactor = s.Invert ? -Amount * e : Amount * e;
    InverseGain = 1.0 / e;
}

// Does the curve part of Setup ahead of time, into a separate set and without changing the core,
// so that SwapCurves can later put it in place by moves alone.
void RDynamicsCore::PrepareCurves(RDynamicsSettings& s, RDynamicsCurveSet& set)
{
    set.HasCurve = s.TransferCurve.GetPointCount() > 0;
    set.UnityValue = set.HasCurve ? CurveUnityValue(s.TransferCurve) : 1.0;
    set.CurveDomain = -1;
    if (s.CurveDomain >= 0 && s.CurveDomain <= 2) {
        set.CurveDomain = s.CurveDomain;
        if (s.CurveDomain != 0) {
            ConvertCurve(s.TransferCurve, s.CurveDomain);
            if (s.SecondCurve)
                ConvertCurve(s.SecondTransferCurve, s.CurveDomain);
        }
    }
    s.TransferCurve.BuildSegments(set.Transfer, false, true);
    if (s.SecondCurve) {
        if (s.SecondTransferCurve.GetPointCount() == 0)
            s.SecondTransferCurve.CopyFrom(s.TransferCurve);
        s.SecondTransferCurve.BuildSegments(set.Second, false, true);
    }
    set.Static[0] = set.Transfer;
    set.Static[1] = s.SecondCurve ? set.Second : set.Transfer;
}

// Segments and domain change together, because the domain says what the x of a segment means. The
// set receives the former curves and their domain, so the old storage is released with the set and
// not here.
void RDynamicsCore::SwapCurves(RDynamicsCurveSet& set)
{
    SwapSegments(TransferSegments, set.Transfer);
    SwapSegments(SecondSegments, set.Second);
    SwapSegments(staticSegments[0], set.Static[0]);
    SwapSegments(staticSegments[1], set.Static[1]);
    const int32_t domain = set.CurveDomain;
    set.CurveDomain = CurveDomain;
    if (domain >= 0 && domain <= 2)
        CurveDomain = domain;
}

double RDynamicsCore::StaticGain(double x, bool second)
{
    RCurveSegments& curve = staticSegments[second ? 1 : 0];
    // A silent or broken level would divide by zero: the curve is read at 1e-10 instead.
    x = x >= 1e-10 ? x : 1e-10;
    // The gain is output level divided by input level. In the root domain, x = 0.25 is looked up
    // at 0.5; if the curve answers 0.4, the gain is 0.16 / 0.25 = 0.64. In the logarithmic domain
    // a level at the lower bound has gain 1 without a lookup.
    switch (CurveDomain) {
    case 0:
        return curve.GetValue(x) / x;
    case 2:
        return x <= 1e-10 ? 1.0 : std::exp(curve.GetValue(std::log(x))) / x;
    default: {
        const double y = curve.GetValue(std::sqrt(x));
        return y * y / x;
    }
    }
}

// Takes detector levels in r and leaves in r the factors to multiply the audio by. BeginBlock has
// to have sized the kept buffers for the whole block, since offset points into them.
void RDynamicsCore::ComputeGainSlice(RDynamicsChannelState& state, float* r, int32_t n, int32_t offset) const
{
    // The largest envelope value of the slice: with the offset below, it bounds the curve's input.
    float largest;
    if (SquaredDetection) {
        const double maximum = DetectSlice(state, r, n);
        state.BlockMaximum = std::max(state.BlockMaximum, maximum);
        largest = static_cast<float>(maximum);
    } else {
        // Without squared detection there is no follower: each level is its own envelope, and the
        // lower bound turns negative sums into near silence. The last value is kept as the state.
        for (int32_t i = 0; i < n; ++i)
            r[i] = std::max(r[i], 1e-15f);
        state.Envelope = r[n - 1];
        largest = VectorMaximumAbsolute(r, n);
    }
    if (KeepEnvelope)
        std::memcpy(state.EnvelopeBuffer.Data() + offset, r, sizeof(float) * static_cast<size_t>(n));
    // Every r + 1e-15 is at least the offset (envelopes are not negative) and at most this.
    const float highest = largest + 1e-15f;
    float t[kSlice];
    if (TransferSegments.GetCount() != 0 && CurveDomain != 0 && CurveDomain != 2) {
        // The root domain, the default: the same steps as below, through the primitive table.
        VectorRootOfSum(t, r, n, 1e-15f);
        MapThroughCurve(TransferSegments, t, t, n, std::sqrt(1e-15f), std::sqrt(highest));
        // Using the same offset under the root and in the divisor gives silence a gain of 1 under
        // a curve that changes nothing, instead of 0 / 0.
        VectorSquareOverSum(r, t, r, n, 1e-15f);
    } else {
        ComputeGainOutsideRootDomain(r, t, n, highest);
    }
    // The kept gain mixes in the unprocessed share but leaves out the input and output gain and
    // the inversion, which the next step adds. With Amount 0.5 and a curve gain of 0.64 it holds
    // 0.82.
    if (KeepGain)
        VectorMultiplyAdd(state.GainBuffer.Data() + offset, r, n, static_cast<float>(Amount),
                          static_cast<float>(OneMinusAmount));
    VectorMultiplyAdd(r, r, n, static_cast<float>(OutputFactor), static_cast<float>(OneMinusAmount));
}

void RDynamicsCore::ComputeGainOutsideRootDomain(float* r, float* t, int32_t n, float highest) const
{
    for (int32_t i = 0; i < n; ++i)
        r[i] += 1e-15f;
    if (TransferSegments.GetCount() == 0) {
        // No curve: unity gain rather than whatever the scratch held.
        std::memcpy(t, r, sizeof(float) * static_cast<size_t>(n));
    } else if (CurveDomain == 0) {
        MapThroughCurve(TransferSegments, t, r, n, 1e-15f, highest);
    } else {
        for (int32_t i = 0; i < n; ++i)
            t[i] = std::log(r[i]);
        MapThroughCurve(TransferSegments, t, t, n, std::log(1e-15f), std::log(highest));
        for (int32_t i = 0; i < n; ++i)
            t[i] = std::exp(t[i]);
    }
    for (int32_t i = 0; i < n; ++i)
        r[i] = t[i] / r[i];
}

// Has to run once before the slices of a block: ComputeGainSlice writes into these buffers at an
// offset and can only raise BlockMaximum.
void RDynamicsCore::BeginBlock(RDynamicsChannelState& state, int32_t count) const
{
    if (KeepEnvelope)
        EnsureBufferLength(state.EnvelopeBuffer, count);
    if (KeepGain)
        EnsureBufferLength(state.GainBuffer, count);
    state.BlockMaximum = 0.0;
}

// levels must already be what the detector expects, squared and scaled by the input gain where
// that applies, since that part is done in ProcessLinkedChannels and not here. On return it holds
// the gains.
void RDynamicsCore::ProcessChannel(RDynamicsChannelState& state, float* levels, int32_t count) const
{
    if (count <= 0)
        return;
    BeginBlock(state, count);
    for (int32_t offset = 0; offset < count; offset += kSlice)
        ComputeGainSlice(state, levels + offset, std::min(kSlice, count - offset), offset);
}

// Runs one detector for all channels at full link and one per channel otherwise. outputs must
// already hold the audio unless gainOnly is set, because the gain is multiplied onto what is
// there.
void RDynamicsCore::ProcessLinkedChannels(const float* const* inputs, float* const* outputs, int32_t count,
                                          int32_t channelCount, RDynamicsChannelState* states, double link,
                                          bool gainOnly)
{
    if (count <= 0 || channelCount <= 0)
        return;
    const int32_t c = std::min(channelCount, kMaximumChannels);
    const bool full = std::fabs(link - 1.0) < 1e-10;
    const bool independent = !full && (c == 1 || std::fabs(link) < 1e-10);
    ChannelsUsed = full ? 1 : c;
    const float g = static_cast<float>(SquaredDetection ? InputGain * InputGain : InputGain);
    for (int32_t i = 0; i < ChannelsUsed; ++i) {
        BeginBlock(states[i], count);
    }
    // With 2 channels and link 0.5 a channel counts its own level at 0.75 and the other at 0.25,
    // times g. The weights add up to g for any link, so equal signals give the same level whatever
    // the link.
    const float ownWeight = static_cast<float>((1.0 - link + link / c) * g);
    const float otherWeight = static_cast<float>((link / c) * g);
    for (int32_t offset = 0; offset < count; offset += kSlice) {
        const int32_t m = std::min(kSlice, count - offset);
        float r[kSlice];
        float sum[kSlice];
        // The detector input of a channel: its square in squared detection, else its value.
        auto addDetectorInput = [&](float* dst, const float* x, float weight) {
            if (SquaredDetection)
                VectorMultiplyScaledAccumulate(dst, x, x, m, weight);
            else
                VectorMultiplyAccumulate(dst, x, m, weight);
        };
        auto apply = [&](int32_t channel) {
            float* out = outputs[channel] + offset;
            if (gainOnly)
                std::memcpy(out, r, sizeof(float) * static_cast<size_t>(m));
            else
                VectorMultiplyScaled(out, out, r, m, 1.0f);
        };
        if (full) {
            std::memset(r, 0, sizeof(float) * static_cast<size_t>(m));
            for (int32_t i = 0; i < c; ++i)
                addDetectorInput(r, inputs[i] + offset, g / static_cast<float>(c));
            ComputeGainSlice(states[0], r, m, offset);
            for (int32_t i = 0; i < c; ++i)
                apply(i);
            continue;
        }
        if (!independent) {
            // The sum over all channels comes first: an output may be its own detector input, and
            // applying channel i's gain must not change what channel i + 1 hears of it.
            std::memset(sum, 0, sizeof(float) * static_cast<size_t>(m));
            for (int32_t i = 0; i < c; ++i)
                addDetectorInput(sum, inputs[i] + offset, otherWeight);
        }
        for (int32_t i = 0; i < c; ++i) {
            if (independent) {
                // The accumulation onto zeros in one pass: the same products.
                const float* x = inputs[i] + offset;
                if (SquaredDetection)
                    VectorMultiplyScaled(r, x, x, m, g);
                else
                    VectorMultiplyAdd(r, x, m, g, 0.0f);
            } else {
                std::memcpy(r, sum, sizeof(float) * static_cast<size_t>(m));
                // sum already contains this channel at otherWeight, so only the difference is
                // added: 0.25 + 0.5 = 0.75 for 2 channels at link 0.5.
                addDetectorInput(r, inputs[i] + offset, ownWeight - otherWeight);
            }
            ComputeGainSlice(states[i], r, m, offset);
            apply(i);
        }
    }
}

void RDynamicsCore::ProcessSilenceChannel(RDynamicsChannelState& state, int32_t count) const
{
    if (count <= 0)
        return;
    BeginBlock(state, count);
    for (int32_t offset = 0; offset < count; offset += kSlice) {
        const int32_t m = std::min(kSlice, count - offset);
        float block[kSlice];
        std::memset(block, 0, sizeof(float) * static_cast<size_t>(m));
        // DetectSlice replaces the zeros by the released envelope, which the copy below then
        // keeps. Without squared detection there is no release, and the envelope drops to 0 at
        // once.
        if (SquaredDetection)
            state.BlockMaximum = std::max(state.BlockMaximum, DetectSlice(state, block, m));
        else
            state.Envelope = 0.0;
        if (KeepEnvelope)
            std::memcpy(state.EnvelopeBuffer.Data() + offset, block, sizeof(float) * static_cast<size_t>(m));
        if (KeepGain)
            std::fill(state.GainBuffer.Data() + offset, state.GainBuffer.Data() + offset + m, 1.0f);
    }
}

// Gives readers of the kept buffers a full block of neutral values, envelope 0 and gain 1, for a
// single channel.
void RDynamicsCore::PrepareIdleOutputs(RDynamicsChannelState& state, int32_t count)
{
    ChannelsUsed = 1;
    if (count <= 0)
        return;
    if (KeepEnvelope) {
        EnsureBufferLength(state.EnvelopeBuffer, count);
        std::fill(state.EnvelopeBuffer.begin(), state.EnvelopeBuffer.end(), 0.0f);
    }
    if (KeepGain) {
        EnsureBufferLength(state.GainBuffer, count);
        std::fill(state.GainBuffer.begin(), state.GainBuffer.end(), 1.0f);
    }
}

// ---- Processor

void RDynamicsProcessor::InitSideChain(RAudioPlugin* owner)
{
    SideChain.Init(owner);
}

// BeginConfigure fills in settings that Setup reads, and EndConfigure depends, through
// AppliedLookAhead, on the SampleRate that Setup stores.
void RDynamicsProcessor::Configure(RDynamicsSettings& s)
{
    BeginConfigure(s);
    Setup(s);
    EndConfigure(s);
}

void RDynamicsProcessor::BeginConfigure(RDynamicsSettings& s) const
{
    s.TrueRMS = ProcessorTrueRMS;
    // A detector threshold above 1e-5 becomes the floor of the envelope here, so a rise does not
    // have to climb from silence first.
    s.EnvelopeFloor = SuperFastAttack ? s.DetectorThreshold : 0.0;
}

void RDynamicsProcessor::EndConfigure(const RDynamicsSettings& s)
{
    if (Disabled) {
        LookAheadActive = false;
        return;
    }
    if (SideChain.Equalizer)
        SideChain.Equalizer->SetDisplayLink(DisplayLink);
    SideChain.SetSampleRate(s.SampleRate);
    LookAheadActive = AppliedLookAhead() > 0;
    UseSecondary = SecondaryInput;
}

// A delay stored as 60000 samples is cut to 48000 at a rate of 48000. A rate of 0 or less leaves
// no look-ahead at all.
int32_t RDynamicsProcessor::AppliedLookAhead() const
{
    // A loaded delay is taken as stored but the line never grows beyond one second.
    const double limit = std::floor(kMaximumLookAheadSeconds * std::max(SampleRate, 0.0));
    return LookAheadDelay <= 0 ? 0 : static_cast<int32_t>(std::min(static_cast<double>(LookAheadDelay), limit));
}

// Besides the detector history this resets the side-chain filters and sets the look-ahead delay to
// 0, so InitChannel has to follow to bring delay and coefficients back.
void RDynamicsProcessor::ResetChannel(RDynamicsChannelState& state) const
{
    ResetChannelState(state);
    SideChain.ResetChannel(state.SideChain);
    state.LookAhead.SetDelay(0);
    state.LookAhead.Clear();
}

void RDynamicsProcessor::InitChannel(RDynamicsChannelState& state) const
{
    InitChannelState(state);
    if (Disabled)
        return;
    const int32_t delay = AppliedLookAhead();
    if (delay > 0) {
        state.LookAhead.SetDelay(delay);
    } else {
        state.LookAhead.SetDelay(0);
        state.LookAhead.Clear();
    }
}

void RDynamicsProcessor::ReserveChannel(RDynamicsChannelState& state, double rate, double longestRMS,
                                        double longestHold, double longestLookAhead)
{
    // The lengths as SetupDetector and AppliedLookAhead make them, with a sample to spare for
    // their rounding.
    const double r = std::max(rate, 0.0);
    state.RMSWindow.Reserve(std::trunc(std::min(UsableTime(longestRMS), kMaximumWindowSeconds) * r) + 1.0);
    const double hold = std::min(UsableTime(longestHold), kMaximumWindowSeconds) * r;
    state.HoldWindow.Reserve(static_cast<int32_t>(std::nearbyint(hold)) + 2);
    const double delay = std::floor(std::min(UsableTime(longestLookAhead), kMaximumLookAheadSeconds) * r);
    // A length change passes through twice the longer length.
    state.LookAhead.Reserve(2 * (static_cast<int32_t>(delay) + 1));
}

void RDynamicsProcessor::SyncLinkedChannels(int32_t channelCount, RDynamicsChannelState* states) const
{
    for (int32_t i = 1; i < channelCount; ++i) {
        // Without full link the other channels start from the first one's envelope, which is the
        // only one followed while the link is full.
        if (std::fabs(LinkChannels - 1.0) >= 1e-10) {
            states[i].Envelope = states[0].Envelope;
            states[i].ReleaseTime = states[0].ReleaseTime;
        } else {
            ResetChannel(states[i]);
        }
    }
}

bool RDynamicsProcessor::IsTailSilent(int32_t channelCount, RDynamicsChannelState* states) const
{
    if (Disabled || channelCount <= 0)
        return true;
    for (int32_t i = 0; i < channelCount; ++i) {
        RDynamicsChannelState& state = states[i];
        // A channel counts as ringing only while its envelope keeps reaching new minima at or
        // above 1e-5. With TailMinimum 0.5, an envelope of 0.4 answers false and stores 0.4; if
        // the next call still finds 0.4, the tail is over. Changes below 1e-8 count as standing
        // still.
        if (state.Envelope < state.TailMinimum - 1e-8) {
            state.TailMinimum = state.Envelope;
            if (state.Envelope >= 1e-5)
                return false;
        }
    }
    return true;
}

void RDynamicsProcessor::ProcessBlock(const float* const* inputs, float* const* outputs,
                                      const float* const* sideInputs, int32_t count, int32_t channelCount,
                                      RDynamicsChannelState* states, bool gainOnly)
{
    if (count <= 0 || channelCount <= 0)
        return;
    const int32_t c = std::min(channelCount, kMaximumChannels);
    for (int32_t i = c; i < channelCount; ++i) {
        if (gainOnly)
            std::fill(outputs[i], outputs[i] + count, 1.0f);
        else if (inputs[i] != outputs[i])
            std::memmove(outputs[i], inputs[i], sizeof(float) * static_cast<size_t>(count));
    }
    if (Disabled) {
        // This is the final gain for a curve gain of 1, so a disabled processor keeps its amount,
        // input and output gains and inversion but follows no level.
        const float k = static_cast<float>(OneMinusAmount + OutputFactor);
        for (int32_t i = 0; i < c; ++i) {
            if (gainOnly)
                std::fill(outputs[i], outputs[i] + count, k);
            else
                VectorMultiplyAdd(outputs[i], inputs[i], count, k, 0.0f);
        }
        LookAheadActive = false;
        PrepareIdleOutputs(states[0], count);
        return;
    }
    const float* const* source = UseSecondary && sideInputs != nullptr ? sideInputs : inputs;
    const float* detector[kMaximumChannels];
    if (SideChain.IsActive() || SideChainListen) {
        for (int32_t i = 0; i < c; ++i) {
            EnsureBufferLength(states[i].SideChainBuffer, count);
            SideChain.Process(states[i].SideChain, source[i], states[i].SideChainBuffer.Data(), count,
                              !SideChainListen);
            detector[i] = states[i].SideChainBuffer.Data();
        }
    } else {
        for (int32_t i = 0; i < c; ++i)
            detector[i] = source[i];
    }
    if (LookAheadActive) {
        for (int32_t i = 0; i < c; ++i) {
            // When processing in place, the delay below would overwrite the detector's signal
            // before it is read. The copy lets the detector hear the undelayed input, which is
            // what makes the gain move ahead of the audio.
            if (detector[i] == outputs[i]) {
                EnsureBufferLength(states[i].SideChainBuffer, count);
                std::memcpy(states[i].SideChainBuffer.Data(), outputs[i], sizeof(float) * static_cast<size_t>(count));
                detector[i] = states[i].SideChainBuffer.Data();
            }
        }
        if (!gainOnly) {
            for (int32_t i = 0; i < c; ++i)
                states[i].LookAhead.Process(inputs[i], outputs[i], count);
        }
    } else if (!gainOnly) {
        for (int32_t i = 0; i < c; ++i) {
            if (inputs[i] != outputs[i])
                std::memmove(outputs[i], inputs[i], sizeof(float) * static_cast<size_t>(count));
        }
    }
    // A loaded link outside 0..1 (or no number) would give weights that amplify or poison every
    // channel: it is held in range here, and the stored value stays as read.
    const double link = LinkChannels >= 0.0 ? std::min(LinkChannels, 1.0) : (LinkChannels < 0.0 ? 0.0 : 1.0);
    // Without gainOnly, outputs now hold the delayed or copied audio that the gains are multiplied
    // onto.
    ProcessLinkedChannels(detector, outputs, count, c, states, link, gainOnly);
    // Listening replaces the output after the gain has run, so the envelope goes on being followed
    // as usual.
    if (!gainOnly && SideChain.Enabled && SideChainListen) {
        for (int32_t i = 0; i < c; ++i) {
            if (detector[i] != outputs[i])
                std::memcpy(outputs[i], detector[i], sizeof(float) * static_cast<size_t>(count));
        }
    }
}

void RDynamicsProcessor::ProcessSilence(int32_t count, int32_t channelCount, RDynamicsChannelState* states)
{
    if (Disabled || channelCount <= 0)
        return;
    const int32_t c = std::min(channelCount, kMaximumChannels);
    // Filter memories are zeroed rather than run over silence, and only for the stages in use.
    if (SideChain.IsActive()) {
        for (int32_t i = 0; i < c; ++i) {
            RSideChainFilterChannel& m = states[i].SideChain;
            if (SideChain.PsychoacousticPreFilter)
                std::fill(std::begin(m.PreFilter), std::end(m.PreFilter), BiquadState{});
            if (SideChain.ItuPreFilter)
                std::fill(std::begin(m.ItuFilter), std::end(m.ItuFilter), BiquadState{});
            if (SideChain.LowPassActive)
                m.LowPass = BiquadState{};
            if (SideChain.HighPassActive)
                m.HighPass = BiquadState{};
            if (SideChain.ThreePhaseFiltering)
                std::fill(std::begin(m.Quadrature), std::end(m.Quadrature), BiquadState{});
        }
    }
    // Makes the same choice as ProcessLinkedChannels: at full link only the first state is
    // followed.
    if (std::fabs(LinkChannels - 1.0) >= 1e-10) {
        ChannelsUsed = c;
        for (int32_t i = 0; i < c; ++i)
            ProcessSilenceChannel(states[i], count);
    } else {
        ChannelsUsed = 1;
        ProcessSilenceChannel(states[0], count);
    }
}

void RDynamicsProcessor::Store(const RStorer& storer, bool storeFilterSettings)
{
    // The literals are the names the values are stored under, so they must stay as they are for
    // settings stored earlier to be found.
    static const RAttributeKey kLink = RAttributeKey::Literal("LinkChannels");
    static const RAttributeKey kPlay = RAttributeKey::Literal("SideChainPlay");
    static const RAttributeKey kSecondary = RAttributeKey::Literal("SideChainSecondaryChannel");
    static const RAttributeKey kLookAhead = RAttributeKey::Literal("LookAheadDelay");
    static const RAttributeKey kTrueRMS = RAttributeKey::Literal("TrueRMS");
    static const RAttributeKey kSuperFast = RAttributeKey::Literal("SuperFastAttack");
    StoreRealAlways(storer, kLink, LinkChannels);
    StoreSwitchAlways(storer, kPlay, SideChainListen);
    StoreSwitchAlways(storer, kSecondary, SecondaryInput);
    StoreInt32Always(storer, kLookAhead, LookAheadDelay);
    StoreSwitch(storer, kTrueRMS, ProcessorTrueRMS, true);
    StoreSwitch(storer, kSuperFast, SuperFastAttack, false);
    SideChain.Store(storer, storeFilterSettings);
}
