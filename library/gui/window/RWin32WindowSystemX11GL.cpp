// The X11 window service's OpenGL set-up: the GL visual a new window is made with, and the
// context and per-window set-up it gets once made. Registered by the GUI module at start-up.

#include <memory>

#include "core/RException.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "platform/RPlatformX11.h"

namespace {

void ChooseVisual(RPlatform::RNativeVisual& visual)
{
    RString error;
    if (!RDrawerOpenGL::GetWindowVisual(visual, error))
        throw RException(error);
}

std::unique_ptr<RDrawerOpenGL> SetUpWindow(RControl* control, RPlatform::RNativeWindow window)
{
    auto drawer = std::make_unique<RDrawerOpenGL>();
    if (!drawer->Create(window))
        throw RException(drawer->GetLastError());
    control->AttachOpenGLDrawer(*drawer);
    return drawer;
}

}  // namespace

void RegisterOpenGLWindowSetUp()
{
    RWin32WindowSystemX11::openGLVisual = &ChooseVisual;
    RWin32WindowSystemX11::openGLSetUp = &SetUpWindow;
}
