#pragma once

// RPianoZoomerControl: the zoomer below the keys of a piano of kind 2 or 3, an RZoomer named
// "Zoomer" (horizontal, range 0 to 1 until the piano sets its keyboard's width, smallest page
// 1e-8). Moving it repaints the piano; its zoom steps are the piano's (RPiano::ZoomStep), which
// sets the page to the piano's width over the zoom. The standard controls install its maker for
// every piano (SetPianoZoomerMaker) when the program starts.
// Threads: the user-interface thread.

#include "gui/controls/RZoomer.h"
#include "gui/window/RValueEntryDialog.h"

class RPianoZoomerControl : public RZoomer, public RPianoZoomer {
public:
    RPianoZoomerControl(RPiano& piano, int32_t buttons);

    RControl& GetControl() override { return *this; }
    double GetPosition() const override { return RZoomer::GetPosition(); }
    void SetRange(double minimum, double maximum, double position, double page) override
    {
        RZoomer::SetRange(minimum, maximum, position, page, false);
    }
    void ZoomIn() override { RZoomer::ZoomIn(true, false); }
    void ZoomOut() override { RZoomer::ZoomOut(true, false); }

    RPiano& Piano;

private:
    void OnZoomIn(const RControlPayload&) { Piano.ZoomStep(1); }
    void OnZoomOut(const RControlPayload&) { Piano.ZoomStep(-1); }
};
