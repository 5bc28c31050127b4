// The plug-in core's editor hooks (repaint, re-layout, refresh of an open editor) and the restore
// of the stored editor size when an editor opens. Editor thread.

#include <algorithm>
#include <cmath>

#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "plugin/RAudioPlugin.h"

namespace {

// The editor's window while the host shows it, else null.
RControl* ShownEditor(const RAudioPlugin& plugin)
{
    return plugin.editorWindow && plugin.ProcessUpdateIfGUI() ? &plugin.editorWindow->GetWindowControl()
                                                              : nullptr;
}

}  // namespace

void RAudioPlugin::InvalidateEditor()
{
    if (RControl* window = ShownEditor(*this))
        window->Invalidate();
}

void RAudioPlugin::RelayoutEditor()
{
    if (RControl* window = ShownEditor(*this))
        window->Relayout();
}

void RAudioPlugin::RefreshEditor()
{
    if (RControl* window = ShownEditor(*this)) {
        window->InvalidateMinimalSizes();
        window->RelayoutWindow();
        window->Invalidate();
    }
}

RPoint FitEditorSizeWithin(RPluginEditorWindow& window, RPoint size, RPoint bounds)
{
    if (size.x <= bounds.x && size.y <= bounds.y)
        return size;
    RPoint fitted = window.ConstrainEditorSize(std::min(size.x, bounds.x), std::min(size.y, bounds.y));
    // A shape that follows one side may overshoot the other: shrink both by the overshoot and ask
    // the shape again (once is enough for a shape of fixed proportions).
    for (int32_t step = 0; step < 4 && (fitted.x > bounds.x || fitted.y > bounds.y); ++step) {
        const double ratio =
            std::min(double(bounds.x) / std::max(fitted.x, 1), double(bounds.y) / std::max(fitted.y, 1));
        fitted = window.ConstrainEditorSize(int32_t(std::floor(fitted.x * ratio)),
                                            int32_t(std::floor(fitted.y * ratio)));
    }
    return {std::min(fitted.x, bounds.x), std::min(fitted.y, bounds.y)};
}

void RAudioPlugin::RestoreEditorSize(bool scale)
{
    if (!editorWindow || editorWidth < 1 || editorHeight < 1)
        return;
    RControl& window = editorWindow->GetWindowControl();
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    // The stored size is in units of the 100 % display scale, the scale the editor's size menu
    // uses: the same stored size opens as the same menu size on every screen.
    double factor = 1.0;
    if (scale && service) {
        const double display = service->GetDpiScale(&window);
        factor = std::isfinite(display) && display > 0.0 ? display : 1.0;
    }
    int32_t width = int32_t(std::lround(editorWidth * factor));
    int32_t height = int32_t(std::lround(editorHeight * factor));
    if (!window.Has(RControl::MinimalSizeValid))
        window.ComputeMinimalSize();
    width = std::max(width, window.MinimalSize.x);
    height = std::max(height, window.MinimalSize.y);
    if (service) {
        // Larger than the screen's work area: the largest size of the editor's own shape within
        // it (cut to the area side by side, the editor would be laid out for a size it is not shown
        // at, its lower part cut off).
        const RRect area = service->GetWorkAreaForWindow(&window);
        const RPoint fitted = FitEditorSizeWithin(*editorWindow, {width, height},
                                                  {area.right - area.left + 1, area.bottom - area.top + 1});
        width = fitted.x;
        height = fitted.y;
    }
    window.Set(RControl::LaidOut, false);
    window.SetSize(width, height);
}
