// The product editor's feeds on the audio thread and its editor on the GUI thread:
// - the analysis feed of 16 analyzer and 16 tuner slots (2 ch x 512 at 48 kHz) against a memcpy
//   of the same bytes;
// - FeedLevelMeters through two parent levels, 8 ch x 1024, against a memcpy of the same bytes;
// - opening the product editor (build, first layout pass, first software paint of the whole
//   editor) and repainting the whole editor, as frame time against a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../../tests/gui/window/RBitmapWindowService.h"
#include "core/RModule.h"
#include "gui/draw/RFont.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductModule.h"
#include "plugin/RPluginSharedState.h"

namespace {

// A plug-in hosted by another, so that the level feed goes up the chain.
class RHostedChild : public CustomPlugin {
public:
    using CustomPlugin::CustomPlugin;
    // Sets this side of the link only and tells the parent nothing, so whoever links a child must
    // clear the link with null before the parent goes away.
    void HostedBy(RAudioPlugin* parent) { hostingPlugin = parent; }
};

// A product made and set up at 48 kHz stereo; the module stays for the process.
template <typename Product = CustomPlugin>
std::unique_ptr<Product> MakeProduct()
{
    // A static in a function template exists once per Product type, so this runs once for
    // CustomPlugin and once for RHostedChild, both asking for the module by the same name. The
    // factory is installed first, ahead of the request that may create the module.
    static RModule* module = [] {
        InstallProductModuleFactory();
        RModule* made = GetOrCreateModule(RString("Cadmira"));
        // This extra reference is not given back, so the static pointer stays good after the
        // products made from it are destroyed.
        RModuleIncRef(made);
        return made;
    }();
    RPluginCreationContext context;
    context.module = module;
    context.pluginName = RString("Cadmira");
    auto plugin = std::make_unique<Product>(context);
    plugin->InitializePlugin();
    plugin->hostSampleRate = 48000.0;
    plugin->Setup();
    return plugin;
}

constexpr int32_t kSlots = RProductDisplays::kSlotCount;

// Fills each slot with an analyzer and a tuner, swaps the plug-in's tap array for a local one of
// constant samples, and times FeedProductDisplays together with the refilling of the tap counts.
void BM_AnalysisFeed(benchmark::State& state)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    RProductDisplays& displays = plugin->Definition().displays;
    for (int32_t i = 0; i < kSlots; ++i) {
        auto analyzer = std::make_unique<RProductAnalyzer>();
        analyzer->Analyzer.Flags = 0x04;
        analyzer->Analyzer.Source = 2;
        analyzer->Analyzer.AttachedDisplays = 1;
        analyzer->Analyzer.Setup(48000.0, true);
        displays.analyzers[size_t(i)] = std::move(analyzer);
        auto tuner = std::make_unique<RProductTuner>();
        tuner->SetSampleRate(48000.0);
        displays.tuners[size_t(i)] = std::move(tuner);
    }
    displays.enabled = true;
    // Sized for the whole tap array because it replaces the plug-in's own; the loop below writes
    // only the first kSlots entries, so kDisplayTapCount must not be smaller than kSlots.
    std::vector<RDisplayTap> taps(RPluginSharedState::kDisplayTapCount);
    for (RDisplayTap& tap : taps)
        tap.buffers.assign(2, std::vector<float>(512, 0.25f));
    RDisplayTap* savedTaps = plugin->sharedState->displayTaps;
    plugin->sharedState->displayTaps = taps.data();
    for (auto _ : state) {
        // The counts are written before every feed, so that each iteration offers the full 512
        // samples in 2 channels whatever the last call left there.
        for (int32_t i = 0; i < kSlots; ++i) {
            taps[size_t(i)].sampleCount = 512;
            taps[size_t(i)].channelCount = 2;
        }
        plugin->FeedProductDisplays();
    }
    // The local taps are destroyed before the plug-in, which was declared earlier; without this it
    // would be torn down with a pointer to freed memory.
    plugin->sharedState->displayTaps = savedTaps;
    // Each tap counts once although an analyzer and a tuner share the slot: 16 x 2 x 512 x 4 bytes
    // is 65536 per iteration, the same as the memcpy below.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSlots * 2 * 512 * int64_t(sizeof(float)));
}
BENCHMARK(BM_AnalysisFeed)
    ->Name("product analysis feed, 16 analyzer and 16 tuner slots, 2 ch x 512 at 48 kHz")
    ->Unit(benchmark::kMicrosecond);

void BM_AnalysisFeedMemcpy(benchmark::State& state)
{
    std::vector<float> from(size_t(kSlots) * 2 * 512, 0.25f), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        // Makes the compiler assume the destination is used, so it cannot drop the copy as dead.
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size() * sizeof(float)));
}
BENCHMARK(BM_AnalysisFeedMemcpy)->Name("memcpy of the analysis feed's bytes")->Unit(benchmark::kMicrosecond);

void BM_LevelFeed(benchmark::State& state)
{
    // Declared from the top down, so destruction runs leaf, middle, top and no parent goes before
    // its child.
    std::unique_ptr<RHostedChild> top = MakeProduct<RHostedChild>(), middle = MakeProduct<RHostedChild>(),
                                  leaf = MakeProduct<RHostedChild>();
    leaf->HostedBy(middle.get());
    middle->HostedBy(top.get());
    std::vector<std::vector<float>> channels(8, std::vector<float>(1024, 0.5f));
    float* outputs[8];
    for (int32_t c = 0; c < 8; ++c)
        outputs[c] = channels[size_t(c)].data();
    for (auto _ : state)
        leaf->FeedLevelMeters(leaf.get(), outputs, 1024, 8);
    leaf->HostedBy(nullptr);
    middle->HostedBy(nullptr);
    // Counts the input once, not once per level: 8 x 1024 x 4 bytes is 32768 per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * 8 * 1024 * int64_t(sizeof(float)));
}
BENCHMARK(BM_LevelFeed)
    ->Name("FeedLevelMeters through two parent levels, 8 ch x 1024")
    ->Unit(benchmark::kMicrosecond);

void BM_LevelFeedMemcpy(benchmark::State& state)
{
    std::vector<float> from(8 * 1024, 0.5f), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size() * sizeof(float)));
}
BENCHMARK(BM_LevelFeedMemcpy)->Name("memcpy of the level feed's bytes")->Unit(benchmark::kMicrosecond);

// The product's editor over the in-memory window service with a software drawer (600 x 624).
struct REditorScreen {
    REditorScreen()
    {
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
    }
    // The window has to go while the service is still installed; left to member destruction it
    // would go after this body, with the service already unset.
    ~REditorScreen()
    {
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
    }
    // Builds the window, gives it a surface and a painter, then lays out before painting so that
    // the paint sees final positions. Callers reset an earlier window first, otherwise the old one
    // is destroyed inside this call, after the new one is built.
    void Open(CustomPlugin& plugin)
    {
        window = plugin.CreateEditorWindow(&root, RString("Cadmira"));
        RControl& control = window->GetWindowControl();
        service.Open(&control);
        control.WindowDrawer = std::make_unique<RWindowPainter>();
        control.Set(RControl::RepaintAll, true);
        control.Set(RControl::Visible, true);
        control.Set(RControl::LayoutEnabled, true);
        control.LayoutTree();
        control.PerformPaintDispatch();
    }
    // Declared before the window, as is the root, so both outlive it.
    RTest::RBitmapWindowService service{600, 624};
    RControl root;
    std::unique_ptr<RPluginEditorWindow> window;
};

void BM_OpenEditor(benchmark::State& state)
{
    // The inner braces destroy the screen and then the plug-in before DoneLibrary runs.
    RFont::InitLibrary();
    {
        std::unique_ptr<CustomPlugin> plugin = MakeProduct();
        REditorScreen screen;
        screen.Open(*plugin);  // the images are decoded once per process, before the timing
        // Leaves no old window for the first timed Open to destroy.
        screen.window.reset();
        for (auto _ : state) {
            screen.Open(*plugin);
            benchmark::DoNotOptimize(screen.service.bitmap.PixelAt(300, 300));
            state.PauseTiming();
            screen.window.reset();
            state.ResumeTiming();
        }
        // The inverted rate gives time per iteration divided by 16.7 ms: an open of 33.4 ms reads
        // 2, one of 8.35 ms reads 0.5.
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_OpenEditor)
    ->Name("open the product editor (build, first layout, first software paint)")
    ->Unit(benchmark::kMillisecond);

void BM_RepaintEditor(benchmark::State& state)
{
    RFont::InitLibrary();
    {
        std::unique_ptr<CustomPlugin> plugin = MakeProduct();
        REditorScreen screen;
        screen.Open(*plugin);
        // Valid only while screen.window is kept, so the loop repaints this one window and never
        // reopens it; build and layout stay out of the timing.
        RControl& window = screen.window->GetWindowControl();
        for (auto _ : state) {
            window.PerformPaintDispatch();
            benchmark::DoNotOptimize(screen.service.bitmap.PixelAt(300, 300));
        }
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_RepaintEditor)->Name("repaint the whole editor")->Unit(benchmark::kMillisecond);

}  // namespace
