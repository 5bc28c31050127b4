#pragma once

// REditDialog: the one window behind every text prompt: a single-line prompt with an on-screen
// keyboard (mode 0), a multi-line editor (mode 1), a name plus a multi-line information field
// (mode 2), and the read-only text viewer. The entry functions below build it and show it modal
// (returning at once; the text reaches a continuation after Ok, and the window deletes itself),
// or modeless, reporting Ok through TextEntered. The window's name is the
// key of its saved window state, so prompts of one name share one stored position.
// Threads: the user-interface thread.

#include <cstdint>
#include <functional>

#include "core/REvent.h"
#include "core/RString.h"
#include "gui/window/RCharacterFilter.h"
#include "gui/window/RControl.h"

class RButton;
class REdit;
class RPanel;

// What TextEntered delivers: the dialog and the text of its main field.
struct RTextEnteredPayload : REventPayload {
    RControl* target = nullptr;
    RControl* dialog = nullptr;
    void* reserved = nullptr;
    RString text;
};

class REditDialog : public RControl {
public:
    static constexpr int32_t kSingleLine = 0, kMultiLine = 1, kWithInformation = 2;

    // The window, not shown. An empty title shows no title bar; `filter` null accepts any text.
    REditDialog(RControl* parent, const RString& name, const RString& title, const RString& text,
                bool withCancel, const RCharacterFilter* filter, bool password, int32_t mode, bool viewer);
    ~REditDialog() override;

    // The control base's closed event, then, after Ok of a modeless prompt, TextEntered at once
    // with the main field's text (the modal prompts below hand their text on themselves).
    void NotifyClosed() override;

    RButton* okButton = nullptr;
    RButton* cancelButton = nullptr;
    RPanel* spacer = nullptr;
    REvent<RTextEnteredPayload> TextEntered;
    REdit* editor = nullptr;
    // Mode 2 only.
    REdit* information = nullptr;
};

// A modeless single-line prompt "EditDialog"; `receiver`'s method hears the text once after Ok
// and nothing after Cancel. The caller owns the dialog.
template <typename Receiver>
REditDialog* EditDialogModeless(RControl* parent, const RString& title, const RString& text,
                                Receiver* receiver, void (Receiver::*method)(const RTextEnteredPayload&),
                                bool withCancel = true, const RCharacterFilter* filter = nullptr,
                                bool password = false);
REditDialog* NewModelessEditDialog(RControl* parent, const RString& title, const RString& text,
                                   bool withCancel, const RCharacterFilter* filter, bool password);
void ShowModelessEditDialog(REditDialog& dialog);

// What a modal prompt hands on after Ok: the new text (a prompt ended otherwise calls nothing).
using RTextDone = std::function<void(const RString& text)>;

// A modal single-line prompt "EditDialog" showing `text`; `done` hears the new text after Ok.
void EditDialog(RControl* parent, const RString& title, const RString& text, RTextDone done, bool withCancel = true,
                const RCharacterFilter* filter = nullptr, bool password = false);
// A modal multi-line editor "EditDialogMultiLine"; `done` hears the new text after Ok.
void EditDialogMultiLine(RControl* parent, const RString& title, const RString& text, RTextDone done,
                         bool withCancel = true, const RCharacterFilter* filter = nullptr, bool password = false);
// Shows the text read-only until the window is closed.
void TextViewerDialog(RControl* parent, const RString& title, const RString& text);
// A name and an information text "EditDialogWithInfo"; `done` hears both new texts after Ok.
void EditDialogWithInfo(RControl* parent, const RString& title, const RString& text,
                        const RString& informationCaption, const RString& informationText,
                        std::function<void(const RString& text, const RString& information)> done,
                        bool withCancel = true, const RCharacterFilter* filter = nullptr, bool password = false);

template <typename Receiver>
REditDialog* EditDialogModeless(RControl* parent, const RString& title, const RString& text,
                                Receiver* receiver, void (Receiver::*method)(const RTextEnteredPayload&),
                                bool withCancel, const RCharacterFilter* filter, bool password)
{
    REditDialog* dialog = NewModelessEditDialog(parent, title, text, withCancel, filter, password);
    dialog->TextEntered.Connect(receiver, method);
    ShowModelessEditDialog(*dialog);
    return dialog;
}
