// The colour field's 256 × 256 square (65,536 HSV conversions) in each mode, against a plain loop
// writing the same 65,536 pixels (the bound); and a file list of 10,000 entries refreshed and
// filtered by the file selection window.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gui/controls/RColorField.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RFileSelectorWindow.h"

namespace {

// Puts a colour field inside a window below a root control. The field is created with the window
// as its parent, and the host keeps only a bare pointer to it, which it does not delete itself.
struct FieldHost {
    FieldHost()
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Window"));
        field = new RColorField(window.get(), RString("field"));
    }
    RControl root;
    // Declared after root so that it is destroyed first, while the parent it was built with still
    // exists.
    std::unique_ptr<RControl> window;
    RColorField* field;
};

void BM_RenderSquare(benchmark::State& state)
{
    FieldHost host;
    // Set once before timing starts, so every iteration renders the square in the same mode.
    host.field->mode = int32_t(state.range(0));
    for (auto _ : state) {
        host.field->RenderSquare();
        benchmark::DoNotOptimize(host.field->square.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_RenderSquare)->Arg(0)->Arg(1)->Arg(2);

void BM_PlainSquareLoop(benchmark::State& state)
{
    FieldHost host;
    for (auto _ : state) {
        // RenderSquare is not called first here, so the loop relies on the new field's square
        // already having room for 65,536 pixels.
        RColor* pixels = host.field->square.GetPixels();
        // Red takes the low byte of the index and green the next one: pixel 513 gets red 1 and
        // green 2.
        for (int32_t i = 0; i < 65536; ++i)
            pixels[i] = RColor::FromRGB(uint8_t(i), uint8_t(i >> 8), 0, 255);
        benchmark::DoNotOptimize(pixels);
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_PlainSquareLoop);

void BM_RefreshAndFilterFileList(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "cadmira-file-list-bench";
    std::filesystem::create_directories(folder / "list");
    for (int32_t i = 0; i < 10000; ++i) {
        const std::filesystem::path file =
            folder / "list" / ("take" + std::to_string(i) + (i % 2 ? ".wav" : ".txt"));
        // The files stay in the temporary folder after the run, so a later run creates only the
        // missing ones. Even numbers become .txt and odd ones .wav, 5000 of each.
        if (!std::filesystem::exists(file))
            std::ofstream(file) << "x";
    }
    RControl root;
    root.Set(RControl::IsRoot, true);
    RFileSelectorWindow window(&root, RString("Bench"), false, RString("Load"), &GetAudioFileFilterList(),
                               RString(folder.string().c_str()), 62);
    window.SetFolder(RString("list"), true);
    for (auto _ : state) {
        window.selector->Refresh(RString());
        benchmark::DoNotOptimize(window.selector->List->GetCount());
    }
    // Read after the loop, so the report shows how many entries the last refresh left in the list.
    state.counters["entries"] = double(window.selector->List->GetCount());
}
BENCHMARK(BM_RefreshAndFilterFileList)->Unit(benchmark::kMillisecond);

}  // namespace
