/*
 * Builds a check box whose caption is one rich text: title and description are filled into a
 * markup pattern, and the base, started with an empty text, receives the result through SetContent
 * before the content's alignment is set.
 */
#include "gui/controls/RTitledCheckBox.h"

#include "core/RFormatter.h"
#include "gui/draw/RGuiKeywordTables.h"

RTitledCheckBox::RTitledCheckBox(RControl* parent, const RString& name, const RString& title,
                                 const RString& description, uint8_t* flag)
    : RCheckBox(parent, name, RContentRef::MakeText(RString(), 0), 0, flag)
{
    const RString markup =
        RFormatter(RTextRef("<b>{0}</b><p>{1}")).AddString(title).AddString(description).GetText();
    RContentRef caption;
    caption.Write().SetMarkup(markup);
    SetContent(caption);
    // Write() copies the content first when another handle shares it.
    content.Write().alignment = uint8_t(GetContentAlignmentKeywords().Find(RTextRef("left,center")));
    Set(UpperCase, false);
}
