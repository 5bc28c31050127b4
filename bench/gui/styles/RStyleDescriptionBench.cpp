// Reading the built-in style: LoadDescription at zoom 1, 1.5 and 2 (on the GUI thread, once per
// style change and display scale) against its floor, inflating the "rstyle" resource and parsing
// its XML into a resource library alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <span>

#include "gui/draw/RFont.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RTexturedStyle.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"

namespace {

RResourceLibrary& Framework()
{
    static RResourceLibrary framework;
    static const bool loaded = [] {
        const std::span<const unsigned char> block = GetBuiltInResources();
        RMemoryStream image;
        image.AttachData(block.data(), int64_t(block.size()));
        framework.AttachMemory(image);
        RFont::InitLibrary();
        return true;
    }();
    (void)loaded;
    return framework;
}

std::unique_ptr<RResourceLibrary> InflateAndParse()
{
    auto style = std::make_unique<RResourceLibrary>();
    style->Load(*Framework().GetResource(RTextRef("rstyle")).GetStream());
    return style;
}

void InflateAndParseTheDescription(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<RResourceLibrary> style = InflateAndParse();
        benchmark::DoNotOptimize(style.get());
    }
}
BENCHMARK(InflateAndParseTheDescription)->Unit(benchmark::kMillisecond);

// The argument is the zoom in percent.
void LoadDescriptionOfTheBuiltInStyle(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<RResourceLibrary> library = InflateAndParse();
        library->SetAttribute("Resize", RVariant()).SetDouble(double(state.range(0)) / 100.0);
        RTexturedStyle style;
        style.SetResources(std::move(library));
        style.LoadDescription(nullptr);
        benchmark::DoNotOptimize(style.Metrics);
    }
}
BENCHMARK(LoadDescriptionOfTheBuiltInStyle)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
