/*
 * Checks the fixed word lists of the GUI: that a text finds the index of its word in any letter
 * case, that other texts give -1, and that the order of the words stays put. Two lists of 25 names
 * get closer tests, one of control types and one built here from the ADSR's tempo-sync names.
 * Their inner index is compared, slot by slot and chain by chain, with one that a Python script
 * builds from the same names.
 */
#include "gui/draw/RGuiKeywordTables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dsp/generator/RADSR.h"
#include "support/RTestTools.h"

namespace {

TEST(RGuiKeywordTablesTest, AlignmentWordsMatchWholeAndWithoutCase)
{
    for (const auto* table : {&GetAlignmentKeywords(), &GetFontLayoutAlignmentKeywords()})
    {
        for (const char* word : {"center", "CENTER", "Center"})
            EXPECT_EQ(table->Find(RTextRef(word)), 1) << word;
        // Centre is as long as Center and shares its first four letters, so a lookup that compared
        // only a beginning or a length would accept it.
        EXPECT_EQ(table->Find(RTextRef("Centre")), -1);
        EXPECT_EQ(table->Find(RTextRef("Lefty")), -1);
        EXPECT_EQ(table->Find(RTextRef("")), -1);
    }
    // The two lists agree on the words above but must be separate objects.
    EXPECT_NE(&GetAlignmentKeywords(), &GetFontLayoutAlignmentKeywords());
    EXPECT_EQ(GetVerticalAlignmentKeywords().Find(RTextRef("bottom")), 2);
    EXPECT_EQ(GetThreeStateKeywords().Find(RTextRef("GRAYED")), 2);
    EXPECT_EQ(GetColorizeAlgorithmKeywords().Find(RTextRef("brightness only saturated")), 2);
}

TEST(RGuiKeywordTablesTest, EveryNameFindsItsOwnIndex)
{
    // Takes each table as auto because the tables differ in type by their size. The assertion on
    // the count leaves only this lambda, so a wrong size skips the loop, which could run past the
    // end, while the other tables are still checked. A name that appeared twice, even in another
    // case, would fail here because only one index can be found.
    auto check = [](const auto& table, int32_t count) {
        ASSERT_EQ(table.GetCount(), count);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(table.Find(RTextRef(table.GetName(i))), i) << table.GetName(i);
    };
    check(GetThreadPriorityKeywords(), 7);
    check(GetStyleMetricKeywords(), 50);
    // The round trip above would also pass with the names reordered, so a few positions are pinned
    // by their text, among them the last of each list.
    EXPECT_STREQ(GetStyleMetricKeywords().GetName(26), "NoColor2ForTextAndShapes");
    EXPECT_STREQ(GetStyleMetricKeywords().GetName(49), "UnitColorizeTracker");
    EXPECT_STREQ(GetThreadPriorityKeywords().GetName(6), "Critical");
}

// The layout language's control types, as its readers spell them.
const char* const kControlTypes[25] = {"empty",      "nobackground", "window",   "panel",    "control",
                                       "display",    "editor",       "static",   "button",   "captionbutton",
                                       "checkbox",   "tracker",      "vtracker", "rotator",  "knob",
                                       "hscrollbar", "vscrollbar",   "edit",     "switcher", "value",
                                       "selector",   "progressbar",  "tabset",   "menu",     "menubar"};

// The ADSR's tempo-sync names, through the same table mechanism as the ADSR's own.
const RKeywordTable<25>& TempoSyncKeywords()
{
    // Static, so the name pointers last as long as the table built from them, and the lambda can
    // fill them without a capture.
    static const char* names[25];
    // The lambda runs once, on the first call, and fills all names before the table's constructor
    // reads them.
    static const RKeywordTable<25> table = [] {
        for (int32_t i = 0; i < 25; ++i)
            names[i] = RADSR::GetTempoSyncName(i);
        return RKeywordTable<25>(names);
    }();
    return table;
}

TEST(RGuiKeywordTablesTest, ControlTypesInTheirOrder)
{
    const auto& table = GetControlTypeKeywords();
    ASSERT_EQ(table.GetCount(), 25);
    for (int32_t i = 0; i < 25; ++i)
        EXPECT_STREQ(table.GetName(i), kControlTypes[i]) << i;
    // The tempo-sync table above loops to a fixed 25, so a changed count must show up here.
    ASSERT_EQ(RADSR::kTempoSyncCount, 25);
    // The lookup cases of the next test expect this name at 16.
    EXPECT_STREQ(RADSR::GetTempoSyncName(16), "1/4 T");
}

// Both 25-name lists: every name in three letter cases, and the texts readers meet.
TEST(RGuiKeywordTablesTest, TwentyFiveNameListsFindTheirNames)
{
    for (const RKeywordTable<25>* table : {&GetControlTypeKeywords(), &TempoSyncKeywords()}) {
        for (int32_t i = 0; i < 25; ++i) {
            SCOPED_TRACE(table->GetName(i));
            // Digits and slashes have no case, so for a name such as 1/4 T only the letter
            // changes.
            RString upper(table->GetName(i));
            upper.MakeUpperAscii();
            RString lower(table->GetName(i));
            lower.MakeLower();
            EXPECT_EQ(table->Find(RTextRef(table->GetName(i))), i);
            EXPECT_EQ(table->Find(upper), i);
            EXPECT_EQ(table->Find(lower), i);
        }
        EXPECT_EQ(table->Find(RTextRef("")), -1);
    }
    // Wanted indices for texts given as UTF-16. A trailing blank is not trimmed, so 1/4 T followed
    // by a space fails, and men fails although menu and menubar begin with it.
    const struct {
        const RKeywordTable<25>& table;
        const char16_t* text;
        int32_t expected;
    } cases[] = {
        {TempoSyncKeywords(), u"OFF", 0},
        {TempoSyncKeywords(), u"off", 0},
        {TempoSyncKeywords(), u"1/4 t", 16},
        {TempoSyncKeywords(), u"1/128", -1},
        {TempoSyncKeywords(), u"1/128 T", -1},
        {TempoSyncKeywords(), u"1/4 T ", -1},
        {GetControlTypeKeywords(), u"CheckBox", 10},
        {GetControlTypeKeywords(), u"MENUBAR", 24},
        // Longer than the hashed prefix, still compared whole.
        {GetControlTypeKeywords(), u"knobs", -1},
        {GetControlTypeKeywords(), u"menubars", -1},
        {GetControlTypeKeywords(), u"men", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(RString(c.text).ToUTF8String());
        EXPECT_EQ(c.table.Find(RString(c.text)), c.expected);
    }
}

// A python model of the hash and the build, written from the description of the table: it must
// choose the same prefix length and place every name in the same slot and chain.
TEST(RGuiKeywordTablesTest, IndexMatchesAPythonModelOfTheBuild)
{
    R_REQUIRE_PYTHON("sys");
    // The hash starts at 1 and xors in each lowercased byte times its position plus 5: for the
    // single letter a, 1 xor 97*5 = 484, and 484 % 25 = 9. A prefix length costs the number of
    // names that aren't first in their slot times the longest chain; the search stops at an
    // improving length with no chain above two. First names take their home slots, and late ones
    // take the next free slot and are linked right behind the home. With home 3 and late slots 5
    // then 8, the chain runs 3, 8, 5, and 25 marks its end.
    const char* model = R"(
import sys
names = sys.argv[1:]
n = len(names)

def home(name, length):
    h = 1
    for i, ch in enumerate(name[:length]):
        c = ord(ch)
        if 65 <= c <= 90:
            c += 32
        b = c & 0xFF
        if b >= 128:
            b -= 256
        h ^= b * (i + 5)
    return (h & 0xFFFFFFFF) % n

def homes_for(length):
    return [home(name, min(length, len(name))) for name in names]

longest = max(len(name) for name in names)
prefix, homes = 1, None
if longest > 0:
    best, best_length = 2147483647, 1
    for length in range(1, longest + 1):
        h = homes_for(length)
        count = [h.count(s) for s in range(n)]
        beyond = sum(max(1, c) for c in count) - n
        cost = beyond * max(count)
        if cost + length < best:
            if max(count) < 3:
                prefix, homes = length, h
                break
            best, best_length = cost + (length >> 2), length
    else:
        prefix = best_length
if homes is None:
    homes = homes_for(prefix)

slots, chain = [None] * n, [n] * n
for m in range(n):
    if slots[homes[m]] is None:
        slots[homes[m]] = m
late = [m for m in range(n) if slots[homes[m]] != m]
position = 0
for m in late:
    free = position
    while slots[free] is not None:
        free += 1
    chain[free] = chain[homes[m]]
    chain[homes[m]] = free
    slots[free] = m
    position = free + 1
print(prefix, *slots, *chain)
)";
    for (const RKeywordTable<25>* table : {&GetControlTypeKeywords(), &TempoSyncKeywords()}) {
        SCOPED_TRACE(table->GetName(1));
        std::vector<std::string> names;
        for (int32_t i = 0; i < 25; ++i)
            names.emplace_back(table->GetName(i));
        const RTest::RToolResult result = RTest::RunPython(model, names);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        std::ostringstream built;
        // Written in the order of the script's print: prefix length, all slots, then all chain
        // links, parted by single blanks.
        built << table->GetPrefixLength();
        for (int32_t i = 0; i < 25; ++i)
            built << ' ' << table->GetSlot(i);
        for (int32_t i = 0; i < 25; ++i)
            built << ' ' << table->GetChain(i);
        // The script's print ends its line, so the same line end is added here.
        EXPECT_EQ(built.str() + "\n", result.output);
    }
}

}  // namespace
