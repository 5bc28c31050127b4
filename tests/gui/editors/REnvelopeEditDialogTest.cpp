#include "gui/editors/REnvelopeEditDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RCaptionEnableSwitch.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/window/RCaptionItem.h"
#include "io/RXmlElement.h"

namespace {

std::vector<std::string> MajorMarks(const RGraphAxis& axis)
{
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
        REnvelopeEditDialog dialog(owner.get(), RString("SignalGenerator_EnvelopeEditor"),
                                   RString("Edit the signal shape"), envelope.get());
        const std::vector<std::string> x = MajorMarks(dialog.axisX), y = MajorMarks(dialog.axisY);
        EXPECT_EQ(x, (std::vector<std::string>{"0%", "20%", "40%", "60%", "80%", "100%"}));
        ASSERT_EQ(y.size(), 11u);
        EXPECT_EQ(y.front(), "-100%");
        EXPECT_EQ(y.back(), "100%");
        EXPECT_EQ(y[4], "-20%");
        EXPECT_EQ(dialog.layer.GetEnvelope(), envelope.get());
        EXPECT_TRUE(dialog.Id == RString("SignalGenerator_EnvelopeEditor"));
        ASSERT_NE(dialog.graphEditor, nullptr);
        EXPECT_TRUE(dialog.graphEditor->Id == RString("EnvelopeEditorGraph"));
        ASSERT_EQ(dialog.graphEditor->GetLayerCount(), 1);
        EXPECT_EQ(dialog.graphEditor->GetLayer(0), &dialog.layer);
        EXPECT_EQ(dialog.graphEditor->XAxis, &dialog.axisX);
        EXPECT_EQ(dialog.graphEditor->YLeftAxis, &dialog.axisY);
        EXPECT_EQ(dialog.graphEditor->YLeftRange[0], -1.0);
        envelope->MaxY = 3.0;
        dialog.RestoreSaved();
        EXPECT_EQ(envelope->MaxY, 1.0);
    }
    EXPECT_EQ(envelope->MinY, -1.0);
    EXPECT_EQ(envelope->OnChange.GetSubscriberCount(), 0);
}

// With a preset manager installed the window's caption holds the envelope presets and the
// clipboard buttons; a preset carries the envelope's range.
TEST(EnvelopeEditDialogTest, EnvelopePresetsStoreTheRange)
{
    RTest::RInstalledPresetManager presets;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto owner = std::make_unique<RControl>(&root, RString("Editor"));
    REnvelope envelope;
    envelope.MinY = -1.0;
    REnvelopeEditDialog dialog(owner.get(), RString("Envelope"), RString("Edit"), &envelope);
    auto* manager = dynamic_cast<RPresetManager*>(dialog.presetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->KindName.ToUTF8String(), "renvelope");
    EXPECT_NE(manager->PresetsButton, nullptr);
    EXPECT_EQ(dialog.CaptionItems.size(), 6u);
    EXPECT_EQ(manager->GetTarget(), static_cast<RPresetable*>(dialog.envelopeLayer));
    RXmlElement stored(RString("Preset"));
    RString name;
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
    EXPECT_FALSE(panel->IsEnabledFlag());
    ASSERT_EQ(panel->CaptionItems.size(), 1u);
    EXPECT_EQ(panel->CaptionItems[0].get(), whole->Item);
    EXPECT_TRUE(whole->Item->name == RString("Enable"));
    EXPECT_EQ(whole->Item->order, 10);
    EXPECT_TRUE(whole->Item->flags & RCaptionItem::kSwitch);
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
