/*
 * Builds a masked edit with a switch beside it; the button is bound to the shown flag, from which
 * its click handler derives the substitute character.
 */
#include "gui/controls/RPasswordEdit.h"

#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"

RPasswordEdit::RPasswordEdit(RControl* parent, const RString& name, const RString& text,
                             bool withKeyboardButton)
    : REdit(parent, name, text, withKeyboardButton)
{
    showCharacter = u'#';
    showButton = new RButton(
        this, RString::Literal("Show"),
        RContentRef::MakeText(RString::Literal("Show"), RControlContent::kValueTextOptions), &shown);
    showButton->clickEvent.Connect(this, &RPasswordEdit::OnShowSwitched);
    (new RSideLayout(this, 1))->AddItem(showButton);
}

void RPasswordEdit::OnShowSwitched(const RControlPayload&)
{
    // Zero means no substitute, so the real text is drawn.
    showCharacter = shown ? 0 : u'#';
}
