// The plug-in core's side of the editor: the registered creator of editor windows, tearing the
// editor window down, and feeding and refreshing the product's displays.

#include <algorithm>
#include <atomic>

#include "core/RExceptionGuard.h"
#include "gui/window/RControlContent.h"
#include "plugin/RAudioPlugin.h"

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
    SetBypass(!bypassOn);
    return true;
}

void RAudioPlugin::DestroyPluginWindow()
{
    RunGuarded("RAudioPlugin::DestroyPluginWindow", [&] {
        undoButton = nullptr;
        redoButton = nullptr;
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
        RProductAnalyzerDisplay* analyzer = displays->analyzers[static_cast<size_t>(i)];
        RProductTunerDisplay* tuner = displays->tuners[static_cast<size_t>(i)];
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
        if (RProductAnalyzerDisplay* analyzer = displays->analyzers[static_cast<size_t>(i)])
            analyzer->Refresh();
        if (RProductTunerDisplay* tuner = displays->tuners[static_cast<size_t>(i)])
            tuner->Refresh();
    }
}
