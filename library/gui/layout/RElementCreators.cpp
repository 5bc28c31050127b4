// The creators of the 47 element keywords: one row per keyword, saying what it builds. Placement
// keywords add a layout to the parent and build the element's children on that parent, each
// handed to the new layout; control keywords build one child control, preset it, let it apply the
// element and, when asked, hand it to the parent's newest layout.
//
// Keywords whose classes come with later parts of the toolkit (vector, envelope and
// signal-generator editors) build the least class that exists, or a plain control with the
// keyword's control type; each is one row to replace.

#include "gui/layout/RElementCreators.h"

#include "core/RStringCompare.h"
#include "gui/controls/RCheckBox.h"
#include "gui/controls/RColorEditor.h"
#include "gui/controls/RColorSelectButton.h"
#include "gui/controls/RComboEdit.h"
#include "gui/controls/RControlMenus.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RListView.h"
#include "gui/controls/RMenuBar.h"
#include "gui/controls/RProgressBar.h"
#include "gui/controls/RScrollBar.h"
#include "gui/controls/RSplitter.h"
#include "gui/controls/RSwitcher.h"
#include "gui/controls/RTabSet.h"
#include "gui/controls/RTracker.h"
#include "gui/controls/RTreeControl.h"
#include "gui/controls/RVector2DEditor.h"
#include "gui/controls/RZoomer.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/editors/REnvelopeEditor.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RValueEntryDialog.h"
#include "io/RXmlElement.h"

namespace {

// ---- Placements

// Builds the element's children on the parent; each control is handed to the newest layout.
void CreateChildren(RControl& parent, RXmlElement& element)
{
    // Children are built in document order, and a placement child comes back here through Place
    // with the same parent, so nested placements all work on one control. A child for which the
    // registry finds no creator is passed over together with everything inside it. Attach is
    // always true on this path.
    const RLayoutRegistry& registry = GetLayoutRegistry();
    for (RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        if (RElementCreator* creator = registry.FindCreator(*child))
            creator->Create(parent, *child, true);
}

// Shared tail of the placement rows. The layout arrives already constructed on the parent and with
// its presets made; its own properties are read before any child is built. Children do not receive
// the layout as an argument: Finish picks the parent's newest one, so the new layout must be the
// last in the parent's Layouts by then. Nothing here puts an earlier layout back afterwards.
template <typename Layout>
void Place(RControl& parent, RXmlElement& element, Layout* layout)
{
    layout->ReadProperties(element);
    CreateChildren(parent, element);
}

// The direction codes come from the rows: 0 is left, 1 right, 2 top and 3 bottom.
void Side(RControl& parent, RXmlElement& element, int32_t direction)
{
    Place(parent, element, new RSideLayout(&parent, direction));
}

// Orientation 1 stacks vertically and 0 horizontally, as the two rows pass it.
void Stack(RControl& parent, RXmlElement& element, int32_t orientation)
{
    auto* layout = new RStackLayout(&parent, orientation);
    // Changed before Place, so that it is already in force when the element's properties are read
    // and the children are built.
    layout->flipWhenEmpty = false;
    Place(parent, element, layout);
}

// ---- Controls

// What every control creator does after construction and presets.
void Finish(RControl& parent, RXmlElement& element, bool attach, RControl* control)
{
    // The element is applied after the row's presets, so what it sets replaces them; a preset made
    // after this call would override the element instead.
    control->ApplyLayoutElement(element);
    // The client control is compared only after the element has been applied, so a control that is
    // the parent's client by then stays out of the layout. The check for an empty list guards
    // back(), which is undefined on an empty vector: a parent without layouts still gets its
    // control, just not placed. The item properties are read last, for a control the layout
    // already holds.
    if (attach && parent.ClientControl != control && !parent.Layouts.empty()) {
        RLayout* layout = parent.Layouts.back();
        layout->AttachControl(control);
        layout->ReadItemProperties(control, element);
    }
}

RContentRef StaticContent(int32_t options)
{
    return RContentRef::MakeText(RString(), options);
}

// The presets of "static" and of the statics built like it.
void PresetStatic(RStatic* control)
{
    // These are only starting values, and rows that need others overwrite them afterwards. Of the
    // layout ratio only x is touched here; y keeps what the constructor gave it.
    control->Set(RControl::TabStop, false);
    control->Set(RControl::UpperCase, false);
    control->Set(RControl::CursorFromParent, true);
    control->ControlType = 7;
    control->contentOpacity = 180;
    control->LayoutRatio.x = 0;
}

// A plain control of a control type, until the keyword's class takes its row.
RControl* Plain(RControl& parent, int32_t controlType)
{
    // The caller gets a bare pointer that no row deletes; the control is tied to its parent by the
    // constructor argument.
    auto* control = new RControl(&parent, RString());
    control->ControlType = controlType;
    return control;
}

// Rows without presets construct the control right in the argument list, while the others
// construct it, preset it and then call this. Either way the control is complete before Finish
// applies the element.
void Build(RControl& parent, RXmlElement& element, bool attach, RControl* control)
{
    Finish(parent, element, attach, control);
}

using RBuild = void (*)(RControl& parent, RXmlElement& element, bool attach);

// The build member is a plain function pointer, so a row's lambda must not capture anything; all
// it needs comes in through its parameters.
struct RCreatorRow {
    const char* keyword;
    RBuild build;
};

// A keyword is known to MakeElementCreator exactly when it has a row here. Placement rows leave
// the attach argument unnamed because they hand over no control themselves; control rows pass it
// on to Finish.
const RCreatorRow kCreators[] = {
    {"grid", [](RControl& p, RXmlElement& e, bool) { Place(p, e, new RGridLayout(&p, 1)); }},
    {"top", [](RControl& p, RXmlElement& e, bool) { Side(p, e, 2); }},
    {"left", [](RControl& p, RXmlElement& e, bool) { Side(p, e, 0); }},
    {"right", [](RControl& p, RXmlElement& e, bool) { Side(p, e, 1); }},
    {"bottom", [](RControl& p, RXmlElement& e, bool) { Side(p, e, 3); }},
    {"corner", [](RControl& p, RXmlElement& e, bool) { Place(p, e, new RCornerLayout(&p)); }},
    {"vertical", [](RControl& p, RXmlElement& e, bool) { Stack(p, e, 1); }},
    {"horizontal", [](RControl& p, RXmlElement& e, bool) { Stack(p, e, 0); }},
    {"overlay",
     [](RControl& p, RXmlElement& e, bool) {
         auto* layout = new ROverlayLayout(&p);
         // Has to be set before Place, which builds the children before it returns.
         layout->measureHidden = true;
         Place(p, e, layout);
     }},
    {"occupyborder", [](RControl& p, RXmlElement& e, bool) { Place(p, e, new ROccupyBorderLayout(&p)); }},
    {"control", [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RControl(&p, RString())); }},
    {"panel",
     [](RControl& p, RXmlElement& e, bool a) {
         // The same class as the "container" row, told apart by the last constructor argument and
         // by the control type set below.
         auto* panel = new RPanel(&p, RString(), true);
         panel->ControlType = 3;
         Build(p, e, a, panel);
     }},
    {"display", [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, Plain(p, 5)); }},
    {"editor", [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, Plain(p, 6)); }},
    {"container",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RPanel(&p, RString(), false)); }},
    {"static",
     [](RControl& p, RXmlElement& e, bool a) {
         auto* text = new RStaticText(&p, RString(), StaticContent(24), false);
         PresetStatic(text);
         Build(p, e, a, text);
     }},
    {"label",
     [](RControl& p, RXmlElement& e, bool a) {
         auto* label = new RLabel(&p, RString(), StaticContent(24));
         PresetStatic(label);
         // Follows PresetStatic on purpose: that call zeroes only the x ratio, and this row needs
         // y at zero too.
         label->LayoutPlacement = 1;
         label->LayoutRatio = {0, 0};
         Build(p, e, a, label);
     }},
    {"multilinestatic",
     [](RControl& p, RXmlElement& e, bool a) {
         auto* text = new RStatic(&p, RString(), StaticContent(8));
         PresetStatic(text);
         // Must come after PresetStatic, which sets x to 0. In the opposite order the ratio would
         // end as 0 and 100 instead of 100 and 100.
         text->LayoutRatio = {100, 100};
         Build(p, e, a, text);
     }},
    {"button", [](RControl& p, RXmlElement& e,
                  bool a) { Build(p, e, a, new RButton(&p, RString(), StaticContent(0))); }},
    {"repeaterbutton", [](RControl& p, RXmlElement& e,
                          bool a) { Build(p, e, a, new RRepeaterButton(&p, RString(), StaticContent(24))); }},
    {"checkbox", [](RControl& p, RXmlElement& e,
                    bool a) { Build(p, e, a, new RCheckBox(&p, RString(), StaticContent(24), 0)); }},
    {"comboedit",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RComboEdit(&p, RString(), RString())); }},
    {"edit",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new REdit(&p, RString(), RString(), true)); }},
    {"multilineedit",
     [](RControl& p, RXmlElement& e, bool a) {
         auto* edit = new REdit(&p, RString(), RString(), true);
         edit->SetFlag(REdit::kMultiLine, true);
         // Only y is changed, so the x ratio remains the one a single-line edit is constructed
         // with.
         edit->LayoutRatio.y = 100;
         edit->minimalLines = 5;
         Build(p, e, a, edit);
     }},
    {"tabset", [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RTabSet(&p, RString(), true)); }},
    {"listbox",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RLayoutListBox(&p, RString())); }},
    {"treecontrol",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RLayoutTreeControl(&p, RString())); }},
    {"menubar", [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RMenuBar(&p, RString())); }},
    {"progressbar",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RProgressBar(&p, RString())); }},
    {"scrollbar",
     [](RControl& p, RXmlElement& e, bool a) {
         // Starts with the same 0, 100, 0, 10 that CreateEditScrollBar passes, but with a fixed
         // orientation of 0.
         auto* bar = new RScrollBar(&p, RString(), 0, 0, 100, 0, 10);
         bar->Set(RControl::TabStop, false);
         bar->Set(RControl::IndependentOfParent, true);
         bar->Set(RControl::UseParentHelp, true);
         bar->LayoutPlacement = 0;
         Build(p, e, a, bar);
     }},
    {"tracker", [](RControl& p, RXmlElement& e,
                   bool a) { Build(p, e, a, new RTracker(&p, RString(), nullptr, false)); }},
    {"vtracker", [](RControl& p, RXmlElement& e,
                    bool a) { Build(p, e, a, new RVTracker(&p, RString(), nullptr, false)); }},
    {"rotator", [](RControl& p, RXmlElement& e,
                   bool a) { Build(p, e, a, new RKnob(&p, RString(), nullptr, false, true)); }},
    {"knob",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RKnob(&p, RString(), nullptr, false)); }},
    {"valuebutton", [](RControl& p, RXmlElement& e,
                       bool a) { Build(p, e, a, new RValueButton(&p, RString(), nullptr, false)); }},
    {"zoomer", [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RZoomer(&p, RString())); }},
    {"splitter",
     [](RControl& p, RXmlElement& e, bool a) {
         RControl* splitter = new RSplitter(&p, RString(), false);
         splitter->Set(RControl::TabStop, false);
         splitter->Set(RControl::CursorFromParent, true);
         splitter->Set(RControl::HelpRoot, true);
         splitter->Set(RControl::UseParentHelp, true);
         Build(p, e, a, splitter);
     }},
    {"switcher", [](RControl& p, RXmlElement& e,
                    bool a) { Build(p, e, a, new RSwitcher(&p, RString(), nullptr, false, true)); }},
    {"selector",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RSelector(&p, RString(), {}, -1)); }},
    {"directorytree",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RDirectoryTree(&p, RString(), RString(), false, true)); }},
    {"coloreditor",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RColorEditor(&p, RString())); }},
    {"colorselectbutton", [](RControl& p, RXmlElement& e,
                             bool a) { Build(p, e, a, new RLayoutColorSelectButton(&p, RString())); }},
    {"filelistbox",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RFileListBox(&p, RString(), false, true)); }},
    {"fileselector",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RFileSelector(&p, RString())); }},
    {"grapheditor",
     [](RControl& p, RXmlElement& e, bool a) {
         // The panel over its own envelope, enabled, showing the line from 0 to 1.
         auto* panel = new REnvelopeEditor(&p, RString(), nullptr, RString(), 0, 0);
         Build(p, e, a, panel);
         // Both steps come after Build, so they act on a panel that the element has already
         // configured, and they have the last word on its enabled state and its curve. The
         // constructor was given a null envelope, yet the result of GetEnvelope is used unchecked:
         // the layer has to hold an envelope of its own by now.
         panel->SetEnabled(true);
         panel->Layer.GetEnvelope()->ResetToLine(0.0, 1.0);
     }},
    {"signalgeneratoreditor",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RSignalGeneratorEditor(&p, RString())); }},
    {"vector2deditor",
     [](RControl& p, RXmlElement& e, bool a) { Build(p, e, a, new RVector2DEditor(&p, RString())); }},
};

// Adapts a table row to the creator interface, so one class serves all keywords and the
// differences stay in the row's function.
class RTableElementCreator final : public RElementCreator {
public:
    RTableElementCreator(RTextRef keyword, RBuild build) : RElementCreator(keyword), build(build) {}
    void Create(RControl& parent, RXmlElement& element, bool attach) override
    {
        build(parent, element, attach);
    }

private:
    RBuild build;
};

// ---- What the edit takes from the toolkit

RControl* CreateEditScrollBar(RControl* parent, const RString& name, int32_t orientation)
{
    // Returned as a plain RControl, but the object is an RScrollBar, and the two functions below
    // depend on that.
    return new RScrollBar(parent, name, orientation, 0, 100, 0, 10);
}

void SetEditScrollRange(RControl& bar, int32_t minimum, int32_t maximum, int32_t position, int32_t page)
{
    // The cast is unchecked, so the bar must be one that CreateEditScrollBar made, or another
    // RScrollBar; any other control here is undefined behaviour.
    static_cast<RScrollBar&>(bar).SetRange(minimum, maximum, position, page, false);
}

int32_t GetEditScrollPosition(const RControl& bar)
{
    return static_cast<const RScrollBar&>(bar).GetPosition();
}

void ShowEditMenu(RControl& owner, const std::vector<REditMenuEntry>& entries, RMenuDone chosen)
{
    // Entries become menu items one for one and in the same order, disabled ones included. The
    // command is carried over unchanged, and the callback is moved into the menu call, so it must
    // not be used here afterwards.
    std::vector<RPopupMenuItem> items;
    for (const REditMenuEntry& entry : entries) {
        RPopupMenuItem item;
        item.content = RContentRef::MakeText(entry.caption, RControlContent::kValueTextOptions);
        item.icon = FindStdIconByName(entry.icon);
        item.command = entry.command;
        item.enabled = entry.enabled;
        items.push_back(item);
    }
    ShowPopupMenu(&owner, items, std::move(chosen));
}

}  // namespace

// Finds the row by comparing without regard to ASCII case, so "Knob" and "knob" give the same
// creator; the first match wins. The creator is given the table's own literal, which lives as long
// as the program, and not the caller's text.
std::unique_ptr<RElementCreator> MakeElementCreator(RTextRef keyword)
{
    for (const RCreatorRow& row : kCreators)
        if (CompareAsciiNoCase(keyword, RTextRef(row.keyword)) == 0)
            return std::make_unique<RTableElementCreator>(RTextRef(row.keyword), row.build);
    // An unknown keyword yields an empty pointer, which the caller has to check for.
    return nullptr;
}

void InstallEditHooks()
{
    // Taken by reference, since a copy would leave the shared hooks unchanged. The four belong
    // together: the range and position hooks cast to the class that the creation hook builds, so
    // replacing one of them means looking at the others. Repeating the call just writes the same
    // pointers again.
    REditHooks& hooks = GetEditHooks();
    hooks.createScrollBar = &CreateEditScrollBar;
    hooks.setScrollRange = &SetEditScrollRange;
    hooks.getScrollPosition = &GetEditScrollPosition;
    hooks.showMenu = &ShowEditMenu;
}
