// Link expressions and link transfers run on the audio thread once per propagation: the cost of
// one evaluation of a typical expression, and of moving a 16-link list to its targets.

#include <benchmark/benchmark.h>

#include <string>

#include "plugin/RAudioPlugin.h"
#include "plugin/RBlockModulation.h"
#include "plugin/links/RParameterLink.h"
#include "RLinkBenchPlugin.h"

namespace {

class RValueMultiParameter : public RBlockMultiParameter
{
public:
    bool PrepareBlock() override { return false; }
    void ProcessBlock(int32_t) override {}
    double GetLinkValue() const override { return 0.3; }
};

constexpr int32_t kTargets = 16;

using RTargetPlugin = RLinkBenchPlugin<kTargets>;

// One link expression over x, p1 and mp2, evaluated 1e6 times per iteration.
void BM_LinkExpressionEvaluation(benchmark::State& state)
{
    RTargetPlugin plugin;
    plugin.InitializePlugin();
    RValueMultiParameter multi[2];
    plugin.multiParameters.Append(&multi[0]);
    plugin.multiParameters.Append(&multi[1]);
    RParameterLinkList list(&plugin);
    RParameterLink& link = *list.AddLink();
    link.parameterName = "Target0";
    link.ResolveTarget();
    link.expressionEnabled = true;
    link.expression = "from01(x,0.2,0.8)*p1+mp2";
    link.CompileExpression(false);
    list.UpdateExpressionInputs();
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int32_t i = 0; i < 1000000; ++i)
            sum += link.ApplyExpression(i * 1e-6);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
    plugin.multiParameters.Clear(true);
}

// A unipolar transfer through a list of 16 links with mixed modes, a shape on every other link.
void BM_LinkListTransfer16(benchmark::State& state)
{
    RTargetPlugin plugin;
    plugin.InitializePlugin();
    RParameterLinkList list(&plugin);
    for (int32_t i = 0; i < kTargets; ++i)
    {
        RParameterLink& link = *list.AddLink();
        link.parameterName = RString(("Target" + std::to_string(i)).c_str());
        link.ResolveTarget();
        link.rangeMode = i % 5;
        link.shapeEnabled = i % 2 == 0;
        if (i % 4 == 0)
        {
            link.EditShape().ResetToLine(0.0, 1.0);  // the same line through its own segments
            link.RebuildShape();
        }
        link.invert = i % 3 == 0;
    }
    RLockGuard guard(list.GetLinkLock());
    double w = 0.0;
    for (auto _ : state)
    {
        w = w < 1.0 ? w + 0.001 : 0.0;
        list.TransferUnipolar(w);
    }
    state.SetItemsProcessed(state.iterations() * kTargets);
}

}  // namespace

BENCHMARK(BM_LinkExpressionEvaluation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkListTransfer16);
