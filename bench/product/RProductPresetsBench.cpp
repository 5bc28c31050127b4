// The product preset store and the manual's picture files, on the user-interface thread:
// - one step through 1000 product presets in 20 folders: the recursive listing, the removal of
//   the other ids' folders, the natural sort and the load of the preset that the step reaches;
// - opening the product preset window over the same presets (build, folder and preset lists read
//   from disk, first layout and first software paint), as frame time against a 16.7 ms frame;
// - documenting a window of 300 controls whose pictures already exist 1000 times over in the
//   images folder (each picture searches name.png, name0.png ... for a free number), against
//   saving the same 300 pictures under fixed names;
// - loading a real product preset through the preset window's Load, against refusing one of zlib
//   data that inflates to 512 MB of zeros.
// Both run in a private folder made for the process (the system-folder override).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/gui/window/RBitmapWindowService.h"
#include "RBenchInflatingData.h"
#include "core/RException.h"
#include "core/RFile.h"
#include "core/RModule.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/plugin/documentation/RDocumentationWriter.h"
#include "gui/plugin/product/RProductPresetWindow.h"
#include "gui/window/RControl.h"
#include "gui/window/RWindowPainter.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductModule.h"
#include "io/RMemoryStream.h"
#include "platform/RSystemRoot.h"

namespace {

const std::string kDefinition = R"(<plugin multi="8" publicmulti="8" company="Bench" name="Presets"/>)";
const std::string kState = R"(<ROmnimodsettings><Plugins>
  <Plugin X="0" Y="0" Name="BandPass" FullName="BandPass 1"/>
</Plugins></ROmnimodsettings>)";

std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A fresh folder, made the system root of the process.
std::filesystem::path MakeRoot()
{
    char pattern[] = "/tmp/cadmira-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv(RPlatform::kSystemRootVariable, root.c_str(), 1);
    return root;
}

// The bench's product, initialised as a host's instance is.
std::unique_ptr<CustomPlugin> MakeBenchProduct()
{
    InstallProductModuleFactory();
    RPluginCreationContext context;
    context.module = GetOrCreateModule(RString("Cadmira"));
    context.pluginName = RString("Cadmira");
    auto plugin = std::make_unique<CustomPlugin>(context, Bytes(kDefinition), Bytes(kState));
    plugin->InitializePlugin();
    return plugin;
}

// 1000 presets, 50 in each of 20 folders, under a fresh system root; returns the root.
std::filesystem::path MakePresetFolders()
{
    const std::filesystem::path root = MakeRoot();
    const std::filesystem::path presets = root / "home/Documents/Bench/Presets";
    for (int32_t folder = 0; folder < 20; ++folder) {
        const std::filesystem::path dir = presets / ("Folder " + std::to_string(folder));
        std::filesystem::create_directories(dir);
        for (int32_t i = 0; i < 50; ++i)
            std::ofstream(dir / ("Preset " + std::to_string(i) + ".preset"))
                << R"(<preset 1="0.5" 2="0.25"/>)";
    }
    return root;
}

void StepThroughPresets(benchmark::State& state)
{
    const std::filesystem::path root = MakePresetFolders();
    {
        const std::unique_ptr<CustomPlugin> product = MakeBenchProduct();
        CustomPlugin& plugin = *product;
        for (auto _ : state)
            plugin.StepProductPreset(1, RString());
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(StepThroughPresets)
    ->Name("step through 1000 product presets in 20 folders")
    ->Unit(benchmark::kMillisecond);

// A product preset as the preset window loads it: a real one, against a file of zlib data that
// inflates to 512 MB of zeros (about 0.5 MB), refused once it inflated past the 4 MB a preset
// holds.
void LoadOrRefusePreset(benchmark::State& state, bool crafted)
{
    const std::filesystem::path root = MakeRoot();
    {
        const std::unique_ptr<CustomPlugin> product = MakeBenchProduct();
        CustomPlugin& plugin = *product;
        plugin.SaveProductPreset(RString(), RString("Real"), RString());
        {
            const std::vector<uint8_t> zeros = RBench::ZlibOfZeros(512);
            std::ofstream(root / "home/Documents/Bench/Presets/Zeros.preset", std::ios::binary)
                .write(reinterpret_cast<const char*>(zeros.data()),
                       static_cast<std::streamsize>(zeros.size()));
        }
        const RString name(crafted ? "Zeros" : "Real");
        for (auto _ : state) {
            try {
                plugin.LoadProductPreset(RString(), name, RString());
            } catch (const RException&) {
                if (!crafted)
                    state.SkipWithError("the real preset was refused");
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove_all(root);
}
BENCHMARK_CAPTURE(LoadOrRefusePreset, real, false)
    ->Name("load a product preset through the preset window's Load")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadOrRefusePreset, crafted, true)
    ->Name("refuse a product preset that inflates to 512 MB of zeros")
    ->Unit(benchmark::kMicrosecond);

void OpenPresetWindow(benchmark::State& state)
{
    const std::filesystem::path root = MakePresetFolders();
    RFont::InitLibrary();
    {
        const std::unique_ptr<CustomPlugin> product = MakeBenchProduct();
        CustomPlugin& plugin = *product;
        plugin.GetCurrentPresetFolder(RString()) = RString("Folder 7");
        plugin.GetCurrentPresetName(RString()) = RString("Preset 31");
        RTest::RBitmapWindowService service{600, 400};
        struct RRoot : RControl {
            RRoot() { Set(IsRoot, true); }
        } gui;
        RControl owner(&gui, RString("Editor"));
        for (auto _ : state) {
            RProductPresetWindow window(&owner, plugin, RString());
            window.Set(RControl::AutoSaveState, false);
            window.WindowDrawer = std::make_unique<RWindowPainter>();
            window.SetSize(600, 400);
            window.Set(RControl::RepaintAll, true);
            window.Set(RControl::Visible, true);
            window.Set(RControl::LayoutEnabled, true);
            window.LayoutTree();
            window.PerformPaintDispatch();
            benchmark::DoNotOptimize(service.bitmap.PixelAt(300, 200));
        }
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    RFont::DoneLibrary();
    std::filesystem::remove_all(root);
}
BENCHMARK(OpenPresetWindow)
    ->Name("open the product preset window over 1000 presets in 20 folders (build, lists, layout, paint)")
    ->Unit(benchmark::kMillisecond);

// 300 named controls of 20 x 20 in a 400 x 300 window, and a capture of the window's size.
struct RPictureWindow {
    RPictureWindow()
    {
        window.Size = {400, 300};
        for (int32_t i = 0; i < 300; ++i) {
            auto* control = new RControl(&window, RString(("Knob" + std::to_string(i)).c_str()));
            control->Size = {20, 20};
            control->WindowPosition = {(i % 20) * 20, (i / 20) * 20};
        }
        capture.Create(400, 300);
    }
    struct RRoot : RControl {
        RRoot() { Set(IsRoot, true); }
    } root;
    RControl window{&root, RString("Window")};
    RBitmap capture;
};

void DocumentPictures(benchmark::State& state, bool numbered)
{
    const std::filesystem::path root = MakeRoot();
    const std::filesystem::path images = root / "images";
    std::filesystem::create_directories(images);
    RPictureWindow window;
    if (numbered)
        for (RControl* control : window.window.Children) {
            const std::string name = "Window_" + control->Id.ToUTF8String();
            std::ofstream(images / (name + ".png"));
            for (int32_t n = 0; n < 999; ++n)
                std::ofstream(images / (name + std::to_string(n) + ".png"));
        }
    RMemoryStream output;
    RDocumentationWriter writer(output, RString(images.c_str()));
    writer.capture = &window.capture;
    for (auto _ : state) {
        for (RControl* control : window.window.Children) {
            if (numbered) {
                benchmark::DoNotOptimize(SaveControlPicture(control, writer, RString()));
            } else {
                RBitmap picture;
                picture.Create(20, 20);
                picture.SavePNGFile(RFile::CombinePath(writer.imagesFolder, control->Id + RString(".png")));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 300);
    std::filesystem::remove_all(root);
}
BENCHMARK_CAPTURE(DocumentPictures, numbered, true)
    ->Name("document a window of 300 controls with 1000 pictures already in the images folder")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DocumentPictures, fixed, false)
    ->Name("save the same 300 pictures without the numbering search")
    ->Unit(benchmark::kMillisecond);

}  // namespace
