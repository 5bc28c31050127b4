#include "gui/window/REditDialog.h"

#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/ROnScreenKeyboard.h"
#include "gui/window/RStatic.h"

namespace {

constexpr int32_t kOk = 1, kCancel = 2;

void MakeMultiLine(REdit& edit)
{
    edit.SetFlag(REdit::kMultiLine, true);
    edit.LayoutRatio.y = 100;
    edit.minimalLines = 5;
    edit.MinimalClientSize = {200, 200};
}

}  // namespace

REditDialog::REditDialog(RControl* parent, const RString& name, const RString& title, const RString& text,
                         bool withCancel, const RCharacterFilter* filter, bool password, int32_t mode,
                         bool viewer)
    : RControl(GetDialogRoot(parent), name)
{
    const RCharacterFilter& accepted = filter ? *filter : AnyCharacterFilter;
    InitDialogWindow(*this, parent, title);
    if (viewer)
        MinimalClientSize.x = GetScreenSize().x / 4;
    else
        Set(SaveWindowSize, false);
    Set(SaveSubControlState, false);
    Set(GrabByStyle, true);
    if (title.IsEmpty())
        SetCaption(RString(), 0);

    RSideLayout* buttonRow = new RSideLayout(this, 3);
    if (mode == kSingleLine) {
        editor = new REdit(this, RString("Editor"), text);
        editor->LayoutBorder = {5, 5};
        editor->SetFilter(accepted);
        editor->ChangeEvent.ConnectEvent(&ChangeEvent);
        SetClientControl(editor->CreateKeyboard(this));
        spacer = new RPanel(this, RString(), false);
        spacer->LayoutRatio.y = 0;
        (new RSideLayout(this, 3))->AddItem(spacer);
        (new RSideLayout(this, 2))->AddItem(editor);
    } else {
        RStackLayout* column = new RStackLayout(this, 1);
        if (mode == kWithInformation) {
            editor = new REdit(this, RString("Editor"), text);
            editor->MinimalClientSize = {20, 20};
            editor->LayoutRatio.y = 0;
            editor->LayoutBorder = {5, 5};
            column->AddItem(editor);
            information = new REdit(this, RString("Editor"), text);
            MakeMultiLine(*information);
            information->LayoutBorder = {5, 5};
            information->SetFilter(accepted);
            information->ChangeEvent.ConnectEvent(&ChangeEvent);
            column->AddItem(information);
        } else {
            editor = new REdit(this, RString("Editor"), text);
            MakeMultiLine(*editor);
            editor->LayoutBorder = {5, 5};
            column->AddItem(editor);
        }
        if (!viewer) {
            editor->SetFilter(accepted);
            ROnScreenKeyboard* keyboard = editor->CreateKeyboard(this);
            keyboard->LayoutRatio.y = 0;
            column->AddItem(keyboard);
        }
        spacer = new RPanel(this, RString(), false);
        spacer->LayoutRatio.y = 0;
        column->AddItem(spacer);
        editor->ChangeEvent.ConnectEvent(&ChangeEvent);
    }

    if (viewer)
        editor->SetReadOnly(true);
    else
        editor->SetSelection(0, REdit::kNoLimit);
    if (password)
        editor->showCharacter = u'#';

    okButton = new RButton(this, RString("Ok"),
                           RContentRef::MakeText(RString("Ok"), RControlContent::kValueTextOptions));
    okButton->modalResult = kOk;
    okButton->MinimalClientSize.y = 24;
    okButton->MakeDefault();
    buttonRow->AddItem(okButton);
    if (withCancel) {
        cancelButton =
            new RButton(this, RString("Cancel"),
                        RContentRef::MakeText(RString("Cancel"), RControlContent::kValueTextOptions));
        cancelButton->modalResult = kCancel;
        cancelButton->MinimalClientSize.y = 24;
        buttonRow->AddItem(cancelButton);
    }
    // A prompt opens centred over its owner's window, as every dialog does, also when the control
    // that asks lies deep in it (the folder panel's Create button in the file window): placed next
    // to that control it covered the fields and buttons the user came from.
    editor->SetFocus();
}

REditDialog::~REditDialog() = default;

void REditDialog::NotifyClosed()
{
    RControl::NotifyClosed();
    if (ModalResult != kOk)
        return;
    RTextEnteredPayload payload;
    payload.dialog = this;
    payload.text = editor->GetText();
    TextEntered.ExecuteImmediately(payload);
}

REditDialog* NewModelessEditDialog(RControl* parent, const RString& title, const RString& text,
                                   bool withCancel, const RCharacterFilter* filter, bool password)
{
    return new REditDialog(parent, RString("EditDialog"), title, text, withCancel, filter, password,
                           REditDialog::kSingleLine, false);
}

void ShowModelessEditDialog(REditDialog& dialog)
{
    dialog.ShowModeless();
}

void EditDialog(RControl* parent, const RString& title, const RString& text, RTextDone done, bool withCancel,
                const RCharacterFilter* filter, bool password)
{
    auto* dialog = new REditDialog(parent, RString("EditDialog"), title, text, withCancel, filter, password,
                                   REditDialog::kSingleLine, false);
    ShowModalDialog(dialog, parent, [dialog, done = std::move(done)](int32_t result) {
        if (result == kOk && done)
            done(dialog->editor->GetText());
    });
}

void EditDialogMultiLine(RControl* parent, const RString& title, const RString& text, RTextDone done,
                         bool withCancel, const RCharacterFilter* filter, bool password)
{
    auto* dialog = new REditDialog(parent, RString("EditDialogMultiLine"), title, text, withCancel, filter,
                                   password, REditDialog::kMultiLine, false);
    ShowModalDialog(dialog, parent, [dialog, done = std::move(done)](int32_t result) {
        if (result == kOk && done)
            done(dialog->editor->GetText());
    });
}

void TextViewerDialog(RControl* parent, const RString& title, const RString& text)
{
    ShowModalDialog(new REditDialog(parent, RString("EditDialogMultiLine"), title, text, false, nullptr, false,
                                    REditDialog::kMultiLine, true),
                    parent, {});
}

void EditDialogWithInfo(RControl* parent, const RString& title, const RString& text,
                        const RString& informationCaption, const RString& informationText,
                        std::function<void(const RString& text, const RString& information)> done,
                        bool withCancel, const RCharacterFilter* filter, bool password)
{
    auto* dialog = new REditDialog(parent, RString("EditDialogWithInfo"), title, text, withCancel, filter,
                                   password, REditDialog::kWithInformation, false);
    dialog->information->SetCaption(informationCaption, 1);
    dialog->information->SetText(informationText);
    ShowModalDialog(dialog, parent, [dialog, done = std::move(done)](int32_t result) {
        if (result == kOk && done)
            done(dialog->editor->GetText(), dialog->information->GetText());
    });
}
