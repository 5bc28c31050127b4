// The step sequence editor without a screen: the clamped count and its default, the scales, the
// shape buttons and icons, the randomizers against libc's mrand48, "Cancel", ApplyChanges' events,
// and presets ("RStepSequence": keys, older child entries, save-load-save, a file, outside input).

#include "gui/editors/RStepSequenceEditor.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/RRandom48.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RKnob.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

std::vector<std::string> Labels(const RGraphAxis& axis, std::vector<double>* positions = nullptr)
{
    std::vector<std::string> labels;
    for (int32_t i = 0; i < axis.GetMarkCount(); ++i) {
        const RGraphAxis::Mark& mark = axis.GetMark(i);
        labels.push_back(mark.Caption ? mark.Caption->GetText().ToUTF8String() : std::string());
        if (positions)
            positions->push_back(mark.Position);
    }
    return labels;
}

std::string XmlText(const RXmlElement& element)
{
    RMemoryStream stream;
    element.SaveXML(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

// The first control below `from` with the id.
RControl* FindControl(RControl* from, const RString& id)
{
    for (RControl* child : from->Children) {
        if (child->Id == id)
            return child;
        if (RControl* found = FindControl(child, id))
            return found;
    }
    return nullptr;
}

struct REventLog : REventReceiver {
    void OnValue(const RGeneratorEvent& e) { events.push_back("v" + std::to_string(e.Index)); }
    void OnShape(const RGeneratorEvent& e) { events.push_back("s" + std::to_string(e.Index)); }
    void OnEditor(const RControlPayload&) { events.push_back("editor"); }
    std::vector<std::string> events;
};

// An owner window with a style; the steps and, optionally, a generator.
struct EditorTree {
    EditorTree()
    {
        root.Set(RControl::IsRoot, true);
        owner = new RControl(&root, RString("Owner"));
        owner->Style = &style;
        for (int32_t i = 0; i < 32; ++i)
            levels[i] = 0.01 * i;
    }
    ~EditorTree() { delete owner; }
    std::unique_ptr<RStepSequenceEditor> Open(RSignalGenerator* generator = nullptr)
    {
        auto editor = std::make_unique<RStepSequenceEditor>(
            owner, RString("Steps"), RString("Step sequencer"), &count, levels, generator);
        editor->Style = &style;
        return editor;
    }
    RTest::GraphLayerStyle style;
    RControl root;
    RControl* owner;
    int32_t count = 8;
    double levels[32] = {};
};

}  // namespace

// The count is held in 2..32 and the count knob keeps the count as it came as its default.
TEST(RStepSequenceEditorTest, CountIsClampedAndKeepsItsDefault)
{
    const struct {
        int32_t given, shown;
    } cases[] = {{40, 32}, {1, 2}, {-5, 2}, {2, 2}, {32, 32}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EditorTree t;
        t.count = c.given;
        auto editor = t.Open();
        EXPECT_EQ(t.count, c.shown);
        EXPECT_EQ(editor->BackupCount, c.shown);
        EXPECT_EQ(editor->CountValue.defaultValue, c.given);
        EXPECT_EQ(editor->CountValue.minimum, 2);
        EXPECT_EQ(editor->CountValue.maximum, 32);
        EXPECT_EQ(editor->QuantizationKnob, nullptr) << "no quantization without a generator";
    }
}

// X: "1" .. "n" at the steps' left edges and an unlabelled end mark; Y: percent, from 0 with
// "Base on 0%", or the levels "0" .. "q - 1"; quantization 1 reads "Off".
TEST(RStepSequenceEditorTest, ScalesFollowCountQuantizationAndBase)
{
    EditorTree t;
    RSignalGenerator generator;
    auto editor = t.Open(&generator);
    std::vector<double> at;
    EXPECT_EQ(Labels(*editor->GraphEditor->XAxis, &at),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", ""}));
    EXPECT_DOUBLE_EQ(at[1], 1.0 / 8);
    EXPECT_DOUBLE_EQ(at.back(), 1.0);
    ASSERT_TRUE(generator.ShapeSettings.StepBaseLowest);
    EXPECT_EQ(Labels(*editor->GraphEditor->YLeftAxis).front(), "0%");
    EXPECT_EQ(editor->GraphEditor->YLeftRange[0], 0.0);
    generator.ShapeSettings.StepBaseLowest = false;
    editor->RebuildScales();
    const std::vector<std::string> percent = Labels(*editor->GraphEditor->YLeftAxis);
    EXPECT_EQ(percent.front(), "-100%");
    EXPECT_EQ(percent.back(), "100%");
    EXPECT_EQ(editor->GraphEditor->YLeftRange[0], -1.0);
    EXPECT_EQ(editor->QuantizationValue.FormatValue(), RString(u"Off"));
    EXPECT_EQ(editor->QuantizationValue.FormatIndexContent(0)->GetText(), RString(u"Off"));
    EXPECT_EQ(editor->QuantizationValue.FormatIndexContent(1)->GetText(), RString(u"2"));

    generator.ShapeSettings.StepQuantization = 5;
    editor->RebuildScales();
    at.clear();
    EXPECT_EQ(Labels(*editor->GraphEditor->YLeftAxis, &at),
              (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(at, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(editor->Layer.Quantization, 5);
    EXPECT_EQ(editor->QuantizationValue.FormatValue(), RString(u"5"));
}

// 37 switchable shape buttons with 32 x 32 icons; the selected shape switches exactly its button.
TEST(RStepSequenceEditorTest, ShapeButtonsCarryIconsAndOneIsSwitched)
{
    EditorTree t;
    RSignalGenerator generator;
    auto editor = t.Open(&generator);
    std::vector<RButton*> buttons;
    for (int32_t j = 0; j < 37; ++j) {
        ASSERT_NE(editor->TypeIcons[j], nullptr);
        EXPECT_EQ(editor->TypeIcons[j]->GetWidth(), 32);
        EXPECT_EQ(editor->TypeIcons[j]->GetHeight(), 32);
        RControl* found = FindControl(editor.get(), RString("Type") + RString::FromInteger(j));
        ASSERT_NE(found, nullptr) << j;
        buttons.push_back(static_cast<RButton*>(found));
    }
    const auto switchedCount = [&] {
        int32_t n = 0;
        for (RButton* b : buttons)
            n += b->IsSwitched();
        return n;
    };
    EXPECT_EQ(editor->Layer.SelectedType, -1);
    EXPECT_EQ(switchedCount(), 0);
    buttons[12]->Select(true);
    EXPECT_EQ(editor->Layer.SelectedType, 12);
    EXPECT_EQ(switchedCount(), 1);
    EXPECT_TRUE(buttons[12]->IsSwitched());
    buttons[3]->Select(true);
    EXPECT_EQ(switchedCount(), 1);
    EXPECT_TRUE(buttons[3]->IsSwitched());

    // Icon of the flat shape 0 and of a rising one: the curve's pixels are set, the rest clear.
    int32_t opaque = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            opaque += editor->TypeIcons[5]->PixelAt(x, y).alpha != 0;
    EXPECT_GT(opaque, 32);
    EXPECT_LT(opaque, 32 * 32);
}

// The randomizers draw from the shared generator: libc's mrand48 after seed48 is the oracle.
TEST(RStepSequenceEditorTest, RandomizersMatchMrand48)
{
    EditorTree t;
    RSignalGenerator generator;
    t.count = 6;
    auto editor = t.Open(&generator);
    const uint64_t seed = 0x1234ABCD5678ull;
    unsigned short state[3] = {uint16_t(seed), uint16_t(seed >> 16), uint16_t(seed >> 32)};
    const auto oracle = [&](int32_t n) {
        seed48(state);
        std::vector<uint32_t> x;
        for (int32_t i = 0; i < n; ++i)
            x.push_back(uint32_t(mrand48()));
        return x;
    };
    for (const int32_t q : {1, 3, 7}) {
        SCOPED_TRACE(q);
        generator.ShapeSettings.StepQuantization = q;
        RRandom48::SetSeed(seed);
        editor->OnRandomValues({});
        const std::vector<uint32_t> x = oracle(6);
        for (int32_t i = 0; i < 6; ++i) {
            const double u = x[i] == 4294967295u ? 0.0 : x[i] / 4294967295.0;
            const double expected =
                q >= 2 ? -1.0 + 2.0 * std::nearbyint(u * (q - 1)) / (q - 1) : 2.0 * u - 1.0;
            EXPECT_NEAR(t.levels[i], expected, 1e-6) << i;
            EXPECT_EQ(t.levels[i], double(float(t.levels[i]))) << "single precision";
            EXPECT_GE(t.levels[i], -1.0);
            EXPECT_LE(t.levels[i], 1.0);
        }
        EXPECT_EQ(t.levels[6], 0.06) << "steps past the count stay";
    }
    RRandom48::SetSeed(seed);
    generator.ShapeSettings.StepTypes[6] = 4;
    editor->OnRandomShapes({});
    const std::vector<uint32_t> x = oracle(6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(generator.ShapeSettings.StepTypes[i], int32_t(x[i] % 37));
    EXPECT_EQ(generator.ShapeSettings.StepTypes[6], 4);
}

// "Cancel" brings back the levels, the count and the shapes of the moment the editor opened, not
// the quantization or the base; ApplyChanges reports value then shape per step, then the editor.
TEST(RStepSequenceEditorTest, CancelRestoresAndApplyChangesReports)
{
    EditorTree t;
    RSignalGenerator generator;
    generator.ShapeSettings.StepTypes[1] = 9;
    auto editor = t.Open(&generator);
    REventLog log;
    editor->ChangeEvent.Connect(&log, &REventLog::OnEditor);
    generator.ChangeEvents[RGeneratorEvents::kStepValueRefresh].Connect(&log, &REventLog::OnValue);
    generator.ChangeEvents[RGeneratorEvents::kStepShapeRefresh].Connect(&log, &REventLog::OnShape);
    t.count = 3;
    editor->ApplyChanges();
    EXPECT_EQ(log.events, (std::vector<std::string>{"v0", "s0", "v1", "s1", "v2", "s2", "editor"}));

    t.count = 20;
    editor->OnRandomValues({});
    editor->OnRandomShapes({});
    generator.ShapeSettings.StepQuantization = 4;
    generator.ShapeSettings.StepBaseLowest = false;
    editor->OnCancel({});
    EXPECT_EQ(t.count, 8);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(t.levels[i], 0.01 * i);
    EXPECT_EQ(generator.ShapeSettings.StepTypes[1], 9);
    EXPECT_EQ(generator.ShapeSettings.StepTypes[10], 0);
    EXPECT_EQ(generator.ShapeSettings.StepQuantization, 4);
    EXPECT_FALSE(generator.ShapeSettings.StepBaseLowest);
    generator.ChangeEvents[RGeneratorEvents::kStepValueRefresh].Disconnect(&log);
    generator.ChangeEvents[RGeneratorEvents::kStepShapeRefresh].Disconnect(&log);
}

// Presets: "Count", "Quantization" only when not 1, all 32 "Item" keys, "Types" only with a
// generator and only where not 0; save, load and save give identical XML; older child entries
// load; a file round trip; outside input is held in range.
TEST(RStepSequenceEditorTest, PresetsRoundTripAndHoldOutsideInput)
{
    EditorTree t;
    auto plain = t.Open();
    RXmlElement stored("Preset");
    RString name;
    ASSERT_TRUE(plain->AskNewPresetName(stored, name, true));
    EXPECT_EQ(stored.GetAttributeCount(), 33);
    EXPECT_FALSE(stored.HasAttribute("Quantization"));
    EXPECT_FALSE(stored.HasAttribute("Types0"));
    EXPECT_TRUE(stored.HasAttribute("Item31"));
    EXPECT_TRUE(stored.HasAttribute("Item0")) << "a level of 0 is written too";
    plain.reset();

    RSignalGenerator generator;
    generator.ShapeSettings.StepQuantization = 6;
    generator.ShapeSettings.StepTypes[2] = 11;
    generator.ShapeSettings.StepTypes[7] = 36;
    auto editor = t.Open(&generator);
    RXmlElement first("Preset"), second("Preset");
    ASSERT_TRUE(editor->AskNewPresetName(first, name, true));
    EXPECT_EQ(first.GetAttribute("Quantization").GetInt32(), 6);
    EXPECT_EQ(first.GetAttribute("Types2").GetInt32(), 11);
    EXPECT_EQ(first.GetAttribute("Types7").GetInt32(), 36);
    EXPECT_FALSE(first.HasAttribute("Types0"));
    ASSERT_TRUE(editor->LoadPreset(first));
    ASSERT_TRUE(editor->AskNewPresetName(second, name, true));
    EXPECT_EQ(XmlText(first), XmlText(second));

    // Through a file into a fresh editor on other data.
    RTest::RTestSandbox sandbox;
    const RString file(sandbox.Path("steps.xml").string().c_str());
    {
        RFileStream out(file, RFileStream::kOpenWriteNew);
        first.SaveXML(out, false, false);
    }
    RXmlElement read("Preset");
    {
        RFileStream in(file, RFileStream::kOpenRead);
        read.LoadXML(in);
    }
    EditorTree other;
    other.count = 3;
    RSignalGenerator fresh;
    auto loaded = other.Open(&fresh);
    ASSERT_TRUE(loaded->LoadPreset(read));
    EXPECT_EQ(other.count, 8);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(other.levels[i], t.levels[i]);
    EXPECT_EQ(fresh.ShapeSettings.StepTypes[2], 11);
    EXPECT_EQ(fresh.ShapeSettings.StepTypes[7], 36);
    EXPECT_EQ(fresh.ShapeSettings.StepQuantization, 6);

    // Older child entries; absent keys; a damaged preset.
    RXmlElement old("Preset");
    old.SetAttribute("Count", RVariant()).SetInt32(100);
    old.GetOrAddSubItem("Item3")->SetAttribute("value", RVariant()).SetString(RString(u"0.5"));
    old.SetAttribute("Item4", RVariant()).SetDouble(7.0);
    old.SetAttribute("Item5", RVariant()).SetDouble(-3.0);
    old.SetAttribute("Types1", RVariant()).SetInt32(37);
    old.SetAttribute("Types2", RVariant()).SetInt32(-1);
    old.GetOrAddSubItem("Types3")->SetAttribute("value", RVariant()).SetInt32(20);
    ASSERT_TRUE(loaded->LoadPreset(old));
    EXPECT_EQ(other.count, 32);
    EXPECT_EQ(other.levels[3], 0.5);
    EXPECT_EQ(other.levels[4], 1.0);
    EXPECT_EQ(other.levels[5], -1.0);
    EXPECT_EQ(other.levels[0], 0.0) << "an absent level loads as 0";
    EXPECT_EQ(fresh.ShapeSettings.StepTypes[1], 0);
    EXPECT_EQ(fresh.ShapeSettings.StepTypes[2], 0);
    EXPECT_EQ(fresh.ShapeSettings.StepTypes[3], 20);
    EXPECT_EQ(fresh.ShapeSettings.StepTypes[7], 0) << "an absent shape loads as 0";
    EXPECT_EQ(fresh.ShapeSettings.StepQuantization, 1) << "an absent quantization is 1";
}

// With the preset manager installed the caption bar carries the preset bar ("Presets",
// "Previous", "Next", "Random") and the clipboard bar after the "Base on 0%" switch; the manager
// files the editor's presets under "RStepSequence".
TEST(RStepSequenceEditorTest, CaptionBarCarriesThePresetAndClipboardBars)
{
    RPresetManager::InstallAsFactory();
    {
        EditorTree t;
        RSignalGenerator generator;
        auto editor = t.Open(&generator);
        ASSERT_NE(editor->PresetManager, nullptr);
        auto& manager = static_cast<RPresetManager&>(*editor->PresetManager);
        EXPECT_EQ(manager.GetTarget(), editor.get());
        EXPECT_EQ(manager.GetKind(), RString(u"RStepSequence"));
        std::vector<int32_t> orders;
        for (const auto& item : editor->CaptionItems)
            orders.push_back(item->order);
        EXPECT_EQ(editor->CaptionItems.front()->name, RString(u"StepBaseLowest"));
        EXPECT_EQ(orders, (std::vector<int32_t>{0, 156, 157, 158, 159, 165, 165}));
    }
    SetPresetManagerFactory(nullptr);
    EditorTree t;
    EXPECT_EQ(t.Open()->PresetManager, nullptr) << "no manager installed: no bars";
}
