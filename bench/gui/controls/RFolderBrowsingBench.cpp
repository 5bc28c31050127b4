// Browsing folders on the GUI thread: sorting 30 000 folder nodes (natural order, the merge
// sort's scratch on the heap at that size), filling the file list from a folder of 10 000 files
// (listing, display names, natural sort), and rebuilding and repainting a directory tree with
// about 5 000 open rows, each as a share of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RFileSelector.h"
#include "gui/window/RWindowPainter.h"
#include "io/RFileFilter.h"
#include "io/RFileFinder.h"

namespace {

void SetFrameShare(benchmark::State& state)
{
    state.counters["frame share"] =
        benchmark::Counter(16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A folder below the system's temporary folder, removed with the object.
struct ScratchFolder {
    explicit ScratchFolder(const char* name)
        : path(std::filesystem::temp_directory_path() / (std::string("cadmira-bench-") + name))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    RString Text() const { return RString(path.string().c_str()); }
    std::filesystem::path path;
};

void BM_SortDirectoryNodes(benchmark::State& state)
{
    const int32_t count = int32_t(state.range(0));
    std::unique_ptr<RDirectoryNode> root(RDirectoryNode::RDirectoryNodeRoot(RString("/nowhere"), 0, 0));
    std::vector<RTreeItem*> shuffled;
    std::mt19937 random(7);
    for (int32_t i = 0; i < count; ++i) {
        RFileFinderEntry entry;
        entry.name = RString(("Take " + std::to_string(random() % 100000)).c_str());
        entry.isFolder = true;
        shuffled.push_back(root->AddChild(new RDirectoryNode(RString("/nowhere"), entry, 0)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(shuffled.begin(), shuffled.end(), root->Children.begin());
        state.ResumeTiming();
        root->SortChildren();
        benchmark::DoNotOptimize(root->Children.front());
    }
    state.SetItemsProcessed(state.iterations() * count);
    SetFrameShare(state);
}
BENCHMARK(BM_SortDirectoryNodes)->Name("sort 30 000 directory nodes")->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_FileListSetFolder(benchmark::State& state)
{
    ScratchFolder folder("filelist");
    for (int32_t i = 0; i < 10000; ++i)
        std::ofstream(folder.path / ("Sample " + std::to_string(i) + ".wav")).put('x');
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    // Arg 1: every entry also takes its icon (GetFolderIcon).
    RFileListBox* list = new RFileListBox(window.get(), RString("FileList"), false, state.range(0) != 0);
    list->Size = {300, 400};
    RFileFilterList filter;
    filter.Add(RString("Audio"), RString("wav"));
    for (auto _ : state) {
        list->SetFolder(folder.Text(), &filter);
        benchmark::DoNotOptimize(list->GetCount());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    SetFrameShare(state);
}
BENCHMARK(BM_FileListSetFolder)
    ->Name("RFileListBox::SetFolder on 10 000 files (0 without, 1 with icons)")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// 50 folders of 100 sub-folders, all open: 5 051 rows.
void BM_DirectoryTreeRefreshAndPaint(benchmark::State& state)
{
    ScratchFolder folder("tree");
    for (int32_t i = 0; i < 50; ++i)
        for (int32_t j = 0; j < 100; ++j)
            std::filesystem::create_directories(folder.path / ("Folder " + std::to_string(i)) /
                                                ("Sub " + std::to_string(j)));
    RTest::RBitmapWindowService service(400, 600);
    RTest::RTestStyle style;
    style.metrics[int32_t(RStyleMetric::DefaultTreeItemHeight)] = 16;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {400, 600};
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    RDirectoryTree* tree = new RDirectoryTree(window.get(), RString("Tree"), folder.Text());
    tree->Size = {400, 600};
    tree->SetSubtreeExpanded(nullptr, true);
    tree->Layout();
    // Every row has been probed once it was painted; the loop measures the steady state.
    tree->ScrollToRow(tree->GetRowCount() / 2);
    window->WindowDrawer->PaintControl(tree, RRect{0, 0, 399, 599});
    for (auto _ : state) {
        tree->Actualise();
        window->WindowDrawer->PaintControl(tree, RRect{0, 0, 399, 599});
        benchmark::DoNotOptimize(service.bitmap.PixelAt(50, 50));
    }
    state.counters["rows"] = double(tree->GetRowCount());
    SetFrameShare(state);
}
BENCHMARK(BM_DirectoryTreeRefreshAndPaint)
    ->Name("directory tree Refresh and paint with 5 000 open rows")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
