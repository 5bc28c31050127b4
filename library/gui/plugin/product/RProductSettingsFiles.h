#pragma once

// The product editor's A/B copy button and its settings files. A plain click copies the A/B
// slot in use into the other one; with Ctrl held it saves the product's settings to a file, with
// Alt it loads them from one. A settings file is one line, "$" and the Base64 text of the
// compressed settings tree (root "settings", the whole product as its presets store it), then
// CR LF: the same text "Copy settings" puts on the clipboard. Reading takes every stored form.
// Threads: the user-interface thread.

#include "core/RString.h"

class RAudioPlugin;
class RControl;
class RProductWindow;

// The button's action: Ctrl saves, else Alt loads, else the slot is copied. Failures are shown
// with ErrorDialog over the window.
void HandleCopyABButton(RProductWindow& window);
// Ask for a file ("Save settings" / "Load settings", key "SaveSettings") and write or read it;
// cancelling does nothing. Raise on failure.
void SaveSettingsFile(RProductWindow& window);
void LoadSettingsFile(RProductWindow& window);

// The settings text of the whole product: "$" + Base64 of the compressed tree.
RString GetProductSettingsText(RAudioPlugin& plugin);
// Writes the settings line to the file. The text is built first and the file replaced at once,
// so a failure leaves an existing file whole.
void WriteProductSettingsFile(RAudioPlugin& plugin, const RString& path);
// Reads a settings file in any stored form and applies it to the whole product. The tree is read
// completely first: a file that is no settings tree raises and changes nothing.
void ReadProductSettingsFile(RAudioPlugin& plugin, const RString& path);
