#pragma once

// RParameterLink: one link of a link list. It drives one target parameter of the owner plug-in,
// named by the target's stored parameter name and resolved to an index of the owner's host
// parameter list, from a source value: a multi-parameter's value (unipolar, 0 to 1) or a
// modulator's output (bipolar, -1 to 1). The source passes an optional shape curve, an optional
// expression (before or after the range mapping), the inversion and one of five range modes set
// by the members "Value" (h), "Range" (N) and "MaxValue" (M); every stage clamps to 0 to 1. A
// link also carries a backup value (-1 for none) that the MIDI mappings and the parameter lock
// keep for their targets.
//
// Range modes (m the bipolar source after inversion, u = (m + 1) / 2):
//   0  h + m min(h, 1 - h, N / 2)             symmetric swing that never leaves 0..1
//   1  max(N / 2, min(h, 1 - N / 2)) + m N/2  the centre moves so the whole swing fits
//   2  h + u min(N, 1 - h)                    upward from h
//   3  h - u min(N, h)                        downward from h
//   4  h + u (M - h)                          from h to M (a new link's mode)
// With "UseFirstRange" the mode, h, N and M come from the first link of the list.
//
// A link's shape is held out of line, made only for a link whose shape was set or loaded; a link
// without one passes its source along the straight line from (0, 0) to (1, 1), clamped to 0..1,
// which is also what a new shape starts as.
//
// RParameterLinkList: the common base of multi-parameters, modulators and the parameter lock: the
// owner plug-in, the owned links in order, the link lock and the change event, and on request 24
// host-visible range parameters ("Parameter 1 Value" .. "Parameter 8 Range") that forward to the
// members of the first eight links. Its store writes one "Parameter" child per link.
//
// Threads and locks, always taken in this order: the owner's inner processing lock, the list's
// link lock (guards the array and the links' members; the transfers assume their caller holds
// it), a link's expression lock (its compiled expression), a multi-parameter's dependents lock.
// Transfers and expression evaluation allocate nothing; an expression is parsed only when its text
// changes, never on the audio thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "core/RInlineArray.h"
#include "core/RLock.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "dsp/envelope/RCurveSegment.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RXmlElement.h"
#include "plugin/links/RExpression.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPlugin;
class RParameterLink;
class RParameterLinkList;

// "Value" and "MaxValue" of a link: texts in the units of the link's target ("Value" asks it under
// the list's link lock); their own percentage when the target index is not valid.
class RLinkMember : public RLinkParameter
{
public:
    RParameter* GetTargetParameter() const override;
    RLock* GetLinkLock() const override;

    RParameterLink* link = nullptr;
    bool takesListLock = false;
};

// The compiled form of a link's expression text: the variable x (the link's input), one variable
// per reference pN (the normalized value of link N's target) and mpN (multi-parameter N's value),
// in the order they first appear, and the tree. The identity when the text is "x" or did not parse.
class RCompiledLinkExpression
{
public:
    struct RReference
    {
        int32_t start;   // in the lower-cased text
        int32_t length;  // "p12" 3, "mp12" 4
        int32_t index;   // zero-based; -1 without digits
        int32_t multi;   // 1 for mpN
        double value;
    };

    RCompiledLinkExpression() = default;
    RCompiledLinkExpression(const RCompiledLinkExpression&) = delete;
    RCompiledLinkExpression& operator=(const RCompiledLinkExpression&) = delete;

    // Rebuilds from `text`. A text that does not parse leaves the identity; nothing is raised.
    void Build(const RString& text);
    // Back to the identity: tree deleted, variables and references cleared.
    void Reset();
    bool IsIdentity() const { return identity; }
    // The value for x = input; 0 for a result that is not finite.
    double Evaluate(double input)
    {
        x = input;
        return FiniteOrZero(root->Evaluate(variables));
    }

    RExpressionVariables variables;
    RAlignedArray<RReference> references;
    double x = 0.0;
    RString text;  // the text it was built from
    std::unique_ptr<RExpressionNode> root;
    bool identity = true;
};

// The shape curve of a link and its evaluated segments.
struct RLinkShape
{
    // The straight line from (0, 0) to (1, 1), evaluated.
    RLinkShape();
    // The segments brought up to date with the curve after an edit.
    void Rebuild() { curve.BuildSegments(segments, false, true); }

    REnvelope curve;
    RCurveSegments segments;
};

class RParameterLink
{
public:
    explicit RParameterLink(RAudioPlugin* owner);
    virtual ~RParameterLink() = default;
    RParameterLink(const RParameterLink&) = delete;
    RParameterLink& operator=(const RParameterLink&) = delete;

    // Saves or loads the link's keys in order: "ParameterEnabled", "ParameterName" (an empty one
    // on loading disables the link and ends the load), the target look-up, "Name", "Value" (0.5),
    // "MaxValue" (1), "Range" (1), "FullRange" (the range mode, always written; a missing one
    // loads 0), "Invert", "UseFirstRange", "ParameterExpressionEnabled",
    // "ParameterExpressionPostProcess", "ParameterExpression" (written unless "x" ignoring case),
    // "ShapeEnabled" and the sub-element "Shape". A load compiles an enabled expression.
    void Store(const RStorer& storer);
    // Store, then "ValueBackup" (written when it is not -1).
    void StoreWithBackup(const RStorer& storer);
    // An empty name disables the link, sets the target index 0 and gives false. Otherwise the
    // target index is the look-up of the stored name (-1 when not found) and a legacy name is
    // replaced by the found parameter's current name; true.
    bool ResolveTarget();

    // Builds the compiled expression when there is none or its text differs (ignoring case) from
    // the expression text. `locked`: the caller holds the expression lock.
    void CompileExpression(bool locked);
    // Adds (or removes) `source` to the dependents of every multi-parameter that the expression
    // reads as mpN, and of the multi-parameter whose index the link's target has.
    void RegisterExpressionDependencies(int32_t source, bool add);
    // Refreshes the pN and mpN inputs of an enabled, non-identity expression from `list`.
    void UpdateExpressionInputs(const RParameterLinkList& list);

    // The transfer stages (see the header comment). ApplyExpression waits for the expression
    // lock; the transfers only try it and skip the link while an expression is being rebuilt.
    double ApplyShape(double u) { return shape ? shape->segments.GetValue(u) : RValueMath::ClampUnit(u); }
    double ApplyExpression(double value);
    double MapRange(double m, const RParameterLink* first) const;
    // True when the target's value changed. A target whose plug-in a worker is setting up takes
    // nothing meanwhile (RAudioPlugin::IsHeldForPreparation): held is then set, and the caller
    // sends the value again at a later block.
    bool SetTargetValue(double value);
    // A unipolar source w in 0..1 through shape, expression, inversion and range to the target;
    // true when the target's value changed.
    bool TransferUnipolar(double w, const RParameterLink* first);
    // A bipolar source n in -1..1 through shape, inversion and range (no expression); true when
    // the target's value changed.
    bool TransferBipolar(double n, const RParameterLink* first);
    // The target parameter, or null for an index outside the owner's host list.
    RParameter* GetTarget() const;

    // The shape curve to edit: the link's own, made as the straight line when it has none. Off
    // the audio thread and, while the list is in use, under its link lock like every member;
    // RebuildShape after the edit.
    REnvelope& EditShape();
    void RebuildShape();
    // The link's own shape curve, or null while it is the straight line.
    const REnvelope* GetShape() const { return shape ? &shape->curve : nullptr; }

    RAudioPlugin* owner;
    int32_t targetIndex = 0;
    RString parameterName;
    RString name;
    RLinkMember value;     // "Value", h
    RLinkMember maxValue;  // "MaxValue", M
    RRealParameterPlain range;  // "Range", N
    int32_t rangeMode = 4;
    bool invert = false;
    bool useFirstRange = false;
    bool enabled = true;
    bool shapeEnabled = false;
    double backupValue = -1.0;
    std::unique_ptr<RCompiledLinkExpression> compiled;
    RString expression = RString::Literal("x");
    RCriticalSection expressionLock;
    bool expressionEnabled = false;
    bool expressionPostProcess = false;
    RLock* lock = nullptr;  // the owning list's link lock
    bool held = false;      // the last write of the target waits for a preparation (SetTargetValue)

private:
    std::unique_ptr<RLinkShape> shape;  // none: the straight line

    // The expression step; the caller holds the expression lock.
    double ExpressionLocked(double input);
    // The expression step clamped to 0..1, when the expression lock is free; false otherwise.
    bool TryApplyExpression(double& value);
};

class RParameterLinkList;

// A parameter whose value and text operations are forwarded to another parameter (GetTarget)
// under a lock (GetLock, waited for unless TryLockOnly). Each operation holds a re-entrancy flag
// (one for values, one for texts), so a value forwarded back into the same parameter ends after
// one step with 0, false or an empty text; the flag is reset on every exit.
class RForwardingParameter : public RParameter
{
public:
    int32_t GetType() const override { return RParameterType::kReal; }
    void ApplyNormalizedValue(double normalized) override;
    bool SetNormalizedValue(double normalized) override;
    double GetAppliedNormalizedValue() const override;
    double GetNormalizedValue() const override;
    void ApplyImmediately() override;
    void ResetRamp() override;
    double GetDefaultNormalizedValue() const override;
    int32_t GetStepCount() const override { return 0; }
    void ClampValue() override;
    void Randomize() override {}
    bool ApplyGainFactor(double factor) override;
    RString GetDisplayName(bool) const override { return ownName; }
    RString GetValueText() const override;
    RString GetValueTextOf(double normalized) const override;
    double ParseNormalizedValue(const RString& text) const override;
    void Store(const RStorer&, bool) override {}

    virtual RParameter* GetTarget() const { return nullptr; }
    virtual RLock* GetLock() const { return forwardLock; }
    virtual bool TryLockOnly() const { return false; }

    RString ownName;
    RLock* forwardLock = nullptr;

private:
    // Runs `call` on the target under the flag and the lock; `fallback` when re-entered, when
    // the lock could not be had or without a target.
    template <typename Result, typename Call>
    Result Forward(std::atomic<int32_t>& flag, Result fallback, Call call) const;

    mutable std::atomic<int32_t> valueFlag{0};
    mutable std::atomic<int32_t> textFlag{0};
};

// A range parameter of a link list: member `member` (0 Value, 1 MaxValue, 2 Range) of link `link`
// while the list has that link; nothing otherwise.
class RLinkRangeParameter final : public RForwardingParameter
{
public:
    RParameter* GetTarget() const override;

    RParameterLinkList* list = nullptr;
    int32_t link = 0;
    int32_t member = 0;
};

class RParameterLinkList : public REventReceiver
{
public:
    static constexpr int32_t kRangeLinkCount = 8;

    explicit RParameterLinkList(RAudioPlugin* owner);
    ~RParameterLinkList() override;

    // Called after the links were loaded: gives every link the owner and the list's lock.
    virtual void OnLinksLoaded();

    // Save: one "Parameter" child per link with its backup value. Load, under the link lock:
    // the old links go, the children are read in document order, then OnLinksLoaded.
    void StoreLinks(const RStorer& storer);
    // Destroys every link (ClearLinksLocked: under the link lock).
    void ClearLinks();
    void ClearLinksLocked();
    // The list's own presets: unless skipAsking, asks for the preset's name (false when
    // cancelled), then saves the links ("Parameter" children with their backup values). A load
    // replaces the links as a state load does, under the plug-in's parameter lock, then shows
    // the replacement log; an exception inside is reported, not raised, and gives false.
    bool SavePreset(RXmlElement& element, RString& name, bool skipAsking);
    bool LoadPreset(RXmlElement& element);
    // With the ranges flag set and the range parameters present: the flag stays only while a
    // link of the outermost plug-in targets one of the 24 range parameters.
    void CheckRangeParametersInUse();
    // Under the link lock: every link gets the owner and the list's lock.
    void AttachLinks();

    // Creates the 24 range parameters when they are wanted (parameterRangesEnabled or the
    // process option "ACM") and missing, or deletes them when they are unwanted; true when it
    // changed anything. Links 5 to 8 get the host list level 120000 and are not public.
    bool CreateRangeParameters();
    // The range parameter of link `link` (0..7) and member `member` (0..2), or null.
    RLinkRangeParameter* GetRangeParameter(int32_t link, int32_t member) const;

    // The transfers of a source value to every enabled link, in list order. The caller holds the
    // link lock.
    void TransferUnipolar(double w) { Transfer(w, &RParameterLink::TransferUnipolar); }
    void TransferBipolar(double n) { Transfer(n, &RParameterLink::TransferBipolar); }
    // Refreshes the expression inputs of every link (before a unipolar transfer).
    void UpdateExpressionInputs();

    RParameterLink* AddLink();
    // A new link of this list's kind (multi-parameters' links also hold bank values).
    virtual std::unique_ptr<RParameterLink> CreateLink() { return std::make_unique<RParameterLink>(owner); }
    int32_t GetLinkCount() const { return links.GetCount(); }
    RParameterLink* GetLink(int32_t index) const { return links[index]; }
    RCriticalSection& GetLinkLock() { return linkLock; }
    RAudioPlugin* GetOwner() const { return owner; }

    ROnDemandEvent<REventPayload> ChangeEvent;  // made on its first subscription
    bool parameterRangesEnabled = false;
    bool suspended = false;

protected:
    // The walk over the "Parameter" children: appends one per link (save) or one link per child
    // (load), with or without the backup value.
    void StoreLinkList(const RStorer& storer, bool withBackup);
    // Save: StoreLinkList. Load: StoreLinkList and OnLinksLoaded under the link lock, so users
    // of the links never see a half-loaded list.
    void StoreWholeList(const RStorer& storer, bool withBackup);
    // Runs `transfer` with `source` on every enabled link, the first link as the range source.
    void Transfer(double source, bool (RParameterLink::*transfer)(double, const RParameterLink*));

    RAudioPlugin* owner;
    RPointerArray<RParameterLink> links;  // owned
    RCriticalSection linkLock;
    std::unique_ptr<RLinkRangeParameter[]> rangeParameters;  // 8 groups of 3, or none
};
