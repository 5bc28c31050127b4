/*
 * Paints a colour as a button and, in the layout variant, lets a modal colour editor change it.
 * Click remembers the present colour and opens the editor; while it is open, EditorChanged copies
 * its colour to the button, and FinishColorWindow settles the result. The editor pointer is set by
 * MakeColorWindow and is meant for the time until the window finishes.
 */
#include "gui/controls/RColorSelectButton.h"

#include "gui/controls/RColorEditor.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

RColorSelectButton::RColorSelectButton(RControl* parent, const RString& id)
    : RButton(parent, id, RContentRef::MakeText(RString(), RControlContent::kValueTextOptions))
{
}

bool RColorSelectButton::SetColor(RColor color)
{
    // Equal colours are filtered out, which saves a repaint; the result lets the caller tell
    // whether anything changed.
    if (color == Color)
        return false;
    Color = color;
    Invalidate();
    return true;
}

void RColorSelectButton::ApplyLayoutElement(RXmlElement& element)
{
    RButton::ApplyLayoutElement(element);
    if (element.FindAttribute("color"))
        SetColor(ParseHex(element.GetAttributeText("color")));
}

void RColorSelectButton::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = GetStyles().ScaleX(32);
    height = GetStyles().ScaleY(16);
}

void RColorSelectButton::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    RColor outline;
    drawer->GetStyleColor(outline, 1);
    const RRect client{0, 0, Size.x - 1, Size.y - 1};
    // Rectangles include their right and bottom edges: at a width of 32 the client spans 0..31,
    // the outline 4..27 and the fill 5..26.
    RRect frame{client.left + 4, client.top + 4, client.right - 4, client.bottom - 4};
    drawer->Rectangle(frame, outline, DrawingMode::AlphaBlend);
    RRect fill{client.left + 5, client.top + 5, client.right - 5, client.bottom - 5};
    drawer->FillRectangle(fill, RColor::FromRGB(Color.red, Color.green, Color.blue, outline.alpha),
                          DrawingMode::AlphaBlend);
}

bool RColorSelectButton::SaveWindowState(RXmlElement& element)
{
    RButton::SaveWindowState(element);
    RVariant v;
    v.SetString(FormatColorHex(Color));
    element.SetAttribute("color", v);
    return true;
}

void RColorSelectButton::RestoreWindowState(RXmlElement& element)
{
    RButton::RestoreWindowState(element);
    // Without the attribute the current colour is formatted and parsed again, so the button keeps
    // it.
    SetColor(ParseHex(element.GetAttributeText("color", FormatColorHex(Color))));
}

void RLayoutColorSelectButton::Click(RPoint point)
{
    RButton::Click(point);
    // The starting colour is captured by value because EditorChanged overwrites Color while the
    // window is open.
    const RColor before = Color;
    ShowModalDialog(MakeColorWindow().release(), this,
                    [this, before](int32_t result) { FinishColorWindow(result, before); });
}

std::unique_ptr<RControl> RLayoutColorSelectButton::MakeColorWindow()
{
    auto window = std::make_unique<RColorEditor>(GetDialogRoot(this), RString::Literal("ColorEditor"));
    // FinishColorWindow reads the chosen colour through this pointer, so it is kept although
    // ownership goes to the caller.
    editor = window.get();
    window->AddOkCancelButtons(0);
    if (Window && Window->Has(HasNativeWindow)) {
        InitDialogWindow(*window, this, RString::Literal("Select a color"));
        window->SetCaption(RString::Literal("Select a color"), 2);
        window->Set(AutoSaveState, false);
        window->RelayoutWindow();
    }
    // The button's colour also goes to the editor's previous box, giving the user a way back
    // inside the window.
    window->SetColor(Color, true, true);
    window->ChangeEvent.Connect(this, &RLayoutColorSelectButton::EditorChanged);
    return window;
}

void RLayoutColorSelectButton::EditorChanged(const RControlPayload& payload)
{
    if (auto* changed = dynamic_cast<RColorEditor*>(payload.control)) {
        SetColor(changed->GetColor());
        RControlPayload own;
        own.control = this;
        // The event is posted again in the button's name, so its listeners follow the edits before
        // the window is closed.
        ChangeEvent.PostPending(&GetGlobalEventSender(), own);
    }
}

void RLayoutColorSelectButton::FinishColorWindow(int32_t modalResult, RColor before)
{
    // Modal result 1 is "ok".
    SetColor(modalResult == 1 && editor ? editor->GetColor() : before);
    editor = nullptr;
    // Runs even if the colour ends as it began, because listeners may have seen intermediate
    // colours and need the final one.
    ExecuteOnChange();
}
