#pragma once

// RZoomer: moves and zooms a view (a position and a page size in doubles) over a continuous
// range, for example the visible part of a frequency or time axis. A scroll bar fills the control
// and shows the view mapped onto 2^30 integer positions; up to four buttons at its end zoom in,
// zoom out, zoom to the whole range and lock the zoom. Owners of zoomable views (graph editors,
// the piano keyboard, zoomable frames) share the view's storage through the bind operations and
// drive it with the wheel and zoom-at-point steps. Every change ends in UpdateScrollBar, which
// keeps rangeMin <= position, position + page <= rangeMax and minPageSize <= page.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/controls/RScrollBar.h"
#include "gui/window/RButton.h"

class RZoomer : public RControl {
public:
    static constexpr int32_t kBarMaximum = 1073741823;  // 2^30 - 1
    // Button bits of the constructor.
    static constexpr int32_t kZoomInButton = 1, kZoomOutButton = 2, kZoomDefaultButton = 4,
                             kZoomLockButton = 8;

    // A zoomer of the layout language: range 0 .. 1, whole view, minimum page 0.1; the scroll bar
    // and the buttons come with ApplyLayoutElement.
    RZoomer(RControl* parent, const RString& name);
    // orientation 1: horizontal, else vertical; buttons: the bits above.
    RZoomer(RControl* parent, const RString& name, int32_t orientation, double rangeMin, double rangeMax,
            int32_t buttons, double minPageSize);
    ~RZoomer() override;

    // The base properties, "vertical", "mmin", "mmax", "minpagesize", "pagesize" and "position",
    // then the scroll bar and all four buttons.
    void ApplyLayoutElement(RXmlElement& element) override;
    void CollectHelp(RXmlElement& element) override;
    // The base keys, then "mmin", "mmax", "pos", "pagesize".
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    void SetRange(double rangeMin, double rangeMax, double position, double pageSize, bool dovi);
    void BindPosition(const RBindable<double>& other, bool dovi);
    void BindPageSize(const RBindable<double>& other, bool dovi);
    void BindLock(const RBindable<bool>& other, bool dovi);
    // Clamps the view and maps it onto the bar; with dovi the change event runs at once.
    void UpdateScrollBar(bool dovi);
    // One step around the view's centre; nothing while locked unless forced.
    void ZoomIn(bool dovi, bool force);
    void ZoomOut(bool dovi, bool force);
    // One step that keeps the range value `anchor` at its place in the view.
    void ZoomInAt(double anchor, bool dovi, bool force);
    void ZoomOutAt(double anchor, bool dovi, bool force);
    void ZoomDefault(bool dovi);
    // Whole bar steps: notches < 0 forward, > 0 back (a wheel value of +120 as 1 moves back).
    void Scroll(int32_t notches, bool dovi);

    double GetPosition() const { return viewPosition.Get(); }
    double GetPageSize() const { return viewPageSize.Get(); }
    bool IsLocked() const { return locked.Get(); }
    bool IsHorizontal() const { return horizontal; }

    RScrollBar* scrollBar = nullptr;
    RButton* zoomInButton = nullptr;
    RButton* zoomOutButton = nullptr;
    RButton* zoomDefaultButton = nullptr;
    RButton* zoomLockButton = nullptr;
    double rangeMin = 0.0, rangeMax = 1.0;
    double minPageSize = 0.1;
    RBindable<double> viewPosition;
    RBindable<double> viewPageSize;
    RBindable<bool> locked;
    double zoomFactor = 0.8;
    // The owner performs zoom steps itself, in OnZoomInRequest and OnZoomOutRequest.
    bool externalZoom = false;
    REvent<RControlPayload> OnZoomInRequest, OnZoomOutRequest;

private:
    void CreateScrollBar();
    RButton* AddButton(const char* name, int32_t icon, void (RZoomer::*handler)(const RControlPayload&));
    void CreateButtons(int32_t buttons);
    void OnScrollBarChange(const RControlPayload&);
    void OnZoomInClick(const RControlPayload&);
    void OnZoomOutClick(const RControlPayload&);
    void OnZoomDefaultClick(const RControlPayload&);
    void OnZoomLockClick(const RControlPayload&);
    void FireRequest(REvent<RControlPayload>& event);
    bool horizontal = false;
};
