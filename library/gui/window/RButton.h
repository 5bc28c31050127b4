#pragma once

// The framework's buttons. RButtonBase is the static with the two events every button carries;
// RButton is the one button class that serves as push button, toggle button, radio button of a
// group (buttons sharing one int32 variable, each selected while the variable holds its own
// value) and dialog button (a modal result that ends its window, the default button of a window
// answering Enter wherever the focus is); RRepeaterButton repeats its click while held.
// Threads: the user-interface thread. The captions are swapped under the static's lock, so a
// swap never races with painting or measuring.

#include <cstdint>

#include "core/RColor.h"
#include "core/RTimer.h"
#include "gui/window/RStatic.h"

// A state a control keeps in its own storage or in an outside variable its owner binds, so that
// several objects see one state; every write sets `set`.
template <typename T>
class RBindable {
public:
    RBindable() = default;
    RBindable(const RBindable&) = delete;
    RBindable& operator=(const RBindable&) = delete;

    T Get() const { return *inUse; }
    void Write(T value)
    {
        *inUse = value;
        set = true;
    }
    // Binds an outside variable (null: the own storage again).
    void Bind(T* outside) { inUse = outside ? outside : &own; }
    bool IsBound() const { return inUse != &own; }
    T* GetPointer() const { return inUse; }
    // Follows another state: its outside storage when it has one, else its value when it was
    // set, else this one's own storage again. True when the storage or the value changed.
    bool BindTo(const RBindable& other)
    {
        T* const before = inUse;
        const T value = *inUse;
        if (other.IsBound())
            inUse = other.inUse;
        else if (other.set)
            Write(other.own);
        else
            inUse = &own;
        return inUse != before || !(*inUse == value);
    }

    T own{};
    bool set = false;

private:
    T* inUse = &own;
};

// The payload of RButtonBase::ValueEvent.
struct RButtonValuePayload : REventPayload {
    RControl* control = nullptr;
    int32_t integer = 0;
    int64_t value = 0;
};

class RButtonBase : public RStatic {
public:
    // A static with a new empty caption and both events without subscribers.
    RButtonBase(RControl* parent, const RString& name);

    // The control base's behaviour, then FirstEvent at once with the button.
    void ExpandAndEnableAll() override;
    // ValueEvent at once with the button and the value; true when a subscriber ran.
    bool FireValueEvent(int64_t value);

    // Declared in this order so that ValueEvent goes first when the button is destroyed.
    REvent<RControlPayload> FirstEvent;
    REvent<RButtonValuePayload> ValueEvent;
};

// The standard dialog buttons and what they show.
enum class RStandardButtonKind : int32_t { Ok, Cancel, Close, Yes, No, Process };

class RButton : public RButtonBase {
public:
    static constexpr int32_t kFlatElement = 1;
    static constexpr int32_t kButtonElement = 8;

    // Shares the caption (made private to the button and centred); a subscriber given here
    // receives the clicks.
    RButton(RControl* parent, const RString& name, const RContentRef& caption);
    template <typename Receiver>
    RButton(RControl* parent, const RString& name, const RContentRef& caption, Receiver* receiver,
            void (Receiver::*method)(const RControlPayload&))
        : RButton(parent, name, caption)
    {
        clickEvent.Connect(receiver, method);
    }
    // A standard button: its caption and modal result, a minimal client height of at least 24.
    RButton(RControl* parent, const RString& name, RStandardButtonKind kind);
    // A switchable button whose switched state is the outside variable.
    RButton(RControl* parent, const RString& name, const RContentRef& caption, bool* switchedVariable);
    ~RButton() override;

    // "switchable", "unswitchable", "buttoncolored", "switched", "switchedvalue",
    // "unswitchedvalue", "modalvalue" and "showbackground" after the control's properties and the
    // caption.
    void ApplyLayoutElement(RXmlElement& element) override;
    // Laying out ends the pressed look.
    void Layout() override;
    // Bit 8 (clicked) while switched or pressed by the mouse or by Enter.
    uint8_t GetPaintState() override;
    // The style's element, green or red for a coloured switchable button; a flat button
    // (element type 1) paints a translucent overlay for hover and press instead.
    bool PaintBackground() override;
    // Enter for a default button of the window.
    int32_t HandleWindowEvent(RControlEvent& event) override;
    // Left press and release, Enter down and up; Ctrl+Alt without Shift swallows a press.
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;
    void OnContentChanged(const RContentRef& content) override;
    // The large caption when it fits, else the alternate, the switched or the normal caption.
    RContentRef GetContent(RDrawer* drawer, RPoint sizeHint) override;

    // Switches (when switchable), posts the change event and the click event; a button with a
    // modal result runs its click subscribers at once and ends its open window with the result.
    // Points are window coordinates.
    virtual void Click(RPoint point);
    // The left button went down; the answer says whether the button keeps looking pressed.
    virtual bool PressByMouse(RPoint point);
    // Clicks when the point lies inside the visible rectangle, edges included.
    virtual void ReleaseByMouse(RPoint point);
    virtual void PressByKey(RPoint point);
    virtual void ReleaseByKey(RPoint point);

    // In a group: selects the button (or, when it is selected and unswitchable, unswitches it);
    // otherwise sets the switched state to `on`.
    void Select(bool on);
    // Selected in its group, or switched.
    bool IsSwitched() const;
    void SetSwitchedValue(int32_t value);
    void SetUnswitchedValue(int32_t value);
    // The group's shared variable (null: no group); the owner keeps it alive as long as the
    // button.
    void SetGroupVariable(int32_t* variable);
    void SetShowBackground(bool on);
    void SetSwitchedCaption(const RContentRef& caption);
    void SetSwitchedCaptionQuietly(const RContentRef& caption);
    void ClearSwitchedCaption();
    void SetAlternateCaption(const RContentRef& caption);
    void SetLargeCaption(const RContentRef& caption);
    // The button answers Enter for its window: default flag, font 1, listed with the window.
    void MakeDefault();

    // Makes the handle's content private to the button and centres it.
    static void PrepareCaption(RContentRef& caption);

    RContentRef switchedCaption, alternateCaption, largeCaption;
    RBindable<bool> switched;
    RBindable<bool> alternate;
    int32_t* groupVariable = nullptr;
    int32_t switchedValue = 0;
    int32_t unswitchedValue = -1;
    // Index in the modal-result names ("none" 0, "ok", "cancel", "yes", "no"); 0: none.
    int32_t modalResult = 0;
    // The button's own click, posted by Click (the control base's ClickEvent follows every
    // release inside the control and is not this one).
    REvent<RControlPayload> clickEvent;
    int32_t colorIndex = -1;
    RColor explicitColor = RColor::FromRGB(255, 255, 255, 0);
    uint8_t pressedStrength = 255;
    uint8_t overlayOpacity = 255;
    int8_t backgroundSetting = -1;

    bool showSwitchedCaption = false;
    bool mousePressed = false;
    bool keyPressed = false;
    bool switchable = false;
    bool switchOnClick = true;
    bool unswitchable = false;
    bool showLargeCaption = false;
    bool buttonColored = false;
    bool exactAlpha = false;
    bool isDefault = false;

private:
    void InitDefaults();
    void ReplaceCaption(RContentRef& target, const RContentRef& caption);
    // The switched test of paint-state bit 8 without the pressed flags.
    bool LooksSwitched() const { return IsSwitched(); }
};

// Repeats its click while held: at the press, after the initial delay, then ever faster down to
// the minimum delay (each delay 0.9 times the one before).
class RRepeaterButton : public RButton, public RTimer {
public:
    RRepeaterButton(RControl* parent, const RString& name, const RContentRef& caption);
    ~RRepeaterButton() override;

    bool PressByMouse(RPoint point) override;
    void ReleaseByMouse(RPoint point) override;
    void PressByKey(RPoint point) override;
    void ReleaseByKey(RPoint point) override;
    void Layout() override;
    // Clicks at the mouse position in the window, then waits the next, shorter delay.
    void OnTimer() override;

    int32_t initialDelay = 500;
    int32_t minimumDelay = 40;
    int32_t currentDelay = 500;

private:
    void StartRepeating(RPoint point);
};
