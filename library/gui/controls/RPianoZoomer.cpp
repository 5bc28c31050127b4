#include "gui/controls/RPianoZoomer.h"

RPianoZoomerControl::RPianoZoomerControl(RPiano& piano, int32_t buttons)
    : RZoomer(&piano, RString::Literal("Zoomer"), 1, 0.0, 1.0, buttons, 1e-8), Piano(piano)
{
    externalZoom = true;
    ChangeEvent.Connect(&piano, &RControl::ActualiseInvoker<RControlPayload>);
    OnZoomInRequest.Connect(this, &RPianoZoomerControl::OnZoomIn);
    OnZoomOutRequest.Connect(this, &RPianoZoomerControl::OnZoomOut);
}

namespace {

RPianoZoomer* MakePianoZoomer(RPiano& piano, int32_t buttons)
{
    return new RPianoZoomerControl(piano, buttons);
}

}  // namespace

// Every piano of kinds 2 and 3 gets its zoomer through this maker (RegisterGUIServices calls this).
void RegisterPianoZoomerServices()
{
    SetPianoZoomerMaker(&MakePianoZoomer);
}
