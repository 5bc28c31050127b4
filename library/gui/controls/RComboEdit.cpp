#include "gui/controls/RComboEdit.h"

#include "gui/controls/RControlMenus.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "io/RXmlElement.h"

namespace {

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

}  // namespace

void RComboEditList::Show(RControl& owner, std::function<void(int32_t row)> chosen) const
{
    std::vector<RPopupMenuItem> rows;
    for (size_t i = 0; i < items.size(); ++i) {
        RPopupMenuItem row;
        row.content = RContentRef::MakeText(items[i], RControlContent::kValueTextOptions);
        row.command = int32_t(i);
        rows.push_back(row);
    }
    ShowPopupMenu(&owner, rows, std::move(chosen));
}

RComboEdit::RComboEdit(RControl* parent, const RString& name, const RString& text)
    : REdit(parent, name, text, true)
{
    RContentRef caption;
    caption.Write().SetIcon(FindStdIconByName(RTextRef("downtriangle")));
    menuButton = new RButton(this, Text("Menu"), caption);
    menuButton->Set(TabStop, false);
    menuButton->clickEvent.Connect(this, &RComboEdit::ShowMenu);
    (new RSideLayout(this, 1))->AddItem(menuButton);
}

void RComboEdit::ApplyLayoutElement(RXmlElement& element)
{
    REdit::ApplyLayoutElement(element);
    RXmlElement* items = element.GetOrAddSubItem(RTextRef("items"));
    std::vector<RString> texts;
    const RAttributeKey key = RAttributeKey::Literal("text");
    for (RXmlElement* item = items->GetFirstChild(); item; item = item->GetNextSibling())
        if (item->GetName() == RString(Text("item")))
            texts.push_back(item->GetAttribute(key).GetString());
    SetItems(texts);
}

void RComboEdit::SetItems(const std::vector<RString>& texts)
{
    menuList.items = texts;
}

void RComboEdit::ShowMenu(const RControlPayload&)
{
    menuList.Show(*this, [this](int32_t index) { OnMenuChoice(index); });
}

void RComboEdit::OnMenuChoice(int32_t index)
{
    if (index >= 0 && index < int32_t(menuList.items.size()))
        SetText(menuList.items[size_t(index)]);
}

int32_t RComboEdit::HandleEvent(RControlEvent& event)
{
    if ((event.type == kKeyDown || event.type == kKeyUp) && (event.key == 38 || event.key == 40)) {
        if (event.type == kKeyDown)
            ShowMenu(RControlPayload());
        return 1;
    }
    return REdit::HandleEvent(event);
}

void RComboEdit::CollectHelp(RXmlElement& element)
{
    REdit::CollectHelp(element);
    const auto set = [&](const char* key, const char* text) {
        RVariant value;
        value.SetString(Text(text));
        element.SetAttribute(RAttributeKey(key), value);
    };
    set("controlname", "Combo-edit");
    set("control",
        "Combo-edit control is editable like a normal editor, however you can use button located on the "
        "right-hand "
        "side to show a menu containing the predefined values.");
    RXmlElement* item = new RXmlElement(Text("controlitem"), &element);
    RVariant value;
    value.SetString(
        Text("<control>Up, Down or Space key</control> or a click on the button shows the menu."));
    item->SetValue(value);
}
