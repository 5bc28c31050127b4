#pragma once

// The window screenshot shortcut: a Ctrl+Shift right-click on a window's caption saves the window,
// exactly as drawn, as the next numbered PNG picture in the product's folder under "SCREENSHOTS"
// of the framework's shared per-user data folder. The window system recognises the gesture; this
// side is installed as its screenshot hook at start-up.
// Threads: the user-interface thread.

#include "core/RString.h"

class RControl;

// Captures the control's window and saves it as "<product>/<product>NN.png", NN the first free
// number from 00 to 99; when all exist nothing is written and the error names the folder. The
// wait cursor shows meanwhile and is reset before an error is shown with ErrorDialog over the
// control.
void SaveWindowScreenshot(RControl* control);

// The product name of a module without the maker's word: every "Tessaro " removed, letter case
// ignored ("tessaro Tessaro Cadmira" gives "Cadmira"). Folder name and file-name stem.
RString ScreenshotProductName(const RString& productName);

// The first free "stemNN.png" (NN 00 to 99) in a folder. When all hundred exist raises
// "The screenshot folder \"{0}\" holds all hundred pictures {1}00.png to {2}99.png. Move some of
// them elsewhere to save more." ({0} the folder, {1} and {2} the stem).
RString NextScreenshotPath(const RString& folder, const RString& stem);
