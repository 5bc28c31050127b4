/*
 * Checks list items that carry a check state, a text and objects they own. A check item writes its
 * state into a bool supplied by the caller, or into its own when given none, and raises a changed
 * flag that stays up until it is cleared. Names compare without regard to case, and owned objects
 * are destroyed along with the item that holds them.
 */
#include "gui/controls/RCheckListItem.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The counter belongs to the test and has to outlive the item, because the destructor writes
// through the pointer.
struct Counted : RListItemOwnedObject {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

}  // namespace

TEST(CheckListItemTest, CheckStateLandsInTheBoundBoolAndSetsTheChangedFlag)
{
    bool folder = true;
    RCheckListItem item(RString("Bass"), &folder);
    EXPECT_EQ(item.GetCheck(), 1) << "starts from the bound bool";
    EXPECT_FALSE(item.IsChanged());
    struct Case {
        int32_t state;
        bool value;
    };
    // The repeated 0 shows that the flag follows the call and not a difference in value. States 2
    // and 3 show that anything other than 0 in the table is stored as true.
    for (const Case& c : {Case{0, false}, Case{0, false}, Case{1, true}, Case{3, true}, Case{2, true}}) {
        SCOPED_TRACE(c.state);
        item.ClearChanged();
        item.SetCheck(c.state);
        EXPECT_EQ(folder, c.value);
        EXPECT_TRUE(item.IsChanged()) << "set even when the bool kept its value";
    }
    RCheckListItem own(RString("Own"), nullptr);
    own.SetCheck(1);
    EXPECT_TRUE(own.GetValue());
}

TEST(CheckListItemTest, TextNamesComparesAndShowsTheItem)
{
    RCheckListItem a(RString("Drums"), nullptr), b(RString("drums"), nullptr), c(RString("Keys"), nullptr);
    EXPECT_EQ(a.GetText().ToUTF8String(), "Drums");
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_LT(a.Compare(c), 0);
    EXPECT_GT(c.CompareText(RString("bass")), 0);
    ASSERT_TRUE(a.GetContent());
    EXPECT_EQ(a.GetContent()->text.ToUTF8String(), "Drums");
}

TEST(CheckListItemTest, OwnedObjectsDieWithTheirItems)
{
    int deaths = 0;
    {
        RCheckListItem item(RString("x"), nullptr, std::make_unique<Counted>(&deaths));
        RContentListItem row(RContentRef::MakeText(RString("Online"), 24), RString("preset"));
        row.first = std::make_unique<Counted>(&deaths);
        row.second = std::make_unique<Counted>(&deaths);
        EXPECT_EQ(row.GetName().ToUTF8String(), "preset");
        EXPECT_EQ(row.GetText().ToUTF8String(), "Online");
    }
    // One object came from the check item and two from the row's slots.
    EXPECT_EQ(deaths, 3);
}
