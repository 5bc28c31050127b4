#include "gui/window/RMessageBox.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/RException.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

namespace {

// The modal values of the standard answers.
constexpr int32_t kOk = 1, kYes = 3, kNo = 4;
// Text flags of a single line (0x10) plus the value-text bit 8: such a message may wrap.
constexpr uint8_t kSingleLineText = 24, kWrappingText = 8;

}  // namespace

// ---- RForcedCursorSuspender

RForcedCursorSuspender::RForcedCursorSuspender(RControl* dialog)
    : dialog(dialog), saved(RWindows::Get().GetCursorOverrideDepth())
{
    RWindows::Get().SetCursorOverrideDepth(0);
    UpdateForegroundCursor();
}

RForcedCursorSuspender::~RForcedCursorSuspender()
{
    RWindows::Get().SetCursorOverrideDepth(saved);
    UpdateForegroundCursor();
}

void RForcedCursorSuspender::UpdateForegroundCursor()
{
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    if (!service)
        return;
    if (RControl* foreground = service->GetForegroundControl())
        if (RWindows::Get().IsRegisteredWindow(foreground))
            foreground->UpdateCursor(foreground->GetCursorPosition());
}

// ---- Dialog windows

RControl* GetDialogRoot(RControl* parent)
{
    if (parent && parent->Context)
        if (RControl* root = parent->Context->GetRootControl())
            return root;
    for (RControl* c = parent; c; c = c->Parent)
        if (c->Has(RControl::IsRoot))
            return c;
    static RControl processRoot;
    processRoot.Set(RControl::IsRoot, true);
    return &processRoot;
}

namespace {

// Children made before the dialog had its context (a panel that builds itself in its
// constructor) take it now, so they find the style of the parent's module.
void TakeContext(RControl& control, RWindowsModule* context)
{
    for (RControl* child : control.Children) {
        if (!child->Context)
            child->Context = context;
        TakeContext(*child, context);
    }
}

}  // namespace

void TakeDialogLook(RControl& dialog, RControl* parent)
{
    if (parent && !dialog.Context)
        dialog.Context = parent->Context;
    if (dialog.Context)
        TakeContext(dialog, dialog.Context);
    RControl* owner = parent && !parent->Has(RControl::IsRoot) ? parent : nullptr;
    if (owner && owner->Window && owner->Window->Style)
        dialog.SetStyle(owner->Window->Style);
}

void InitDialogWindow(RControl& dialog, RControl* parent, const RString& title)
{
    TakeDialogLook(dialog, parent);
    RControl* owner = parent && !parent->Has(RControl::IsRoot) ? parent : nullptr;
    dialog.InitWindow(owner, title, false, {0, 0}, {1, 1}, false);
}

// ---- RMessageBox

RMessageBox::RMessageBox(RControl* parent, const RString& title, const RContentRef& textContent,
                         const RContentRef& iconContent, int32_t count, int32_t defaultIndex)
    : RControl(GetDialogRoot(parent), RString()), icon(iconContent)
{
    if (count < 1 || count > kMaximumButtons)
        throw RException("Index out of range.");
    InitDialogWindow(*this, parent, title);

    RContentRef shown = textContent ? textContent : RContentRef::MakeText(RString(), kWrappingText);
    Set(ResizableX, false);
    Set(ResizableY, false);
    Set(AutoResizable, false);
    Set(CloseOnDeactivate, false);
    Set(AutoSaveState, false);

    RControlContent& content = shown.Write();
    content.alignment = 0;
    if (content.textFlags == kSingleLineText)
        content.textFlags = kWrappingText;

    text = new RStaticText(this, RString("Info"), shown, true);
    text->LayoutRatio = {100, 100};
    text->LayoutBorder = {10, 10};
    // The text is as wide as its longest line (at least 150 units), but at most 800 units; there
    // it wraps. Its height is that of its lines at that width, so the box is as large as its text
    // needs, and never taller than most of the screen. The window grows around it by its borders
    // and its buttons. (Sizes are measured in pixels and kept in units, which layout scales.)
    {
        const RStyle& style = GetStyles();
        const double zoom = std::max(style.GetZoom(), 0.01);
        auto toUnits = [zoom](int32_t pixels) { return int32_t(std::ceil(pixels / zoom)); };
        int32_t oneLine = 0, ignored = 0;
        text->autoSize = 3;
        text->GetContentMinimalSize(oneLine, ignored);
        text->autoSize = 0;
        const int32_t width = std::clamp(oneLine, style.ScaleX(150), style.ScaleX(800));
        const int32_t tallest = std::max(style.ScaleY(150), GetScreenSize().y * 3 / 4);
        const int32_t height = std::min(text->ComputePlasticSize(0, width), tallest);
        text->MinimalClientSize = {toUnits(width), toUnits(height)};
    }
    SetClientControl(text);

    buttonLayout = new RSideLayout(this, 3);
    buttonCount = count;
    for (int32_t i = 0; i < count; ++i) {
        RButton* button = new RButton(this, RString("Button") + RString::FromInteger(i),
                                      RContentRef::MakeText(RString(), RControlContent::kValueTextOptions));
        button->modalResult = kOk;
        button->MinimalClientSize.y = 24;
        buttons[i] = button;
        buttonLayout->AddItem(button);
    }
    if (defaultIndex >= 0 && defaultIndex < count) {
        buttons[defaultIndex]->MakeDefault();
        buttons[defaultIndex]->SetFocus();
    }
}

void RMessageBox::SetButton(int32_t index, const RString& caption, int32_t modalValue)
{
    if (index < 0 || index >= buttonCount)
        throw RException("Index out of range.");
    buttons[index]->SetContent(RContentRef::MakeText(caption, RControlContent::kValueTextOptions));
    buttons[index]->modalResult = modalValue;
}

int32_t RMessageBox::Run()
{
    RForcedCursorSuspender suspender(this);
    return ShowModal();
}

int32_t ChoiceDialog(RControl* parent, const RContentRef& text, const RContentRef& first,
                     const RContentRef& second, const RContentRef& third, int32_t defaultIndex,
                     const RString& title)
{
    RMessageBox box(parent, title.IsEmpty() ? RString("Question") : title, text,
                    RContentRef::OfStyleImage(3, 0), 3, defaultIndex);
    const RContentRef* captions[3] = {&first, &second, &third};
    for (int32_t i = 0; i < 3; ++i) {
        box.buttons[i]->SetContent(*captions[i]);
        box.buttons[i]->modalResult = i + 1;
    }
    return box.Run();
}

bool HelpDialog(RControl* parent, const RContentRef& text, const RString& title, bool withOkCancel,
                const RContentRef& firstCaption, const RContentRef& secondCaption)
{
    RControl window(GetDialogRoot(parent), RString("help"));
    InitDialogWindow(window, parent, title.IsEmpty() ? RString("Information") : title);
    window.Set(RControl::AutoSaveState, false);
    window.MinimalClientSize = {500, 250};
    if (RControl* (*makeViewer)(RControl&, const RContentRef&) = GetDialogHooks().textViewer) {
        window.SetClientControl(makeViewer(window, text));
    } else {
        RStaticText* viewer = new RStaticText(&window, RString("Text"), text, true);
        viewer->Set(RControl::Plastic, true);
        viewer->LayoutBorder = {10, 10};
        window.SetClientControl(viewer);
    }
    auto captionOr = [](const RContentRef& caption, const char* fallback) {
        return caption && !caption->text.IsEmpty() ? caption->text : RString(fallback);
    };
    if (withOkCancel)
        window.AddOkCancelButtons(0, nullptr, captionOr(firstCaption, "Ok"),
                                  captionOr(secondCaption, "Cancel"));
    else
        window.AddCloseButton(captionOr(firstCaption, "Close"));
    RForcedCursorSuspender suspender(&window);
    return window.ShowModal() == kOk;
}

// ---- The standard messages

namespace {

enum class MessageKind { Error, Information, Question };

constexpr int32_t kCloseIcon = 26;

// Builds, runs and destroys the message box of a kind; the modal result.
int32_t RunMessage(MessageKind kind, RControl* parent, const RContentRef& message, const RString& title,
                   bool defaultYes)
{
    static const char* const defaultTitles[] = {"Error", "Information", "Question"};
    static const int32_t images[] = {4, 2, 3};
    const int32_t k = int32_t(kind);
    const bool question = kind == MessageKind::Question;
    RMessageBox box(parent, title.IsEmpty() ? RString(defaultTitles[k]) : title, message,
                    RContentRef::OfStyleImage(images[k], 0), question ? 2 : 1, question && !defaultYes ? 1 : 0);
    RForcedCursorSuspender suspender(&box);
    auto caption = [](const char* text) { return RContentRef::MakeText(RString(text), kSingleLineText); };
    if (kind == MessageKind::Error) {
        RContentRef close = caption("Close");
        RControlContent& own = close.Write();
        own.SetIcon(kCloseIcon);
        own.imagePosition = RControlContent::kImageLeft;
        box.buttons[0]->SetContent(close);
    } else if (kind == MessageKind::Information) {
        box.buttons[0]->SetContent(caption("Close"));
    } else {
        box.buttons[0]->SetContent(caption("Yes"));
        box.buttons[0]->modalResult = kYes;
        box.buttons[1]->SetContent(caption("No"));
        box.buttons[1]->modalResult = kNo;
        box.Set(RControl::CloseOnEscape, false);
    }
    return box.ShowModal();
}

RString HookText(const RContentRef& message)
{
    return message ? message->text : RString();
}

}  // namespace

RContentRef MakeMarkupContent(const RString& markup)
{
    RContentRef content = RContentRef::MakeText(RString(), kSingleLineText);
    RControlContent& own = content.Write();
    own.SetMarkup(markup);
    own.text = markup;  // not shown (the text flag stays clear): what the hooks and tests read
    return content;
}

void ErrorDialog(RControl* parent, const RContentRef& message, const RString& title)
{
    if (GetDialogHooks().error)
        GetDialogHooks().error(parent, HookText(message));
    else
        RunMessage(MessageKind::Error, parent, message, title, true);
}

void InformationDialog(RControl* parent, const RContentRef& message, const RString& title)
{
    if (GetDialogHooks().informationMessage)
        GetDialogHooks().informationMessage(parent, HookText(message), title);
    else
        RunMessage(MessageKind::Information, parent, message, title, true);
}

bool QuestionDialog(RControl* parent, const RContentRef& message, bool defaultYes, const RString& title)
{
    if (GetDialogHooks().question)
        return GetDialogHooks().question(parent, HookText(message)) != 0;
    return RunMessage(MessageKind::Question, parent, message, title, defaultYes) == kYes;
}

int32_t ShowQuestionMessage(RControl* control, const RString& text)
{
    return RunMessage(MessageKind::Question, control, RContentRef::MakeText(text, kSingleLineText), RString(),
                      true) == kYes
               ? 1
               : 0;
}

void ShowErrorMessage(RControl* control, const RString& text)
{
    RunMessage(MessageKind::Error, control, RContentRef::MakeText(text, kSingleLineText), RString(), true);
}

void ShowInformationPage(RControl* control, RControl* page, const RString& title)
{
    RControl window(GetDialogRoot(control), RString("help"));
    InitDialogWindow(window, control, title.IsEmpty() ? RString("Information") : title);
    window.Set(RControl::AutoSaveState, false);
    window.MinimalClientSize = {500, 250};
    // The page is the caller's: it is lent to the window for the loop and handed back after.
    RControl* home = page ? page->Parent : nullptr;
    if (page) {
        page->SetParent(&window);
        window.SetClientControl(page);
    }
    window.AddCloseButton();
    struct GiveBack {
        RControl* page;
        RControl* home;
        ~GiveBack()
        {
            if (!page)
                return;
            // Moving a control clears its new window's key receivers: the home window keeps its own.
            std::vector<RControl*> receivers;
            if (home && home->Window)
                receivers = home->Window->KeyReceivers;
            page->SetParent(home);
            if (home && home->Window)
                home->Window->KeyReceivers = receivers;
        }
    } giveBack{page, home};
    RForcedCursorSuspender suspender(&window);
    window.ShowModal();
}
