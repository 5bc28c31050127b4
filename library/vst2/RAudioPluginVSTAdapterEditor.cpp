// The VST 2 adapter's editor: the REditor the effect routes the editor opcodes to (size, open and
// close in the host's window, idle, keys), the size requests of the plug-in (ChangeEditorSize)
// and the fallback that resizes the host's windows itself when the host will not.
// Host's user-interface thread; the window service is pumped from the host's idle calls, and the
// editor's entries hold the owner's-thread work lock (the framework's runner serves the plug-in
// while no editor is open).

#include <algorithm>

#include "core/RExceptionGuard.h"
#include "gui/plugin/RPluginEditorHost.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace {

// The one rectangle every editor reports: hosts keep the pointer after the call.
ERect editorRect{};

int16_t ReportedSide(int32_t pixels)
{
    return pixels <= 4 ? int16_t(0) : int16_t(std::min<int32_t>(pixels, INT16_MAX));
}

class RX11HostWindowTree final : public RHostWindowTree {
public:
    uint64_t GetParent(uint64_t window) override { return RPlatform::GetNativeParent(window); }
    // X11 has no multiple-document client windows.
    RString GetClassName(uint64_t) override { return RString(); }
    bool GetRect(uint64_t window, RRect& rect) override
    {
        int32_t x = 0, y = 0, width = 0, height = 0;
        if (!RPlatform::GetNativeWindowGeometry(window, x, y, width, height))
            return false;
        RPlatform::GetNativeWindowOrigin(window, x, y);
        rect = RRect{x, y, x + width - 1, y + height - 1};
        return true;
    }
    void Resize(uint64_t window, int32_t width, int32_t height) override
    {
        RPlatform::MoveNativeWindow(window, 0, 0, std::max(width, 1), std::max(height, 1), false);
    }
};

// Sets the flag from 0 to 1; the holder that set it clears it again.
struct RBusyHold {
    explicit RBusyHold(std::atomic<int32_t>& flag) : flag(flag)
    {
        int32_t expected = 0;
        taken = flag.compare_exchange_strong(expected, 1);
    }
    ~RBusyHold()
    {
        if (taken)
            flag.store(0);
    }
    std::atomic<int32_t>& flag;
    bool taken = false;
};

bool IsMDIClient(const RString& className)
{
    // The class name is read with room for 1024 characters.
    const RString mdi("MDIClient");
    const int32_t length = std::min<int32_t>(className.GetLength(), 1023);
    return length == mdi.GetLength() && className.CompareRangeNoCase(0, mdi, 0, length) == 0;
}

}  // namespace

RHostWindowTree& GetX11HostWindowTree()
{
    static RX11HostWindowTree tree;
    return tree;
}

class RAudioPluginVSTAdapter::REditor final : public AEffEditor {
public:
    explicit REditor(RAudioPluginVSTAdapter& adapter) : AEffEditor(&adapter), adapter(adapter) {}

    bool getRect(ERect** rect) override
    {
        const ROwnerThreadScope ownerWork;
        bool result = false;
        RunGuarded("RAudioPluginVSTAdapter::REditor::getRect", [&] {
            RAudioPlugin* plugin = adapter.GetPlugin();
            if (!plugin || !plugin->CreateEditor())
                return;
            // Before the open, the size the open will give: the stored one, fitted to the screen
            // (the window may keep the size of an editor closed since, larger than that).
            if (!plugin->ProcessUpdateIfGUI())
                plugin->RestoreEditorSize(true);
            const RPoint size = plugin->GetEditorControl()->GetEffectiveSize();
            editorRect = ERect{0, 0, ReportedSide(size.y), ReportedSide(size.x)};
            *rect = &editorRect;
            result = true;
        });
        return result;
    }

    bool open(void* parent) override
    {
        const ROwnerThreadScope ownerWork;
        bool result = false;
        RunGuarded("RAudioPluginVSTAdapter::REditor::open", [&] {
            systemWindow = parent;
            RAudioPlugin* plugin = adapter.GetPlugin();
            if (!plugin || !plugin->CreateEditor())
                return;
            RBusyHold busy(adapter.resizeGuard);
            plugin->CreateEditorNativeWindow(0);
            RControl& window = *plugin->GetEditorControl();
            window.EmbedInHost(parent);
            plugin->SetEditorOpen(true);
            plugin->RestoreEditorSize(true);
            window.Show();
            // The host's idle calls run the owner's-thread work from now on; the runner rests.
            serving.Begin();
            result = true;
        });
        return result;
    }

    void close() override
    {
        const ROwnerThreadScope ownerWork;
        serving.End();
        RunGuarded("RAudioPluginVSTAdapter::REditor::close", [&] {
            RAudioPlugin* plugin = adapter.GetPlugin();
            if (plugin && plugin->editorWindow)
                plugin->SetEditorOpen(false);
        });
    }

    void idle() override
    {
        const ROwnerThreadScope ownerWork;
        RunGuarded("RAudioPluginVSTAdapter::REditor::idle", [&] {
            PumpPluginEditors();
            if (RAudioPlugin* plugin = adapter.GetPlugin()) {
                // A host that stopped calling for blocks without switching the effect off: the
                // writes handed to them are applied here, for the editor to show.
                if (plugin->GetAutomationSchedule().HasPosted() && !plugin->PlaysInRealTime())
                    plugin->TakePostedParameters();
                plugin->ProcessUpdate();
            }
        });
    }

    bool onKeyDown(VstKeyCode& key) override
    {
        return OnKey(key, true, "RAudioPluginVSTAdapter::REditor::onKeyDown");
    }
    bool onKeyUp(VstKeyCode& key) override
    {
        return OnKey(key, false, "RAudioPluginVSTAdapter::REditor::onKeyUp");
    }

private:
    bool OnKey(const VstKeyCode& key, bool down, const char* where)
    {
        const ROwnerThreadScope ownerWork;
        bool handled = false;
        RunGuarded(where, [&] {
            RAudioPlugin* plugin = adapter.GetPlugin();
            if (plugin && plugin->editorWindow)
                handled = ProcessVSTKeyDown(key.character, key.virt,
                                            &plugin->editorWindow->GetWindowControl(), down);
        });
        return handled;
    }

    RAudioPluginVSTAdapter& adapter;
    ROwnerThreadRunner::RServingPump serving;  // between open and close
};

void RAudioPluginVSTAdapter::InstallEditor()
{
    setEditor(std::make_unique<REditor>(*this));
}

bool RAudioPluginVSTAdapter::ChangeEditorSize(int32_t width, int32_t height)
{
    bool result = false;
    RunGuarded("RAudioPluginVSTAdapter::ChangeEditorSize", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin || !plugin->editorWindow || !plugin->ProcessUpdateIfGUI())
            return;
        RBusyHold busy(resizeGuard);
        if (!busy.taken)
            return;
        if (sizeWindow(width, height)) {
            result = true;
            return;
        }
        auto* service = dynamic_cast<RWin32WindowSystemX11*>(RWindows::Get().GetWindowService());
        void* native =
            service ? service->GetNativeHandle(&plugin->editorWindow->GetWindowControl()) : nullptr;
        if (!native)
            return;
        RWin32WindowSystemX11::RMessageLoopGuard counting(*service, true);
        RHostWindowTree& tree = hostWindowTree ? *hostWindowTree : GetX11HostWindowTree();
        result = ResizeHostWindows(tree, uint64_t(reinterpret_cast<uintptr_t>(native)), width, height);
    });
    return result;
}

bool RAudioPluginVSTAdapter::ResizeHostWindows(RHostWindowTree& tree, uint64_t editorWindow, int32_t width,
                                               int32_t height)
{
    if (!editorWindow)
        return false;
    uint64_t current = tree.GetParent(editorWindow);
    const int32_t frame = 2 * tree.GetDialogFrame();
    RPoint extra{0, 0};
    // Exactly the editor's size: the extra row and column that Windows' window rectangles take
    // are not X11's, where they showed as a strip of the host's background beside the editor.
    const RPoint target{width, height};
    while (extra.x != frame && current) {
        const uint64_t grand = tree.GetParent(current);
        if (!grand || IsMDIClient(tree.GetClassName(grand)))
            break;
        RRect child{}, outer{};
        tree.GetRect(current, child);
        tree.GetRect(grand, outer);
        tree.Resize(current, target.x + extra.x, target.y + extra.y);
        const RPoint grown{extra.x + outer.GetWidth() - child.GetWidth(),
                           extra.y + outer.GetHeight() - child.GetHeight()};
        if (grown.x > 80 || grown.y > 80)
            return true;
        extra = {std::max(grown.x, 0), std::max(grown.y, 0)};
        current = grand;
    }
    if (current)
        tree.Resize(current, target.x + extra.x, target.y + extra.y);
    return true;
}
