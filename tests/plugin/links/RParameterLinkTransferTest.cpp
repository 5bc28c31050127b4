// Links against a plug-in: target look-up, the link's own keys, the transfers through shape,
// expression, inversion and range modes, link expressions and dependents, and the range
// parameters of a list.

#include "plugin/links/RParameterLink.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../RTestPlugin.h"
#include "../parameters/RParameterTestTools.h"
#include "plugin/RBlockModulation.h"
#include "plugin/links/RDependentList.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RTestTools.h"

using RParameterTest::AttributeText;
using RParameterTest::TreeForm;

namespace {

// A multi-parameter as links see it: a value (mpN) and its dependents.
class RFakeMultiParameter : public RBlockMultiParameter
{
public:
    bool PrepareBlock() override { return false; }
    void ProcessBlock(int32_t) override {}
    double GetLinkValue() const override { return value; }
    RDependentList* GetDependents() override { return &dependents; }
    double value = 0.0;
    RDependentList dependents;
};

class RLinkedPlugin : public RPluginTest::RTestPlugin
{
public:
    RLinkedPlugin()
    {
        InitializePlugin();
        for (RFakeMultiParameter& multi : multis)
            multiParameters.Append(&multi);
    }
    ~RLinkedPlugin() override { multiParameters.Clear(true); }
    bool TranslateLegacyParameterName(RString& name) override
    {
        if (name != RTextRef("Old Gain"))
            return false;
        name = "Band 1 - Gain";
        return true;
    }
    RFakeMultiParameter multis[3];
};

class RLinkList : public RParameterLinkList
{
public:
    explicit RLinkList(RAudioPlugin* owner) : RParameterLinkList(owner) {}
    RParameterLink& Add(const char* target)
    {
        RParameterLink& link = *AddLink();
        link.parameterName = target;
        link.ResolveTarget();
        return link;
    }
};

RVariant Text(const char* text)
{
    RVariant value;
    value.SetString(RString(text));
    return value;
}

std::vector<std::string> VariableNames(const RCompiledLinkExpression& compiled)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < compiled.variables.GetCount(); ++i)
        names.push_back(compiled.variables.GetName(i).ToUTF8String());
    return names;
}

std::vector<int32_t> Dependents(const RDependentList& list)
{
    std::vector<int32_t> indices;
    list.ForEach([&](int32_t index) { indices.push_back(index); });
    return indices;
}

}  // namespace

TEST(RParameterLinkTransferTest, StoreKeepsTheKeyOrderDefaultsAndTargets)
{
    RLinkedPlugin plugin;
    RParameterLink link(&plugin);
    RXmlElement fresh("Parameter");
    link.Store(RStorer{1, &fresh});
    EXPECT_EQ(AttributeText(fresh, "ParameterName"), "");  // always written
    EXPECT_EQ(AttributeText(fresh, "FullRange"), "4");     // always written, a new link's mode
    EXPECT_EQ(AttributeText(fresh, "Value"), "0");         // 0 against the store default 0.5
    EXPECT_EQ(fresh.GetAttributeCount(), 3);

    // "X" is the identity and not written; " x " is written unchanged.
    for (const auto& [text, stored] : {std::pair{"X", "<absent>"}, std::pair{" x ", " x "}})
    {
        RXmlElement element("Parameter");
        link.expression = text;
        link.Store(RStorer{1, &element});
        EXPECT_EQ(AttributeText(element, "ParameterExpression"), stored);
    }

    // A missing "FullRange" loads mode 0 and missing members load their store defaults; a
    // legacy name finds its target, and a name the look-up rewrites is replaced by the current.
    RXmlElement old("Parameter");
    old.SetAttribute(RAttributeKey("ParameterName"), Text("Old Gain"));
    RParameterLink loaded(&plugin);
    loaded.Store(RStorer{0, &old});
    EXPECT_EQ(loaded.rangeMode, 0);
    EXPECT_EQ(loaded.value.GetParameterValue(), 0.5);
    EXPECT_EQ(loaded.targetIndex, plugin.FindHostParameterIndex(&plugin.gain1));
    EXPECT_EQ(loaded.expression.ToUTF8String(), "x");
    loaded.parameterName = "Dynamics - Ratio";
    EXPECT_TRUE(loaded.ResolveTarget());
    EXPECT_EQ(loaded.targetIndex, plugin.FindHostParameterIndex(&plugin.ratio));
    EXPECT_EQ(loaded.parameterName.ToUTF8String(), "Band 2 - Dynamics - Ratio");

    // An empty name disables the link and leaves the other keys unread.
    RXmlElement unnamed("Parameter");
    unnamed.SetAttribute(RAttributeKey("Name"), Text("ignored"));
    loaded.Store(RStorer{0, &unnamed});
    EXPECT_FALSE(loaded.enabled);
    EXPECT_EQ(loaded.targetIndex, 0);
    EXPECT_TRUE(loaded.name.IsEmpty());
}

TEST(RParameterLinkTransferTest, EveryKeyAndTheShapeSurviveARoundTrip)
{
    RLinkedPlugin plugin;
    RParameterLink link(&plugin);
    link.parameterName = "Band 2 - Gain";
    link.name = "Drive";
    link.value.GetValue().SetValue(0.25);
    link.maxValue.GetValue().SetValue(0.75);
    link.range.GetValue().SetValue(0.4);
    link.rangeMode = 2;
    link.invert = link.useFirstRange = link.expressionEnabled = link.expressionPostProcess = true;
    link.expression = "x*x";
    link.shapeEnabled = true;
    link.EditShape().ResetToLine(1.0, 0.0);  // falling
    link.backupValue = 0.125;
    RXmlElement element("Parameter");
    link.StoreWithBackup(RStorer{1, &element});
    ASSERT_NE(element.FindSubItem("Shape"), nullptr);

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        std::unique_ptr<RXmlElement> back = RParameterTest::RoundTrip(element, form);
        RParameterLink loaded(&plugin);
        loaded.StoreWithBackup(RStorer{0, back.get()});
        EXPECT_EQ(loaded.targetIndex, plugin.FindHostParameterIndex(&plugin.gain2));
        EXPECT_EQ(loaded.name.ToUTF8String(), "Drive");
        EXPECT_EQ(loaded.value.GetParameterValue(), 0.25);
        EXPECT_EQ(loaded.maxValue.GetParameterValue(), 0.75);
        EXPECT_EQ(loaded.range.GetParameterValue(), 0.4);
        EXPECT_EQ(loaded.rangeMode, 2);
        EXPECT_TRUE(loaded.invert && loaded.useFirstRange && loaded.expressionPostProcess);
        EXPECT_TRUE(loaded.shapeEnabled);
        EXPECT_NEAR(loaded.ApplyShape(0.25), 0.75, 1e-12);
        EXPECT_EQ(loaded.backupValue, 0.125);
        ASSERT_TRUE(loaded.compiled);  // a load compiles an enabled expression
        EXPECT_EQ(loaded.ApplyExpression(0.5), 0.25);
    }
}

// A link holds a shape of its own only once one is set or loaded; until then it passes values as
// the straight line a new shape starts as, and its stored form is the same as the line's.
TEST(RParameterLinkTransferTest, ALinkWithoutItsOwnShapeIsTheStraightLine)
{
    RLinkedPlugin plugin;
    RParameterLink plain(&plugin), lined(&plugin);
    plain.parameterName = lined.parameterName = "Band 1 - Gain";
    plain.shapeEnabled = lined.shapeEnabled = true;
    lined.EditShape();
    EXPECT_EQ(plain.GetShape(), nullptr);
    ASSERT_NE(lined.GetShape(), nullptr);
    for (double u : {-0.5, 0.0, 1e-9, 0.25, 0.5, 0.75, 1.0 - 1e-12, 1.0, 1.5})
        EXPECT_EQ(plain.ApplyShape(u), lined.ApplyShape(u)) << u;

    RXmlElement plainStored("Parameter"), linedStored("Parameter");
    plain.Store(RStorer{1, &plainStored});
    lined.Store(RStorer{1, &linedStored});
    ASSERT_NE(plainStored.FindSubItem("Shape"), nullptr);
    RXmlElement* plainShape = plainStored.FindSubItem("Shape");
    RXmlElement* linedShape = linedStored.FindSubItem("Shape");
    EXPECT_EQ(AttributeText(*plainShape, "ENVPRESET"), AttributeText(*linedShape, "ENVPRESET"));
    EXPECT_EQ(plainShape->GetSubItemCount(), linedShape->GetSubItemCount());

    // Loading makes an own shape only for an enabled one.
    for (const bool enabled : {false, true})
    {
        RXmlElement element("Parameter");
        lined.shapeEnabled = enabled;
        lined.EditShape().ResetToLine(0.0, 0.5);
        lined.RebuildShape();
        lined.Store(RStorer{1, &element});
        if (!enabled)
            element.GetOrAddSubItem(RString::Literal("Shape"));  // a stray shape of a disabled one
        RParameterLink loaded(&plugin);
        loaded.Store(RStorer{0, &element});
        EXPECT_EQ(loaded.GetShape() != nullptr, enabled);
        EXPECT_EQ(loaded.ApplyShape(0.5), enabled ? 0.25 : 0.5);
        if (enabled)
        {
            ASSERT_EQ(loaded.GetShape()->GetPointCount(), 2);
            EXPECT_EQ(loaded.GetShape()->GetPoint(1).Y, 0.5);
        }
    }
}

// MapRange for every mode over a grid of h, N, M and m, against the formulas evaluated in Python.
TEST(RParameterLinkTransferTest, RangeModesAgreeWithPython)
{
    R_REQUIRE_PYTHON("math");
    const char* script = R"(
for mode in range(6):
    for h in (0.0, 0.2, 0.5, 0.9, 1.0):
        for n in (0.0, 0.4, 1.0):
            for mx in (0.0, 0.6, 1.0):
                for m in (-1.0, -0.3, 0.0, 0.5, 1.0):
                    u = (m + 1) / 2
                    r = [h + m * min(h, 1 - h, n / 2),
                         max(n / 2, min(h, 1 - n / 2)) + m * n / 2,
                         h + u * min(n, 1 - h),
                         h - u * min(n, h),
                         h + u * (mx - h),
                         h][mode]
                    print(mode, h, n, mx, m, repr(min(1.0, max(0.0, r))))
)";
    const RTest::RToolResult result = RTest::RunPython(script);
    std::istringstream lines(result.output);
    RParameterLink link(nullptr);
    int cases = 0;
    double h, n, mx, m, expected;
    int mode;
    while (lines >> mode >> h >> n >> mx >> m >> expected)
    {
        link.rangeMode = mode == 5 ? 17 : mode;  // any other mode gives h
        link.value.GetValue().SetValue(h);
        link.range.GetValue().SetValue(n);
        link.maxValue.GetValue().SetValue(mx);
        EXPECT_NEAR(link.MapRange(m, &link), expected, 1e-15) << mode << " " << h << " " << n << " " << mx << " " << m;
        ++cases;
    }
    EXPECT_EQ(cases, 6 * 5 * 3 * 3 * 5) << result.errors;

    // Examples worked by hand.
    link.value.GetValue().SetValue(0.9);
    link.range.GetValue().SetValue(1.0);
    link.rangeMode = 0;
    EXPECT_NEAR(link.MapRange(1.0, nullptr), 1.0, 1e-15);
    EXPECT_NEAR(link.MapRange(-1.0, nullptr), 0.8, 1e-15);
    link.rangeMode = 1;
    link.range.GetValue().SetValue(0.4);
    EXPECT_NEAR(link.MapRange(0.0, nullptr), 0.8, 1e-15);
}

TEST(RParameterLinkTransferTest, TransfersRunShapeExpressionInversionAndRangeToTheTarget)
{
    RLinkedPlugin plugin;
    RLinkList list(&plugin);
    RParameterLink& first = list.Add("Band 1 - Gain");
    RParameterLink& second = list.Add("Band 2 - Gain");
    RParameterLink& disabled = list.Add("Attack");
    disabled.enabled = false;
    first.value.GetValue().SetValue(0.2);
    first.maxValue.GetValue().SetValue(0.6);  // mode 4: 0.2 .. 0.6
    second.useFirstRange = true;              // follows the first link's range ...
    second.invert = true;                     // ... with its own inversion
    second.rangeMode = 0;
    const double attack = plugin.attack.GetNormalizedValue();

    list.TransferUnipolar(0.5);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.4, 1e-12);
    EXPECT_NEAR(plugin.gain2.GetNormalizedValue(), 0.4, 1e-12);
    list.TransferUnipolar(1.0);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.6, 1e-12);
    EXPECT_NEAR(plugin.gain2.GetNormalizedValue(), 0.2, 1e-12);
    EXPECT_EQ(plugin.attack.GetNormalizedValue(), attack);

    // Shape, then the expression before the range; after it with post-processing.
    first.shapeEnabled = true;
    first.EditShape().ResetToLine(1.0, 0.0);
    first.RebuildShape();
    first.expressionEnabled = true;
    first.expression = "x*x";
    first.CompileExpression(false);
    list.TransferUnipolar(0.25);  // shape 0.75, squared 0.5625, m 0.125, 0.2 + 0.5625 x 0.4
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.425, 1e-12);
    first.expressionPostProcess = true;
    list.TransferUnipolar(0.25);  // shape 0.75, m 0.5, 0.5, squared
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.25, 1e-12);

    // An expression being rebuilt elsewhere is not waited for: the link skips this transfer.
    {
        RTest::RLockHolder rebuilding(first.expressionLock);
        list.TransferUnipolar(0.0);
        EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.25, 1e-12);
    }
    list.TransferUnipolar(0.25);

    // Bipolar: shape at 0.5 + 0.5n, no expression.
    list.TransferBipolar(-0.5);  // shape at 0.25 gives 0.75, n 0.5, u 0.75
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.5, 1e-12);

    // Results that are not finite reach no target: they count as 0 before the clamp.
    // Before the range: w = 0, so mode 4 gives h; after it: 0.
    for (const char* text : {"asin(2)", "(-1)^0.5", "inv(0)", "-inv(0)", "inv(0)*0"})
        for (const bool post : {false, true})
        {
            first.expression = text;
            first.expressionPostProcess = post;
            first.CompileExpression(false);
            ASSERT_FALSE(first.compiled->IsIdentity()) << text;
            list.TransferUnipolar(0.25);
            EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), post ? 0.0 : 0.2, 1e-12) << text;
        }
}

TEST(RParameterLinkTransferTest, TransfersAllocateNothingAfterWarmUp)
{
    RLinkedPlugin plugin;
    RLinkList list(&plugin);
    for (const char* target : {"Band 1 - Gain", "Band 2 - Gain", "Attack", "Band 2 - Dynamics - Ratio"})
    {
        RParameterLink& link = list.Add(target);
        link.expressionEnabled = true;
        link.expression = "from01(x,0.2,0.8)*p1+mp2";
        link.CompileExpression(false);
        link.shapeEnabled = true;
    }
    list.UpdateExpressionInputs();
    list.TransferUnipolar(0.1);
    list.TransferBipolar(0.1);
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        list.UpdateExpressionInputs();
        list.TransferUnipolar(i / 100.0);
        list.TransferBipolar(i / 50.0 - 1.0);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RParameterLinkTransferTest, ExpressionsRegisterReferencesInScanOrder)
{
    RLinkedPlugin plugin;
    RLinkList list(&plugin);
    RParameterLink& first = list.Add("Band 1 - Gain");
    RParameterLink& link = list.Add("Band 2 - Gain");
    link.expressionEnabled = true;

    struct Case
    {
        const char* text;
        std::vector<std::string> variables;
        bool identity;
    };
    const std::string deep = std::string(100000, '(') + "x" + std::string(100000, ')');
    for (const Case& c : {Case{"mp2*p1+P1", {"x", "mp2", "p1"}, false},
                          Case{"p12345", {"x", "p1234"}, false},
                          Case{"exp(x)", {"x", "p"}, false},
                          Case{" X ", {}, true},
                          Case{"x+", {}, true},
                          Case{deep.c_str(), {}, true}})
    {
        link.expression = c.text;
        link.CompileExpression(false);
        ASSERT_TRUE(link.compiled);
        EXPECT_EQ(link.compiled->IsIdentity(), c.identity) << c.text;
        EXPECT_EQ(VariableNames(*link.compiled), c.variables) << c.text;
        EXPECT_EQ(link.ApplyExpression(0.25), c.identity ? 0.25 : link.ApplyExpression(0.25));
    }

    // The same text in other letter case is not compiled again.
    link.expression = "mp2*p1+0.125";
    link.CompileExpression(false);
    const RCompiledLinkExpression* compiled = link.compiled.get();
    link.expression = "MP2*P1+0.125";
    link.CompileExpression(false);
    EXPECT_EQ(link.compiled.get(), compiled);

    // Inputs: p1 reads link 1's target, mp2 multi-parameter 2; beyond the lists they read 0.
    first.SetTargetValue(0.5);
    plugin.multis[1].value = 0.25;
    list.UpdateExpressionInputs();
    EXPECT_EQ(link.ApplyExpression(0.9), 0.25 * 0.5 + 0.125);
    link.expression = "p9+mp9+p0+x";
    link.CompileExpression(false);
    list.UpdateExpressionInputs();
    EXPECT_EQ(link.ApplyExpression(0.5), 0.5);
}

TEST(RParameterLinkTransferTest, DependentsAreRegisteredOnceAndVisitedWithoutTheLock)
{
    RLinkedPlugin plugin;
    RParameterLink link(&plugin);
    link.parameterName = "Band 1 - Gain";
    link.expressionEnabled = true;
    link.expression = "mp1+mp3*mp7+p2";
    link.CompileExpression(false);
    link.RegisterExpressionDependencies(5, true);
    link.RegisterExpressionDependencies(5, true);
    link.RegisterExpressionDependencies(6, true);
    EXPECT_EQ(Dependents(plugin.multis[0].dependents), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(Dependents(plugin.multis[1].dependents), (std::vector<int32_t>{}));
    EXPECT_EQ(Dependents(plugin.multis[2].dependents), (std::vector<int32_t>{5, 6}));
    link.RegisterExpressionDependencies(5, false);
    link.RegisterExpressionDependencies(9, false);  // not present: nothing changes
    EXPECT_EQ(Dependents(plugin.multis[0].dependents), (std::vector<int32_t>{6}));

    // The dependents lock comes last in the lock order: a visit runs with it released, so a
    // registration on another thread during the visit goes through.
    RDependentList& dependents = plugin.multis[2].dependents;
    for (int32_t i = 0; i < 100; ++i)
        dependents.AddDependent(100 + i);  // more than one copied chunk
    int visited = 0;
    dependents.ForEach([&](int32_t) {
        if (visited++ == 0)
        {
            auto other = std::async(std::launch::async, [&] { return dependents.AddDependent(1000); });
            EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
    });
    EXPECT_GE(visited, 101);

    // Without waiting (the audio thread) a visit while another thread holds the list ends at
    // once and says so.
    {
        RTest::RLockHolder registering(dependents.GetLock());
        visited = 0;
        EXPECT_FALSE(dependents.ForEach([&](int32_t) { ++visited; }, false));
        EXPECT_EQ(visited, 0);
    }
    EXPECT_TRUE(dependents.ForEach([&](int32_t) {}, false));
    dependents.ClearDependents();
    EXPECT_EQ(dependents.GetCount(), 0);
}

TEST(RParameterLinkTransferTest, RangeParametersForwardToTheFirstEightLinks)
{
    RLinkedPlugin plugin;
    RLinkList list(&plugin);
    EXPECT_EQ(list.GetRangeParameter(0, 0), nullptr);
    list.parameterRangesEnabled = true;
    EXPECT_TRUE(list.CreateRangeParameters());
    EXPECT_FALSE(list.CreateRangeParameters());
    RParameterLink& link = list.Add("Band 1 - Gain");
    list.Add("Mode");
    list.Add("Attack");

    RLinkRangeParameter* range = list.GetRangeParameter(0, 2);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->GetDisplayName(false).ToUTF8String(), "Parameter 1 Range");
    EXPECT_EQ(list.GetRangeParameter(7, 1)->GetDisplayName(false).ToUTF8String(), "Parameter 8 MaxValue");
    EXPECT_EQ(list.GetRangeParameter(3, 0)->hostOrderKey, 0);
    EXPECT_EQ(list.GetRangeParameter(4, 0)->hostOrderKey, 120000);
    EXPECT_EQ(list.GetRangeParameter(4, 0)->ParameterFlagsA & RParameterFlags::kPublic, 0);

    EXPECT_TRUE(range->SetNormalizedValue(0.3));
    EXPECT_EQ(link.range.GetParameterValue(), 0.3);
    EXPECT_EQ(range->GetNormalizedValue(), 0.3);
    link.value.GetValue().SetValue(0.5);
    EXPECT_EQ(list.GetRangeParameter(0, 0)->GetValueText(), plugin.gain1.GetValueTextOf(0.5));

    // Link 5 of a list of three: nothing to forward to.
    RLinkRangeParameter* absent = list.GetRangeParameter(4, 0);
    EXPECT_FALSE(absent->SetNormalizedValue(0.7));
    EXPECT_EQ(absent->GetNormalizedValue(), 0.0);
    EXPECT_TRUE(absent->GetValueText().IsEmpty());

    list.parameterRangesEnabled = false;
    EXPECT_TRUE(list.CreateRangeParameters());
    EXPECT_EQ(list.GetRangeParameter(0, 0), nullptr);
}

namespace {

// Forwards to itself: every operation re-enters once. With tryOnly the lock is tried.
class RSelfForwarding : public RForwardingParameter
{
public:
    RParameter* GetTarget() const override
    {
        ++calls;
        return const_cast<RSelfForwarding*>(this);
    }
    bool TryLockOnly() const override { return tryOnly; }
    mutable int calls = 0;
    bool tryOnly = false;
};

}  // namespace

TEST(RParameterLinkTransferTest, ForwardingEndsOnReentryAndResetsItsFlagOnEveryExit)
{
    RCriticalSection lock;
    RSelfForwarding parameter;
    parameter.forwardLock = &lock;
    EXPECT_EQ(parameter.GetNormalizedValue(), 0.0);
    EXPECT_FALSE(parameter.SetNormalizedValue(0.5));
    EXPECT_TRUE(parameter.GetValueTextOf(0.5).IsEmpty());
    EXPECT_EQ(parameter.calls, 3);  // one step each, no recursion

    // A failed try of the lock answers with the fallback and leaves the flag free.
    parameter.tryOnly = true;
    {
        RTest::RLockHolder holder(lock);
        EXPECT_EQ(parameter.GetNormalizedValue(), 0.0);
        EXPECT_EQ(parameter.calls, 3);
    }
    EXPECT_EQ(parameter.GetNormalizedValue(), 0.0);
    EXPECT_EQ(parameter.calls, 4);  // the flag was reset: the next call forwarded again
}
