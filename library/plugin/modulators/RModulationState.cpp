/*
 * Turns the sources routed to one parameter into a modulation amount and adds it to the
 * parameter's position. The free functions at the end convert the applied value to a 0..1 position
 * and hand it to the state when IsModulationActive holds. The state joins entries into rows, sums
 * the rows, bends the sum through the output curve, scales it by Depth and then adds drift.
 * GetModulationAmount does this for one value per block, RenderModulation for a buffer of samples.
 * Evaluation reads applied parameter values and takes the curve locks without waiting; code that
 * replaces or frees a curve holds the same locks.
 */
#include "plugin/modulators/RModulationState.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "dsp/primitives/RPrimitives.h"
#include "plugin/RAudioPluginBase.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/modulators/RModulationSource.h"

namespace {

// 20 x 1000^x Hz = exp(x kLogRange + kLogMinimum); back by (ln f - ln 20) / ln 1000.
constexpr double kLogRange = 6.907755278982137;
constexpr double kLogMinimum = 2.995732273553991;
constexpr double kInverseLogRange = 0.14476482730108395;
// This is -ln 20 / ln 1000, so 20 Hz maps back to 0 and 20 kHz to 1.
constexpr double kInverseOffset = -0.4336766652213271;

// Indexed like the entries array, row * 4 + entry: index 6 is row 1, entry 2, named "B3".
const char16_t* const kEntryNames[] = {u"A1", u"A2", u"A3", u"A4", u"B1", u"B2", u"B3", u"B4",
                                       u"C1", u"C2", u"C3", u"C4", u"D1", u"D2", u"D3", u"D4"};

// Shared by the 16 entry amounts, Depth and Analog drift, so that they carry the same flags: not
// public, and marked as belonging to a module.
void SetupAmount(RRealParameter& parameter, RAudioPlugin* plugin, const RString& name, double minimum,
                 double maximum, double increment, double maximumIncrement, double reference,
                 double defaultValue)
{
    RDoubleValue& v = parameter.GetValue();
    v.SetRange(minimum, maximum);
    v.increment = increment;
    v.maximumIncrement = maximumIncrement;
    v.referenceFraction = reference;
    v.SetDefault(defaultValue);
    // "~": the state stores these itself.
    parameter.Setup(plugin, name, RString(u"~"), RString());
    parameter.ParameterFlagsA &= ~RParameterFlags::kPublic;
    parameter.optionBits |= RRealParameter::kOptionModuleMark;
}

// The modulated position: x plus the amount in the domain, wrapped or clamped into 0..1.
double ApplyAmount(double x, double amount, int32_t domain, bool circular)
{
    double b;
    // In this domain amount 1 means 10000 Hz wherever x lies. With x = 0.5 (about 632 Hz) and
    // amount 0.1 the sum is about 1632 Hz, which maps back to about 0.637. The clamp to 20..20000
    // Hz comes before the logarithm, so a large negative amount cannot give it zero or less.
    if (domain == RModulationState::kDomainLinearFrequency)
    {
        double f = std::exp(x * kLogRange + kLogMinimum) + amount * 10000.0;
        f = std::max(std::min(f, 20000.0), 20.0);
        b = std::log(f) * kInverseLogRange + kInverseOffset;
    }
    else
    {
        b = x + amount;
    }
    // Wrapping keeps the fraction: 1.25 becomes 0.25, and -0.25 becomes 9.75 and then 0.75. The
    // result lies below 1, so a position of exactly 1 comes back as 0.
    if (circular)
    {
        const double y = b + 10.0;
        return y - std::floor(y);
    }
    return std::max(std::min(b, 1.0), 0.0);
}

}  // namespace

// ---- RModulationDepthValue

RString RModulationDepthValue::FormatNormalized(double normalized) const
{
    // Undoes the -1..1 range of Depth: a normalized 0.75 is amount 0.5 and shows as 50%. With the
    // target at 0.8 the moved position is 1.3, shown as the target's text at 0.3 when circular and
    // at 1 otherwise.
    const double amount = 2.0 * normalized - 1.0;
    RFormatter formatter(RTextRef(u"{0.2}% , max {1}"));
    formatter.AddDouble(amount * 100.0);
    if (target)
    {
        const double moved = target->GetNormalizedValue() + amount;
        const double position = state && state->circular ? moved - std::floor(moved) : std::clamp(moved, 0.0, 1.0);
        formatter.AddString(target->GetValueTextOf(position));
    }
    else
    {
        // The format has two placeholders, so the second gets an empty text when there is no
        // target.
        formatter.AddString(RTextRef(u""));
    }
    return formatter.GetText();
}

// ---- RModulationEntry

RModulationEntry::RModulationEntry()
{
    amount.GetValue().SetDefault(1.0);
}

// Inverts first, so the curve sees the inverted value: 0.2 enters it as 0.8. If the lock is busy,
// the inverted value is returned without the curve.
double RModulationEntry::Transform(double v)
{
    if (invert)
        v = 1.0 - v;
    if (!transformationEnabled || !lock.Lock(false))
        return v;
    // The flag is tested again because Reset may have cleared it and freed the curve between the
    // first test and the lock. The first test merely spares the lock when no curve is in use.
    if (transformationEnabled && curve && segments)
    {
        curve->TryBuildSegments(*segments);
        v = segments->GetValue(v);
    }
    lock.Unlock();
    return v;
}

// Works in two steps: dst first receives the inverted or copied input, then the curve is run over
// dst in place. When the lock is busy, dst therefore still holds complete values, just without the
// curve. One lock covers the whole block, so the curve cannot change halfway through it.
void RModulationEntry::TransformBuffer(float* dst, const float* src, int32_t count)
{
    if (invert)
        VectorSubtractFromScalar(dst, src, count, 1.0f);
    else if (dst != src)
        std::copy(src, src + count, dst);
    if (!transformationEnabled || !lock.Lock(false))
        return;
    if (transformationEnabled && curve && segments)
    {
        curve->TryBuildSegments(*segments);
        for (int32_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(segments->GetValue(dst[i]));
    }
    lock.Unlock();
}

// Brings an entry back to its initial settings, which loading relies on to clear entries that the
// stored state does not use.
void RModulationEntry::Reset()
{
    sourceIndex = -1;
    invert = false;
    operation = kMul;
    RDoubleValue& v = amount.GetValue();
    const double one = std::max(std::min(v.maximum, 1.0), v.minimum);
    // Value and applied value are set together because evaluation reads the applied one. The clamp
    // keeps 1 inside the parameter's own range.
    v.SetValue(one);
    amount.SetAppliedValue(one);
    // The audio thread evaluates the curve under the lock: free it only while holding it.
    RLockGuard guard(lock);
    transformationEnabled = false;
    segments.reset();
    curve.reset();
}

void RModulationEntry::CreateTransformation()
{
    if (curve)
        return;
    RLockGuard guard(lock);
    auto created = std::make_unique<REnvelope>();
    // The curve is given the entry's lock, the same one that Transform tries and Reset holds. It
    // is fully set up before it moves into the member.
    created->Lock = &lock;
    created->MinY = -1.0;
    created->MaxY = 1.0;
    created->ResetToLine(0.0, 1.0);
    curve = std::move(created);
    // Made here rather than at the first evaluation, which runs on the audio thread.
    if (!segments)
        segments = std::make_unique<RCurveSegments>();
}

// ---- RModulationState

RModulationState::RModulationState(RPluginCreationContext* context, RParameter* target, RAudioPlugin* owner)
    : context(context), target(target), owner(owner)
{
    // The output curve shares the state's lock with MapThroughOutputCurve and RenderModulation.
    // The initial line leaves inputs from 0 to 1 as they are.
    outputCurve.Lock = &lock;
    outputCurve.MinY = -1.0;
    outputCurve.MaxY = 1.0;
    outputCurve.ResetToLine(0.0, 1.0);

    RString prefix = target ? target->GetName() : RString();
    prefix.Append(RTextRef(u" mod  - "));
    for (int32_t i = 0; i < kRowCount * kEntriesPerRow; ++i)
    {
        // The first entry's amount scales the row itself and may be negative, which flips it, so
        // its range is -1..1 with 0 at the middle fraction 0.5. The other amounts say how strongly
        // an entry joins the row and run from 0 to 1.
        const bool first = i % kEntriesPerRow == 0;
        RString name = prefix;
        name.Append(RTextRef(kEntryNames[i]));
        SetupAmount(entries[i].amount, owner, name, first ? -1.0 : 0.0, 1.0, 0.00025, 0.0025, first ? 0.5 : 0.0,
                    1.0);
    }
    RString depthName = prefix;
    depthName.Append(RTextRef(u"Depth"));
    // FormatNormalized reads the target's position and the circular flag through these plain
    // pointers, so both objects have to outlive the depth value.
    depth.GetKindValue().target = target;
    depth.GetKindValue().state = this;
    // Depth starts at 0, so a fresh state yields no modulation from its rows until Depth is moved.
    SetupAmount(depth, owner, depthName, -1.0, 1.0, 0.0005, 0.005, 0.5, 0.0);
    // Depth and Analog drift carry store names of their own, under which the state stores them
    // (the parameter list still does not).
    depth.SetStoreName(RString(u"Depth"));
    depth.SetHelpText(RString(u"<name>Depth</name> controls the overall modulation depth. You may think of it as "
                              u"the output volume for the modulator. It is processing the overall output after "
                              u"all sources and output transformation."));
    RString driftName = prefix;
    driftName.Append(RTextRef(u"Analog drift"));
    SetupAmount(drift, owner, driftName, 0.0, 1.0, 0.00025, 0.0025, 0.0, 0.0);
    drift.SetStoreName(RString(u"Analog"));
    drift.SetHelpText(RString(
        u"<name>Analog drift</name> controls the analog drift amount applied to this parameter. The drift "
        u"randomly modulates the parameter, differently in each voice, the way analog devices drift. It is "
        u"controlled mainly by the global amount on the main plug-in, while each parameter has its own depth. "
        u"It costs additional processing power."));
}

RModulationState::~RModulationState() = default;

// Adds the names in a fixed order: Depth, Analog drift, then the amounts row by row. Without a
// plug-in nothing happens.
void RModulationState::AddParameterNames(RAudioPlugin* plugin, const RString& prefix)
{
    if (!plugin)
        return;
    plugin->AddParameterName(&depth, prefix);
    plugin->AddParameterName(&drift, prefix);
    for (RModulationEntry& entry : entries)
        plugin->AddParameterName(&entry.amount, prefix);
}

void RModulationState::SetDriftDefault(double x)
{
    // The default keeps x as given while the value is clamped: 1.5 gives default 1.5 and value 1.
    // The applied value is set too because IsDriftActive and the evaluation read that one.
    RDoubleValue& v = drift.GetValue();
    v.defaultValue = x;
    const double clamped = std::clamp(x, 0.0, 1.0);
    v.SetValue(clamped);
    drift.SetAppliedValue(clamped);
}

// A true result also proves that there is a source list. GetModulationAmount and AddDrift depend
// on this when they read the drift settings from it without a test of their own.
bool RModulationState::IsDriftActive() const
{
    return sources && sources->driftEnabled && !sources->driftSuspended && drift.GetAppliedValue() > 1e-8;
}

// Answers cautiously: drift or an entry in use without a source gives false, though the latter may
// well yield a constant block. Switched-off sources are passed over because evaluation skips them
// too.
bool RModulationState::IsStaticForBlock(RModulationVoice& voice, int32_t count) const
{
    if (IsDriftActive())
        return false;
    const int32_t rows = std::clamp(rowCount, 0, kRowCount);
    for (int32_t r = 0; r < rows; ++r)
    {
        const int32_t used = std::clamp(entryCounts[r], 0, kEntriesPerRow);
        for (int32_t k = 0; k < used; ++k)
        {
            const RModulationEntry& entry = entries[r * kEntriesPerRow + k];
            RModulationSource* source = sources ? sources->Get(entry.sourceIndex) : nullptr;
            if (!source)
                return false;
            if (source->IsSwitchedOff())
                continue;
            RModulationVoice::RSourceRecord* record = voice.GetRecord(entry.sourceIndex);
            if (!source->IsBlockConstant(voice, record ? record->data : nullptr, count))
                return false;
        }
    }
    return true;
}

// Expects the caller to have tested transformationEnabled. The segments are rebuilt from the curve
// and read under one lock, so they cannot change between the two steps.
double RModulationState::MapThroughOutputCurve(double sum)
{
    if (!lock.Lock(false))
        return sum;
    outputCurve.TryBuildSegments(outputSegments);
    sum = outputSegments.GetValue(sum);
    lock.Unlock();
    return sum;
}

// Computes one amount for the whole block. Drift does not look at the enabled flag here, so
// callers should test IsModulationActive first, as GetModulatedValue does.
double RModulationState::GetModulationAmount(RModulationVoice& voice, int32_t count)
{
    // Counts from a crafted state are held to the arrays here, before any loop.
    const int32_t rows = std::clamp(rowCount, 0, kRowCount);
    const bool rowsActive = enabled && rows > 0;
    const bool drifting = IsDriftActive();
    if (!rowsActive && !drifting)
        return 0.0;
    double amount = 0.0;
    if (rowsActive)
    {
        auto valueOf = [&](RModulationEntry& entry, RModulationSource& source) {
            RModulationVoice::RSourceRecord* record = voice.GetRecord(entry.sourceIndex);
            return entry.Transform(source.GetValue(voice, record ? record->data : nullptr,
                                                   static_cast<RRealParameter*>(target), count, true));
        };
        double sum = 0.0;
        for (int32_t r = 0; r < rows; ++r)
        {
            // Entry 0 is read even in a row counted empty: such a row (never made by the editor)
            // has no source there and, as a row without a first source, silences the block.
            const int32_t used = std::clamp(entryCounts[r], 0, kEntriesPerRow);
            RModulationEntry& first = entries[r * kEntriesPerRow];
            RModulationSource* source = sources ? sources->Get(first.sourceIndex) : nullptr;
            // Leaves the method at once, so rows already summed and the drift are dropped for this
            // block as well.
            if (!source)
                return 0.0;
            if (source->IsSwitchedOff())
                continue;
            double v = valueOf(first, *source);
            // Spreads a source value from 0..1 to -1..1 before the amount applies: 0.75 becomes
            // 0.5, and 0.5 becomes 0.
            if (upAndDown[r])
                v = 2.0 * v - 1.0;
            double o = v * first.amount.GetAppliedValue();
            for (int32_t k = 1; k < used; ++k)
            {
                RModulationEntry& entry = entries[r * kEntriesPerRow + k];
                RModulationSource* other = sources->Get(entry.sourceIndex);
                if (!other)
                    return 0.0;
                if (other->IsSwitchedOff())
                    continue;
                const double b = valueOf(entry, *other);
                const double w = entry.amount.GetAppliedValue();
                // For Mul, Max and Min the weight blends from the old row value to the combined
                // one. With o = 0.5, b = 0.5 and w = 0.5, Mul gives 0.5 + 0.5 * (0.25 - 0.5) =
                // 0.375. With b = 0.8 instead, Max gives 0.5 + 0.5 * 0.3 = 0.65. Weight 0 leaves o
                // unchanged for every operation.
                switch (entry.operation)
                {
                case RModulationEntry::kMul: o += w * (b * o - o); break;
                case RModulationEntry::kAdd: o += w * b; break;
                case RModulationEntry::kSub: o -= w * b; break;
                case RModulationEntry::kMax: o += w * (std::max(b, o) - o); break;
                case RModulationEntry::kMin: o += w * (std::min(b, o) - o); break;
                default: break;
                }
            }
            sum += o;
        }
        // The curve bends the undamped sum; Depth scales the result afterwards, so turning Depth
        // does not change which part of the curve is used.
        if (transformationEnabled)
            sum = MapThroughOutputCurve(sum);
        amount = sum * depth.GetAppliedValue();
    }
    // Draws a new random number at each call, centred on 0. With drift 0.5, a global amount of 0.2
    // and a draw of 0.75 this adds 2 * 0.5 * 0.2 * 0.25 = 0.05. Depth has no part in it.
    if (drifting)
        amount += 2.0 * drift.GetAppliedValue() * sources->driftAmount * (voice.NextUniform() - 0.5);
    return amount;
}

// Expects a position in the curve's control domain, which is why GetModulatedValue converts before
// and after the call.
double RModulationState::ApplyModulation(double normalized, RModulationVoice& voice, int32_t count)
{
    return ApplyAmount(normalized, GetModulationAmount(voice, count), domain, circular);
}

// Writes the row's values to dst, overwriting what was there, and uses scratch for entry values
// that need inversion or a curve. The three buffers involved, dst, scratch and the source's own,
// must not overlap.
bool RModulationState::RenderRow(RModulationVoice& voice, int32_t r, float* dst, float* scratch, int32_t count,
                                 bool& skipped)
{
    skipped = false;
    const int32_t used = std::clamp(entryCounts[r], 0, kEntriesPerRow);
    RRealParameter* parameter = static_cast<RRealParameter*>(target);
    RModulationEntry& first = entries[r * kEntriesPerRow];
    RModulationSource* source = sources ? sources->Get(first.sourceIndex) : nullptr;
    if (!source)
    {
        // A row in use without a first source: no modulation this block.
        std::fill(dst, dst + count, 0.0f);
        return false;
    }
    if (source->IsSwitchedOff())
    {
        std::fill(dst, dst + count, 0.0f);
        // Row 0 is rendered straight into the output, so its zeros are needed as the base of the
        // sum. For later rows the flag spares adding a buffer of zeros.
        skipped = r > 0;
        return true;
    }
    RModulationVoice::RSourceRecord* record = voice.GetRecord(first.sourceIndex);
    void* data = record ? record->data : nullptr;
    const double a0 = first.amount.GetAppliedValue();
    // The buffer stays null for a source that is constant over the block, and also when the list
    // supplies none. Both cases fall back to one value for the whole block.
    float* buffer = source->IsBlockConstant(voice, data, count) ? nullptr
                                                                 : sources->GetSourceBuffer(voice, parameter,
                                                                                            first.sourceIndex, count);
    if (!buffer)
    {
        double v = first.Transform(source->GetValue(voice, data, parameter, count, true));
        if (upAndDown[r])
            v = 2.0 * v - 1.0;
        std::fill(dst, dst + count, static_cast<float>(v * a0));
    }
    else
    {
        const float a = static_cast<float>(a0);
        first.TransformBuffer(dst, buffer, count);
        // Joins the spread to -1..1 and the amount in one pass: a * (2x - 1) = 2a * x - a. With a
        // = 0.5 and x = 0.75 that is 0.75 - 0.5 = 0.25. Otherwise an amount of 1 needs no pass at
        // all.
        if (upAndDown[r])
            VectorMultiplyAdd(dst, dst, count, 2.0f * a, -a);
        else if (std::fabs(a0 - 1.0) >= 1e-10)
            VectorMultiplyAdd(dst, dst, count, a, 0.0f);
    }
    for (int32_t k = 1; k < used; ++k)
    {
        RModulationEntry& entry = entries[r * kEntriesPerRow + k];
        RModulationSource* other = sources->Get(entry.sourceIndex);
        if (!other)
            break;  // an entry without a source ends its row
        if (other->IsSwitchedOff())
            continue;
        const float a = static_cast<float>(entry.amount.GetAppliedValue());
        RModulationVoice::RSourceRecord* otherRecord = voice.GetRecord(entry.sourceIndex);
        void* otherData = otherRecord ? otherRecord->data : nullptr;
        const float* values = other->IsBlockConstant(voice, otherData, count)
                                  ? nullptr
                                  : sources->GetSourceBuffer(voice, parameter, entry.sourceIndex, count);
        if (!values)
        {
            const float b = static_cast<float>(entry.Transform(other->GetValue(voice, otherData, parameter, count, true)));
            switch (entry.operation)
            {
            // The blend reduces to one gain for the block: a = 0.5 and b = 0.5 give 1 - 0.5 + 0.25
            // = 0.75, so 0.5 becomes 0.375.
            case RModulationEntry::kMul: VectorMultiplyAdd(dst, dst, count, 1.0f - std::fabs(a) + a * b, 0.0f); break;
            case RModulationEntry::kAdd: CombineAddScalar(dst, count, b, a); break;
            case RModulationEntry::kSub: CombineSubtractScalar(dst, count, b, a); break;
            case RModulationEntry::kMax: CombineMaxScalar(dst, count, b, a); break;
            case RModulationEntry::kMin: CombineMinScalar(dst, count, b, a); break;
            default: break;
            }
            continue;
        }
        // Changed values go to scratch, leaving the source's buffer as it was. Unchanged ones are
        // read in place without a copy.
        if (entry.invert || entry.transformationEnabled)
        {
            entry.TransformBuffer(scratch, values, count);
            values = scratch;
        }
        switch (entry.operation)
        {
        case RModulationEntry::kMul: CombineMultiplyBuffer(dst, values, count, a); break;
        case RModulationEntry::kAdd: CombineAddBuffer(dst, values, count, a); break;
        case RModulationEntry::kSub: CombineSubtractBuffer(dst, values, count, a); break;
        case RModulationEntry::kMax: CombineMaxBuffer(dst, values, count, a); break;
        case RModulationEntry::kMin: CombineMinBuffer(dst, values, count, a); break;
        default: break;
        }
    }
    return true;
}

// Clears the output first, so that it is valid on an early return and AddDrift can add to it when
// no row is active.
void RModulationState::RenderModulation(RModulationVoice& voice, float* out, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t rows = std::clamp(rowCount, 0, kRowCount);
    const bool rowsActive = enabled && rows > 0;
    const bool drifting = IsDriftActive();
    std::fill(out, out + count, 0.0f);
    if (!rowsActive && !drifting)
        return;
    if (rowsActive)
    {
        // Slot 0 is left alone because ApplyAmounts passes it in as the output buffer. Reusing it
        // here would overwrite the sum.
        float* rowValues = voice.GetScratch(1, count);
        float* scratch = voice.GetScratch(2, count);
        for (int32_t r = 0; r < rows; ++r)
        {
            float* dst = r == 0 ? out : rowValues;
            bool skipped = false;
            if (!RenderRow(voice, r, dst, scratch, count, skipped))
            {
                // Clears what earlier rows have already added and returns before the drift, so the
                // block carries no modulation.
                std::fill(out, out + count, 0.0f);
                return;
            }
            if (r > 0 && !skipped)
                CombineAddBuffer(out, rowValues, count, 1.0f);
        }
        // One try-lock serves the whole block; when it fails, the plain sum goes on to the depth
        // scaling.
        if (transformationEnabled && lock.Lock(false))
        {
            outputCurve.TryBuildSegments(outputSegments);
            for (int32_t i = 0; i < count; ++i)
                out[i] = static_cast<float>(outputSegments.GetValue(out[i]));
            lock.Unlock();
        }
        // Depth is applied before the drift is added, so it scales the rows alone.
        VectorMultiplyAdd(out, out, count, static_cast<float>(depth.GetAppliedValue()), 0.0f);
    }
    if (drifting)
        AddDrift(voice, out, count);
}

// Runs a smooth curve through four random points kept in the voice's drift state, so the drift
// continues from block to block. The phase is the position between the two middle points, and a
// new point is drawn when it reaches 1.
void RModulationState::AddDrift(RModulationVoice& voice, float* out, int32_t count)
{
    RModulationDriftState& state = voice.NextDriftState();
    const float gain = 2.0f * static_cast<float>(drift.GetAppliedValue() * sources->driftAmount);
    // Below 1 Hz there is no clock: the drift holds still rather than running to infinity. A step
    // that is not a finite number (a rate of not-a-number) holds it still as well, so the phase,
    // once clamped to 0..1 here, can never turn into not-a-number and stay there.
    double step = sources->sampleRate >= 1.0 ? std::exp2(4.0 * sources->driftRate) / sources->sampleRate : 0.0;
    if (!std::isfinite(step))
        step = 0.0;
    // A phase that is not a number fails the comparison and restarts at 0, as does a negative one.
    double p = state.phase >= 0.0 ? std::min(state.phase, 1.0) : 0.0;
    float p0 = state.p[0], p1 = state.p[1], p2 = state.p[2], p3 = state.p[3];
    for (int32_t i = 0; i < count; ++i)
    {
        // Moves the points on by one and draws the newest. The floor keeps the fraction, so 1.25
        // goes on at 0.25 and the timing does not slip.
        if (p >= 1.0)
        {
            p -= std::floor(p);
            p0 = p1;
            p1 = p2;
            p2 = p3;
            p3 = static_cast<float>(voice.NextUniform());
        }
        const float t = static_cast<float>(p);
        // A Catmull-Rom cubic: it equals p1 at t = 0 and p2 at t = 1, with p0 and p3 shaping the
        // slopes, so successive pieces join smoothly.
        float y = p1 + t * (0.5f * (p2 - p0) +
                            t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 + 0.5f * t * (p3 - p0 + 3.0f * (p1 - p2))));
        // The cubic can overshoot its points: 0, 1, 1, 0 give 1.125 at t = 0.5, which is cut to 1
        // here.
        y = std::min(std::max(y, 0.0f), 1.0f);
        out[i] += (y - 0.5f) * gain;
        p += step;
    }
    // The phase may be stored at or past 1. The next block then clamps it to 1 and draws the new
    // point at its first sample.
    state.phase = p;
    state.p[0] = p0;
    state.p[1] = p1;
    state.p[2] = p2;
    state.p[3] = p3;
}

// Shared by the float and double entry points. With no active modulation it leaves the positions
// untouched, without wrapping or clamping them.
template <typename T>
void RModulationState::ApplyAmounts(RModulationVoice& voice, T* positions, int32_t count)
{
    if (count <= 0 || !IsModulationActive())
        return;
    float* amounts = voice.GetScratch(0, count);
    RenderModulation(voice, amounts, count);
    for (int32_t i = 0; i < count; ++i)
        positions[i] = static_cast<T>(ApplyAmount(positions[i], amounts[i], domain, circular));
}

void RModulationState::ApplyToBuffer(RModulationVoice& voice, float* positions, int32_t count)
{
    ApplyAmounts(voice, positions, count);
}

void RModulationState::ApplyModulationToBuffer(RModulationVoice& voice, double* positions, int32_t count)
{
    ApplyAmounts(voice, positions, count);
}

// ---- modulated values of a real parameter

double GetModulatedValue(RRealParameter& parameter, RModulationVoice& voice, int32_t count)
{
    const double value = parameter.GetAppliedValue();
    // The ramp start moves on even when nothing modulates. Otherwise a later ramp would begin at
    // an outdated value.
    parameter.MoveRampStart(value);
    RModulationState* state = parameter.GetModulationState();
    if (!state || !state->IsModulationActive())
        return value;
    const RDoubleValue& v = parameter.GetValue();
    const double range = v.maximum - v.minimum;
    // A range of zero width would divide by zero; it uses position 0 instead, and the result is
    // then the minimum.
    const double x = range != 0.0 ? std::clamp((value - v.minimum) / range, 0.0, 1.0) : 0.0;
    const double c = v.CurveFromNormalized(x);
    const double y = v.CurveToNormalized(state->ApplyModulation(c, voice, count));
    return v.minimum + range * y;
}

void RenderModulatedRamp(RRealParameter& parameter, RModulationVoice& voice, int32_t count, float* out, bool ramp)
{
    if (count <= 0)
        return;
    const RDoubleValue& v = parameter.GetValue();
    const double range = v.maximum - v.minimum;
    // Turns a value in the parameter's units into its control position, where both the ramp and
    // the modulation take place.
    auto control = [&](double value) {
        return v.CurveFromNormalized(range != 0.0 ? std::clamp((value - v.minimum) / range, 0.0, 1.0) : 0.0);
    };
    const double end = control(parameter.GetAppliedValue());
    // MoveRampStart hands back the previous start and replaces it, so it must be called just once
    // per block; a second call would lose the ramp.
    const double start = control(parameter.MoveRampStart(parameter.GetAppliedValue()));
    const double step = (end - start) / count;
    RModulationState* state = parameter.GetModulationState();
    const bool modulated = state && state->IsModulationActive();
    // Holding the start value does not lose the change: the ramp start has already moved, so the
    // next block begins at the new value.
    if (std::fabs(step) >= 1e-10 && (ramp || !modulated))
        FillLinearRamp(out, count, start, step);
    else
        std::fill(out, out + count, static_cast<float>(start));
    if (modulated)
        state->ApplyToBuffer(voice, out, count);
    // Leaves the control domain after modulation, then scales 0..1 to the parameter's units.
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(v.CurveToNormalized(out[i]));
    VectorMultiplyAdd(out, out, count, static_cast<float>(range), static_cast<float>(v.minimum));
}

void RenderLogRamp(RRealParameter& parameter, RModulationVoice& voice, int32_t count, double* out, bool ramp)
{
    if (count <= 0)
        return;
    const RDoubleValue& v = parameter.GetValue();
    // A minimum at or below 0 has no logarithm; such a parameter is no logarithmic one.
    const double minimum = std::max(v.minimum, 1e-300);
    const double l0 = std::log(minimum);
    // Keeps l1 from falling below l0. When both are equal, k is 0, the position stays 0 before
    // modulation, and the final step yields the minimum.
    const double l1 = std::log(std::max(v.maximum, minimum));
    const double k = l1 > l0 ? 1.0 / (l1 - l0) : 0.0;
    // Positions are fractions of the logarithmic range: for 20..20000 a value of 632.5 lies at
    // 0.5. Values below the minimum are raised to it before the logarithm.
    const double start = (std::log(std::max(parameter.MoveRampStart(parameter.GetAppliedValue()), minimum)) - l0) * k;
    const double end = (std::log(std::max(parameter.GetAppliedValue(), minimum)) - l0) * k;
    double step = (end - start) / count;
    RModulationState* state = parameter.GetModulationState();
    const bool modulated = state && state->IsModulationActive();
    if (std::fabs(step) < 1e-10 || (modulated && !ramp))
        step = 0.0;
    if (step != 0.0)
        FillLinearRampDouble(out, count, start, step);
    else
        std::fill(out, out + count, start);
    if (modulated)
        state->ApplyModulationToBuffer(voice, out, count);
    // The parameter's curve is applied after the modulation here, and the exponential then returns
    // to units: 0.5 on 20..20000 gives about 632.5.
    v.CurveFromNormalizedArray(out, count);
    for (int32_t i = 0; i < count; ++i)
        out[i] = std::exp(l0 + (l1 - l0) * out[i]);
}
