#pragma once

// Touch from real touch screens through XInput2, kept apart from RPlatformX11.h because its records
// are XInput2's own types. The X11 layer selects touch events on its windows only when the server
// has a direct-touch device (a touch screen; a touchpad is dependent touch and stays a pointer),
// and turns each touch event into the same WM_POINTERDOWN / WM_POINTERUPDATE / WM_POINTERUP
// messages that the window procedure's touch path takes.

#include <X11/extensions/XInput2.h>

#include "platform/RPlatformX11.h"

namespace RPlatform {

// The pointer-message flags of wParam (already in the high word, as Windows shapes them).
constexpr uint64_t kPointerInContact = 0x40000, kPointerFirstButton = 0x100000;

// True when the server has a direct-touch device (looked up once, when the connection opens).
bool HasNativeTouchDevice();

// The message for one XI_TouchBegin / XI_TouchUpdate / XI_TouchEnd record: its window is the
// event window, wParam the touch id's low 16 bits with the contact flags, lParam the root point.
// False for any other record.
bool TouchEventToMessage(const XIDeviceEvent& event, RNativeMessage& message);

}  // namespace RPlatform
