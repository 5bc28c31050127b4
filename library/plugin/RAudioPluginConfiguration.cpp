// The configuration files of the plug-in core: "RPluginConfiguration.xml" (framework-wide
// switches, read once per process) and "GlobalConfiguration.xml" (the product's own choices,
// read and written by the editor). Both are settings trees with the root "Configuration".

#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RModule.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

namespace {

// A missing or broken file gives an empty "Configuration" element, so every key takes its
// default; nothing is reported.
void LoadConfiguration(const RString& path, RXmlElement& element)
{
    const bool loaded = RunGuarded("RAudioPlugin::LoadConfiguration", [&] {
        if (path.IsEmpty() || !RFile::FileExists(path))
            throw RException("", kExceptionGeneral);
        element.LoadFromFile(path);
    });
    if (!loaded)
    {
        element.Clear();
        element.SetName(RTextRef("Configuration"));
    }
}

RString GlobalConfigurationPath(RModule* module)
{
    return module ? module->GetDataPath_File_User(RString::Literal("GlobalConfiguration.xml"), false) : RString();
}

}  // namespace

void RAudioPlugin::LoadPluginConfiguration(RXmlElement& element)
{
    LoadConfiguration(RModule::GetDataPath_File_User_Shared(RString::Literal("RPluginConfiguration.xml"), false),
                      element);
}

void RAudioPlugin::LoadGlobalConfiguration(RXmlElement& element)
{
    LoadConfiguration(GlobalConfigurationPath(GetModule()), element);
}

void RAudioPlugin::SaveGlobalConfiguration(RXmlElement& element)
{
    const RString path = GlobalConfigurationPath(GetModule());
    if (path.IsEmpty())
        throw RException("The plug-in has no product folder for its configuration.", kExceptionGeneral);
    element.SetName(RTextRef("Configuration"));
    element.RemoveSubItems(RTextRef("BandPluginDefaultSettings"));
    // SaveToFile replaces the file atomically: a failed save leaves the previous one whole.
    element.SaveToFile(path, true);
}
