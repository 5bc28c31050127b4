#include "gui/plugin/RPluginWindow.h"

#include <algorithm>
#include <vector>

#include "core/RLock.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWindows.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"

namespace {

// The live plug-in windows that take the GUI tick. One tick subscriber serves them all, so a
// window leaves the tick by leaving this list (under the global event lock, which the tick's
// posted events take too).
std::vector<RPluginWindow*>& TickedWindows()
{
    static std::vector<RPluginWindow*> windows;
    return windows;
}

void RunTickedWindows()
{
    // A window may go while the tick runs (an update that closes the editor): walk a copy and
    // ask the list again before each one.
    const std::vector<RPluginWindow*> windows = TickedWindows();
    for (RPluginWindow* window : windows) {
        const std::vector<RPluginWindow*>& live = TickedWindows();
        if (std::find(live.begin(), live.end(), window) != live.end())
            window->OnGUITimer();
    }
}

void SubscribeToTick(RPluginWindow* window)
{
    static bool subscribed = false;
    if (!subscribed) {
        subscribed = true;
        RWindows::Get().tickSubscribers.push_back(&RunTickedWindows);
    }
    RGlobalLockGuard events;
    TickedWindows().push_back(window);
}

void UnsubscribeFromTick(RPluginWindow* window)
{
    RGlobalLockGuard events;
    std::vector<RPluginWindow*>& windows = TickedWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

// The plug-in at the top of the chain of hosting plug-ins.
RAudioPlugin& TopLevelPlugin(RAudioPlugin& plugin)
{
    RAudioPlugin* top = &plugin;
    while (auto* parent = static_cast<RAudioPlugin*>(top->GetHostingPlugin()))
        top = parent;
    return *top;
}

}  // namespace

bool IsKeyboardRefusingHost(const RString& hostName)
{
    // An empty name says nothing about the host; comparing its zero characters would match.
    const int32_t n = std::min<int32_t>(6, hostName.GetLength());
    if (n == 0)
        return false;
    return hostName.CompareRangeNoCase(0, RString("Reason"), 0, n) == 0;
}

RPluginWindow::RPluginWindow(RControl* owner, const RString& name, RAudioPlugin& plugin)
    : RControl(owner, name), Plugin(plugin)
{
    ControlType = 2;
    if (plugin.GetHostInterface()) {
        RAudioPluginInterface* host = TopLevelPlugin(plugin).GetHostInterface();
        if (host && IsKeyboardRefusingHost(host->hostDescription[0]))
            RGlobalGUISettings::enablePluginKeyboardInput = false;
    }
    SubscribeToTick(this);
}

RPluginWindow::~RPluginWindow()
{
    UnsubscribeFromTick(this);
}

void RPluginWindow::OnSizeChanged(int32_t width, int32_t height)
{
    if (width == ReportedWidth && height == ReportedHeight)
        return;
    if (RAudioPluginInterface* host = Plugin.GetHostInterface())
        host->ChangeEditorSize(width, height);
    ReportedWidth = width;
    ReportedHeight = height;
}

void RPluginWindow::SizeChanged(RPoint, RPoint newSize)
{
    OnSizeChanged(newSize.x, newSize.y);
}

void RPluginWindow::OnGUITimer()
{
    Plugin.ProcessUpdate();
}

std::unique_ptr<RPluginEditorWindow> CreatePluginWindow(RAudioPlugin& plugin, RControl* owner,
                                                        const RString& name)
{
    return std::make_unique<RPluginWindow>(owner, name, plugin);
}

// The plug-in core makes plain plug-in windows through this creator (RegisterGUIServices calls
// this).
void RegisterPluginWindowServices()
{
    RegisterPluginEditorWindowCreator(&CreatePluginWindow);
}
