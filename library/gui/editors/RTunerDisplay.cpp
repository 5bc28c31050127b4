#include "gui/editors/RTunerDisplay.h"

void RTunerDisplay::Redraw()
{
    if (DisplayMode >= 0 && DisplayMode < 32 && ((DisplayFlags >> DisplayMode) & 1u))
        Invalidate();
}
