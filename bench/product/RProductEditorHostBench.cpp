// The product's editor as a VST 3 host shows it, in an X11 window of the host's (needs a display,
// e.g. under xvfb-run; without one the benchmarks report an error and do not run):
// - opening it through the view (attach, first layout, pumped until the first paint is on the
//   server), with the software drawer and with OpenGL;
// - closing it through the view (removed: the window out of the host's, synced with the server,
//   and released), with either drawer, against the 50 ms a host's close may take;
// - the first open of a new instance's editor (createView, attached, pumped until the first paint
//   is on the server: the window built, the images it draws decoded), with the process's resident
//   memory over the closed instance's once painted and once closed again;
// - repainting the whole editor in its native window, with either drawer, against a 16.7 ms frame
//   (the paint pass and the server's round trip; with OpenGL the commands as issued, not the
//   driver's completion of them).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "RBenchEditorHost.h"
#include "core/RModule.h"
#include "gui/draw/RFont.h"
#include "gui/plugin/RPluginEditorHost.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductModule.h"
#include "platform/RPlatformX11.h"
#include "vst3/RAudioPluginVST3Adapter.h"

namespace {

using RBenchEditor::RHostedEditor;

// The process's resident memory in bytes.
double ResidentBytes()
{
    long size = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

const char* DrawerName(int64_t drawer)
{
    return drawer ? "OpenGL" : "software";
}

void BM_OpenHostedEditor(benchmark::State& state)
{
    if (!RPlatform::GetX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    RFont::InitLibrary();
    {
        RHostedEditor hosted(int32_t(state.range(0)));
        hosted.Open();  // the images are decoded and the window built once, before the timing
        hosted.Close();
        for (auto _ : state) {
            hosted.Open();
            state.PauseTiming();
            hosted.Close();
            state.ResumeTiming();
        }
        state.SetLabel(DrawerName(state.range(0)));
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_OpenHostedEditor)
    ->Name("open the product editor through the VST 3 view (attach, layout, first paint)")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_CloseHostedEditor(benchmark::State& state)
{
    if (!RPlatform::GetX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    RFont::InitLibrary();
    {
        RHostedEditor hosted(int32_t(state.range(0)));
        hosted.Open();
        hosted.Close();
        for (auto _ : state) {
            state.PauseTiming();
            hosted.Open();
            state.ResumeTiming();
            hosted.Close();
        }
        state.SetLabel(DrawerName(state.range(0)));
        state.counters["share of 50 ms"] = benchmark::Counter(
            50e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_CloseHostedEditor)
    ->Name("close the product editor through the VST 3 view (removed, window released)")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_FirstOpenOfAnInstancesEditor(benchmark::State& state)
{
    if (!RPlatform::GetX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    RFont::InitLibrary();
    {
        // The fonts and the process's image table set up once, as a host that opened an editor.
        RHostedEditor warm(int32_t(state.range(0)));
        warm.Open();
    }
    double open = 0.0, closed = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto hosted = std::make_unique<RHostedEditor>(int32_t(state.range(0)));
        const double before = ResidentBytes();
        state.ResumeTiming();
        hosted->Open();
        state.PauseTiming();
        open += ResidentBytes() - before;
        hosted->Close();
        closed += ResidentBytes() - before;
        hosted.reset();
        state.ResumeTiming();
    }
    const double runs = double(std::max<int64_t>(1, state.iterations()));
    state.counters["resident MB open"] = open / runs / 1048576.0;
    state.counters["resident MB closed"] = closed / runs / 1048576.0;
    state.SetLabel(DrawerName(state.range(0)));
    RFont::DoneLibrary();
}
BENCHMARK(BM_FirstOpenOfAnInstancesEditor)
    ->Name("first open of a new instance's editor (createView, attached, first paint)")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_RepaintHostedEditor(benchmark::State& state)
{
    if (!RPlatform::GetX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    RFont::InitLibrary();
    {
        RHostedEditor hosted(int32_t(state.range(0)));
        hosted.Open();
        RControl& window = hosted.Window();
        for (auto _ : state) {
            // The whole window painted and handed to the server, which has taken it.
            window.Set(RControl::RepaintAll, true);
            window.PerformPaintDispatch();
            RPlatform::SyncNativeDisplay();
        }
        state.SetLabel(DrawerName(state.range(0)));
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_RepaintHostedEditor)
    ->Name("full repaint of the product editor in the host's window")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
