#pragma once

// RSwitcher: a value control for a small set of states. It shows the value's text with two arrow
// buttons at its right end that step down and up (repeating while held); a click on the text
// opens the list of states; the up and down keys and the wheel step. Stepping never wraps: at
// either end the value stays and nothing is announced.
// Threads: the user-interface thread.

#include "gui/controls/RValueControl.h"

class RRepeaterButton;

class RSwitcher : public RValueControl {
public:
    RSwitcher(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue, bool withButtons);

    int32_t GetResizability() override { return 1; }
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;

    void StepUp();
    void StepDown();

    RRepeaterButton* rightButton = nullptr;
    RRepeaterButton* leftButton = nullptr;

private:
    void Step(int32_t count, bool fine);
    void OnRight(const RControlPayload&) { StepUp(); }
    void OnLeft(const RControlPayload&) { StepDown(); }
    bool DefersToBase() const;
};
