#include "gui/plugin/product/RProductSettingsFiles.h"

#include "core/RException.h"
#include "core/RFile.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/plugin/product/RProductWindow.h"
#include "io/RFileFilter.h"
#include "io/RFileStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

namespace {

// The chosen file's full path, or empty when the user cancelled.
RString AskSettingsPath(RProductWindow& window, bool save)
{
    RFileFilterList filters;
    filters.Add(RString("Settings files"), RString("settings"));
    RFileSelectorWindow selector(&window, RString("SaveSettings"), save,
                                 RString(save ? "Save settings" : "Load settings"), &filters, RString(), 62);
    if (selector.ShowModal() != 1)
        return RString();
    RString name;
    selector.GetSelectedPath(name);
    if (name.IsEmpty())
        return RString();
    return RFile::CombinePath(selector.GetCurrentFolderPath(), name);
}

}  // namespace

RString GetProductSettingsText(RAudioPlugin& plugin)
{
    RXmlElement tree(RTextRef("settings"));
    plugin.StoreProductPreset(tree, RString());
    return tree.ToClipboardText();
}

void WriteProductSettingsFile(RAudioPlugin& plugin, const RString& path)
{
    const RString text = GetProductSettingsText(plugin);
    // The file goes into the folder the user chose, never through a link out of it.
    RFileStream file(path, RFileStream::kOpenWriteNew, RFile::GetParentPath(path));
    file.WriteLine(text);
    file.Close();
}

void ReadProductSettingsFile(RAudioPlugin& plugin, const RString& path)
{
    RXmlElement tree(RTextRef("settings"));
    tree.LoadFromFile(path);
    plugin.ApplyProductPreset(tree, RString());
}

void SaveSettingsFile(RProductWindow& window)
{
    const RString path = AskSettingsPath(window, true);
    if (!path.IsEmpty())
        WriteProductSettingsFile(window.Plugin, path);
}

void LoadSettingsFile(RProductWindow& window)
{
    const RString path = AskSettingsPath(window, false);
    if (!path.IsEmpty())
        ReadProductSettingsFile(window.Plugin, path);
}

void HandleCopyABButton(RProductWindow& window)
{
    try {
        const uint8_t keys = window.GetMouseKeyState();
        if (keys & kKeyCtrl)
            SaveSettingsFile(window);
        else if (keys & kKeyAlt)
            LoadSettingsFile(window);
        else
            window.Plugin.CopyABSnapshot();
    } catch (const RException& failure) {
        ErrorDialog(&window, failure.GetMessage());
    }
}
