/*
 * Builds an envelope panel under a root control that has no screen, then checks what its
 * constructor set up and how it behaves when the envelope is swapped. One test passes an envelope
 * and follows it through the axes, preset manager, change notices, removal and teardown; the other
 * passes none and checks the disabled state. The envelope stays a local of the test, so its
 * subscriber count shows whether the panel has let go of it.
 */
#include "gui/editors/REnvelopeEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/editors/RGraphEditor.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/plugin/RPresetManager.h"

namespace {

// Collects captions in mark order, so front() and back() are the two ends of the axis. Marks of
// other levels, or without a caption, are skipped, the latter before GetText() could be reached
// through null.
std::vector<std::string> Captions(const RGraphAxis& axis)
{
    std::vector<std::string> captions;
    for (int32_t i = 0; i < axis.GetMarkCount(); ++i)
        if (axis.GetMark(i).Level == 0 && axis.GetMark(i).Caption)
            captions.push_back(axis.GetMark(i).Caption->GetText().ToUTF8String());
    return captions;
}

struct RPanelChanges : REventReceiver {
    int32_t count = 0;
    void OnChange(const RControlPayload&) { ++count; }
};

TEST(EnvelopeEditorTest, ShowsAnEnvelopeWithPercentAxesAndPassesItsNoticesOn)
{
    // Declared first so that it is destroyed last, after the window and the panel in it.
    RTest::RInstalledPresetManager presets;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Window"));
    REnvelope envelope;
    // Set before the panel is built, because the range and captions checked below are those the
    // constructor leaves.
    envelope.MinY = -1.0;
    auto* panel = new REnvelopeEditor(window.get(), RString("Shape"), &envelope, RString("Shape"), 120, 1);
    EXPECT_EQ(panel->ControlType, 5);
    EXPECT_TRUE(panel->IsEnabledFlag());
    EXPECT_EQ(panel->CaptionText.ToUTF8String(), "Shape");
    EXPECT_EQ(panel->CaptionType, 1);
    ASSERT_NE(panel->GraphEditor, nullptr);
    EXPECT_TRUE(panel->GraphEditor->Id == RString("EnvelopeEditorGraph"));
    EXPECT_EQ(panel->GraphEditor->ControlType, 1);
    EXPECT_EQ(panel->GraphEditor->MinimalClientSize, (RPoint{120, 120}));
    EXPECT_EQ(panel->ClientControl, panel->GraphEditor);
    EXPECT_EQ(panel->GraphEditor->XAxis, &panel->AxisX);
    EXPECT_EQ(panel->GraphEditor->YLeftAxis, &panel->AxisY);
    EXPECT_EQ(panel->GraphEditor->YLeftRange[0], -1.0);
    const std::vector<std::string> y = Captions(panel->AxisY);
    // Eleven captions from -100% to 100% leave ten gaps, 20% each when evenly spaced.
    ASSERT_EQ(y.size(), 11u);
    EXPECT_EQ(y.front(), "-100%");
    EXPECT_EQ(y.back(), "100%");
    EXPECT_EQ(Captions(panel->AxisX).back(), "100%");
    EXPECT_EQ(panel->Layer.GetEnvelope(), &envelope);
    auto* manager = dynamic_cast<RPresetManager*>(panel->PresetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->KindName.ToUTF8String(), "renvelope");
    EXPECT_EQ(manager->GetTarget(), static_cast<RPresetable*>(&panel->Layer));
    EXPECT_NE(manager->PresetsButton, nullptr);

    RPanelChanges changes;
    panel->ChangeEvent.Connect(&changes, &RPanelChanges::OnChange);
    panel->Layer.NotifyPointChange(0);
    EXPECT_EQ(changes.count, 1);

    // Without an envelope: a fresh one of the layer's own, disabled; the old one is left alone.
    panel->SetEnvelope(nullptr);
    EXPECT_FALSE(panel->IsEnabledFlag());
    ASSERT_NE(panel->Layer.GetEnvelope(), nullptr);
    EXPECT_NE(panel->Layer.GetEnvelope(), &envelope);
    EXPECT_TRUE(panel->Layer.Options & REnvelopeGraphLayer::kOwnsEnvelope);
    EXPECT_EQ(envelope.OnChange.GetSubscriberCount(), 0);
    // Shown again so that the teardown below has a subscription to drop; otherwise the count would
    // already be 0.
    panel->SetEnvelope(&envelope);
    EXPECT_TRUE(panel->IsEnabledFlag());
    // Deletes the panel with its window, so from here only the envelope may be read.
    window.reset();
    EXPECT_EQ(envelope.OnChange.GetSubscriberCount(), 0);
}

TEST(EnvelopeEditorTest, WithoutAnEnvelopeKeepsTheGraphsOwnAxesAndIsDisabled)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Window"));
    auto* panel = new REnvelopeEditor(window.get(), RString("Shape"), nullptr, RString(), 0, 0);
    EXPECT_FALSE(panel->IsEnabledFlag());
    EXPECT_EQ(panel->GraphEditor->XAxis, nullptr);
    EXPECT_EQ(panel->GraphEditor->YLeftAxis, nullptr);
    EXPECT_EQ(panel->GraphEditor->MinimalClientSize, (RPoint{0, 0}));
    EXPECT_TRUE(panel->CaptionText.IsEmpty());
    ASSERT_NE(panel->Layer.GetEnvelope(), nullptr);
    EXPECT_TRUE(panel->Layer.Options & REnvelopeGraphLayer::kOwnsEnvelope);
    // Unlike the first test, this one installs no RInstalledPresetManager and passes an empty last
    // name.
    EXPECT_EQ(panel->PresetManager, nullptr);
}

}  // namespace
