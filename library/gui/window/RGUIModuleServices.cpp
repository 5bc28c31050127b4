#include "gui/window/RGUIModuleServices.h"

#include <memory>

#include "core/RLibraryGlobals.h"
#include "core/RModuleServices.h"
#include "gui/draw/RFreeType.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"

namespace {

// The library's last release, after its other statics (the module registry among them): it runs
// only when no module was in use, so what is left on the connection is nobody's.
void CloseDisplayAtLibraryEnd()
{
    RPlatform::CloseX11DisplayWhenUnused();
}

RModule* CreateWindowsModule(const RString& name)
{
    auto module = std::make_unique<RWindowsModule>();
    module->SetName(name);
    return module.release();
}

}  // namespace

void RegisterGUIModuleServices()
{
    RegisterDefaultModuleFactory(&CreateWindowsModule);
    // Later services follow the font library here, in start-up order.
    RegisterModuleService({"FreeType", &AcquireFreeType, &ReleaseFreeType});
    // New windows try OpenGL while "Enable" says so.
    RegisterOpenGLWindowSetUp();
    // Markup captions and help texts become rich-text documents.
    RControlContent::SetRichTextFactory(&RRichTextDocument::Create);
    // An unloaded library leaves no connection to the X server behind.
    RegisterLibraryRelease(&CloseDisplayAtLibraryEnd);
}
