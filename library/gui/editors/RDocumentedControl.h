#pragma once

// RDocumentedControl: a control base that lets its owner take part in the documentation export:
// OnPrepareForDoc runs when the control is readied for a screenshot, OnAddSubWindowsDoc when the
// export asks for the control's sub-windows (the payload carries the export's writer, an
// RDocWriter).
// Threads: the user-interface thread.

#include "core/REvent.h"
#include "gui/window/RControl.h"

struct RDocWriterPayload : REventPayload {
    RControl* control = nullptr;
    void* writer = nullptr;
};

class RDocumentedControl : public RControl {
public:
    using RControl::RControl;

    // The export readies a window by expanding and enabling its tree: that is this control's
    // PrepareForDoc.
    void ExpandAndEnableAll() override { PrepareForDoc(); }

    // Readies the control for the export (expanded and enabled, with its children), then runs
    // OnPrepareForDoc with the control.
    virtual void PrepareForDoc()
    {
        RControl::ExpandAndEnableAll();
        RControlPayload payload;
        payload.control = this;
        OnPrepareForDoc.ExecuteImmediately(payload);
    }
    // Runs OnAddSubWindowsDoc with the control and the writer.
    virtual void AddSubWindowsDoc(void* writer)
    {
        RDocWriterPayload payload;
        payload.control = this;
        payload.writer = writer;
        OnAddSubWindowsDoc.ExecuteImmediately(payload);
    }

    REvent<RControlPayload> OnPrepareForDoc;
    REvent<RDocWriterPayload> OnAddSubWindowsDoc;
};
