/*
 * Exercises the value entry dialog through its text field: a picker is added by range, by unit or
 * directly, a key, button, selector or tap is triggered on its panel, and the text that arrives in
 * the field is compared. The panels also read the field, to preselect a note or to halve and
 * double its value. The tempo and the millisecond clock are shared by the whole process, so the
 * tests that replace them put the old ones back. The last test covers how a selector fills its
 * list from a source and when it deletes that source.
 */
#include "gui/window/RValueEntryDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RCurrentTempo.h"
#include "platform/RPlatformTime.h"

namespace {

// Characters from 128 up become a question mark, so a text with an unexpected symbol fails the
// comparison visibly.
std::string Utf8(const RString& text)
{
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
}

std::string FieldText(const RValueEntryDialog& dialog)
{
    return Utf8(dialog.GetField()->GetText());
}

RFrequencyNotePanel& FrequencyPanel(RValueEntryDialog& dialog)
{
    auto* panel = dynamic_cast<RFrequencyNotePanel*>(dialog.GetEntryPanel());
    // ASSERT_NE returns without a value, so it cannot be used in a function that returns a
    // reference.
    EXPECT_NE(panel, nullptr);
    return *panel;
}

// Runs the click handlers directly, without a window or mouse position; the field can be checked
// as soon as this returns.
void Click(RControl* control)
{
    RControlPayload payload;
    payload.control = control;
    control->ClickEvent.ExecuteImmediately(payload);
}

// Tests move time by assigning this, so tap intervals are exact and need no waiting.
int64_t fakeNow = 0;
int64_t FakeClock()
{
    return fakeNow;
}

}  // namespace

TEST(ValueEntryDialogTest, FieldSetTextReportsOnlyRealChanges)
{
    RValueEntryDialog dialog(RString::Literal("440 Hz"));
    REdit* field = dialog.GetField();
    EXPECT_FALSE(field->SetText(RString::Literal("440 Hz")));
    EXPECT_TRUE(field->SetText(RString::Literal("440 hz")));  // case counts

    // The cursor keeps its index, cut to a shorter text; the selection is dropped.
    field->SetCursorPos(5);
    // The cursor stands at 5 and the new text has two characters, so cursor and anchor both land
    // on 2 and nothing stays selected.
    field->SetSelection(1, 5);
    field->SetText(RString::Literal("12"));
    EXPECT_EQ(field->cursor, 2);
    EXPECT_EQ(field->selectionAnchor, 2);
    EXPECT_FALSE(field->HasSelection());
}

TEST(ValueEntryDialogTest, PanelsOnlyForAudibleFrequencyRanges)
{
    // The range has to reach inside 20 to 20000 Hz. Touching a limit is not enough, as 1 to 20
    // shows, while 10 to 30 overlaps and gets a panel.
    const struct {
        double minimum, maximum;
        bool panel;
    } cases[] = {{20.0, 20000.0, true}, {1.0, 20.0, false}, {20000.0, 22000.0, false}, {10.0, 30.0, true}};
    for (const auto& c : cases) {
        RValueEntryDialog dialog;
        dialog.AddNotePicker(c.minimum, c.maximum);
        EXPECT_EQ(dialog.GetEntryPanel() != nullptr, c.panel) << c.minimum << ".." << c.maximum;
    }
    RValueEntryDialog dialog;
    dialog.AddSyncPicker();
    RControl* panel = dialog.GetEntryPanel();
    ASSERT_NE(panel, nullptr);
    // The sync panel carries this id too, so the id does not tell the panel types apart.
    EXPECT_EQ(Utf8(panel->Id), "NoteToFrequency");
    EXPECT_EQ(panel->ControlType, 0);
    EXPECT_FALSE(panel->Has(RControl::TabStop));
    EXPECT_TRUE(panel->Has(RControl::CursorFromParent));
    EXPECT_TRUE(panel->Has(RControl::HelpRoot));
}

TEST(ValueEntryDialogTest, PianoFollowsTheFieldAndKeysEnterFrequencies)
{
    // 1000 Hz lies about 14.2 semitones above 440 Hz, which is note 69, so it rounds to 83. Zero
    // and negative values select note 0, and 99999 would be about 163 and is held at 127.
    const struct {
        const char* text;
        int32_t note;
    } follow[] = {{"1 kHz", 83}, {"1000", 83}, {"440", 69}, {"0", 0}, {"-5", 0}, {"99999", 127}};
    for (const auto& c : follow) {
        RValueEntryDialog dialog(RString(c.text));
        dialog.AddNotePicker(20.0, 20000.0);
        EXPECT_EQ(FrequencyPanel(dialog).GetPiano()->GetSelectedNote(), c.note) << c.text;
        EXPECT_FALSE(FrequencyPanel(dialog).GetPiano()->Has(RControl::EnableSaveState));
    }

    RValueEntryDialog dialog(RString::Literal("100"));
    dialog.AddNotePicker(20.0, 20000.0);
    RFrequencyNotePanel& panel = FrequencyPanel(dialog);
    panel.GetPiano()->PressKey(69);
    EXPECT_EQ(FieldText(dialog), "440.0000");
    // Twelve keys above note 69 is one octave, so the frequency doubles.
    panel.GetPiano()->PressKey(81);
    EXPECT_EQ(FieldText(dialog), "880.0000");
    panel.SetTuning(432.0);
    panel.GetPiano()->PressKey(69);
    EXPECT_EQ(FieldText(dialog), "432.0000");
    // A tuning beyond the upper limit is cut to 480 and not refused.
    panel.SetTuning(1000.0);
    EXPECT_EQ(panel.GetTuning(), 480.0);
}

TEST(ValueEntryDialogTest, OctaveButtonsHalveAndDoubleTheLimitedField)
{
    // The limit applies to the value read from the field, not to the result: 30000 is first cut to
    // 20000 and then halved, while 15 kHz may double to 30000.
    const struct {
        const char* text;
        bool up;
        const char* expected;
    } cases[] = {{"300", true, "600.0000"}, {"30000", false, "10000.0000"}, {"1.5 kHz", true, "3000.0000"},
                 {"15 kHz", true, "30000.0000"}};
    for (const auto& c : cases) {
        RValueEntryDialog dialog(RString(c.text));
        dialog.AddNotePicker(20.0, 20000.0);
        RFrequencyNotePanel& panel = FrequencyPanel(dialog);
        Click(c.up ? panel.GetOctaveUp() : panel.GetOctaveDown());
        EXPECT_EQ(FieldText(dialog), c.expected) << c.text;
    }
}

TEST(ValueEntryDialogTest, SyncEntersNoteLengthsAtTheCurrentTempo)
{
    const auto& names = RTempoSyncPanel::GetNoteLengthNames();
    // Thirteen lengths from 1/128 to 32 come in threes: triplet, plain, dotted. Index 16 is
    // therefore the plain form of the sixth length, 1/4.
    ASSERT_EQ(names.size(), 39u);
    EXPECT_EQ(Utf8(names[0]), "1/128 T");
    EXPECT_EQ(Utf8(names[16]), "1/4");
    EXPECT_EQ(Utf8(names[38]), "32 D");

    const double savedTempo = CurrentTempo.load();
    CurrentTempo = 120.0;
    RValueEntryDialog dialog(RString::Literal("10"));
    dialog.AddSyncPicker();
    auto* panel = dynamic_cast<RTempoSyncPanel*>(dialog.GetEntryPanel());
    ASSERT_NE(panel, nullptr);
    // The selector starts at 1/4, whatever the field holds.
    EXPECT_EQ(panel->GetSelector()->GetIndex(), 16);
    // At 120 beats a minute a quarter lasts 500 ms. Index 12 is 1/8 T, 250 * 2 / 3; index 17 is
    // 1/4 D, 500 * 1.5; index 38 is 32 D, 32 * 2000 * 1.5.
    const struct {
        int32_t index;
        const char* expected;
    } cases[] = {{12, "166.6667"}, {17, "750.0000"}, {16, "500.0000"}, {22, "2000.0000"}, {38, "96000.0000"}};
    for (const auto& c : cases) {
        panel->GetSelector()->Select(c.index);
        EXPECT_EQ(FieldText(dialog), c.expected) << Utf8(names[c.index]);
    }
    // Without a tempo nothing is written.
    for (double tempo : {-1.0, 0.0}) {
        CurrentTempo = tempo;
        // Switching between 12 and 13 makes each pass a real change of selection, so the unchanged
        // text is due to the tempo alone. The text still comes from index 38.
        panel->GetSelector()->Select(panel->GetSelector()->GetIndex() == 12 ? 13 : 12);
        EXPECT_EQ(FieldText(dialog), "96000.0000");
    }
    CurrentTempo = savedTempo;
}

TEST(ValueEntryDialogTest, TapEntersTheAverageIntervalAndRestartsAfterAPause)
{
    const RPlatform::RMillisecondClock saved = RPlatform::SetMillisecondClock(&FakeClock);
    RValueEntryDialog dialog(RString::Literal("1"));
    dialog.AddSyncPicker();
    auto* panel = dynamic_cast<RTempoSyncPanel*>(dialog.GetEntryPanel());
    ASSERT_NE(panel, nullptr);

    fakeNow = 100000;
    panel->Tap();
    EXPECT_EQ(FieldText(dialog), "1");  // a first tap writes nothing
    for (int64_t t : {100500, 101000, 101500}) {
        fakeNow = t;
        Click(panel->GetTapButton());
        EXPECT_EQ(FieldText(dialog), "500 ms");
    }
    // The series now spans 1505 ms over the same three intervals, which is 501.67 and is written
    // without its fraction.
    fakeNow = 101505;  // closer than 10 ms: not counted, the average takes the new end
    panel->Tap();
    EXPECT_EQ(FieldText(dialog), "501 ms");

    fakeNow = 104000;  // a pause of more than 2 s starts a new series
    // A marker text shows that the first tap of the new series leaves the field alone.
    dialog.GetField()->SetText(RString::Literal("x"));
    panel->Tap();
    EXPECT_EQ(FieldText(dialog), "x");
    fakeNow = 104250;
    panel->Tap();
    EXPECT_EQ(FieldText(dialog), "250 ms");
    RPlatform::SetMillisecondClock(saved);
}

TEST(ValueEntryDialogTest, NotePanelEntersNumberAndName)
{
    // The leading space and the note name in brackets must not stop the number from being read.
    RValueEntryDialog dialog(RString::Literal(" 61 (C#4)"));
    dialog.AddNoteNumberPicker();
    auto* panel = dynamic_cast<RNotePanel*>(dialog.GetEntryPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetPiano()->GetSelectedNote(), 61);
    panel->GetPiano()->PressKey(60);
    EXPECT_EQ(FieldText(dialog), "60 (C4)");
    // A key past the end is held at 127, the highest note.
    panel->GetPiano()->PressKey(200);
    EXPECT_EQ(FieldText(dialog), "127 (G9)");
}

TEST(ValueEntryDialogTest, UnitsInValueTextsChooseThePanel)
{
    // A panel needs a number, a space and exactly ms, Hz or kHz in either case. Frequencies also
    // have to be audible, so 20 Hz gets a panel and 19 Hz does not.
    enum Panel { kNone, kSync, kFrequency };
    const struct {
        const char* text;
        Panel panel;
    } cases[] = {{"250 ms", kSync},  {"1 ms", kSync},       {"5 MS", kSync},       {"ms", kNone},
                 {"2 kHz", kFrequency}, {"2.5 KHZ", kFrequency}, {"20 Hz", kFrequency}, {"19 Hz", kNone},
                 {"-40 Hz", kNone},   {"440Hz", kNone},     {"", kNone},           {"12 dB", kNone},
                 {"3 mss", kNone}};
    for (const auto& c : cases) {
        RValueEntryDialog dialog;
        OpenEntryPanelByUnit(RString(c.text), dialog);
        RControl* panel = dialog.GetEntryPanel();
        const Panel made = !panel                                         ? kNone
                           : dynamic_cast<RTempoSyncPanel*>(panel) != nullptr ? kSync
                                                                             : kFrequency;
        EXPECT_EQ(made, c.panel) << c.text;
    }
}

namespace {

// A source of `count` items "0", "1", ... that reports its destruction.
struct CountingSource : RSelectorSource {
    CountingSource(int32_t count, int32_t* destroyed) : count(count), destroyed(destroyed) {}
    // Counting in a variable of the test keeps the number readable after the source is gone.
    ~CountingSource() override { ++*destroyed; }
    int32_t GetItemCount() const override { return count; }
    RString GetItemText(int32_t index) const override { return RString(std::to_string(index).c_str()); }
    int32_t count;
    int32_t* destroyed;
};

TEST(SelectorTest, SourcesFillTheListAndOwnedOnesAreDeletedOnce)
{
    // Declared first so that it outlives the borrowed source, whose destructor still counts at the
    // end of the scope.
    int32_t destroyed = 0;
    RValueEntryDialog dialog;
    auto* selector = new RSelector(&dialog, RString("Sync"), {RString("a"), RString("b"), RString("c")}, 2);
    auto* first = new CountingSource(5, &destroyed);
    selector->SetSource(first, true);
    ASSERT_EQ(selector->GetItems().size(), 5u);
    EXPECT_EQ(Utf8(selector->GetItems()[4]), "4");
    // Index 2 exists in the new list of five, so the selection survives the change of source.
    EXPECT_EQ(selector->GetIndex(), 2);
    // Giving the owned source again keeps it alive.
    selector->SetSource(first, true);
    EXPECT_EQ(destroyed, 0);
    // A shorter list drops a selection beyond its end; the owned source goes.
    CountingSource borrowed(2, &destroyed);
    selector->SetSource(&borrowed, false);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(selector->GetItems().size(), 2u);
    // Two items end at index 1, so the old selection 2 becomes none and is not moved to the last
    // item.
    EXPECT_EQ(selector->GetIndex(), -1);
    // No source keeps the list; a borrowed source is never deleted.
    selector->SetSource(nullptr, true);
    EXPECT_EQ(selector->GetItems().size(), 2u);
    EXPECT_EQ(destroyed, 1);
    selector->SetSource(new CountingSource(1, &destroyed), true);
    // The selector takes its owned source with it, which raises the count from 1 to 2.
    delete selector;
    EXPECT_EQ(destroyed, 2);

    const RContentRef empty = RSelector::GetEmptyValueContent();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->GetText().IsEmpty());
    EXPECT_EQ(empty->GetOptions(), RControlContent::kValueTextOptions);
    EXPECT_EQ((new RPiano(&dialog, RString("Piano")))->GetResizability(), 1);
}

}  // namespace
