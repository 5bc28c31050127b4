// A multi-parameter's value texts: every value mode in Banks and the other modes, in both
// directions, the "Off" options, bank-name matching, the inversion of a link's curve, the
// expression templates with their ten formats, the to-value expression and the re-entrancy and
// one-bank guards.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RMultiTestPlugin.h"
#include "core/RValueFormatting.h"
#include "gui/window/RControl.h"
#include "gui/window/RRichTextDocument.h"
#include "plugin/links/ROrderEditorBinding.h"

using namespace RPluginTest;

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

void SetBanks(RMultiParameter& m, std::initializer_list<const char*> names, bool cyclic = false)
{
    m.mode = RMultiParameter::kBanks;
    m.SetBankCount(static_cast<int32_t>(names.size()));
    m.CyclicMode = cyclic;
    int32_t i = 0;
    for (const char* name : names)
        m.bankNames.Set(i++, name);
}

// Records the markup it was made from; measures and paints nothing.
class RMarkupRecorder : public RRichText
{
public:
    std::unique_ptr<RRichText> Clone() const override { return std::make_unique<RMarkupRecorder>(*this); }
    void SetMarkup(const RString& text) override { markup = text; }
    void SetSingleLine(bool on) override { singleLine = on; }
    bool IsMultiLine() const override { return !singleLine; }
    int32_t GetElementCount() const override { return 0; }
    void GetElementSize(int32_t, RDrawer&, int32_t, int32_t&, int32_t&) override {}
    int32_t GetElementMinWidth(int32_t, RDrawer&, int32_t) override { return 0; }
    int32_t GetElementHeightForWidth(int32_t, RDrawer&, int32_t, int32_t, int32_t&) override { return 0; }
    void PaintElement(int32_t, RDrawer&, const RRect&, int32_t, RColor) override {}

    RString markup;
    bool singleLine = false;
};

std::unique_ptr<RRichText> MakeMarkupRecorder()
{
    return std::make_unique<RMarkupRecorder>();
}

// An order editor that records what it was given.
struct ROrderEditorRecorder : ROrderEditorBinding
{
    RPermutation& GetOrder() override { return order; }
    void AddLinkedValue(RParameter* value) override { links.push_back(value); }
    void AddItem(const RContentRef& name, RColor color) override
    {
        names.push_back(Utf8(name->GetText()));
        colors.push_back(color);
    }
    void SetHelpText(const RString& text) override { help = Utf8(text); }
    void UpdateFromValue() override { ++updates; }
    void Actualise() override { ++repaints; }

    RPermutation order;
    std::vector<RParameter*> links;
    std::vector<std::string> names;
    std::vector<RColor> colors;
    std::string help;
    int32_t updates = 0;
    int32_t repaints = 0;
};

RColor PositionColor(uint8_t hue)
{
    RColor color = RColor::FromRGB(0, 0, 0, 255);
    HSVToRGB(color, hue, 128, 128);
    return color;
}

}  // namespace

TEST(RMultiParameterTextTest, PercentagesOffTextsAndSteps)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    EXPECT_EQ(Utf8(m.GetValueText(0.25)), Utf8(FormatPercent(0.25)));
    EXPECT_EQ(Utf8(m.valueParameter.GetValueTextOf(0.25)), Utf8(FormatPercent(0.25)));
    m.ValueMode = 1;
    EXPECT_EQ(Utf8(m.GetValueText(0.25)), Utf8(FormatSignedPercent(-0.5)));
    EXPECT_DOUBLE_EQ(m.GetValueFromText("50"), 0.75);
    m.ValueMode = 0;
    EXPECT_DOUBLE_EQ(m.GetValueFromText("150"), 1.5);  // the value object clamps later
    m.stepCountParameter.GetValue().SetValue(5);
    EXPECT_EQ(Utf8(m.GetValueText(0.3)), Utf8(FormatPercent(0.25)));
    m.stepCountParameter.GetValue().SetValue(1);

    // The value object shows and reads the same texts; a typed value beyond the range is held.
    RDoubleValue& value = m.valueParameter.GetValue();
    EXPECT_EQ(Utf8(value.FormatNormalized(0.25)), Utf8(FormatPercent(0.25)));
    EXPECT_TRUE(value.ParseValue("150"));
    EXPECT_DOUBLE_EQ(value.GetValue(), 1.0);
    EXPECT_FALSE(value.ParseValue("100"));
    EXPECT_EQ(Utf8(value.FormatValue()), Utf8(FormatPercent(1.0)));

    // The off options come before every mode, banks too.
    m.MinIsOff = true;
    for (int32_t mode : {0, 3, 9})
    {
        m.ValueMode = mode;
        EXPECT_EQ(Utf8(m.GetValueText(0.0)), "Off") << mode;
    }
    SetBanks(m, {"A", "B"});
    EXPECT_EQ(Utf8(m.GetValueText(0.0)), "Off");
    m.MaxIsOff = true;
    EXPECT_EQ(Utf8(m.GetValueText(1.0)), "Off");
    m.OriginIsOff = true;
    m.valueParameter.GetValue().referenceFraction = 0.5;
    EXPECT_EQ(Utf8(m.GetValueText(0.5)), "Off");
}

TEST(RMultiParameterTextTest, BankTexts)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    struct RCase
    {
        std::vector<const char*> names;
        bool cyclic;
        int32_t valueMode;
        double x;
        const char* text;
    };
    const std::vector<RCase> cases = {
        {{"A", "B", "C", "D"}, false, 3, 0.5, "C"},  // rint(1.5) is 2
        {{"A", "B", "C", "D"}, true, 3, 1.0, "A"},   // cyclic: position 4 is bank 0
        {{"Soft", "Hard"}, false, 4, 0.3, "70% Soft, 30% Hard"},
        {{"Soft", "Hard"}, false, 4, 0.9995, "Hard"},
        {{"Soft", "Hard"}, false, 4, 0.0, "Soft"},
        {{"-12 dB", "+12 dB"}, false, 5, 0.25, "-6.00 dB"},
        {{"-12 dB", "+12 dB"}, false, 5, 0.75, "+6.00 dB"},
        {{"100 Hz", "1000 Hz"}, false, 6, 0.5, "316.2 Hz"},
        {{"1", "5000"}, false, 5, 0.5, "2500"},  // 2500.5, to even
        {{"Off", "10"}, false, 5, 0.8, "10"},  // a name that is no number: the nearest name
        {{"A", "B", "C", "D"}, false, 7, 0.5, "2.50"},
        {{"A", "B", "C", "D"}, false, 8, 0.5, "2.50 C"},
    };
    for (const RCase& c : cases)
    {
        m.mode = RMultiParameter::kBanks;
        m.SetBankCount(static_cast<int32_t>(c.names.size()));
        m.CyclicMode = c.cyclic;
        for (size_t i = 0; i < c.names.size(); ++i)
            m.bankNames.Set(static_cast<int32_t>(i), c.names[i]);
        m.ValueMode = c.valueMode;
        EXPECT_EQ(Utf8(m.GetValueText(c.x)), c.text) << c.valueMode << " " << c.x;
    }
    // Outside Banks mode the bank modes show percentages.
    m.mode = RMultiParameter::kNormal;
    m.ValueMode = 3;
    EXPECT_EQ(Utf8(m.GetValueText(0.5)), Utf8(FormatPercent(0.5)));
}

TEST(RMultiParameterTextTest, TypedBankTexts)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    SetBanks(m, {"Clean", "Hardware", "Hard clip", "Classic Rock"});
    m.ValueMode = 7;
    EXPECT_DOUBLE_EQ(m.GetValueFromText("3"), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(m.GetValueFromText("9"), 1.0);
    m.ValueMode = 3;
    EXPECT_DOUBLE_EQ(m.GetValueFromText("hard"), 1.0 / 3.0);  // the shorter name that holds it
    EXPECT_DOUBLE_EQ(m.GetValueFromText("rk"), 1.0);
    EXPECT_DOUBLE_EQ(m.GetValueFromText("zzz"), 0.0);
    EXPECT_EQ(MatchBankName("Hardware", "hard"), 3988);
    EXPECT_EQ(MatchBankName("Hard clip", "hard"), 3987);
    EXPECT_EQ(MatchBankName("Classic Rock", "rk"), 1);
    EXPECT_EQ(MatchBankName("aaa", "aa"), 2 * 2 * 1000 - 5);  // overlapping hits count
    EXPECT_EQ(MatchBankName("", "x"), 0);

    SetBanks(m, {"-12 dB", "+12 dB", "+24 dB"});
    m.ValueMode = 5;
    EXPECT_DOUBLE_EQ(m.GetValueFromText("0"), 0.25);
    EXPECT_DOUBLE_EQ(m.GetValueFromText("18"), 0.75);
    EXPECT_DOUBLE_EQ(m.GetValueFromText("-30"), -0.3);  // in no segment: read as a percentage
    SetBanks(m, {"100 Hz", "1000 Hz"});
    m.ValueMode = 6;
    EXPECT_NEAR(m.GetValueFromText("316.22776601683796"), 0.5, 1e-12);

    // One bank that is not cyclic has no span: positions are 0, never a division by zero.
    SetBanks(m, {"Only"});
    for (int32_t mode : {3, 4, 5, 7, 8})
    {
        m.ValueMode = mode;
        const double value = m.GetValueFromText("3");
        EXPECT_TRUE(std::isfinite(value)) << mode;
        EXPECT_EQ(value, mode == 5 ? 0.03 : 0.0) << mode;
        EXPECT_FALSE(m.GetValueText(0.7).IsEmpty()) << mode;
    }
}

TEST(RMultiParameterTextTest, FirstParameterTextsBothWays)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    m.ValueMode = 2;
    EXPECT_EQ(Utf8(m.GetValueText(0.4)), Utf8(FormatPercent(0.4)));  // no link yet
    RMultiParameterLink& link = plugin.LinkToGain(0);
    link.invert = true;
    link.value.GetValue().SetValue(0.2);
    link.maxValue.GetValue().SetValue(0.9);
    for (double x : {0.0, 0.3, 0.8})
    {
        const double target = m.MapThroughFirstLink(x);
        const RString text = m.GetValueText(x);
        EXPECT_EQ(Utf8(text), Utf8(plugin.gain1.GetValueTextOf(target)));
        EXPECT_NEAR(m.MapThroughFirstLink(m.GetValueFromText(text)), target, 1e-4) << x;
    }

    // Banks: the target text of the bank value, and a typed target text back to the position
    // between the banks that hold it.
    SetBanks(m, {"A", "B", "C"});
    link.EditBankValues()[0] = 0.2;
    link.EditBankValues()[1] = 0.6;
    link.EditBankValues()[2] = 0.4;
    EXPECT_EQ(Utf8(m.GetValueText(0.25)), Utf8(plugin.gain1.GetValueTextOf(0.4)));
    EXPECT_NEAR(m.GetValueFromText(plugin.gain1.GetValueTextOf(0.4)), 0.25, 1e-9);
    // 0.5 lies 3/4 of the way from bank 0 (0.2) to bank 1 (0.6): position 0.75 of 2.
    EXPECT_NEAR(m.GetValueFromText(plugin.gain1.GetValueTextOf(0.5)), 0.375, 1e-5);

    // A target that asks the same multi-parameter for a text gets the percentage.
    link.targetIndex = plugin.FindHostParameterIndex(&m.valueParameter);
    m.mode = RMultiParameter::kNormal;
    ASSERT_GE(link.targetIndex, 0);
    EXPECT_EQ(Utf8(m.GetValueText(0.5)), Utf8(FormatPercent(m.MapThroughFirstLink(0.5))));
}

TEST(RMultiParameterTextTest, InvertCurveFindsTheInputOfAMonotoneCurve)
{
    const auto square = [](double u) { return u * u; };
    EXPECT_NEAR(InvertCurve(0.25, 0.0, 1.0, square, 1e-10, 1e-10), 0.5, 1e-9);
    const auto falling = [](double u) { return 1.0 - u; };
    EXPECT_NEAR(InvertCurve(0.3, 0.0, 1.0, falling, 1e-10, 1e-10), 0.7, 1e-9);
    EXPECT_DOUBLE_EQ(InvertCurve(5.0, 0.0, 1.0, square, 1e-10, 1e-10), 1.0 - std::ldexp(1.0, -34));
}

TEST(RMultiParameterTextTest, ExpressionTemplates)
{
    RMultiTestPlugin plugin;
    plugin.internalSampleRate = 48000.0;
    RMultiParameter& m = plugin.M(0);
    m.ValueMode = 9;
    struct RCase
    {
        const char* text;
        double x;
        std::string shown;
    };
    const std::vector<RCase> cases = {
        {"{x", 0.5, "Missing '}'"},
        {"50}%", 0.5, "50}%"},
        {"{x;percents}", 0.5, Utf8(FormatPercent(0.5))},
        {"{x;PERCENTS}", 0.5, Utf8(FormatPercent(0.5))},
        {"{x;dB}", 0.5, "0.50"},
        {"{x}{x*2}", 0.5, "0.501.00"},
        {"{x*100;1}% of {SR/2;frequency}", 0.25, "25.0% of " + Utf8(FormatFrequency(24000.0))},
        {"{x;3}|{x;}|{x;-2}|{x;25}", 0.125, "0.125|0|0|0.125"},
        {"{x;volume}", 0.5, Utf8(FormatDecibels(0.5))},
        {"{x;panorama}", 0.5, Utf8(FormatPanorama(0.5))},
        {"{x;time}", 0.5, Utf8(FormatMilliseconds(0.5))},
        {"{x;phase}", 0.5, Utf8(FormatDegreesAndPercent(0.5))},
        {"{x*880;note}", 0.5, Utf8(FormatNoteOfFrequency(440.0))},
        {"{x*880;cents}", 0.5, Utf8(FormatCents(440.0))},
        {"{x*880;noteandcents}", 0.5, Utf8(FormatNoteAndCents(440.0))},
        {"{x;note}", 0.0, Utf8(FormatNoteOfFrequency(1.0))},
        {"a{x;1}b", 0.5, "a0.5b"},
    };
    for (const RCase& c : cases)
    {
        m.VMExpression = c.text;
        EXPECT_EQ(Utf8(m.GetValueText(c.x)), c.shown) << c.text;
    }
    m.VMExpression = "{x+}";
    EXPECT_FALSE(m.GetValueText(0.5).IsEmpty());
    EXPECT_EQ(m.GetValueText(0.5).Find(RTextRef("{")), -1);  // the parser's message

    // The to-value expression: clamped with one, the typed number as it is without.
    EXPECT_DOUBLE_EQ(m.GetValueFromText("0.7"), 0.7);
    EXPECT_DOUBLE_EQ(m.GetValueFromText("150"), 150.0);
    m.VMExpressionToValue = "x/100";
    EXPECT_DOUBLE_EQ(m.GetValueFromText("50"), 0.5);
    EXPECT_DOUBLE_EQ(m.GetValueFromText("300"), 1.0);
    m.VMExpressionToValue = "x/SR";
    EXPECT_DOUBLE_EQ(m.GetValueFromText("12000"), 0.25);
    m.VMExpressionToValue = "x+";
    EXPECT_DOUBLE_EQ(m.GetValueFromText("150"), 150.0);
    m.mode = RMultiParameter::kBanks;
    m.VMExpression = "{x*4;0}";
    EXPECT_EQ(Utf8(m.GetValueText(0.5)), "2");
}

TEST(RMultiParameterTextTest, EditorQuestionsAndPresses)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    EXPECT_TRUE(m.IsContinuous());
    m.mode = RMultiParameter::kBanks;
    m.GUIEditorMode = 12;
    EXPECT_FALSE(m.IsContinuous());
    m.GUIEditorMode = 16;
    EXPECT_TRUE(m.IsContinuous());

    // Step counts the host and the quantized value use.
    struct StepCase
    {
        RMultiParameter::Mode mode;
        int32_t editorMode, banks;
        bool cyclic;
        int32_t steps, expected;
    };
    const StepCase stepCases[] = {
        {RMultiParameter::kSwitch, 0, 4, false, 1, 2},  {RMultiParameter::kTrigger, 12, 4, false, 9, 2},
        {RMultiParameter::kBanks, 12, 4, false, 1, 4},  {RMultiParameter::kBanks, 9, 4, true, 1, 5},
        {RMultiParameter::kBanks, 16, 4, false, 1, 0},  {RMultiParameter::kNormal, 0, 4, false, 2, 0},
        {RMultiParameter::kNormal, 0, 4, false, 3, 3},  {RMultiParameter::kBanks, 15, 1, false, 1, 1},
    };
    RMultiParameter& stepped = plugin.M(3);
    for (const StepCase& c : stepCases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.editorMode << " " << c.banks << " " << c.cyclic);
        stepped.SetBankCount(c.banks);
        stepped.mode = c.mode;
        stepped.GUIEditorMode = c.editorMode;
        stepped.CyclicMode = c.cyclic;
        stepped.stepCountParameter.GetValue().SetValue(c.steps);
        EXPECT_EQ(stepped.valueParameter.GetStepCount(), c.expected);
    }
    // A four-bank selector moves the value in thirds.
    stepped.SetBankCount(4);
    stepped.mode = RMultiParameter::kBanks;
    stepped.GUIEditorMode = 12;
    stepped.CyclicMode = false;
    stepped.SetValueAndProcessing(0.3);
    EXPECT_DOUBLE_EQ(stepped.valueParameter.GetNormalizedValue(), 1.0 / 3.0);

    // Help and description texts.
    m.Info = "line one\nline two";
    EXPECT_EQ(Utf8(m.valueParameter.GetHelpText()), "line one<p>line two");
    m.Info = "<b>bold</b>\nkept";
    EXPECT_EQ(Utf8(m.GetHelpText()), "<b>bold</b>\nkept");
    m.GUIEditorMode = 31;
    m.Info = "Low#Dynamics;Mid;High*2<Order of bands";
    EXPECT_EQ(Utf8(m.GetHelpText()), "<Order of bands");
    m.Info = "Low;Mid";
    EXPECT_EQ(Utf8(m.GetHelpText()), "");
    EXPECT_EQ(Utf8(m.valueParameter.GetDescription(true)), "");
    EXPECT_FALSE(m.valueParameter.HasName());
    m.Name = "Drive";
    EXPECT_TRUE(m.valueParameter.HasName());
    EXPECT_EQ(Utf8(m.valueParameter.GetDescription(true)), "Drive");
    m.Group = "Amp";
    EXPECT_EQ(Utf8(m.valueParameter.GetDescription(true)), "Amp -> Drive");
    EXPECT_EQ(Utf8(m.valueParameter.GetDescription(false)), "Drive (Amp)");
    m.Name = "*hidden";
    EXPECT_EQ(Utf8(m.valueParameter.GetDescription(false)), "");

    // Presses: a switch toggles across 0.5 and ramps that way, a trigger rises.
    RMultiParameter& press = plugin.M(1);
    press.mode = RMultiParameter::kSwitch;
    press.SetValueAndProcessing(0.3);
    press.PressFromEditor();
    EXPECT_DOUBLE_EQ(press.valueParameter.GetParameterValue(), 1.0);
    EXPECT_TRUE(press.ramping);
    EXPECT_EQ(press.rampDirection, 1.0);
    press.SetValueAndProcessing(0.7);
    press.PressFromEditor();
    EXPECT_DOUBLE_EQ(press.valueParameter.GetParameterValue(), 0.0);
    EXPECT_EQ(press.rampDirection, -1.0);
    press.mode = RMultiParameter::kTrigger;
    press.SetValueAndProcessing(0.0);
    press.PressFromEditor();
    EXPECT_DOUBLE_EQ(press.valueParameter.GetParameterValue(), 1.0);
    EXPECT_EQ(press.rampDirection, 1.0);

    // Every press updates every multi-parameter's controls and repaints the editor: here a
    // group header switched on enables its group.
    RControl member;
    plugin.M(2).boundControls = {&member};
    plugin.M(2).groupHeader = &press;
    press.SetValueAndProcessing(0.0);
    plugin.M(2).UpdateControlStates();
    EXPECT_FALSE(member.IsEnabledFlag());
    const int32_t repaints = plugin.editorRepaints;
    press.PressFromEditor();
    EXPECT_TRUE(member.IsEnabledFlag());
    EXPECT_EQ(plugin.editorRepaints, repaints + 1);
    plugin.M(2).ClearEditorBindings();

    // A randomizing trigger draws new target values at once, ends at 0 and delivers what the
    // targets posted for their displays before it returns.
    struct RDisplayCounter : REventReceiver
    {
        void On(const RParameterEvent&) { ++calls; }
        int32_t calls = 0;
    } display;
    plugin.gain1.PendingChangeEvent.Connect(&display, &RDisplayCounter::On);
    press.Randomizer = true;
    RMultiParameterLink& link = plugin.LinkToGain(1);
    link.rangeMode = 4;
    link.value.GetValue().SetValue(0.0);
    plugin.gain1.SetNormalizedValue(0.5);
    GetGlobalEventSender().ExecutePendingEvents();
    display.calls = 0;
    press.PressFromEditor();
    EXPECT_NE(plugin.gain1.GetNormalizedValue(), 0.5);
    EXPECT_DOUBLE_EQ(press.valueParameter.GetParameterValue(), 0.0);
    EXPECT_GE(display.calls, 1);
    EXPECT_EQ(GetGlobalEventSender().CountPending(plugin.gain1.PendingChangeEvent.Get()), 0);
    EXPECT_EQ(plugin.editorRepaints, repaints + 2);
}

TEST(RMultiParameterTextTest, ItemListsAndSelections)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    std::unique_ptr<RItemListValue> binding;
    // Step count 1 (or 2) in Normal mode: the texts of 0 and 1.
    RItemListValue* list = m.FillItemList(binding);
    ASSERT_EQ(list, binding.get());
    ASSERT_EQ(m.itemList.size(), 2u);
    EXPECT_EQ(Utf8(m.itemList[0]->GetText()), Utf8(FormatPercent(0.0)));
    EXPECT_EQ(Utf8(list->FormatValue()), Utf8(FormatPercent(0.0)));  // 0.5 of one step rounds to even
    m.ClearEditorBindings();

    SetBanks(m, {"A", "B", "C", "D"});
    m.bankCheckNames.Set(1, "B2");
    m.bankNames.Set(2, "~<b>C</b>");
    m.SetValueAndProcessing(1.0 / 3.0);
    list = m.FillItemList(binding);
    ASSERT_EQ(m.itemList.size(), 4u);
    EXPECT_EQ(Utf8(m.itemList[1]->GetText()), "B2");
    EXPECT_EQ(m.itemList[1]->flags & RControlContent::kRichText, 0);
    EXPECT_EQ(list->GetValue(), 1);
    EXPECT_EQ(m.FillItemList(binding), list);  // an existing list stays with its binding

    // The selector's texts and a choice made on it.
    EXPECT_TRUE(list->ParseValue("d"));
    EXPECT_FALSE(list->ParseValue("D"));
    EXPECT_FALSE(list->ParseValue("E"));
    EXPECT_DOUBLE_EQ(list->ParseNormalized("b2"), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(list->ParseNormalized("none"), 0.0);
    EXPECT_EQ(Utf8(list->FormatNormalized(0.99)), "D");
    m.OnItemSelected();
    EXPECT_DOUBLE_EQ(m.valueParameter.GetProcessingValue(), 1.0);
    m.SetValueAndProcessing(0.0);
    m.UpdateControlStates();
    EXPECT_EQ(list->GetValue(), 0);
    m.ClearEditorBindings();
    EXPECT_TRUE(m.itemList.empty());
    EXPECT_EQ(m.selectorBinding, nullptr);

    // One bank that is not cyclic: its item is selected, and choosing it gives 0, not a NaN.
    SetBanks(m, {"Only"});
    m.SetValueAndProcessing(0.6);
    list = m.FillItemList(binding);
    ASSERT_EQ(m.itemList.size(), 1u);
    EXPECT_EQ(list->GetValue(), 0);
    m.OnItemSelected();
    EXPECT_EQ(m.valueParameter.GetProcessingValue(), 0.0);
    m.UpdateControlStates();
    EXPECT_EQ(list->GetValue(), 0);
}

TEST(RMultiParameterTextTest, MarkupBankNamesBecomeSingleLineRichText)
{
    const auto previousFactory = RControlContent::SetRichTextFactory(&MakeMarkupRecorder);
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    SetBanks(m, {"Plain", "~<b>Bold</b> one", "~"});
    std::unique_ptr<RItemListValue> binding;
    m.FillItemList(binding);
    RControlContent::SetRichTextFactory(previousFactory);
    ASSERT_EQ(m.itemList.size(), 3u);

    EXPECT_EQ(m.itemList[0]->flags & RControlContent::kRichText, 0);
    const RControlContent& markup = *m.itemList[1];
    EXPECT_NE(markup.flags & RControlContent::kRichText, 0);
    EXPECT_EQ(markup.flags & RControlContent::kText, 0);  // not also painted as plain text
    auto* rich = dynamic_cast<RMarkupRecorder*>(markup.GetRichText());
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(Utf8(rich->markup), "<b>Bold</b> one");
    EXPECT_TRUE(rich->singleLine);
    auto* empty = dynamic_cast<RMarkupRecorder*>(m.itemList[2]->GetRichText());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Utf8(empty->markup), "");
}

TEST(RMultiParameterTextTest, MarkupBankNamesShowAsRichTextDocuments)
{
    // No test factory: the rich text the GUI registers at start-up.
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    SetBanks(m, {"~Hall", "Room"});
    std::unique_ptr<RItemListValue> binding;
    m.FillItemList(binding);
    ASSERT_EQ(m.itemList.size(), 2u);
    auto* document = dynamic_cast<RRichTextDocument*>(m.itemList[0]->GetRichText());
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->IsMultiLine());
    ASSERT_EQ(document->GetElementCount(), 1);
    auto* paragraph = dynamic_cast<RRichTextParagraph*>(document->GetBody().children[0].get());
    ASSERT_NE(paragraph, nullptr);
    ASSERT_EQ(paragraph->runs.size(), 1u);
    EXPECT_EQ(Utf8(paragraph->runs[0].text), "Hall");
    EXPECT_EQ(m.itemList[1]->GetRichText(), nullptr);
}

TEST(RMultiParameterTextTest, OrderEditorItemsColoursLinksAndHelp)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    m.GUIEditorMode = 31;

    // Item 0 names no multi-parameter: no item links, even one that names one.
    m.Info = "Low#Dynamics;Mid;High*2<Order of bands";
    ROrderEditorRecorder bands;
    EXPECT_TRUE(m.FillOrderEditor(bands));
    EXPECT_EQ(bands.order.GetCount(), 3);
    EXPECT_EQ(bands.names, (std::vector<std::string>{"Low", "Mid", "High"}));
    ASSERT_EQ(bands.colors.size(), 3u);
    EXPECT_EQ(bands.colors[0], GetCategoryColor(RString("Dynamics")));
    EXPECT_EQ(bands.colors[1], PositionColor(47 ^ 255));
    EXPECT_EQ(bands.colors[2], PositionColor(94 ^ 255));
    EXPECT_TRUE(bands.links.empty());
    EXPECT_EQ(bands.help, "<Order of bands");
    EXPECT_EQ(bands.updates, 1);

    // Item 0 starts the link list: every item gets an entry, null where the number is missing or
    // outside 1 .. the multi-parameter count (4 here).
    m.Info = " A *2 ; B#ff0000 ;C*9;D*0;E#zz";
    ROrderEditorRecorder linked;
    EXPECT_TRUE(m.FillOrderEditor(linked));
    EXPECT_EQ(linked.names, (std::vector<std::string>{"A ", "B", "C", "D", "E"}));
    EXPECT_EQ(linked.links,
              (std::vector<RParameter*>{&plugin.M(1).valueParameter, nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(linked.colors[1], RColor::FromRGB(255, 0, 0, 255));
    EXPECT_EQ(linked.colors[4], PositionColor((4 * 47) ^ 255));  // neither category nor hexadecimal
    EXPECT_EQ(linked.help, "");

    // Filling again (a rebuilt panel) does not subscribe the editor twice.
    const int32_t subscribers = plugin.M(1).valueParameter.PendingChangeEvent.GetSubscriberCount();
    EXPECT_TRUE(m.FillOrderEditor(linked));
    EXPECT_EQ(plugin.M(1).valueParameter.PendingChangeEvent.GetSubscriberCount(), subscribers);
    plugin.M(1).valueParameter.PendingChangeEvent.ExecuteImmediately(RParameterEvent());
    EXPECT_EQ(linked.repaints, 1);

    // A stored Info with more items than an order can hold gives the first 12.
    m.Info = "1;2;3;4;5;6;7;8;9;10;11;12;13";
    ROrderEditorRecorder many;
    EXPECT_TRUE(m.FillOrderEditor(many));
    EXPECT_EQ(many.order.GetCount(), 12);
    EXPECT_EQ(many.names.size(), 12u);

    m.Info = "";
    ROrderEditorRecorder none;
    EXPECT_FALSE(m.FillOrderEditor(none));
    EXPECT_EQ(none.order.GetCount(), 0);
    EXPECT_TRUE(none.names.empty());
}

TEST(RMultiParameterTextTest, ControlStatesFollowSwitchesGroupHeaderAndBypass)
{
    struct RLayoutCounter : RControl
    {
        using RControl::RControl;
        void Layout() override
        {
            ++layouts;
            RControl::Layout();
        }
        int32_t layouts = 0;
    };
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto* editor = new RLayoutCounter(&root, RString("Editor"));
    std::unique_ptr<RControl> window(editor);
    editor->Set(RControl::LayoutEnabled, true);

    RMultiTestPlugin plugin;
    RMultiParameter& header = plugin.M(0);
    RMultiParameter& m = plugin.M(1);
    RControl knob, label;
    m.boundControls = {&knob, &label};
    m.editorWindow = editor;

    // A header that is off disables the group's controls but leaves them shown.
    m.groupHeader = &header;
    header.SetValueAndProcessing(0.2);
    m.UpdateControlStates();
    EXPECT_FALSE(knob.IsEnabledFlag());
    EXPECT_FALSE(label.IsEnabledFlag());
    EXPECT_TRUE(knob.Has(RControl::Visible));
    EXPECT_EQ(plugin.editorRefreshes, 0);  // nothing was shown or hidden
    header.SetValueAndProcessing(0.5);
    m.UpdateControlStates();
    EXPECT_TRUE(knob.IsEnabledFlag());

    // Hiding relayouts the editor window and refreshes the editor once per update.
    const int32_t layoutsBefore = editor->layouts;
    m.visibleParameter.SetState(false);
    m.UpdateControlStates();
    EXPECT_FALSE(knob.Has(RControl::Visible));
    EXPECT_FALSE(label.Has(RControl::Visible));
    EXPECT_EQ(plugin.editorRefreshes, 1);
    EXPECT_GT(editor->layouts, layoutsBefore);
    m.UpdateControlStates();
    EXPECT_EQ(plugin.editorRefreshes, 1);

    // Advanced controls show only in the advanced view; hide-on-bypass follows the switch.
    m.visibleParameter.SetState(true);
    m.GUIAdvanced = true;
    m.UpdateControlStates();
    EXPECT_FALSE(knob.Has(RControl::Visible));
    EXPECT_FALSE(knob.IsEnabledFlag());
    plugin.advancedView = true;
    m.hideOnBypass = true;
    plugin.SetBypass(true);
    m.UpdateControlStates();
    EXPECT_TRUE(knob.IsEnabledFlag());
    EXPECT_FALSE(knob.Has(RControl::Visible));
    plugin.SetBypass(false);
    m.UpdateControlStates();
    EXPECT_TRUE(knob.Has(RControl::Visible));

    // A host change of Visible or Enabled reaches the controls when the user-interface thread
    // delivers the pending events.
    m.visibleParameter.SetNormalizedValue(0.0);
    EXPECT_TRUE(knob.Has(RControl::Visible));
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_FALSE(knob.Has(RControl::Visible));
    m.enabledParameter.SetNormalizedValue(0.0);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_FALSE(knob.IsEnabledFlag());

    m.ClearEditorBindings();
    EXPECT_TRUE(m.boundControls.empty());
    EXPECT_EQ(m.editorWindow, nullptr);
    EXPECT_EQ(m.groupHeader, nullptr);
}

TEST(RMultiParameterTextTest, ConnectOnceSubscribesOnce)
{
    struct RCounter : REventReceiver
    {
        void OnEvent(const RParameterEvent&) { ++calls; }
        void OnOther(const RParameterEvent&) { calls += 10; }
        int calls = 0;
    } counter;
    REvent<RParameterEvent> event;
    event.ConnectOnce(&counter, &RCounter::OnEvent);
    event.ConnectOnce(&counter, &RCounter::OnEvent);
    event.ConnectOnce(&counter, &RCounter::OnOther);
    event.ExecuteImmediately(RParameterEvent());
    EXPECT_EQ(counter.calls, 11);
}
