// GetFolderIcon over a tree of 1000 folders (10 x 10 x 10 below one folder that carries a
// ".directoryicon"): every call walks from the folder up to the root looking for the picture file,
// so both cases pay for the existence tests; the cold case also loads the picture once per pass.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/RLibraryGlobals.h"
#include "core/RLock.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RFolderIcons.h"

namespace {

struct FolderTree {
    FolderTree()
    {
        root =
            std::filesystem::temp_directory_path() / ("cadmira-folder-icons-" + std::to_string(::getpid()));
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c) {
                    const auto folder = root / std::to_string(a) / std::to_string(b) / std::to_string(c);
                    std::filesystem::create_directories(folder);
                    folders.push_back(RString(folder.string().c_str()));
                }
        RBitmap picture;
        picture.Create(32, 32);
        picture.Fill(RColor::FromRGB(90, 160, 220, 255));
        picture.SavePNGFile(RString((root / ".directoryicon").string().c_str()));
    }
    ~FolderTree() { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    std::vector<RString> folders;
};

void BM_FolderIcons(benchmark::State& state)
{
    {
        RLockGuard guard(GetLibraryGlobals().registryLock);
        GetLibraryGlobals().StartServices();
    }
    FolderTree tree;
    const bool cold = state.range(0) == 0;
    ClearFolderIconCaches();
    for (const RString& folder : tree.folders)
        GetFolderIcon(folder);
    for (auto _ : state) {
        if (cold)
            ClearFolderIconCaches();
        for (const RString& folder : tree.folders)
            benchmark::DoNotOptimize(GetFolderIcon(folder));
    }
    ClearFolderIconCaches();
}
BENCHMARK(BM_FolderIcons)
    ->Name("GetFolderIcon over a tree of 1000 folders (0 cold cache, 1 warm cache)")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
