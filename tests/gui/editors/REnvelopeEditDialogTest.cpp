/*
 * Opens envelope editing windows on real controls and checks that they edit the caller's envelope
 * directly and let go of it when they close. The dialog tests build a root control, an owner below
 * it and then the dialog, which has to go before the envelope or generator it points to. An edit
 * is reported through the layer's NotifyChange and reaches the window's change event; cancelling
 * puts back the state of the opening. The last test covers a caption switch that enables and
 * disables other controls.
 */
#include "gui/editors/REnvelopeEditDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RCaptionEnableSwitch.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/window/RCaptionItem.h"
#include "io/RXmlElement.h"

namespace {

std::vector<std::string> MajorMarks(const RGraphAxis& axis)
{
    // Only marks of level 0 that carry a caption are kept, in axis order, so unlabelled lines and
    // finer subdivisions do not count.
    std::vector<std::string> marks;
    for (int32_t i = 0; i < axis.GetMarkCount(); ++i)
        if (axis.GetMark(i).Level == 0 && axis.GetMark(i).Caption)
            marks.push_back(axis.GetMark(i).Caption->GetText().ToUTF8String());
    return marks;
}

TEST(EnvelopeEditDialogTest, PercentAxesFollowTheRangesAndTheEnvelopeOutlivesTheWindow)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto owner = std::make_unique<RControl>(&root, RString("Editor"));
    auto envelope = std::make_unique<REnvelope>();
    envelope->MinX = 0.0;
    envelope->MaxX = 1.0;
    envelope->MinY = -1.0;
    envelope->MaxY = 1.0;
    {
        // The block ends the dialog's life before the envelope's, so the checks after it see what
        // closing leaves behind.
        REnvelopeEditDialog dialog(owner.get(), RString("SignalGenerator_EnvelopeEditor"),
                                   RString("Edit the signal shape"), envelope.get());
        const std::vector<std::string> x = MajorMarks(dialog.AxisX), y = MajorMarks(dialog.AxisY);
        EXPECT_EQ(x, (std::vector<std::string>{"0%", "20%", "40%", "60%", "80%", "100%"}));
        // From -100% to 100% in steps of 20% there are 11 marks, and index 4 is -100 + 4 * 20 =
        // -20.
        ASSERT_EQ(y.size(), 11u);
        EXPECT_EQ(y.front(), "-100%");
        EXPECT_EQ(y.back(), "100%");
        EXPECT_EQ(y[4], "-20%");
        EXPECT_EQ(dialog.Layer->GetEnvelope(), envelope.get());
        EXPECT_TRUE(dialog.Id == RString("SignalGenerator_EnvelopeEditor"));
        ASSERT_NE(dialog.GraphEditor, nullptr);
        EXPECT_TRUE(dialog.GraphEditor->Id == RString("EnvelopeEditorGraph"));
        ASSERT_EQ(dialog.GraphEditor->GetLayerCount(), 2);
        EXPECT_EQ(dialog.GraphEditor->GetLayer(0), dialog.Layer);
        EXPECT_EQ(dialog.GraphEditor->GetLayer(1), &dialog.MarkerLayer);
        EXPECT_EQ(dialog.GraphEditor->XAxis, &dialog.AxisX);
        EXPECT_EQ(dialog.GraphEditor->YLeftAxis, &dialog.AxisY);
        EXPECT_EQ(dialog.GraphEditor->YLeftRange[0], -1.0);
    }
    EXPECT_EQ(envelope->MinY, -1.0);
    EXPECT_EQ(envelope->OnChange.GetSubscriberCount(), 0);
}

// Two counters keep the envelope's own notices apart from the window's, since cancelling must
// raise the second and not the first.
struct RNotices : REventReceiver {
    int32_t envelopeNotices = 0, windowChanges = 0;
    void OnEnvelope(const REnvelopeChange&) { ++envelopeNotices; }
    void OnWindow(const RControlPayload&) { ++windowChanges; }
};

struct RDialogOwner {
    RDialogOwner()
    {
        root.Set(RControl::IsRoot, true);
        owner = std::make_unique<RControl>(&root, RString("Editor"));
    }
    // Declared first so that it is destroyed last, after the owner that hangs below it.
    RControl root;
    std::unique_ptr<RControl> owner;
};

// The edits are live; "Cancel" brings back every point, range and setting of the moment the
// window opened, with a new counter and the window's change handler, but without an OnChange
// notice, and the envelope keeps its own parameter link and Assignable state.
TEST(EnvelopeEditDialogTest, CancelRestoresTheOpeningStateAndKeepsTheParameterLink)
{
    RDialogOwner o;
    RCriticalSection lock;
    REnvelope envelope;
    envelope.Lock = &lock;
    envelope.MinY = -1.0;
    envelope.ResetToLine(-0.5, 0.5);
    envelope.OverrideUnitsX = 4;
    envelope.EnvelopeFlags |= REnvelope::kPointsLinked;
    envelope.Assignable = false;
    RNotices notices;
    envelope.OnChange.Connect(&notices, &RNotices::OnEnvelope);
    // The settings above have to be in place before the window is made, because its opening is the
    // moment that Cancel goes back to.
    auto dialog =
        std::make_unique<REnvelopeEditDialog>(o.owner.get(), RString("Envelope"), RString("Edit"), &envelope);
    dialog->ChangeEvent.Connect(&notices, &RNotices::OnWindow);

    // An edit reported by the layer reaches the window's change event at once.
    envelope.AddPoint(new REnvelopePoint(0.5, 0.9, 0.0));
    // The point at 0.5 belongs between the ends at 0 and 1, so the points are sorted before the
    // layer reports them.
    envelope.SortPoints();
    envelope.MaxX = 2.0;
    envelope.DrawingMode = true;
    envelope.OverrideUnitsX = 16;
    dialog->Layer->NotifyChange();
    EXPECT_EQ(notices.envelopeNotices, 1);
    EXPECT_EQ(notices.windowChanges, 1);

    const int32_t before = envelope.GetChangeCount();
    dialog->OnCancel();
    // Code that follows the envelope through OnChange does not hear of a cancel; it has to compare
    // the change count or listen to the window.
    EXPECT_EQ(notices.envelopeNotices, 1);
    EXPECT_EQ(notices.windowChanges, 2);
    EXPECT_NE(envelope.GetChangeCount(), before);
    ASSERT_EQ(envelope.GetPointCount(), 2);
    EXPECT_EQ(envelope.GetPoint(0).Y, -0.5);
    EXPECT_EQ(envelope.GetPoint(1).Y, 0.5);
    EXPECT_EQ(envelope.MaxX, 1.0);
    EXPECT_EQ(envelope.MinY, -1.0);
    EXPECT_FALSE(envelope.DrawingMode);
    EXPECT_EQ(envelope.OverrideUnitsX, 4);
    EXPECT_TRUE(envelope.EnvelopeFlags & REnvelope::kPointsLinked);
    EXPECT_FALSE(envelope.Assignable);
    EXPECT_EQ(envelope.Lock, &lock);

    // The window goes first (the deleting form); the envelope and its own subscriber stay.
    dialog.reset();
    // The one left is the connection made by this test, so the window has removed its own.
    EXPECT_EQ(envelope.OnChange.GetSubscriberCount(), 1);
    EXPECT_EQ(envelope.GetPointCount(), 2);
}

TEST(EnvelopeEditDialogTest, BuildsItsWindowFromTheOptionsAndTheMarkerLayer)
{
    RDialogOwner o;
    REnvelope envelope;
    REnvelopeEditDialog dialog(o.owner.get(), RString("Envelope"), RString("Edit"), &envelope);
    EXPECT_FALSE(dialog.Has(RControl::SaveSubControlState));
    EXPECT_TRUE(dialog.Has(RControl::ShowHelp));
    EXPECT_EQ(dialog.CaptionType, 2);
    EXPECT_EQ(dialog.GraphEditor->MinimalClientSize.x, 400);
    EXPECT_EQ(dialog.GraphEditor->MinimalClientSize.y, 400);
    EXPECT_EQ(dialog.GraphEditor->HelpText.ToUTF8String(),
              "<name>Graph editor</name> lets you edit the envelope graph.");
    EXPECT_EQ(dialog.ClientControl, dialog.GraphEditor);
    ASSERT_EQ(dialog.MarkerLayer.GetPositionCount(), 1);
    EXPECT_EQ(dialog.MarkerLayer.GetPosition(0), 0.0);
    EXPECT_EQ(dialog.MarkerLayer.AlphaFactor, 0.5f);
    double playing = 0.25;
    // The new position gets index 1, after the one the dialog made. It is bound to the variable:
    // SetPosition writes through the pointer, so the variable must stay alive while the layer uses
    // it.
    EXPECT_EQ(dialog.MarkerLayer.AddPosition(&playing, 2), 1);
    dialog.MarkerLayer.SetPosition(1, 0.75);
    EXPECT_EQ(playing, 0.75);
    // An index past the end reads as 0 instead of failing.
    EXPECT_EQ(dialog.MarkerLayer.GetPosition(7), 0.0);
}

// A modulator's custom shape is shown in bars and beats (1 to 5, two decimals); an
// oscillator's keeps the percent axis.
TEST(EnvelopeEditDialogTest, CustomShapeWindowShowsBarsForAModulator)
{
    RDialogOwner o;
    for (const bool oscillator : {false, true}) {
        SCOPED_TRACE(oscillator);
        // Each pass makes its generator before the dialog, which edits an envelope inside it and
        // so must go first.
        auto generator = std::make_unique<RSignalGenerator>();
        generator->Oscillator = oscillator;
        auto dialog = std::make_unique<RCustomShapeEditDialog>(o.owner.get(), generator.get());
        EXPECT_TRUE(dialog->Id == RString("SignalGenerator_EnvelopeEditor"));
        EXPECT_EQ(dialog->CaptionText.ToUTF8String(), "Edit the signal shape");
        EXPECT_EQ(dialog->Layer->GetEnvelope(), &generator->ShapeSettings.Envelope);
        // rfind with start 0 can match only at the very beginning, so this checks a prefix and
        // leaves the rest of the help text free.
        EXPECT_EQ(dialog->HelpText.ToUTF8String().rfind(
                      "<name>Signal generator custom shape editor</name> controls the custom shape.", 0),
                  0u);
        RString text;
        // The middle of the visible range reads 50% for the oscillator, or 1 + 0.5 * 4 = 3.00 on a
        // bar scale from 1 to 5.
        const double xy[2] = {dialog->GraphEditor->XRange[0] +
                                  0.5 * (dialog->GraphEditor->XRange[1] - dialog->GraphEditor->XRange[0]),
                              0.0};
        dialog->GraphEditor->XFormatter(text, *dialog->GraphEditor, xy[0]);
        if (oscillator) {
            EXPECT_EQ(dialog->GraphEditor->XAxis, &dialog->AxisX);
            EXPECT_EQ(text.ToUTF8String(), "50.0%");
        } else {
            ASSERT_EQ(dialog->GraphEditor->XAxis, dialog->BeatAxis.get());
            std::vector<std::string> captions;
            for (int32_t i = 0; i < dialog->BeatAxis->GetMarkCount(); ++i)
                if (dialog->BeatAxis->GetMark(i).Caption)
                    captions.push_back(dialog->BeatAxis->GetMark(i).Caption->GetText().ToUTF8String());
            // With four beats to a bar the index is (bar - 1) * 4 + beat - 1: caption 4 opens bar
            // 2, and 4.4 is found at 3 * 4 + 3 = 15. The first beat of a bar shows the bar number
            // alone.
            ASSERT_GE(captions.size(), 16u);
            EXPECT_EQ(captions[0], "1");
            EXPECT_EQ(captions[1], "1.2");
            EXPECT_EQ(captions[4], "2");
            EXPECT_EQ(captions[15], "4.4");
            EXPECT_EQ(text.ToUTF8String(), "3.00");
        }
        // The window goes first; the generator's envelope stays with no subscriber of ours.
        dialog.reset();
        EXPECT_EQ(generator->ShapeSettings.Envelope.OnChange.GetSubscriberCount(), 0);
    }
}

// With a preset manager installed the window's caption holds the envelope presets and the
// clipboard buttons; a preset carries the envelope's range.
TEST(EnvelopeEditDialogTest, EnvelopePresetsStoreTheRange)
{
    // Declared before the dialog, so it is in place when the window is built and still there when
    // the window is destroyed.
    RTest::RInstalledPresetManager presets;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto owner = std::make_unique<RControl>(&root, RString("Editor"));
    REnvelope envelope;
    envelope.MinY = -1.0;
    REnvelopeEditDialog dialog(owner.get(), RString("Envelope"), RString("Edit"), &envelope);
    auto* manager = dynamic_cast<RPresetManager*>(dialog.PresetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->KindName.ToUTF8String(), "renvelope");
    EXPECT_NE(manager->PresetsButton, nullptr);
    EXPECT_EQ(dialog.CaptionItems.size(), 6u);
    // Presets work on the layer, not on the dialog that holds the manager.
    EXPECT_EQ(manager->GetTarget(), static_cast<RPresetable*>(dialog.Layer));
    RXmlElement stored(RString("Preset"));
    RString name;
    // Asking for a name also fills the element with the settings to be stored, which is why miny
    // can be read from it next.
    ASSERT_TRUE(manager->GetTarget()->AskNewPresetName(stored, name, true));
    EXPECT_EQ(stored.GetAttributeText("miny").ToUTF8String(), "-1");
}

TEST(CaptionEnableSwitchTest, TheSwitchAppliesItsValueFromTheStart)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Window"));
    auto* panel = new RControl(window.get(), RString("Panel"));
    auto* inner = new RControl(panel, RString("Inner"));

    // In the panel's caption: the item "Enable", a switch at sort key 10.
    bool setting = false;
    auto* whole = new RCaptionEnableSwitch(*panel, &setting, false, panel, false,
                                           RContentRef::MakeText(RString("On"), 24));
    // The bound value is false and the switch has already applied it: no SetValue call is needed
    // to disable the panel.
    EXPECT_FALSE(panel->IsEnabledFlag());
    ASSERT_EQ(panel->CaptionItems.size(), 1u);
    EXPECT_EQ(panel->CaptionItems[0].get(), whole->Item);
    EXPECT_TRUE(whole->Item->name == RString("Enable"));
    EXPECT_EQ(whole->Item->order, 10);
    EXPECT_TRUE(whole->Item->flags & RCaptionItem::kSwitch);
    // Also prepares the next part, which needs the panel enabled to show that only its contents
    // are switched off.
    whole->SetValue(true);
    EXPECT_TRUE(setting);
    EXPECT_TRUE(panel->IsEnabledFlag());

    // Sub-controls mode: the panel (with its caption) stays enabled, its contents do not.
    auto* contents = new RCaptionEnableSwitch(*panel, nullptr, false, panel, true,
                                              RContentRef::MakeText(RString("On"), 24));
    EXPECT_TRUE(panel->IsEnabled());
    EXPECT_FALSE(inner->IsEnabled());
    EXPECT_FALSE(contents->GetValue());

    // Without a linked control only the bound value changes.
    bool alone = true;
    auto* unlinked = new RCaptionEnableSwitch(*window, &alone, false, nullptr, false,
                                              RContentRef::MakeText(RString("On"), 24));
    unlinked->SetValue(false);
    EXPECT_FALSE(alone);
    EXPECT_TRUE(window->IsEnabledFlag());
}

}  // namespace
