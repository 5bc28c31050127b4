// Preset transfer on the GUI thread: the backup of 40 libraries of 2 MB each, compressed in
// parallel on the worker pool (archive flags 3) against the same archive written on the calling
// thread (flags 11, sequential); and MergePresets of 10,000 named presets into 10,000 under
// Replace (half of them matching), against 1000 into 1000, to show the merge stays near n log n.
//
// The library files go to a folder of their own below the system temp folder.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/RVariant.h"
#include "gui/plugin/RPresetMerge.h"
#include "gui/plugin/RPresetTransfer.h"
#include "io/RXmlElement.h"

namespace {

// 40 libraries of 2 MB of preset-like text (compressible about as real libraries are).
struct RBackupFolder {
    RBackupFolder()
    {
        root = std::filesystem::temp_directory_path() / "cadmira-presetio-bench";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        uint32_t state = 12345;
        for (int32_t file = 0; file < 40; ++file) {
            std::string text = "<Directory>";
            while (text.size() < 2u * 1024 * 1024) {
                state = state * 1664525u + 1013904223u;
                text += "<preset name=\"P" + std::to_string(state >> 12) + "\" gain=\"" +
                        std::to_string((state >> 8) % 1000) + "\" mix=\"" + std::to_string(state % 97) +
                        "\"/>";
            }
            text += "</Directory>";
            std::ofstream(root / "data" / ("Kind" + std::to_string(file) + ".presets"), std::ios::binary)
                << text;
        }
    }
    ~RBackupFolder() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

RBackupFolder& Folder()
{
    static RBackupFolder folder;
    return folder;
}

void BM_Backup40LibrariesOf2MB(benchmark::State& state)
{
    RBackupFolder& folder = Folder();
    const RString data((folder.root / "data").string().c_str());
    const RString archive((folder.root / "all.presetbackup").string().c_str());
    const int32_t flags = int32_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(WritePresetBackup(data, archive, flags).GetCount());
    state.SetBytesProcessed(int64_t(state.iterations()) * 40 * 2 * 1024 * 1024);
    state.SetLabel(flags == 3 ? "flags 3 (parallel)" : "flags 11 (sequential)");
}
BENCHMARK(BM_Backup40LibrariesOf2MB)->Arg(3)->Arg(11)->Unit(benchmark::kMillisecond)->UseRealTime();

void AddPresets(RXmlElement& folder, int32_t count, int32_t first)
{
    for (int32_t i = 0; i < count; ++i) {
        auto* preset = new RXmlElement(RTextRef("preset"), &folder);
        preset->SetAttribute("name", RVariant())
            .SetString(RString(("Preset " + std::to_string(first + i)).c_str()));
        preset->SetAttribute("info", RVariant()).SetString(RString("by the bench"));
        (new RXmlElement(RTextRef("value"), preset))->SetAttribute("v", RVariant()).SetInt32(i);
    }
}

void BM_MergePresetsReplace(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    RXmlElement destination(RTextRef("Directory"));
    RXmlElement source(RTextRef("Directory"));
    AddPresets(destination, n, 0);
    AddPresets(source, n, n / 2);  // half of them replace, half are appended
    RXmlElement target(RTextRef("Directory"));
    for (auto _ : state) {
        state.PauseTiming();
        target.CopyFrom(destination);
        state.ResumeTiming();
        benchmark::DoNotOptimize(MergePresets(target, source, -1, RPresetMergePolicy::kReplace, false));
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_MergePresetsReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
