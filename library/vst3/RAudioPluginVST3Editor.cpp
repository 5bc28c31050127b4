// The VST 3 adapter's editor: the view the host embeds (IPlugView with IParameterFinder and
// IPlugViewContentScaleSupport), the run-loop handlers that pump the window service on the host's
// thread, the plug-in's size requests and the host's context menu for a parameter.
// Everything here runs on the host's user-interface thread. The view's entries hold the
// owner's-thread work lock: the framework's runner may have served this plug-in until now.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "gui/plugin/RPluginEditorHost.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/RParameterMenu.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Helpers.h"

using namespace RVST3;

namespace {

// How often the run loop's timer pumps the window service: paints and the GUI tick that are not
// signalled on the display connection's descriptor.
constexpr uint64_t kPumpPeriodMilliseconds = 10;

// A gesture that asks for the host's parameter menu whatever the modifiers (a context click
// asks only when the modifiers agree with the swapped-menu option).
constexpr int32_t kOpenHostMenuGesture = 2;

int32_t ReportedSide(int32_t pixels)
{
    return pixels <= 4 ? 0 : pixels;
}

RControl* EditorOf(RAudioPluginVST3Adapter* adapter)
{
    RAudioPlugin* plugin = adapter ? adapter->GetPlugin() : nullptr;
    return plugin && plugin->editorWindow ? &plugin->editorWindow->GetWindowControl() : nullptr;
}

// The largest size the host may give the editor: its own largest size (the size menu's largest
// entry) or the screen's work area, whichever is larger on each side. A larger editor shows
// nothing more and costs its buffers (5000 x 5200 took 0.8 GB, kept after shrinking back).
RPoint LargestHostSize(RPluginEditorWindow& editor)
{
    RPoint largest = editor.GetLargestEditorSize();
    if (RWin32WindowSystem* service = RWindows::Get().GetWindowService()) {
        const RRect area = service->GetWorkAreaForWindow(&editor.GetWindowControl());
        largest = {std::max(largest.x, area.right - area.left + 1),
                   std::max(largest.y, area.bottom - area.top + 1)};
    }
    return largest;
}

}  // namespace

// The view. Its reference count starts at 1 (the host's, from createView); the last release
// deletes it. The adapter points at it while it lives.
class RAudioPluginVST3Adapter::REditor final : public IPlugView,
                                               public IParameterFinder,
                                               public IPlugViewContentScaleSupport {
public:
    explicit REditor(RAudioPluginVST3Adapter& adapter) : adapter(&adapter) {}
    ~REditor()
    {
        StopPump();
        if (adapter) {
            adapter->view = nullptr;
            adapter->plugFrame = nullptr;
        }
    }

    static const char* isA() { return "REditor"; }
    static bool isTypeOf(const char* name, bool askBaseClass)
    {
        if (!name)
            return false;
        if (std::strcmp(name, "REditor") == 0)
            return true;
        return askBaseClass && (std::strcmp(name, "CPluginView") == 0 || std::strcmp(name, "FObject") == 0);
    }

    // ---- FUnknown
    tresult queryInterface(const TUID iid, void** object) override
    {
        if (!object)
            return kInvalidArgument;
        *object = nullptr;
        void* face = nullptr;
        if (IPlugView::iid.Matches(iid) || FUnknown::iid.Matches(iid))
            face = static_cast<IPlugView*>(this);
        else if (IParameterFinder::iid.Matches(iid))
            face = static_cast<IParameterFinder*>(this);
        else if (IPlugViewContentScaleSupport::iid.Matches(iid))
            face = static_cast<IPlugViewContentScaleSupport*>(this);
        if (!face)
            return kNoInterface;
        addRef();
        *object = face;
        return kResultOk;
    }
    uint32_t addRef() override { return references.fetch_add(1) + 1; }
    uint32_t release() override
    {
        const uint32_t left = references.fetch_sub(1) - 1;
        if (left == 0)
            RunGuarded("RAudioPluginVST3Adapter::REditor::release", [&] { delete this; });
        return left;
    }

    // ---- IPlugView
    tresult isPlatformTypeSupported(FIDString type) override
    {
        return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }

    tresult attached(void* parent, FIDString) override
    {
        const ROwnerThreadScope ownerWork;
        return Guarded("RAudioPluginVST3Adapter::REditor::attached", kResultFalse, [&] {
            RAudioPlugin* plugin = adapter ? adapter->GetPlugin() : nullptr;
            if (!plugin || !plugin->CreateEditor())
                return kResultFalse;
            int32_t expected = 0;
            const bool took = adapter->resizeGuard.compare_exchange_strong(expected, 1);
            struct RRelease {
                std::atomic<int32_t>& flag;
                bool took;
                ~RRelease()
                {
                    if (took)
                        flag.store(0);
                }
            } release{adapter->resizeGuard, took};
            plugin->CreateEditorNativeWindow(0);
            RControl& window = *EditorOf(adapter);
            window.EmbedInHost(parent);
            plugin->SetEditorOpen(true);
            plugin->RestoreEditorSize(true);
            window.Show();
            shown = true;
            StartPump();
            return kResultOk;
        });
    }

    tresult removed() override
    {
        const ROwnerThreadScope ownerWork;
        RunGuarded("RAudioPluginVST3Adapter::REditor::removed", [&] {
            shown = false;
            StopPump();
            if (EditorOf(adapter))
                adapter->GetPlugin()->SetEditorOpen(false);
        });
        return kResultFalse;
    }

    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(TChar key, int16_t keyCode, int16_t) override
    {
        return OnKey(key, keyCode, true, "RAudioPluginVST3Adapter::REditor::onKeyDown");
    }
    tresult onKeyUp(TChar key, int16_t keyCode, int16_t) override
    {
        return OnKey(key, keyCode, false, "RAudioPluginVST3Adapter::REditor::onKeyUp");
    }

    tresult getSize(ViewRect* size) override
    {
        const ROwnerThreadScope ownerWork;
        RunGuarded("RAudioPluginVST3Adapter::REditor::getSize", [&] {
            RAudioPlugin* plugin = adapter ? adapter->GetPlugin() : nullptr;
            if (!size || !plugin || !plugin->CreateEditor())
                return;
            // Before the attach, the size the attach will give: the stored one, fitted to the
            // screen (the window may keep the size of an editor closed since, larger than that).
            if (!shown)
                plugin->RestoreEditorSize(true);
            const RPoint effective = EditorOf(adapter)->GetEffectiveSize();
            *size = ViewRect{0, 0, ReportedSide(effective.x), ReportedSide(effective.y)};
        });
        return kResultOk;
    }

    tresult onSize(ViewRect* rect) override
    {
        const ROwnerThreadScope ownerWork;
        return Guarded("RAudioPluginVST3Adapter::REditor::onSize", kResultFalse, [&] {
            RControl* window = EditorOf(adapter);
            if (!rect || !window || !adapter->GetPlugin()->ProcessUpdateIfGUI())
                return kResultFalse;
            adapter->hostResizeAllowed = false;
            struct RAllow {
                bool& flag;
                ~RAllow() { flag = true; }
            } allow{adapter->hostResizeAllowed};
            RPluginEditorWindow& editor = *adapter->GetPlugin()->editorWindow;
            const RPoint size = FitEditorSizeWithin(
                editor, {rect->right - rect->left, rect->bottom - rect->top}, LargestHostSize(editor));
            window->SetSize(size.x, size.y);
            adapter->hostResizeAllowed = true;
            window->Invalidate();
            return kResultOk;
        });
    }

    tresult onFocus(TBool) override { return kResultFalse; }
    tresult setFrame(IPlugFrame* frame) override
    {
        const ROwnerThreadScope ownerWork;
        // A host that gives the frame only after attaching still gets its run loop used.
        StopPump();
        if (adapter)
            adapter->plugFrame = frame;
        if (frame && shown)
            StartPump();
        return kResultOk;
    }
    tresult canResize() override { return kResultTrue; }

    tresult checkSizeConstraint(ViewRect* rect) override
    {
        const ROwnerThreadScope ownerWork;
        return Guarded("RAudioPluginVST3Adapter::REditor::checkSizeConstraint", kResultFalse, [&] {
            RControl* window = EditorOf(adapter);
            if (!rect || !window)
                return kResultFalse;
            const int32_t width = std::max(rect->right - rect->left, window->MinimalSize.x);
            const int32_t height = std::max(rect->bottom - rect->top, window->MinimalSize.y);
            RPluginEditorWindow& editor = *adapter->GetPlugin()->editorWindow;
            const RPoint allowed = FitEditorSizeWithin(editor, editor.ConstrainEditorSize(width, height),
                                                       LargestHostSize(editor));
            rect->right = rect->left + allowed.x;
            rect->bottom = rect->top + allowed.y;
            return kResultOk;
        });
    }

    // ---- IParameterFinder
    tresult findParameter(int32_t x, int32_t y, ParamID& result) override
    {
        const ROwnerThreadScope ownerWork;
        return Guarded("RAudioPluginVST3Adapter::REditor::findParameter", kResultFalse, [&] {
            RControl* window = EditorOf(adapter);
            if (!window)
                return kResultFalse;
            RControl* control = window->FindControlAt(RPoint{x, y});
            RParameter* parameter = nullptr;
            for (RControl* c = control; c && !parameter; c = c == window ? nullptr : c->Parent)
                parameter = static_cast<RParameter*>(c->FindAttachment(RParameter::kControlAttachmentTag));
            if (!parameter)
                return kResultFalse;
            RAudioPlugin* plugin = adapter->GetPlugin();
            const int32_t index = plugin->FindHostParameterIndex(parameter);
            if (index < 0)
                return kResultFalse;
            RLockGuard parameters(plugin->GetHostListLock());
            if (index >= plugin->GetAutomatableParameterCount())
                return kResultFalse;
            result = ParamID(index);
            return kResultOk;
        });
    }

    // ---- IPlugViewContentScaleSupport
    tresult setContentScaleFactor(float) override
    {
        const ROwnerThreadScope ownerWork;
        return Guarded("RAudioPluginVST3Adapter::REditor::setContentScaleFactor", kResultFalse, [&] {
            RControl* window = EditorOf(adapter);
            if (!window || !adapter->plugFrame)
                return kResultFalse;
            if (RWin32WindowSystem* service = window->GetService())
                service->UpdateDpiScale(window);
            const RPoint size = window->GetEffectiveSize();
            ViewRect rect{0, 0, size.x, size.y};
            adapter->resizeInProgress = true;
            adapter->plugFrame->resizeView(this, &rect);
            adapter->resizeInProgress = false;
            return kResultOk;
        });
    }

    // The adapter goes before the host lets the view go.
    void Forget()
    {
        StopPump();
        adapter = nullptr;
    }

private:
    // The run loop's handlers: separate objects, so the host's references on them never keep
    // the view alive and the view never answers their interfaces. Each firing tells the view's
    // serving pump that the host runs its loop.
    struct RFileHandler final : IEventHandler {
        explicit RFileHandler(ROwnerThreadRunner::RServingPump* serving) : serving(serving) {}
        tresult queryInterface(const TUID iid, void** object) override
        {
            if (!object)
                return kInvalidArgument;
            *object = IEventHandler::iid.Matches(iid) || FUnknown::iid.Matches(iid) ? this : nullptr;
            return *object ? kResultOk : kNoInterface;
        }
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        void onFDIsSet(int) override
        {
            serving->Fired();
            PumpPluginEditors();
        }
        ROwnerThreadRunner::RServingPump* serving;
    };
    struct RTimerHandler final : ITimerHandler {
        explicit RTimerHandler(ROwnerThreadRunner::RServingPump* serving) : serving(serving) {}
        tresult queryInterface(const TUID iid, void** object) override
        {
            if (!object)
                return kInvalidArgument;
            *object = ITimerHandler::iid.Matches(iid) || FUnknown::iid.Matches(iid) ? this : nullptr;
            return *object ? kResultOk : kNoInterface;
        }
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        void onTimer() override
        {
            serving->Fired();
            PumpPluginEditors();
        }
        ROwnerThreadRunner::RServingPump* serving;
    };

    tresult OnKey(TChar key, int16_t keyCode, bool down, const char* where)
    {
        const ROwnerThreadScope ownerWork;
        return Guarded(where, kResultFalse, [&] {
            RControl* window = EditorOf(adapter);
            if (!window)
                return kResultFalse;
            return ProcessVSTKeyDown(int32_t(key), int32_t(keyCode), window, down) ? kResultTrue
                                                                                   : kResultFalse;
        });
    }

    // The host's run loop (asked of the frame) pumps the window service: the display
    // connection's descriptor and a timer.
    void StartPump()
    {
        if (runLoop || !adapter || !adapter->plugFrame)
            return;
        IRunLoop* loop = nullptr;
        if (adapter->plugFrame->queryInterface(IRunLoop::iid.Data(), reinterpret_cast<void**>(&loop)) !=
                kResultOk ||
            !loop)
            return;
        runLoop = loop;
        const int fd = RPlatform::GetX11ConnectionFd();
        if (fd >= 0)
            fileRegistered = runLoop->registerEventHandler(&fileHandler, fd) == kResultOk;
        timerRegistered = runLoop->registerTimer(&timerHandler, kPumpPeriodMilliseconds) == kResultOk;
        // The timer now runs the owner's-thread work on the host's thread; the runner rests while
        // the host fires it (a host may register it and never run it).
        if (timerRegistered)
            serving.BeginWhileFired();
    }
    void StopPump()
    {
        serving.End();
        if (!runLoop)
            return;
        if (fileRegistered)
            runLoop->unregisterEventHandler(&fileHandler);
        if (timerRegistered)
            runLoop->unregisterTimer(&timerHandler);
        fileRegistered = timerRegistered = false;
        std::exchange(runLoop, nullptr)->release();
    }

    RAudioPluginVST3Adapter* adapter;
    std::atomic<uint32_t> references{1};
    IRunLoop* runLoop = nullptr;  // referenced while the pump runs
    RFileHandler fileHandler{&serving};
    RTimerHandler timerHandler{&serving};
    bool fileRegistered = false;
    bool timerRegistered = false;
    ROwnerThreadRunner::RServingPump serving;  // while the run loop's timer pumps
    bool shown = false;  // between attached and removed
};

namespace {

// The target of the host's context menu for one parameter: a chosen item runs the plug-in's
// parameter menu command. Reference counted (the creator's reference and the menu's).
class RPluginContextMenuTarget final : public IContextMenuTarget {
public:
    RPluginContextMenuTarget(RAudioPluginVST3Adapter& adapter, int32_t index) : adapter(adapter), index(index)
    {
    }

    static const char* isA() { return "RPluginContextMenuTarget"; }

    tresult queryInterface(const TUID iid, void** object) override
    {
        if (!object)
            return kInvalidArgument;
        *object = nullptr;
        if (!IContextMenuTarget::iid.Matches(iid) && !FUnknown::iid.Matches(iid))
            return kNoInterface;
        addRef();
        *object = static_cast<IContextMenuTarget*>(this);
        return kResultOk;
    }
    uint32_t addRef() override { return references.fetch_add(1) + 1; }
    uint32_t release() override
    {
        const uint32_t left = references.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    tresult executeMenuItem(int32_t tag) override
    {
        RunGuarded("RPluginContextMenuTarget::executeMenuItem", [&] {
            if (RAudioPlugin* plugin = adapter.GetPlugin())
                plugin->ExecuteParameterMenuCommand(index, tag, 0);
        });
        return kResultOk;
    }

private:
    RAudioPluginVST3Adapter& adapter;
    int32_t index;
    std::atomic<uint32_t> references{1};
};

}  // namespace

IPlugView* RAudioPluginVST3Adapter::createView(FIDString name)
{
    return Guarded("RAudioPluginVST3Adapter::createView", static_cast<IPlugView*>(nullptr),
                   [&]() -> IPlugView* {
                       if (!name || std::strcmp(name, "editor") != 0)
                           return nullptr;
                       auto* created = new REditor(*this);
                       if (view)
                           view->Forget();
                       view = created;
                       return static_cast<IPlugView*>(created);
                   });
}

void RAudioPluginVST3Adapter::DetachView()
{
    if (view)
        std::exchange(view, nullptr)->Forget();
    plugFrame = nullptr;
}

bool RAudioPluginVST3Adapter::ChangeEditorSize(int32_t width, int32_t height)
{
    if (resizeInProgress)
        return true;
    bool result = false;
    RunGuarded("RAudioPluginVST3Adapter::ChangeEditorSize", [&] {
        if (!EditorOf(this))
            return;
        int32_t expected = 0;
        if (!resizeGuard.compare_exchange_strong(expected, 1))
            return;
        struct RRelease {
            std::atomic<int32_t>& flag;
            ~RRelease() { flag.store(0); }
        } release{resizeGuard};
        if (!plugFrame || !view)
            return;
        ViewRect rect{0, 0, width, height};
        resizeInProgress = true;
        struct RClear {
            bool& flag;
            ~RClear() { flag = false; }
        } clear{resizeInProgress};
        if (hostResizeAllowed)
            plugFrame->resizeView(static_cast<IPlugView*>(view), &rect);
        result = true;
    });
    return result;
}

void RAudioPluginVST3Adapter::TouchAutomation(int32_t index, const RGestureRecord& gesture)
{
    // A press holds the edit's gesture open until the release ends it, however long the pointer
    // rests (a host writing touch automation follows the user's hand, not the touch time-out).
    if (gesture.kind == RGestureRecord::kBegin || gesture.kind == RGestureRecord::kEnd)
        RAudioPluginInterface::TouchAutomation(index, gesture);
    RControl* window = EditorOf(this);
    if (!window)
        return;
    RAudioPlugin* plugin = GetPlugin();
    {
        RLockGuard parameters(plugin->GetHostListLock());
        if (index < 0 || index >= plugin->GetAutomatableParameterCount())
            return;
    }
    if (!componentHandler.IsSet() || !view)
        return;
    if (hostDescription[0].FindNoCase(RString("Bitwig")) >= 0)
        return;
    const bool modified = (gesture.flags & RGestureRecord::kModifierFlags) != 0;
    if (gesture.kind == RGestureRecord::kContextClick) {
        if (modified != RGlobalGUISettings::GetSwappedMenu())
            return;
    } else if (gesture.kind != kOpenHostMenuGesture) {
        return;
    }
    RunGuarded("RAudioPluginVST3Adapter::TouchAutomation", [&] {
        // The menu is the host's own object: it is filled and shown outside the handler's call,
        // so a handler set meanwhile on another thread never waits for the menu to close.
        IContextMenu* menu = nullptr;
        componentHandler.Call([&](IComponentHandler& host) {
            IComponentHandler3* handler = nullptr;
            if (host.queryInterface(IComponentHandler3::iid.Data(), reinterpret_cast<void**>(&handler)) !=
                    kResultOk ||
                !handler)
                return;
            struct RReleaseHandler {
                IComponentHandler3* handler;
                ~RReleaseHandler() { handler->release(); }
            } releaseHandler{handler};
            const ParamID id = ParamID(index);
            menu = handler->createContextMenu(static_cast<IPlugView*>(view), &id);
        });
        if (!menu)
            return;
        gesture.kind = RGestureRecord::kConsumed;
        auto* target = new RPluginContextMenuTarget(*this, index);
        std::vector<RParameterMenuItem> entries;
        plugin->BuildParameterMenuItems(index, entries);
        for (const RParameterMenuItem& entry : entries) {
            IContextMenuItem item{};
            if (entry.command < 0) {
                item.flags = IContextMenuItem::kIsSeparator;
            } else {
                CopyText(entry.caption, item.name, 128);
                item.tag = entry.command;
            }
            menu->addItem(item, target);
        }
        target->release();
        // The pointer where the gesture happened, in the editor window's coordinates.
        const RPoint at = window->GetCursorPosition();
        menu->popup(at.x, at.y);
        menu->release();
    });
}
