#pragma once

// RDocumentedControl: a control base that lets its owner take part in the documentation export:
// OnPrepareForDoc runs when the control is readied for a screenshot, OnAddSubWindowsDoc when the
// export asks for the control's sub-windows (the payload carries the export's writer).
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

    // Readies the control for the export, then runs OnPrepareForDoc with the control.
    virtual void PrepareForDoc()
    {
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
