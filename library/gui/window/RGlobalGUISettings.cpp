#include "gui/window/RGlobalGUISettings.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RModule.h"
#include "core/RSystemFolders.h"
#include "io/RXmlBinary.h"
#include "io/RXmlElement.h"

namespace RGlobalGUISettings {

namespace {

RString& SampleRoot()
{
    static RString root;
    return root;
}

// Removes the key when it equals its default, so that a later change of default reaches the file.
// Booleans are stored as 0 or 1 and read as numbers: any non-zero value is true.
void StoreNumberKey(const RStorer& storer, const char* key, int32_t& value, int32_t usual, bool boolean)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (value == usual) {
            element.RemoveAttribute(key);
        } else {
            RVariant v;
            if (boolean)
                v.SetBool(value != 0);
            else
                v.SetInt32(value);
            element.SetAttribute(key, v);
        }
    } else {
        const RAttributeNode* node = element.FindAttribute(key);
        value = node ? node->GetValue().GetInt32() : usual;
        if (boolean)
            value = value != 0 ? 1 : 0;
    }
}

void StoreIntKey(const RStorer& storer, const char* key, int32_t& value, int32_t usual)
{
    StoreNumberKey(storer, key, value, usual, false);
}

void StoreBoolKey(const RStorer& storer, const char* key, bool& value, bool usual)
{
    int32_t number = value ? 1 : 0;
    StoreNumberKey(storer, key, number, usual ? 1 : 0, true);
    value = number != 0;
}

}  // namespace

RString GetDefaultSampleRoot()
{
    static const RString folder =
        RFile::CombinePath(RFile::NormalizePath(GetSystemFolderPath(kSystemFolderPrograms)), RString("Samples"));
    return folder;
}

RString GetSampleRoot()
{
    if (SampleRoot().IsEmpty())
        SampleRoot() = GetDefaultSampleRoot();
    return SampleRoot();
}

void SetSampleRoot(const RString& folder)
{
    SampleRoot() = folder.IsEmpty() ? GetDefaultSampleRoot() : RFile::NormalizePath(folder);
}

void SetDisableRBX(bool disabled)
{
    SetRBXDisabled(disabled);
}

bool GetDisableRBX()
{
    return IsRBXDisabled();
}

void StoreGlobalGUISettings(const RStorer& storer)
{
    StoreIntKey(storer, "Enable", enable, 1);
    StoreBoolKey(storer, "HDPI", hdpi, true);
    StoreIntKey(storer, "FPS", fps, 40);
    // A rate below 1 has no tick period (and 1000 / 0 would trap): the slowest tick is once a second.
    // Above 1000 the period would round down to 0 ms, a timer due on every wait that keeps a core busy
    // in every menu and dialog: the fastest tick is once a millisecond.
    fps = std::clamp(fps, 1, 1000);
    StoreBoolKey(storer, "EnablePluginKeyboardInput", enablePluginKeyboardInput, true);
    StoreBoolKey(storer, "ForwardPluginKeyboardInput", forwardPluginKeyboardInput, true);
    bool sleep = pluginSleepOnSilence.load();
    StoreBoolKey(storer, "PluginSleepOnSilence", sleep, true);
    pluginSleepOnSilence.store(sleep);
    StoreBoolKey(storer, "CheckForUpdates", checkForUpdates, true);
    bool antialiasing = GetSaturationAntialiasing();
    StoreBoolKey(storer, "SaturationAntialiasing", antialiasing, true);
    SetSaturationAntialiasing(antialiasing);
    StoreIntKey(storer, "SamplePreloadingLength", samplePreloadingLength, 1);
    StoreIntKey(storer, "SampleMaxMemory", sampleMaxMemory, 4000);
    StoreBoolKey(storer, "SampleMinimizeSize", sampleMinimizeSize, true);
    bool disableRBX = GetDisableRBX();
    StoreBoolKey(storer, "DisableRBX", disableRBX, false);
    SetDisableRBX(disableRBX);
    StoreIntKey(storer, "ParallelLoadingThreads", parallelLoadingThreads, 4);

    RXmlElement& element = *storer.element;
    const RString usualRoot = GetDefaultSampleRoot();
    if (storer.IsStoring()) {
        const RString root = GetSampleRoot();
        RString lowerRoot = root;
        RString lowerUsual = usualRoot;
        lowerRoot.MakeLower();
        lowerUsual.MakeLower();
        if (lowerRoot == lowerUsual) {
            element.RemoveAttribute("SampleRoot");
        } else {
            RVariant v;
            v.SetText(root);
            element.SetAttribute("SampleRoot", v);
        }
    } else {
        const RString stored = element.GetAttributeText("SampleRoot");
        if (stored.IsEmpty()) {
            SetSampleRoot(RString());
        } else {
            const RString folder = RFile::NormalizePath(stored);
            SetSampleRoot(RFile::DirectoryExists(folder) ? folder : RString());
        }
    }
    bool tablet = tabletMode;
    StoreBoolKey(storer, "TabletMode", tablet, false);
    tabletMode = tablet;
}

int32_t GetTickPeriod()
{
    // The rate is a writable global: held here too, as the settings load holds it.
    return 1000 / std::clamp(fps, 1, 1000);
}

RString GetSettingsPath()
{
    return RModule::GetDataPath_File_User_Shared(RString("GPU.xml"), false);
}

void Load()
{
    try {
        RXmlElement tree;
        tree.LoadFromFile(GetSettingsPath());
        StoreGlobalGUISettings(RStorer{0, &tree});
    } catch (const RException&) {
        // A missing or damaged file never stops the start-up: the values stay as they were.
    }
}

void Save()
{
    RXmlElement tree(RString("GPU"));
    const RString path = GetSettingsPath();
    try {
        if (RFile::FileExists(path)) {
            RXmlElement existing;
            existing.LoadFromFile(path);
            tree.CopyAttributesAndChildren(existing);
        }
    } catch (const RException&) {
        // An unreadable file only means that the tree starts empty.
    }
    StoreGlobalGUISettings(RStorer{1, &tree});
    tree.SaveXMLToFile(path, false);
}

void ResetToStartupValues()
{
    enable = 2;
    hdpi = true;
    fps = 40;
    enablePluginKeyboardInput = false;
    forwardPluginKeyboardInput = true;
    pluginSleepOnSilence.store(true);
    tabletMode = false;
    checkForUpdates = true;
    samplePreloadingLength = 1;
    sampleMaxMemory = 10000;
    sampleMinimizeSize = true;
    parallelLoadingThreads = 4;
    SetSampleRoot(RString());
    SetSaturationAntialiasing(true);
    SetDisableRBX(false);
}

}  // namespace RGlobalGUISettings
