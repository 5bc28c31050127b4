#pragma once

// The documentation export as controls see it: the export's mode, and the writer it hands to each
// control's sub-window hook. A control that exports documentation of windows of its own (a graph
// editor's layers) raises the writer's nesting while they write, so their pages are nested.
//
// Threads: the user-interface thread.

#include <cstdint>

class RControl;
class RDocumentationWriter;

struct RDocWriter {
    int32_t SubWindowNesting = 0;
};

// 0: no export running; in mode 2 controls add no sub-window documentation.
inline int32_t DocExportMode = 0;

// Writes a window that a control built for the manual export (a button's dialog) as a sub-window
// of the page being written: shown, documented and closed again; the caller then destroys it.
// The manual export installs it, and it writes nothing while the export leaves sub-windows out.
// Null: nothing is written.
inline void (*DocumentSubWindowHook)(RControl& window, RDocumentationWriter& writer) = nullptr;
