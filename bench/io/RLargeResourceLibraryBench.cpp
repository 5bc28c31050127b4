// Writing a preset-backup-sized archive with entries compressed on the worker pool against the
// same archive compressed on the calling thread, and reading every entry back from memory.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/RLargeResourceLibrary.h"
#include "io/RMemoryStream.h"

namespace {

// Packs 200 generated entries into an archive in memory and reads them back. BuildDefinition lists
// the entries as "file" elements with an index, and the library asks RPresetSource for the bytes
// behind each one. The write benchmark times definition and archive together; the read benchmark
// builds its archive once and times only opening and draining the entries.
constexpr int kEntries = 200;
constexpr size_t kEntryBytes = 32768;

// Preset-like bytes: repeated structure with some noise, so compression has work to do.
std::string MakePreset(uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < kEntryBytes)
        bytes += "<param id=\"" + std::to_string(random() % 512) + "\" value=\"" + std::to_string(random()) + "\"/>";
    // The loop overshoots by part of a tag; cutting it back makes each entry exactly 32768 bytes,
    // which the byte counts below rely on.
    bytes.resize(kEntryBytes);
    return bytes;
}

class RPresetSource final : public RResourceSourceProvider
{
public:
    RPresetSource()
    {
        for (int i = 0; i < kEntries; ++i)
            presets.push_back(MakePreset(static_cast<uint32_t>(i)));
    }

    // The root of the definition has no parent and no data of its own, so it gets null. The
    // presets are filled once in the constructor and not changed after, so the pointers given to
    // the streams stay valid as long as this source lives.
    RStream* OpenSource(const RString&, RXmlElement& element) override
    {
        if (!element.GetParent())
            return nullptr;
        auto* stream = new RMemoryStream;
        const std::string& bytes = presets[static_cast<size_t>(element.GetAttribute("index").GetInt32())];
        stream->AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
        return stream;
    }

    std::vector<std::string> presets;
};

void BuildDefinition(RXmlElement& definition)
{
    for (int i = 0; i < kEntries; ++i)
    {
        auto* file = new RXmlElement("file", &definition);
        RVariant index;
        index.SetInt32(i);
        file->SetAttribute("index", index);
    }
}

void BM_WriteArchive(benchmark::State& state)
{
    const auto flags = static_cast<int32_t>(state.range(0));
    RPresetSource source;
    for (auto _ : state)
    {
        RXmlElement definition("backup");
        BuildDefinition(definition);
        RMemoryStream output;
        RLargeResourceLibrary::Write(RString(), definition, output, source, flags);
        benchmark::DoNotOptimize(output.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntries * static_cast<int64_t>(kEntryBytes));
}

// 3: zlib on the pool (what backups use); 11: zlib on the calling thread; 0: stored.
BENCHMARK(BM_WriteArchive)->Arg(3)->Arg(11)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadArchive(benchmark::State& state)
{
    RPresetSource source;
    RXmlElement definition("backup");
    BuildDefinition(definition);
    // Declared before the archive that reads from it, so it is destroyed after it.
    RMemoryStream archiveBytes;
    RLargeResourceLibrary::Write(RString(), definition, archiveBytes, source, static_cast<int32_t>(state.range(0)));
    RLargeResourceLibrary archive;
    archive.ReadDefinition(archiveBytes);
    std::vector<char> buffer(65536);
    for (auto _ : state)
    {
        RSubItemIterator files(&archive, "file");
        while (files.Next())
        {
            std::unique_ptr<RLargeResourceEntryReader> reader = archive.OpenEntry(*files.GetCurrent());
            // The buffer is twice the size of an entry, so the first read returns 32768 of 65536
            // bytes and ends the loop; larger entries would take more rounds.
            while (reader->GetStream().Read(buffer.data(), static_cast<int64_t>(buffer.size())) ==
                   static_cast<int64_t>(buffer.size()))
            {
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntries * static_cast<int64_t>(kEntryBytes));
}

BENCHMARK(BM_ReadArchive)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
