// The on-screen keyboard: which blocks and keys each character filter gives, the case its letter
// keys choose from the target's text, and the special keys' key events.

#include "gui/window/ROnScreenKeyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "RPaintedWindowFixture.h"
#include "gui/window/RCharacterFilter.h"
#include "gui/window/REdit.h"

namespace {

// Searches depth first, starting with the control itself, and returns the first match or null.
RControl* FindNamed(RControl* from, const char* id)
{
    if (from->Id == RString(id))
        return from;
    for (RControl* child : from->Children)
        if (RControl* found = FindNamed(child, id))
            return found;
    return nullptr;
}

// Letter keys are looked up by their capital, such as 'Q', even when a press would type the small
// letter.
ROnScreenKey* FindKey(RControl* from, int32_t code)
{
    if (auto* key = dynamic_cast<ROnScreenKey*>(from); key && key->code == code)
        return key;
    for (RControl* child : from->Children)
        if (ROnScreenKey* found = FindKey(child, code))
            return found;
    return nullptr;
}

// The keyboards are children of the window, so the ones a test does not delete go with it in
// TearDown.
struct KeyboardFixture : RTest::RPaintedWindowFixture {
    // With full set the keyboard also has Tab and Enter; a null filter accepts every key.
    ROnScreenKeyboard* Make(const RCharacterFilter* filter, bool full)
    {
        return new ROnScreenKeyboard(window, RString("Keyboard"), filter, full);
    }
    // A click as the user makes it: the key posts its click, the pump delivers it.
    static void Press(ROnScreenKey* key)
    {
        // Ends only this helper when the key is missing; the calling test goes on to its next
        // check.
        ASSERT_NE(key, nullptr);
        key->Click({0, 0});
        GetGlobalEventSender().ExecutePendingEvents();
    }
};

TEST_F(KeyboardFixture, TheFilterChoosesTheBlocksAndDisablesWhatItRejects)
{
    const struct {
        const char* name;
        const RCharacterFilter* filter;
        bool letters;
        const char* enabled;
        const char* disabled;
    } cases[] = {
        {"integer", &IntegerFilter, false, "-0123456789", "."},
        {"float", &FloatFilter, false, ".-0123456789", ""},
        {"alphanumeric", &AlphanumericFilter, true, "QAZ09 ", ".-"},
        {"none", nullptr, true, "QAZ09 .-", ""},
    };
    // A rejecting filter works on two levels: a block with no use is left out, as the letters are
    // for numbers, while a single rejected key stays in its block but is disabled, as "." is for
    // integers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ROnScreenKeyboard* keyboard = Make(c.filter, false);
        EXPECT_EQ(FindNamed(keyboard, "Letters") != nullptr, c.letters);
        EXPECT_EQ(FindNamed(keyboard, "Spacebar") != nullptr, c.letters);
        RControl* numbers = FindNamed(keyboard, "Numbers");
        ASSERT_NE(numbers, nullptr);
        if (!c.letters) {
            EXPECT_GE(numbers->MinimalClientSize.x, 150);
        }
        EXPECT_NE(FindNamed(keyboard, "BackSpace"), nullptr);
        EXPECT_NE(FindNamed(keyboard, "Delete"), nullptr);
        // Each character of the string is the code of one key.
        for (const char* k = c.enabled; *k; ++k) {
            ROnScreenKey* key = FindKey(keyboard, *k);
            ASSERT_NE(key, nullptr) << *k;
            EXPECT_TRUE(key->IsEnabledFlag()) << *k;
        }
        for (const char* k = c.disabled; *k; ++k) {
            ROnScreenKey* key = FindKey(keyboard, *k);
            ASSERT_NE(key, nullptr) << *k;
            EXPECT_FALSE(key->IsEnabledFlag()) << *k;
        }
        delete keyboard;
    }
}

TEST_F(KeyboardFixture, LettersAreCapitalsAtTheStartAndAfterASentenceEnd)
{
    ROnScreenKeyboard* keyboard = Make(nullptr, false);
    auto* edit = new REdit(window, RString("Edit"));
    // The keys type into the target and also read its text to choose the case, so it must be set
    // before the first press.
    keyboard->target = edit;
    // The empty text gives a capital Q; the W then follows a letter and comes out small.
    Press(FindKey(keyboard, 'Q'));
    Press(FindKey(keyboard, 'W'));
    EXPECT_EQ(edit->GetText().ToUTF8String(), "Qw");
    const struct {
        const char* before;
        const char* after;
    } cases[] = {{"Done. ", "Done. N"}, {"one, ", "one, n"}, {"Why? ", "Why? N"}, {"42 ", "42 n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        edit->SetText(RString(c.before));
        // The case depends on the text before the cursor, so the cursor must stand at the end. A
        // full stop or question mark before the space gives "N"; a comma or a digit gives "n".
        edit->SetCursorPos(edit->GetText().GetLength());
        Press(FindKey(keyboard, 'N'));
        EXPECT_EQ(edit->GetText().ToUTF8String(), c.after);
    }
    // A selection decides from the character before it.
    edit->SetText(RString("End. abc"));
    edit->SetCursorPos(8);
    // Positions 5 to 8 cover "abc". What stands before them is "End. ", so the key gives a capital
    // X, which replaces the selection.
    edit->SetSelection(5, 8);
    Press(FindKey(keyboard, 'X'));
    EXPECT_EQ(edit->GetText().ToUTF8String(), "End. X");
    Press(FindKey(keyboard, 32));
    EXPECT_EQ(edit->GetText().ToUTF8String(), "End. X ");
}

TEST_F(KeyboardFixture, SpecialKeysSendKeyDownAndUpAndTabCarriesCtrl)
{
    // Logs each key event as type, key and Ctrl bit, then passes it on so that the edit still acts
    // on it.
    struct Recorder : REdit {
        using REdit::REdit;
        int32_t HandleEvent(RControlEvent& event) override
        {
            if (event.type == kKeyDown || event.type == kKeyUp)
                log += std::to_string(event.type) + ":" + std::to_string(event.key) + ":" +
                       std::to_string(event.keys & kKeyCtrl) + " ";
            return REdit::HandleEvent(event);
        }
        std::string log;
    };
    ROnScreenKeyboard* keyboard = Make(nullptr, true);
    auto* edit = new Recorder(window, RString("Edit"));
    edit->SetFlag(REdit::kMultiLine, true);
    keyboard->target = edit;
    Press(FindKey(keyboard, 9));
    // Event type 13 is key down and 14 key up, 9 is the Tab key, and 16 is the Ctrl bit. With Ctrl
    // the multi-line edit inserts a tab.
    EXPECT_EQ(edit->log, "13:9:16 14:9:16 ");
    EXPECT_EQ(edit->GetText().ToUTF8String(), "\t");
    Press(FindKey(keyboard, 13));
    // Backspace takes out the line break that Enter added, so the text is the single tab again.
    Press(FindKey(keyboard, 8));
    EXPECT_EQ(edit->GetText().ToUTF8String(), "\t");
    EXPECT_NE(FindNamed(keyboard, "Enter"), nullptr);

    ROnScreenKeyboard* single = Make(nullptr, false);
    EXPECT_EQ(FindNamed(single, "Tab"), nullptr);
    EXPECT_EQ(FindNamed(single, "Enter"), nullptr);
}

}  // namespace

namespace {

TEST_F(KeyboardFixture, TheEditsKeyboardWindowTypesIntoACopyThatComesBackOnClose)
{
    auto* edit = new REdit(window, RString("Edit"), RString("ab"), true);
    // Set before the keyboard opens, because the keyboard's blocks and the copy's filter are taken
    // from the edit.
    edit->SetFilter(IntegerFilter);
    edit->maxLength = 5;
    ASSERT_NE(edit->keyboardButton, nullptr);
    edit->keyboardButton->Click({0, 0});
    // The click is only posted; the keyboard window exists once the pump has run.
    GetGlobalEventSender().ExecutePendingEvents();
    ROnScreenKeyboard* keyboard = edit->GetKeyboardWindow();
    REdit* copy = edit->GetKeyboardEdit();
    ASSERT_TRUE(keyboard && copy);
    EXPECT_EQ(keyboard->target, copy);
    EXPECT_EQ(copy->GetText().ToUTF8String(), "ab");
    // Compares addresses: the copy uses the same filter object as the edit.
    EXPECT_EQ(&copy->GetFilter(), &IntegerFilter);
    EXPECT_EQ(FindNamed(keyboard, "Letters"), nullptr) << "the keyboard follows the edit's filter";
    EXPECT_NE(FindNamed(keyboard, "Close"), nullptr);
    // Puts the cursor after "ab", so the 7 is appended and the copy holds "ab7".
    copy->SetCursorPos(2);
    Press(FindKey(keyboard, '7'));
    EXPECT_EQ(edit->GetText().ToUTF8String(), "ab") << "the copy is typed into";

    struct Sink : REventReceiver {
        int32_t changes = 0, enters = 0;
        void OnChange(const RControlPayload&) { ++changes; }
        void OnEnter(const RControlPayload&) { ++enters; }
    } sink;
    edit->ChangeEvent.Connect(&sink, &Sink::OnChange);
    edit->enterEvent.Connect(&sink, &Sink::OnEnter);
    // Closing takes two rounds of the pump. The first runs the close handler, which writes the
    // copy's text back and posts the change and enter events; the second delivers them to the
    // sink.
    keyboard->NotifyClosed();
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(edit->GetText().ToUTF8String(), "ab7");
    EXPECT_EQ(sink.changes, 0) << "posted by the close handler, delivered on the next round";
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(edit->cursor, 3);
    EXPECT_EQ(sink.changes, 1);
    EXPECT_EQ(sink.enters, 1);

    edit->SetReadOnly(true);
    // A read-only edit hides its keyboard button.
    EXPECT_FALSE(edit->keyboardButton->Has(RControl::Visible));
}

}  // namespace
