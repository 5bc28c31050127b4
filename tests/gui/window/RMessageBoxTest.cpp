/*
 * Drives the message boxes, questions, help dialogs and text prompts without a screen and checks
 * what their callers get back. A test stores a lambda in service.answer, and opening a modal
 * dialog runs it from BeginModal, so the lambda plays the user and the outcome is known by the
 * time the dialog call returns. Some tests build RMessageBox or REditDialog directly to look at
 * their controls, and the modeless prompt runs no modal loop at all. The lambdas capture locals by
 * reference and stay installed until replaced, so a test sets a new one before a dialog that needs
 * other input.
 */
#include "gui/window/RMessageBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "RModalFakeService.h"
#include "core/RException.h"
#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/REditDialog.h"
#include "gui/window/ROnScreenKeyboard.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindows.h"

namespace {

RContentRef Text(const char* text)
{
    return RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions);
}

// Member order matters: the service is declared first, so it is destroyed last, after the root and
// the windows that were opened under it.
class DialogFixture : public ::testing::Test {
protected:
    DialogFixture()
    {
        root.Set(RControl::IsRoot, true);
        parent = std::make_unique<RControl>(&root, RString("Editor"));
        parent->InitWindow(nullptr, RString("Editor"), true, {0, 0}, {400, 300}, false);
        parent->Set(RControl::AutoSaveState, false);
        field = new RControl(parent.get(), RString("Field"));
    }
    ~DialogFixture() override
    {
        // The parent window, and the field with it, goes while the root and the service still
        // exist.
        parent.reset();
        // RWindows::Get() outlives the test, and some tests begin an override without ending it.
        // The loop ends overrides until -1, the value for none, so that the next test does not
        // start with a forced cursor.
        while (RWindows::Get().GetCursorOverride() != -1)
            RWindows::Get().EndCursorOverride();
    }

    RModalFakeService service;
    RControl root;
    std::unique_ptr<RControl> parent;
    // A child of parent, not deleted by the fixture; it is the owner control passed to most
    // dialogs.
    RControl* field;
};

}  // namespace

TEST_F(DialogFixture, ChoiceDialogAnswersWithTheButtonNumberAndZeroWhenClosed)
{
    RString shownTitle;
    service.answer = [&](RControl* dialog) {
        shownTitle = dialog->CaptionText;
        // Button ids count from 0 and answers from 1, so "Button1" gives 2. That leaves 0 free to
        // mean closed without a button. The click has already ended the dialog, so the lambda's
        // own 0 is not used.
        RModalFakeService::Press(dialog, "Button1");
        return 0;
    };
    // Neither a button number nor the closed value, so a callback that never ran would show.
    int32_t result = -1;
    ChoiceDialog(field, Text("Replace?"), Text("Add"), Text("Replace"), Text("Cancel"), 2, RString(),
                 [&](int32_t answer) { result = answer; });
    EXPECT_EQ(result, 2);
    // The empty title passed above is replaced by the title for questions.
    EXPECT_TRUE(shownTitle == RString("Question"));

    // The window's own close command ends it without a result.
    service.answer = [](RControl*) { return 0; };
    // The result still holds 2 from the first dialog, so reading 0 afterwards proves that closing
    // also calls the callback.
    ChoiceDialog(field, Text("Replace?"), Text("Add"), Text("Replace"), Text("Cancel"), 2, RString("Import"),
                 [&](int32_t answer) { result = answer; });
    EXPECT_EQ(result, 0);
}

TEST_F(DialogFixture, MessageBoxDefaultButtonFollowsTheIndex)
{
    // The last two arguments are the button count and the index of the default button. The box is
    // only constructed, so no answer lambda runs.
    RMessageBox one(field, RString("Note"), Text("Saved."), RContentRef::OfStyleImage(2, 0), 1, 0);
    ASSERT_NE(one.buttons[0], nullptr);
    EXPECT_TRUE(one.buttons[0]->Id == RString("Button0"));
    EXPECT_TRUE(one.buttons[0]->isDefault);
    EXPECT_TRUE(one.buttons[0]->IsFocused());
    // The modal result is the index plus one, the same numbering that ChoiceDialog answers with.
    EXPECT_EQ(one.buttons[0]->modalResult, 1);
    EXPECT_TRUE(one.text->Id == RString("Info"));
    EXPECT_FALSE(one.Has(RControl::ResizableX) || one.Has(RControl::ResizableY));

    // Index 1 lies past the single button 0, which is accepted and means that no button is the
    // default or takes the focus.
    RMessageBox none(field, RString("Note"), Text("Saved."), RContentRef(), 1, 1);
    EXPECT_FALSE(none.buttons[0]->isDefault);
    EXPECT_FALSE(none.buttons[0]->IsFocused());

    // A single-line message (text flags 24) is made to wrap, and centred.
    EXPECT_EQ(one.text->content->textFlags, 8);
    EXPECT_EQ(one.text->content->alignment, 0);
}

TEST_F(DialogFixture, MessageBoxTakesOneToEightButtons)
{
    // The values just outside the range 1 to 8 on both sides, and one far above it.
    for (int32_t count : {0, 9, 100}) {
        SCOPED_TRACE(count);
        try {
            RMessageBox box(field, RString(), Text("x"), RContentRef(), count, 0);
            // Reached only when the constructor accepted the count.
            ADD_FAILURE() << "no exception";
        } catch (const RException& e) {
            EXPECT_TRUE(e.GetMessage() == RString("Index out of range."));
        }
    }
    // Both limits at once: the largest count, with the last index as the default.
    RMessageBox eight(field, RString(), Text("x"), RContentRef(), 8, 7);
    EXPECT_TRUE(eight.buttons[7]->Id == RString("Button7"));
    EXPECT_TRUE(eight.buttons[7]->isDefault);
}

TEST_F(DialogFixture, HelpDialogIsTrueOnlyForOk)
{
    // One row per way out of the dialog; the last has no Ok or Cancel, so closing is the only way
    // and counts as not accepted.
    struct Case {
        const char* press;  // null: the close command
        bool withOkCancel;
        bool expected;
    };
    const Case cases[] = {
        {"Ok", true, true}, {"Cancel", true, false}, {nullptr, true, false}, {nullptr, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press ? c.press : "close");
        RString name;
        service.answer = [&](RControl* dialog) {
            name = dialog->Id;
            // The buttons are matched by their caption among the direct children, not by Id as
            // RModalFakeService::Press does.
            if (c.press)
                for (RControl* child : dialog->Children)
                    if (auto* b = dynamic_cast<RButton*>(child); b && b->content->text == RString(c.press))
                        b->Click({0, 0});
            return 0;
        };
        // Starts as the opposite of the expected value, so a callback that is not called fails the
        // check.
        bool accepted = !c.expected;
        HelpDialog(field, Text("Missing files"), RString("Errors"), c.withOkCancel, RContentRef(), RContentRef(),
                   [&](bool ok) { accepted = ok; });
        EXPECT_EQ(accepted, c.expected);
        EXPECT_TRUE(name == RString("help"));
    }
}

TEST_F(DialogFixture, ForcedCursorIsGoneWhileTheDialogIsOpenAndBackAfterEvenWhenOpeningThrows)
{
    RWindows::Get().BeginCursorOverride();
    int32_t during = 0;
    service.answer = [&](RControl* dialog) {
        // Read while the dialog is open, because the override is back in place once ChoiceDialog
        // returns.
        during = RWindows::Get().GetCursorOverride();
        RModalFakeService::Press(dialog, "Button0");
        return 0;
    };
    int32_t result = 0;
    ChoiceDialog(field, Text("?"), Text("A"), Text("B"), Text("C"), 0, RString(),
                 [&](int32_t answer) { result = answer; });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(during, -1);
    EXPECT_EQ(RWindows::Get().GetCursorOverride(), 1);

    // A dialog whose opening fails is closed again without an answer.
    service.answer = [](RControl*) -> int32_t { throw std::runtime_error("opening failed"); };
    // The lambda throws inside BeginModal, so the exception passes through ChoiceDialog to the
    // caller. On that path the callback must stay uncalled and the forced cursor must still be
    // restored.
    bool answered = false;
    EXPECT_THROW(ChoiceDialog(field, Text("?"), Text("A"), Text("B"), Text("C"), 0, RString(),
                              [&](int32_t) { answered = true; }),
                 std::runtime_error);
    EXPECT_FALSE(answered);
    EXPECT_EQ(RWindows::Get().GetCursorOverride(), 1);
}

TEST_F(DialogFixture, TheHooksStandInForTheMessageWindows)
{
    int32_t asked = 0;
    int32_t answer = -1;
    // The message window can only give 1 or 0, so 7 shows that the hook's value reaches the
    // callback unchanged.
    GetDialogHooks().question = [](RControl*, const RString&) { return 7; };
    QuestionDialog(field, RString("Sure?"), [&](int32_t yes) { answer = yes; });
    EXPECT_EQ(answer, 7);
    // The hooks are shared by the whole process; left set, this one would answer the questions
    // below and no window would open.
    GetDialogHooks().question = nullptr;

    // Without a hook the question is a message window answered with "Yes" or "No".
    for (const char* press : {"Button0", "Button1"}) {
        service.answer = [&](RControl* dialog) {
            ++asked;
            RModalFakeService::Press(dialog, press);
            return 0;
        };
        QuestionDialog(field, RString("Sure?"), [&](int32_t yes) { answer = yes; });
        // press[6] is the digit after the six letters of "Button". Here "Button0" is Yes and gives
        // 1, "Button1" is No and gives 0, unlike the index plus one of ChoiceDialog.
        EXPECT_EQ(answer, press[6] == '0' ? 1 : 0);
    }
    service.answer = [&](RControl* dialog) {
        ++asked;
        RModalFakeService::Press(dialog, "Button0");
        return 0;
    };
    ErrorDialog(field, RString("Broken."));
    // Two questions and one error opened a window; the hooked question did not.
    EXPECT_EQ(asked, 3);
}

TEST_F(DialogFixture, InformationPageIsHandedToTheWindowAndGoesWithIt)
{
    // The page starts as a child of the parent window, and InformationDialog moves it into its own
    // window.
    RMarkupText* page = new RMarkupText(parent.get(), RString("<p>Help"));
    RControl* shownIn = nullptr;
    service.answer = [&](RControl*) {
        // Noted during the dialog, since the page no longer exists afterwards. Later the pointer
        // is only compared, never followed.
        shownIn = page->Window;
        return 0;
    };
    bool gone = false;
    struct Watch : REventReceiver {
        explicit Watch(bool& flag) : gone(flag) {}
        void Destroyed(const RControlPayload&) { gone = true; }
        bool& gone;
    } watch(gone);
    page->DestroyEvent.Connect(&watch, &Watch::Destroyed);
    InformationDialog(parent.get(), page, RString("Help"));
    EXPECT_NE(shownIn, parent.get());
    EXPECT_NE(shownIn, nullptr);
    // Answered within the call, the window ended there and went with its page.
    EXPECT_TRUE(gone);
    // Only the field is left: the page did not return to its first parent.
    EXPECT_TRUE(parent->Children.size() == 1);
}

// ---- Text prompts

namespace {

// Hands a character event straight to the edit, without going through the window's focus or key
// handling.
void Type(REdit* edit, char16_t character)
{
    RControlEvent event;
    event.type = kCharacter;
    event.character = character;
    event.control = edit;
    edit->HandleEvent(event);
}

// Gives null for a window that is not a text prompt. The callers use the result unchecked, so call
// it only where an REditDialog is open.
REditDialog* FindDialog(RControl* window)
{
    return dynamic_cast<REditDialog*>(window);
}

}  // namespace

// Cancelling or closing does not call the callback with an empty or unchanged text; it does not
// call it at all, which is what the answered flag tells apart.
TEST_F(DialogFixture, PromptReturnsTheTextOnlyAfterOk)
{
    struct Case {
        const char* press;
        bool expected;
    };
    for (const Case c : {Case{"Ok", true}, Case{"Cancel", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.press ? c.press : "close");
        service.answer = [&](RControl* window) {
            if (c.press)
                RModalFakeService::Press(window, c.press);
            return 0;
        };
        bool answered = false;
        RString text;
        EditDialogMultiLine(field, RString("Rename"), RString("Preset 1"), [&](const RString& entered) {
            answered = true;
            text = entered;
        });
        EXPECT_EQ(answered, c.expected);
        if (c.expected) {
            EXPECT_TRUE(text == RString("Preset 1"));
        }
    }
}

TEST_F(DialogFixture, PromptStartsWithTheWholeTextSelected)
{
    RString text;
    service.answer = [&](RControl* window) {
        REditDialog* dialog = FindDialog(window);
        EXPECT_TRUE(dialog->editor->IsFocused());
        EXPECT_TRUE(dialog->okButton->isDefault);
        // The whole of "440 Hz" is selected, so the character replaces it and leaves "5"; a bare
        // cursor would have kept the old text around it.
        Type(dialog->editor, u'5');
        RModalFakeService::Press(window, "Ok");
        return 0;
    };
    EditDialog(field, RString("Enter new value"), RString("440 Hz"), [&](const RString& entered) { text = entered; });
    EXPECT_TRUE(text == RString("5"));
}

TEST_F(DialogFixture, PromptCaptionKeyboardAndViewer)
{
    REditDialog untitled(field, RString("EditDialog"), RString(), RString("a"), true, nullptr, false, 0,
                         false);
    EXPECT_EQ(untitled.CaptionType, 0);
    EXPECT_NE(dynamic_cast<ROnScreenKeyboard*>(untitled.ClientControl), nullptr);
    EXPECT_NE(untitled.cancelButton, nullptr);

    REditDialog titled(field, RString("EditDialog"), RString("Name"), RString("a"), true, nullptr, false, 0,
                       false);
    EXPECT_NE(titled.CaptionType, 0);

    // The edges are inclusive, so this is an area of 1600 by 900. It is set before the viewer is
    // built because the viewer's minimal width is checked below.
    service.workArea = {0, 0, 1599, 899};
    REditDialog viewer(field, RString("EditDialogMultiLine"), RString("Log"), RString("line"), false, nullptr,
                       false, 1, true);
    EXPECT_EQ(viewer.cancelButton, nullptr);
    EXPECT_GE(viewer.MinimalClientSize.x, 400);
    EXPECT_TRUE(viewer.editor->HasFlag(REdit::kReadOnly));
    for (RControl* child : viewer.Children)
        EXPECT_EQ(dynamic_cast<ROnScreenKeyboard*>(child), nullptr);
    // A read-only edit ignores the character, so the text stays "line".
    Type(viewer.editor, u'x');
    EXPECT_TRUE(viewer.editor->GetText() == RString("line"));
}

TEST_F(DialogFixture, PromptWithInformationReturnsBothTexts)
{
    RString name, info;
    service.answer = [&](RControl* window) {
        REditDialog* dialog = FindDialog(window);
        EXPECT_FALSE(dialog->editor->HasFlag(REdit::kMultiLine));
        EXPECT_TRUE(dialog->information->HasFlag(REdit::kMultiLine));
        EXPECT_TRUE(dialog->information->GetText() == RString("Old notes"));
        // Both texts are replaced before Ok, so the callback must read the edits as they stand at
        // the click, not the texts the dialog opened with.
        dialog->editor->SetText(RString("Pad"));
        dialog->information->SetText(RString("New notes"));
        RModalFakeService::Press(window, "Ok");
        return 0;
    };
    EditDialogWithInfo(field, RString("Rename preset"), RString("Lead"), RString("Information"), RString("Old notes"),
                       [&](const RString& newName, const RString& newInfo) {
                           name = newName;
                           info = newInfo;
                       });
    EXPECT_TRUE(name == RString("Pad"));
    EXPECT_TRUE(info == RString("New notes"));
}

namespace {

// Counts the calls apart from the text, so a second report of the same text would be noticed.
struct Listener : REventReceiver {
    void Entered(const RTextEnteredPayload& payload)
    {
        ++calls;
        text = payload.text;
    }
    int32_t calls = 0;
    RString text;
};

}  // namespace

TEST_F(DialogFixture, ModelessPromptReportsOkOnceAndCancelNever)
{
    for (const char* press : {"Ok", "Cancel"}) {
        SCOPED_TRACE(press);
        Listener listener;
        // The test owns the modeless dialog. It is declared after the listener and so destroyed
        // before it, which keeps the connected receiver alive as long as the dialog.
        std::unique_ptr<REditDialog> dialog(
            EditDialogModeless(field, RString("Value"), RString("12"), &listener, &Listener::Entered));
        // No modal loop was entered, so service.answer plays no part and the button is pressed
        // from outside.
        EXPECT_EQ(service.loops, 0);
        RModalFakeService::Press(dialog.get(), press);
        const bool ok = press[0] == 'O';
        EXPECT_EQ(listener.calls, ok ? 1 : 0);
        if (ok) {
            EXPECT_TRUE(listener.text == RString("12"));
        }
    }
}

TEST_F(DialogFixture, PasswordPromptShowsHashesAndReturnsTheTypedText)
{
    RString text;
    service.answer = [&](RControl* window) {
        REditDialog* dialog = FindDialog(window);
        EXPECT_EQ(dialog->editor->showCharacter, u'#');
        // The range covers the literal's terminating zero too, seven characters for six letters,
        // which is why zero is skipped.
        for (char16_t c : u"s3cret")
            if (c)
                Type(dialog->editor, c);
        RModalFakeService::Press(window, "Ok");
        return 0;
    };
    EditDialog(field, RString("Password"), RString(), [&](const RString& entered) { text = entered; }, true, nullptr,
               true);
    EXPECT_TRUE(text == RString("s3cret"));
}

// The message dialogs of a content and a title: the kind's title when it is empty, the kind's
// buttons, and a question that is true only for "Yes" and does not end on Escape.
TEST_F(DialogFixture, MessageDialogsTitleTheirKindAndAQuestionIsTrueOnlyForYes)
{
    // Copies what the checks need while the box is open. The defaults are values the checks can
    // tell from a real reading, such as -1 for no image or no default button, and true where false
    // is expected.
    struct Seen {
        std::string title;
        std::string caption0;
        int32_t icon0 = -1;
        int32_t buttons = 0;
        int32_t defaultIndex = -1;
        bool closesOnEscape = true;
    } seen;
    // Captured by reference, so changing it later changes what the lambda presses; null leaves the
    // window for the service to close.
    const char* press = nullptr;
    service.answer = [&](RControl* dialog) {
        auto* box = dynamic_cast<RMessageBox*>(dialog);
        // An ASSERT macro returns without a value and cannot be used in a lambda that returns a
        // number, so a wrong window type is reported by throwing.
        if (!box)
            throw std::runtime_error("not a message box");
        // Cleared for each dialog, so nothing from the one before can satisfy a check.
        seen = Seen{};
        seen.title = box->CaptionText.ToUTF8String();
        seen.buttons = box->buttonCount;
        const RContentRef caption = *box->buttons[0]->GetContentHandleAddress();
        seen.caption0 = caption->text.ToUTF8String();
        if (caption->flags & RControlContent::kImage)
            seen.icon0 = caption->GetImageNumber();
        // A button counts only when it is both the default and focused; otherwise the index stays
        // at -1.
        for (int32_t i = 0; i < box->buttonCount; ++i)
            if (box->buttons[i]->isDefault && box->buttons[i]->IsFocused())
                seen.defaultIndex = i;
        seen.closesOnEscape = box->Has(RControl::CloseOnEscape);
        if (press)
            RModalFakeService::Press(dialog, press);
        return 0;
    };
    ErrorDialog(field, Text("Broken."), RString());
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.caption0, "Close");
    EXPECT_EQ(seen.icon0, 26);
    ErrorDialog(field, Text("Broken."), RString("Import"));
    EXPECT_EQ(seen.title, "Import");
    InformationDialog(field, Text("Saved."), RString());
    EXPECT_EQ(seen.title, "Information");
    EXPECT_EQ(seen.caption0, "Close");
    EXPECT_EQ(seen.icon0, -1);

    struct Case {
        bool defaultYes;
        const char* press;  // null: the window is closed by its frame
        bool result;
    };
    // The third case closes a dialog whose default is Yes and still expects false: the default
    // button only decides the focus, not the answer.
    for (const Case c : {Case{false, "Button1", false}, Case{false, "Button0", true}, Case{true, nullptr, false},
                         Case{true, "Button0", true}}) {
        SCOPED_TRACE(std::string(c.press ? c.press : "closed") + (c.defaultYes ? " yes" : " no"));
        press = c.press;
        bool yes = !c.result;
        QuestionDialog(field, Text("Sure?"), c.defaultYes, RString(), [&](bool answer) { yes = answer; });
        EXPECT_EQ(yes, c.result);
        EXPECT_EQ(seen.title, "Question");
        EXPECT_EQ(seen.buttons, 2);
        EXPECT_EQ(seen.caption0, "Yes");
        EXPECT_EQ(seen.defaultIndex, c.defaultYes ? 0 : 1);
        EXPECT_FALSE(seen.closesOnEscape);
    }

    // The busy cursor is gone while a message is open and back afterwards, also when opening throws.
    RWindows::Get().BeginCursorOverride();
    int32_t during = 0;
    // Replaces the recording lambda, so seen is not updated from here on.
    service.answer = [&](RControl*) -> int32_t {
        during = RWindows::Get().GetCursorOverride();
        throw std::runtime_error("opening failed");
    };
    EXPECT_THROW(QuestionDialog(field, Text("Sure?"), true, RString(), [](bool) {}), std::runtime_error);
    EXPECT_EQ(during, -1);
    EXPECT_EQ(RWindows::Get().GetCursorOverride(), 1);
}
