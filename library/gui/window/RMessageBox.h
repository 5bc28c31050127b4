#pragma once

// The framework's message windows. A dialog is an ordinary control made into a top-level window
// owned by the window of the control that asks, filled with children and shown with
// ShowModalDialog, which returns at once (the host's loop goes on) and hands the modal result to
// a continuation when the user answers:
//   0 closed by the window's own close command, 1 "Ok" (or "Close"), 2 "Cancel" (also Escape on a
//   window that closes on Escape), 3 "Yes", 4 "No".
// The continuation runs only while the control that asked lives: when it (or its window) goes
// first the dialog closes and the continuation is dropped. A forced busy cursor is gone while
// the dialog is open and back when it ends (RForcedCursorSuspender).
//
// RMessageBox is a text over a row of one to eight buttons; QuestionDialog, ErrorDialog and
// InformationDialog (RControl.h) are made of it unless a test answers their hooks.
// Threads: the user-interface thread.

#include <cstdint>
#include <functional>

#include "core/RString.h"
#include "gui/window/RControl.h"

class RButton;
class RSideLayout;
class RStaticText;

// Takes the forced cursor away for the life of the object (made when a dialog opens, destroyed
// when it ends).
class RForcedCursorSuspender {
public:
    explicit RForcedCursorSuspender(RControl* dialog);
    ~RForcedCursorSuspender();
    RForcedCursorSuspender(const RForcedCursorSuspender&) = delete;
    RForcedCursorSuspender& operator=(const RForcedCursorSuspender&) = delete;

private:
    static void UpdateForegroundCursor();

    int32_t saved;
};

// The control a dialog window is constructed under: the root of the parent's GUI context, or a
// process-wide root when the parent has none (messages from code without a window).
RControl* GetDialogRoot(RControl* parent);
// Step 2 of every dialog: a top-level window owned by the parent's window (none when the parent
// is the root itself), titled, at the default place and size, with the parent's look
// (TakeDialogLook).
void InitDialogWindow(RControl& dialog, RControl* parent, const RString& title);
// Gives a dialog the look of the control it serves: the control's GUI context, for the dialog and
// for every control inside it made before the dialog had one (a control without a context paints
// with the neutral style, which draws nothing, when its window has no style of its own), and the
// style of the control's window when that window has one.
void TakeDialogLook(RControl& dialog, RControl* parent);
// Shows a dialog made with new modal (ShowOwnedModal, RControl.h) without the forced cursor
// until it ends; `done` (may be empty) hears the modal result unless `requester` goes first.
void ShowModalDialog(RControl* dialog, RControl* requester, RModalDone done);

class RMessageBox : public RControl {
public:
    static constexpr int32_t kMaximumButtons = 8;

    // A window with the text and `buttonCount` buttons "Button0" ... (empty captions, modal value
    // 1), not shown; the button at `defaultIndex` is focused and default (none when the index is
    // not a button). Raises "Index out of range." for a count outside 1 .. 8. The icon is kept
    // for callers and not shown.
    RMessageBox(RControl* parent, const RString& title, const RContentRef& text, const RContentRef& icon,
                int32_t buttonCount, int32_t defaultIndex);

    // Sets the caption and modal value of button `index`.
    void SetButton(int32_t index, const RString& caption, int32_t modalValue);

    RStaticText* text = nullptr;
    RButton* buttons[kMaximumButtons] = {};
    int32_t buttonCount = 0;
    RSideLayout* buttonLayout = nullptr;
    RContentRef icon;
};

// A question with three answers: `done` hears 1, 2 or 3 for the buttons, 0 when the window was
// closed by its close command. An empty title shows "Question".
void ChoiceDialog(RControl* parent, const RContentRef& text, const RContentRef& first, const RContentRef& second,
                  const RContentRef& third, int32_t defaultIndex, const RString& title, RModalDone done);

// A modal text viewer "help" with Ok and Cancel (captions given or the standard ones) or one
// "Close"; `done` hears true when it ended with Ok (or Close). An empty title shows "Information".
void HelpDialog(RControl* parent, const RContentRef& text, const RString& title, bool withOkCancel,
                const RContentRef& firstCaption, const RContentRef& secondCaption, std::function<void(bool)> done);

// The three message dialogs: a modal message box with the style image of the kind (4 error, 2
// information, 3 question), opened by the call, which returns at once; the box deletes itself
// when it ends. An empty title shows "Error",
// "Information" or "Question". The error's button is "Close" with the "close" icon, the
// information's "Close"; a question has "Yes" (result 3) and "No" (result 4), the default one
// focused, and Escape does not end it. QuestionDialog's `done` hears true only for "Yes": closing
// the window counts as "No". When a test answers the dialog hooks (RControl.h), the question,
// error and information-message hooks answer these instead, with the message's text (`done` then
// hears the hook's answer within the call).
void ErrorDialog(RControl* parent, const RContentRef& message, const RString& title);
void InformationDialog(RControl* parent, const RContentRef& message, const RString& title);
void QuestionDialog(RControl* parent, const RContentRef& message, bool defaultYes, const RString& title,
                    std::function<void(bool)> done);
// A content showing the markup (rich text) that also keeps it as its text, as the message
// dialogs' hooks read it.
RContentRef MakeMarkupContent(const RString& markup);

// The message windows behind the dialog hooks when no hook is installed. The question's `done`
// hears 1 for "Yes", 0 otherwise. The information window takes the page (made with new) and
// deletes it with itself.
void ShowQuestionMessage(RControl* control, const RString& text, RModalDone done);
void ShowErrorMessage(RControl* control, const RString& text);
void ShowInformationPage(RControl* control, RControl* page, const RString& title);
