// Storing and restoring a plug-in-sized state: a tree of modules with a few dozen attributes each,
// saved and loaded in the compressed binary form (every host save, every undo step), and as XML.

#include <benchmark/benchmark.h>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

namespace {

void BuildState(RXmlElement& root, int modules)
{
    root.SetName("State");
    static const RAttributeKey kGain = RAttributeKey::Literal("Gain");
    static const RAttributeKey kEnabled = RAttributeKey::Literal("Enabled");
    for (int m = 0; m < modules; ++m)
    {
        RXmlElement* module = new RXmlElement("Module", &root);
        RVariant value;
        value.SetText("Dynamics");
        module->SetAttribute("Type", value);
        for (int p = 0; p < 40; ++p)
        {
            value.SetDouble(p * 0.37 - 3.0 + m * 0.0137);
            module->SetAttribute(RString("Param") + RString::FromInteger(p), value);
        }
        value.SetDouble(-6.5);
        module->SetAttribute(kGain, value);
        value.SetBool(true);
        module->SetAttribute(kEnabled, value);
        RXmlElement* bands = module->GetOrAddSubItem("Bands");
        for (int b = 0; b < 4; ++b)
        {
            RXmlElement* band = new RXmlElement("Band", bands);
            value.SetInt32(b * 1000 + m * 7);
            band->SetAttribute("Frequency", value);
        }
    }
}

void BM_SaveRBXCompressed(benchmark::State& state)
{
    RXmlElement root;
    BuildState(root, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        RMemoryStream out;
        root.SaveRBX(out, true);
        benchmark::DoNotOptimize(out.GetSize());
    }
}
// 218 modules hold about 10,000 attributes, the size a large session stores.
BENCHMARK(BM_SaveRBXCompressed)->Arg(8)->Arg(64)->Arg(218)->Unit(benchmark::kMillisecond);

// The zlib part of a compressed save, level 9 with the full match search (range 0) and with the
// capped one the settings trees use (range 1), on the same 10,000-attribute tree; compare the two
// times. The counter shows what the cap costs in size.
void BM_DeflateTree(benchmark::State& state)
{
    RXmlElement root;
    BuildState(root, 218);
    RMemoryStream plain;
    root.SaveRBX(plain, false);
    const uint8_t* bytes = plain.GetData();
    const int64_t size = plain.GetSize();
    int64_t compressedSize = 0;
    for (auto _ : state)
    {
        RMemoryStream out;
        RZLIBStream deflater;
        deflater.Initialize(&out, true, 100);
        if (state.range(0))
            deflater.CapMatchSearch();
        deflater.Write(bytes, size);
        deflater.FinishDeflate();
        deflater.Terminate();
        compressedSize = out.GetSize();
    }
    state.counters["ratio"] = static_cast<double>(compressedSize) / static_cast<double>(size);
}
BENCHMARK(BM_DeflateTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadRBXCompressed(benchmark::State& state)
{
    RXmlElement root;
    BuildState(root, static_cast<int>(state.range(0)));
    RMemoryStream saved;
    root.SaveRBX(saved, true);
    for (auto _ : state)
    {
        saved.Seek(0, RStream::kSeekFromStart);
        RXmlElement back;
        back.LoadRBX(saved);
        benchmark::DoNotOptimize(back.GetSubItemCount());
    }
}
BENCHMARK(BM_LoadRBXCompressed)->Arg(8)->Arg(64);

void BM_SaveXMLIndented(benchmark::State& state)
{
    RXmlElement root;
    BuildState(root, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        RMemoryStream out;
        root.SaveXML(out, false, false);
        benchmark::DoNotOptimize(out.GetSize());
    }
}
BENCHMARK(BM_SaveXMLIndented)->Arg(8)->Arg(64);

void BM_ReadXML(benchmark::State& state)
{
    RXmlElement root;
    BuildState(root, static_cast<int>(state.range(0)));
    RMemoryStream saved;
    root.SaveXML(saved, false, false);
    for (auto _ : state)
    {
        saved.Seek(0, RStream::kSeekFromStart);
        RXmlElement back;
        back.ReadXML(saved);
        benchmark::DoNotOptimize(back.GetSubItemCount());
    }
}
BENCHMARK(BM_ReadXML)->Arg(8)->Arg(64);

void BM_CompareStates(benchmark::State& state)
{
    RXmlElement a, b;
    BuildState(a, static_cast<int>(state.range(0)));
    BuildState(b, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(a.Compare(b));
}
BENCHMARK(BM_CompareStates)->Arg(64);

}  // namespace
