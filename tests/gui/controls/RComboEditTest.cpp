// The combo-edit and the password edit: rows from layout elements, choosing a row, the keys that
// open the list, and the password's substitute character with its "Show" switch.

#include "gui/controls/RComboEdit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../window/RPaintedWindowFixture.h"
#include "core/RException.h"
#include "gui/controls/RControlMenus.h"
#include "gui/controls/RPasswordEdit.h"
#include "gui/window/RButton.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"

namespace {

using RTest::Xml;

// The presenter answers with the row `choice` and remembers what it was shown.
struct MenuAnswer {
    // Static because the presenter is a plain function without an object. The values last from one
    // test to the next, so SetUp puts them back to no choice and an empty list.
    static inline int32_t choice = -1;
    static inline std::vector<std::string> shown;
    static int32_t Present(const RPopupMenuRequest& request)
    {
        shown.clear();
        for (const RPopupMenuItem& item : *request.items)
            shown.push_back(item.content->GetText().ToUTF8String());
        return choice;
    }
};

// The base fixture may skip a test during its own SetUp. The presenter is then never swapped, and
// TearDown has to make the same check, or it would install the null in saved over the real
// presenter.
struct ComboFixture : RTest::RPaintedWindowFixture {
    void SetUp() override
    {
        RPaintedWindowFixture::SetUp();
        if (IsSkipped())
            return;
        saved = SetPopupMenuPresenter(&MenuAnswer::Present);
        MenuAnswer::shown.clear();
        MenuAnswer::choice = -1;
    }
    void TearDown() override
    {
        if (!IsSkipped())
            SetPopupMenuPresenter(saved);
        RPaintedWindowFixture::TearDown();
    }
    // The parsed element is kept in the fixture, so it lives on after the call, until another Make
    // replaces it or the test ends. The combo is a child of the window and is not deleted here.
    RComboEdit* Make(const char* description)
    {
        auto* combo = new RComboEdit(window, RString("Combo"), RString());
        element = Xml(description);
        combo->ApplyLayoutElement(*element);
        return combo;
    }
    // Returns HandleEvent's result, where 1 means that the edit took the key.
    static int32_t Key(REdit& edit, int32_t type, int32_t key, uint16_t character = 0)
    {
        RControlEvent event;
        event.type = type;
        event.key = key;
        event.character = character;
        return edit.HandleEvent(event);
    }
    RPopupMenuPresenter saved = nullptr;
    std::unique_ptr<RXmlElement> element;
};

TEST_F(ComboFixture, RowsComeFromItemsInOrder)
{
    RComboEdit* combo = Make(
        R"(<comboedit><items><item text="one"/><item text="two"/><item text="three"/></items></comboedit>)");
    combo->ShowMenu(RControlPayload());
    EXPECT_EQ(MenuAnswer::shown, (std::vector<std::string>{"one", "two", "three"}));

    // An element without rows still counts as a full description: the three earlier rows go away
    // instead of staying. The lookup below finds a child that the source text did not have, so
    // applying a layout can change the element it is given.
    auto plain = Xml(R"(<comboedit text="x"/>)");
    combo->ApplyLayoutElement(*plain);
    EXPECT_TRUE(combo->GetItems().empty());
    RXmlElement* items = plain->GetSubItem(RTextRef("items"));
    ASSERT_NE(items, nullptr) << "an empty items child is left in the element";
    EXPECT_EQ(items->GetSubItemCount(), 0);

    // The first row is good and the second has no text, so the error comes after reading has
    // begun. Putting "kept" in beforehand shows that the good row did not slip into the list
    // before the exception.
    auto broken = Xml(R"(<comboedit><items><item text="a"/><item/></items></comboedit>)");
    combo->SetItems({RString("kept")});
    EXPECT_THROW(combo->ApplyLayoutElement(*broken), RException);
    ASSERT_EQ(combo->GetItems().size(), 1u) << "a failed element leaves the rows as they were";
}

TEST_F(ComboFixture, ChoosingARowReplacesTheTextWithoutAChangeEvent)
{
    RComboEdit* combo =
        Make(R"(<comboedit text="a longer text"><items><item text="ab"/></items></comboedit>)");
    // A receiver is connected so that finding no pending event means that none was posted, and not
    // that nobody was listening.
    struct Sink : REventReceiver {
        void OnChange(const RControlPayload&) {}
    } sink;
    combo->ChangeEvent.Connect(&sink, &Sink::OnChange);
    // The cursor at 10 and the selection from 2 to 6 reach past the two characters of "ab". Had
    // they survived the new text they would point outside it; the cursor has to end at 2 with
    // nothing selected.
    combo->SetCursorPos(10);
    combo->SetSelection(2, 6);
    MenuAnswer::choice = 0;
    EXPECT_EQ(Key(*combo, kKeyDown, 40), 1) << "Down opens the list";
    EXPECT_EQ(combo->GetText().ToUTF8String(), "ab");
    EXPECT_EQ(combo->cursor, 2);
    EXPECT_FALSE(combo->HasSelection());
    EXPECT_EQ(GetGlobalEventSender().CountPending(&combo->ChangeEvent), 0);
    // The release is taken as well, so the key that opened the list does not travel on to another
    // handler.
    EXPECT_EQ(Key(*combo, kKeyUp, 40), 1);

    MenuAnswer::shown.clear();
    combo->SetCursorPos(2);
    // The presenter would still answer with row 0, so if Space opened the list the text would be
    // "ab" again, without the blank.
    Key(*combo, kCharacter, 0, u' ');
    EXPECT_EQ(combo->GetText().ToUTF8String(), "ab ") << "Space types a space";
    EXPECT_TRUE(MenuAnswer::shown.empty());
    // Runs whatever the typing has queued while the sink and the combo are both still there.
    GetGlobalEventSender().ExecutePendingEvents();

    // Read-only: the button still opens the list and a row still sets the text.
    combo->SetReadOnly(true);
    // Read-only holds back the user's typing, not calls from code: SetText works here, and the
    // chosen row goes in the same way.
    combo->SetText(RString("x"));
    // The click is delivered through the event queue, so the menu has not been shown until the
    // pending events run.
    combo->menuButton->Click({0, 0});
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(MenuAnswer::shown, (std::vector<std::string>{"ab"}));
    EXPECT_EQ(combo->GetText().ToUTF8String(), "ab");
    MenuAnswer::choice = -1;
    combo->SetText(RString("y"));
    combo->ShowMenu(RControlPayload());
    EXPECT_EQ(combo->GetText().ToUTF8String(), "y") << "closed without a choice: nothing";
}

TEST_F(ComboFixture, PasswordShowsHashesUntilShowIsSwitchedOn)
{
    auto* password = new RPasswordEdit(window, RString("Password"), RString("abcd"), false);
    // The twin holds four real hash signs at the same place and size, so the hidden password must
    // give exactly its picture. Any difference would come from drawing or measuring the real
    // letters.
    auto* twin = new REdit(window, RString("Twin"), RString("####"));
    for (REdit* edit : {static_cast<REdit*>(password), twin}) {
        edit->Position = {10, 10};
        edit->Size = {150, 30};
        edit->Layout();
    }
    EXPECT_EQ(password->GetDisplayText().ToUTF8String(), "####");
    const std::vector<RColor> hashes = Paint(*twin, false);
    // Guards the comparison below: two empty pictures would be equal too.
    EXPECT_GT(Lit(hashes), 10);
    EXPECT_EQ(Paint(*password, false), hashes);

    password->showButton->Click({0, 0});
    // The switch acts when the queued click runs, so shown is still the old value before this
    // call. Each click turns it round, and the second one brings the hashes back.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_TRUE(password->shown);
    EXPECT_EQ(password->GetDisplayText().ToUTF8String(), "abcd");
    EXPECT_NE(Paint(*password, false), hashes);
    password->showButton->Click({0, 0});
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(password->GetDisplayText().ToUTF8String(), "####");

    // Typing goes into the real text; the keyboard's copy of the edit hides it as well.
    password->SetCursorPos(4);
    Key(*password, kCharacter, 0, u'e');
    EXPECT_EQ(password->GetText().ToUTF8String(), "abcde");
    REdit copy(window, RString("Copy"));
    // The copy has its own text object but must take over the substitute character along with the
    // text; otherwise the password would be readable in the copy. Five hash signs show that the
    // letter just typed arrived too.
    password->CopySettingsTo(copy);
    EXPECT_EQ(copy.showCharacter, u'#');
    EXPECT_EQ(copy.GetDisplayText().ToUTF8String(), "#####");
    GetGlobalEventSender().ExecutePendingEvents();
}

}  // namespace
