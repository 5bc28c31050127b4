// The plug-in core's side of the editor: the registered creator of editor windows, the editor
// window's life cycle (creation, native window, open and close, tear-down), and feeding and
// refreshing the product's displays.

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "gui/window/RControl.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformMemory.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/links/RMultiParameter.h"

namespace {

constinit std::atomic<RPluginEditorWindowCreator> editorWindowCreator{nullptr};

}  // namespace

void RegisterPluginEditorWindowCreator(RPluginEditorWindowCreator creator)
{
    editorWindowCreator.store(creator, std::memory_order_release);
}

RPluginEditorWindowCreator GetPluginEditorWindowCreator()
{
    return editorWindowCreator.load(std::memory_order_acquire);
}

RContentRef RAudioPlugin::GetItemCaption()
{
    const RString text = GetCaption();
    if (!itemCaption || !(*itemCaption) || text != itemCaptionText)
    {
        itemCaption = std::make_unique<RContentRef>(RContentRef::MakeText(text, RControlContent::kValueTextOptions));
        itemCaption->Write().textFlags |= kItemTextOptions;
        itemCaptionText = text;
    }
    const uint8_t state = bypassOn ? kItemStateBypassed : 0;
    if ((*itemCaption)->itemState != state)
        itemCaption->Write().itemState = state;
    return *itemCaption;
}

bool RAudioPlugin::ActivateItem()
{
    SetBypassFromGUI(!bypassOn);
    return true;
}

void RProductDisplays::Clear()
{
    RLockGuard held(analysisLock);
    enabled.store(false, std::memory_order_release);
    for (std::unique_ptr<RProductAnalyzerDisplay>& analyzer : analyzers)
        analyzer.reset();
    for (std::unique_ptr<RProductTunerDisplay>& tuner : tuners)
        tuner.reset();
}

RControl* RAudioPlugin::GetEditorControl() const
{
    return editorWindow ? &editorWindow->GetWindowControl() : alternativeEditorWindow;
}

std::unique_ptr<RPluginEditorWindow> RAudioPlugin::CreateEditorWindow(RControl* owner, const RString& name)
{
    const RPluginEditorWindowCreator creator = GetPluginEditorWindowCreator();
    if (!creator)
        throw RException("No editor window can be created.");
    return creator(*this, owner, name);
}

namespace {

// The window's preparation under the plug-in's GUI lock: no centring, no saved state, no closing
// by Escape, help shown; it takes the focus, is fitted to the screen and laid out.
void PrepareEditorWindow(RAudioPlugin& plugin, RControl& window)
{
    RLockGuard gui(plugin.meterLock);
    window.Set(RControl::MoveToScreenCenter, false);
    window.Set(RControl::AutoSaveState, false);
    window.Set(RControl::CloseOnEscape, false);
    window.Set(RControl::ShowHelp, true);
    window.Set(RControl::F1Help, false);
    window.Set(RControl::UseParentHelp, false);
    window.Set(RControl::HelpInParent, false);
    window.Set(RControl::ShowSubControlHelp, false);
    window.Window->FocusedControl = &window;
    if (LoadPluginOptions().allowStyleChangeToFit)
        if (auto* module = dynamic_cast<RWindowsModule*>(window.Context))
            module->EnsureWindowFitsTheScreen(&window, true, 0, 50);
    window.BuildFocusRing();
    window.Relayout();
}

// Before the editor closes or is destroyed. A drag the close cuts short gets no release. The
// window's capture ends as the server ends the grab of a hidden window, whose message would come
// after the window is gone: the dragged control ends its drag and its gesture now. A gesture
// still held (a control that does not end on a lost capture) ends with the editor.
void EndDragsOfClosingEditor(RAudioPlugin& plugin)
{
    if (plugin.editorWindow && plugin.editorWindow->GetWindowControl().CaptureChild) {
        RControl& window = plugin.editorWindow->GetWindowControl();
        window.CaptureLost();
        if (RWin32WindowSystem* service = window.GetService())
            service->SetCapture(&window, false);  // the native grab too
    }
    if (RAudioPluginInterface* host = plugin.GetHostInterface())
        host->ReleaseHeldTouches();
}

}  // namespace

bool RAudioPlugin::CreateEditor()
{
    bool created = false;
    RunGuarded("RAudioPlugin::CreateEditor", [&] {
        if (editorWindow) {
            created = true;
            return;
        }
        if (!LoadResources())
            return;
        auto* module = dynamic_cast<RWindowsModule*>(GetModule());
        RControl* root = module ? module->GetRootControl() : nullptr;
        if (!root)
            throw RException("Could not initialize the GUI subsystem.");
        editorWindow = CreateEditorWindow(root, GetName());
        if (!editorWindow)
            return;
        PrepareEditorWindow(*this, editorWindow->GetWindowControl());
        RestoreEditorSize(true);
        created = true;
    });
    return created;
}

void RAudioPlugin::CreateEditorNativeWindow(int32_t flags)
{
    if (!editorWindow)
        return;
    RControl& window = editorWindow->GetWindowControl();
    if (window.Has(RControl::HasNativeWindow))
        return;
    // A child window: it is parented into the host's window next.
    window.CreateWindowWithOwner(window.CaptionText, false, RPoint{0, 0}, window.Size, nullptr, true);
    if ((flags & 0xFF) == 0)
        window.Set(RControl::Visible, true);
}

void RAudioPlugin::SetEditorOpen(bool open)
{
    SetEditorShown(open);
    if (!open)
        EndDragsOfClosingEditor(*this);
    if (open || !editorWindow)
        return;
    RControl& window = editorWindow->GetWindowControl();
    if (!window.Has(RControl::HasNativeWindow))
        return;
    OnEditorClosing();
    window.Close();
    window.EmbedInHost(nullptr);
    window.DestroyNativeWindow();
    // The decoded images, bitmaps and window buffers just freed go back to the system, not only
    // to the allocator's free lists.
    RPlatform::ReturnFreeHeapToSystem();
}

void RAudioPlugin::SetupGUI()
{
    RControl* window = GetEditorControl();
    RControl* top = window ? (window->Window ? window->Window : window) : nullptr;
    if (!top) {
        RAudioPluginBase::SetupGUI();
        return;
    }
    // The controls follow their parameters without a layout each.
    struct RLayoutHold {
        RControl& top;
        bool was;
        ~RLayoutHold() { top.Set(RControl::LayoutEnabled, was); }
    } hold{*top, top->Has(RControl::LayoutEnabled)};
    top->Set(RControl::LayoutEnabled, false);
    RAudioPluginBase::SetupGUI();
    top->Set(RControl::LayoutEnabled, hold.was);
    if (ProcessUpdateIfGUI())
        window->Relayout();
}

void RAudioPlugin::DestroyEditorContents()
{
    RunGuarded("RAudioPlugin::DestroyEditorContents", [&] {
        RLockGuard gui(meterLock);
        OnEditorClosing();
        if (productDisplays)
            productDisplays->Clear();
        alternativeEditorWindow = nullptr;
        delete std::exchange(productPresetWindow, nullptr);
        for (int32_t i = 0; i < multiParameters.GetCount(); ++i)
            if (RMultiParameter* multi = AsMultiParameter(multiParameters[i]))
                multi->ClearEditorBindings();
    });
}

void RAudioPlugin::DestroyPluginWindow()
{
    RunGuarded("RAudioPlugin::DestroyPluginWindow", [&] {
        undoButton = nullptr;
        redoButton = nullptr;
        EndDragsOfClosingEditor(*this);
        RLockGuard meters(meterLock);
        DestroyEditorContents();
        // The pointer goes first: nothing reaches a window while it is being deleted.
        std::unique_ptr<RPluginEditorWindow> window = std::move(editorWindow);
        window.reset();
    });
}

void RAudioPlugin::FeedProductDisplays()
{
    RProductDisplays* displays = productDisplays;
    RDisplayTap* taps = sharedState->displayTaps;
    if (!displays || !taps || !displays->enabled.load(std::memory_order_acquire))
        return;
    if (!displays->analysisLock.Lock(false))
        return;  // the editor is busy with the displays: this block is not shown
    struct RUnlock
    {
        RCriticalSection& lock;
        ~RUnlock() { lock.Unlock(); }
    } unlock{displays->analysisLock};
    if (!displays->enabled.load(std::memory_order_acquire))
        return;
    constexpr int32_t kMaxChannels = 64;
    const float* channels[kMaxChannels] = {};
    for (int32_t i = 0; i < RProductDisplays::kSlotCount; ++i)
    {
        RProductAnalyzerDisplay* analyzer = displays->analyzers[static_cast<size_t>(i)].get();
        RProductTunerDisplay* tuner = displays->tuners[static_cast<size_t>(i)].get();
        if (!analyzer && !tuner)
            continue;
        RDisplayTap& tap = taps[i];
        if (tap.sampleCount > 0)
        {
            const int32_t count = std::min({effectiveChannelCount, kMaxChannels, tap.channelCount,
                                            static_cast<int32_t>(tap.buffers.size())});
            for (int32_t c = 0; c < count; ++c)
                channels[c] = tap.buffers[static_cast<size_t>(c)].data();
            if (count > 0)
            {
                if (analyzer)
                    analyzer->FeedAudio(channels, channels, channels, tap.sampleCount, count);
                if (tuner)
                    tuner->FeedAudio(channels[0], tap.sampleCount);
            }
        }
        tap.sampleCount = 0;
        tap.channelCount = 0;
    }
}

void RAudioPlugin::UpdateProductDisplays()
{
    RProductDisplays* displays = productDisplays;
    if (!displays || !displays->enabled.load(std::memory_order_acquire))
        return;
    RLockGuard held(displays->analysisLock);
    if (!displays->enabled.load(std::memory_order_acquire))
        return;
    for (int32_t i = 0; i < RProductDisplays::kSlotCount; ++i)
    {
        if (RProductAnalyzerDisplay* analyzer = displays->analyzers[static_cast<size_t>(i)].get())
            analyzer->Refresh();
        if (RProductTunerDisplay* tuner = displays->tuners[static_cast<size_t>(i)].get())
            tuner->Refresh();
    }
}
