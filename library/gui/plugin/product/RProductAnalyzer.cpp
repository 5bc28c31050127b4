// The product's analyzer slot in a file of its own: programs that hold an analyzer slot (the
// spectrum display's tests) link it without the product window, its builder and its commands.

#include <memory>

#include "gui/editors/RGraphEditor.h"
#include "gui/plugin/product/RProductControlTypes.h"

RProductAnalyzer::RProductAnalyzer() = default;
RProductAnalyzer::~RProductAnalyzer() = default;

void RProductAnalyzer::FeedAudio(const float* const* input, const float* const* output,
                                 const float* const* sideChain, int32_t samples, int32_t channels)
{
    Analyzer.FeedAudio(input, sideChain, output, samples, channels);
}

void RProductAnalyzer::Refresh()
{
    if (Display && Display->Shows())
        Display->Invalidate();
}

RGraphEditor& RProductAnalyzer::CreateDisplay(RControl& window)
{
    auto* graph = new RGraphEditor(&window, RString("Graph"));
    graph->ControlType = 1;
    Analyzer.Flags = static_cast<uint8_t>(Analyzer.Flags & ~0x40);
    ++Analyzer.AttachedDisplays;
    // Without zooming the graph lays its zoomers out hidden.
    graph->Options[0] =
        static_cast<uint8_t>(graph->Options[0] & ~(RGraphEditor::kZoomX | RGraphEditor::kZoomY));
    if (graph->ZoomerX)
        graph->ZoomerX->SetVisible(false);
    if (graph->ZoomerY)
        graph->ZoomerY->SetVisible(false);
    graph->Set(RControl::MouseTransparent, true);
    Display = graph;
    Curves = std::make_unique<RSpectrumAnalyzerDisplay>(Analyzer);
    Curves->Attach(*graph);
    return *graph;
}
