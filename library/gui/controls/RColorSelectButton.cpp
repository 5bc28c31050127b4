#include "gui/controls/RColorSelectButton.h"

#include "gui/controls/RColorEditor.h"
#include "gui/window/RLayout.h"

RColorSelectButton::RColorSelectButton(RControl* parent, const RString& id)
    : RButton(parent, id, RContentRef::MakeText(RString(), RControlContent::kValueTextOptions))
{
}

void RLayoutColorSelectButton::Click(RPoint point)
{
    RButton::Click(point);
    const RColor before = Color;
    std::unique_ptr<RControl> window = MakeColorWindow();
    FinishColorWindow(window->ShowModal(), before);
}

std::unique_ptr<RControl> RLayoutColorSelectButton::MakeColorWindow()
{
    auto window = std::make_unique<RControl>();
    window->Id = RString::Literal("Select a color");
    window->Context = Context;
    auto* editor = new RColorEditor(window.get(), RString::Literal("ColorEditor"));
    editor->Color = Color;
    editor->ChangeEvent.Connect(this, &RLayoutColorSelectButton::EditorChanged);
    window->SetClientControl(editor);
    window->AddOkCancelButtons(0);
    if (Window && Window->Has(HasNativeWindow)) {
        window->InitWindow(Window, RString::Literal("Select a color"), false, {0, 0}, {0, 0}, false);
        window->Set(AutoSaveState, false);
        window->Set(Visible, true);
        window->RelayoutWindow();
        window->PlaceNextTo(this, true);
    }
    return window;
}

void RLayoutColorSelectButton::EditorChanged(const RControlPayload& payload)
{
    if (auto* editor = dynamic_cast<RColorEditor*>(payload.control)) {
        Color = editor->Color;
        Invalidate();
    }
}

void RLayoutColorSelectButton::FinishColorWindow(int32_t modalResult, RColor before)
{
    // Modal result 1 is "ok".
    if (modalResult != 1)
        Color = before;
    Invalidate();
    ExecuteOnChange();
}
