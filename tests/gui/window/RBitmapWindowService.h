#pragma once

// The in-memory window service with a software drawer over one bitmap, which every window paints
// into: painting tests without a screen. The bitmap starts opaque black.

#include "RFakeWindowService.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"

namespace RTest {

inline const RColor kOpaqueBlack = RColor::FromRGB(0, 0, 0, 255);

class RBitmapWindowService : public RFakeWindowService {
public:
    explicit RBitmapWindowService(int32_t width = 200, int32_t height = 100)
    {
        bitmap.Create(width, height);
        bitmap.Fill(kOpaqueBlack);
        drawer.SetTarget(&bitmap);
    }
    RDrawer* GetDrawer(RControl*) override
    {
        drawer.SetClipRect(RRect{0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1});
        return &drawer;
    }

    RBitmap bitmap;
    RDrawerToRBitmap drawer;
};

}  // namespace RTest
