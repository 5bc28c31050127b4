#pragma once

// RListView: the scrollable base of list-like controls (list boxes, tree controls, the file
// list). RFileListBox: the list of one folder's files. RFileSelector: the folder tree and file
// list side by side. What is here is what their teardown releases: each class's events, which
// disconnect every subscriber, and the file list's folder text. Rows, scrolling and the file
// operations come with the list controls.
// Threads: the user-interface thread.

#include "gui/window/RControl.h"

class RListView : public RControl {
public:
    RListView(RControl* parent, const RString& id) : RControl(parent, id) {}

    // Events[0] is the selection change that subclasses post when the current item changes.
    REvent<RControlPayload> Events[3];
};

class RFileListBox : public RListView {
public:
    using RListView::RListView;

    // The folder whose entries are shown; empty until one is set.
    RString Folder;
};

class RFileSelector : public RControl {
public:
    RFileSelector(RControl* parent, const RString& id) : RControl(parent, id) {}

    REvent<RControlPayload> FolderChangedEvent;     // the tree's selection changed
    REvent<RControlPayload> SelectionChangedEvent;  // the file list's selection changed
    REvent<RControlPayload> FileChosenEvent;        // a file was activated or stepped to
};
