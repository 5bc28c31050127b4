// The envelope editor's teardown: its axes, preset manager and layer go before the control base
// deletes the graph, so the graph (a child) must be left pointing at none of them; the envelope
// it showed is borrowed and outlives the panel.

#include <gtest/gtest.h>

#include <memory>

#include "gui/editors/REnvelopeEditor.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/plugin/RPresetManager.h"

namespace {

// What the graph holds when the panel's DestroyEvent runs: after the panel's own members are
// gone, before its children are.
struct RGraphAtPanelEnd : REventReceiver {
    void OnDestroy(const RControlPayload&)
    {
        ran = true;
        layers = graph->Layers.size();
        pointsAtMembers = graph->XAxis || graph->YLeftAxis || graph->XAxisOverride ||
                          graph->YLeftAxisOverride || graph->DataLock;
        buttonManager = button ? button->Manager : nullptr;
    }
    RGraphEditor* graph = nullptr;
    RPresetsCaptionButton* button = nullptr;
    bool ran = false;
    size_t layers = 99;
    bool pointsAtMembers = true;
    RPresetManager* buttonManager = nullptr;
};

TEST(EnvelopeEditorTeardownTest, TheGraphIsLeftPointingAtNoneOfThePanelsMembers)
{
    RTest::RInstalledPresetManager presets;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Window"));
    REnvelope envelope;
    // Units on both axes make the layer put its own axes and lock into the graph.
    envelope.OverrideUnitsX = 4;
    envelope.OverrideUnitsY = 5;
    auto* panel = new REnvelopeEditor(window.get(), RString("Shape"), &envelope, RString("Shape"), 100, 1);
    RGraphEditor* graph = panel->GraphEditor;
    panel->Layer.UpdateAxes(*graph);
    ASSERT_EQ(graph->XAxisOverride, &panel->Layer.AxisX);
    ASSERT_NE(graph->DataLock, nullptr);
    auto* manager = dynamic_cast<RPresetManager*>(panel->PresetManager.get());
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->PresetsButton, nullptr);

    RGraphAtPanelEnd seen;
    seen.graph = graph;
    seen.button = manager->PresetsButton;
    panel->DestroyEvent.Connect(&seen, &RGraphAtPanelEnd::OnDestroy);
    window.reset();
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.layers, 0u);
    EXPECT_FALSE(seen.pointsAtMembers);
    EXPECT_EQ(seen.buttonManager, nullptr);

    // The envelope lives on and its notices reach no one.
    EXPECT_EQ(envelope.OnChange.GetSubscriberCount(), 0);
    REnvelopeChange change;
    envelope.OnChange.ExecuteImmediately(change);
}

// Deleting an ancestor's contents takes every control's children before the control: the panel
// then finds its graph gone and leaves it alone (AddressSanitizer and valgrind see a write into
// the freed graph otherwise).
TEST(EnvelopeEditorTeardownTest, DeletedWithAnAncestorsContentsItLeavesItsGoneGraphAlone)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Window"));
    auto* holder = new RControl(window.get(), RString("Holder"));
    REnvelope envelope;
    auto* panel = new REnvelopeEditor(holder, RString("Shape"), &envelope, RString("Shape"), 100, 0);
    ASSERT_NE(panel->GraphEditor, nullptr);
    window->DeleteContents(0);
    EXPECT_TRUE(window->Children.empty());
    EXPECT_EQ(envelope.OnChange.GetSubscriberCount(), 0);
}

}  // namespace
