#pragma once

// RCheckBox: a caption with a check mark of two or three states (0 off, 1 on, 2 grayed); with an
// RCheckBoxGroup the radio button of which exactly the last chosen member is on. A change of
// state by the user runs the change event at once. The box is the style's element (its plain
// look until the style paints it); the caption is the static's content beside it.
// Threads: the user-interface thread; an outside state byte may be read by its owner any time.

#include <cstdint>
#include <vector>

#include "gui/window/RButton.h"
#include "gui/window/RStatic.h"

class RCheckBox;

class RCheckBoxGroup {
public:
    // Appends the box: a newcomer to a group with a chosen member is turned off; otherwise a
    // newcomer that is on becomes the chosen member.
    void Add(RCheckBox* box);
    // Every member other than the changed box off, the changed box on and chosen.
    void Apply(RCheckBox* changed);

    std::vector<RCheckBox*> members;  // not owned
    RCheckBox* selected = nullptr;
};

class RCheckBox : public RStatic {
public:
    // The initial state: bound to an outside byte when `outside` is given, else `initial`;
    // negative becomes 1, above 1 becomes 2. The default state is that state.
    RCheckBox(RControl* parent, const RString& name, const RContentRef& caption, int32_t initial = 0,
              uint8_t* outside = nullptr);

    // "threestate", "default", "check", "radiobutton" after the control's properties and the
    // caption.
    void ApplyLayoutElement(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint, const void**) override { return 4; }
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;
    // The reset: children first, then the default state, silently.
    void RestoreSubControlStates() override;
    // The box in its plain look; the caption right of it.
    bool PaintBackground() override;
    void PaintContent() override;
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;

    void Toggle();
    void ResetToDefaultState();
    // "Default value" and "Help" (when there is a help text); true when an entry was chosen.
    bool ShowMenu();
    // Raises "Invalid checkbox state to get image to." for a state outside 0..2; the style draws
    // its own image for the others (null here).
    const void* GetStateImage(int32_t forState) const;

    int32_t GetState() const { return state.Get(); }
    // A state outside 0..2 is normalised as the constructor does.
    static uint8_t Normalise(int64_t state);

    RBindable<uint8_t> state;
    int32_t defaultState = 0;
    RCheckBoxGroup* group = nullptr;
    bool threeState = false;
    bool radioButton = false;

private:
    void WriteState(uint8_t newState, bool fromGroupRule);
    RRect GetBoxRect() const;
};
