// The style queries every control asks on every paint, against a plain read of the colour table
// (the floor), the scaled-variant look-up once the variant exists, and creating a module's style
// from the built-in description (a minimal one here: the full description's reading is measured
// apart).

#include <benchmark/benchmark.h>

#include <memory>

#include "core/RLibraryGlobals.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"

// The tests' in-memory window service (header only): a native window with a chosen display scale.
#include "../../../tests/gui/window/RFakeWindowService.h"

namespace {

std::unique_ptr<RResourceLibrary> Description()
{
    auto library = std::make_unique<RResourceLibrary>();
    const char* colors[5] = {"617C8AFF", "171717FF", "FFFFFFFF", "007F7DFF", "7F000000"};
    for (int i = 0; i < 5; ++i)
        library->SetAttribute(("MainColor" + std::to_string(i)).c_str(), RVariant())
            .SetString(RString(colors[i]));
    RXmlElement* table = library->GetOrAddSubItem(RTextRef("colors"));
    table->SetAttribute("disabledalpha", RVariant()).SetDouble(0.1);
    RXmlElement* fonts = library->GetOrAddSubItem(RTextRef("fonts"));
    for (const char* slot : {"normal", "bold", "italic", "small", "large1", "large2", "large3"})
        fonts->GetOrAddSubItem(RTextRef(slot))->SetAttribute("height", RVariant()).SetInt32(11);
    RXmlElement* marks = library->GetOrAddSubItem(RTextRef("controlcheckbox"));
    for (const char* key : {"iconon", "iconoff", "icongrayed"})
        marks->SetAttribute(key, RVariant()).SetString(RString(key));
    return library;
}

struct ReadyStyle : RTexturedStyle {
    ReadyStyle()
    {
        // The fonts need the font library; it stays up for the process.
        static const bool fontLibrary = (RFont::InitLibrary(), true);
        (void)fontLibrary;
        SetResources(Description());
        LoadDescription(nullptr);
    }
};

void PlainTableRead(benchmark::State& state)
{
    ReadyStyle style;
    int32_t n = 0;
    for (auto _ : state) {
        RColor out = style.Colors[n];
        benchmark::DoNotOptimize(out);
        n = (n + 1) & 3;
    }
}
BENCHMARK(PlainTableRead);

void GetColorWithAControl(benchmark::State& state)
{
    ReadyStyle style;
    RControl control;
    int32_t n = 0;
    for (auto _ : state) {
        RColor out;
        style.GetColor(out, n, &control, static_cast<uint8_t>(1 | (n << 1)));
        benchmark::DoNotOptimize(out);
        n = (n + 1) & 3;
    }
}
BENCHMARK(GetColorWithAControl)->Name("GetColor with a control");

void AdjustColor(benchmark::State& state)
{
    ReadyStyle style;
    RControl control;
    uint8_t v = 0;
    for (auto _ : state) {
        RColor out;
        style.AdjustColor(out, RColor::FromRGB(v, static_cast<uint8_t>(v / 2), 30, 255), &control, 1);
        benchmark::DoNotOptimize(out);
        v = static_cast<uint8_t>(v + 37);
    }
}
BENCHMARK(AdjustColor)->Name("AdjustColor");

void GetScaledStyleHit(benchmark::State& state)
{
    // A window on a display scaled 2 and 1.5: the second variant is found without building.
    RFakeWindowService service;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto* window = new RControl(&root, RString("Window"));
    service.Open(window);
    ReadyStyle style;
    service.dpiScale = 2.0;
    style.GetScaledStyle(*window);
    service.dpiScale = 1.5;
    style.GetScaledStyle(*window);
    for (auto _ : state)
        benchmark::DoNotOptimize(&style.GetScaledStyle(*window));
    state.counters["variants"] = double(style.ScaledVariants.size());
}
BENCHMARK(GetScaledStyleHit)->Name("GetScaledStyle hit");

void CreateStyleFromTheBuiltInResource(benchmark::State& state)
{
    RMemoryStream bytes;
    Description()->Save(bytes);
    std::string block(static_cast<size_t>(bytes.GetPosition()), '\0');
    bytes.Seek(0, 0);
    bytes.Read(block.data(), static_cast<int64_t>(block.size()));
    RResourceLibrary& resources = GetLibraryGlobals().resources;
    const bool had = resources.HasResource(RString("rstyle"));
    if (!had)
        resources.AddResource(RString("rstyle"), block.data(), static_cast<int64_t>(block.size()), true);
    InstallTexturedStyle();
    RWindowsModule module;
    for (auto _ : state) {
        module.CreateStyle(nullptr);
        state.PauseTiming();
        module.CloseRWindows();
        state.ResumeTiming();
    }
    if (!had)
        resources.Clear();
}
BENCHMARK(CreateStyleFromTheBuiltInResource)->Name("CreateStyle from the built-in resource");

}  // namespace
