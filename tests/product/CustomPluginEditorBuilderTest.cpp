// The product editor built from small definitions, without a screen: the GUI variant, the
// placement of the elements, the errors' texts, the types' bindings, the window's sizing.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "RProductTestSupport.h"
#include "core/REvent.h"
#include "core/RException.h"
#include "core/RLibraryGlobals.h"
#include "core/RModule.h"
#include "gui/controls/RCurveDisplay.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImageOrderControl.h"
#include "gui/controls/RImagePicture.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RImageXYPad.h"
#include "gui/draw/RImage.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/plugin/RPluginWindow.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductModule.h"
#include "io/RXmlElement.h"
#include "plugin/links/RMeterHistory.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RTestSandbox.h"

using namespace RProductTest;

namespace {

// An image of the given size in the named-image map, under name.
void AddTestImage(const char* name, int32_t width, int32_t height)
{
    // The bitmap is given dimensions and no drawing, because the tests compare sizes. Nothing in
    // this helper deletes the image; the pointer is handed to the named-image map.
    auto* image = new RImage;
    image->PeekBitmap().Create(width, height);
    image->MarkLoaded();
    GetLibraryGlobals().images.Set(RString(name), image);
}

// The zoom member comes from RStyle. Deriving from it lets a test set a zoom without loading a
// real style.
class RZoomStyle : public RStyle {
public:
    void SetZoom(double value) { zoom = value; }
};

// Fixture that turns a short XML text into a product and then into its editor window. A test calls
// Build, compares the returned text with "" for success, and then inspects window and plugin. Both
// are replaced by the next Build, so pointers to controls or multi-parameters taken before it must
// not be used afterwards.
class EditorBuilder : public testing::Test {
protected:
    void SetUp() override
    {
        // The root control is the parent passed to the editor windows, standing in for a host's
        // window.
        root.Set(RControl::IsRoot, true);
        // The sizes are chosen so that results differ visibly: landscape is 3:2, portrait 2:3, and
        // the two variants differ by a factor of two, so a window's reference size tells which
        // image was used.
        AddTestImage("landscape", 1200, 800);
        AddTestImage("portrait", 800, 1200);
        AddTestImage("variant0", 100, 50);
        AddTestImage("variant1", 200, 100);
    }
    void TearDown() override
    {
        // The window was built on a reference to the product, so it has to go before the product
        // does.
        window.reset();
        plugin.reset();
    }
    // A product over the definition's root attributes and children (8 multi-parameters).
    CustomPlugin& MakeProduct(const std::string& attributes, const std::string& children)
    {
        window.reset();  // a window of an earlier product goes first
        // The text is kept in a member and not in a local, so it is still there after this
        // function returns. The eight multi-parameters set the limit that the error tests run into
        // with number 9.
        definition = "<plugin multi=\"8\" publicmulti=\"8\" " + attributes + ">" + children + "</plugin>";
        // The new product is constructed before the assignment destroys the previous one, so for a
        // moment two exist. A test that needs the old one gone first resets plugin itself.
        plugin = std::make_unique<CustomPlugin>(context, Bytes(definition), Bytes(kSmallState));
        plugin->InitializePlugin();
        return *plugin;
    }
    // Builds the product's editor window; the message of the error when it fails.
    std::string Build(const std::string& attributes, const std::string& children,
                      const std::function<void()>& prepare = {})
    {
        // This stands outside the try block: an exception while the product itself is made is not
        // turned into a returned message, it reaches the test framework.
        MakeProduct(attributes, children);
        // The hook runs after the product is initialized and before the window is made. Modes,
        // names and bank counts set here are therefore already in place when the controls are
        // built.
        if (prepare)
            prepare();
        try {
            // If this throws, window stays null, since MakeProduct has already reset it. A test
            // must check the returned text before it touches window.
            std::unique_ptr<RPluginEditorWindow> made = plugin->CreateEditorWindow(&root, RString("Cadmira"));
            // Ownership moves from the base-class pointer to the concrete one. The cast is
            // unchecked and relies on the product creating an RProductWindow.
            window.reset(static_cast<RProductWindow*>(made.release()));
        } catch (const RException& e) {
            return e.GetMessageUTF8();
        }
        return "";
    }
    // Numbers count from 1, as the target attributes in the XML do, while the array counts from 0:
    // Multi(8) is entry 7. There is no range check, so with the fixture's products the number must
    // be 1 to 8.
    RMultiParameter& Multi(int32_t number) { return *AsMultiParameter(plugin->multiParameters[number - 1]); }

    RTest::RTestSandbox sandbox;
    // Must be declared before context, which is a reference into this object.
    RProductModuleScope product;
    RPluginCreationContext& context = product.context;
    RControl root;
    std::string definition;
    // Declared before window, so that even without TearDown the members' reverse destruction order
    // would remove the window first.
    std::unique_ptr<CustomPlugin> plugin;
    std::unique_ptr<RProductWindow> window;
};

// The position uses a semicolon and the size a comma; both separators are accepted. The tests
// reuse this element where they need one valid control that has no target.
const char* kAnalyzerAt10And20 = R"(<control type="analyzer" source="1" pos="10;20" size="40,20"/>)";

}  // namespace

// The number 3 is stored by a first product and read by a second one. With two variants 3 % 2 = 1,
// so the element gui1 is used, and its 200 x 100 background gives the reference size. The
// lower-case name also shows that the element is found regardless of case.
TEST_F(EditorBuilder, TheStoredVariantModuloTheCountPicksTheGuiElement)
{
    MakeProduct("", "");
    RXmlElement configuration;
    RVariant three;
    three.SetInt32(3);
    configuration.SetAttribute(RAttributeKey("GUI"), three);
    plugin->SaveGlobalConfiguration(configuration);
    // The first product is destroyed here, so the number can reach the next one through the stored
    // configuration alone.
    plugin.reset();

    ASSERT_EQ(Build(R"(GUICount="2")", R"(<GUI0 Background="variant0"/><gui1 Background="variant1"/>)"), "");
    EXPECT_EQ(window->GetReferenceSize(), (RPoint{200, 100}));
    EXPECT_EQ(plugin->Definition().guiIndex, 1);

    // Without variants the root is the GUI element: its own controls are built.
    ASSERT_EQ(Build(R"(Background="variant0")", kAnalyzerAt10And20), "");
    EXPECT_EQ(window->GetReferenceSize(), (RPoint{100, 50}));
    // The one control is the analyzer placed directly under the root element.
    ASSERT_EQ(window->PlacedControls.size(), 1u);
}

// The switch is tested along two paths: as a posted event, which takes effect when the sender is
// drained, and as a direct call, which rebuilds at once. The posted path matters because a click
// handler runs inside a control that the rebuild removes.
TEST_F(EditorBuilder, ASwitchRequestPostedFromAClickRebuildsTheNextVariantAfterwards)
{
    ASSERT_EQ(Build(R"(GUICount="2")", std::string(R"(<GUI0 Background="variant0">)") + kAnalyzerAt10And20 +
                                           R"(</GUI0><GUI1 Background="variant1"/>)"),
              "");
    // Variant 0 is the start when nothing is stored. The 3 from the test above is not carried
    // over, as 3 % 2 would give 200 x 100 here.
    EXPECT_EQ(window->GetReferenceSize(), (RPoint{100, 50}));
    ASSERT_EQ(window->PlacedControls.size(), 1u);
    // Posted, as a click handler posts it: nothing changes until the sender is drained.
    RControlPayload payload;
    payload.control = window.get();
    ASSERT_TRUE(window->GUISwitchEvent.PostPending(&GetGlobalEventSender(), payload));
    EXPECT_EQ(window->PlacedControls.size(), 1u);
    // Draining the sender runs the rebuild: the old controls are dropped and GUI1, which has none,
    // is built.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(window->GetReferenceSize(), (RPoint{200, 100}));
    EXPECT_TRUE(window->PlacedControls.empty());
    // The rebuild also has to clear what the old variant put into the product. The analyzer of
    // source 1 sat in slot 0, and with it gone the displays are switched off.
    EXPECT_FALSE(plugin->Definition().displays.enabled);
    EXPECT_EQ(plugin->Definition().displays.analyzers[0], nullptr);
    // The variant is kept for the next editor; a second switch comes back to the first.
    RXmlElement configuration;
    plugin->LoadGlobalConfiguration(configuration);
    EXPECT_EQ(configuration.GetAttributeText(RAttributeKey("GUI")).ToUTF8String(), "1");
    // From variant 1 of two the next is (1 + 1) % 2 = 0, so the first background is back.
    window->SwitchToNextGUI();
    EXPECT_EQ(window->GetReferenceSize(), (RPoint{100, 50}));
    EXPECT_EQ(plugin->Definition().guiIndex, 0);
}

TEST_F(EditorBuilder, ElementsArePlacedSkippedOrRefusedOneByOne)
{
    // Three elements, one result: an unknown type is skipped without an error and does not stop
    // the elements after it, and an element not named control is passed over even though it
    // carries a valid type and source.
    ASSERT_EQ(Build(R"(Background="landscape")",
                    std::string(R"(<control type="dial" target="1" pos="1,1"/>)") + kAnalyzerAt10And20 +
                        R"(<parked type="analyzer" source="2"/>)"),
              "");
    // The unknown type made nothing, the analyzer after it was placed; the parked element is not
    // a control.
    ASSERT_EQ(window->PlacedControls.size(), 1u);
    const RPlacedControl& placed = window->PlacedControls[0];
    EXPECT_EQ(placed.control->Id.ToUTF8String(), "Graph");
    // Right and bottom are inclusive: 10 + 40 - 1 = 49 and 20 + 20 - 1 = 39.
    EXPECT_EQ((RRect{placed.left, placed.top, placed.right, placed.bottom}), (RRect{10, 20, 49, 39}));
    // An analyzer has no zoom value to be scaled along with the window, unlike a knob, whose entry
    // points to its scale.
    EXPECT_EQ(placed.zoom, nullptr);
    RProductDisplays& displays = plugin->Definition().displays;
    // The slot is the source number minus 1. Slot 1 would be filled if the parked element with
    // source 2 had been built.
    EXPECT_NE(displays.analyzers[0], nullptr);
    EXPECT_EQ(displays.analyzers[1], nullptr);
    EXPECT_TRUE(displays.enabled);
    EXPECT_EQ(window->AnalysisSources, 1);

    // A second build while one runs does nothing.
    window->Building = 1;
    window->BuildProductEditor();
    EXPECT_EQ(window->PlacedControls.size(), 1u);
    window->Building = 0;
}

// The texts are compared whole, so spacing and line breaks count. The first line repeats target
// and type as the element wrote them; a missing attribute leaves a gap, hence the two spaces in
// "control  of type".
TEST_F(EditorBuilder, ErrorsCarryTheirTexts)
{
    struct Case {
        const char* children;
        const char* message;
    };
    // The multi-parameter texts name the zero-based index, one below the number written: 9 becomes
    // 8, 0 becomes -1 and -3 becomes -4. The lock text is the exception and repeats the written
    // number 9. For the order, "1;2,3" makes three entries against a count of 2.
    const Case cases[] = {
        {R"(<control type="xypad" target="1" target2="9"/>)",
         "Error loading control 1 of type xypad.\n\nError: XY pad attached to multiparameter 8 by specifying "
         "'9' (mp "
         "count is 8)."},
        {R"(<control type="analyzer" source="0"/>)",
         "Error loading control  of type analyzer.\n\nError: Analyzer has invalid source."},
        {R"(<control type="analyzer" source="17"/>)",
         "Error loading control  of type analyzer.\n\nError: Analyzer has invalid source."},
        {R"(<control type="tuner" source="0"/>)",
         "Error loading control  of type tuner.\n\nError: Tuner has invalid source."},
        {R"(<control type="lock" target=","/>)",
         "Error loading control , of type lock.\n\nError: Lock doesn't have any targets."},
        {R"(<control type="lock" target="3,9"/>)",
         "Error loading control 3,9 of type lock.\n\nError: Invalid lock multiparameter number 9."},
        {R"(<control type="order" target="1" image="order" count="2" size="96,240" enableparams="1;2,3"/>)",
         "Error loading control 1 of type order.\n\nError: Order has incorrect number of enableparams."},
        {R"(<control type="order" target="1" image="order" count="2" size="96,240" enableparams="1,9"/>)",
         "Error loading control 1 of type order.\n\nError: Control attached to multiparameter 8 (mp count is "
         "8)."},
        {R"(<control target="0"/>)",
         "Error loading control 0 of type .\n\nError: Control attached to multiparameter -1 by specifying "
         "'0' (mp "
         "count is 8)."},
        {R"(<control target="-3" type="switch"/>)",
         "Error loading control -3 of type switch.\n\nError: Control attached to multiparameter -4 by "
         "specifying "
         "'-3' (mp count is 8)."},
        {R"(<control type="switch" pos="4,5"/>)",
         "Error loading control  of type switch.\n\nError: Control at position 4,5 has no target."},
        {R"(<control type="analyzer"/>)",
         "Error loading control  of type analyzer.\n\nError: Could not find required attribute (source)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        // Build makes a new product for each case, so a failed build leaves nothing behind for the
        // next one.
        EXPECT_EQ(Build(R"(Background="landscape")", c.children), c.message);
    }
    // This error arises outside of any control, so it comes without the "Error loading control"
    // line.
    EXPECT_EQ(Build(R"(Background="missing")", ""), "Main image is not available.");
    // A "text" element with a number out of range has no multi-parameter, and no error.
    EXPECT_EQ(
        Build(R"(Background="landscape")", R"(<control type="text" target="12" size="40,10" text="Mix"/>)"),
        "");
}

// A lock over several multi-parameters works by sharing: their lockFlag pointers all lead to the
// lockState of the first target, so one change locks them together. The order element has three
// enableparams for a count of 3 and is therefore accepted.
TEST_F(EditorBuilder, ALockSharesTheFlagOfItsFirstTargetAndOrderEntriesAreCounted)
{
    ASSERT_EQ(Build(R"(Background="landscape")", R"(<control type="lock" target="2,4" image="lockDOVI"/>
      <control type="order" target="1" image="order" count="3" size="96,360" enableparams="1;2,3"/>)"),
              "");
    EXPECT_EQ(Multi(2).lockFlag, &Multi(2).lockState);
    EXPECT_EQ(Multi(4).lockFlag, &Multi(2).lockState);
    // The target "2,4" is a list and not a range, so number 3 between them stays without a lock.
    EXPECT_EQ(Multi(3).lockFlag, nullptr);
}

// The background is 1200 x 800, and the control's position and size are given in its pixels. The
// window keeps that 3:2 shape, and the layout multiplies the controls by window width over
// background width.
TEST_F(EditorBuilder, TheWindowKeepsTheBackgroundsProportionsAndScalesItsControls)
{
    ASSERT_EQ(Build(R"(Background="landscape" ResizingBorderSize="10")",
                    R"(<control type="analyzer" source="3" pos="200,100" size="200,100"/>)"),
              "");
    // The width is the limit here: 600 * 800 / 1200 = 400.
    EXPECT_EQ(window->ConstrainSize(600, 600), (RPoint{600, 400}));
    // First build: half the background, minimal size half of that.
    EXPECT_EQ(window->Size, (RPoint{600, 400}));
    // Half of 600 x 400.
    EXPECT_EQ(window->MinimalSize, (RPoint{300, 200}));

    window->Set(RControl::Visible, true);
    window->Set(RControl::LayoutEnabled, true);
    window->LayoutTree();
    // 600 / 1200 = 0.5. The control at 200,100 with size 200 x 100 therefore lands at 100,50 with
    // size 100 x 50.
    EXPECT_DOUBLE_EQ(window->LayoutScale, 0.5);
    RControl& graph = *window->PlacedControls[0].control;
    EXPECT_EQ(graph.Position, (RPoint{100, 50}));
    EXPECT_EQ(graph.Size, (RPoint{100, 50}));
    // The border of 10 from the definition is scaled as well: 10 * 0.5 = 5.
    EXPECT_EQ(window->GetResizeBorder(), 5);
    // The layout writes the window's size back to the product, from where a later editor can take
    // it.
    EXPECT_EQ((RPoint{plugin->editorWidth, plugin->editorHeight}), (RPoint{600, 400}));

    // On a screen of twice the density (the window service's display scale, which the size menu
    // uses) the size is recorded in units of 100 %, and a first build opens at that menu's "100%":
    // the whole background. A style's zoom of its own changes neither.
    RWin32WindowSystemX11 dense;
    dense.systemDpiScale = 2.0;
    RWindows::Get().SetWindowService(&dense);
    // Puts the default service back when the test leaves early, as a failing ASSERT returns from
    // the function. It is declared after dense and so destroyed before it, which keeps RWindows
    // from holding a pointer to a dead object.
    struct RServiceBack {
        ~RServiceBack() { RWindows::Get().SetWindowService(nullptr); }
    } back;
    RZoomStyle style;
    // The value differs from the display scale so that a mix-up would show: dividing by 1.5 would
    // record a width of 800 and not 600.
    style.SetZoom(1.5);
    window->Style = &style;
    // 1200 x 800 on a display scale of 2 is recorded as 600 x 400.
    window->Size = {1200, 800};
    window->LayoutTree();
    EXPECT_EQ((RPoint{plugin->editorWidth, plugin->editorHeight}), (RPoint{600, 400}));
    // The style is a local of this test, so the window must not go on pointing to it.
    window->Style = nullptr;
    ASSERT_EQ(Build(R"(Background="landscape")", ""), "");
    // A new product has no recorded size, so the opening size applies: 600 x 400 at 100 %, times
    // the display scale of 2.
    EXPECT_EQ(window->Size, (RPoint{1200, 800}));
    // Reset here and not left to the guard, so that the portrait build already runs with the
    // default service.
    RWindows::Get().SetWindowService(nullptr);

    ASSERT_EQ(Build(R"(Background="portrait")", ""), "");
    // With an upright background the height is the limit: 600 * 800 / 1200 = 400 for the width.
    EXPECT_EQ(window->ConstrainSize(600, 600), (RPoint{400, 600}));
}

// The saved size has to be set between making the product and making the window, which is why this
// test does not use Build. The square 900 x 900 keeps its width, and the height becomes 900 * 800
// / 1200 = 600.
TEST_F(EditorBuilder, ASavedSizeIsFittedToTheBackgroundOnTheFirstBuild)
{
    MakeProduct(R"(Background="landscape")", "");
    plugin->editorWidth = 900;
    plugin->editorHeight = 900;
    // Held in a local, so the window is gone before TearDown destroys the product.
    std::unique_ptr<RPluginEditorWindow> made = plugin->CreateEditorWindow(&root, RString("Cadmira"));
    RControl& control = made->GetWindowControl();
    EXPECT_EQ(control.Size, (RPoint{900, 600}));
    // The fitted size replaces the saved one in the product.
    EXPECT_EQ((RPoint{plugin->editorWidth, plugin->editorHeight}), (RPoint{900, 600}));
}

// The hook sets modes on the multi-parameters, and the test then checks that the controls took
// them over: points and labels of the pad, the links between neighbouring knobs, the trigger
// switch, and the shared menu value.
TEST_F(EditorBuilder, TheTypesBindWhatTheirMultiParametersAsk)
{
    const std::string children = R"(
      <control type="xypad" target="1" target2="2" image="slider" size="200,200"/>
      <control target="3" image="knob_small"/>
      <control target="4" image="knob_small" followprevctrl="1"/>
      <control type="switch" target="5" image="bpAIR" count="2"/>
      <control type="menu" target="6" image="a" size="100,24"/>
      <control type="menu" target="6" image="a" size="100,24"/>)";
    ASSERT_EQ(Build(R"(Background="landscape")", children,
                    [&] {
                        // Five banks, the second named; a trigger; a meter shown falling.
                        Multi(1).mode = RMultiParameter::kBanks;
                        // The bank count decides how many points the pad shows.
                        Multi(1).SetBankCount(5);
                        Multi(1).XYPad4Banks = true;
                        Multi(1).bankNames.Set(1, RString("Warm"));
                        Multi(5).mode = RMultiParameter::kTrigger;
                        Multi(4).GUIEditorMode = 27;
                    }),
              "");
    ASSERT_EQ(window->PlacedControls.size(), 6u);
    auto* pad = dynamic_cast<RImageXYPad*>(window->PlacedControls[0].control);
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(pad->GetPointCount(), 5);
    // A bank without a name is labelled with the letter of its index. The name at index 1 takes
    // the place of B, and the letters after it do not shift.
    const char* labels[] = {"A", "Warm", "C", "D", "E"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(pad->pointLabels[size_t(i)]->text.ToUTF8String(), labels[i]) << i;

    auto* first = dynamic_cast<RImageKnob*>(window->PlacedControls[1].control);
    auto* second = dynamic_cast<RImageKnob*>(window->PlacedControls[2].control);
    ASSERT_TRUE(first && second);
    // followprevctrl links the two knobs in both directions.
    EXPECT_EQ(first->nextControl, second);
    EXPECT_EQ(second->previousControl, first);
    // The inversion belongs to multi-parameter 4, which has editor mode 27; the knob before it, on
    // number 3, stays as it was.
    EXPECT_TRUE(second->fillerInverted);
    EXPECT_FALSE(first->fillerInverted);
    EXPECT_EQ(window->PlacedControls[1].zoom, &first->scale);

    // The trigger switch presses its multi-parameter: the press sets it to 1 and starts its ramp.
    auto* trigger = dynamic_cast<RImageSwitch*>(window->PlacedControls[3].control);
    ASSERT_NE(trigger, nullptr);
    EXPECT_TRUE(trigger->trigger);
    RControlPayload payload;
    payload.control = trigger;
    // Fires the switch's event directly, without a mouse.
    trigger->onEvent.ExecuteImmediately(payload);
    EXPECT_DOUBLE_EQ(Multi(5).valueParameter.GetParameterValue(), 1.0);
    EXPECT_TRUE(Multi(5).ramping);
    EXPECT_EQ(Multi(3).boundControls.size(), 1u);

    // Two selectors of one multi-parameter share its menu value, made by the first.
    EXPECT_NE(Multi(6).selectorBinding, nullptr);
    EXPECT_EQ(window->OwnedValues.size(), 1u);
    EXPECT_EQ(Multi(6).boundControls.size(), 2u);
}

// The cases fit a comparison that ignores case and stops at the shorter of the two names. "R" and
// "rea" match as beginnings of "Reason" and "REASON 12" matches over its first six letters, while
// "Reaper" differs at the fourth letter and "Rx" at the second. An empty name has nothing to
// differ in and needs its own rule.
TEST(PluginWindow, OnlyANameThatBeginsLikeReasonTurnsKeyboardInputOff)
{
    struct Case {
        const char* name;
        bool refuses;
    };
    const Case cases[] = {{"Reason", true},
                          {"REASON 12", true},
                          {"rea", true},
                          {"R", true},
                          {"Reaper", false},
                          {"Rx", false},
                          {"Bitwig", false},
                          // An empty name says nothing of the host.
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsKeyboardRefusingHost(RString(c.name)), c.refuses);
    }
}

// Each case builds a tuner for source 3 and checks slot 2. Giving notes turns the poly view on
// without a polytuner attribute; without notes, polytuner decides.
TEST_F(EditorBuilder, ATunerElementFillsTheSlotOfItsSourceWithItsNotesAndView)
{
    struct Case {
        const char* attributes;
        std::array<int32_t, 8> notes;
        bool polyView;
    };
    const Case cases[] = {
        // The first six of eight entries go to slots 0 to 5; slots 6 and 7 keep their notes.
        {R"(notes="30, 31,32,33,34,35,36,37")", {30, 31, 32, 33, 34, 35, 64, -1}, true},
        {R"(notes="28,-1")", {28, -1, 45, 50, 55, 59, 64, -1}, true},
        {R"(polytuner="1")", RTunerSettings::kDefaultNotes, true},
        {R"(polytuner="0")", RTunerSettings::kDefaultNotes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_EQ(Build(R"(Background="landscape")",
                        std::string(R"(<control type="tuner" source="3" pos="10,20" size="300,100" )") +
                            c.attributes + "/>"),
                  "");
        RProductDisplays& displays = plugin->Definition().displays;
        auto* tuner = dynamic_cast<RProductTuner*>(displays.tuners[2].get());
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(displays.tuners[0], nullptr);
        EXPECT_EQ(tuner->Settings.Notes, c.notes);
        ASSERT_NE(tuner->Display, nullptr);
        // The option is a negative one: the poly view is shown when the bit is clear.
        EXPECT_EQ((tuner->Display->Options & RTunerDisplay::kNoPolyView) == 0, c.polyView);
        // Masking both bits and comparing with one checks two things at once: kOwnFonts is set and
        // kColumns is not.
        EXPECT_EQ(tuner->Display->Options & (RTunerDisplay::kColumns | RTunerDisplay::kOwnFonts),
                  RTunerDisplay::kOwnFonts);
        EXPECT_EQ(tuner->Display->ControlType, 1);
        // Placed without a zoom pair, and both analysers sized for the plug-in's rate.
        ASSERT_EQ(window->PlacedControls.size(), 1u);
        EXPECT_EQ(window->PlacedControls[0].control, tuner->Display);
        EXPECT_EQ(window->PlacedControls[0].zoom, nullptr);
        EXPECT_GT(tuner->Tuner.GetSampleRate(), 0.0);
        EXPECT_GT(tuner->PolyTuner.sampleRate, 0.0);
        EXPECT_TRUE(displays.enabled);
        // Note 69 is 440 Hz and twelve notes make an octave, so 30 gives 440 * 2^(-39/12), about
        // 46.25 Hz. A negative note has no pitch to compare with, so the tolerance becomes wide
        // enough to accept practically any result.
        EXPECT_NEAR(tuner->PolyTuner.GetStringFrequency(0), 440.0 * std::pow(2.0, (c.notes[0] - 69) / 12.0),
                    c.notes[0] < 0 ? 1e9 : 1e-6);
    }
    EXPECT_EQ(Build(R"(Background="landscape")", R"(<control type="tuner" source="17"/>)"),
              "Error loading control  of type tuner.\n\nError: Tuner has invalid source.");
}

// The two meters differ in how they are set up: the first multi-parameter has the meter mode, the
// second has editor mode 27. The latter selects the history at index 1 and a curve drawn
// downwards; the former uses index 0 and draws upwards.
TEST_F(EditorBuilder, AMeterShowsTheHistoryOfItsEditorModeInItsColours)
{
    ASSERT_EQ(
        Build(
            R"(Background="landscape")",
            R"(<control type="meter" target="1" pos="5,6" size="64,32" color1="FF0000FF" color2="00FF0080" linesize="2"/>
      <control type="meter" target="2" size="10;20"/>)",
            [&] {
                Multi(1).mode = RMultiParameter::kMeter;
                Multi(2).GUIEditorMode = 27;
            }),
        "");
    ASSERT_EQ(window->PlacedControls.size(), 2u);
    auto* first = dynamic_cast<RCurveDisplay*>(window->PlacedControls[0].control);
    auto* second = dynamic_cast<RCurveDisplay*>(window->PlacedControls[1].control);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->History, &Multi(1).meterHistories[0]);
    EXPECT_EQ(second->History, &Multi(2).meterHistories[1]);
    EXPECT_FALSE(first->Downwards);
    EXPECT_TRUE(second->Downwards);
    EXPECT_EQ(first->LineSize, 2);
    EXPECT_EQ(Multi(1).meterHistories[0].colors[0], RColor::FromRGB(255, 0, 0, 255));
    // The colour texts are red, green, blue, alpha in hexadecimal, so the 80 at the end of
    // "00FF0080" is an alpha of 128.
    EXPECT_EQ(Multi(1).meterHistories[0].colors[1], RColor::FromRGB(0, 255, 0, 128));
    // The second element gives no colours; its second colour is then opaque black.
    EXPECT_EQ(Multi(2).meterHistories[1].colors[1], RColor::FromRGB(0, 0, 0, 255));
    const RPlacedControl& placed = window->PlacedControls[0];
    // Inclusive edges again: 5 + 64 - 1 = 68 and 6 + 32 - 1 = 37.
    EXPECT_EQ((RRect{placed.left, placed.top, placed.right, placed.bottom}), (RRect{5, 6, 68, 37}));
    EXPECT_EQ(placed.zoom, nullptr);
    EXPECT_EQ(Multi(1).boundControls.size(), 1u);

    // Each tick pushes the value; the newest is read first.
    Multi(1).valueParameter.SetNormalizedValue(0.25);
    // Sample is called by hand in place of the timer's tick, so the test decides which value each
    // entry holds.
    first->Sample();
    Multi(1).valueParameter.SetNormalizedValue(0.75);
    first->Sample();
    EXPECT_EQ(Multi(1).meterHistories[0].GetCount(), 2);
    EXPECT_FLOAT_EQ(Multi(1).meterHistories[0].Get(0), 0.75f);
    EXPECT_FLOAT_EQ(Multi(1).meterHistories[0].Get(1), 0.25f);

    EXPECT_EQ(Build(R"(Background="landscape")", R"(<control type="meter" target="1"/>)"),
              "Error loading control 1 of type meter.\n\nError: Could not find required attribute (size).");
}

// Some of these settings come from the multi-parameter and some from the element, and
// multi-parameter 6 serves two controls at once: as the on/off value of the order's second item
// and as the pad's first target.
TEST_F(EditorBuilder, StepsDocumentationEnablesAndRatioPowerComeFromTheMultiParameters)
{
    ASSERT_EQ(Build(R"(Background="landscape")", R"(
      <control target="1" image="knob_small"/>
      <control target="2" image="knob_small"/>
      <control target="3" image="knob_small" ShowHelp="0"/>
      <control type="order" target="4" image="order" count="3" size="96,360" enableparams="5;6,7"/>
      <control type="xypad" target="6" target2="7" image="slider" size="200,200"/>)",
                    [&] {
                        Multi(1).mode = RMultiParameter::kSwitch;
                        Multi(2).GenerateDoc = false;
                        Multi(6).mode = RMultiParameter::kBanks;
                        Multi(6).SetBankCount(5);
                        Multi(6).XYPad4Banks = true;
                        Multi(6).XYRatioPower = 1.5;
                    }),
              "");
    ASSERT_EQ(window->PlacedControls.size(), 5u);
    auto* switchKnob = dynamic_cast<RImageKnob*>(window->PlacedControls[0].control);
    auto* plainKnob = dynamic_cast<RImageKnob*>(window->PlacedControls[1].control);
    ASSERT_TRUE(switchKnob && plainKnob);
    // A switch steps once per 500 movement units; a continuous value drags continuously.
    EXPECT_EQ(switchKnob->stepDivisor, 500);
    EXPECT_EQ(plainKnob->stepDivisor, 1);
    // A control is documented by default. It drops out either through GenerateDoc on its
    // multi-parameter, as knob 2 does, or through ShowHelp="0" on the element, as knob 3 does with
    // its multi-parameter unchanged.
    EXPECT_TRUE(switchKnob->Has(RControl::InDocumentation));
    EXPECT_FALSE(plainKnob->Has(RControl::InDocumentation));
    EXPECT_FALSE(window->PlacedControls[2].control->Has(RControl::InDocumentation));

    auto* order = dynamic_cast<RImageOrderControl*>(window->PlacedControls[3].control);
    ASSERT_NE(order, nullptr);
    // "5;6,7" mixes both separators and still gives three entries, matching the count.
    ASSERT_EQ(order->elementParameters.size(), 3u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(order->elementParameters[size_t(i)], &Multi(5 + i).valueParameter) << i;
    // Item 1 follows multi-parameter 6.
    Multi(6).valueParameter.SetNormalizedValue(0.0);
    EXPECT_FALSE(order->IsElementOn(1));
    Multi(6).valueParameter.SetNormalizedValue(1.0);
    EXPECT_TRUE(order->IsElementOn(1));

    auto* pad = dynamic_cast<RImageXYPad*>(window->PlacedControls[4].control);
    ASSERT_NE(pad, nullptr);
    // The pad holds the address of the value, not a copy, so a later change of XYRatioPower
    // reaches it without a rebuild.
    EXPECT_EQ(pad->exponent, &Multi(6).XYRatioPower);
}

// Bypass and group react differently: bypass takes the control out of view, while a group that is
// switched off leaves its controls visible in the layout but not enabled. Both act when the
// pending events are run, not at the moment of the change.
TEST_F(EditorBuilder, BypassHidesItsControlsAndATitleButtonSwitchesItsGroup)
{
    ASSERT_EQ(Build(R"(Background="landscape")", R"(
      <control target="1" image="knob_small" hideonbypass="1"/>
      <control type="switch" target="2" image="bpAIR" count="2"/>
      <control target="3" image="knob_small"/>)",
                    [&] {
                        Multi(2).Name = RString("Air");
                        // With this editor mode multi-parameter 2 becomes the header of a group.
                        // Number 3 joins without any setting of its own, as the groupHeader check
                        // below shows.
                        Multi(2).GUIEditorMode = 17;
                        Multi(2).valueParameter.SetNormalizedValue(1.0);
                    }),
              "");
    RControl& hidden = *window->PlacedControls[0].control;
    RControl& grouped = *window->PlacedControls[2].control;
    ASSERT_EQ(Multi(3).groupHeader, &Multi(2));
    // The starting states are checked first, so that the later expectations prove a change.
    EXPECT_TRUE(hidden.IsVisible());
    EXPECT_TRUE(grouped.IsEnabledFlag());

    // The changes arrive as pending events, as from the host or the audio thread.
    plugin->SetBypass(true);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_FALSE(hidden.IsVisible());
    plugin->SetBypass(false);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_TRUE(hidden.IsVisible());

    Multi(2).valueParameter.SetNormalizedValue(0.0);
    // The change is queued explicitly, so that draining the sender delivers it to the controls.
    Multi(2).valueParameter.QueuePendingChange();
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_FALSE(grouped.IsEnabledFlag());
}

// An action name as target comes before the type: "dial" makes nothing with a numeric target, yet
// with "Undo" it becomes a button. The names are matched regardless of case.
TEST_F(EditorBuilder, ActionTargetsMakeButtonsOfAnyTypeAndNoneWithoutTheMenu)
{
    const std::string children = R"(<control target="undo" pos="1,1" size="8,8"/>
        <control type="dial" target="Undo" pos="2,2" size="8,8"/><control type="switch" target="frob" pos="3,3" size="8,8"/>)";
    ASSERT_EQ(Build(R"(Background="landscape")", children), "");
    ASSERT_EQ(window->PlacedControls.size(), 3u);
    // "frob" is neither a number nor a known action. It still makes a switch, but nothing
    // subscribes to its click.
    const int32_t subscribers[] = {1, 1, 0};
    for (size_t i = 0; i < 3; ++i) {
        RControl* button = window->PlacedControls[i].control;
        ASSERT_NE(dynamic_cast<RImageSwitch*>(button), nullptr) << i;
        EXPECT_EQ(button->ClickEvent.GetSubscriberCount(), subscribers[i]) << i;
    }
    // A window without the main menu makes no action buttons.
    window.reset();
    // Just the definition is filled in; the other members keep their defaults, which leaves the
    // window without a main menu.
    RProductEditorSource source;
    source.definition = &plugin->Definition();
    // Created directly and not through the product, so the build is started by hand on the next
    // line. As a local it is destroyed before TearDown removes the product.
    RProductWindow bare(&root, RString("Bare"), *plugin, source, true);
    bare.BuildProductEditor();
    EXPECT_TRUE(bare.PlacedControls.empty());
    EXPECT_EQ(bare.RightClickEvent.GetSubscriberCount(), 0);
}

// "~" is no action: a value label after a knob shows that knob's multi-parameter and follows it;
// a picture with it is bound to nothing; after an element without a multi-parameter it makes
// nothing.
TEST_F(EditorBuilder, ATildeTargetTakesTheMultiParameterOfTheElementBefore)
{
    const std::string children = R"(
      <control target="3" pos="10,20" image="knob_small"/>
      <control target="~" followprevctrl="1" pos="0,40" size="96,44" static="1" unitsinside="1" unitsinsidewhendragging="1"/>
      <control target="~" type="image" pos="5,5" image="meterbg"/>
      <control target="undo" pos="1,1" image="undo"/>
      <control target="~" followprevctrl="1" pos="0,0" size="96,44" unitsinside="1"/>
      <control target="4" type="image" pos="0,0" image="symbolDOVI_lossless"/>)";
    ASSERT_EQ(Build(R"(Background="landscape")", children), "");
    // Six elements make five controls. The missing one is the "~" after the undo button, since an
    // action button has no multi-parameter to hand on.
    ASSERT_EQ(window->PlacedControls.size(), 5u);
    auto* knob = dynamic_cast<RImageKnob*>(window->PlacedControls[0].control);
    auto* label = dynamic_cast<RImageKnob*>(window->PlacedControls[1].control);
    ASSERT_TRUE(knob && label);
    EXPECT_EQ(dynamic_cast<RImageSwitch*>(label), nullptr);  // not an action button
    // The label uses the same value object as the knob, so both show one value without being
    // synchronized.
    EXPECT_EQ(label->value, Multi(3).valueParameter.GetValueObject());
    EXPECT_EQ(label->previousControl, knob);
    EXPECT_EQ(knob->nextControl, label);
    EXPECT_TRUE(label->unitsInside && label->unitsInsideWhenDragging);
    EXPECT_EQ(label->Position, (RPoint{0, 40}));
    EXPECT_EQ(label->Size, (RPoint{96, 44}));
    EXPECT_EQ(window->PlacedControls[1].left, 0);
    // 40 + 44 - 1 = 83, with the bottom edge inclusive.
    EXPECT_EQ(window->PlacedControls[1].bottom, 83);

    auto* meter = dynamic_cast<RImagePicture*>(window->PlacedControls[2].control);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->value, nullptr);
    // The undo button's two frames of 48 come from the strip its image records.
    auto* undo = dynamic_cast<RImageSwitch*>(window->PlacedControls[3].control);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->frameCount, 2);
    EXPECT_EQ(undo->Size, (RPoint{72, 48}));
    // The element picture: one frame of 624 x 624 of 21, following multi-parameter 4.
    auto* picture = dynamic_cast<RImagePicture*>(window->PlacedControls[4].control);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->frameCount, 21);
    // The element has no size attribute, so the control takes the size of one frame.
    EXPECT_EQ(picture->Size, (RPoint{624, 624}));
    Multi(4).valueParameter.SetNormalizedValue(0.0);
    EXPECT_EQ(picture->GetShownFrame(), 0);
    Multi(4).valueParameter.SetNormalizedValue(1.0);
    // The frame is the value times the last index: 1.0 * 20 = 20, and 0.5 * 20 = 10 below.
    // Multiplying by the count of 21 would run past the last frame at full value.
    EXPECT_EQ(picture->GetShownFrame(), 20);
    Multi(4).valueParameter.SetNormalizedValue(0.5);
    EXPECT_EQ(picture->GetShownFrame(), 10);
}
