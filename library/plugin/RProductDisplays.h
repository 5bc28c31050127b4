#pragma once

// The editor-side objects that the plug-in core makes, tears down or feeds, seen through small
// interfaces: the editor window with its creator, and the product's analyzer and tuner displays.
// The editor subsystem (above the plug-in core) implements them; until an editor exists every
// pointer stays null and the core's steps for them do nothing.
//
// RProductDisplays: the product definition's analysis lock with its 16 analyzer and 16 tuner
// slots. The audio thread feeds the displays after each sub-block from the display taps of the
// tree's shared state (RAudioPlugin::FeedProductDisplays); the editor's timer refreshes them
// (RAudioPlugin::UpdateProductDisplays). The lock serialises the two; the audio thread only tries
// it and skips the feed of a block while the editor holds it. The slots own their displays: the
// editor's builder fills them and the editor's tear-down (RAudioPlugin::DestroyEditorContents)
// deletes them, both under the lock, so the audio thread never feeds a deleted display.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/RLock.h"
#include "gui/draw/RRect.h"

class RAudioPlugin;
class RControl;
class RString;

// The plug-in's editor window. The plug-in owns it and deletes it through this destructor.
class RPluginEditorWindow
{
public:
    virtual ~RPluginEditorWindow() = default;
    // The window's control (a window control under the GUI module's root).
    virtual RControl& GetWindowControl() = 0;
    // The nearest size to (width, height) the window allows: its own shape, for a window that
    // keeps one.
    virtual RPoint ConstrainEditorSize(int32_t width, int32_t height) { return {width, height}; }
    // The largest size the editor offers itself (its size menu's largest entry at the display
    // scale); (0, 0) when it offers none.
    virtual RPoint GetLargestEditorSize() { return {0, 0}; }
};

// The largest size of the window's own shape (ConstrainEditorSize) that fits within `bounds`,
// for a size that does not; a size that fits is returned as it is.
RPoint FitEditorSizeWithin(RPluginEditorWindow& window, RPoint size, RPoint bounds);

// Builds a plug-in's editor window in the owner control, under the window's name. The plug-in
// editor registers its creator at start-up; while none is registered there is no editor to open.
using RPluginEditorWindowCreator = std::unique_ptr<RPluginEditorWindow> (*)(RAudioPlugin& plugin,
                                                                            RControl* owner,
                                                                            const RString& name);
// Start-up, before the first editor opens; null removes the creator.
void RegisterPluginEditorWindowCreator(RPluginEditorWindowCreator creator);
RPluginEditorWindowCreator GetPluginEditorWindowCreator();

// A spectrum analyzer display of the product's editor.
class RProductAnalyzerDisplay
{
public:
    virtual ~RProductAnalyzerDisplay() = default;
    // Audio thread, under the analysis lock: one processed block (the core passes the same
    // channels as input, output and side chain). Allocates nothing and never waits for a lock.
    virtual void FeedAudio(const float* const* input, const float* const* output, const float* const* sideChain,
                           int32_t samples, int32_t channels) = 0;
    // Editor timer, under the analysis lock: refreshes the graph items of a shown view.
    virtual void Refresh() = 0;
};

// A further display of the product's editor (a tuner): one channel of each block. FeedAudio runs
// on the audio thread under the analysis lock: it allocates nothing and only tries its own locks.
class RProductTunerDisplay
{
public:
    virtual ~RProductTunerDisplay() = default;
    virtual void FeedAudio(const float* samples, int32_t count) = 0;
    virtual void Refresh() = 0;
};

struct RProductDisplays
{
    static constexpr int32_t kSlotCount = 16;

    RCriticalSection analysisLock;
    // Set by the editor while any display is registered; tested again under the lock.
    std::atomic<bool> enabled{false};
    // Owned; filled and emptied by the editor under analysisLock.
    std::array<std::unique_ptr<RProductAnalyzerDisplay>, kSlotCount> analyzers{};
    std::array<std::unique_ptr<RProductTunerDisplay>, kSlotCount> tuners{};

    // Under analysisLock (waited for): the flag cleared and every slot emptied. Editor thread.
    void Clear();
};
