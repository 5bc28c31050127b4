#pragma once

// Turns a drawing operation's run-time mode into the member of its per-mode family, once per
// call, so that no pixel tests the mode. Shared by the software drawer's operation files.

#include <cstdint>
#include <type_traits>

#include "gui/draw/RDrawingMode.h"

template <DrawingMode Mode>
using ModeTag = std::integral_constant<DrawingMode, Mode>;

// Calls op(ModeTag<Mode>) for a mode 1 .. 26 and does nothing for any other value: the one place
// where a drawing operation turns its run-time mode into a member.
template <typename Op>
void WithMode(DrawingMode mode, Op&& op)
{
#define R_MODE_CASE(Name)                 \
    case DrawingMode::Name:               \
        op(ModeTag<DrawingMode::Name>{}); \
        break;
    switch (mode) {
        R_MODE_CASE(AlphaBlend)
        R_MODE_CASE(Combine)
        R_MODE_CASE(Modulate)
        R_MODE_CASE(Screen)
        R_MODE_CASE(ModulateScreen)
        R_MODE_CASE(ScreenModulate)
        R_MODE_CASE(Color)
        R_MODE_CASE(ColorWithSaturation)
        R_MODE_CASE(ColorMulSaturation)
        R_MODE_CASE(CopyS)
        R_MODE_CASE(CopyV)
        R_MODE_CASE(Copy)
        R_MODE_CASE(Overlay)
        R_MODE_CASE(Invert)
        R_MODE_CASE(Add)
        R_MODE_CASE(Subtract)
        R_MODE_CASE(Average)
        R_MODE_CASE(Min)
        R_MODE_CASE(Max)
        R_MODE_CASE(Lighten)
        R_MODE_CASE(Darken)
        R_MODE_CASE(Difference)
        R_MODE_CASE(IncContrast)
        R_MODE_CASE(DecContrast)
        R_MODE_CASE(LightenByContrast)
        R_MODE_CASE(DarkenByContrast)
        default:
            break;
    }
#undef R_MODE_CASE
}

inline bool IsDrawingMode(DrawingMode mode)
{
    return static_cast<uint32_t>(mode) - 1 <= 25;
}

