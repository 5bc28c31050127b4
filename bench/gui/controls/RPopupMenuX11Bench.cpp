// A context menu on a real X server ($DISPLAY, for example under xvfb-run; without one each
// benchmark reports the error and skips), with the built-in style and each drawer (0 software,
// 1 OpenGL):
// - the opening of a twelve-row menu at the pointer, from the show until the server holds its
//   painted picture (the pump as a host's idle runs it), against the 50 ms a user waits at most
//   (the first opening, which also fills the drawer's caches, apart);
// - a second of an open modal menu that nobody touches, its loop run as for a context menu:
//   the CPU time it takes and the loop's wake-ups, beside a second of the editor's window idling
//   under a host's 25 ms idle calls. A loop that spins shows as a full second of CPU.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <memory>

#include "../../../tests/gui/styles/RStyleTestFixtures.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"

using namespace RPlatform;
using namespace RStyleTest;

namespace {

double ProcessCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

int64_t VoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// A shown 400 x 300 window that paints with the module's built-in style, and a twelve-row menu
// owned by it.
struct MenuBench {
    explicit MenuBench(int32_t drawer)
    {
        if (!GetX11Display())
            return;
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = drawer;
        RGlobalGUISettings::hdpi = false;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        root.Set(RControl::IsRoot, true);
        module.defaultStyle = &style;
        module.InitGUI(RXmlElement(), nullptr, &service);
        window = std::make_unique<StyleGround>(&root, RString("Editor"));
        window->ControlType = int32_t(RStyleElementType::Window);
        window->Context = &module;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("Bench"), true, {100, 100}, {400, 300}, nullptr, false);
        window->Position = {100, 100};
        window->Size = {400, 300};
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        menu = std::make_unique<RPopupMenu>(window.get(), RString("Menu"));
        for (int32_t i = 0; i < 12; ++i)
            menu->AddItem(new RMenuItem(RString("Entry number ") + RString::FromInteger(i + 1), -1, i + 1));
        WarpNativePointer(200, 200);
        ok = PumpUntil([&] { return IsNativeWindowShown(Native(window.get())); });
    }
    ~MenuBench()
    {
        menu.reset();
        window.reset();
        if (GetX11Display()) {
            RWindows::Get().SetWindowService(nullptr);
            RGlobalGUISettings::enable = savedEnable;
            RGlobalGUISettings::hdpi = true;
        }
        module.defaultStyle = nullptr;
    }
    static RNativeWindow Native(RControl* control)
    {
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(control);
        return data ? data->window : 0;
    }
    template <typename Done>
    static bool PumpUntil(Done done)
    {
        const int64_t end = GetMillisecondClock() + 10000;
        while (GetMillisecondClock() < end) {
            while (PumpNativeOnce()) {
            }
            RWindows::Get().OnTimer();
            if (done())
                return true;
            WaitNativeMessage(1);
        }
        return false;
    }
    bool Painted()
    {
        SyncNativeDisplay();
        const RNativeWindow native = Native(menu.get());
        return IsNativeWindowShown(native) && !HasNativeUpdateRect(native);
    }

    ReadyStyle style{BuiltInLibrary()};
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    RControl root;
    std::unique_ptr<RControl> window;
    std::unique_ptr<RPopupMenu> menu;
    int32_t savedEnable = 0;
    bool ok = false;
};

void BM_PopupMenuOpensPainted(benchmark::State& state)
{
    MenuBench bench(int32_t(state.range(0)));
    if (!bench.ok) {
        state.SkipWithError("no X display");
        return;
    }
    // The first opening also makes what the drawer keeps for later ones (OpenGL: the textures of
    // the glyphs and pictures): it is counted apart.
    double first = -1, worst = 0;
    for (auto _ : state) {
        const int64_t start = GetMillisecondClock();
        bench.menu->ShowModeless();
        if (!bench.PumpUntil([&] { return bench.Painted(); })) {
            state.SkipWithError("the menu never showed painted");
            return;
        }
        const double took = double(GetMillisecondClock() - start);
        if (first < 0)
            first = took;
        else
            worst = std::max(worst, took);
        state.PauseTiming();
        bench.menu->CloseWindow();
        bench.PumpUntil([&] { return !IsNativeWindowShown(MenuBench::Native(bench.menu.get())); });
        state.ResumeTiming();
    }
    state.counters["first_ms"] = first;
    state.counters["worst_later_ms"] = worst;
    state.SetLabel(state.range(0) ? "OpenGL" : "software");
}
BENCHMARK(BM_PopupMenuOpensPainted)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One second of an open modal menu: its loop waits for messages (the tick timer, the server)
// and ends from its own tick after the second.
void BM_OpenModalMenuIdles(benchmark::State& state)
{
    MenuBench bench(int32_t(state.range(0)));
    if (!bench.ok) {
        state.SkipWithError("no X display");
        return;
    }
    double cpu = 0;
    int64_t ticks = 0, switches = 0;
    for (auto _ : state) {
        int64_t end = 0;
        RWindows::Get().tickSubscribers.push_back([&] {
            ++ticks;
            if (end == 0 && bench.Painted())
                end = GetMillisecondClock() + 1000, cpu -= ProcessCpuMilliseconds(),
                switches -= VoluntarySwitches();
            if (end != 0 && GetMillisecondClock() >= end && bench.menu->ModalResult == 0)
                bench.menu->CloseMenu(RPopupMenu::kMenuCancelled);
        });
        // Open, then pumped as a host pumps the editor until it closes.
        bool ended = false;
        bench.menu->ShowModal([&](int32_t) { ended = true; });
        bench.PumpUntil([&] { return ended; });
        cpu += ProcessCpuMilliseconds();
        switches += VoluntarySwitches();
        RWindows::Get().tickSubscribers.pop_back();
        bench.PumpUntil([&] { return !IsNativeWindowShown(MenuBench::Native(bench.menu.get())); });
    }
    state.counters["cpu_ms_per_s"] = cpu / double(state.iterations());
    state.counters["waits_per_s"] = double(switches) / double(state.iterations());
    state.counters["ticks_per_s"] = double(ticks) / double(state.iterations());
    state.SetLabel(state.range(0) ? "OpenGL" : "software");
}
BENCHMARK(BM_OpenModalMenuIdles)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The comparison: the window without a menu for a second, pumped as a host's idle every 25 ms.
void BM_EditorIdles(benchmark::State& state)
{
    MenuBench bench(int32_t(state.range(0)));
    if (!bench.ok) {
        state.SkipWithError("no X display");
        return;
    }
    double cpu = 0;
    int64_t switches = 0;
    for (auto _ : state) {
        cpu -= ProcessCpuMilliseconds();
        switches -= VoluntarySwitches();
        const int64_t end = GetMillisecondClock() + 1000;
        while (GetMillisecondClock() < end) {
            while (PumpNativeOnce()) {
            }
            RWindows::Get().OnTimer();
            SleepMilliseconds(25);
        }
        cpu += ProcessCpuMilliseconds();
        switches += VoluntarySwitches();
    }
    state.counters["cpu_ms_per_s"] = cpu / double(state.iterations());
    state.counters["waits_per_s"] = double(switches) / double(state.iterations());
    state.SetLabel(state.range(0) ? "OpenGL" : "software");
}
BENCHMARK(BM_EditorIdles)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
