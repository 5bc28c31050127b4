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

class RTexturedStyle : public RBaseStyle {
public:
    // Caption sizes 1 small, 2 normal, 3 large.
    static constexpr int32_t kCaptionSizes = 3;

    RTexturedStyle() = default;
    ~RTexturedStyle() override;

    // Kind 0, flags 1, "RTexturedStyle", "Universal textured style using XML definition".
    const RStyleDescriptor* GetDescriptor() const override;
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
    int32_t GetCaptionHeight(int32_t elementType, int32_t captionSize, bool withoutTop) const override;
    // The border pair of the element table; `which` does not change it.
    RPoint GetElementBorders(int32_t elementType, int32_t which) const override;
    // The caption record of element types window, panel, control, display, editor, edit and
    // menu at caption size 1 to 3; null for any other.
    RStyleCaption* GetCaptionRecord(int32_t elementType, int32_t captionSize);
    const RStyleCaption* GetCaptionRecord(int32_t elementType, int32_t captionSize) const;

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
    // Reads a style file into the resources; false when it does not exist.
    bool LoadStyleFile(const RString& folder, const RString& name);
    // The element records from the description's root, then the element table.
    void ReadElements(RXmlElement& root);
    void BuildElementTable();
};

// Makes the window manager create RTexturedStyle objects for the modules (done at start-up).
void InstallTexturedStyle();
