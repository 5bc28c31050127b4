// Binding an editor's parameters to its controls, part of opening an editor: 1000 parameters
// attached to 1000 knobs of one window (a 16.7 ms frame is the budget of the whole open).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gui/window/RControl.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

constexpr int32_t kCount = 1000;

void Attach1000ParametersTo1000Controls(benchmark::State& state)
{
    std::vector<std::unique_ptr<RRealParameterPlain>> parameters;
    for (int32_t i = 0; i < kCount; ++i) {
        parameters.push_back(std::make_unique<RRealParameterPlain>());
        parameters.back()->Setup(nullptr, RString("Gain"), RString("Gain"), RString());
    }
    RControl root;
    root.Set(RControl::IsRoot, true);
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<RControl>(&root, RString("Main"));
        std::vector<RControl*> knobs;
        for (int32_t i = 0; i < kCount; ++i)
            knobs.push_back(new RControl(window.get(), RString("Knob")));
        state.ResumeTiming();
        for (int32_t i = 0; i < kCount; ++i) {
            parameters[static_cast<size_t>(i)]->AttachControl(knobs[static_cast<size_t>(i)]);
            parameters[static_cast<size_t>(i)]->UpdateControlState();
        }
        state.PauseTiming();
        window.reset();  // the knobs go first: each unbinds its parameter
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(Attach1000ParametersTo1000Controls)->Unit(benchmark::kMicrosecond);

}  // namespace
