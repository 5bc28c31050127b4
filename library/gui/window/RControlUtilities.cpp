// Help texts, closing and modal results, dialog buttons, the control-structure file and the small
// tree utilities every GUI part uses.

#include <algorithm>
#include <initializer_list>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RSystemFolders.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

RString Text(const char* text)
{
    return RString(text);
}

RString PairText(RPoint p)
{
    // Gives "12,34" for x 12 and y 34.
    return RString::FromInteger(p.x) + RTextRef(u",") + RString::FromInteger(p.y);
}

}  // namespace

// ---- Dialog hooks

RDialogHooks& GetDialogHooks()
{
    // Made on the first call and shared by all callers, so a hook set once answers every later
    // dialog until it is replaced.
    static RDialogHooks hooks;
    return hooks;
}

// Each is the message window of RMessageBox.h unless a hook answers it (tests do).
void QuestionDialog(RControl* control, const RString& text, RModalDone done)
{
    // With a hook the answer is known at once and done runs before this function returns.
    // Otherwise done goes to the message window, so callers must not count on the answer being
    // there on return.
    if (GetDialogHooks().question) {
        const int32_t answer = GetDialogHooks().question(control, text);
        if (done)
            done(answer);
        return;
    }
    ShowQuestionMessage(control, text, std::move(done));
}

void ErrorDialog(RControl* control, const RString& text)
{
    if (GetDialogHooks().error)
        GetDialogHooks().error(control, text);
    else
        ShowErrorMessage(control, text);
}

// Takes over the page: it is deleted here once the hook has seen it, or handed on to
// ShowInformationPage. The caller must not use or delete it afterwards.
void InformationDialog(RControl* control, RControl* page, const RString& title)
{
    if (GetDialogHooks().information) {
        GetDialogHooks().information(control, page, title);
        delete page;
    } else {
        ShowInformationPage(control, page, title);
    }
}

RMarkupText::RMarkupText(RControl* parent, const RString& markup)
    : RControl(parent, RString()), Markup(markup)
{
    // Wrapped text has no single size: its height depends on the width it is given. The flag marks
    // that, and ComputePlasticSize answers for either axis.
    Set(Plastic, true);
    Content.Write().SetMarkup(markup);
}

void RMarkupText::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    RControlDrawer drawer(*this);
    RControlContent& shown = Content.Write();
    width = shown.GetNaturalWidth(Content, drawer);
    height = shown.GetHeight(Content, drawer);
}

// For axis 0 the value is a width and the result the height needed for it; for the other axis the
// value is a height and the result a width.
int32_t RMarkupText::ComputePlasticSize(int32_t axis, int32_t value)
{
    RControlDrawer drawer(*this);
    RControlContent& shown = Content.Write();
    return axis == 0 ? shown.GetHeightForWidth(Content, drawer, value, nullptr)
                     : shown.GetWidth(Content, drawer, value);
}

void RMarkupText::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RPoint size = GetPaintSize();
    // The rectangle's right and bottom edges are inclusive, so a control of 100 by 20 is painted
    // from 0,0 to 99,19.
    Content.Write().Paint(Content, *drawer, RRect{0, 0, size.x - 1, size.y - 1}, nullptr, 255);
}

// ---- Help

void RControl::SetHelpText(const RString& text)
{
    HelpText = text;
    // A text of its own ends the borrowing of the parent's help and offers help on the control. An
    // empty text only clears the stored one and leaves both flags as they were.
    if (!text.IsEmpty()) {
        Set(UseParentHelp, false);
        Set(ShowHelp, true);
    }
}

void RControl::CollectHelp(RXmlElement& element)
{
    // The attribute is left out when there is no text, because callers take its mere presence as
    // the sign that help was found.
    if (!HelpText.IsEmpty())
        WriteText(element, "info", HelpText);
}

bool RControl::HasHelpInDescendants() const
{
    // The control's own text does not count, only those of the controls below it.
    for (const RControl* child : Children)
        if (!child->HelpText.IsEmpty() || child->HasHelpInDescendants())
            return true;
    return false;
}

// Gathers the help of visible children as one markup text. A HelpRoot child contributes the list
// of its own children, a HelpInParent child its own text. A child with neither flag is passed over
// together with everything below it.
RString RControl::BuildHelpText(RControl* control)
{
    RString text;
    if (!control->Has(ShowSubControlHelp))
        return text;
    for (RControl* child : control->Children) {
        if (!child->Has(Visible))
            continue;
        if (child->Has(HelpRoot))
            text += BuildHelpText(child);
        else if (child->Has(HelpInParent)) {
            RXmlElement element(Text("help"));
            child->CollectHelp(element);
            if (element.FindAttribute("info"))
                text += Text("<p><s/><left>") + element.GetAttributeText("info");
        }
    }
    return text;
}

void RControl::ShowF1Help(RControl* control)
{
    if (!control)
        return;
    RXmlElement element(Text("help"));
    RControl* c = control;
    // Climbs as long as each control defers to its parent, collecting on the way, and stops at the
    // window or at the first control with UseParentHelp off. That last control is collected after
    // the loop.
    while (!c->IsWindow() && c->Has(UseParentHelp) && c->Parent) {
        c->CollectHelp(element);
        c = c->Parent;
    }
    c->CollectHelp(element);
    // The list is built from the control asked about, not from the ancestor at which the climb
    // ended. With neither an own text nor a list, no dialog opens.
    const RString list = BuildHelpText(control);
    RString body;
    if (element.FindAttribute("info"))
        body = Text("<p><s/>") + element.GetAttributeText("info");
    else if (list.IsEmpty())
        return;
    if (!list.IsEmpty()) {
        body += list;
        body += Text(
            "<p/><p><i><cgreen>Move mouse cursor on a control and press F1 to get detailed info about it. "
            "If the F1 key is captured by another application, try using Ctrl+F1 or Ctrl+H.</cgreen></i>");
    }
    RControl* window = control->Window;
    // The tag sets must stand before the body that uses them. The new page is not kept here, as
    // InformationDialog takes it over.
    InformationDialog(window, new RMarkupText(window, GetDefaultTagSets() + body), Text("Help"));
}

// ---- Closing and modal results

int32_t RControl::QueryClose()
{
    // A result of 1 lets the window close now, 0 keeps it open for the moment.
    if (!Has(ConfirmClose))
        return 1;
    // Not now: the question closes the window itself on yes.
    QuestionDialog(this, Text("Are you sure you want to close the application?"), [this](int32_t yes) {
        // The control has to be alive when the answer arrives, since the callback holds a plain
        // pointer to it. RequestClose goes straight to CloseTree and does not ask the question a
        // second time.
        if (yes)
            RequestClose();
    });
    return 0;
}

// Closes the window as if it were cancelled. Sub-windows go first, each through its own
// RequestClose, so that modal ones among them get their result too; the list is copied because
// closing may change it.
void RControl::RequestClose()
{
    RControl* window = Window;
    std::vector<RControl*> subWindows = window->SubWindows;
    for (RControl* sub : subWindows)
        sub->RequestClose();
    if (window->Has(Modal)) {
        if (!GetService())
            return;
        // 2 is also the result of the Cancel button made by AddOkCancelButtons, so callers see
        // both ways out alike.
        window->ModalResult = 2;
    }
    window->CloseTree();
}

void RControl::EndModal(int32_t result)
{
    RControl* window = Window;
    if (!GetService())
        return;
    // Stored before the window closes, so that anything running during CloseTree already finds the
    // final result.
    window->ModalResult = result;
    window->CloseTree();
}

// Any control can be made the default. The isDefault mark exists only on an RButton, but the font
// and the place among the window's key receivers apply to others as well.
void RControl::MakeDefaultButton(RControl* button)
{
    if (RButton* plain = dynamic_cast<RButton*>(button))
        plain->isDefault = true;
    button->FontNumber = 1;
    std::vector<RControl*>& receivers = button->Window->KeyReceivers;
    // Repeated calls must not enter the button twice, or the list would hold it as a receiver more
    // than once.
    if (std::find(receivers.begin(), receivers.end(), button) == receivers.end())
        receivers.push_back(button);
}

RButton* RControl::AddDialogButton(const RString& caption, int32_t result, bool isDefault)
{
    RButton* button =
        new RButton(this, RString(), RContentRef::MakeText(caption, RControlContent::kValueTextOptions));
    button->MinimalClientSize.y = 24;
    button->modalResult = result;
    if (isDefault)
        button->MakeDefault();
    // The button joins the last layout, so callers that want it in a certain one must add that
    // layout just before. With no layout at all it is merely a child.
    if (!Layouts.empty())
        Layouts.back()->AddItem(button);
    return button;
}

// Returns the cancel button and hands out the other one through okButtonOut, which may be null. A
// defaultButton of 0 picks Ok and 1 picks Cancel; any other number leaves the dialog without a
// default.
RButton* RControl::AddOkCancelButtons(int32_t defaultButton, RButton** okButtonOut, const RString& okCaption,
                                      const RString& cancelCaption)
{
    AddLayout(new RSideLayout(this, 3));
    RButton* ok = AddDialogButton(okCaption.IsEmpty() ? Text("Ok") : okCaption, 1, defaultButton == 0);
    if (okButtonOut)
        *okButtonOut = ok;
    RButton* cancel =
        AddDialogButton(cancelCaption.IsEmpty() ? Text("Cancel") : cancelCaption, 2, defaultButton == 1);
    // Brings the button layout from the end to the front, so that layouts A, B, S become S, A, B.
    // This must wait until both buttons are in, because AddDialogButton fills whichever layout is
    // last.
    std::rotate(Layouts.begin(), Layouts.end() - 1, Layouts.end());
    return cancel;
}

RButton* RControl::AddCloseButton(const RString& caption)
{
    AddLayout(new RSideLayout(this, 3));
    // The only button is the default one and ends the dialog with 1, the same result as Ok.
    RButton* button = AddDialogButton(caption.IsEmpty() ? Text("Close") : caption, 1, true);
    std::rotate(Layouts.begin(), Layouts.end() - 1, Layouts.end());
    return button;
}

int64_t RControl::ExecuteOnChange()
{
    // Starts at 0, so a run that ends before the assignment reports 0, like an event that did not
    // execute.
    int64_t result = 0;
    RunGuarded("ExecuteOnChange", [&] {
        RControlPayload occurrence;
        occurrence.control = this;
        result = ChangeEvent.ExecuteImmediately(occurrence) ? 1 : 0;
    });
    return result;
}

bool RControl::PostWindowEvent()
{
    RControlPayload occurrence;
    occurrence.control = this;
    // Raises the same ChangeEvent as ExecuteOnChange, but posts it as pending instead of executing
    // it within this call.
    return ChangeEvent.PostPending(&GetGlobalEventSender(), occurrence);
}

// ---- Control-structure file

RString RControl::ControlStructureFileName(const RString& id)
{
    // The id comes from layouts and state files: a separator or a character no file name can
    // hold would write elsewhere or fail, so each becomes "_". Ordinary ids keep their names.
    RString safe;
    // The id "a/b:c", for example, gives ControlStructure_a_b_c.xml.
    for (int32_t i = 0; i < id.GetLength(); ++i) {
        const char16_t c = id[i];
        const bool bad = c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
                         c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == 0x7F;
        safe += bad ? char16_t(u'_') : c;
    }
    // An empty id and the two directory names get a leading underscore, so ".." becomes "_..".
    if (safe.IsEmpty() || safe == RString(".") || safe == RString(".."))
        safe = RString("_") + safe;
    return Text("ControlStructure_") + safe + Text(".xml");
}

// Describes one control in the element, then does the same for each child in a nested "control"
// element, so the file mirrors the tree.
void WriteControlStructure(RControl* control, RXmlElement& element)
{
    const auto setFlag = [&](const char* key, bool value) {
        RVariant flag;
        flag.SetInt8(value ? 1 : 0);
        element.SetAttribute(key, flag);
    };
    WriteText(element, "ID", control->Id.IsEmpty() ? Text("IDNotDefined") : control->Id);
    RVariant count;
    count.SetInt32(control->CountDescendants());
    element.SetAttribute("SUBCONTROLS", count);
    // Each flag is written only where it differs from a fresh control's, so that a dump shows at
    // a glance what is special about a control.
    if (!control->Shows())
        setFlag("Visible", false);
    // "VisibleControl" reports the control's own flag, while "Visible" above reports what Shows
    // answers. Having both tells a control hidden by itself from one that does not show for
    // another reason.
    if (!control->Has(RControl::Visible))
        setFlag("VisibleControl", false);
    if (!control->IsEnabled())
        setFlag("Enabled", false);
    if (control->Has(RControl::Plastic))
        setFlag("Plastic", true);
    if (control->Has(RControl::UseParentHelp))
        setFlag("UseParentHelp", true);
    if (control->Has(RControl::HelpRoot))
        setFlag("HelpRoot", true);
    if (!control->Has(RControl::ShowSubControlHelp))
        setFlag("ShowSubControlHelp", false);
    if (!control->Has(RControl::EnabledSubControls))
        setFlag("EnabledSubControls", false);
    if (control->IsCollapsed())
        setFlag("Collapsed", true);
    // Bit 1 stands for the horizontal axis and bit 2 for the vertical one. A value of 2 therefore
    // writes only ResizableX as false.
    const int32_t axes = control->GetResizability();
    if (!(axes & 1))
        setFlag("ResizableX", false);
    if (!(axes & 2))
        setFlag("ResizableY", false);
    WriteText(element, "Pos", PairText(control->Position));
    WriteText(element, "MinSize", PairText(control->MinimalSize));
    WriteText(element, "Size", PairText(control->GetPaintSize()));
    WriteText(element, "TotalPos", PairText(control->WindowPosition));
    WriteText(element, "LayoutRatio", PairText(control->LayoutRatio));
    if (control->ClientControl)
        WriteText(element, "ClientLayout", control->ClientControl->Id);
    // Each layout becomes an element of its own holding the ids of its items in order. Every id is
    // followed by the separator, so two items give "ok, cancel, " with a trailing one.
    for (RLayout* layout : control->Layouts) {
        RString names;
        for (RControl* item : layout->GetItems()) {
            names += item->Id;
            names += RTextRef(u", ");
        }
        RVariant value;
        value.SetString(names);
        (new RXmlElement(Text("layout"), &element))->SetValue(value);
    }
    // The new element is attached to its parent by the constructor, which is why no pointer to it
    // is kept here.
    for (RControl* child : control->Children)
        WriteControlStructure(child, *new RXmlElement(Text("control"), &element));
}

// Writes the description of this control and everything below it to the private temporary folder
// and returns the path of the file.
RString RControl::StoreControlStructure()
{
    // The busy cursor goes away however the writing ends.
    RCursorOverrideScope busy(RWindows::Get());
    RString path;
    try {
        path =
            RFile::CombinePath(GetSystemFolderPath(kSystemFolderPrivateTemp), ControlStructureFileName(Id));
        RXmlElement root(Text("ControlStructure"));
        WriteControlStructure(this, root);
        root.SaveXMLToFile(path, false);
    } catch (const RException& error) {
        // A caller recognises failure by the empty path; the user has been told by then. Only an
        // RException is handled this way, anything else passes through.
        path = RString();
        ErrorDialog(this, error.GetMessage());
    }
    return path;
}

// ---- Utilities

void RControl::Relayout()
{
    // With layouts switched off nothing happens. A window is laid out as a whole, a visible child
    // only from itself down, and a hidden child not at all, since it is due for layout when it is
    // made visible.
    if (!Window->Has(LayoutEnabled))
        return;
    if (IsWindow())
        RelayoutWindow();
    else if (Has(Visible)) {
        Invalidate();
        LayoutTree();
    }
}

bool RControl::IsVisible() const
{
    // Reads the flags of the control and all its ancestors only. It does not ask whether the
    // native window is on screen, which is what IsWindowShown is for.
    for (const RControl* c = this; c; c = c->Parent)
        if (!c->Has(Visible))
            return false;
    return true;
}

// Returns 1 when the flag changed and 0 when it had that value already or when a control without
// Showable was to be made visible.
int32_t RControl::SetVisible(bool visible)
{
    if (Has(Visible) == visible || (visible && !Has(Showable)))
        return 0;
    // Has to be read before the flag changes, because the hidden notice goes out only if the
    // control was really on show until now.
    const bool showedBefore = IsShown();
    Set(Visible, visible);
    // As in SetEnabled, the companion gets the bare flag, which keeps a pair of companions from
    // calling each other endlessly.
    if (EnableCompanion && EnableCompanion->Has(Visible) != visible)
        EnableCompanion->Set(Visible, visible);
    if (!visible && showedBefore)
        NotifyHidden();
    if (!Window->Has(LayoutEnabled))
        return 1;
    if (!visible && Window->FocusedControl && Window->FocusedControl->IsWithin(this)) {
        for (RControl* c = NextTab; c; c = c->NextTab) {
            if (c == this) {
                SetFocus();
                break;
            }
            if (c->CanFocus()) {
                c->SetFocus();
                break;
            }
        }
    }
    // The parent is laid out rather than the control itself, since its siblings may gain or lose
    // room. A parent that is not shown is left alone.
    if (Parent) {
        if (Parent->IsShown())
            Parent->Relayout();
        return 1;
    }
    Invalidate();
    return 1;
}

void RControl::NotifyHidden()
{
    RControlEvent event;
    event.control = Window;
    event.type = kControlHidden;
    DispatchEvent(event);
    // Children whose own flag is off were hidden before, so neither they nor anything below them
    // is notified again.
    for (RControl* child : Children)
        if (child->Has(Visible))
            child->NotifyHidden();
}

void RControl::SetCaption(const RString& text, int32_t type)
{
    // Dropped even when the text turns out to be unchanged, so content set apart from the text
    // never outlives this call.
    CaptionContent.reset();
    // The lengths are compared first because the range comparison covers only as many characters
    // as the new text has; "abc" would otherwise match a stored "abcd".
    if (type == CaptionType && text.GetLength() == CaptionText.GetLength() &&
        text.CompareRangeNoCase(0, CaptionText, 0, text.GetLength()) == 0)
        return;
    CaptionText = text;
    CaptionType = type;
    if (IsWindow())
        if (RWin32WindowSystem* service = GetService())
            service->SetCaption(this, text);
    Relayout();
}

// Keeps the pointer here and the IsClientControl flag on the controls in step: the old client
// loses the flag before the new one is stored. Null just ends the role.
void RControl::SetClientControl(RControl* control)
{
    if (ClientControl == control)
        return;
    if (ClientControl)
        ClientControl->Set(IsClientControl, false);
    if (control)
        control->Set(IsClientControl, true);
    ClientControl = control;
}

void RControl::InvalidateMinimalSize()
{
    if (Has(AutoSize))
        Size = {};
    // With layouts off the minimal size is computed right away. Otherwise it is marked stale here
    // and in the window, whose own minimal size may depend on it, and the layout pass does the
    // rest.
    if (!Window->Has(LayoutEnabled))
        ComputeMinimalSize();
    else {
        Set(MinimalSizeValid, false);
        Window->Set(MinimalSizeValid, false);
        Relayout();
    }
}

// Links the subtree in depth-first order, each control before its children. For a window W with
// children A and B, where A holds a, the ring is W, A, a, B and back to W. Without children the
// control links to itself.
void RControl::BuildFocusRing()
{
    RControl* last = this;
    // The lambda receives itself as a parameter to be able to recurse. The shared last carries the
    // end of the chain from one level to the next.
    auto link = [&last](auto& self, RControl* control) -> void {
        for (RControl* child : control->Children) {
            last->NextTab = child;
            child->PrevTab = last;
            last = child;
            self(self, child);
        }
    };
    link(link, this);
    last->NextTab = this;
    PrevTab = last;
}

// Joins the ids from the outermost control inwards. The limit applies to each id and not to the
// path: with 3, the ids main, panel and ok give "mai_pan_ok". Controls without an id leave no gap.
RString RControl::GetIdPath(int32_t maximumLength) const
{
    RString path;
    for (const RControl* c = this; c; c = c->Parent) {
        if (c->Id.IsEmpty())
            continue;
        RString part = c->Id.Left(std::min(maximumLength, c->Id.GetLength()));
        if (!path.IsEmpty())
            part += Text("_") + path;
        path = part;
    }
    return path;
}

int32_t RControl::CountDescendants() const
{
    int32_t count = 0;
    // The control itself is not counted: one child that has two children of its own gives 3.
    for (const RControl* child : Children)
        count += 1 + child->CountDescendants();
    return count;
}

void RControl::PropagateWindow()
{
    // Window of this control must be right already; it is copied down through the subtree.
    // SetParent therefore assigns it first.
    for (RControl* child : Children) {
        child->Window = Window;
        child->PropagateWindow();
    }
}

bool RControl::UpdateAcceptFiles()
{
    // Stops at the first descendant that accepts files, as one is enough to mark the window. The
    // flag is only ever set here, and the control's own flag is not looked at.
    for (RControl* child : Children)
        if (child->Has(AcceptFiles) || child->UpdateAcceptFiles()) {
            Window->Set(AcceptFiles, true);
            return true;
        }
    return false;
}

// Deletes children from index first on. With 0 everything goes, even controls marked KeepOnClear.
// With 2 the first two stay, and so do marked ones after them. A negative number starts at the
// beginning but still spares marked ones.
bool RControl::DeleteContents(int32_t first)
{
    RControl* window = Window;
    if (!IsWindow() && CaptureChild)
        ClearCaptureUp();
    // The client role and the layouts are given up before any child is deleted, so that neither is
    // left pointing to a deleted control.
    SetClientControl(nullptr);
    ClearLayouts();
    if (first == 0) {
        Set(LaidOut, false);
        GetStyles().RemoveCaptionPanel(*this);
    }
    bool focusedDeleted = false;
    // The children to delete are gathered first, because deleting while walking Children by index
    // would go wrong as soon as the list changes.
    std::vector<RControl*> doomed;
    for (int32_t i = std::max(first, 0); i < static_cast<int32_t>(Children.size()); ++i)
        if (first == 0 || !Children[i]->Has(KeepOnClear))
            doomed.push_back(Children[i]);
    for (RControl* child : doomed) {
        if (CaptureChild == child && !child->CaptureChild)
            child->ClearCaptureUp();
        if (window->FocusedControl && window->FocusedControl->IsWithin(child))
            focusedDeleted = true;
        if (child->DeleteContents(0))
            focusedDeleted = true;
        delete child;
    }
    window->FocusedControl = nullptr;
    Offset = {};
    // Each of these could point into what was just deleted, so all are cleared. The tab ring has
    // to be built again after new contents are added.
    NextTab = PrevTab = FocusedControl = FocusPath = HoverChild = CaptureChild = nullptr;
    KeyReceivers.clear();
    return focusedDeleted;
}

// ---- Layout properties

bool RControl::ReadName(RXmlElement& element, RContentRef& content)
{
    // Without the attribute the content stays untouched and the result is false. A name that is
    // present but empty still counts and gets the default text.
    if (!element.FindAttribute("name"))
        return false;
    const RString text = element.GetAttributeText("name");
    content = RContentRef::MakeText(text.IsEmpty() ? Text("Unnamed preset") : text, 0);
    return true;
}

namespace {

// Layout descriptions come from resources and files: a geometric number far outside any screen
// would overflow the 32-bit layout arithmetic, so such numbers are held at this bound.
constexpr int32_t kLayoutLimit = 1000000;

// The attributes of the common properties, made on first use.
struct RLayoutPropertyKeys {
    RAttributeKey id = RAttributeKey::Literal("id");
    RAttributeKey visible = RAttributeKey::Literal("visible");
    RAttributeKey controlType = RAttributeKey::Literal("controltype");
    RAttributeKey enabled = RAttributeKey::Literal("enabled");
    RAttributeKey tabStop = RAttributeKey::Literal("tabstop");
    RAttributeKey font = RAttributeKey::Literal("font");
    RAttributeKey colorize = RAttributeKey::Literal("colorize");
    RAttributeKey positionX = RAttributeKey::Literal("posx");
    RAttributeKey positionY = RAttributeKey::Literal("posy");
    RAttributeKey sizeX = RAttributeKey::Literal("sizex");
    RAttributeKey sizeY = RAttributeKey::Literal("sizey");
    RAttributeKey minimalClientX = RAttributeKey::Literal("minclientsizex");
    RAttributeKey minimalClientY = RAttributeKey::Literal("minclientsizey");
    RAttributeKey detectMinimalSize = RAttributeKey::Literal("autodetectminimalsize");
    RAttributeKey overlay = RAttributeKey::Literal("overlaycontrol");
    RAttributeKey plastic = RAttributeKey::Literal("plastic");
    RAttributeKey plasticAdaptSize = RAttributeKey::Literal("plasticadaptsize");
    RAttributeKey collapsable = RAttributeKey::Literal("collapsable");
    RAttributeKey collapsed = RAttributeKey::Literal("collapsed");
    RAttributeKey ratioX = RAttributeKey::Literal("layoutratiox");
    RAttributeKey ratioY = RAttributeKey::Literal("layoutratioy");
    RAttributeKey borderX = RAttributeKey::Literal("layoutborderx");
    RAttributeKey borderY = RAttributeKey::Literal("layoutbordery");
    RAttributeKey clientLayout = RAttributeKey::Literal("clientlayout");
    RAttributeKey placement = RAttributeKey::Literal("layoutplacement");
    RAttributeKey keepRatioX = RAttributeKey::Literal("layoutsaveratiox");
    RAttributeKey keepRatioY = RAttributeKey::Literal("layoutsaveratioy");
    RAttributeKey caption = RAttributeKey::Literal("caption");
    RAttributeKey captionType = RAttributeKey::Literal("captiontype");
    RAttributeKey showHelp = RAttributeKey::Literal("showhelp");
    RAttributeKey help = RAttributeKey::Literal("help");
    RAttributeKey useParentHelp = RAttributeKey::Literal("useparenthelp");
};

const RLayoutPropertyKeys& PropertyKeys()
{
    static const RLayoutPropertyKeys keys;
    // The keys are built once and live until the program ends, so the property tables below may
    // hold references to them.
    return keys;
}

// The conversions of the common properties; each reads the attribute the last HasAttribute
// found. Numbers are decimal texts ('-', then digits up to the first other character; 0 without
// digits) or stored numbers.
int32_t CachedInteger(RXmlElement& element)
{
    return element.GetCachedAttribute().GetInt32();
}

int32_t CachedGeometry(RXmlElement& element, int32_t minimum)
{
    // A width of 5000000 is held at 1000000, and one of -5 becomes 0 when the minimum is 0.
    return std::clamp(CachedInteger(element), minimum, kLayoutLimit);
}

// A switch this code stores itself: only the lowest bit counts ("2" is off).
bool CachedSwitch(RXmlElement& element)
{
    return (CachedInteger(element) & 1) != 0;
}

// A switch handed to the control base: the number read into 8 bits, not 0.
bool CachedBool(RXmlElement& element)
{
    // Here 2 is on, unlike in CachedSwitch, while 256 is off because its low 8 bits are 0.
    return (CachedInteger(element) & 0xFF) != 0;
}

// The position of the name in the table, or -1 (also for an empty text, which is not looked up).
template <int32_t N>
int32_t CachedName(RXmlElement& element, const RKeywordTable<N>& table)
{
    const RString text = element.GetCachedAttribute().GetString();
    return text.IsEmpty() ? -1 : table.Find(RTextRef(text));
}

// The leading hexadecimal digits as one 32-bit word, blue in its lowest byte: six digits give
// red, green and blue from left to right and alpha 0; no digits give 0.
RColor CachedColor(RXmlElement& element)
{
    const uint32_t word =
        static_cast<uint32_t>(ReadLeadingHex(RTextRef(element.GetCachedAttribute().GetString())));
    // "FF8000" gives red 255, green 128, blue 0 and alpha 0. With eight digits the first two are
    // the alpha, so "80FF8000" is the same colour with alpha 128.
    return RColor::FromRGB(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24));
}

}  // namespace

RLayoutHooks& GetLayoutHooks()
{
    static RLayoutHooks hooks;
    return hooks;
}

// Applies the attributes that are present and leaves all other properties as they are. Every
// successful HasAttribute selects the attribute that the following conversion reads, so the two
// must stay together. The order matters where one property changes another.
void RControl::ApplyLayoutElement(RXmlElement& element)
{
    const RLayoutPropertyKeys& k = PropertyKeys();
    if (element.FindAttribute(k.id))
        Id = element.GetAttributeText(k.id, Id);
    // Goes through SetVisible and not the bare flag, so notices, focus and layout follow; a
    // control without Showable stays hidden.
    if (element.HasAttribute(k.visible))
        SetVisible(CachedBool(element));
    if (element.HasAttribute(k.controlType)) {
        const int32_t type = CachedName(element, GetControlTypeKeywords());
        // An unknown type name becomes 2, the window type, which is also what GetFrameAncestorType
        // falls back to.
        ControlType = type < 0 ? 2 : type;
    }
    if (element.HasAttribute(k.enabled))
        SetEnabled(CachedBool(element));
    if (element.HasAttribute(k.tabStop))
        Set(TabStop, CachedSwitch(element));
    if (element.HasAttribute(k.font))
        FontNumber = std::max(0, CachedName(element, GetContentFontKeywords()));
    if (element.HasAttribute(k.colorize))
        Colorize = CachedColor(element);
    // Positions, sizes and minimal client sizes, then (after the shape switches) ratios and
    // borders: numbers stored as they are, held inside the layout bound.
    struct RGeometry {
        // Ties an attribute to the field it fills and to its lowest value. Both references point
        // to things that outlive the call, the static keys and this control.
        const RAttributeKey& key;
        int32_t& field;
        int32_t minimum;
    };
    auto readGeometry = [&element](std::initializer_list<RGeometry> properties) {
        for (const RGeometry& p : properties)
            if (element.HasAttribute(p.key))
                p.field = CachedGeometry(element, p.minimum);
    };
    // Positions may be negative, for instance left of or above the origin; sizes may not.
    readGeometry({{k.positionX, Position.x, -kLayoutLimit},
                  {k.positionY, Position.y, -kLayoutLimit},
                  {k.sizeX, Size.x, 0},
                  {k.sizeY, Size.y, 0},
                  {k.minimalClientX, MinimalClientSize.x, 0},
                  {k.minimalClientY, MinimalClientSize.y, 0}});
    // One attribute drives both axes, so they cannot be set apart from a layout description.
    if (element.HasAttribute(k.detectMinimalSize)) {
        const bool on = CachedSwitch(element);
        Set(AutoMinimalWidth, on);
        Set(AutoMinimalHeight, on);
    }
    const struct {
        const RAttributeKey& key;
        int32_t flag;
    } shapeSwitches[] = {{k.overlay, Overlay},
                         {k.plastic, Plastic},
                         {k.plasticAdaptSize, PlasticAdaptSize},
                         {k.collapsable, Collapsable}};
    for (const auto& s : shapeSwitches)
        if (element.HasAttribute(s.key))
            Set(s.flag, CachedSwitch(element));
    if (element.HasAttribute(k.collapsed))
        SetCollapsed(CachedBool(element), nullptr, true);
    readGeometry({{k.ratioX, LayoutRatio.x, 0},
                  {k.ratioY, LayoutRatio.y, 0},
                  {k.borderX, LayoutBorder.x, 0},
                  {k.borderY, LayoutBorder.y, 0}});
    // A top-level window has no parent whose client it could be: the property is ignored there.
    if (element.HasAttribute(k.clientLayout) && CachedInteger(element) != 0 && Parent)
        Parent->SetClientControl(this);
    if (element.HasAttribute(k.placement))
        LayoutPlacement = uint8_t(std::max(0, CachedName(element, GetContentAlignmentKeywords())));
    if (element.HasAttribute(k.keepRatioX))
        Set(KeepRatioX, CachedSwitch(element));
    if (element.HasAttribute(k.keepRatioY))
        Set(KeepRatioY, CachedSwitch(element));
    if (element.HasAttribute(k.caption))
        SetCaption(element.GetCachedAttribute().GetString(), 2);
    // Read after the caption, which is stored with type 2: this attribute then gives the same text
    // its final type, with 0 for an unknown name.
    if (element.HasAttribute(k.captionType)) {
        const int32_t type = CachedName(element, GetCaptionTypeKeywords());
        SetCaption(CaptionText, std::max(0, type));
    }
    // "showhelp" can only offer help: 0 leaves the flag as it is.
    if (element.HasAttribute(k.showHelp) && CachedInteger(element) != 0)
        Set(ShowHelp, true);
    if (element.HasAttribute(k.help))
        SetHelpText(element.GetCachedAttribute().GetString());
    // Must follow the help text, because a text that is not empty switches UseParentHelp off. Read
    // last, an explicit attribute has the final say.
    if (element.HasAttribute(k.useParentHelp))
        Set(UseParentHelp, CachedSwitch(element));
    // These keys are used nowhere else, so they live in the table itself, which is static and
    // therefore built only once.
    static const struct {
        RAttributeKey key;
        int32_t flag;
    } windowSwitches[] = {{RAttributeKey::Literal("closeonescape"), CloseOnEscape},
                          {RAttributeKey::Literal("movetoscreencenter"), MoveToScreenCenter},
                          {RAttributeKey::Literal("autosavestate"), AutoSaveState},
                          {RAttributeKey::Literal("savewindowpos"), SaveWindowPos},
                          {RAttributeKey::Literal("savewindowsize"), SaveWindowSize},
                          {RAttributeKey::Literal("enablesavestate"), EnableSaveState},
                          {RAttributeKey::Literal("savesubcontrolstate"), SaveSubControlState}};
    for (const auto& s : windowSwitches)
        if (element.HasAttribute(s.key))
            Set(s.flag, CachedSwitch(element));
    // Children are created last, when this control's own properties are in place. Without a hook
    // the child elements are ignored.
    if (const auto createChild = GetLayoutHooks().createChild)
        for (RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
            createChild(*this, *child, false);
}

int32_t RControl::GetFrameAncestorType() const
{
    // The search begins at the parent, so the control's own type plays no part. Types outside the
    // list are passed over: inside an unlisted container that sits in a panel, the result is 3.
    for (const RControl* c = Parent; c; c = c->Parent)
        switch (c->ControlType) {
            case 2:   // window
            case 3:   // panel
            case 4:   // control
            case 5:   // display
            case 6:   // editor
            case 17:  // edit
            case 23:  // menu
                return c->ControlType;
            default:
                break;
        }
    // With no listed ancestor, or no parent at all, the control is treated as lying directly in a
    // window.
    return 2;
}
