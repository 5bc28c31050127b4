/*
 * Carries one control value to the parameters linked to it, and keeps, loads and publishes those
 * links. Before a Transfer, UpdateExpressionInputs has to refresh what the expressions read;
 * Transfer then hands the source to each enabled link, which reshapes it and writes to its target.
 * Expressions are compiled aside and swapped in under expressionLock, and a transfer that finds
 * this lock taken skips its link instead of waiting. linkLock covers a list's links, and loading
 * takes the owner's host-list lock before it. Forwarding parameters present the members of a link
 * as parameters of their own.
 */
#include "plugin/links/RParameterLink.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "io/RPresetable.h"
#include "core/RReentryHold.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RBlockModulation.h"
#include "plugin/RStoreKey.h"
#include "plugin/links/RDependentList.h"

namespace {

// A member of a link: range 0 to 1, fine steps, registered without an owner plug-in.
void SetupMember(RRealParameter& member, const char* memberName, double initial)
{
    RDoubleValue& v = member.GetValue();
    v.SetRange(0.0, 1.0);
    v.increment = 2.5e-4;
    v.maximumIncrement = 0.0025;
    v.SetDefault(initial);
    v.SetValue(initial);
    member.Setup(nullptr, RString::Literal(memberName), RString::Literal(memberName), RString());
}

RBlockMultiParameter* MultiParameter(RAudioPlugin* owner, int32_t index)
{
    if (!owner || index < 0 || index >= owner->multiParameters.GetCount())
        return nullptr;
    return owner->multiParameters[index];
}

void ChangeDependent(RAudioPlugin* owner, int32_t multiIndex, int32_t source, bool add)
{
    RBlockMultiParameter* multi = MultiParameter(owner, multiIndex);
    RDependentList* dependents = multi ? multi->GetDependents() : nullptr;
    if (!dependents)
        return;
    if (add)
        dependents->AddDependent(source);
    else
        dependents->RemoveDependent(source);
}

}  // namespace

// ---- RLinkMember

RParameter* RLinkMember::GetTargetParameter() const
{
    return link ? link->GetTarget() : nullptr;
}

RLock* RLinkMember::GetLinkLock() const
{
    return link && takesListLock ? link->lock : nullptr;
}

// ---- RCompiledLinkExpression

void RCompiledLinkExpression::Reset()
{
    // The text field is left alone. After a failed parse it still equals the link's expression,
    // and that makes CompileExpression return early.
    root.reset();
    identity = true;
    variables.Clear();
    references.SetCount(0);
    references.Resize(0);
}

// Builds a tree over bound variables: x for the input, p1 for the target of the first link, mp1
// for the first multi-parameter. The tree reads them by address, so new input values need storing
// but no new parse.
void RCompiledLinkExpression::Build(const RString& source)
{
    RString lowered = source;
    int32_t first = 0, last = lowered.GetLength();
    while (first < last && lowered[first] <= 32)
        ++first;
    while (last > first && lowered[last - 1] <= 32)
        --last;
    lowered = lowered.Mid(first, last - first);
    lowered.MakeLower();

    Reset();
    text = source;
    // A bare x, in either case and with blanks around it, stays an identity without a tree.
    if (lowered.GetLength() == 1 && lowered[0] == u'x')
        return;
    identity = false;
    x = 0.0;

    const int32_t length = lowered.GetLength();
    for (int32_t p = 0; p < length; ++p)
    {
        // A p inside a word counts too: exp(x) adds a variable p with index -1, whose value stays
        // 0.
        if (lowered[p] != u'p')
            continue;
        // Up to four characters after the p: an optional "-" and digits.
        int32_t consumed = 0, number = 0;
        bool negative = false;
        while (consumed < 4 && p + 1 + consumed < length)
        {
            const char16_t c = lowered[p + 1 + consumed];
            if (c == u'-' && consumed == 0)
                negative = true;
            else if (c >= u'0' && c <= u'9')
                number = number * 10 + (c - u'0');
            else
                break;
            ++consumed;
        }
        // In mp2 the m makes multi 1, the 2 gives index 1, and the variable starts at the m with
        // length 3. A missing, zero or negative number gives an index below 0, which reads as 0
        // later.
        const int32_t multi = p > 0 && lowered[p - 1] == u'm' ? 1 : 0;
        const int32_t index = consumed > 0 ? (negative ? -number : number) - 1 : -1;
        bool known = false;
        for (const RReference& reference : references)
            known = known || (reference.index == index && reference.multi == multi);
        if (!known)
            references.Add(RReference{p - multi, 1 + consumed + multi, index, multi, 0.0});
        p += consumed;
    }

    // Binding waits until references is complete, because adding to it could move the values whose
    // addresses are bound here.
    variables.Reserve(references.GetCount() + 1);
    variables.AddBoundVariable(RString::Literal("x"), &x);
    for (const RReference& reference : references)
        variables.AddBoundVariable(lowered.Mid(reference.start, reference.length), &reference.value);
    try
    {
        root = ParseExpression(lowered, variables);
    }
    catch (const RException&)
    {
        // A text that does not parse passes values unchanged; it is not parsed again until it
        // changes.
        Reset();
    }
}

// ---- RParameterLink

RParameterLink::RParameterLink(RAudioPlugin* owner) : owner(owner)
{
    SetupMember(value, "Value", 0.0);
    SetupMember(maxValue, "MaxValue", 1.0);
    SetupMember(range, "Range", 1.0);
    value.link = this;
    // Lets the value member hand out the list's lock through GetLinkLock once a list has set it.
    value.takesListLock = true;
    maxValue.link = this;
}

// A new shape is the straight line from 0 to 1. Rebuild has to follow a change of the curve, as it
// also does after a load.
RLinkShape::RLinkShape()
{
    curve.ResetToLine(0.0, 1.0);
    Rebuild();
}

REnvelope& RParameterLink::EditShape()
{
    if (!shape)
        shape = std::make_unique<RLinkShape>();
    return shape->curve;
}

void RParameterLink::RebuildShape()
{
    if (shape)
        shape->Rebuild();
}

RParameter* RParameterLink::GetTarget() const
{
    if (!owner || targetIndex < 0 || targetIndex >= owner->GetHostParameterCount())
        return nullptr;
    return owner->GetHostParameter(targetIndex)->parameter;
}

// True says only that there is a name. Without an owner targetIndex becomes -1 and GetTarget gives
// null, yet the link still loads its settings.
bool RParameterLink::ResolveTarget()
{
    if (parameterName.IsEmpty())
    {
        enabled = false;
        targetIndex = 0;
        return false;
    }
    targetIndex = owner ? owner->FindParameterByStoredName(parameterName, &parameterName) : -1;
    return true;
}

void RParameterLink::Store(const RStorer& storer)
{
    StoreKey<bool>(storer, "ParameterEnabled", enabled, true);
    const RAttributeKey nameKey(RString::Literal("ParameterName"));
    if (storer.IsStoring())
    {
        RVariant stored;
        stored.SetString(parameterName);
        storer.element->SetAttribute(nameKey, stored);
    }
    else
    {
        const RAttributeNode* node = storer.element->FindAttribute(nameKey);
        parameterName = node ? node->GetValue().GetString() : RString();
        // A link without a name loads nothing further from its element: value, range, shape and
        // expression stay as they were.
        if (!ResolveTarget())
        {
            if (expressionEnabled)
                CompileExpression(false);
            return;
        }
    }
    StoreKey<RString>(storer, "Name", name, RString());
    value.StoreValue(storer, RString::Literal("Value"), 0.5);
    maxValue.StoreValue(storer, RString::Literal("MaxValue"), 1.0);
    range.StoreValue(storer, RString::Literal("Range"), 1.0);
    if (storer.IsStoring())
    {
        RVariant stored;
        stored.SetInt32(rangeMode);
        storer.element->SetAttribute(RAttributeKey(RString::Literal("FullRange")), stored);
    }
    else
    {
        StoreKey<int32_t>(storer, "FullRange", rangeMode, 0);
    }
    StoreKey<bool>(storer, "Invert", invert, false);
    StoreKey<bool>(storer, "UseFirstRange", useFirstRange, false);
    StoreKey<bool>(storer, "ParameterExpressionEnabled", expressionEnabled, false);
    StoreKey<bool>(storer, "ParameterExpressionPostProcess", expressionPostProcess, false);
    const RString identity = RString::Literal("x");
    // An expression equal to x is left out when saving. Loading reads the key in either case, with
    // x as the default.
    if (storer.IsLoading() || !IsSameExpressionText(expression, identity))
        StoreKey<RString>(storer, "ParameterExpression", expression, identity);

    if (storer.IsStoring())
    {
        StoreKey<bool>(storer, "ShapeEnabled", shapeEnabled, false);
        // The curve is saved just for an enabled shape. A link that has none yet writes a fresh
        // straight line, so that the load finds its element.
        if (shapeEnabled)
        {
            const RStorer shapeStorer = storer.With(storer.element->GetOrAddSubItem(RString::Literal("Shape")));
            if (shape)
                shape->curve.Store(shapeStorer, false);
            else
                RLinkShape().curve.Store(shapeStorer, false);
        }
    }
    else if (RXmlElement* shapeElement = storer.element->FindSubItem(RString::Literal("Shape")))
    {
        StoreKey<bool>(storer, "ShapeEnabled", shapeEnabled, false);
        if (shapeEnabled)
        {
            EditShape().Store(storer.With(shapeElement), true);
            RebuildShape();
        }
    }
    if (storer.IsLoading() && expressionEnabled)
        CompileExpression(false);
}

void RParameterLink::StoreWithBackup(const RStorer& storer)
{
    Store(storer);
    StoreKey<double>(storer, "ValueBackup", backupValue, -1.0);
}

// Pass locked as true when the caller already holds expressionLock. Parsing runs inside the lock,
// so in the meantime UpdateExpressionInputs and TryApplyExpression give up their attempts.
void RParameterLink::CompileExpression(bool locked)
{
    RLockGuard guard(locked ? nullptr : &expressionLock);
    if (compiled && IsSameExpressionText(compiled->text, expression))
        return;
    // Built completely before the link sees it.
    auto built = std::make_unique<RCompiledLinkExpression>();
    built->Build(expression);
    compiled = std::move(built);
}

// Works from the expression as compiled now. Dependents must be removed before a new text is
// compiled, or the indices named by the old one stay registered.
void RParameterLink::RegisterExpressionDependencies(int32_t source, bool add)
{
    RLockGuard guard(expressionLock);
    if (!compiled || compiled->IsIdentity())
        return;
    for (const RCompiledLinkExpression::RReference& reference : compiled->references)
        if (reference.multi)
            ChangeDependent(owner, reference.index, source, add);
    if (owner && !parameterName.IsEmpty())
        ChangeDependent(owner, owner->FindParameterByStoredName(parameterName, nullptr), source, add);
}

void RParameterLink::UpdateExpressionInputs(const RParameterLinkList& list)
{
    if (!enabled || !expressionEnabled)
        return;
    // Also on the audio thread: while the expression is being rebuilt its inputs keep their
    // values until the next propagation.
    if (!expressionLock.Lock(false))
        return;
    if (compiled && !compiled->IsIdentity())
        for (RCompiledLinkExpression::RReference& reference : compiled->references)
        {
            // Starting from 0 makes a reference to a missing link, target or multi-parameter read
            // as 0 instead of keeping its last value.
            reference.value = 0.0;
            if (!reference.multi)
            {
                if (reference.index >= 0 && reference.index < list.GetLinkCount())
                    if (RParameter* target = list.GetLink(reference.index)->GetTarget())
                        reference.value = target->GetNormalizedValue();
            }
            else if (RBlockMultiParameter* multi = MultiParameter(owner, reference.index))
            {
                reference.value = multi->GetLinkValue();
            }
        }
    // The lock was taken by hand, so a return added above would leave it held.
    expressionLock.Unlock();
}

double RParameterLink::ApplyExpression(double input)
{
    RLockGuard guard(expressionLock);
    return ExpressionLocked(input);
}

// The caller must hold expressionLock, since CompileExpression could otherwise replace the
// compiled expression during the evaluation.
double RParameterLink::ExpressionLocked(double input)
{
    if (!expressionEnabled || !compiled || compiled->IsIdentity())
        return input;
    return compiled->Evaluate(input);
}

// Fails with value untouched when the lock is taken, even if the expression is switched off. On
// success the result is clamped, which ApplyExpression leaves to its caller.
bool RParameterLink::TryApplyExpression(double& value)
{
    if (!expressionLock.Lock(false))
        return false;
    value = RValueMath::ClampUnit(ExpressionLocked(value));
    expressionLock.Unlock();
    return true;
}

// Places m, from -1 to 1, in the range set by the link's own members, or by the first link's when
// useFirstRange is on. The examples below take h as 0.8.
double RParameterLink::MapRange(double m, const RParameterLink* first) const
{
    const RParameterLink& from = useFirstRange && first && first != this ? *first : *this;
    const double h = from.value.GetParameterValue();
    const double n = from.range.GetParameterValue();
    const double u = (m + 1.0) * 0.5;
    double result = h;
    switch (from.rangeMode)
    {
    case 0:
        // Equal swing to both sides, cut at the nearer end: with n 1 it is 0.2, so the result runs
        // from 0.6 to 1.
        result = h + m * std::min({h, 1.0 - h, n * 0.5});
        break;
    case 1:
        // Keeps the full width and moves the centre instead: n 0.6 puts the centre at 0.7, and the
        // result runs from 0.4 to 1.
        result = std::max(n * 0.5, std::min(h, 1.0 - n * 0.5)) + m * n * 0.5;
        break;
    case 2:
        // Upwards from h: of n 0.5 just 0.2 fits, giving 0.8 to 1.
        result = h + u * std::min(n, 1.0 - h);
        break;
    case 3:
        // Downwards from h: n 0.5 gives 0.8 at m -1 and 0.3 at m 1.
        result = h - u * std::min(n, h);
        break;
    case 4:
        // Runs from h to maxValue and ignores n; a maxValue below h reverses the direction.
        result = h + u * (from.maxValue.GetParameterValue() - h);
        break;
    default:
        break;
    }
    return RValueMath::ClampUnit(result);
}

// held is renewed on each call and tells afterwards whether the target was left alone because its
// plug-in is held for preparation.
bool RParameterLink::SetTargetValue(double target)
{
    RParameter* parameter = GetTarget();
    held = parameter && RAudioPlugin::IsHeldForPreparation(parameter->GetOwner());
    if (!parameter || held || !parameter->SetNormalizedValue(target))
        return false;
    parameter->ApplyNormalizedValue(target);
    // Before its plug-in's first block the target starts at its value, as set-up starts it.
    if (const RAudioPlugin* plugin = parameter->GetOwner(); plugin && plugin->IsAwaitingFirstBlock())
        parameter->ApplyImmediately();
    return true;
}

// The order is shape, expression, inversion, range; expressionPostProcess moves the expression
// behind the range, where it works on the target value. w 0.75 becomes m 0.5, or -0.5 inverted,
// which range mode 0 with h 0.5 and n 1 turns into 0.25.
bool RParameterLink::TransferUnipolar(double w, const RParameterLink* first)
{
    w = RValueMath::ClampUnit(w);
    if (shapeEnabled)
        w = ApplyShape(w);
    // An expression being rebuilt on another thread is not waited for: the target stays where
    // it is until the next propagation.
    if (!expressionPostProcess && !TryApplyExpression(w))
        return false;
    double m = 2.0 * w - 1.0;
    if (invert)
        m = -m;
    double v = MapRange(m, first);
    if (expressionPostProcess && !TryApplyExpression(v))
        return false;
    return SetTargetValue(v);
}

// Applies shape, inversion and range, but no expression. A NaN counts as 0. The shape works on 0
// to 1, so n 0.5 is looked up at 0.75 and the result is stretched back to -1 to 1.
bool RParameterLink::TransferBipolar(double n, const RParameterLink* first)
{
    n = std::isnan(n) ? 0.0 : std::max(-1.0, std::min(1.0, n));
    if (shapeEnabled)
        n = 2.0 * ApplyShape(0.5 + 0.5 * n) - 1.0;
    if (invert)
        n = -n;
    return SetTargetValue(MapRange(n, first));
}

// ---- RForwardingParameter

template <typename Result, typename Call>
Result RForwardingParameter::Forward(std::atomic<int32_t>& flag, Result fallback, Call call) const
{
    // A target that leads back to this parameter finds the flag held and gets the fallback, which
    // ends the circle. Value calls and text calls have separate flags, so neither kind blocks the
    // other.
    RReentryHold hold(flag);
    if (!hold.IsHeld())
        return fallback;
    RLock* forward = GetLock();
    if (forward && !forward->Lock(!TryLockOnly()))
        return fallback;
    // Looked up under the lock and used before its release, because the target may belong to a
    // link that another thread could remove.
    RParameter* target = GetTarget();
    Result result = fallback;
    try
    {
        if (target)
            result = call(*target);
    }
    catch (...)
    {
        // No guard object holds this lock, so an exception from the target has to release it here.
        if (forward)
            forward->Unlock();
        throw;
    }
    if (forward)
        forward->Unlock();
    return result;
}

void RForwardingParameter::ApplyNormalizedValue(double normalized)
{
    Forward(valueFlag, 0, [&](RParameter& target) {
        target.ApplyNormalizedValue(normalized);
        return 0;
    });
    // Comes after the lock is released, and also when the target could not be reached.
    NotifyValueChanged();
}

bool RForwardingParameter::SetNormalizedValue(double normalized)
{
    const bool changed =
        Forward(valueFlag, false, [&](RParameter& target) { return target.SetNormalizedValue(normalized); });
    // An unreached target counts as unchanged through the fallback, so nothing is queued for it.
    if (changed)
        QueuePendingChange(normalized);
    return changed;
}

double RForwardingParameter::GetAppliedNormalizedValue() const
{
    return Forward(valueFlag, 0.0, [](RParameter& target) { return target.GetAppliedNormalizedValue(); });
}

double RForwardingParameter::GetNormalizedValue() const
{
    return Forward(valueFlag, 0.0, [](RParameter& target) { return target.GetNormalizedValue(); });
}

void RForwardingParameter::ApplyImmediately()
{
    Forward(valueFlag, 0, [](RParameter& target) {
        target.ApplyImmediately();
        return 0;
    });
}

void RForwardingParameter::ResetRamp()
{
    Forward(valueFlag, 0, [](RParameter& target) {
        target.ResetRamp();
        return 0;
    });
}

double RForwardingParameter::GetDefaultNormalizedValue() const
{
    return Forward(valueFlag, 0.0, [](RParameter& target) { return target.GetDefaultNormalizedValue(); });
}

void RForwardingParameter::ClampValue()
{
    Forward(valueFlag, 0, [](RParameter& target) {
        target.ClampValue();
        return 0;
    });
}

bool RForwardingParameter::ApplyGainFactor(double factor)
{
    return Forward(valueFlag, false, [&](RParameter& target) { return target.ApplyGainFactor(factor); });
}

RString RForwardingParameter::GetValueText() const
{
    return Forward(textFlag, RString(), [](RParameter& target) { return target.GetValueText(); });
}

RString RForwardingParameter::GetValueTextOf(double normalized) const
{
    return Forward(textFlag, RString(), [&](RParameter& target) { return target.GetValueTextOf(normalized); });
}

double RForwardingParameter::ParseNormalizedValue(const RString& text) const
{
    return Forward(textFlag, 0.0, [&](RParameter& target) { return target.ParseNormalizedValue(text); });
}

// Finds the link by position on each call, so the parameter can outlast the link. A position past
// the end of the list gives null, and Forward then returns its fallback.
RParameter* RLinkRangeParameter::GetTarget() const
{
    if (!list || link >= list->GetLinkCount())
        return nullptr;
    RParameterLink* target = list->GetLink(link);
    switch (member)
    {
    case 0:
        return &target->value;
    case 1:
        return &target->maxValue;
    default:
        return &target->range;
    }
}

// ---- RParameterLinkList

RParameterLinkList::RParameterLinkList(RAudioPlugin* owner) : owner(owner)
{
    CreateRangeParameters();
}

RParameterLinkList::~RParameterLinkList()
{
    // The range parameters point into the links: they go first.
    rangeParameters.reset();
    links.Clear();
}

// Takes no lock itself: AttachLinks and StoreWholeList hold linkLock around it.
void RParameterLinkList::OnLinksLoaded()
{
    for (RParameterLink* link : links)
    {
        link->owner = owner;
        link->lock = &linkLock;
    }
}

void RParameterLinkList::AttachLinks()
{
    RLockGuard guard(linkLock);
    RParameterLinkList::OnLinksLoaded();
}

RParameterLink* RParameterLinkList::AddLink()
{
    auto link = CreateLink();
    link->lock = &linkLock;
    links.Append(link.get());
    // A modulator switched on before its first link starts running with it.
    if (owner)
        owner->UpdateModulatorsActive();
    return link.release();
}

void RParameterLinkList::ClearLinks()
{
    links.Clear();
}

// Locked in this name means that the method takes linkLock itself, whereas ExpressionLocked
// expects its caller to hold the lock.
void RParameterLinkList::ClearLinksLocked()
{
    RLockGuard guard(linkLock);
    links.Clear();
}

bool RParameterLinkList::SavePreset(RXmlElement& element, RString& name, bool skipAsking)
{
    // The name prompt every preset target shares.
    struct RNamePrompt : RPresetable
    {
        bool LoadPreset(RXmlElement&) override { return false; }
    } prompt;
    if (!prompt.AskNewPresetName(element, name, skipAsking))
        return false;
    StoreLinks(RStorer{1, &element});
    return true;
}

bool RParameterLinkList::LoadPreset(RXmlElement& element)
{
    const bool loaded = RunGuarded("LoadPreset", [&] {
        // Names looked up during the load may land in the replacement log: it is shown after.
        RLockGuard guard(owner ? &owner->GetParameterLock() : nullptr);
        StoreLinks(RStorer{0, &element});
    });
    // Runs after the lambda has released the parameter lock, and also when the load failed.
    if (owner)
        RAudioPlugin::ReportReplacementLog(owner, true, nullptr);
    return loaded;
}

// Renews the flag by asking the outermost hosting plug-in. The range parameters themselves stay
// until CreateRangeParameters next compares the flag with them.
void RParameterLinkList::CheckRangeParametersInUse()
{
    if (!parameterRangesEnabled || !rangeParameters || !owner)
        return;
    RAudioPlugin* root = owner;
    while (root->GetHostingPlugin())
        root = static_cast<RAudioPlugin*>(root->GetHostingPlugin());
    parameterRangesEnabled = false;
    for (int32_t i = 0; i < kRangeLinkCount * 3; ++i)
        if (root->IsParameterLinked(&rangeParameters[i]))
        {
            parameterRangesEnabled = true;
            return;
        }
}

// Returns true when the set was created or removed. A set that already matches is left alone, so
// pointers into it stay valid.
bool RParameterLinkList::CreateRangeParameters()
{
    const bool wanted = parameterRangesEnabled || LoadPluginOptions().acm != 0;
    if (wanted == (rangeParameters != nullptr))
        return false;
    if (!wanted)
    {
        rangeParameters.reset();  // in reverse order: last group first, Range before Value
        return true;
    }
    static const char* const kMemberNames[] = {"Value", "MaxValue", "Range"};
    rangeParameters = std::make_unique<RLinkRangeParameter[]>(kRangeLinkCount * 3);
    for (int32_t n = 0; n < kRangeLinkCount; ++n)
        for (int32_t m = 0; m < 3; ++m)
        {
            // m has to match the cases in RLinkRangeParameter::GetTarget. n 1 with m 2 is slot 5,
            // named Parameter 2 Range.
            RLinkRangeParameter& parameter = rangeParameters[n * 3 + m];
            parameter.ownName = RString("Parameter ") + RString::FromInteger(n + 1) + RString(" ") +
                                RString(kMemberNames[m]);
            parameter.Register(nullptr, parameter.ownName, parameter.ownName, RString());
            parameter.list = this;
            parameter.forwardLock = &linkLock;
            parameter.link = n;
            parameter.member = m;
            // From the fifth link on, the parameters lose the public flag.
            if (n > 3)
            {
                parameter.hostOrderKey = 120000;
                parameter.ParameterFlagsA &= ~RParameterFlags::kPublic;
            }
        }
    return true;
}

RLinkRangeParameter* RParameterLinkList::GetRangeParameter(int32_t link, int32_t member) const
{
    if (!rangeParameters || link < 0 || link >= kRangeLinkCount || member < 0 || member > 2)
        return nullptr;
    return &rangeParameters[link * 3 + member];
}

void RParameterLinkList::UpdateExpressionInputs()
{
    for (RParameterLink* link : links)
        link->UpdateExpressionInputs(*this);
}

void RParameterLinkList::Transfer(double source, bool (RParameterLink::*transfer)(double, const RParameterLink*))
{
    // The first link lends its range through useFirstRange even when it is disabled itself.
    const RParameterLink* first = links.GetCount() > 0 ? links[0] : nullptr;
    for (RParameterLink* link : links)
        if (link->enabled)
            (link->*transfer)(source, first);
}

void RParameterLinkList::StoreLinkList(const RStorer& storer, bool withBackup)
{
    if (storer.IsStoring())
    {
        // Each save makes fresh children: exactly one per link, never reused ones.
        for (RParameterLink* link : links)
        {
            auto* child = new RXmlElement("Parameter", storer.element);
            withBackup ? link->StoreWithBackup(storer.With(child)) : link->Store(storer.With(child));
        }
        return;
    }
    links.Clear();
    RSubItemIterator children(storer.element, "Parameter");
    while (children.Next())
    {
        // The link gets its lock before it loads. If loading throws, this link is freed, while
        // those already appended stay in the list.
        auto link = CreateLink();
        link->lock = &linkLock;
        withBackup ? link->StoreWithBackup(storer.With(children.GetCurrent()))
                   : link->Store(storer.With(children.GetCurrent()));
        links.Append(link.release());
    }
}

void RParameterLinkList::StoreLinks(const RStorer& storer)
{
    StoreWholeList(storer, true);
}

// Saving takes neither lock here; loading holds both until OnLinksLoaded has given the new links
// their owner and lock.
void RParameterLinkList::StoreWholeList(const RStorer& storer, bool withBackup)
{
    if (storer.IsStoring())
    {
        StoreLinkList(storer, withBackup);
        return;
    }
    // The owner's host-list lock first, in the order every holder takes the two: a loaded link
    // resolves its target by name under it.
    RLockGuard listGuard(owner ? &owner->GetHostListLock() : nullptr);
    RLockGuard guard(linkLock);
    StoreLinkList(storer, withBackup);
    OnLinksLoaded();
}

// ---- RDependentList

bool RDependentList::AddDependent(int32_t index)
{
    RLockGuard guard(lock);
    // An index is listed once however often it is added, so a single RemoveDependent takes it out.
    for (int32_t present : indices)
        if (present == index)
            return false;
    indices.Add(index);
    return true;
}

bool RDependentList::RemoveDependent(int32_t index)
{
    RLockGuard guard(lock);
    for (int32_t i = 0; i < indices.GetCount(); ++i)
        if (indices[i] == index)
        {
            // The last entry fills the gap, which spares moving the rest but changes the order:
            // removing 4 from 4, 7, 9 leaves 9, 7.
            const int32_t last = indices.GetCount() - 1;
            indices[i] = indices[last];
            indices.RemoveAt(last, true);
            return true;
        }
    return false;
}

void RDependentList::ClearDependents()
{
    RLockGuard guard(lock);
    indices.SetCount(0);
    indices.Resize(0);
}

int32_t RDependentList::GetCount() const
{
    RLockGuard guard(lock);
    return indices.GetCount();
}
