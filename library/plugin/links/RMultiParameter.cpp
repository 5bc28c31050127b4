#include "plugin/links/RMultiParameter.h"

#include <algorithm>
#include <cmath>

#include "core/RLibraryGlobals.h"
#include "core/RRandom48.h"
#include "dsp/primitives/RPrimitives.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RSubPluginSlot.h"

namespace {

constexpr double kMoved = 1e-10;

// A uniform value in [0, 1) from the shared generator (the largest draw gives 0).
double UniformDraw()
{
    const uint32_t k = RRandom48::Next();
    return k == 4294967295u ? 0.0 : k / 4294967295.0;
}

// A multi-parameter's write to a parameter the host lists among its automatable ones (a
// randomizer's draw, one control driving another) is the plug-in's own edit of it: the host
// hears it, or its lanes and its undo keep the old value.
void TellHostOfWrite(const RParameterLink& link)
{
    if (link.owner)
        link.owner->MarkUnreportedChange(link.targetIndex);
}

void SetupReal(RRealParameterPlain& parameter, const char* name, double maximum)
{
    RDoubleValue& v = parameter.GetValue();
    v.SetRange(0.0, maximum);
    v.SetDefault(0.0);
    v.SetValue(0.0);
    parameter.Setup(nullptr, RString::Literal(name), RString::Literal("~"), RString());
    parameter.ParameterFlagsB &= ~RParameterFlags::kStored;
}

// Releases the propagation guard on every way out of a propagation that took it.
struct RGuardRelease {
    std::atomic<int32_t>& guard;
    ~RGuardRelease() { guard.store(0, std::memory_order_release); }
};

}  // namespace

RMultiParameter* AsMultiParameter(RBlockMultiParameter* entry)
{
    return dynamic_cast<RMultiParameter*>(entry);
}

// ---- RMultiParameterValue

bool RMultiParameterValue::SetNormalizedValue(double normalized)
{
    // A value just across a step's boundary is another step, however close it lies.
    if (std::fabs(normalized - GetNormalizedValue()) < 1e-8 &&
        (!multi || multi->StepOf(normalized) == multi->StepOf(RRealParameter::GetNormalizedValue())))
        return false;
    const bool changed = RRealParameter::SetNormalizedValue(normalized);
    if (multi && multi->switchTimeParameter.GetParameterValue() <= kMoved)
        multi->FollowValue(GetParameterValue());
    return changed;
}

double RMultiParameterValue::GetNormalizedValue() const
{
    const int32_t n = GetStepCount();
    return RMultiParameter::OnSteps(RRealParameter::GetNormalizedValue(), n >= 3 ? n : 0);
}

bool RMultiParameterValue::TakesHostValue(double normalized, double told, bool sendsBack)
{
    const double sent = lastFromHost.exchange(normalized, std::memory_order_relaxed);
    const double held = sendsBack ? sent : told;
    return !(multi && multi->mode == RMultiParameter::kTrigger && normalized >= 0.5 && held >= 0.5);
}

bool RMultiParameterValue::PressesOnRise() const
{
    return multi && multi->mode == RMultiParameter::kTrigger;
}

int32_t RMultiParameterValue::GetStepCount() const
{
    if (!multi)
        return 0;
    const RMultiParameter& m = *multi;
    if (m.mode == RMultiParameter::kSwitch || m.mode == RMultiParameter::kTrigger)
        return 2;
    // One step per bank position: BankCount of them, one more when the last wraps to the first.
    if (m.mode == RMultiParameter::kBanks && m.GUIEditorMode >= 9 && m.GUIEditorMode <= 15)
        return m.GetBankCount() + (m.CyclicMode ? 1 : 0);
    const RAudioPlugin* plugin = m.GetOwner();
    if (m.GUIAllowSteppedContinous && plugin && plugin->steppedMultiParametersContinuous)
        return 0;
    const int32_t steps = m.stepCountParameter.GetValue().GetValue();
    return steps >= 3 ? steps : 0;
}

// ---- RMultiParameter: construction and reset

RMultiParameter::RMultiParameter(RAudioPlugin* plugin) : RParameterLinkList(plugin)
{
    if (plugin) {
        index = plugin->multiParameters.GetCount();
        plugin->multiParameters.Append(this);
    }
    CreateParameters();
    if (plugin)
        plugin->parameterSources.Append(this);
    // Range parameters made by the link list's construction (the process option "ACM").
    if (rangeParameters)
        ConnectRangeParameters();
    enabledParameter.ValueChangedEvent.Connect(this, &RMultiParameter::OnProcessingInputChanged);
    speedParameter.ValueChangedEvent.Connect(this, &RMultiParameter::OnProcessingInputChanged);
    switchTimeParameter.ValueChangedEvent.Connect(this, &RMultiParameter::OnProcessingInputChanged);
    valueParameter.ValueChangedEvent.Connect(this, &RMultiParameter::OnValueApplied);
    // Delivered on the user-interface thread: the bound controls follow these three members.
    enabledParameter.PendingChangeEvent.Connect(this, &RMultiParameter::OnMemberChanged);
    visibleParameter.PendingChangeEvent.Connect(this, &RMultiParameter::OnMemberChanged);
    valueParameter.PendingChangeEvent.Connect(this, &RMultiParameter::OnMemberChanged);
}

RMultiParameter::~RMultiParameter()
{
    bankNames.Clear();
    bankCheckNames.Clear();
    if (owner) {
        RPointerArray<RBlockMultiParameter>& list = owner->multiParameters;
        for (int32_t i = list.GetCount() - 1; i >= 0; --i)
            if (list[i] == this)
                list.RemoveAt(i);
        RPointerArray<RHostParameterSource>& sources = owner->parameterSources;
        for (int32_t i = sources.GetCount() - 1; i >= 0; --i)
            if (sources[i] == this)
                sources.RemoveAt(i);
    }
}

std::unique_ptr<RParameterLink> RMultiParameter::CreateLink()
{
    return std::make_unique<RMultiParameterLink>(owner);
}

void RMultiParameter::CreateParameters()
{
    ClearLinksLocked();
    enabledParameter.Setup(nullptr, RString::Literal("Enabled"), RString::Literal("~"), RString(), true, 0,
                           false);
    enabledParameter.ParameterFlagsB &= ~RParameterFlags::kStored;
    visibleParameter.Setup(nullptr, RString::Literal("Visible"), RString::Literal("~"), RString(), true, 0,
                           false);
    visibleParameter.ParameterFlagsB &= ~RParameterFlags::kStored;
    visibleParameter.ParameterFlagsA &= ~RParameterFlags::kPublic;

    RDoubleValue& v = valueParameter.GetValue();
    v.SetRange(0.0, 1.0);
    v.SetDefault(0.5);
    v.SetValue(0.5);
    valueParameter.multi = this;
    valueParameter.GetKindValue().multi = this;
    valueParameter.Setup(nullptr, RString::Literal("Value"), RString::Literal("~"), RString());
    UpdateParameterNames();

    SetupReal(speedParameter, "Speed", 10.0);
    SetupReal(switchTimeParameter, "Switch time", 60.0);

    RIntValue& steps = stepCountParameter.GetValue();
    steps.SetRange(1, 1000);
    stepCountParameter.Setup(nullptr, RString::Literal("Step count"), RString::Literal("~"), RString(), 1);
    stepCountParameter.ParameterFlagsB &= ~RParameterFlags::kStored;
    // Never randomized with the plug-in's parameters (the value object's randomizable flag off).
    steps.valueFlag = static_cast<uint8_t>((steps.valueFlag & 0x80) | 0x20);

    mode = kNormal;
    Randomizer = ActLikeRandomizer = XYPad4Banks = false;
    XYRatioPower = 3.0;
    BankValuePower = 1.0;
    suspended = false;
    ramping = false;
    ValueMode = 0;
    MinIsOff = MaxIsOff = OriginIsOff = false;
    rampPosition = rampDirection = previousTriggerLevel = 0.0;
    ResetBanks();
    Name = Group = Info = RString();
    GUIEditorMode = GUIPanelType = 0;
    GUISameRow = GUISeparateCollapse = GUICollapsed = false;
    GUIResizable = true;
    GUIResizableY = false;
    GUIShowName = true;
    GUIAllowSteppedContinous = GUIFineControl = GUIAdvanced = false;
    UpdateIncrements();
    GUIRandomizable = MachineLearningEnable = true;
    GUIFuncDisabled = false;
    Storable = StorableInPresets = true;
    ControlsMPs = false;
    GenerateDoc = true;
    GUIColor = GUIGroupColor = 0x808080u;
    GUISelectedTab = 0;
}

void RMultiParameter::UpdateParameterNames()
{
    // The store and second name of the Value parameter: the host and presets know it by it.
    const RString name = RString::Literal("Param ") + RString::FromInteger(index + 1);
    valueParameter.Register(nullptr, name, name, RString());
    // "~" keeps the generic store off it: the multi-parameter stores its value itself.
    valueParameter.Register(nullptr, name, RString::Literal("~"), RString());
}

void RMultiParameter::ResetBanks()
{
    bankNames.Clear();
    bankCheckNames.Clear();
    bankCount = 4;
    ResizeBankTexts();
    CyclicMode = false;
}

void RMultiParameter::ResizeBankTexts()
{
    bankNames.Resize(bankCount);
    bankCheckNames.Resize(bankCount);
}

const RString& RBankTexts::operator[](int32_t i) const
{
    static const RString empty;
    const std::unique_ptr<RString>& text = texts[static_cast<size_t>(i)];
    return text ? *text : empty;
}

void RBankTexts::Set(int32_t i, const RString& text)
{
    std::unique_ptr<RString>& held = texts[static_cast<size_t>(i)];
    if (text.IsEmpty())
        held.reset();
    else if (held)
        *held = text;
    else
        held = std::make_unique<RString>(text);
}

void RMultiParameter::SetBankCount(int32_t count)
{
    bankCount = std::clamp(count, 1, kMaxBanks);
    ResizeBankTexts();
}

void RMultiParameter::UpdateIncrements()
{
    RDoubleValue& v = valueParameter.GetValue();
    double increment = (v.maximum - v.minimum) * (GUIFineControl ? 2.5e-5 : 2.5e-4);
    if (!(increment > 0.0))
        increment = 1.0;
    v.increment = increment;
    v.maximumIncrement = 10.0 * increment;
    v.stepCount = QuantizesSteps() ? stepCountParameter.GetValue().GetValue() : 0;
}

bool RMultiParameter::HasContent() const
{
    if (GUIEditorMode == 22 || mode == kMeter || !Name.IsEmpty() || dependents.GetCount() > 0)
        return true;
    for (const RParameterLink* link : links)
        if (link->enabled)
            return true;
    return false;
}

void RMultiParameter::OnLinksLoaded()
{
    RParameterLinkList::OnLinksLoaded();
    uint8_t flags = 0;
    if (mode == kTrigger && Randomizer)
        flags = RParameterFlags::kDiscrete;
    else
        for (const RParameterLink* link : links)
            if (link->enabled)
                if (const RParameter* target = link->GetTarget())
                    flags |=
                        target->ParameterFlagsA & (RParameterFlags::kFineSteps | RParameterFlags::kDiscrete);
    // A value read as steps, or a press, has no ramp between its steps: a host's write of it is
    // taken at once, never scheduled across the block.
    if (IsStepped())
        flags |= RParameterFlags::kDiscrete;
    valueParameter.ParameterFlagsA = static_cast<uint8_t>(
        (valueParameter.ParameterFlagsA & ~(RParameterFlags::kFineSteps | RParameterFlags::kDiscrete)) |
        flags);
}

void RMultiParameter::AttachLinks()
{
    RLockGuard guard(linkLock);
    OnLinksLoaded();
}

double RMultiParameter::OnSteps(double x, int32_t steps)
{
    return steps >= 2 ? std::nearbyint(x * (steps - 1)) / (steps - 1) : x;
}

int32_t RMultiParameter::StepOf(double x) const
{
    if (mode == kSwitch || mode == kTrigger)
        return x >= 0.5 ? 1 : 0;
    const int32_t n = stepCountParameter.GetValue().GetValue();
    if (!QuantizesSteps() || n < 2)
        return -1;
    return static_cast<int32_t>(std::nearbyint(x * (n - 1)));
}

int32_t RMultiParameter::GetPlayedStepCount()
{
    if (mode == kSwitch || mode == kTrigger)
        return 2;
    const int32_t n = stepCountParameter.GetValue().GetValue();
    if (QuantizesSteps() && n >= 2)
        return n;
    if (mode != kBanks || IsXYPad() || IsXYPartner())
        return 0;
    // As GetBankValue reads a link's interpolation.
    const bool interpolates = !GUIAllowSteppedContinous || (owner && owner->steppedMultiParametersContinuous) || n >= 2;
    RLockGuard guard(linkLock);
    for (const RParameterLink* link : links)
        if (interpolates && link->enabled && static_cast<const RMultiParameterLink*>(link)->bankInterpolate)
            return 0;
    return CyclicMode ? bankCount + 1 : bankCount;
}

void RMultiParameter::FollowValue(double value)
{
    if (mode != kTrigger) {
        rampPosition = value;
        return;
    }
    // A press is the ramp at its top, whichever value of the step pressed it; it reaches the
    // links at once, so that what the host sends after it in the same batch lands after the
    // draws. The next block puts the trigger back.
    rampPosition = StepOf(value);
    // Before the first block after a set-up the value is held where it is, as a state's is: a
    // host restoring its values after a load presses nothing.
    if (owner && owner->IsAwaitingFirstBlock())
        return;
    if (rampPosition >= 0.5)
        pressed.store(true, std::memory_order_relaxed);
}

bool RMultiParameter::SetValueAndProcessing(double value)
{
    RDoubleValue& v = valueParameter.GetValue();
    const double clamped = std::clamp(value, v.minimum, v.maximum);
    valueParameter.SetAppliedValue(clamped);
    if (clamped == v.GetValue())
        return false;
    v.SetValue(clamped);
    return true;
}

RMultiParameter* RMultiParameter::MultiAt(int32_t i) const
{
    if (!owner || i < 0 || i >= owner->multiParameters.GetCount())
        return nullptr;
    return AsMultiParameter(owner->multiParameters[i]);
}

void RMultiParameter::OnValueApplied(const RParameterEvent&)
{
    // A host's automation applied on the audio thread only tries the locks: while another
    // thread holds one, the next block propagates the value.
    const bool inBlock = RAudioPlugin::IsInAudioBlock();
    if (owner && owner->IsAwaitingFirstBlock()) {
        // The first block starts from the value, as from one loaded before the set-up: no
        // glide, no switch ramp, and a trigger's value is no press.
        StopAtValue();
        if (mode == kTrigger || !Propagate(false, true, !inBlock))
            PostValueChange();
        return;
    }
    Propagate(false, false, !inBlock);
    // The block decided at its start what moves; a value the automation applies later in it (a
    // host's point inside the block) glides from the sub-block it lands in.
    if (inBlock && owner && PrepareBlock())
        owner->NoteMultiParameterMoving();
}

void RMultiParameter::OnMemberChanged(const RParameterEvent&)
{
    UpdateControlStates();
}

void RMultiParameter::OnProcessingInputChanged(const RParameterEvent&)
{
    if (owner)
        UpdateProcessingFlag(*owner);
}

// ---- Propagation

bool RMultiParameter::IsXYPad() const
{
    return mode == kBanks && bankCount >= 3 && XYPad4Banks && owner &&
           index + 1 < owner->multiParameters.GetCount();
}

bool RMultiParameter::IsXYPartner() const
{
    const RMultiParameter* previous = index >= 1 ? MultiAt(index - 1) : nullptr;
    return previous && previous->IsXYPad();
}

bool RMultiParameter::QuantizesSteps() const
{
    return !(GUIAllowSteppedContinous && owner && owner->steppedMultiParametersContinuous);
}

bool RMultiParameter::PropagateValue(bool refresh, bool force)
{
    return Propagate(refresh, force, true);
}

bool RMultiParameter::Propagate(bool refresh, bool force, bool wait)
{
    if (suspended)
        return false;
    int32_t expected = 0;
    if (!propagationGuard.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        return false;
    RGuardRelease release{propagationGuard};
    if (mode == kMeter)
        return false;
    if (!GUIFuncDisabled && !enabledParameter.GetState())
        return false;
    // A target may be a module's Enabled: the module is set up and its host's chain rebuilt
    // under the root's locks, which go before the link locks, so that waits for the end of the
    // outermost propagation (after the dependents'), when no link lock is held any more.
    RStructureChangeDeferral deferral;

    const double processing = valueParameter.GetProcessingValue();
    if (IsXYPartner()) {
        MultiAt(index - 1)->Propagate(false, force, wait);
        currentValue = processing;
    } else {
        double v = 0.0;
        if (mode == kSwitch || mode == kTrigger) {
            v = mode == kTrigger || switchTimeParameter.GetParameterValue() > kMoved
                    ? rampPosition
                    : valueParameter.GetParameterValue();
        } else if (!force && std::fabs(currentValue - processing) >= kMoved &&
                   speedParameter.GetParameterValue() > kMoved) {
            v = currentValue;
        } else {
            currentValue = processing;
            v = processing;
        }
        if (QuantizesSteps())
            v = OnSteps(v, stepCountParameter.GetValue().GetValue());

        // The audio thread never waits: while another thread holds either lock this block
        // propagates nothing, and the next block, still unsettled, tries again.
        RLock* innerLock = owner ? &owner->GetInnerProcessingLock() : nullptr;
        if (!wait && innerLock && !innerLock->Lock(false)) {
            MarkRetry();
            return false;
        }
        RLockGuard inner(innerLock);
        if (!wait && innerLock)
            innerLock->Unlock();
        if (!wait && !linkLock.Lock(false)) {
            MarkRetry();
            return false;
        }
        RLockGuard listGuard(linkLock);
        if (!wait)
            linkLock.Unlock();
        retryPropagation.store(false, std::memory_order_relaxed);
        if (mode == kBanks && IsXYPad())
            PropagateXY();
        else if (mode == kBanks)
            PropagateBanks(v);
        else if (mode != kMeter)
            PropagateLinks(v);
    }

    if (refresh)
        valueParameter.Refresh(true, false, true);
    PostValueChange();
    // On the audio thread a dependent whose locks are busy is marked and propagates at a later
    // block (see PrepareBlock) instead of being waited for; while the list of dependents is
    // being changed elsewhere, this multi-parameter is marked and propagates again.
    const bool visited = dependents.ForEach(
        [&](int32_t dependent) {
            if (RMultiParameter* multi = MultiAt(dependent))
                multi->Propagate(false, false, wait);
        },
        wait);
    if (!visited)
        MarkRetry();
    return true;
}

void RMultiParameter::MarkRetry()
{
    retryPropagation.store(true, std::memory_order_relaxed);
    if (owner)
        owner->multiParameterRetry.store(true, std::memory_order_release);
}

void RMultiParameter::PostValueChange()
{
    valueParameter.QueuePendingChange();
}

void RMultiParameter::PropagateLinks(double v)
{
    const bool randomizing = mode == kTrigger && Randomizer;
    if (randomizing) {
        const double previous = previousTriggerLevel;
        previousTriggerLevel = v;
        // A whole-state store or load of this plug-in (or of the tree holding it) on this thread
        // fires nothing; one on another thread (a host's autosave) does not hold a press back.
        const bool wholeStateLoad = owner && (owner->InStateTransfer() || owner->GetRootPlugin()->InStateTransfer());
        if (wholeStateLoad || previous > 0.5 || !(v > 0.5))
            return;
    }
    const int32_t count = links.GetCount();
    for (int32_t i = 0; i < count; ++i)
        links[i]->UpdateExpressionInputs(*this);
    const RParameterLink* first = count > 0 ? links[0] : nullptr;
    for (int32_t i = 0; i < count && i < links.GetCount(); ++i)
        if (links[i]->enabled)
            Transferred(*links[i], links[i]->TransferUnipolar(randomizing ? UniformDraw() : v, first));
}

void RMultiParameter::Transferred(RParameterLink& link, bool changed)
{
    if (changed)
        TellHostOfWrite(link);
    // A target a worker is setting up takes the value once it is done: a later block sends it,
    // and the tree takes the work in only once it has.
    else if (link.held) {
        MarkRetry();
        if (owner)
            owner->GetRootPlugin()->treeValuesHeld.store(true, std::memory_order_release);
    }
}

double RMultiParameter::GetBankValue(const RMultiParameterLink& link, int32_t lower, double fraction,
                                     int32_t nearest) const
{
    const int32_t n = stepCountParameter.GetValue().GetValue();
    const bool interpolating =
        link.bankInterpolate &&
        (!GUIAllowSteppedContinous || (owner && owner->steppedMultiParametersContinuous) || n >= 2);
    auto bank = [&link](int32_t b) { return link.GetBankValue(b); };
    const int32_t last = RMultiParameterLink::kBankSlots - 1;
    double y = 0.0;
    if (CyclicMode) {
        if (interpolating) {
            const double a = bank(lower % bankCount);
            const double b = bank((lower + 1) % bankCount);
            y = a + (b - a) * fraction;
        } else {
            y = bank(nearest % bankCount);
        }
    } else {
        lower = std::clamp(lower, 0, last);
        if (interpolating)
            y = bank(lower) + (bank(std::min(lower + 1, last)) - bank(lower)) * fraction;
        else
            y = bank(std::clamp(nearest, 0, last));
    }
    if (BankValuePower != 1.0)
        y = std::pow(y, BankValuePower);
    if (link.shapeEnabled)
        y = const_cast<RMultiParameterLink&>(link).ApplyShape(y);
    return y;
}

double RMultiParameter::GetBankValueAt(const RMultiParameterLink& link, double position) const
{
    const double p = RValueMath::ClampUnit(position) * (CyclicMode ? bankCount : bankCount - 1);
    const double lower = std::trunc(p);
    return GetBankValue(link, static_cast<int32_t>(lower), p - lower,
                        static_cast<int32_t>(std::nearbyint(p)));
}

void RMultiParameter::PropagateBanks(double v)
{
    // One non-cyclic bank has no span: every position is that bank.
    const int32_t m = CyclicMode ? bankCount : bankCount - 1;
    const double p = RValueMath::ClampUnit(v) * m;
    const double lowerReal = std::trunc(p);
    const int32_t lower = static_cast<int32_t>(lowerReal);
    const double fraction = p - lowerReal;
    const int32_t nearest = static_cast<int32_t>(std::nearbyint(p));
    for (int32_t i = 0; i < links.GetCount(); ++i) {
        auto* link = static_cast<RMultiParameterLink*>(links[i]);
        if (!link->enabled)
            continue;
        double y = GetBankValue(*link, lower, fraction, nearest);
        // The shape is applied a second time here; stored projects were made with this sound.
        if (link->shapeEnabled)
            y = link->ApplyShape(y);
        Transferred(*link, link->SetTargetValue(y));
    }
}

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

void RMultiParameter::ComputeXYWeights(int32_t banks, double x, double y, double power, double* weights,
                                       double* positions)
{
    if (banks <= 0)
        return;
    if (banks == 4) {
        if (weights) {
            weights[0] = (1.0 - x) * (1.0 - y);
            weights[1] = x * (1.0 - y);
            weights[2] = (1.0 - x) * y;
            weights[3] = x * y;
        }
        if (positions) {
            const double corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
            std::copy(corners, corners + 8, positions);
        }
        return;
    }
    // Other counts lie on the circle inscribed in the pad, the first at the right, the angle
    // growing downwards; three points stand as a triangle with its tip at the top.
    const int32_t n = std::min(banks, kMaxBanks);
    const double step = n == 3 ? -2.0 * kPi / 3.0 : 2.0 * kPi / n;
    const double start = n == 3 ? -0.5 * kPi : 0.0;
    double px[kMaxBanks], py[kMaxBanks], e[kMaxBanks];
    FillLinearRampDouble(e, n, start, step);
    for (int32_t i = 0; i < n; ++i) {
        px[i] = std::cos(e[i]);
        py[i] = std::sin(e[i]);
    }
    VectorAddThenMultiplyDouble(px, px, n, 1.0, 0.5);
    VectorAddThenMultiplyDouble(py, py, n, 1.0, 0.5);
    if (positions)
        for (int32_t i = 0; i < n; ++i) {
            positions[2 * i] = px[i];
            positions[2 * i + 1] = py[i];
        }
    if (!weights)
        return;
    const auto near = [power](double value) { return std::abs(power - value) < 1e-10; };
    const bool squared = near(2.0);
    for (int32_t i = 0; i < n; ++i) {
        const double dx = px[i] - x, dy = py[i] - y;
        e[i] = squared ? dx * dx + dy * dy : std::sqrt(dx * dx + dy * dy);
    }
    if (near(3.0))
        VectorCubeDouble(e, e, n);
    else if (near(4.0))
        VectorFourthPowerDouble(e, e, n);
    else if (near(0.5))
        for (int32_t i = 0; i < n; ++i)
            e[i] = std::sqrt(e[i]);
    else if (!squared && !near(1.0))
        for (int32_t i = 0; i < n; ++i)
            e[i] = std::pow(e[i], power);
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        weights[i] = 1.0 / std::max(e[i], 1e-10);
        sum += weights[i];
    }
    const double scale = 1.0 / std::max(sum, 1e-10);
    for (int32_t i = 0; i < n; ++i)
        weights[i] *= scale;
}

void RMultiParameter::PropagateXY()
{
    double weights[kMaxBanks];
    const RMultiParameter* next = MultiAt(index + 1);
    const double x = valueParameter.GetProcessingValue();
    const double y = 1.0 - (next ? next->valueParameter.GetProcessingValue() : 0.0);
    ComputeXYWeights(bankCount, x, y, XYRatioPower, weights);
    for (int32_t i = 0; i < links.GetCount(); ++i) {
        auto* link = static_cast<RMultiParameterLink*>(links[i]);
        if (!link->enabled)
            continue;
        double sum = 0.0;
        for (int32_t b = 0; b < bankCount; ++b)
            sum += link->GetBankValue(b) * weights[b];
        if (BankValuePower != 1.0)
            sum = std::pow(sum, BankValuePower);
        if (link->shapeEnabled)
            sum = link->ApplyShape(sum);
        Transferred(*link, link->SetTargetValue(sum));
    }
}

double RMultiParameter::MapThroughFirstLink(double x)
{
    if (mode == kBanks || links.GetCount() == 0)
        return x;
    RParameterLink& first = *links[0];
    if (first.shapeEnabled)
        x = first.ApplyShape(x);
    double m = 2.0 * x - 1.0;
    if (first.invert)
        m = -m;
    return RValueMath::ClampUnit(first.MapRange(m, &first));
}

void RMultiParameter::PressRandomizer()
{
    // A hosted owner's locks after its root's pair, in the tree's order: the targets the press
    // moves and the events it runs at its end may take the root's (a module's set-up, the tree's
    // latency check), and an offline block waits for the owner's.
    RAudioPlugin* root = owner ? owner->GetRootPlugin() : nullptr;
    RLockGuard rootProcessing(root != owner ? &root->GetProcessingLock() : nullptr);
    RLockGuard rootParameters(root != owner ? &root->GetParameterLock() : nullptr);
    RLockGuard processing(owner ? &owner->GetProcessingLock() : nullptr);
    RLockGuard inner(owner ? &owner->GetInnerProcessingLock() : nullptr);
    SetValueAndProcessing(0.0);
    if (owner)
        owner->UndoStoreSettings(false);
    // Edits made by the press itself record no further undo step; the counter comes back down
    // even when a target throws, or undo would stay off for good.
    struct RUndoPause {
        RAudioPlugin* plugin;
        explicit RUndoPause(RAudioPlugin* p) : plugin(p)
        {
            if (plugin)
                ++plugin->undoBusy;
        }
        ~RUndoPause()
        {
            if (plugin)
                --plugin->undoBusy;
        }
    } pause(owner);
    previousTriggerLevel = 0.0;
    rampPosition = 1.0;
    if (ActLikeRandomizer) {
        SetValueAndProcessing(1.0);
        PropagateValue(false, false);
        previousTriggerLevel = 1.0;
        rampPosition = 0.0;
        SetValueAndProcessing(0.0);
        PropagateValue(false, false);
    } else {
        PropagateValue(false, false);
        previousTriggerLevel = 0.0;
        rampPosition = 0.0;
        SetValueAndProcessing(0.0);
    }
    // The targets' displays take their new values while the locks still hold the press whole.
    GetGlobalEventSender().ExecutePendingEvents();
}

// ---- Block path

void RMultiParameter::UpdateProcessingFlag(RAudioPlugin& plugin)
{
    bool need = false;
    for (RBlockMultiParameter* entry : plugin.multiParameters) {
        const RMultiParameter* multi = AsMultiParameter(entry);
        if (!multi) {
            need = true;  // another kind decides for itself in PrepareBlock
            break;
        }
        if (multi->GetLinkCount() == 0)
            continue;
        const int32_t m = multi->mode;
        if (((m == kNormal || m == kBanks) && multi->speedParameter.GetParameterValue() > kMoved) ||
            (m == kSwitch && multi->switchTimeParameter.GetParameterValue() > kMoved) || m == kTrigger ||
            m == kMeter) {
            need = true;
            break;
        }
    }
    plugin.multiParametersNeedProcessing = need;
}

void RMultiParameter::PutTriggerBack()
{
    ramping = true;
    rampDirection = -1.0;
    SetValueAndProcessing(0.0);
    // The press is over; a host that saw the value rise sees it fall back.
    if (owner)
        owner->MarkUnreportedChange(valueParameter.hostIndex);
}

void RMultiParameter::SyncToValue()
{
    // A press under way is over, as its ramp's end would have made it: the trigger back at 0
    // (unless something else, a load, has set the value since).
    const bool underWay = pressed.exchange(false, std::memory_order_relaxed) || ramping;
    if (mode == kTrigger && underWay && valueParameter.GetProcessingValue() >= 0.5 &&
        SetValueAndProcessing(0.0) && owner)
        owner->MarkUnreportedChange(valueParameter.hostIndex);
    StopAtValue();
    UpdateIncrements();
}

void RMultiParameter::StopAtValue()
{
    const double processing = valueParameter.GetProcessingValue();
    currentValue = processing;
    ramping = false;
    rampPosition = processing >= 0.5 ? 1.0 : 0.0;
    // A trigger rests at its level: no later propagation of it is a rise (a value held as a
    // state's), and after a press that a set-up put back the next press is one.
    previousTriggerLevel = rampPosition;
}

int32_t RMultiParameter::ResumeAndSync()
{
    suspended = false;
    SyncToValue();
    return QuantizesSteps() ? stepCountParameter.GetValue().GetValue() : 0;
}

bool RMultiParameter::HasUnsentValue() const
{
    if (suspended || mode == kMeter || mode == kTrigger)
        return false;
    if (retryPropagation.load(std::memory_order_relaxed))
        return true;
    const double processing = valueParameter.GetProcessingValue();
    if (mode == kSwitch)
        return ramping || (rampPosition >= 0.5) != (processing >= 0.5);
    return std::fabs(currentValue - processing) >= kMoved;
}

void RMultiParameter::Setup(RAudioPlugin& plugin)
{
    if (plugin.multiParameters.GetCount() > 0 && plugin.multiParameters[0] == this)
        UpdateProcessingFlag(plugin);
    // The sync ends a glide or a switch ramp where the value is; no later block sees anything
    // left to do, so a value written just before a set-up (a host's automation met by a
    // transport change) reaches the targets here or never. A trigger's press is an event, not
    // a value the targets hold: it is not fired by a set-up.
    const bool unsent = HasUnsentValue();
    SyncToValue();
    if (unsent)
        PropagateValue(false, true);
}

bool RMultiParameter::PrepareBlock()
{
    if (retryPropagation.load(std::memory_order_relaxed) && !suspended)
        return true;
    const double processing = valueParameter.GetProcessingValue();
    if (mode == kSwitch || mode == kTrigger) {
        const bool high = ramping ? rampDirection > 0.0 : rampPosition >= 0.5;
        // A press taken at once is at its top: the value goes back to 0 and the ramp falls, as
        // at the top of a ramp.
        if (mode == kTrigger && !ramping && pressed.exchange(false, std::memory_order_relaxed) &&
            rampPosition >= 0.5) {
            PutTriggerBack();
            return !suspended;
        }
        if ((processing < 0.5) == high) {
            ramping = true;
            const bool up = valueParameter.GetParameterValue() >= 0.5;
            rampDirection = up ? 1.0 : -1.0;
            SetValueAndProcessing(up ? 1.0 : 0.0);
        }
        return ramping && !suspended;
    }
    if (mode == kNormal || mode == kBanks) {
        if (std::fabs(currentValue - processing) < kMoved)
            return false;
        // A glide that stays on one step sends its targets nothing new: it ends here, and the
        // block runs as one with nothing moving would.
        if (OnOneStep(currentValue, processing)) {
            currentValue = processing;
            return false;
        }
        return true;
    }
    return false;
}

bool RMultiParameter::OnOneStep(double a, double b) const
{
    const int32_t step = StepOf(a);
    return step >= 0 && step == StepOf(b);
}

void RMultiParameter::ProcessBlock(int32_t samples)
{
    if (suspended || mode == kMeter)
        return;
    const double rate = owner ? owner->internalSampleRate : 44100.0;
    const bool retry = retryPropagation.load(std::memory_order_relaxed);
    if (ramping) {
        // Tried only: a ramp step waits for the next block while another thread holds the links.
        if (!linkLock.Lock(false))
            return;
        RLockGuard guard(linkLock);
        linkLock.Unlock();
        rampPosition +=
            samples * rampDirection / std::max(rate * switchTimeParameter.GetParameterValue(), 1e-10);
        if (!(rampPosition >= 0.0)) {
            rampPosition = 0.0;
            ramping = false;
        } else if (rampPosition > 1.0) {
            rampPosition = 1.0;
            if (mode == kTrigger)
                PutTriggerBack();
            else
                ramping = false;
        }
    } else {
        if ((mode == kSwitch || mode == kTrigger) && !retry)
            return;
        const double processing = valueParameter.GetProcessingValue();
        if (std::fabs(currentValue - processing) < kMoved && !retry)
            return;
        const double speed = speedParameter.GetParameterValue();
        if (speed > kMoved) {
            const double step = samples / (speed * rate);
            currentValue += std::clamp(processing - currentValue, -step, step);
        }
    }
    if (!Propagate(false, false, false))
        PostValueChange();
}

void RMultiParameter::ProcessMeter(int32_t)
{
    if (suspended || mode != kMeter)
        return;
    RParameterLink* source = nullptr;
    for (RParameterLink* link : links)
        if (link->enabled) {
            source = link;
            break;
        }
    if (!source)
        return;
    // Never waited for on the audio thread: while the expression is rebuilt the meter holds.
    if (!source->expressionLock.Lock(false))
        return;
    RLockGuard guard(source->expressionLock);  // re-entrant: held until the end
    source->expressionLock.Unlock();
    source->UpdateExpressionInputs(*this);
    const bool expression = source->expressionEnabled && source->compiled && !source->compiled->IsIdentity();
    const RParameter* target = source->GetTarget();
    double s = target ? target->GetNormalizedValue() : 0.0;
    if (expression && !source->expressionPostProcess)
        s = RValueMath::ClampUnit(source->compiled->Evaluate(s));
    const double base = source->value.GetAppliedValue();
    const double top = source->maxValue.GetAppliedValue();
    // An empty window has no position inside it: the meter reads 0.
    s = top != base ? RValueMath::ClampUnit((s - base) / (top - base)) : 0.0;
    if (expression && source->expressionPostProcess)
        s = RValueMath::ClampUnit(source->compiled->Evaluate(s));
    // A still meter posts nothing, so an editor showing it has nothing to repaint.
    if (SetValueAndProcessing(s) || meterChangeUnposted)
        meterChangeUnposted = !valueParameter.TryQueuePendingChange();
}
