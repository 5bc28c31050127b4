#pragma once

// RListenLayer: the equalizer graph's listening layer. It draws nothing; holding the left button
// in the graph (with auto-listen on, or with Shift) makes the core play only a band-pass around
// the pointer, 20 Hz at the left edge to 20 kHz at the right, narrow at the bottom and wide at
// the top, and shows its frequency and note as the editor's value text. Releasing the button
// rebuilds the core's filters. With auto-listen on, a drag in empty space listens instead of
// drawing the band editor's rubber band.
//
// Written over the equalizer core type (its AutoListen, ListenFilterActive, ListenFrequency,
// ListenWidth, RebuildPending, RebuildFilters and its Lock). Threads: the user-interface thread;
// the listening fields are written under the core's lock, which the filter rebuilds hold.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/RLock.h"
#include "core/RValueFormatting.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RGraphLayer.h"
#include "gui/window/RControl.h"

template <class Core>
class RListenLayer : public RGraphLayer {
public:
    RListenLayer() { Flags = kActive | kVisible; }

    void Paint(RGraphEditor& editor, RDrawer&) override
    {
        if (!EqualizerCore)
            return;
        if (RubberBandFlags) {
            if (EqualizerCore->AutoListen)
                *RubberBandFlags = uint8_t(*RubberBandFlags & ~kRubberBandFlag);
            else
                *RubberBandFlags = uint8_t(*RubberBandFlags | kRubberBandFlag);
        }
        if (EqualizerCore->ListenFilterActive) {
            RString text = FormatFrequency(EqualizerCore->ListenFrequency);
            text.Append(RString::Literal("\n"));
            text.Append(FormatNoteAndCents(EqualizerCore->ListenFrequency));
            editor.SetHint(text, nullptr);
        }
    }

    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override
    {
        if (!EqualizerCore)
            return 0;
        Core& core = *EqualizerCore;
        const RPoint p{event.x - editor.WindowPosition.x, event.y - editor.WindowPosition.y};
        switch (event.type) {
            case kLeftPress:
                if (p.x < 0 || p.y < 0 || p.x >= editor.Size.x || p.y >= editor.Size.y)
                    return 0;
                if (!core.AutoListen && !(event.keys & kKeyShift))
                    return 0;
                {
                    RLockGuard guard(core.Lock);
                    core.ListenFilterActive = true;
                }
                Update(editor, p);
                return 1;
            case kMouseMove:
                if (!core.ListenFilterActive)
                    return 0;
                Update(editor, p);
                return 1;
            case kLeftRelease:
                if (!core.ListenFilterActive)
                    return 0;
                {
                    RLockGuard guard(core.Lock);
                    core.ListenFilterActive = false;
                }
                core.RebuildFilters();
                editor.Invalidate();
                return 1;
            default:
                return 0;
        }
    }

    // The listening frequency of a graph column: 20 x 1000^x Hz, x the column's place in the
    // whole range through the view.
    static double FrequencyAt(RGraphEditor& editor, int32_t column)
    {
        const RRect& g = editor.GraphRect;
        const double s = editor.ViewMinX.Get(), e = editor.ViewMaxX.Get();
        const double x = std::clamp((column - g.left) * (e - s) / double(g.right - g.left) + s, 0.0, 1.0);
        return std::exp(x * 6.907755278982137 + 2.995732273553991);
    }

    Core* EqualizerCore = nullptr;
    // The band editor's behaviour flags, whose rubber-band bit follows auto-listen; may be null.
    uint8_t* RubberBandFlags = nullptr;
    static constexpr uint8_t kRubberBandFlag = 0x40;

private:
    void Update(RGraphEditor& editor, RPoint p)
    {
        Core& core = *EqualizerCore;
        const RRect& g = editor.GraphRect;
        // The filter rebuild on the audio thread reads these under the same lock.
        RLockGuard guard(core.Lock);
        core.ListenFrequency = FrequencyAt(editor, p.x);
        const double s = editor.ViewMinY.Get(), e = editor.ViewMaxY.Get();
        core.ListenWidth = std::clamp((g.bottom - p.y) * (e - s) / double(g.bottom - g.top) + s, 0.0, 1.0);
        core.RebuildPending = true;
        editor.Invalidate();
    }
};
