/*
 * Ties one module's life to the process-wide window manager and gives it a root control and a
 * default style. InitGUI attaches the window service, then makes the root control, then takes the
 * supplied style or has CreateStyle find one. The style holds one manager reference, which
 * CloseRWindows gives back. The settings code records where a configuration came from, and that
 * origin decides whether InitGUI writes a file. EnsureWindowFitsTheScreen later shrinks the style
 * until a window fits the work area.
 */
#include "gui/window/RWindowsModule.h"

#include <cmath>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RWarningMessage.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlElement.h"

namespace {

const char kStyleSettingsFile[] = "StyleSettingsV13.cfg";

}  // namespace

RWindowsModule::RWindowsModule()
{
    windowManager = &RWindows::Get();
    windowManager->AddModuleReference();
}

RWindowsModule::~RWindowsModule()
{
    // A module that a host still held when its process ended is deleted by the library's state
    // after the library's other statics, the window registry among them: what it would release
    // there is gone already.
    if (AreLibraryStaticsGone()) {
        (void)rootControl.release();
        return;
    }
    // Controls and style go while this module still counts as a reference, because the last
    // release deletes the owned window service.
    CloseRWindows();
    windowManager->ReleaseModuleReference();
}

void RWindowsModule::CloseRWindows()
{
    try {
        rootControl.reset();
        // Clearing the field before the release makes a second call harmless: ReleaseStyle ignores
        // null.
        RStyle* style = defaultStyle;
        defaultStyle = nullptr;
        windowManager->ReleaseStyle(style);
    } catch (...) {
        // Shut-down goes on whatever a control or style raises while it goes.
    }
}

void RWindowsModule::InitGUI(const RXmlElement& styleDefaults, RStyle* style, RWin32WindowSystem* windowService)
{
    try {
        windowManager->AttachWindowSystem(windowService);
        if (!rootControl) {
            rootControl = std::make_unique<RControl>();
            rootControl->Context = this;
            rootControl->Set(RControl::IsRoot, true);
        }
        // A repeated call keeps the style it finds, so the arguments matter only the first time.
        if (defaultStyle)
            return;
        if (style) {
            defaultStyle = style;
            // Adds the reference that CloseRWindows drops; the supplied style is deleted there if
            // it was the last one.
            windowManager->RegisterStyle(style);
            style->module = this;
            style->LoadDescription(this);
        } else {
            CreateStyle(&styleDefaults);
        }
        if (saveStyleSettings && styleSettingsOrigin < 0) {
            try {
                SaveStyleSettings(-1);
            } catch (const RException&) {
                // The GUI works without a settings file; the next save tries again.
            }
        }
    } catch (const RException& error) {
        ShowWarningMessage(RString("Could not initialize the GUI subsystem.\n\nError: ") + error.GetMessage());
        // Undoes the root control and style before rethrowing; a service already attached stays in
        // use.
        rootControl.reset();
        RStyle* failed = defaultStyle;
        defaultStyle = nullptr;
        windowManager->ReleaseStyle(failed);
        throw;
    }
}

void RWindowsModule::CreateStyle(const RXmlElement* defaults)
{
    if (defaultStyle) {
        // Other modules may share this style, so the changes below go to a private copy. The call
        // moves this module's reference to the copy.
        defaultStyle = windowManager->MakeStyleUnique(defaultStyle);
    } else {
        // The embedded resource comes first, and success skips the settings files. On failure the
        // style is dropped and the null field makes `load` ask GetOrCreateStyle instead.
        try {
            RResource& resource = GetLibraryGlobals().resources.GetResource(RString("rstyle"));
            auto library = std::make_unique<RResourceLibrary>();
            library->Load(*resource.GetStream());
            if (!windowManager->styleFactory)
                throw RException("Service \"Create style\" is not implemented.");
            defaultStyle = windowManager->styleFactory();
            defaultStyle->module = this;
            windowManager->RegisterStyle(defaultStyle);
            defaultStyle->SetResources(std::move(library));
            if (defaults)
                defaultStyle->GetResources().CopyAttributesAndChildren(*defaults);
            defaultStyle->LoadDescription(this);
            return;
        } catch (const RException&) {
            RStyle* failed = defaultStyle;
            defaultStyle = nullptr;
            windowManager->ReleaseStyle(failed);
        }
    }

    RXmlElement settings(RString("StyleConfiguration"));
    auto load = [&](const RXmlElement& from) {
        if (defaultStyle) {
            defaultStyle->module = this;
            defaultStyle->LoadStyle(from);
            defaultStyle->LoadDescription(this);
        } else {
            defaultStyle = windowManager->GetOrCreateStyle(this, from);
        }
    };
    try {
        // True means the shared file stood in for a missing per-module one; only then are the
        // defaults copied onto it.
        if (LoadStyleSettings(settings) && defaults)
            settings.CopyAttributesAndChildren(*defaults);
        load(settings);
    } catch (const RException&) {
        styleSettingsOrigin = -1;
        try {
            load(defaults ? *defaults : settings);
        } catch (const RException&) {
            // Nothing else to try: the check below reports it.
        }
    }
    // Null is possible only when no style existed before. An existing style that failed both loads
    // is kept without an error.
    if (!defaultStyle)
        throw RException(
            "No style couldn't be created. Ensure you have any fonts installed in your operating system. Consider "
            "reinstalling the software and/or operating system.");
}

RString RWindowsModule::GetStyleSettingsPath(bool perModule) const
{
    if (perModule)
        return const_cast<RWindowsModule*>(this)->GetDataPath_File_User(RString(kStyleSettingsFile), false);
    return GetDataPath_File_User_Shared(RString(kStyleSettingsFile), false);
}

// Sets the origin to 1 for the module's own file, 0 for the shared one and -1 on failure, which is
// rethrown.
bool RWindowsModule::LoadStyleSettings(RXmlElement& element)
{
    try {
        if (usePerUserStyleSettings) {
            const RString own = GetStyleSettingsPath(true);
            if (RFile::FileExists(own)) {
                element.LoadFromFile(own);
                styleSettingsOrigin = 1;
                return false;
            }
        }
        element.LoadFromFile(GetStyleSettingsPath(false));
        styleSettingsOrigin = 0;
        return usePerUserStyleSettings;
    } catch (const RException&) {
        styleSettingsOrigin = -1;
        throw;
    }
}

void RWindowsModule::StoreStyleConfiguration(RXmlElement& element) const
{
    element.SetName(RString("StyleConfiguration"));
    if (defaultStyle)
        defaultStyle->SaveSettings(element);
}

void RWindowsModule::SaveStyleSettings(int32_t origin)
{
    ++styleSettingsSaves;
    RXmlElement element;
    StoreStyleConfiguration(element);
    // A negative origin follows usePerUserStyleSettings, 1 forces the module's own file and 0 the
    // shared one.
    const bool perModule = origin < 0 ? usePerUserStyleSettings : origin == 1;
    element.SaveXMLToFile(GetStyleSettingsPath(perModule), false);
}

bool RWindowsModule::EnsureWindowFitsTheScreen(RControl* control, bool save, int32_t extraWidth, int32_t extraHeight)
{
    RWin32WindowSystem* service = windowManager->GetWindowService();
    if (!service || !control)
        return true;
    const RRect area = service->GetWorkArea(nullptr);
    // The edges are inclusive: left 0 and right 1919 give a width of 1920.
    const int32_t width = area.right - area.left + 1;
    const int32_t height = area.bottom - area.top + 1;
    auto fits = [&] {
        control->ComputeMinimalSize();
        const RPoint minimal = control->MinimalSize;
        return minimal.x + extraWidth <= width && minimal.y + extraHeight <= height;
    };
    if (fits())
        return true;

    RStyle* style = defaultStyle ? defaultStyle : &control->GetStyles();
    // Shrinking must not reach other modules that share the style.
    if (defaultStyle)
        style = defaultStyle = windowManager->MakeStyleUnique(defaultStyle);
    RXmlElement configuration(RString("StyleConfiguration"));
    style->SaveSettings(configuration);
    const RAttributeNode* resize = configuration.FindAttribute("Resize");
    const double zoom = resize ? resize->GetValue().GetDouble() : 1.0;
    // Zoom is counted in fifths, so 1.4 becomes 7 steps.
    int32_t steps = static_cast<int32_t>(std::nearbyint(RStyle::BoundResize(zoom) * 5.0));
    const int32_t minimumSteps = service->GetDpiScale(control) < 1.5 ? 5 : 3;
    for (;;) {
        // From 7 steps with a minimum of 5, the loop tries 1.2, then 1.0, then switches the style
        // once at that zoom and ends. A start at or below the minimum goes straight to the switch.
        const bool last = steps <= minimumSteps;
        RVariant value;
        if (!last) {
            --steps;
            value.SetDouble(steps * 0.2);
            configuration.SetAttribute("Resize", value);
        } else {
            value.SetText(RString("Neon"));
            configuration.SetAttribute("Style", value);
            RVariant on;
            on.SetBool(true);
            configuration.SetAttribute("SetDefaultColors", on);
        }
        style->LoadStyle(configuration);
        style->LoadDescription(this);
        windowManager->UpdateStyle(style);
        // UpdateStyle reaches registered windows only, so the control is refreshed here too before
        // it is measured again.
        control->ResetForStyle();
        control->Relayout();
        if (fits()) {
            if (save)
                SaveStyleSettings(-1);
            return true;
        }
        // The smallest configuration stays applied but is not saved.
        if (last)
            return false;
    }
}
