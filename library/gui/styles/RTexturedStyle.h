#pragma once

// RTexturedStyle: the framework's universal style, painted from an XML style description (the
// only concrete style). On RBaseStyle it adds the style file it was loaded from ("Style"), the
// copy of its last settings, the element records read from the description (captioned
// elements, plain elements, buttons, check boxes, trackers, knobs, scroll bars, item bars, the
// control check marks, list, menu, tree and splitter parts), the element table built from them,
// and one variant per display scale for windows on scaled screens (each variant owned by this
// style).
// Threads: the user-interface thread.

#include <memory>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/styles/RBaseStyle.h"
#include "gui/styles/RStyleRecords.h"
#include "io/RXmlElement.h"

class RButton;
class RCaptionPanel;
class RKnob;
class RScrollBar;
struct RCaptionCacheHolder;
struct RCaptionItem;
struct RCaptionPanelHolder;

class RTexturedStyle : public RBaseStyle {
public:
    // The colourised copies an image keeps, most recently used first.
    static constexpr size_t kColorizedCopies = 33;

    // Caption sizes 1 small, 2 normal, 3 large.
    static constexpr int32_t kCaptionSizes = 3;

    RTexturedStyle() = default;
    ~RTexturedStyle() override;

    // Kind 0, flags 1, "RTexturedStyle", "Universal textured style using XML definition".
    const RStyleDescriptor* GetDescriptor() const override;
    // The style configuration window (gui/plugin/RStyleConfiguration.h, defined there beside the
    // window, which builds on the colour-scheme presets) under the parent's module; the
    // caller owns it.
    RControl* CreateSettingsPanel(RControl* parent) override;
    // A fresh style: without resources; a style on handed-over resources (the built-in
    // description) gives the copy its own copy of the library, with this style's root settings
    // on it, so the copy can change its settings without touching this style.
    RStyle* CloneStyle() const override;
    // Loads "<Style>.rstyle" from the styles folder, else "Neon", else the first "rstyle" file,
    // else the first "rrf" file ("No styles are available. Please reinstall the software."), then
    // applies the settings. On handed-over resources a file is loaded only when the settings name
    // one that exists; otherwise the given library stays and takes the settings.
    void LoadStyle(const RXmlElement& settings) override;
    // The base settings plus "Style".
    void SaveSettings(RXmlElement& settings) const override;
    // "Style" compared without regard to case first, then the base rule.
    bool MatchesSettings(const RXmlElement& settings) const override;
    // Drops the variants, takes the global GUI scale as its own, reads the global section, then
    // the element records, and builds the element table. Raises on a description it cannot read
    // (Could not find required subitem / attribute, a damaged image); the style is then partly
    // loaded.
    void LoadDescription(RWindowsModule* owner) override;
    // The variant for the window's display scale, built on first use at zoom scale x "Resize";
    // this style on its own scale, without a native window, or when building fails.
    RStyle& GetScaledStyle(RControl& window) override;

    bool UsesInvertedColors(const RControl& control, uint8_t paintState) const override;
    // The control's light-background flag from its element's variant in its paint state (a
    // knob's from its value button); without an element it follows the parent's.
    void UpdateTextInversion(RControl& control) override;
    int32_t GetCaptionHeight(int32_t elementType, int32_t captionSize, bool withoutTop) const override;
    // The border pair of the element table; `which` does not change it.
    RPoint GetElementBorders(int32_t elementType, int32_t which) const override;
    // The caption record of element types window, panel, control, display, editor, edit and
    // menu at caption size 1 to 3; null for any other.
    RStyleCaption* GetCaptionRecord(int32_t elementType, int32_t captionSize);
    const RStyleCaption* GetCaptionRecord(int32_t elementType, int32_t captionSize) const;

    // ---- Painting (RTexturedStylePaint.cpp); rectangles in the drawer's (control) coordinates
    // By the control's element type: frames and caption strips, buttons, tab and menu bars, value
    // and selector fields, check boxes, scroll bars, trackers, progress bars, knobs and rotators.
    // False after a tracker's pointer pass.
    bool PaintBackground(RControl& control, RDrawer& drawer) override;
    // Every element type but a knob or rotator whose record has no image of a size.
    bool PaintsElement(const RControl& control) const override;
    bool HandleScrollBarMouse(RControl& bar, RControlEvent& event) override;
    int32_t GetScrollBarCursor(RControl& bar, RPoint point) override;
    // The element's variant and alpha for the paint state, painted into the rectangle.
    void PaintElementState(const RStyleElement& element, RControl& control, RDrawer& drawer,
                           const RRect& rect, uint8_t paintState, bool images);
    // One variant: the image that fits (the first whose minimal size the rectangle meets), sliced,
    // value-framed, turned or, with images off, fitted; then the rectangle shape in the variant's
    // colours at `alpha`.
    void PaintStateVariant(const RStyleElementState& variant, RControl& control, RDrawer& drawer,
                           const RRect& rect, uint8_t alpha, bool images);
    // The variant's fill and outline colours, tinted towards the control's colourise colour.
    void GetVariantColors(const RStyleElementState& variant, const RControl& control, RColor& color,
                          RColor& rectangleColor) const;
    // Sets the control's light-background flag by the variant's inversion mode; true for the
    // mode that follows the parent.
    bool ApplyTextInversion(const RStyleElementState& variant, RControl& control) const;
    // The image recoloured towards k, from the image's cache (a hit moves to the front).
    RBitmap& GetColorizedBitmap(RStyleImage& image, const RStyleElementState& variant, RColor k);
    // The alpha times the style's state factors of the paint state (disabled, focused,
    // highlighted, clicked), held to 0..255.
    uint8_t ApplyStateFactors(uint8_t alpha, uint8_t paintState) const;
    // State 0 off, 1 or 3 on, 2 grayed, in style colour 1, fitted into the rectangle.
    void PaintCheckIcon(RDrawer& drawer, int32_t state, const RRect& rect) override;
    // Row flags: 4 enabled, 8 selected.
    void PaintListItem(RControl& control, RDrawer& drawer, const RRect& rect, uint32_t rowFlags,
                       bool selector) override;
    void PaintTab(RControl& control, RDrawer& drawer, const RRect& rect, bool selected) override;
    void PaintMenuBarItem(RControl& control, RDrawer& drawer, const RRect& rect, bool selected,
                          bool enabled) override;
    // Direction 2: the vertical bar.
    void PaintSplitterBar(RControl& control, RDrawer& drawer, const RRect& rect, int32_t direction,
                          bool pressed) override;
    void PaintTreeLine(RControl& control, RDrawer& drawer, RPoint from, RPoint to) override;
    void PaintTreeExpander(RControl& control, RDrawer& drawer, const RRect& rect, int32_t lineX,
                           int32_t lineY, bool hollow) override;

    // ---- Knobs and trackers (RTexturedStyleKnobs.cpp)
    // Where a tracker's value runs: the value button's rectangle (empty without one), the track's
    // start and end pixel along it (for a vertical track the bottom and the top) and the pointer
    // size.
    struct RTrackerGeometry {
        RRect button{0, 0, -1, -1};
        int32_t start = 0, end = 0;
        RPoint pointer;
    };
    // The knob or rotator record: by the frame ancestor's element type (control, display,
    // editor), or always the base record.
    RStyleKnob& GetKnobRecord(const RControl& control, bool byAncestor);
    // The knob image's side in style units and in pixels; false when the record's image has no
    // size (nothing to fit the knob to).
    bool GetKnobSide(const RStyleKnob& record, int32_t& unscaled, int32_t& side) const;
    void PaintKnob(RControl& control, RDrawer& drawer, uint8_t paintState);
    RStyleTracker& GetTrackerRecord(const RControl& control);
    // Takes the value button (with the flag) and the borders off r.
    RTrackerGeometry GetTrackerGeometry(const RStyleTracker& record, RRect& r, bool valueButton) const;
    // x and a: the ends of the filled span as fractions, 1.7E308 for an absent one. False when
    // the pointers were painted.
    bool PaintTracker(RStyleTracker& record, RControl& control, RDrawer& drawer, double x, double a, RRect r,
                      uint8_t paintState, bool valueButton);
    // The fraction of the horizontal track at pixel p; 0 for a track without length.
    double GetTrackerValueAt(RControl& control, int32_t p) override;
    RRect GetTrackerButtonRect(const RControl& control) const override;
    RRect GetVTrackerButtonRect(const RControl& control) const override;
    // Widens the size to the knob's label and value texts.
    void GetKnobTextSize(RControl& control, int32_t& width, int32_t& height) override;
    // Trackers with a value button: both rectangles are the button; knobs and rotators: the part
    // beside or inside the knob square; then the element type's content offset.
    void GetClientRects(const RControl& control, RRect& content, RRect& client) const override;
    // Knobs, rotators, scroll bars and progress bars are at least as large as their images; a
    // captioned control is at least as wide as its caption panel.
    RPoint GetTotalSize(const RControl& control, RPoint clientSize, int32_t which = 0) const override;

    // ---- Caption panels and texts (RTexturedStyleCaption.cpp)
    // Makes the caption panel of a control with a caption record (once), then places it along
    // the caption strip with the text area, the item buttons sorted by order value and the
    // window buttons Collapse, Minimize, Maximize and Close; hides it without a caption.
    void UpdateCaptionPanel(RControl& control) override;
    void UpdateWindowButtons(RCaptionPanelHolder& holder, RControl& control);
    // Hides the slot's button when not visible (false); shows it with the content, or makes it
    // and connects its click; then appends it (and a spacer, when wanted) to the panel's layout.
    bool CreateCaptionButton(RCaptionPanelHolder& holder, RButton*& slot, bool visible, const RString& name,
                             const RContentRef& content, void (*connect)(RButton&, RControl&, RCaptionPanel&),
                             bool spacer, RCaptionItem* item, RCaptionCacheHolder* cache);
    // Deletes the item buttons (last item first), the panel and its holder.
    void RemoveCaptionPanel(RControl& control) override;
    RControl* GetCaptionButtonControl(const RCaptionItem& item) const;
    // The caption strip's height, and the caption panel's minimal width (0 without a panel).
    RPoint GetCaptionSize(const RControl& control) const override;
    // The caption text (or content) in the panel's text area, black or white on the strip.
    void PaintCaption(RControl& control, RDrawer& drawer);

    RString StyleName;
    // The settings the last LoadStyle received (before a colour scheme was merged into them).
    RXmlElement Settings;
    // The display scale this style was built for.
    double Scale = 1.0;
    std::vector<std::unique_ptr<RTexturedStyle>> ScaledVariants;
    // ---- Element records (filled by LoadDescription)
    RStyleCaptionedElement WindowElement, PanelElement, ControlElement, DisplayRecord, EditorRecord,
        EditElement, MenuElement;
    // The display and editor records, or the control's when the description has none.
    RStyleCaptionedElement* DisplayElement = &ControlElement;
    RStyleCaptionedElement* EditorElement = &ControlElement;
    // The value and selector elements, or the edit frame when the description has none.
    RStyleElement ValueRecord, SelectorRecord;
    RStyleElement* ValueElement = &EditElement.image;
    RStyleElement* SelectorElement = &EditElement.image;
    RStyleButton Button, CaptionButton;
    RStyleCheckBox RadioButton, CheckBox;
    RStyleTracker Tracker, VTracker, ProgressBar;
    // The knob and rotator records; the in-control, in-display and in-editor variants point at
    // their own record when the description enables it, else at the base record.
    RStyleKnob Knob, KnobRecords[3], Rotator, RotatorRecords[3];
    RStyleKnob* KnobVariants[3] = {&Knob, &Knob, &Knob};
    RStyleKnob* RotatorVariants[3] = {&Rotator, &Rotator, &Rotator};
    RStyleScrollBar HScrollBar, VScrollBar;
    RStyleItemBar TabSet, MenuBar;
    // The control check box's marks (on, off, grayed) and their alpha.
    RAlphaMask CheckMarks[3];
    uint8_t CheckMarkAlpha = 255;
    RStyleElement ListSelector, ListSelectedItem, MenuSelector, MenuSelectedItem;
    uint8_t TreeInvertLineColor = 0;
    int32_t TreeParentCrossOffset = 3;
    RStyleElement SplitterVImage, SplitterHImage;

private:
    const RStyleScrollBar& GetScrollBarRecord(const RControl& bar) const;
    void PaintScrollBar(RScrollBar& bar, RDrawer& drawer, const RRect& rect, uint8_t paintState);
    void PaintCheckBox(RControl& control, RDrawer& drawer, const RRect& rect, uint8_t paintState);
    bool PaintTrackerControl(RControl& control, RDrawer& drawer, uint8_t paintState);
    void PaintKnobTexts(const RStyleKnob& record, RKnob& knob, RDrawer& drawer);
    void PaintFramed(RControl& control, RDrawer& drawer, const RRect& rect, uint8_t paintState);
    void PaintResizeGrip(RControl& control, RDrawer& drawer, RPoint size);
    void PaintRowVariant(const RStyleElement& element, RControl& control, RDrawer& drawer, const RRect& rect,
                         uint8_t paintState);
    void GetTreeColors(const RControl& control, RColor& line, RColor& contrast) const;
    // Reads a style file into the resources; false when it does not exist.
    bool LoadStyleFile(const RString& folder, const RString& name);
    // The element records from the description's root, then the element table.
    void ReadElements(RXmlElement& root);
    void BuildElementTable();
};

// Makes the window manager create RTexturedStyle objects for the modules (done at start-up).
void InstallTexturedStyle();
