#pragma once

// RComboEdit: an edit whose text can also be picked from a list of predefined texts, shown by
// the "Menu" button at its right or by Up and Down. Choosing a row puts that row's text into the
// edit (without a change event, as any text set by code); the text stays freely editable. The
// layout keyword "comboedit" builds it, with the rows as "item" children of an "items" child.
// RComboEditList: the rows, shown as a popup list (the standard controls' popup menu until the
// list box's popup window takes its place).
// Threads: the user-interface thread.

#include <functional>
#include <vector>

#include "gui/window/REdit.h"

class RComboEditList {
public:
    // Shows the rows at the owner and returns at once; `chosen` hears the chosen row, -1 when none
    // was chosen.
    void Show(RControl& owner, std::function<void(int32_t row)> chosen) const;

    std::vector<RString> items;
};

class RComboEdit : public REdit {
public:
    RComboEdit(RControl* parent, const RString& name, const RString& text);

    // The edit's properties, then the rows from "items" (added when the element has none). An
    // "item" without "text" raises the settings tree's error and the rows stay as they were.
    void ApplyLayoutElement(RXmlElement& element) override;
    void CollectHelp(RXmlElement& element) override;
    // Up and Down show the list (also in a multi-line combo-edit); everything else is the edit's.
    int32_t HandleEvent(RControlEvent& event) override;

    void SetItems(const std::vector<RString>& texts);
    const std::vector<RString>& GetItems() const { return menuList.items; }
    void ShowMenu(const RControlPayload& payload);
    // The list closed with a row (>= 0) or without one.
    void OnMenuChoice(int32_t index);

    RButton* menuButton = nullptr;

private:
    RComboEditList menuList;
};
