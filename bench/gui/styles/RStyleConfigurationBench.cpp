// What one edit in the style configuration window costs the GUI thread: the changed settings are
// loaded, the style re-reads the built-in description (LoadDescription) and the window manager
// re-applies it to three open editor windows of 60 buttons each (UpdateStyle). The reference bound
// is one frame of 16.7 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../../../tests/gui/styles/RStyleTestFixtures.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RWindows.h"
#include "io/RResourceLibrary.h"

namespace {

void ReapplyAChangedStyleToThreeEditorWindows(benchmark::State& state)
{
    static const bool fontLibrary = (RFont::InitLibrary(), true);
    (void)fontLibrary;
    RTexturedStyle style;
    style.SetResources(RStyleTest::BuiltInLibrary());
    style.LoadDescription(nullptr);

    RControl root;
    root.Set(RControl::IsRoot, true);
    std::vector<std::unique_ptr<RControl>> windows;
    for (int32_t w = 0; w < 3; ++w) {
        auto window = std::make_unique<RControl>(&root, RString("Editor"));
        window->Style = &style;
        window->ControlType = int32_t(RStyleElementType::Window);
        window->Set(RControl::LayoutEnabled, true);
        window->Set(RControl::Visible, true);
        auto* grid = new RGridLayout(window.get(), 6);
        for (int32_t i = 0; i < 60; ++i) {
            auto* button =
                new RButton(window.get(), RString("Button"),
                            RContentRef::MakeText(RString("Button"), RControlContent::kValueTextOptions));
            grid->AttachControl(button);
        }
        window->Size = {640, 480};
        window->RelayoutWindow();
        RWindows::Get().RegisterWindow(window.get());
        windows.push_back(std::move(window));
    }

    RXmlElement settings(RString("StyleConfiguration"));
    style.SaveSettings(settings);
    bool invert = false;
    for (auto _ : state) {
        invert = !invert;
        settings.SetAttribute("InvertColors", RVariant()).SetBool(invert);
        style.LoadStyle(settings);
        style.LoadDescription(nullptr);
        RWindows::Get().UpdateStyle(&style);
    }
    for (auto& window : windows)
        RWindows::Get().UnregisterWindow(window.get());
    state.counters["frame_ms"] = 16.7;
}
BENCHMARK(ReapplyAChangedStyleToThreeEditorWindows)->Unit(benchmark::kMillisecond);

}  // namespace
