// The element creators: one layout description that uses every element keyword builds its tree,
// the presets that tell the keywords apart, where placements put their children, and the control
// structure file of the built tree read back with Python's xml.etree.

#include "gui/editors/REnvelopeEditor.h"
#include "gui/layout/RElementCreators.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../window/RPaintedWindowFixture.h"
#include "gui/controls/RColorEditor.h"
#include "gui/controls/RColorSelectButton.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RScrollBar.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"

namespace {

using RTest::Xml;

// Depth-first search that tests the control itself before its children, in child order. With
// duplicate ids the first one met wins; null means that neither the control nor its descendants
// have the id.
RControl* Find(RControl* from, const char* id)
{
    if (from->Id == RString(id))
        return from;
    for (RControl* child : from->Children)
        if (RControl* found = Find(child, id))
            return found;
    return nullptr;
}

// Every element keyword once: the ten placements at the top level, each control keyword as an
// element whose id is its keyword.
const char* const kDescription = R"(<window>
  <top><static id="static" caption="Gain"/><label id="label" caption="Gain"/></top>
  <grid><static id="gridstatic" caption="A"/><knob id="gridknob"/></grid>
  <left><control id="client" clientlayout="1"/><panel id="panel"/></left>
  <right><display id="display"/><editor id="editor"/></right>
  <bottom><container id="container"/><multilinestatic id="multilinestatic"/></bottom>
  <corner><button id="button" target="corner0"/></corner>
  <occupyborder x1="2"><repeaterbutton id="repeaterbutton"/></occupyborder>
  <overlay><checkbox id="checkbox"/></overlay>
  <horizontal>
    <comboedit id="comboedit"/><edit id="edit"/><multilineedit id="multilineedit"/><tabset id="tabset"/>
    <listbox id="listbox"/><treecontrol id="treecontrol"/><menubar id="menubar"/>
    <progressbar id="progressbar"/><scrollbar id="scrollbar"/>
  </horizontal>
  <vertical>
    <control id="control"/><tracker id="tracker"/><vtracker id="vtracker"/><rotator id="rotator"/><knob id="knob"/>
    <valuebutton id="valuebutton"/><zoomer id="zoomer"/><splitter id="splitter"/><switcher id="switcher"/>
    <selector id="selector"/><directorytree id="directorytree"/><coloreditor id="coloreditor"/>
    <colorselectbutton id="colorselectbutton"/><filelistbox id="filelistbox"/>
    <fileselector id="fileselector"/><grapheditor id="grapheditor"/>
    <signalgeneratoreditor id="signalgeneratoreditor"/><vector2deditor id="vector2deditor"/>
  </vertical>
</window>)";

// Builds a description into the base fixture's window and looks up the resulting controls by id.
// Build has to run before Get, which searches the window's tree.
struct CreatorsFixture : RTest::RPaintedWindowFixture {
    void Build(const char* description = kDescription)
    {
        window->Size = {900, 700};
        element = Xml(description);
        window->ApplyLayoutElement(*element);
    }
    // A missing id is recorded as a failure and gives null. A control of another class also gives
    // null, but without a failure of its own, so tests that ask for a derived class check the
    // pointer before using it. EXPECT is used because gtest's fatal ASSERT only works in functions
    // returning void.
    template <typename T = RControl>
    T* Get(const char* id)
    {
        RControl* found = Find(window, id);
        EXPECT_NE(found, nullptr) << id;
        return dynamic_cast<T*>(found);
    }
    // Held by the fixture so that the parsed tree outlives Build; another Build replaces it.
    std::unique_ptr<RXmlElement> element;
};

TEST_F(CreatorsFixture, EveryKeywordBuildsWhatItNames)
{
    Build();
    EXPECT_EQ(window->Layouts.size(), 10u) << "one layout per placement";
    int32_t controls = 0;
    // The ids in the description equal their keywords, so the registry's list doubles as the list
    // of ids. A keyword without a control is skipped here and shows up only in the count. Parent
    // is the window even for controls written inside a placement element.
    for (const char* keyword : RLayoutRegistry::kElementKeywords) {
        if (RControl* control = Find(window, keyword)) {
            ++controls;
            EXPECT_EQ(control->Parent, window) << keyword;
        }
    }
    // The description has 40 controls, but "gridstatic", "gridknob" and "client" are not keywords,
    // which leaves 37. A keyword added to both the registry and the description raises this
    // number.
    EXPECT_EQ(controls, 37);
    // Some keywords share a type: static and label are both 7, and edit, comboedit and
    // multilineedit are all 17. The type alone cannot tell those apart, so the checks further down
    // compare their presets.
    const struct {
        const char* id;
        int32_t type;
    } types[] = {{"panel", 3},     {"display", 5},      {"editor", 6},     {"container", 0},
                 {"static", 7},    {"label", 7},        {"edit", 17},      {"tabset", 22},
                 {"menubar", 24},  {"progressbar", 21}, {"scrollbar", 16}, {"tracker", 11},
                 {"vtracker", 12}, {"rotator", 13},     {"knob", 14},      {"valuebutton", 19},
                 {"zoomer", 0},    {"splitter", 1},     {"comboedit", 17}, {"multilineedit", 17}};
    for (const auto& t : types)
        EXPECT_EQ(Get(t.id)->ControlType, t.type) << t.id;

    // Static and label.
    style.metrics[7] = 9;
    auto* text = Get<RStaticText>("static");
    auto* label = Get<RLabel>("label");
    ASSERT_TRUE(text && label);
    EXPECT_EQ(text->LayoutPlacement, 1);
    EXPECT_EQ(label->LayoutPlacement, 1);
    EXPECT_EQ(text->LayoutRatio, (RPoint{0, 100}));
    EXPECT_EQ(label->LayoutRatio, (RPoint{0, 0}));
    EXPECT_FALSE(text->Has(RControl::UpperCase));
    // Both elements have the caption "Gain", so their text widths cancel out and only the style
    // metric set to 9 above remains: if the static measured 24, the label would have to measure
    // 33.
    int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    text->GetContentMinimalSize(w1, h1);
    label->GetContentMinimalSize(w2, h2);
    EXPECT_EQ(w2, w1 + 9) << "the label adds the style's label width";

    // "grapheditor": the envelope panel, enabled, over its own envelope, the line from 0 to 1.
    auto* graph = Get<REnvelopeEditor>("grapheditor");
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->IsEnabledFlag());
    REnvelope* own = graph->Layer.GetEnvelope();
    // Fatal, because the checks below read the points at index 0 and 1.
    ASSERT_EQ(own->GetPointCount(), 2);
    EXPECT_EQ(own->GetPoint(0).Y, 0.0);
    EXPECT_EQ(own->GetPoint(1).Y, 1.0);
    EXPECT_EQ(own->GetPoint(1).X, 1.0);

    EXPECT_EQ(Get("rotator")->FontNumber, 4);
    EXPECT_EQ(Get("knob")->FontNumber, 0);
    // Both keywords build an RKnob. What separates them is the preset: font number 4 against 0
    // here, and ControlType 13 against 14 in the table above.
    ASSERT_TRUE(Get<RKnob>("rotator") && Get<RKnob>("knob"));

    auto* slider = Get<RVTracker>("vtracker");
    auto* value = Get<RValueButton>("valuebutton");
    ASSERT_TRUE(slider && value);
    EXPECT_EQ(slider->LayoutRatio.x, 0);
    EXPECT_EQ(value->LayoutRatio.y, 0);
    EXPECT_EQ(slider->MinimalClientSize.y, 80);
    EXPECT_EQ(value->contentOpacity, 180);
    // The opacity of 180 has to come from the valuebutton preset alone; if it were a default
    // common to the controls, the tracker would show it as well.
    EXPECT_NE(slider->contentOpacity, 180);

    // One class serves both keywords, so the vertical ratio, the minimal line count and the
    // resizability carry the difference between a multi-line and a single-line edit.
    auto* lines = Get<REdit>("multilineedit");
    auto* field = Get<REdit>("edit");
    ASSERT_TRUE(lines && field);
    EXPECT_EQ(lines->LayoutRatio.y, 100);
    EXPECT_EQ(lines->minimalLines, 5);
    EXPECT_EQ(lines->GetResizability(), 3);
    EXPECT_EQ(field->LayoutRatio.y, 0);
    EXPECT_EQ(field->GetResizability(), 1);
    EXPECT_NE(field->keyboardButton, nullptr);

    auto* bar = Get<RScrollBar>("scrollbar");
    ASSERT_TRUE(bar);
    // The description gives the scroll bar no attribute but its id, so the vertical direction is
    // the keyword's default, and the ratio of 0 across and 100 down goes with it.
    EXPECT_FALSE(bar->IsHorizontal());
    EXPECT_EQ(bar->LayoutRatio, (RPoint{0, 100}));
}

TEST_F(CreatorsFixture, PlacementsPutTheirChildrenWhereTheyBelong)
{
    Build();
    // Layouts are indexed in the order of the description: 0 top, 1 grid, 2 left, 3 right, 4
    // bottom, 5 corner, 6 occupyborder, 7 overlay, 8 horizontal, 9 vertical. Moving a placement in
    // kDescription shifts the indices used in this test.
    auto* grid = dynamic_cast<RGridLayout*>(window->Layouts[1]);
    ASSERT_NE(grid, nullptr);
    // Without a columns attribute the grid has one column, so its two children make two rows.
    // GetCell takes the row first: the knob, second in the description, is at (1, 0).
    EXPECT_EQ(grid->GetColumns(), 1);
    ASSERT_EQ(grid->GetRowCount(), 2);
    EXPECT_EQ(grid->GetCell(0, 0), Find(window, "gridstatic"));
    EXPECT_EQ(grid->GetCell(1, 0), Find(window, "gridknob"));

    // clientlayout="1" makes the control the window's client and keeps it out of the items of the
    // left layout it was written in, which leaves just the panel there.
    RControl* client = Get("client");
    EXPECT_EQ(window->ClientControl, client);
    EXPECT_EQ(window->Layouts[2]->GetItems(), (std::vector<RControl*>{Get("panel")}));

    auto* border = dynamic_cast<ROccupyBorderLayout*>(window->Layouts[6]);
    ASSERT_NE(border, nullptr);
    EXPECT_TRUE(border->GetItems().empty());
    EXPECT_EQ(Get("repeaterbutton")->PlacingLayout, nullptr) << "created on the parent, not placed";
    // The element sets only x1="2", which arrives as the left border; the top, not given, stays 0.
    EXPECT_EQ(border->left, 2);
    EXPECT_EQ(border->top, 0);

    EXPECT_TRUE(dynamic_cast<ROverlayLayout*>(window->Layouts[7])->measureHidden);
    // target="corner0" in the description selects corner index 0.
    EXPECT_EQ(dynamic_cast<RCornerLayout*>(window->Layouts[5])->GetCorner(0), Get("button"));
}

TEST_F(CreatorsFixture, ColorSelectButtonKeepsTheColourOnlyWhenOkEndsItsWindow)
{
    Build(R"(<window><colorselectbutton id="color"/></window>)");
    auto* button = Get<RLayoutColorSelectButton>("color");
    ASSERT_NE(button, nullptr);
    const RColor before = RColor::FromRGB(10, 20, 30);
    const RColor chosen = RColor::FromRGB(200, 100, 50);
    struct Counter : REventReceiver {
        int32_t changes = 0;
        void OnChange(const RControlPayload&) { ++changes; }
    } counter;
    button->ChangeEvent.Connect(&counter, &Counter::OnChange);
    // Result 1 keeps the chosen colour; 2 and 0 both bring back the earlier one.
    const struct {
        int32_t result;
        RColor expected;
    } endings[] = {{1, chosen}, {2, before}, {0, before}};
    for (const auto& end : endings) {
        SCOPED_TRACE(end.result);
        button->Color = before;
        std::unique_ptr<RControl> colorWindow = button->MakeColorWindow();
        // The window is the editor itself, so its window state is kept under "ColorEditor".
        EXPECT_EQ(colorWindow->Id.ToUTF8String(), "ColorEditor");
        auto* editor = dynamic_cast<RColorEditor*>(colorWindow.get());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Color, before);
        editor->Color = chosen;
        editor->ExecuteOnChange();
        EXPECT_EQ(button->Color, chosen) << "the editor's changes show at once";
        // The earlier colour has to be passed in, because the button already holds the chosen one
        // by now and could not restore it from its own Color.
        button->FinishColorWindow(end.result, before);
        EXPECT_EQ(button->Color, end.expected);
    }
    // Three passes give three changes in total, so an extra event from restoring the colour or
    // from assigning Color directly would push the count past 3. It is read before the Click
    // below, which is therefore not counted.
    EXPECT_EQ(counter.changes, 3);
    // Without a screen the window ends at once without "Ok".
    button->Color = before;
    button->Click({0, 0});
    EXPECT_EQ(button->Color, before);
}

// ---- The control structure file

const char* const kReader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def find(node, id):
    if node.get('ID') == id:
        return node
    for child in node.findall('control'):
        hit = find(child, id)
        if hit is not None:
            return hit
for id in sys.argv[2:]:
    node = find(root, id)
    print(id, ' '.join(node.keys()))
    print(id, ' '.join(node.get(k) for k in node.keys()))
    # The writer puts a value on its own indented line: only that framing is taken off.
    print(id, '|'.join((layout.text or '').strip('\n\t') for layout in node.findall('layout')))
)";

TEST_F(CreatorsFixture, StructureFileListsTheTreeInTheDocumentedOrder)
{
    R_REQUIRE_PYTHON("xml");
    Build(R"(<window id="Main">
      <left><control id="a"/><control id="b"/></left>
      <control id="parent"><control id="hidden" visible="0"/></control>
      <control id="outside" posx="-5" posy="10"/>
      <control id="folded"/>
    </window>)");
    window->Id = RString("Main");
    RControl* folded = Get("folded");
    folded->Size = {200, 40};
    folded->CollapsedSize = {120, 18};
    folded->Set(RControl::Collapsable, true);
    folded->SetCollapsed(true);
    RControl* outside = Get("outside");
    outside->Position = {-5, 10};
    RControl* parent = Get("parent");
    // The parent is made visible, so the VisibleControl entry expected for "hidden" comes from
    // that control's own visible="0" and not from its parent.
    parent->Size = {50, 50};
    parent->Set(RControl::Visible, true);
    Get("hidden")->Size = {10, 10};

    const RString path = window->StoreControlStructure();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_NE(path.ToUTF8String().find("!temp"), std::string::npos);
    const RTest::RToolResult read =
        RTest::RunPython(kReader, {path.ToUTF8String(), "Main", "hidden", "folded", "outside"});
    // The reader stops with a Python error when an id is not in the file, so a control missing
    // from the structure fails here, with the error text shown.
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    std::istringstream lines(read.output);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line);
    // The reader prints three lines per id: attribute names, attribute values, layout items. Four
    // ids give 12 lines: Main is at 0 to 2, hidden at 3 to 5, folded at 6 to 8 and outside at 9 to
    // 11.
    ASSERT_EQ(got.size(), 12u) << read.output;
    // A plain control has no resizable axis: both flags are written, after the others.
    EXPECT_EQ(got[0], "Main ID SUBCONTROLS ResizableX ResizableY Pos MinSize Size TotalPos LayoutRatio");
    // Each item is followed by a comma and a space, the last one too, and the reader strips only
    // newlines and tabs. The controls outside the left placement belong to no layout and are not
    // listed.
    EXPECT_EQ(got[2], "Main a, b, ");
    EXPECT_EQ(got[3],
              "hidden ID SUBCONTROLS Visible VisibleControl ResizableX ResizableY Pos MinSize Size TotalPos "
              "LayoutRatio");
    // The 18 characters cover the printed id, the ID value, SUBCONTROLS 0 for a control without
    // children, and Visible 0. The values after that are left unchecked.
    EXPECT_EQ(got[4].substr(0, 18), "hidden hidden 0 0 ") << got[4];
    EXPECT_EQ(got[5], "hidden ") << "a control without layouts has none";
    EXPECT_NE(got[6].find("Collapsed"), std::string::npos) << got[6];
    // A collapsed control keeps the width of its Size, 200, and takes the height of its
    // CollapsedSize, 18; the collapsed width of 120 is not used here. The spaces around the value
    // stop a match inside a longer number such as 1200,18.
    EXPECT_NE(got[7].find(" 200,18 "), std::string::npos) << got[7];
    // The negative coordinate is written as it is, not clamped to 0.
    EXPECT_NE(got[10].find(" -5,10 "), std::string::npos) << got[10];
    EXPECT_EQ(got[9].find("VisibleControl"), std::string::npos) << "its own flag is set" << got[9];
}

TEST_F(CreatorsFixture, AStructureFileThatCannotBeWrittenReachesTheErrorDialog)
{
    Build(R"(<window/>)");
    window->Id = RString("Main");
    // The first write has to succeed: it shows which folder the structure files go to, and the
    // count of one error below relies on it having reported none.
    const RString first = window->StoreControlStructure();
    ASSERT_FALSE(first.IsEmpty());
    const std::filesystem::path folder = std::filesystem::path(first.ToUTF8String()).parent_path();
    std::filesystem::remove_all(folder);
    // A regular file under the folder's name makes it impossible to create anything below that
    // path, whatever rights the test runs with. The temporary stream closes at the end of this
    // statement, so the file is in place before the next write.
    std::ofstream(folder.string()) << "a file where the folder was";
    EXPECT_TRUE(window->StoreControlStructure().IsEmpty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(RWindows::Get().GetCursorOverride(), -1) << "the busy cursor is cleared";
    // Removes the blocking file, so that a later write can create the folder again.
    std::filesystem::remove(folder);
}

}  // namespace
