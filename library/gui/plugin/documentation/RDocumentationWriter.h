#pragma once

// The HTML manual export: a documentation writer walks a window's control tree, captures the
// window, cuts each documented control's picture out of the capture into the images folder and
// writes headings, pictures and the controls' help texts (help markup converted to HTML) as
// fragments to an output stream. It also collects one description per control type. The frame
// of the document (head, style sheet, the chapter of control types) is the caller's.
//
// The walk runs while DocumentationMode is not 0 (1: windows with the sub-windows their controls
// open; 2: without sub-windows). Texts taken from controls and help markup are escaped, so a
// help text cannot inject markup of its own, and picture files never leave the images folder.
// Threads: the user-interface thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/RString.h"

class RBitmap;
class RControl;
class RStream;

// Off (0) by default; nothing in the framework switches it on.
extern int32_t DocumentationMode;

// The window being documented, or null (the window manager's: while it is set, the window
// procedure hands the messages of every other framework window to the system's default).
RControl*& DocumentedWindow();

class RDocumentationWriter {
public:
    RDocumentationWriter(RStream& output, const RString& imagesFolder);

    // Inserts the name at its place in the sorted list of documented windows (letter case
    // ignored); true, inserting nothing, when it is already there.
    bool AddWindowName(const RString& name);
    // The HTML fragment of every control type met, by type name.
    const std::map<std::string, RString>& GetControlTypes() const { return controlTypes; }

    RStream& output;
    RBitmap* capture = nullptr;  // not owned: the picture of the window being documented
    RString imagesFolder;
    std::map<std::string, RString> controlTypes;
    std::vector<RString> documentedWindows;
    int32_t depth = 0;
    int32_t windowBaseDepth = 0;
    int32_t headingLevel = 1;
    bool inSubWindowDivision = false;
};

// Documents one window or panel: nesting > 0 a nested entry, 0 a top-level one, < 0 nested while
// another control is documented and top-level otherwise. A window name met before is skipped
// ("#" is never checked or listed). Raises "Window has been unexpectedly closed." for a control
// without size or hidden; the writer's state is restored on every exit.
void DocumentWindow(RControl* control, RDocumentationWriter& writer, const RString& name, int32_t nesting,
                    bool force);
// The fragments of one control, then its children (recursive).
void DocumentControl(RControl* control, RDocumentationWriter& writer, const RString& name, bool force);
// Saves the control's picture, cut from the writer's capture, into the images folder and returns
// its attributes (' src="images/NAME" width="W" '); empty without a capture.
RString SaveControlPicture(RControl* control, RDocumentationWriter& writer, const RString& prefix);
// Shows the window, documents it (force false) and closes it.
void ShowAndDocumentWindow(RControl* window, RDocumentationWriter& writer, const RString& name,
                           int32_t nesting);

// The picture file "name.png", else "name0.png" .. "name999.png" (the first that does not exist;
// the 999 one when all do), in the folder.
RString NextPictureName(const RString& folder, const RString& name);
// Text for HTML: & < > " as entities.
RString EscapeHtml(const RString& text);
// Converted help text made safe for the manual: the tags the conversion writes (span with a
// class, br, h2, h3) and simple formatting tags (b, i, u, and their ends) stay; every other '<'
// and '>' becomes text, and '&' that starts no entity is escaped.
RString SanitizeHelpHtml(const RString& html);
