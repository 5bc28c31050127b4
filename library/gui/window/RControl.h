#pragma once

// The least of the control base that parameters need: the enabled, visible and selected state of
// the control that shows a parameter, and the gesture record a parameter control sends. The
// window system grows this class; parameters only call what is declared here.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/REvent.h"

class RControl
{
public:
    static constexpr uint32_t kStateSelected = 0x02;  // bit 1 of the state word
    static constexpr uint32_t kFlagEnabled = 0x02;    // bit 1 of the flag word

    RControl() = default;
    RControl(const RControl&) = delete;
    RControl& operator=(const RControl&) = delete;
    virtual ~RControl() = default;

    virtual int32_t SetEnabled(bool enabled)
    {
        flagWord = enabled ? (flagWord | kFlagEnabled) : (flagWord & ~kFlagEnabled);
        return 1;
    }
    // Returns non-zero when the control was shown or hidden.
    virtual int32_t SetVisible(bool visible)
    {
        this->visible = visible;
        return 1;
    }

    bool IsEnabled() const { return (flagWord & kFlagEnabled) != 0; }
    bool IsVisible() const { return visible; }
    bool IsSelected() const { return (stateWord & kStateSelected) != 0; }

    uint32_t stateWord = 0;
    uint32_t flagWord = kFlagEnabled;

private:
    bool visible = true;
};

// What a parameter control sends with the parameter's gesture event: the position handed to the
// parameter menu, the kind of gesture and the click's modifier flags (bits 0x70).
struct RGestureRecord : REventPayload
{
    static constexpr int32_t kBegin = 0;
    static constexpr int32_t kEnd = 3;
    static constexpr int32_t kContextClick = 4;
    static constexpr int32_t kConsumed = -1;

    double position = 0.0;
    int32_t kind = kBegin;
    uint8_t flags = 0;
};
static_assert(sizeof(RGestureRecord) == 24 || sizeof(RGestureRecord) <= 32);
