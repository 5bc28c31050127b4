// Help texts, closing and modal results, dialog buttons, the control-structure file and the small
// tree utilities every GUI part uses.

#include <algorithm>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RSystemFolders.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"

namespace {

RString Text(const char* text)
{
    return RString(text);
}

void SetText(RXmlElement& element, const char* key, const RString& text)
{
    RVariant value;
    value.SetString(text);
    element.SetAttribute(key, value);
}

RString PairText(RPoint p)
{
    return RString::FromInteger(p.x) + RTextRef(u",") + RString::FromInteger(p.y);
}

}  // namespace

// ---- Dialog hooks

RDialogHooks& GetDialogHooks()
{
    static RDialogHooks hooks;
    return hooks;
}

int32_t QuestionDialog(RControl* control, const RString& text)
{
    return GetDialogHooks().question ? GetDialogHooks().question(control, text) : 0;
}

void ErrorDialog(RControl* control, const RString& text)
{
    if (GetDialogHooks().error)
        GetDialogHooks().error(control, text);
}

void InformationDialog(RControl* control, RControl* page, const RString& title)
{
    if (GetDialogHooks().information)
        GetDialogHooks().information(control, page, title);
}

RButton::RButton(RControl* parent, const RString& caption) : RControl(parent, RString())
{
    CaptionText = caption;
    Set(Clickable, true);
    ClickEvent.Connect(this, &RButton::OnClick);
}

void RButton::OnClick(const RControlPayload&)
{
    Window->EndModal(ModalResultOnClick);
}

RMarkupText::RMarkupText(RControl* parent, const RString& markup)
    : RControl(parent, RString()), Markup(markup)
{
    Set(Plastic, true);
    Content.Write().SetMarkup(markup);
}

void RMarkupText::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    RControlOffsetDrawer drawer(*this, GetStyles());
    RControlContent& shown = Content.Write();
    width = shown.GetNaturalWidth(Content, drawer);
    height = shown.GetHeight(Content, drawer);
}

int32_t RMarkupText::ComputePlasticSize(int32_t axis, int32_t value)
{
    RControlOffsetDrawer drawer(*this, GetStyles());
    RControlContent& shown = Content.Write();
    return axis == 0 ? shown.GetHeightForWidth(Content, drawer, value, nullptr) : shown.GetWidth(Content, drawer, value);
}

void RMarkupText::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RPoint size = GetPaintSize();
    Content.Write().Paint(Content, *drawer, RRect{0, 0, size.x - 1, size.y - 1}, nullptr, 255);
}

// ---- Help

void RControl::SetHelpText(const RString& text)
{
    HelpText = text;
    if (!text.IsEmpty()) {
        Set(UseParentHelp, false);
        Set(ShowHelp, true);
    }
}

void RControl::CollectHelp(RXmlElement& element)
{
    if (!HelpText.IsEmpty())
        SetText(element, "info", HelpText);
}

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
    while (!c->IsWindow() && c->Has(UseParentHelp) && c->Parent) {
        c->CollectHelp(element);
        c = c->Parent;
    }
    c->CollectHelp(element);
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
    RMarkupText page(window, GetDefaultTagSets() + body);
    InformationDialog(window, &page, Text("Help"));
}

// ---- Closing and modal results

int32_t RControl::QueryClose()
{
    if (!Has(ConfirmClose))
        return 1;
    return QuestionDialog(this, Text("Are you sure you want to close the application?"));
}

void RControl::RequestClose()
{
    RControl* window = Window;
    std::vector<RControl*> subWindows = window->SubWindows;
    for (RControl* sub : subWindows)
        sub->RequestClose();
    RWin32WindowSystem* service = GetService();
    if (window->Has(Modal)) {
        if (!service)
            return;
        if (!window->Has(NoModalLoop))
            service->EndModal(window, 2);
        else {
            window->ModalResult = 2;
            window->CloseTree();
        }
        return;
    }
    window->CloseTree();
}

void RControl::EndModal(int32_t result)
{
    RControl* window = Window;
    RWin32WindowSystem* service = GetService();
    if (!service)
        return;
    if (window->Has(Modal) && !window->Has(NoModalLoop))
        service->EndModal(window, result);
    else {
        window->ModalResult = result;
        window->CloseTree();
    }
}

void RControl::MakeDefaultButton(RControl* button)
{
    if (RButton* plain = dynamic_cast<RButton*>(button))
        plain->IsDefault = true;
    button->FontNumber = 1;
    std::vector<RControl*>& receivers = button->Window->KeyReceivers;
    if (std::find(receivers.begin(), receivers.end(), button) == receivers.end())
        receivers.push_back(button);
}

RControl* RControl::AddDialogButton(const RString& caption, int32_t result, bool isDefault)
{
    RButton* button = new RButton(this, caption);
    button->MinimalClientSize.y = 24;
    button->ModalResultOnClick = result;
    if (isDefault)
        MakeDefaultButton(button);
    if (!Layouts.empty())
        Layouts.back()->AddItem(button);
    return button;
}

RControl* RControl::AddOkCancelButtons(int32_t defaultButton, RControl** okButtonOut,
                                       const RString& okCaption, const RString& cancelCaption)
{
    AddLayout(new RSideLayout(this, 3));
    RControl* ok = AddDialogButton(Text("Ok"), 1, defaultButton == 0);
    if (okButtonOut)
        *okButtonOut = ok;
    if (!okCaption.IsEmpty())
        ok->CaptionText = okCaption;
    RControl* cancel = AddDialogButton(Text("Cancel"), 2, defaultButton == 1);
    if (!cancelCaption.IsEmpty())
        cancel->CaptionText = cancelCaption;
    std::rotate(Layouts.begin(), Layouts.end() - 1, Layouts.end());
    return cancel;
}

RControl* RControl::AddCloseButton(const RString& caption)
{
    AddLayout(new RSideLayout(this, 3));
    RControl* button = AddDialogButton(Text("Close"), 1, true);
    if (!caption.IsEmpty())
        button->CaptionText = caption;
    std::rotate(Layouts.begin(), Layouts.end() - 1, Layouts.end());
    return button;
}

// ---- Control-structure file

RString RControl::ControlStructureFileName(const RString& id)
{
    // The id comes from layouts and state files: a separator or a character no file name can
    // hold would write elsewhere or fail, so each becomes "_". Ordinary ids keep their names.
    RString safe;
    for (int32_t i = 0; i < id.GetLength(); ++i) {
        const char16_t c = id[i];
        const bool bad = c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
                         c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == 0x7F;
        safe += bad ? char16_t(u'_') : c;
    }
    if (safe.IsEmpty() || safe == RString(".") || safe == RString(".."))
        safe = RString("_") + safe;
    return Text("ControlStructure_") + safe + Text(".xml");
}

void WriteControlStructure(RControl* control, RXmlElement& element)
{
    SetText(element, "ID", control->Id);
    SetText(element, "SUBCONTROLS", RString::FromInteger(control->CountDescendants()));
    const struct {
        const char* name;
        int32_t flag;
    } flags[] = {{"Visible", RControl::Visible},
                 {"Enabled", RControl::Enabled},
                 {"Plastic", RControl::Plastic},
                 {"UseParentHelp", RControl::UseParentHelp},
                 {"HelpRoot", RControl::HelpRoot},
                 {"ShowSubControlHelp", RControl::ShowSubControlHelp},
                 {"EnabledSubControls", RControl::EnabledSubControls},
                 {"ResizableX", RControl::ResizableX},
                 {"ResizableY", RControl::ResizableY}};
    for (const auto& flag : flags)
        SetText(element, flag.name, RString::FromInteger(control->Has(flag.flag) ? 1 : 0));
    SetText(element, "VisibleControl", RString::FromInteger(control->IsVisible() ? 1 : 0));
    SetText(element, "Collapsed", RString::FromInteger(control->IsCollapsed() ? 1 : 0));
    SetText(element, "Pos", PairText(control->Position));
    SetText(element, "MinSize", PairText(control->MinimalSize));
    SetText(element, "Size", PairText(control->Size));
    SetText(element, "TotalPos", PairText(control->WindowPosition));
    SetText(element, "LayoutRatio", PairText(control->LayoutRatio));
    if (control->ClientControl)
        SetText(element, "ClientLayout", control->ClientControl->Id);
    for (RLayout* layout : control->Layouts) {
        RXmlElement* sub = new RXmlElement(Text("layout"), &element);
        RString names;
        for (RControl* item : layout->GetItems()) {
            if (!names.IsEmpty())
                names += u',';
            names += item->Id;
        }
        SetText(*sub, "controls", names);
    }
    for (RControl* child : control->Children)
        WriteControlStructure(child, *new RXmlElement(Text("control"), &element));
}

RString RControl::StoreControlStructure()
{
    RWindows& windows = RWindows::Get();
    windows.BeginCursorOverride();
    RString path;
    try {
        path =
            RFile::CombinePath(GetSystemFolderPath(kSystemFolderPrivateTemp), ControlStructureFileName(Id));
        RXmlElement root(Text("ControlStructure"));
        WriteControlStructure(this, root);
        root.SaveXMLToFile(path, false);
    } catch (const RException& error) {
        path = RString();
        ErrorDialog(this, error.GetMessage());
    }
    windows.EndCursorOverride();
    return path;
}

// ---- Utilities

void RControl::Relayout()
{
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
    for (const RControl* c = this; c; c = c->Parent)
        if (!c->Has(Visible))
            return false;
    return true;
}

int32_t RControl::SetVisible(bool visible)
{
    if (Has(Visible) == visible || (visible && !Has(Showable)))
        return 0;
    const bool showedBefore = IsShown();
    Set(Visible, visible);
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
    for (RControl* child : Children)
        if (child->Has(Visible))
            child->NotifyHidden();
}

void RControl::SetCaption(const RString& text, int32_t type)
{
    CaptionContent.reset();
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
    if (!Window->Has(LayoutEnabled))
        ComputeMinimalSize();
    else {
        Set(MinimalSizeValid, false);
        Window->Set(MinimalSizeValid, false);
        Relayout();
    }
}

void RControl::BuildFocusRing()
{
    RControl* last = this;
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
    for (const RControl* child : Children)
        count += 1 + child->CountDescendants();
    return count;
}

void RControl::PropagateWindow()
{
    for (RControl* child : Children) {
        child->Window = Window;
        child->PropagateWindow();
    }
}

bool RControl::UpdateAcceptFiles()
{
    for (RControl* child : Children)
        if (child->Has(AcceptFiles) || child->UpdateAcceptFiles()) {
            Window->Set(AcceptFiles, true);
            return true;
        }
    return false;
}

bool RControl::DeleteContents(int32_t first)
{
    RControl* window = Window;
    if (!IsWindow() && CaptureChild)
        ClearCaptureUp();
    SetClientControl(nullptr);
    ClearLayouts();
    if (first == 0) {
        Set(LaidOut, false);
        GetStyles().ReleaseControl(*this);
    }
    bool focusedDeleted = false;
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
    NextTab = PrevTab = FocusedControl = FocusPath = HoverChild = CaptureChild = nullptr;
    KeyReceivers.clear();
    return focusedDeleted;
}

// ---- Layout properties

bool RControl::ReadName(RXmlElement& element, RContentRef& content)
{
    if (!element.FindAttribute("name"))
        return false;
    const RString text = element.GetAttributeText("name");
    content = RContentRef::MakeText(text.IsEmpty() ? Text("Unnamed preset") : text, 0);
    return true;
}

namespace {

// Layouts come from files: a geometric value far outside any screen would overflow the layout
// arithmetic, so it is refused with the property's name instead of being laid out.
constexpr int32_t kLayoutLimit = 1000000;

int32_t ReadNumber(RXmlElement& element, const char* key, int32_t fallback, int32_t minimum, int32_t maximum)
{
    RAttributeNode* node = element.FindAttribute(key);
    if (!node)
        return fallback;
    const RString text = element.GetAttributeText(key);
    RVariant value;
    value.SetString(text);
    const int64_t number = value.GetInt64();
    bool digits = !text.IsEmpty();
    for (int32_t i = 0; i < text.GetLength(); ++i)
        if (!((text[i] >= u'0' && text[i] <= u'9') || (i == 0 && text[i] == u'-' && text.GetLength() > 1)))
            digits = false;
    if (!digits || number < minimum || number > maximum)
        throw RException(Text("Layout property \"") + Text(key) + Text("\" has an invalid value (") + text +
                         Text(")."));
    return static_cast<int32_t>(number);
}

}  // namespace

void RControl::ApplyLayoutElement(RXmlElement& element)
{
    if (element.FindAttribute("id"))
        Id = element.GetAttributeText("id");
    const int32_t big = kLayoutLimit;
    Position = {ReadNumber(element, "posx", Position.x, -big, big),
                ReadNumber(element, "posy", Position.y, -big, big)};
    Size = {ReadNumber(element, "sizex", Size.x, 0, big), ReadNumber(element, "sizey", Size.y, 0, big)};
    MinimalClientSize = {ReadNumber(element, "minclientsizex", MinimalClientSize.x, 0, big),
                         ReadNumber(element, "minclientsizey", MinimalClientSize.y, 0, big)};
    LayoutRatio = {ReadNumber(element, "layoutratiox", LayoutRatio.x, 0, big),
                   ReadNumber(element, "layoutratioy", LayoutRatio.y, 0, big)};
    LayoutBorder = {ReadNumber(element, "layoutborderx", LayoutBorder.x, 0, big),
                    ReadNumber(element, "layoutbordery", LayoutBorder.y, 0, big)};
    LayoutPlacement = static_cast<uint8_t>(ReadNumber(element, "layoutplacement", LayoutPlacement, 0, 31));
    CaptionType = ReadNumber(element, "captiontype", CaptionType, 0, 255);
    FontNumber = ReadNumber(element, "font", FontNumber, 0, 255);
    const struct {
        const char* key;
        int32_t flag;
    } switches[] = {{"visible", Visible},
                    {"enabled", Enabled},
                    {"tabstop", TabStop},
                    {"closeonescape", CloseOnEscape},
                    {"collapsable", Collapsable},
                    {"layoutsaveratiox", KeepRatioX},
                    {"layoutsaveratioy", KeepRatioY},
                    {"overlaycontrol", Overlay},
                    {"plastic", Plastic},
                    {"plasticadaptsize", PlasticAdaptSize},
                    {"useparenthelp", UseParentHelp},
                    {"movetoscreencenter", MoveToScreenCenter},
                    {"autosavestate", AutoSaveState},
                    {"savewindowpos", SaveWindowPos},
                    {"savewindowsize", SaveWindowSize},
                    {"enablesavestate", EnableSaveState},
                    {"savesubcontrolstate", SaveSubControlState},
                    {"showhelp", ShowHelp}};
    for (const auto& s : switches)
        Set(s.flag, ReadNumber(element, s.key, Has(s.flag) ? 1 : 0, 0, 1) != 0);
    if (element.FindAttribute("autodetectminimalsize")) {
        const bool on = ReadNumber(element, "autodetectminimalsize", 1, 0, 1) != 0;
        Set(AutoMinimalWidth, on);
        Set(AutoMinimalHeight, on);
    }
    if (element.FindAttribute("collapsed"))
        SetCollapsed(ReadNumber(element, "collapsed", 0, 0, 1) != 0, nullptr, true);
    if (element.FindAttribute("help"))
        SetHelpText(element.GetAttributeText("help"));
}
