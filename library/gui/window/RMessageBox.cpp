/*
 * Builds modal dialogs (messages, questions, choices, help text, information pages) and shows them
 * on top of the window system. A caller's request first finds a root control for the dialog, then
 * takes the context and style of the requesting control, then fills the window with text and
 * buttons. Showing goes through ShowModalDialog, which suspends forced cursors and passes the
 * modal result to the caller's callback. The error, information and question dialogs first look
 * for a hook that replaces the box. The dialogs are created with new and their functions do not
 * wait for an answer themselves, so results belong in the callback.
 */
#include "gui/window/RMessageBox.h"

#include <algorithm>
#include <cmath>
#include <memory>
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

RForcedCursorSuspender::RForcedCursorSuspender(RControl*)
    : saved(RWindows::Get().GetCursorOverrideDepth())
{
    // The constructor has already stored the old depth in saved, so zeroing it here loses nothing.
    // The cursor is refreshed at once because changing the depth alone is not followed by a cursor
    // update here.
    RWindows::Get().SetCursorOverrideDepth(0);
    UpdateForegroundCursor();
}

RForcedCursorSuspender::~RForcedCursorSuspender()
{
    // Puts back the depth found at construction as an absolute value, so a change made to it in
    // between is overwritten. Nested suspenders therefore have to end in reverse order.
    RWindows::Get().SetCursorOverrideDepth(saved);
    UpdateForegroundCursor();
}

void RForcedCursorSuspender::UpdateForegroundCursor()
{
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    if (!service)
        return;
    // The foreground control is used only while it is still registered as a window; otherwise the
    // cursor stays as it is.
    if (RControl* foreground = service->GetForegroundControl())
        if (RWindows::Get().IsRegisteredWindow(foreground))
            foreground->UpdateCursor(foreground->GetCursorPosition());
}

// ---- Dialog windows

RControl* GetDialogRoot(RControl* parent)
{
    // The root of the parent's context wins over the parent chain; the chain is searched when
    // there is no context or it has no root.
    if (parent && parent->Context)
        if (RControl* root = parent->Context->GetRootControl())
            return root;
    for (RControl* c = parent; c; c = c->Parent)
        if (c->Has(RControl::IsRoot))
            return c;
    // Last resort for a null parent or a chain without a root: one control shared by all such
    // calls, created on the first of them and living until the process ends. Callers must not
    // delete it.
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
        // A child that already has a context keeps it, yet its own children are still visited and,
        // where they have none, get the context passed in, not that child's.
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
    // Runs even when the dialog brought its own context, so that children created earlier share
    // it.
    if (dialog.Context)
        TakeContext(dialog, dialog.Context);
    // A root control counts as no owner: it can supply the context above, but no window style.
    RControl* owner = parent && !parent->Has(RControl::IsRoot) ? parent : nullptr;
    if (owner && owner->Window && owner->Window->Style)
        dialog.SetStyle(owner->Window->Style);
}

void InitDialogWindow(RControl& dialog, RControl* parent, const RString& title)
{
    // Context and style are taken before the window is initialised; the owner below follows the
    // same rule, so a root parent leads to an unowned window.
    TakeDialogLook(dialog, parent);
    RControl* owner = parent && !parent->Has(RControl::IsRoot) ? parent : nullptr;
    dialog.InitWindow(owner, title, false, {0, 0}, {1, 1}, false);
}

// ---- RMessageBox

RMessageBox::RMessageBox(RControl* parent, const RString& title, const RContentRef& textContent,
                         const RContentRef& iconContent, int32_t count, int32_t defaultIndex)
    : RControl(GetDialogRoot(parent), RString()), icon(iconContent)
{
    // Checked before a child is created or the buttons array is written. A wrong count raises,
    // whereas a default index out of range is accepted further down.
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
    // Only the exact value 24 is changed, to 8, which drops the single-line bit 0x10. Content with
    // another combination of flags keeps it.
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
        // The lower bound keeps toUnits from dividing by zero.
        const double zoom = std::max(style.GetZoom(), 0.01);
        // Rounds up so that scaling back does not cut off the text: at zoom 1.5, 1000 pixels
        // become 667 units, which are 1000.5 pixels again, while 666 would give 999.
        auto toUnits = [zoom](int32_t pixels) { return int32_t(std::ceil(pixels / zoom)); };
        int32_t oneLine = 0, ignored = 0;
        // autoSize is 3 just for measuring the unwrapped width and goes back to 0 before the
        // height is computed.
        text->autoSize = 3;
        text->GetContentMinimalSize(oneLine, ignored);
        text->autoSize = 0;
        const int32_t width = std::clamp(oneLine, style.ScaleX(150), style.ScaleX(800));
        // On a screen 1080 pixels high the limit is 810 pixels; on a very low screen 150 scaled
        // units win over the three quarters.
        const int32_t tallest = std::max(style.ScaleY(150), GetScreenSize().y * 3 / 4);
        // The height depends on the clamped width, so the width has to be settled first.
        const int32_t height = std::min(text->ComputePlasticSize(0, width), tallest);
        text->MinimalClientSize = {toUnits(width), toUnits(height)};
    }
    SetClientControl(text);

    // Direction 3 is the bottom strip, which places the buttons in a row. The layout registers
    // itself with this control, which deletes it.
    buttonLayout = new RSideLayout(this, 3);
    buttonCount = count;
    for (int32_t i = 0; i < count; ++i) {
        RButton* button = new RButton(this, RString("Button") + RString::FromInteger(i),
                                      RContentRef::MakeText(RString(), RControlContent::kValueTextOptions));
        // Until SetButton or the code that creates the box sets another value, each button answers
        // kOk.
        button->modalResult = kOk;
        button->MinimalClientSize.y = 24;
        buttons[i] = button;
        buttonLayout->AddItem(button);
    }
    // An index outside the buttons, such as -1, leaves the box without a default button and sets
    // no focus here.
    if (defaultIndex >= 0 && defaultIndex < count) {
        buttons[defaultIndex]->MakeDefault();
        buttons[defaultIndex]->SetFocus();
    }
}

void RMessageBox::SetButton(int32_t index, const RString& caption, int32_t modalValue)
{
    // The limit is the number of buttons made for this box, not kMaximumButtons; entries beyond it
    // were never filled by the constructor.
    if (index < 0 || index >= buttonCount)
        throw RException("Index out of range.");
    buttons[index]->SetContent(RContentRef::MakeText(caption, RControlContent::kValueTextOptions));
    buttons[index]->modalResult = modalValue;
}

void ShowModalDialog(RControl* dialog, RControl* requester, RModalDone done)
{
    // Shared with the callback, so the suspension outlasts this function. If the callback is
    // destroyed without being called, the suspender goes with it and the cursor depth is still
    // restored.
    auto suspender = std::make_shared<RForcedCursorSuspender>(dialog);
    ShowOwnedModal(dialog, requester, [suspender, done = std::move(done)](int32_t result) mutable {
        suspender.reset();  // the forced cursor is back before the answer is acted on
        if (done)
            done(result);
    });
}

void ChoiceDialog(RControl* parent, const RContentRef& text, const RContentRef& first, const RContentRef& second,
                  const RContentRef& third, int32_t defaultIndex, const RString& title, RModalDone done)
{
    auto* box = new RMessageBox(parent, title.IsEmpty() ? RString("Question") : title, text,
                                RContentRef::OfStyleImage(3, 0), 3, defaultIndex);
    const RContentRef* captions[3] = {&first, &second, &third};
    for (int32_t i = 0; i < 3; ++i) {
        box->buttons[i]->SetContent(*captions[i]);
        // The answer is the button's position counted from 1. The third button thus gives 3, the
        // same number as kYes, so this result must not be compared with the standard answers.
        box->buttons[i]->modalResult = i + 1;
    }
    ShowModalDialog(box, parent, std::move(done));
}

void HelpDialog(RControl* parent, const RContentRef& text, const RString& title, bool withOkCancel,
                const RContentRef& firstCaption, const RContentRef& secondCaption, std::function<void(bool)> done)
{
    auto* dialog = new RControl(GetDialogRoot(parent), RString("help"));
    RControl& window = *dialog;
    InitDialogWindow(window, parent, title.IsEmpty() ? RString("Information") : title);
    window.Set(RControl::AutoSaveState, false);
    window.MinimalClientSize = {500, 250};
    // A registered viewer factory replaces the plain static text; the control it returns becomes
    // the client control.
    if (RControl* (*makeViewer)(RControl&, const RContentRef&) = GetDialogHooks().textViewer) {
        window.SetClientControl(makeViewer(window, text));
    } else {
        RStaticText* viewer = new RStaticText(&window, RString("Text"), text, true);
        viewer->Set(RControl::Plastic, true);
        viewer->LayoutBorder = {10, 10};
        window.SetClientControl(viewer);
    }
    // Takes just the text of a caption; a null caption or one with empty text gets the fallback.
    auto captionOr = [](const RContentRef& caption, const char* fallback) {
        return caption && !caption->text.IsEmpty() ? caption->text : RString(fallback);
    };
    // Without the Ok and Cancel pair, secondCaption is ignored and firstCaption labels the close
    // button.
    if (withOkCancel)
        window.AddOkCancelButtons(0, nullptr, captionOr(firstCaption, "Ok"),
                                  captionOr(secondCaption, "Cancel"));
    else
        window.AddCloseButton(captionOr(firstCaption, "Close"));
    ShowModalDialog(dialog, parent, [done = std::move(done)](int32_t result) {
        // Any result other than kOk is reported as false.
        if (done)
            done(result == kOk);
    });
}

// ---- The standard messages

namespace {

// The values index defaultTitles and images in ShowMessage, so a new or moved kind needs the same
// change in both tables.
enum class MessageKind { Error, Information, Question };

constexpr int32_t kCloseIcon = 26;

// Builds and shows the message box of a kind; `done` hears the modal result.
void ShowMessage(MessageKind kind, RControl* parent, const RContentRef& message, const RString& title,
                 bool defaultYes, RModalDone done)
{
    static const char* const defaultTitles[] = {"Error", "Information", "Question"};
    static const int32_t images[] = {4, 2, 3};
    const int32_t k = int32_t(kind);
    const bool question = kind == MessageKind::Question;
    // A question gets two buttons and the others one. The default index is 1 (No) only for a
    // question with defaultYes false; otherwise it is 0.
    auto* shown = new RMessageBox(parent, title.IsEmpty() ? RString(defaultTitles[k]) : title, message,
                                  RContentRef::OfStyleImage(images[k], 0), question ? 2 : 1,
                                  question && !defaultYes ? 1 : 0);
    RMessageBox& box = *shown;
    auto caption = [](const char* text) { return RContentRef::MakeText(RString(text), kSingleLineText); };
    if (kind == MessageKind::Error) {
        RContentRef close = caption("Close");
        RControlContent& own = close.Write();
        own.SetIcon(kCloseIcon);
        own.imagePosition = RControlContent::kImageLeft;
        box.buttons[0]->SetContent(close);
    } else if (kind == MessageKind::Information) {
        // Here, as for an error, the button keeps the kOk result set by the constructor.
        box.buttons[0]->SetContent(caption("Close"));
    } else {
        box.buttons[0]->SetContent(caption("Yes"));
        box.buttons[0]->modalResult = kYes;
        box.buttons[1]->SetContent(caption("No"));
        box.buttons[1]->modalResult = kNo;
        // Set for questions only; the one-button kinds leave this flag as it was.
        box.Set(RControl::CloseOnEscape, false);
    }
    ShowModalDialog(shown, parent, std::move(done));
}

RString HookText(const RContentRef& message)
{
    // A null message reaches the hook as an empty string.
    return message ? message->text : RString();
}

}  // namespace

RContentRef MakeMarkupContent(const RString& markup)
{
    // Starts with the single-line flags, so RMessageBox switches such content to wrapping as it
    // does with a plain text message.
    RContentRef content = RContentRef::MakeText(RString(), kSingleLineText);
    RControlContent& own = content.Write();
    own.SetMarkup(markup);
    own.text = markup;  // not shown (the text flag stays clear): what the hooks and tests read
    return content;
}

void ErrorDialog(RControl* parent, const RContentRef& message, const RString& title)
{
    // The hook gets the text but not the title, and no box is created.
    if (GetDialogHooks().error)
        GetDialogHooks().error(parent, HookText(message));
    else
        ShowMessage(MessageKind::Error, parent, message, title, true, {});
}

void InformationDialog(RControl* parent, const RContentRef& message, const RString& title)
{
    if (GetDialogHooks().informationMessage)
        GetDialogHooks().informationMessage(parent, HookText(message), title);
    else
        ShowMessage(MessageKind::Information, parent, message, title, true, {});
}

void QuestionDialog(RControl* parent, const RContentRef& message, bool defaultYes, const RString& title,
                    std::function<void(bool)> done)
{
    if (GetDialogHooks().question) {
        // With a hook the answer is there at once, so done runs before this function returns; with
        // a box it runs later, from the modal callback. The hook sees neither the title nor
        // defaultYes.
        const bool yes = GetDialogHooks().question(parent, HookText(message)) != 0;
        if (done)
            done(yes);
        return;
    }
    ShowMessage(MessageKind::Question, parent, message, title, defaultYes, [done = std::move(done)](int32_t result) {
        // Only the Yes button counts as yes; any other way the dialog ends is reported as false.
        if (done)
            done(result == kYes);
    });
}

void ShowQuestionMessage(RControl* control, const RString& text, RModalDone done)
{
    // Goes straight to the box without asking the question hook.
    ShowMessage(MessageKind::Question, control, RContentRef::MakeText(text, kSingleLineText), RString(), true,
                [done = std::move(done)](int32_t result) {
                    if (done)
                        done(result == kYes ? 1 : 0);
                });
}

void ShowErrorMessage(RControl* control, const RString& text)
{
    // Shows the box directly, without the error hook; no callback is given, so nobody hears when
    // it is closed.
    ShowMessage(MessageKind::Error, control, RContentRef::MakeText(text, kSingleLineText), RString(), true, {});
}

void ShowInformationPage(RControl* control, RControl* page, const RString& title)
{
    auto* window = new RControl(GetDialogRoot(control), RString("help"));
    InitDialogWindow(*window, control, title.IsEmpty() ? RString("Information") : title);
    window->Set(RControl::AutoSaveState, false);
    window->MinimalClientSize = {500, 250};
    // The page is the window's from here on, deleted with it.
    if (page) {
        page->SetParent(window);
        window->SetClientControl(page);
    }
    window->AddCloseButton();
    ShowModalDialog(window, control, {});
}
