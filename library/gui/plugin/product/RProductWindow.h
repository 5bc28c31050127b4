#pragma once

// RProductWindow: the product's editor window. It is not a layout description: one background
// image (in size variants) with controls placed on it at pixel positions of the largest variant,
// built from a GUI variant of the product definition by BuildProductEditor. The window keeps the
// image's proportions while the user resizes it, scales the placed controls with it, records the
// editor size for the plug-in's state ("EditorSize2") and paints the background.
//
// Owner: the product plug-in (through its editor window). The definition tree, the analysis slots
// and the GUI index are the product's; the window only points at them.
// Threads: the host's user-interface thread. The analysis slots are shared with the audio thread
// under their lock (see RProductDisplays).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/REvent.h"
#include "gui/draw/RImage.h"
#include "gui/plugin/RPluginWindow.h"

class RMultiParameter;
class RNumericValue;
class RPopupMenu;
struct RParameterEvent;
class RXmlElement;
struct RProductDisplays;

// One placed control: its rectangle in pixels of the largest background variant (edges
// inclusive) and the control's zoom pair (an image control's scale), which the layout writes, or
// null.
struct RPlacedControl {
    RControl* control = nullptr;
    RPointF* zoom = nullptr;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the product hands its editor window: the definition tree, the analysis slots, the GUI
// variant index, the A/B indicators (slot A in use, slot B in use) and the oversampling choice
// (the exponent of the factor, 0 .. its maximum), all owned by the product; and the product's
// own texts the main menu opens: its publisher's web host (without scheme), support address and
// version.
struct RProductEditorSource {
    RXmlElement* definition = nullptr;
    RProductDisplays* displays = nullptr;
    int32_t* guiIndex = nullptr;
    const std::atomic<bool>* abIndicators[2] = {nullptr, nullptr};
    // Set by the product whenever the indicators change (also by a state load, on the host's
    // thread); the window copies the indicators, repaints and clears it at its next tick.
    std::atomic<bool>* abIndicatorsChanged = nullptr;
    int32_t* oversamplingChoice = nullptr;
    int32_t* oversamplingChoiceMax = nullptr;
    RString webHost;
    RString supportEmail;
    RString version;
};

class RProductWindow : public RPluginWindow {
public:
    RProductWindow(RControl* owner, const RString& name, RAudioPlugin& plugin,
                   const RProductEditorSource& source, bool noMenu);
    ~RProductWindow() override;

    // ---- Building (RProductEditorBuilder.cpp)

    // Builds the controls of the current GUI variant (the configuration's "GUI" modulo
    // "GUICount") into the window. Returns at once while a build runs. Raises "Main image is not
    // available." without a background image and "Error loading control {0} of type {1}.\n\n
    // Error: {2}" for an element that fails; the controls built before stay.
    void BuildProductEditor();
    // Tears the controls down and builds the next GUI variant (the "gui" button posts
    // GUISwitchEvent, which runs this after the button's click returned).
    void SwitchToNextGUI();

    // ---- Sizing and background (RProductWindow.cpp)

    // The size that keeps the largest background's proportions: landscape images follow the
    // width, portrait ones the height (integer arithmetic).
    RPoint ConstrainSize(int32_t width, int32_t height) const;
    RPoint ConstrainEditorSize(int32_t width, int32_t height) override
    {
        return ConstrainSize(width, height);
    }
    // The size menu's largest entry at the display scale.
    RPoint GetLargestEditorSize() override;
    // The resizing frame: "ResizingBorderSize" at the layout scale.
    int32_t GetResizeBorder() override;
    int32_t GetResizability() override { return 3; }
    // The editor size recorded (window size / display scale), the size forced when not resizable,
    // the layout scale (width / image width) and every placed control scaled to it.
    void Layout() override;
    // The background image stretched into the image rectangle, the space below or around it
    // filled from its last rows ("BottomStretch") or with "BottomColor".
    bool PaintBackground() override;
    // A resize by the user keeps the background's proportions.
    RRect AdjustDragRect(const RRect& rect) override;
    // The plug-in's editor-side update, then a repaint when the A/B indicators changed.
    void OnGUITimer() override;

    // The size of the largest background variant ((0, 0) before a build).
    RPoint GetReferenceSize() const;

    RProductEditorSource Source;
    // The A/B indicators as the window's buttons show them: copied from the product's on the
    // editor's thread, at the build and when they changed.
    bool ShownAB[2] = {false, false};
    bool NoMenu = false;
    // The background variants ("Background" and its numbered successors).
    std::unique_ptr<RImageList> BackgroundImages;
    std::vector<RPlacedControl> PlacedControls;
    double ZoomX = 0.0, ZoomY = 0.0;
    double LayoutScale = 1.0;
    RRect ImageRect{0, 0, -1, -1};
    int32_t BottomStretch = 0;
    int32_t ImageHeight = 0;
    RColor BottomColor;
    bool AllowEnlarging = false;
    bool AllowCentering = false;
    int8_t ResizingBorderSize = 0;
    // Posted by the "gui" button; SwitchToNextGUI runs when it executes.
    REvent<RControlPayload> GUISwitchEvent;
    // The main menu while it is shown (RProductMainMenu.cpp), else null.
    RPopupMenu* MainMenu = nullptr;
    // Set while a build runs (compare-and-exchange 0 -> 1, back to 0 at its end).
    std::atomic<int32_t> Building{0};
    // Analyzers and tuners the last build made.
    int32_t AnalysisSources = 0;
    // Values the window's controls edit that belong to no parameter: the "lock" switches' (each
    // over its multi-parameters' shared lock flag) and the menu selectors' item lists.
    std::vector<std::unique_ptr<RNumericValue>> OwnedValues;

    // A title enable button changed: every multi-parameter's controls are enabled or disabled
    // anew and the editor refreshed.
    void OnTitleButtonChanged(const RParameterEvent&);

private:
    // The background picture, its rest below it and the bottom colour.
    bool PaintBackgroundPicture();
    void OnGUISwitch(const RControlPayload&) { SwitchToNextGUI(); }
    // A right click on the window's background opens the main menu.
    void OnMenuEvent(const RControlPayload&);
};

// Links every multi-parameter to the title enable button of its group (editor mode 17): from
// each title button towards lower and then higher indices, unnamed multi-parameters and those
// of the button's group are linked; the first of another group ends that direction.
void AssignTitleButtonGroups(RAudioPlugin& plugin);
