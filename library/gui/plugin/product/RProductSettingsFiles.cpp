/*
 * Saves a product's whole settings to a text file and loads them back, driven by the editor's copy
 * button. The window-level calls only open a modal file selector and return; the reading or
 * writing happens later, in the selector's result callback, on the plug-in of the window that
 * asked. That window is captured by reference, so it has to exist until the callback has run. The
 * functions that take a plug-in and a path do their work at once and leave errors to their caller.
 */
#include "gui/plugin/product/RProductSettingsFiles.h"

#include <functional>
#include <memory>

#include "core/RException.h"
#include "core/RFile.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RMessageBox.h"
#include "io/RFileFilter.h"
#include "io/RFileStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

namespace {

// Asks for a settings file and returns at once; `chosen` hears the file's full path after Ok
// (nothing when the user cancels), with a failure of its work shown as an error box.
void AskSettingsPath(RProductWindow& window, bool save, std::function<void(const RString& path)> chosen)
{
    auto filters = std::make_unique<RFileFilterList>();
    filters->Add(RString("Settings files"), RString("settings"));
    auto* selector = new RFileSelectorWindow(&window, RString("SaveSettings"), save,
                                             RString(save ? "Save settings" : "Load settings"), filters.get(),
                                             RString(), 62);
    // The selector was built with a bare pointer to this list. Handing it the ownership as well
    // keeps the list alive after this function has returned while the dialog is still open; the
    // move does not change the list's address.
    selector->OwnedFilters = std::move(filters);
    ShowModalDialog(selector, &window, [&window, selector, chosen = std::move(chosen)](int32_t result) {
        if (result != 1)
            return;
        RString name;
        selector->GetSelectedPath(name);
        if (name.IsEmpty())
            return;
        // The callback runs after the caller has returned, so the try block in HandleCopyABButton
        // no longer covers it. Failures of the chosen work have to be caught here; the handler's
        // own catch covers the A/B copy and the opening of the dialog.
        try {
            chosen(RFile::CombinePath(selector->GetCurrentFolderPath(), name));
        } catch (const RException& failure) {
            ErrorDialog(&window, failure.GetMessage());
        }
    });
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
    LoadBoundedPresetFile(tree, path, RAudioPlugin::kMaxProductPresetBytes, "settings file");
    plugin.ApplyProductPreset(tree, RString());
}

void SaveSettingsFile(RProductWindow& window)
{
    AskSettingsPath(window, true, [&window](const RString& path) { WriteProductSettingsFile(window.Plugin, path); });
}

void LoadSettingsFile(RProductWindow& window)
{
    AskSettingsPath(window, false, [&window](const RString& path) { ReadProductSettingsFile(window.Plugin, path); });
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
