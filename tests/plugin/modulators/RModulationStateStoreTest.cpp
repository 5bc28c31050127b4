/*
 * Checks how a parameter's modulation state is written to an XML tree and read back. Store on the
 * parameter serves both directions: StoreInto fills a tree with an element named MOD# plus the
 * parameter name, and LoadFrom sets the state from one. Settings at their default are left out
 * when storing, so loading has to put the default back wherever something is missing. Sources are
 * stored by name and looked up in the source list on loading, which is why the list must be set
 * before a state is loaded.
 */
#include "plugin/modulators/RModulationState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RVariant.h"
#include "plugin/modulators/RModulationSource.h"
#include "plugin/parameters/RParameterTestTools.h"

namespace {

using namespace RParameterTest;

// Supplies a name for the lookup. The value is a constant and Render leaves the buffer as it is,
// as these tests do not depend on a source's output.
class RNamedSource final : public RModulationSource
{
public:
    explicit RNamedSource(const char16_t* sourceName) { name = RString(sourceName); }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override { return 0.5; }
    void Render(RModulationVoice&, void*, RRealParameter*, float*, int32_t) override {}
};

// Lists attribute names in their stored order, then child elements in angle brackets, so one
// string comparison checks order and omissions together. Values are not included, and an element
// with neither attributes nor children gives an empty string.
std::string Keys(const RXmlElement& element)
{
    std::string keys;
    for (const RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        keys += node->GetName().ToUTF8String() + " ";
    for (const RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        keys += "<" + child->GetName().ToUTF8String() + "> ";
    return keys;
}

// Sets the stored value and the applied value together, since the tests read some parameters
// through GetParameterValue and others through GetAppliedValue.
void SetValue(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
}

// Kept apart from the gtest class so that a test can build a second, fresh instance to load into.
// The source list holds pointers into sourceObjects, which is declared first and so outlives the
// list.
struct RStoreFixture
{
    RStoreFixture()
    {
        for (RNamedSource& source : sourceObjects)
            sources.Add(&source);
        target.Setup(nullptr, RString(u"Cutoff"), RString(u"Cutoff"), RString());
        target.CreateModulationState(nullptr);
        // A plain pointer to the state that the parameter created; it is usable from here on, and
        // the source list is attached to it last.
        state = target.GetModulationState();
        state->SetSourceList(&sources);
    }

    // A state that uses every stored setting.
    void Fill()
    {
        state->enabled = false;
        state->circular = true;
        state->domain = RModulationState::kDomainLinearFrequency;
        SetValue(state->GetDepthParameter(), 0.5);
        SetValue(state->GetDriftParameter(), 0.2);
        // Two rows are in use but only row 0 gets entries, which shows that an empty row is still
        // written.
        state->rowCount = 2;
        state->entryCounts[0] = 2;
        state->upAndDown[0] = true;
        RModulationEntry& first = state->GetEntry(0, 0);
        first.sourceIndex = 1;
        // The second entry's amount is left at its default, so no x1 is expected in the stored
        // row.
        SetValue(first.amount, -0.5);
        RModulationEntry& second = state->GetEntry(0, 1);
        second.sourceIndex = 0;
        second.operation = RModulationEntry::kAdd;
        second.invert = true;
        // Creates the curve without switching its flag on, so curve and flag must be stored
        // independently of each other.
        second.CreateTransformation();
        second.curve->ResetToLine(-1.0, 0.5);
        state->transformationEnabled = true;
        state->GetOutputCurve().ResetToLine(0.25, 0.75);
    }

    // The element the parameter writes, as its store leaves it in `tree`.
    RXmlElement* StoreState(RXmlElement& tree)
    {
        // The temporary tree access ends with this statement; the result is then looked up by name
        // and is null if the state wrote nothing.
        target.Store(StoreInto(tree), false);
        return tree.FindSubItem(RTextRef("MOD#Cutoff"));
    }

    RNamedSource sourceObjects[3] = {RNamedSource(u"Env 1"), RNamedSource(u"LFO 1"), RNamedSource(u"Lfo x")};
    RModulationSourceList sources;
    RRealParameterPlain target;
    RModulationState* state = nullptr;
};

class RModulationStateStoreTest : public testing::Test, public RStoreFixture
{
};

// First an untouched state, then one changed flag, then every setting. Enabled appears only when
// it is false, which the second step shows.
TEST_F(RModulationStateStoreTest, StoredFormKeepsOrderAndOmitsDefaults)
{
    RXmlElement empty(RTextRef("settings"));
    EXPECT_EQ(StoreState(empty), nullptr);  // an initial state writes nothing

    state->enabled = false;
    RXmlElement disabled(RTextRef("settings"));
    ASSERT_NE(StoreState(disabled), nullptr);
    EXPECT_EQ(Keys(*StoreState(disabled)), "Enabled ");

    state->enabled = true;
    Fill();
    RXmlElement tree(RTextRef("settings"));
    RXmlElement* element = StoreState(tree);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Keys(*element), "Enabled Circular Domain Depth Analog Count TransformationEnabled <R0> <R1> "
                              "<Transformation> ");
    EXPECT_EQ(AttributeText(*element, "Domain"), "Linear frequency");
    RXmlElement* row = element->FindSubItem(RTextRef("R0"));
    // Entry 0 has no op0 or invert0 because it multiplies and is not inverted, both defaults.
    // Entry 1 differs in both.
    EXPECT_EQ(Keys(*row), "Count UpAndDown src0 x0 src1 op1 invert1 <Transformation1> ");
    // Index 1 is written as the source's name, so the stored form does not depend on the order of
    // the source list.
    EXPECT_EQ(AttributeText(*row, "src0"), "LFO 1");
    EXPECT_EQ(AttributeText(*row, "op1"), "Add");
    EXPECT_EQ(Keys(*element->FindSubItem(RTextRef("R1"))), "");  // a row in use with no entries

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(tree, form);
        // A fresh fixture starts from defaults, so each value found below must have come from the
        // tree and not from the state filled above.
        RStoreFixture other;
        other.target.Store(LoadFrom(*loaded), false);
        RModulationState& s = *other.state;
        EXPECT_FALSE(s.enabled);
        EXPECT_TRUE(s.circular);
        EXPECT_EQ(s.domain, 1);
        EXPECT_EQ(s.GetDepthParameter().GetParameterValue(), 0.5);
        EXPECT_EQ(s.GetDriftParameter().GetParameterValue(), 0.2);
        EXPECT_EQ(s.rowCount, 2);
        EXPECT_EQ(s.entryCounts[0], 2);
        EXPECT_EQ(s.entryCounts[1], 0);
        EXPECT_TRUE(s.upAndDown[0]);
        EXPECT_EQ(s.GetEntry(0, 0).sourceIndex, 1);
        EXPECT_EQ(s.GetEntry(0, 0).amount.GetAppliedValue(), -0.5);
        // Entry 0 had no curve, so no Transformation0 was written and none may be created on
        // loading.
        EXPECT_EQ(s.GetEntry(0, 0).curve, nullptr);
        const RModulationEntry& second = s.GetEntry(0, 1);
        EXPECT_EQ(second.sourceIndex, 0);
        EXPECT_EQ(second.operation, RModulationEntry::kAdd);
        EXPECT_TRUE(second.invert);
        ASSERT_NE(second.curve, nullptr);
        EXPECT_FALSE(second.transformationEnabled);  // a curve with its flag off
        EXPECT_EQ(second.curve->GetPointCount(), 2);
        EXPECT_DOUBLE_EQ(second.curve->GetPoint(1).Y, 0.5);
        EXPECT_TRUE(s.transformationEnabled);
        EXPECT_DOUBLE_EQ(s.GetOutputCurve().GetPoint(0).Y, 0.25);
        // Storing again gives the same tree.
        RXmlElement again(RTextRef("settings"));
        RXmlElement* element2 = other.StoreState(again);
        ASSERT_NE(element2, nullptr);
        EXPECT_EQ(Keys(*element2), Keys(*element));
    }
}

// Loading a tree without the element must clear a filled state and not leave the old settings in
// place.
TEST_F(RModulationStateStoreTest, MissingElementResetsTheState)
{
    Fill();
    // Entry (2, 3) lies outside the two rows in use. The reset has to reach it too, or a stale
    // source would reappear once the row count grew.
    state->GetEntry(2, 3).sourceIndex = 2;
    RXmlElement tree(RTextRef("settings"));
    target.Store(LoadFrom(tree), false);
    EXPECT_TRUE(state->enabled);
    EXPECT_FALSE(state->circular);
    EXPECT_EQ(state->domain, 0);
    EXPECT_EQ(state->rowCount, 0);
    EXPECT_EQ(state->GetDepthParameter().GetParameterValue(), 0.0);
    // Runs over the 4 by 4 entries: i / 4 is the row and i % 4 the entry, so i = 11 is the entry
    // (2, 3) set above.
    for (int32_t i = 0; i < 16; ++i)
    {
        const RModulationEntry& entry = state->GetEntry(i / 4, i % 4);
        EXPECT_EQ(entry.sourceIndex, -1);
        EXPECT_EQ(entry.curve, nullptr);
        EXPECT_EQ(entry.amount.GetAppliedValue(), 1.0);
    }
    EXPECT_FALSE(state->transformationEnabled);
    EXPECT_DOUBLE_EQ(state->GetOutputCurve().GetPoint(0).Y, 0.0);
    EXPECT_DOUBLE_EQ(state->GetOutputCurve().GetPoint(1).Y, 1.0);
    EXPECT_EQ(tree.GetSubItemCount(), 0);  // loading adds nothing to the tree
}

// Curves follow the stored form: an entry whose sub-item is missing loses its curve and flag; an
// output curve element without points loads as the line (0, 0) to (1, 1).
TEST_F(RModulationStateStoreTest, CurvesFollowTheStoredForm)
{
    Fill();
    RModulationEntry& second = state->GetEntry(0, 1);
    second.transformationEnabled = true;
    RXmlElement tree(RTextRef("settings"));
    RXmlElement* element = StoreState(tree);
    ASSERT_NE(element, nullptr);
    RXmlElement* row = element->FindSubItem(RTextRef("R0"));
    EXPECT_EQ(AttributeText(*row->FindSubItem(RTextRef("Transformation1")), "Enabled"), "1");
    // An entry's flag is the Enabled attribute of this sub-item, so removing the sub-item takes
    // away both curve and flag.
    row->RemoveSubItems(RTextRef("Transformation1"));
    element->FindSubItem(RTextRef("Transformation"))->Clear();

    // Changes the live curve to a flat 0.5, so the line from 0 to 1 expected below can only be the
    // result of loading.
    state->GetOutputCurve().ResetToLine(0.5, 0.5);
    target.Store(LoadFrom(tree), false);
    EXPECT_FALSE(second.transformationEnabled);
    EXPECT_EQ(second.curve, nullptr);
    EXPECT_EQ(second.segments, nullptr);
    // The inversion survives because invert1 is an attribute of the row: 1 - 0.25 = 0.75.
    EXPECT_EQ(second.Transform(0.25), 0.75);  // inversion only
    // The output curve's flag is an attribute of the parent element, so clearing the curve element
    // does not affect it.
    EXPECT_TRUE(state->transformationEnabled);
    ASSERT_EQ(state->GetOutputCurve().GetPointCount(), 2);
    EXPECT_DOUBLE_EQ(state->GetOutputCurve().GetPoint(0).Y, 0.0);
    EXPECT_DOUBLE_EQ(state->GetOutputCurve().GetPoint(1).Y, 1.0);
}

// Builds the element by hand with names and numbers that storing would not produce. Names match
// regardless of case, counts are held to 0 through 4, depth 7.0 is held to 1.0, and an unknown
// operation falls back to multiplying.
TEST_F(RModulationStateStoreTest, LoadingTakesNamesLooselyAndClampsWhatIsOutOfRange)
{
    RXmlElement tree(RTextRef("settings"));
    RXmlElement* element = tree.GetOrAddSubItem(RTextRef("MOD#Cutoff"));
    // The three helpers differ in the variant type they store, so text, integer and real
    // attributes each reach the loader as such.
    auto text = [](RXmlElement* e, const char* key, const char16_t* value) {
        RVariant v;
        v.SetString(RString(value));
        e->SetAttribute(RAttributeKey(RString(RTextRef(key))), v);
    };
    auto number = [](RXmlElement* e, const char* key, int32_t value) {
        RVariant v;
        v.SetInt32(value);
        e->SetAttribute(RAttributeKey(RString(RTextRef(key))), v);
    };
    auto real = [](RXmlElement* e, const char* key, double value) {
        RVariant v;
        v.SetDouble(value);
        e->SetAttribute(RAttributeKey(RString(RTextRef(key))), v);
    };
    text(element, "Domain", u"linear FREQUENCY");
    number(element, "Count", 99);  // crafted: held to 4 rows
    real(element, "Depth", 7.0);
    RXmlElement* r0 = element->GetOrAddSubItem(RTextRef("R0"));
    number(r0, "Count", 1000);  // crafted: held to 4 entries
    text(r0, "src0", u"Note lfo x");
    real(r0, "x0", -0.5);
    // An unknown name selects source 0 but also sets the amount to 0, overriding the -0.5 given
    // below, so the wrong source has no effect.
    text(r0, "src1", u"nowhere");
    real(r0, "x1", -0.5);
    text(r0, "op1", u"add");
    text(r0, "op2", u"Divide");
    RXmlElement* r1 = element->GetOrAddSubItem(RTextRef("R1"));
    number(r1, "Count", -3);
    // R2 and R3 are missing: they load as empty rows.

    target.Store(LoadFrom(tree), false);
    EXPECT_EQ(state->domain, 1);
    // The count is clamped from 99 to 4 even though just two row elements exist; the other rows
    // load with no entries.
    EXPECT_EQ(state->rowCount, 4);
    EXPECT_EQ(state->GetDepthParameter().GetParameterValue(), 1.0);
    EXPECT_EQ(state->entryCounts[0], 4);
    EXPECT_EQ(state->entryCounts[1], 0);
    EXPECT_EQ(state->entryCounts[2], 0);
    EXPECT_EQ(state->GetEntry(0, 0).sourceIndex, 2);  // "Note lfo x" finds "Lfo x"
    EXPECT_EQ(state->GetEntry(0, 0).amount.GetAppliedValue(), -0.5);
    EXPECT_EQ(state->GetEntry(0, 1).sourceIndex, 0);  // unknown: the first source
    EXPECT_EQ(state->GetEntry(0, 1).amount.GetAppliedValue(), 0.0);
    EXPECT_EQ(state->GetEntry(0, 1).operation, RModulationEntry::kAdd);
    EXPECT_EQ(state->GetEntry(0, 2).operation, RModulationEntry::kMul);
    EXPECT_EQ(state->GetEntry(0, 3).sourceIndex, 0);  // no "src3": "Env 1"
    // Looking for curves that are not there must not create them in the tree being read.
    EXPECT_EQ(r0->GetSubItemCount(), 0);

    // With an empty source list every entry of the loaded state acts as no source.
    RModulationSourceList none;
    // The loaded entries keep their indices, which now point past the end of the list, so
    // rendering has to check them against it.
    state->SetSourceList(&none);
    RModulationVoice voice;
    voice.Setup(0, 64);
    // Filled with 1 beforehand, so the zeros expected below prove that rendering wrote the whole
    // block.
    std::vector<float> out(64, 1.0f);
    state->RenderModulation(voice, out.data(), 64);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    EXPECT_EQ(state->GetModulationAmount(voice, 64), 0.0);
}

}  // namespace
