#pragma once

// ROrderEditor: shows the elements of an RPermutation as coloured bars in their current order.
// The user drags a bar to another place (the permutation and the bound normalised value follow;
// OnOrderChange and then the change event run at once for each move, and a bound parameter hears
// the drag as one gesture from press to release, as a knob's), selects a bar with the mouse or
// Left and Right, and double-clicks an element that has an on/off parameter to switch it. The
// order is read from the bound value at every paint, so host automation reorders the bars: the
// value is index / 479001599, unless its bound parameter counts steps (a multi-parameter with
// N! steps, one per order of N elements), whose step k is index k; spread over 0..1, every order
// of a few elements would lie inside such a parameter's first step.
// Multi-parameters fill it through ROrderEditorBinding; the permutation may be the editor's own
// or one a plug-in owns (the modular list's, whose lock the operations then take).
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "gui/controls/RValueControl.h"
#include "gui/window/RButton.h"
#include "plugin/RPermutation.h"
#include "plugin/links/ROrderEditorBinding.h"

class RAudioPluginListBase;
class RDrawer;

class ROrderEditor : public RValueControl, public ROrderEditorBinding {
public:
    struct Element {
        RRect rect{0, 0, -1, -1};  // along the client, set when the bars are laid out
        RContentRef caption;
        RColor color = RColor::FromRGB(255, 255, 255, 255);
    };

    ROrderEditor(RControl* parent, const RString& name, RNumericValue* boundValue);
    ~ROrderEditor() override;

    // Appends an element; its caption shares the content (a private copy when the block has
    // other users) with alignment 0, or is empty without one.
    void AddElement(const RContentRef& caption, RColor color);
    // The selected position, clamped to 0 .. N - 1; repaints; with notify posts the change event.
    void SetCurrent(int32_t position, bool notify);
    int32_t GetCurrent() const { return current.Get(); }
    // Shows another permutation (null: the editor's own).
    void SetPermutation(RPermutation* shown) { permutation = shown ? shown : &ownPermutation; }
    // The element count the bars show (at most 12).
    int32_t GetElementCount() const;
    // The position whose bar contains the coordinate along the axis, or -1.
    int32_t FindPosition(int32_t along) const;
    // Lays the bars along the client rectangle from the present order.
    void LayoutBars();

    // ---- RControl
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    // Grows along its bars: vertically when stacked, else horizontally.
    int32_t GetResizability() override { return vertical ? 2 : 1; }
    void Layout() override;
    void PaintContent() override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint, const void**) override { return 0; }

    // ---- Own operations
    virtual bool IsElementOn(int32_t position) const;
    // False when nothing may change (no such parameter slot, or already in that state).
    virtual bool SetElementOn(int32_t position, bool on);
    virtual void PaintElement(RDrawer& drawer, int32_t position, Element& element, const RRect& rect,
                              bool selected);

    // ---- ROrderEditorBinding
    RPermutation& GetOrder() override { return *permutation; }
    void AddLinkedValue(RParameter* value) override { elementParameters.push_back(value); }
    void AddItem(const RContentRef& name, RColor color) override { AddElement(name, color); }
    void SetHelpText(const RString& text) override { RControl::SetHelpText(text); }
    // The index from the bound value x (x 479001599 + 0.5 truncated, or the nearest step of a
    // stepped parameter), then decoded.
    void UpdateFromValue() override;
    // The bound value that stands for the present index (a stepped parameter's last step for an
    // index beyond its steps).
    double GetValueOfIndex() const;
    // The bound parameter's step count when it has 2 or more, else 0.
    int32_t GetValueSteps() const;
    void Actualise() override { RValueControl::Actualise(); }

    std::vector<Element> elements;
    RBindable<int32_t> current;
    RPermutation ownPermutation;
    RPermutation* permutation = &ownPermutation;
    int32_t grabOffset = 0;
    int32_t dragPosition = -1;
    std::vector<RParameter*> elementParameters;
    REvent<RControlPayload> OnOrderChange;
    bool vertical = false;
    bool frameCurrent = false;
    int32_t gap = 2;
    uint8_t barAlpha[2] = {160, 160};  // normal, selected
    // The modular list whose modules the elements are: its editors are refreshed after a switch.
    RAudioPluginListBase* moduleList = nullptr;

private:
    void EndDrag();
    void PostChange();
    int32_t Along(const RControlEvent& event) const;
    bool InsideClient(const RControlEvent& event) const;
    int32_t PressBar(const RControlEvent& event);
};
