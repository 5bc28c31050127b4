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

void RAudioPlugin::RestoreEditorSize(bool scale)
{
    if (!editorWindow || editorWidth < 1 || editorHeight < 1)
        return;
    RControl& window = editorWindow->GetWindowControl();
    double factor = 1.0;
    if (scale) {
        const double zoom = window.GetStyles().GetZoom();
        factor = zoom > 0.0 ? zoom : 1.0;
    }
    int32_t width = int32_t(std::lround(editorWidth * factor));
    int32_t height = int32_t(std::lround(editorHeight * factor));
    if (!window.Has(RControl::MinimalSizeValid))
        window.ComputeMinimalSize();
    width = std::max(width, window.MinimalSize.x);
    height = std::max(height, window.MinimalSize.y);
    if (RWin32WindowSystem* service = RWindows::Get().GetWindowService()) {
        const RRect area = service->GetWorkAreaForWindow(&window);
        width = std::min(width, area.right - area.left + 1);
        height = std::min(height, area.bottom - area.top + 1);
    }
    window.Set(RControl::LaidOut, false);
    window.SetSize(width, height);
}
