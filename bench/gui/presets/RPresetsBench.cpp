// The preset library and window on the GUI thread: UpdatePresetList on an unchanged library of
// 5000 presets (the stamp test: a size and a file-time query) against a full read of the same
// file; NormalizeLibrary converting 5000 open presets into the stored form; and the preset
// window's refresh (folder captions with counts, a two-word search over a 2000-preset folder)
// followed by a full software repaint, as a share of a 16.7 ms frame.
//
// The library files go to a folder of their own below the system temp folder (the system-folder
// override points there while the benchmarks run).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetWindow.h"
#include "gui/window/REdit.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "platform/RSystemRoot.h"

namespace {

// Points the system folders at a scratch folder for the life of the object.
struct RScratchFolders {
    RScratchFolders()
    {
        root = std::filesystem::temp_directory_path() / "cadmira-presets-bench";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::setenv(RPlatform::kSystemRootVariable, root.c_str(), 1);
    }
    ~RScratchFolders()
    {
        ::unsetenv(RPlatform::kSystemRootVariable);
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

class ROwner : public RPresetable {
public:
    bool AskNewPresetName(RXmlElement& element, RString&, bool) override
    {
        element.SetAttribute("value", RVariant()).SetInt32(7);
        return true;
    }
    bool LoadPreset(RXmlElement&) override { return true; }
};

// A named open preset with a few settings, as an owner stores them.
void AddOpenPreset(RXmlElement& parent, int32_t i)
{
    auto* preset = new RXmlElement(RTextRef("preset"), &parent);
    preset->SetAttribute("name", RVariant()).SetString(RString(("Preset " + std::to_string(i)).c_str()));
    preset->SetAttribute("info", RVariant()).SetString(RString(i % 3 ? "warm soft pad" : "dark lead"));
    for (int32_t k = 0; k < 4; ++k) {
        auto* setting = new RXmlElement(RTextRef("Band"), preset);
        setting->SetAttribute("Gain", RVariant()).SetDouble(0.25 * k + i);
        setting->SetAttribute("Frequency", RVariant()).SetDouble(100.0 * (k + 1));
    }
}

void FillLibrary(RPresetManager& manager, int32_t count)
{
    manager.UpdatePresetList();
    RXmlElement& library = manager.GetLibrary();
    for (int32_t f = 0; f < 10; ++f) {
        auto* folder = new RXmlElement(RTextRef("Directory"), &library);
        folder->SetAttribute("Name", RVariant()).SetString(RString(("Folder " + std::to_string(f)).c_str()));
        for (int32_t i = 0; i < count / 10; ++i)
            AddOpenPreset(*folder, f * 1000 + i);
    }
    manager.SaveLibrary();
}

void BM_UpdateUnchanged(benchmark::State& state)
{
    RScratchFolders folders;
    ROwner owner;
    RPresetManager manager;
    manager.SetTarget(&owner, "RBench", nullptr, RString());
    FillLibrary(manager, 5000);
    for (auto _ : state) {
        manager.UpdatePresetList();
        benchmark::DoNotOptimize(manager.LibraryReads);
    }
}
BENCHMARK(BM_UpdateUnchanged)
    ->Name("UpdatePresetList on an unchanged 5000-preset library")
    ->Unit(benchmark::kMicrosecond);

void BM_FullRead(benchmark::State& state)
{
    RScratchFolders folders;
    ROwner owner;
    RPresetManager manager;
    manager.SetTarget(&owner, "RBench", nullptr, RString());
    FillLibrary(manager, 5000);
    for (auto _ : state) {
        manager.ReloadLibrary();
        benchmark::DoNotOptimize(manager.LibraryReads);
    }
}
BENCHMARK(BM_FullRead)->Name("full read of the same 5000-preset library")->Unit(benchmark::kMillisecond);

void BM_Normalize(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RXmlElement library(RTextRef("RBenchpresets"));
        for (int32_t i = 0; i < 5000; ++i)
            AddOpenPreset(library, i);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RPresetManager::NormalizeLibrary(library));
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_Normalize)->Name("NormalizeLibrary of 5000 open presets")->Unit(benchmark::kMillisecond);

void BM_RefreshAndPaintWindow(benchmark::State& state)
{
    RScratchFolders folders;
    RTest::RBitmapWindowService service(900, 700);
    RWindowsModule module;
    RXmlElement defaults;
    auto* style = new RTest::RTestStyle;
    style->metrics[int32_t(RStyleMetric::DefaultListBoxItemHeight)] = 18;
    style->metrics[int32_t(RStyleMetric::DefaultTreeItemHeight)] = 16;
    module.InitGUI(defaults, style, &service);
    {
        ROwner owner;
        RPresetManager manager;
        manager.SetTarget(&owner, "RBench", nullptr, RString());
        manager.UpdatePresetList();
        RXmlElement& library = manager.GetLibrary();
        auto* big = new RXmlElement(RTextRef("Directory"), &library);
        big->SetAttribute("Name", RVariant()).SetString(RString("Big"));
        for (int32_t i = 0; i < 2000; ++i)
            AddOpenPreset(*big, i);
        for (int32_t f = 0; f < 30; ++f) {
            auto* folder = new RXmlElement(RTextRef("Directory"), &library);
            folder->SetAttribute("Name", RVariant())
                .SetString(RString(("Folder " + std::to_string(f)).c_str()));
            AddOpenPreset(*folder, 5000 + f);
        }
        manager.SaveLibrary();
        auto owner_window = std::make_unique<RControl>(module.GetRootControl(), RString("Owner"));
        owner_window->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
        RPresetWindow window(manager, owner_window.get());
        window.Size = {900, 700};
        service.Open(&window);
        window.WindowDrawer = std::make_unique<RWindowPainter>();
        window.GetTree()->SetCurrentItem(window.GetRootItem()->Children.at(0));
        window.SearchField->SetText(RString("warm pad"));
        window.Layout();
        for (auto _ : state) {
            window.Actualise();
            window.WindowDrawer->PaintControl(&window, RRect{0, 0, 899, 699});
            benchmark::DoNotOptimize(service.bitmap.PixelAt(100, 100));
        }
        state.counters["listed"] = double(window.GetList()->GetCount());
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}
BENCHMARK(BM_RefreshAndPaintWindow)
    ->Name("refresh and paint a 2000-preset folder with a two-word search")
    ->Unit(benchmark::kMillisecond);

}  // namespace
