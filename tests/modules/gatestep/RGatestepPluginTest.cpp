/*
 * Checks the step module around its audio output: the parameter list, the grid of 3 kinds by 36
 * sequences, saved state, presets, editor data, and how notes choose sequences. A test builds a
 * module with MakeGatestep, writes to its parameters or envelopes, then runs the step that takes
 * the change over: UpdateSequenceLayout after a new length, SetResetPending with RunPendingReset
 * after an envelope edit, RunBlocks where the clock has to move. Kinds are indexed 0 for time, 1
 * for volume and 2 for filter, and note n below 108 stands for kind n / 36, index n % 36.
 */
#include "modules/gatestep/RGatestepPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "core/RLock.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "RGatestepTestTools.h"

using namespace RGatestepTest;
using RModuleTest::SavedBytes;

namespace {

// One expected entry of the module's parameter list. The position in kParameters is the parameter
// index, so inserting a parameter in the module means inserting its row at the same place here.
struct ParameterRow
{
    const char* key;
    const char* name;
    // Null means the default text is not compared, as for the group rows and the two filter
    // frequencies.
    const char* defaultText;
    bool hostListed;
    // Compared for every row except the three groups General, Volume and Advanced; their value
    // here has no effect on the test.
    bool resets;
    bool emptyHelp;
};

// The parameter list in order: key, display name, the text of the default, offered to the host,
// reset on change, empty help text.
const ParameterRow kParameters[] = {
    {"SequenceTime", "Sequence (time)", "1", true, true, true},
    {"SequenceVolume", "Sequence (volume)", "1", true, true, true},
    {"SequenceFilter", "Sequence (filter)", "1", true, true, true},
    {"LinkSequences", "Link sequences", "Off", true, false, false},
    {"General", "General", nullptr, false, true, false},
    {"Scratch", "Scratch", "0.00", true, false, false},
    {"DryWet", "Dry/Wet", "100.0%", true, false, false},
    {"Tempo", "Tempo", "Sync with host", true, false, true},
    {"Shuffle", "Shuffle", "0.00%", true, false, false},
    {"SpeedUp", "Speed-up", "1x", true, false, false},
    {"Volume", "Volume", nullptr, false, true, false},
    {"VolumeDepth", "Depth", "100.0%", true, false, false},
    {"VolumeAttack", "Attack", "1.0 ms", true, true, false},
    {"VolumeRelease", "Release", "1.0 ms", true, true, false},
    {"FilterEnable", "Filter", "Off", true, true, false},
    {"FilterAttack", "Attack", "1.0 ms", true, true, false},
    {"FilterRelease", "Release", "1.0 ms", true, true, false},
    {"FilterMin", "High-pass", nullptr, true, true, false},
    {"FilterMax", "Low-pass", nullptr, true, true, false},
    {"Advanced", "Advanced", nullptr, false, true, false},
    {"Triggering", "Triggering", "Immediate", false, false, true},
    {"SequenceLength", "Sequence length", "4", true, true, true},
    {"ClickProtection", "Click protection", "100.0%", true, false, false},
    {"GridLines", "Grid lines", "4 (16th notes)", false, false, false},
    {"LazySync", "Lazy sync", "On", false, false, false},
};

// Hands the event straight to ProcessNote without running a block, so a test can see what the note
// did before any audio moves the clock. The note is narrowed to int8_t, which limits callers to
// 0..127.
void Note(RGatestepPlugin& module, int32_t note, bool on)
{
    RMIDINoteEvent event;
    event.note = static_cast<int8_t>(note);
    event.kind = on ? RMIDINoteEvent::kNoteOn : RMIDINoteEvent::kNoteOff;
    event.velocity = on ? 0.8 : 0.0;
    module.ProcessNote(event);
}

// The order is time, volume, filter, the same as the kind index, so element k of the result is the
// selected index of kind k. The outer GetValue yields the parameter's value object, the inner one
// its number.
std::vector<int32_t> Selections(RGatestepPlugin& module)
{
    return {module.SequenceTime.GetValue().GetValue(), module.SequenceVolume.GetValue().GetValue(),
            module.SequenceFilter.GetValue().GetValue()};
}

// Writes the index on the value object directly and then runs the reset step the way the block
// loop would, so that a note sent next meets a module with no reset outstanding.
void SetChoice(RGatestepPlugin& module, REnumParameter& parameter, int32_t index)
{
    parameter.GetValue().SetIndex(index);
    RunPendingReset(module);
}

}  // namespace

TEST(RGatestepPluginTest, TheParameterListFollowsTheTableInOrder)
{
    auto module = MakeGatestep(2);
    // Has to stop the test on a mismatch: the loop below indexes both the module's list and the
    // table up to 24.
    ASSERT_EQ(module->GetParameterCount(), 25);
    for (int32_t i = 0; i < 25; ++i)
    {
        const ParameterRow& row = kParameters[i];
        RParameter& p = *module->GetParameter(i);
        SCOPED_TRACE(row.key);
        EXPECT_EQ(Text(p.GetStoreName()), row.key);
        EXPECT_EQ(Text(p.GetName()), row.name);
        if (row.defaultText) {
            EXPECT_EQ(Text(p.GetValueText()), row.defaultText);
        }
        // A group heading counts as not offered to the host even if it carries the host-listed
        // flag, so both bits have to be looked at.
        const bool listed = (p.ParameterFlagsA & RParameterFlags::kHostListed) != 0 &&
                            (p.ParameterFlagsA & RParameterFlags::kGroup) == 0;
        EXPECT_EQ(listed, row.hostListed);
        // The three names are parameters that are not offered to the host but still have a defined
        // reset behaviour. Together with the host-listed rows they cover everything except the
        // groups.
        if (row.hostListed || row.key == std::string("Triggering") || row.key == std::string("GridLines") ||
            row.key == std::string("LazySync")) {
            EXPECT_EQ((p.ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
        }
        EXPECT_EQ(p.GetHelpText().IsEmpty(), row.emptyHelp);
    }
    EXPECT_EQ(Text(module->SpeedUp.GetShortName()), "Speed");
    // FilterMin has no text in the table, so its default is checked as a frequency instead.
    EXPECT_NEAR(module->FilterMin.GetAppliedValue(), 1000.0, 1e-9);
    // The tempo's ends stand for the host; typed text is the tempo itself.
    RTempoParameter& tempo = module->Tempo;
    // The normalized range maps linearly to 30..320 bpm. The top end, 1.0, would be 320 but reads
    // as "Tempo sync"; a value inside such as 90 / 290 reads as 120.0 bpm, and typing 140 gives
    // 110 / 290.
    EXPECT_EQ(Text(tempo.GetValueTextOf(1.0)), "Tempo sync");
    EXPECT_EQ(Text(tempo.GetValueTextOf((120.0 - 30.0) / 290.0)), "120.0 bpm");
    EXPECT_NEAR(tempo.ParseNormalizedValue(RString("140")), (140.0 - 30.0) / 290.0, 1e-12);
    // Selectors count from 1.
    EXPECT_NEAR(module->SequenceTime.ParseNormalizedValue(RString("36")), 1.0, 1e-12);
    EXPECT_EQ(Text(module->SequenceTime.GetValueTextOf(1.0)), "36");
}

// The 108 sequences are 3 kinds times 36. A new one is a straight line of two points at the value
// that leaves the sound unchanged.
TEST(RGatestepPluginTest, ANewModuleHas108FlatSequencesNamedAfterTheirNotes)
{
    auto module = MakeGatestep(2);
    // The value without effect for each kind: a time offset of 0 beats, full volume, and a filter
    // sequence at 1.
    const double neutral[3] = {0.0, 1.0, 1.0};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < 36; ++i)
        {
            REnvelope& s = module->GetSequence(k, i);
            ASSERT_EQ(s.GetPointCount(), 2);
            EXPECT_TRUE(s.IsConstant(neutral[k]));
            EXPECT_EQ(s.MaxX, 4.0);
            // Time sequences hold offsets into the past, down to 8 beats back; the other two kinds
            // start their range at 0.
            EXPECT_EQ(s.MinY, k == 0 ? -8.0 : 0.0);
            EXPECT_TRUE(s.SnapToGridX && s.SnapToGridY);
            // The end point must stay movable along X, or the user could not drag it and a changed
            // length could not shift it.
            EXPECT_EQ(s.GetPoint(1).Flags & REnvelopePoint::kFixedX, 0);
        }
    // The notes run on through the kinds, and the octave is note / 12 - 1. Note 35 is the last
    // time sequence, B1, and note 36 the first volume sequence, C2; note 107 gives 107 / 12 - 1 =
    // 7, hence B7.
    const std::pair<int32_t, const char*> names[] = {{0, "C-1"}, {12, "C0"}, {35, "B1"}, {36, "C2"},
                                                     {71, "B4"}, {72, "C5"}, {107, "B7"}};
    for (const auto& [note, name] : names)
        EXPECT_EQ(Text(module->GetSequenceName(note / 36, note % 36)), name) << note;
    EXPECT_EQ(Text(module->AssignableSequences[1][3].Name), "Volume 4");
    EXPECT_EQ(module->AssignableSequences[2][0].Envelope, &module->GetSequence(2, 0));
    // Four assignable sequences for each of the three kinds, laid out kind after kind: entry 7 is
    // 1 * 4 + 3, the fourth one of the volume kind. Its displayed name counts from 1.
    ASSERT_EQ(module->GetAssignableEnvelopeCount(), 12);
    EXPECT_EQ(module->GetAssignableEnvelope(7), &module->AssignableSequences[1][3]);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_FALSE(module->KindActive[k]);
}

// Saves a module with an edited curve, a renamed sequence and a changed selection, loads it into a
// fresh one and compares what both save. The byte comparison covers all sequences; the checks
// after it tell which part was lost when it fails.
TEST(RGatestepPluginTest, AStateSavesLoadsAndSavesToIdenticalBytesWithAllSequences)
{
    auto module = MakeGatestep(2);
    module->GetSequence(0, 5).ResetToLine(0.0, -3.0);
    module->GetSequenceName(2, 35) = RString("Closing");
    module->SequenceVolume.GetValue().SetValue(7);
    RXmlElement root("State");
    // The first member of RStorer picks the direction: 1 writes the state into the element, 0
    // reads it back.
    module->StoreLock(RStorer{1, &root});
    RXmlElement* settings = &root;
    // Every sequence has its element and its name, even at its default.
    for (const char* name : {"SEQ01", "SEQ036", "SEQ110", "SEQ136", "SEQ21", "SEQ236"})
        EXPECT_NE(settings->FindSubItem(RTextRef(name)), nullptr) << name;
    // In a whole state the element name is SEQ, the kind digit, then the sequence number counted
    // from 1, and the name attribute repeats those digits. SEQ236 is therefore kind 2, number 36,
    // which is index 35 renamed above; SEQ01 is kind 0, index 0.
    EXPECT_EQ(Text(settings->FindSubItem(RTextRef("SEQ236"))->GetAttributeText(RString("Name236"))), "Closing");
    EXPECT_EQ(Text(settings->FindSubItem(RTextRef("SEQ01"))->GetAttributeText(RString("Name01"))), "C-1");
    // The two flags are written only when set.
    EXPECT_FALSE(settings->HasAttribute(RString("EnableNoteOff")));
    EXPECT_FALSE(settings->HasAttribute(RString("SequencesCollapsed")));

    auto copy = MakeGatestep(2);
    copy->StoreLock(RStorer{0, &root});
    EXPECT_EQ(SavedBytes(*copy), SavedBytes(*module));
    // The line starts at 0 and ends at -3, so it is not constant. Together with the end point
    // below this shows that both ends were restored, not just one value for the whole curve.
    EXPECT_TRUE(copy->GetSequence(0, 5).IsConstant(-3.0) == false);
    EXPECT_NEAR(copy->GetSequence(0, 5).GetPoint(1).Y, -3.0, 1e-12);
    EXPECT_EQ(Text(copy->GetSequenceName(2, 35)), "Closing");
    EXPECT_EQ(copy->SequenceVolume.GetValue().GetValue(), 7);
}

TEST(RGatestepPluginTest, TheTwoFlagsAreStoredWhenSetAndAPresetKeepsTheCollapsedPanel)
{
    auto module = MakeGatestep(2);
    module->EnableNoteOff = true;
    module->SequencesCollapsed = true;
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    EXPECT_TRUE(root.HasAttribute(RString("EnableNoteOff")));
    EXPECT_TRUE(root.HasAttribute(RString("SequencesCollapsed")));

    // Both flags are first switched on in the target, because the loads that follow are about
    // switching them off again or leaving them.
    auto target = MakeGatestep(2);
    target->StoreLock(RStorer{0, &root});
    EXPECT_TRUE(target->EnableNoteOff);
    EXPECT_TRUE(target->SequencesCollapsed);

    // Saved from a fresh module, so neither flag has an attribute. Absence has to be read as false
    // for EnableNoteOff in both kinds of load, but for the collapsed panel just in a whole state.
    RXmlElement plain("State");
    MakeGatestep(2)->StoreLock(RStorer{1, &plain});
    plain.SetFlags(RXmlElement::kFlagPartialStore);  // loaded as a preset
    target->StoreLock(RStorer{0, &plain});
    EXPECT_FALSE(target->EnableNoteOff);
    EXPECT_TRUE(target->SequencesCollapsed);
    plain.SetFlags(0);  // a whole state without the attribute opens the panel
    target->StoreLock(RStorer{0, &plain});
    EXPECT_FALSE(target->SequencesCollapsed);
}

// Lengthens the sequences to 8 beats, adds points on both sides of beat 4 and shortens them again.
// The deletion is final: a later increase widens the range without restoring points.
TEST(RGatestepPluginTest, ShorteningTheSequencesDeletesThePointsBeyondTheirEnd)
{
    auto module = MakeGatestep(2);
    module->SequenceLength.GetValue().SetValue(8);
    // Writing the parameter value alone is not enough for the checks here; this call carries the
    // new length over to the envelopes' MaxX, to their points and to SequenceBeats.
    module->UpdateSequenceLayout();
    for (int32_t k = 0; k < 3; ++k)
    {
        REnvelope& s = module->GetSequence(k, 0);
        // Beat 6 lies beyond the later end and beat 2 before it, added here in falling order. The
        // Y value depends on the kind since time sequences live in -8..0 and the others in 0..1.
        // The test passes a raw pointer and does not delete it.
        s.AddPoint(new REnvelopePoint(6.0, k == 0 ? -1.0 : 0.5, 0.0));
        s.AddPoint(new REnvelopePoint(2.0, k == 0 ? -1.0 : 0.5, 0.0));
        s.Update();
    }
    module->SequenceLength.GetValue().SetValue(4);
    module->UpdateSequenceLayout();
    for (int32_t k = 0; k < 3; ++k)
    {
        REnvelope& s = module->GetSequence(k, 0);
        EXPECT_EQ(s.MaxX, 4.0);
        // The small tolerance lets a point sit on the end itself despite rounding; it would not
        // hide one that was left behind at 6.
        for (int32_t p = 0; p < s.GetPointCount(); ++p)
            EXPECT_LE(s.GetPoint(p).X, 4.0 + 1e-10);
        EXPECT_EQ(s.GetPointCount(), 2);  // the start and the point at 2 remain
    }
    module->SequenceLength.GetValue().SetValue(8);
    module->UpdateSequenceLayout();
    EXPECT_EQ(module->GetSequence(1, 0).GetPointCount(), 2);  // raising it brings nothing back
    EXPECT_EQ(module->SequenceBeats.load(), 8);
}

// A set holds the 36 sequences of one kind without saying which kind it came from. Volume and
// filter share one preset kind and can exchange sets, while time sequences, with their different
// range, use a kind of their own.
TEST(RGatestepPluginTest, ASetSavedFromTheVolumeKindLoadsIntoTheFilterKind)
{
    auto module = MakeGatestep(2);
    module->EditedKind = kSequenceVolume;
    EXPECT_STREQ(module->GetSequenceSetPresetKind(), "RGatestepSequenceVolumeSet");
    for (int32_t i = 0; i < 36; ++i)
    {
        // Each sequence gets its own end value and name, so one that is loaded into the wrong
        // index shows up: index 7 must come back with 7 / 36 and "Gate 7".
        module->GetSequence(1, i).ResetToLine(1.0, i / 36.0);
        module->GetSequenceName(1, i) = RString("Gate ") + RString::FromInteger(i);
    }
    RXmlElement set("Preset");
    RString name;
    // With true the set is written without asking for a name; the next test passes false and gets
    // the cancelled query.
    ASSERT_TRUE(module->SequenceSetTarget.AskNewPresetName(set, name, true));
    EXPECT_NE(set.FindSubItem(RTextRef("SEQ35")), nullptr);
    // Element names in a set are SEQ and the index counted from 0, with no kind digit. This
    // differs from a whole state, where the same sequence of the volume kind is SEQ18.
    EXPECT_EQ(Text(set.FindSubItem(RTextRef("SEQ7"))->GetAttributeText(RString("Name7"))), "Gate 7");
    // Prepares the check that a missing name leaves the target's name as it was.
    set.FindSubItem(RTextRef("SEQ3"))->RemoveAttribute(RString("Name3"));

    module->EditedKind = kSequenceFilter;
    EXPECT_STREQ(module->GetSequenceSetPresetKind(), "RGatestepSequenceVolumeSet");
    ASSERT_TRUE(module->SequenceSetTarget.StoreLock(set));
    for (int32_t i = 0; i < 36; ++i)
        EXPECT_NEAR(module->GetSequence(2, i).GetPoint(1).Y, i / 36.0, 1e-12) << i;
    EXPECT_EQ(Text(module->GetSequenceName(2, 7)), "Gate 7");
    // Index 3 of kind 2 is note 75, and 75 / 12 - 1 = 5 with remainder 3 gives D#5.
    EXPECT_EQ(Text(module->GetSequenceName(2, 3)), "D#5");  // no name attribute: the name stays
    EXPECT_TRUE(module->GetSequence(0, 0).IsConstant(0.0));   // the time kind is untouched
    module->EditedKind = kSequenceTime;
    EXPECT_STREQ(module->GetSequenceSetPresetKind(), "RGatestepSequenceSet");
    EXPECT_STREQ(module->GetSequencePresetKind(), "RGatestepSequence");
}

// The return value and the element must agree: when the query reports false, no sequence may have
// been added to it, or the caller could save a half-made preset.
TEST(RGatestepPluginTest, ACancelledSetNameWritesNothing)
{
    // Without a name prompt installed the query counts as cancelled.
    auto module = MakeGatestep(2);
    RXmlElement set("Preset");
    RString name;
    EXPECT_FALSE(module->SequenceSetTarget.AskNewPresetName(set, name, false));
    EXPECT_EQ(set.FindSubItem(RTextRef("SEQ0")), nullptr);
}

TEST(RGatestepPluginTest, ASequencePresetCarriesItsRangeAndLoadsIntoTheEditedSequence)
{
    auto module = MakeGatestep(2);
    EXPECT_EQ(module->SequencePresets.GetTarget(), &module->SequenceHolder);
    EXPECT_EQ(module->SequenceSetPresets.GetTarget(), &module->SequenceSetTarget);
    EXPECT_EQ(Text(module->SequencePresets.GetKind()), "RGatestepSequence");
    module->EditedKind = kSequenceVolume;
    module->GetSelector(kSequenceVolume).GetValue().SetValue(4);
    // Brings the preset lists, the editor colour and the holder in line with the edited kind and
    // its selected index; the checks that follow read what this call set.
    module->UpdateSequenceLayout();
    EXPECT_EQ(Text(module->SequencePresets.GetKind()), "RGatestepSequenceVolume");
    EXPECT_EQ(Text(module->SequenceSetPresets.GetKind()), "RGatestepSequenceVolumeSet");
    EXPECT_EQ(module->EditorLayer.ColourNumber, 3);
    EXPECT_EQ(module->SequenceHolder.GetEnvelope(), &module->GetSequence(kSequenceVolume, 4));
    EXPECT_EQ(module->SequenceHolder.GetLock(), nullptr);  // no editor shows a sequence

    module->GetSequence(kSequenceVolume, 4).ResetToLine(0.25, 0.75);
    RXmlElement preset("Preset");
    RString name;
    ASSERT_TRUE(module->SequenceHolder.AskNewPresetName(preset, name, false));
    // The preset stores the axis range next to the points: 4 beats, and 0..1 for a volume
    // sequence.
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RString("maxx")).GetDouble(), 4.0);
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RString("miny")).GetDouble(), 0.0);
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RString("maxy")).GetDouble(), 1.0);

    // Into the filter kind's selected sequence: the points arrive and the processing is told.
    module->EditedKind = kSequenceFilter;
    module->GetSelector(kSequenceFilter).GetValue().SetValue(2);
    // Clears a reset left over from the steps above, so that the one seen at the end can come from
    // nothing but the load.
    module->ConsumeResetPending();
    // No UpdateSequenceLayout follows the switch to the filter kind, yet the preset must land in
    // filter sequence 2: the holder has to go by the kind and selection that hold at the time of
    // the load.
    ASSERT_TRUE(module->SequencePresets.GetTarget()->LoadPreset(preset));
    const REnvelope& loaded = module->GetSequence(kSequenceFilter, 2);
    ASSERT_EQ(loaded.GetPointCount(), 2);
    EXPECT_NEAR(loaded.GetPoint(0).Y, 0.25, 1e-12);
    EXPECT_NEAR(loaded.GetPoint(1).Y, 0.75, 1e-12);
    EXPECT_TRUE(module->ConsumeResetPending());
}

TEST(RGatestepPluginTest, EditorDataFollowsTheLayoutAndTheHintsWordAPoint)
{
    auto module = MakeGatestep(2);
    ASSERT_EQ(module->PositionMarkers.GetMarkerCount(), 1);
    EXPECT_EQ(module->PositionMarkers.GetMarker(0).TrailLines, 4);
    EXPECT_TRUE(module->PositionMarkers.GetMarker(0).WholePixels);
    EXPECT_EQ(module->EditorLayer.ValueHint, &FormatTimeSequenceHint);
    EXPECT_EQ(module->EditorLayer.ColourNumber, 2);
    // The time axis runs -8 .. 0 in eighths, the beat axis 0 .. the sequence length.
    ASSERT_EQ(module->TimeAxis.GetMarkCount(), 9);
    EXPECT_DOUBLE_EQ(module->TimeAxis.GetMark(3).Position, 0.375);
    EXPECT_EQ(module->BeatAxis.GetMarkCount(), 5);
    module->SequenceLength.GetValue().SetValue(6);
    module->UpdateSequenceLayout();
    ASSERT_EQ(module->BeatAxis.GetMarkCount(), 7);
    EXPECT_DOUBLE_EQ(module->BeatAxis.GetMark(3).Position, 0.5);
    EXPECT_GT(module->VolumeAxis.GetMarkCount(), 0);

    RString text;
    FormatTimeSequenceHint(text, 1.5, -2.25);
    EXPECT_EQ(Text(text), "Position : 1.50\nOutput position : -2.25");
    FormatVolumeSequenceHint(text, 2.0, 0.5);  // 0.5 squared is -12.0 dB
    EXPECT_EQ(Text(text), "Position : 2.00\nOutput : -12.0 dB");
    // Unlike the volume hint, which squares the value and shows decibels, the filter hint shows it
    // unchanged as a percentage.
    FormatFilterSequenceHint(text, 0.25, 0.4);
    EXPECT_EQ(Text(text), "Position : 0.25\nAmount : 40.00%");
}

// A load works through the sequences in order and stops at the first that cannot be locked. Those
// before it keep the loaded content, so a failed load leaves a mixture, and the caller learns of
// it through the false result.
TEST(RGatestepPluginTest, ASetLoadThatFailsPartWayReportsTheFailure)
{
    // A lock that is never free: the load of the sequence that carries it raises.
    struct RRefusingLock final : RLock
    {
        // Reports that the lock was not obtained, whatever way of waiting the caller asks for.
        bool Lock(bool, bool, bool) override { return false; }
        void Unlock(bool) override {}
    } refusing;
    auto module = MakeGatestep(2);
    module->EditedKind = kSequenceVolume;
    for (int32_t i = 0; i < 36; ++i)
        module->GetSequence(1, i).ResetToLine(0.5, 0.5);
    RXmlElement set("Preset");
    RString name;
    ASSERT_TRUE(module->SequenceSetTarget.AskNewPresetName(set, name, true));
    // Overwrites the saved 0.5 with 1.0, so that each sequence shows by its value whether the load
    // reached it.
    for (int32_t i = 0; i < 36; ++i)
        module->GetSequence(1, i).ResetToLine(1.0, 1.0);
    // The lock object is declared before the module and so outlives it, which matters since the
    // sequence keeps a plain pointer.
    module->GetSequence(1, 5).Lock = &refusing;
    EXPECT_FALSE(module->SequenceSetTarget.StoreLock(set));
    EXPECT_TRUE(module->GetSequence(1, 4).IsConstant(0.5));  // loaded before the failure
    EXPECT_TRUE(module->GetSequence(1, 6).IsConstant(1.0));  // not reached
    // With the module's own lock back in place the same set loads completely, which shows that the
    // failed attempt damaged neither the set nor the target.
    module->GetSequence(1, 5).Lock = &module->GetParameterLock();
    EXPECT_TRUE(module->SequenceSetTarget.StoreLock(set));
    EXPECT_TRUE(module->GetSequence(1, 6).IsConstant(0.5));
}

TEST(RGatestepPluginTest, NotesSelectKindAndIndexAndOnlyNoteOffsReachTheCore)
{
    struct Case
    {
        int32_t note;
        std::vector<int32_t> expected;
    };
    // Note 40 is kind 1, index 4, and note 107 is the last sequence of the last kind. Notes from
    // 108 up have no sequence and must leave all selections alone. Each case gets a new module, as
    // selections would otherwise carry over.
    const Case cases[] = {{0, {0, 0, 0}}, {35, {35, 0, 0}}, {36, {0, 0, 0}}, {40, {0, 4, 0}},
                          {107, {0, 0, 35}}, {108, {0, 0, 0}}, {127, {0, 0, 0}}};
    for (const Case& c : cases)
    {
        auto module = MakeGatestep(2);
        FreeRunning(*module);
        Note(*module, c.note, true);
        EXPECT_EQ(Selections(*module), c.expected) << c.note;
    }
    // Linked: one note sets all three kinds.
    auto linked = MakeGatestep(2);
    // With the link on, the kind of the note no longer matters: 40 % 36 = 4 goes to all three.
    linked->LinkSequences.SetState(true);
    Note(*linked, 40, true);
    EXPECT_EQ(Selections(*linked), (std::vector<int32_t>{4, 4, 4}));
    // Note-off with EnableNoteOff returns its kind to the first sequence.
    linked->LinkSequences.SetState(false);
    linked->EnableNoteOff = true;
    // Note 50 is index 14 of the volume kind, but that index is not compared with the selection:
    // volume goes from 4 to 0 while the other kinds stay. Note 120 belongs to no kind and changes
    // nothing.
    Note(*linked, 50, false);
    EXPECT_EQ(Selections(*linked), (std::vector<int32_t>{4, 0, 4}));
    Note(*linked, 120, false);
    EXPECT_EQ(Selections(*linked), (std::vector<int32_t>{4, 0, 4}));
}

// Follows one free-running module through the three ways a note takes effect: at once, at the next
// wrap of the clock, and at the wrap with a return to sequence 0 afterwards. The steps build on
// each other's clock position and selections, so their order matters.
TEST(RGatestepPluginTest, ImmediateRestartsTheFreeClockAndNextBarWaitsForTheEnd)
{
    auto module = MakeGatestep(2);
    FreeRunning(*module);
    std::vector<float> silence(12000, 0.0f);  // a quarter second: half a beat at 120 BPM
    RunBlocks(*module, silence, 2);
    EXPECT_NEAR(module->Position.load(), 0.5, 1e-9);
    Note(*module, 3, true);
    EXPECT_EQ(module->SequenceTime.GetValue().GetValue(), 3);
    EXPECT_EQ(module->Position.load(), 0.0);
    EXPECT_EQ(module->PendingIndex[0].load(), -1);
    // The note leaves a request for the editor instead of refreshing it directly; ProcessUpdate
    // carries the request out and clears it.
    EXPECT_TRUE(module->GUIRefreshPending.load());
    module->ProcessUpdate();
    EXPECT_FALSE(module->GUIRefreshPending.load());

    // Synced to the host the position stays.
    auto synced = MakeGatestep(2);
    RunBlocks(*synced, silence, 2);
    const double before = synced->Position.load();
    Note(*synced, 3, true);
    EXPECT_EQ(synced->Position.load(), before);

    // "Next bar": only the pending index until the clock wraps at 4 beats.
    SetChoice(*module, module->Triggering, 2);
    // Note 38 is index 2 of the volume kind.
    Note(*module, 38, true);
    EXPECT_EQ(module->PendingIndex[1].load(), 2);
    EXPECT_EQ(module->SequenceVolume.GetValue().GetValue(), 0);
    // Four beats at 120 BPM are 96000 samples. The clock was put to 0 by note 3, so 95000 samples
    // end 1000 short of the wrap and the next 2048 cross it.
    RunBlocks(*module, std::vector<float>(95000, 0.0f), 2);
    EXPECT_EQ(module->SequenceVolume.GetValue().GetValue(), 0);
    RunBlocks(*module, std::vector<float>(2048, 0.0f), 2);
    EXPECT_EQ(module->SequenceVolume.GetValue().GetValue(), 2);
    EXPECT_EQ(module->SequenceTime.GetValue().GetValue(), 3);  // only the pending kind moved
    EXPECT_EQ(module->PendingIndex[1].load(), -1);

    // Single shot: at the end every kind without a pending index returns to 0.
    SetChoice(*module, module->Triggering, 3);
    // Note 80 is index 8 of the filter kind. The clock stands about 1048 samples after the last
    // wrap, so each run of 96000 samples crosses exactly one more: the first brings filter 8 and
    // returns time and volume to 0, the second returns the filter too.
    Note(*module, 80, true);
    RunBlocks(*module, std::vector<float>(96000, 0.0f), 2);
    EXPECT_EQ(Selections(*module), (std::vector<int32_t>{0, 0, 8}));
    RunBlocks(*module, std::vector<float>(96000, 0.0f), 2);
    EXPECT_EQ(Selections(*module), (std::vector<int32_t>{0, 0, 0}));
}

// A note that cannot get the parameter lock must neither wait nor be lost. The selection is kept
// aside and applied by the next block that runs with the lock free.
TEST(RGatestepPluginTest, ASelectionThatFindsTheLockBusyIsParkedForTheNextBlock)
{
    auto module = MakeGatestep(2);
    FreeRunning(*module);
    std::atomic<bool> held{false}, release{false};
    // A second thread has to hold the lock, and the flag held makes sure it does before the note
    // is sent. If ProcessNote waited for the lock the test would hang, because release is set
    // after that call.
    std::thread holder([&] {
        module->GetParameterLock().Lock();
        held = true;
        while (!release)
            std::this_thread::yield();
        module->GetParameterLock().Unlock();
    });
    while (!held)
        std::this_thread::yield();
    Note(*module, 9, true);  // returns at once
    EXPECT_EQ(module->SequenceTime.GetValue().GetValue(), 0);
    release = true;
    // Joined before the block runs, so the lock is certain to be free when the parked selection is
    // due.
    holder.join();
    RunBlocks(*module, std::vector<float>(64, 0.0f), 2);
    EXPECT_EQ(module->SequenceTime.GetValue().GetValue(), 9);
}

TEST(RGatestepPluginTest, ResetActivityCoefficientsAndSilence)
{
    auto module = MakeGatestep(2);
    Edit(*module, module->VolumeAttack, 0.0);
    Edit(*module, module->VolumeRelease, 0.01);
    // A time of 0 gives a coefficient of 0, with which the smoother takes each new value at once.
    // 10 ms at 48 kHz gives exp(-1 / 480), about 0.9979.
    EXPECT_EQ(module->VolumeAttackCoef, 0.0);
    EXPECT_NEAR(module->VolumeReleaseCoef, std::exp(-1.0 / (0.01 * kRate)), 1e-15);
    module->GetSequence(1, 0).ResetToLine(1.0, 0.5);
    // The envelope was edited directly, so the reset has to be requested by hand before KindActive
    // can follow.
    module->SetResetPending();
    RunPendingReset(*module);
    EXPECT_TRUE(module->KindActive[1]);
    // An envelope without any points must count as having no effect, the same as one that is flat
    // at its neutral value.
    module->GetSequence(1, 0).DeletePoints();  // no points: neutral
    module->SetResetPending();
    RunPendingReset(*module);
    EXPECT_FALSE(module->KindActive[1]);

    EXPECT_TRUE(module->IsStateSilent());
    RunBlocks(*module, std::vector<float>(64, -0.25f), 2);  // negative samples are sound too
    EXPECT_FALSE(module->IsStateSilent());
    // With no channels there is nothing that could hold sound, so the state is silent even though
    // a block of signal has just been played.
    module->channelCount = 0;
    EXPECT_TRUE(module->IsStateSilent());
}
