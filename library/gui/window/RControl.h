#pragma once

// RControl: the base of every visible element (windows, panels, buttons, knobs, editors,
// popups), arranged in a tree. A control constructed under the GUI root (IsRoot) is a window
// control: its own Window, no Parent, owned by whoever opened it. Every other control is owned by
// its parent, lives in the window of its nearest window ancestor and is laid out, painted and fed
// with input by it. Every call into the window service is guarded by the window's
// HasNativeWindow, so a tree can be built, laid out and driven without a screen.
//
// The parameter code keeps its minimal view: SetEnabled, SetVisible, IsEnabled, flagWord (flag
// bytes 1 to 4, kFlagEnabled is byte 1 bit 1) and stateWord with kStateSelected.
// Threads: the user-interface thread only. Hit testing and dispatch allocate nothing per event.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/REvent.h"
#include "core/RString.h"
#include "gui/draw/RRect.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RKeyShortcutEvent.h"

class RControl;
class RDocumentationWriter;
class RLayout;
class RStyle;
class RWindowPainter;
class RBitmap;
class RButton;
class RDrawerOpenGL;
class RStatic;
struct RCaptionItem;

class RWindowsModule;
class RXmlElement;
class RWin32WindowSystem;

// RControlEventType: 0 left press, 1 right press, 2 middle press, 3-5 the releases, 6-8 the double
// clicks, 9 move, 10 wheel, 11 enter, 12 leave (0-12 carry a point and are hit-tested), 13 key
// down, 14 key up, 15 character, 16 focus gained, 17 focus lost, 18 activation changed, 19
// control hidden, 21 window activated, 22 a popup menu the control owns closed (`other` the menu,
// `key` its result: 1 chosen, 2 cancelled, 3 dismissed: its chain lost the activation and the
// owner decides whether it closes).
enum RControlEventType : int32_t {
    kLeftPress = 0,
    kRightPress,
    kMiddlePress,
    kLeftRelease,
    kRightRelease,
    kMiddleRelease,
    kLeftDoubleClick,
    kRightDoubleClick,
    kMiddleDoubleClick,
    kMouseMove,
    kWheel,
    kMouseEnter,
    kMouseLeave,
    kKeyDown,
    kKeyUp,
    kCharacter,
    kFocusGained,
    kFocusLost,
    kActivationChanged,
    kControlHidden,
    kWindowActivated = 21,
    kMenuClosed = 22
};

// Key-state bits of RControlEvent::keys.
constexpr uint8_t kKeyLeftButton = 0x01, kKeyMiddleButton = 0x02, kKeyRightButton = 0x04;
constexpr uint8_t kKeyCtrl = 0x10, kKeyAlt = 0x20, kKeyShift = 0x40;

// The input record the window procedure hands to controls. Points are window client coordinates.
struct RControlEvent {
    RControl* control = nullptr;
    int32_t type = kMouseMove;
    int32_t x = 0, y = 0;
    uint8_t keys = 0;
    int32_t key = 0;
    uint16_t character = 0;
    int32_t wheel = 0;
    int32_t touch = 0;  // touch slot plus one; 0 for the mouse
    uint8_t gained = 0;
    intptr_t other = 0;
};

// Payload of the click events and the plain control events.
struct RControlPayload : REventPayload {
    RControl* control = nullptr;
    int32_t x = 0, y = 0;
};

// Payload of MouseHookEvent, which is offered every input record a control receives before the
// control handles it (a left release only after the tree, so that a drag ends first): a copy of
// the event; a subscriber that sets its type to -1 consumes it.
struct RMouseHookPayload : REventPayload {
    RControlEvent* event = nullptr;
};

// A switchable option a control offers ("Wrap", "InvertColors", ...): its name (also the window
// state's attribute), caption, help text and the switch it holds, its own or a boolean elsewhere.
// The owner keeps a list of its options (RControl::AddOption), lets each update itself in its
// layout pass and, for options with kStoreState, keeps the switch with its window state.
class RControlOption {
public:
    static constexpr uint8_t kInHelp = 0x01;          // the owner's help takes in the option's help
    static constexpr uint8_t kStoreState = 0x20;      // kept with the owner's window state
    static constexpr uint8_t kInDocumentation = 0x80; // with kInHelp: in the editor's documentation

    // Switches `outside` (null: a switch of its own, starting at `initial`).
    RControlOption(const RString& name, const RContentRef& caption, bool storeState, bool* outside = nullptr,
                   bool initial = false);
    RControlOption(const RControlOption&) = delete;
    RControlOption& operator=(const RControlOption&) = delete;
    virtual ~RControlOption() = default;
    // Called by the owner for each option in its layout pass; nothing here.
    virtual void Update() {}

    bool Get() const { return *value; }
    // Writes the switch when it differs; true when it changed.
    bool Set(bool on);
    bool IsStored() const { return (flags & kStoreState) != 0; }
    bool IsOwnValue() const { return value == &ownValue; }

    RString name;
    RContentRef caption;
    RString helpText;
    RControl* owner = nullptr;
    REvent<RControlPayload> ChangeEvent, SecondChangeEvent;
    int32_t rangeMinimum = 0, rangeMaximum = 2147483647;
    uint8_t flags = 0xd3;
    uint8_t secondFlags = 0x01;
    // The option's place in RControlOptionList::SortByOrder, read as a signed byte (156 is -100).
    uint8_t order = 0;
    // Grey with alpha 0: taken from the owner's colour when the option is added.
    RColor colour = RColor::FromRGB(128, 128, 128, 0);

private:
    bool ownValue = false;
    bool* value = &ownValue;
    bool hasValue = true;
};

// A control's options, owned, in the order they are shown and stored.
class RControlOptionList : public std::vector<std::unique_ptr<RControlOption>> {
public:
    // Stable: a lower signed order byte first, equal bytes keep their order.
    void SortByOrder();
};

// One tagged attachment: another component's per-control data under a four-character tag.
struct RAttachment {
    static constexpr uint32_t kFree = 0xFFFFFFFFu;
    static constexpr int32_t kOwned = 2;  // destroyed through its virtual destructor with the slot
    // The tag of four characters, first character in the high byte ("W3WD", "CCBI").
    static constexpr uint32_t MakeTag(const char (&text)[5])
    {
        return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
               uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
    }
    uint32_t tag = kFree;
    int32_t kind = 0;
    void* value = nullptr;
    void (*destroy)(void*) = nullptr;
};

// What a modal window hands the code that opened it when it ends: its modal result (0 closed by its
// close command, 1 accepted, 2 cancelled, or a button's own value).
using RModalDone = std::function<void(int32_t result)>;

class RControl : public REventReceiver {
public:
    static constexpr uint32_t kStateSelected = 0x02;  // bit 1 of the state word
    static constexpr uint32_t kFlagEnabled = 0x02;    // flag byte 1 bit 1 (flagWord)

    // Flag numbers: byte 1 to 12 and F (13), bit 0 is the least significant.
#define RCONTROL_FLAG(byte, bit) ((byte - 1) * 8 + bit)
    enum : int32_t {
        IsRoot = RCONTROL_FLAG(1, 0),
        Enabled = RCONTROL_FLAG(1, 1),
        Showable = RCONTROL_FLAG(1, 2),
        Visible = RCONTROL_FLAG(1, 3),
        LayoutChanged = RCONTROL_FLAG(1, 4),
        LayoutEnabled = RCONTROL_FLAG(1, 5),
        InRelayout = RCONTROL_FLAG(1, 6),
        HasNativeWindow = RCONTROL_FLAG(1, 7),
        InvalidationPending = RCONTROL_FLAG(2, 0),
        TabStop = RCONTROL_FLAG(2, 1),
        Modal = RCONTROL_FLAG(2, 2),
        Active = RCONTROL_FLAG(2, 3),
        CloseOnEscape = RCONTROL_FLAG(2, 4),
        Collapsable = RCONTROL_FLAG(2, 5),
        CollapseWithWindow = RCONTROL_FLAG(2, 6),
        GrewWindowWidth = RCONTROL_FLAG(2, 7),
        GrewWindowHeight = RCONTROL_FLAG(3, 0),
        IsClientControl = RCONTROL_FLAG(3, 1),
        KeepRatioX = RCONTROL_FLAG(3, 2),
        KeepRatioY = RCONTROL_FLAG(3, 3),
        KeepOnClear = RCONTROL_FLAG(3, 4),
        LaidOut = RCONTROL_FLAG(3, 5),
        AutoMinimalWidth = RCONTROL_FLAG(3, 6),
        AutoMinimalHeight = RCONTROL_FLAG(3, 7),
        RatioFromMinimalSize = RCONTROL_FLAG(4, 0),
        FixedMinimalSize = RCONTROL_FLAG(4, 1),
        MinimalSizeValid = RCONTROL_FLAG(4, 2),
        NoResizabilityClamp = RCONTROL_FLAG(4, 3),
        WidthFollowsMinimal = RCONTROL_FLAG(4, 4),
        HeightFollowsMinimal = RCONTROL_FLAG(4, 5),
        AutoSize = RCONTROL_FLAG(4, 6),
        ChildrenExtendMinimalSize = RCONTROL_FLAG(4, 7),
        UseLayouts = RCONTROL_FLAG(5, 0),
        ClientAtPosition = RCONTROL_FLAG(5, 1),
        Overlay = RCONTROL_FLAG(5, 2),
        // The frame is the window border metrics, and the caption is measured without its top
        // border.
        OuterFrame = RCONTROL_FLAG(5, 3),
        Plastic = RCONTROL_FLAG(5, 4),
        PlasticAdaptSize = RCONTROL_FLAG(5, 5),
        IndependentOfParent = RCONTROL_FLAG(5, 6),
        // The control's own inversion: with InvertColors (set by the style over a light
        // background) it selects the style's contrast colours when exactly one of the two is set.
        InvertOwnColors = RCONTROL_FLAG(5, 7),
        // The style's upper-case setting applies to this control's texts (on by default).
        UpperCase = RCONTROL_FLAG(6, 0),
        CursorFromParent = RCONTROL_FLAG(6, 2),
        MouseTransparent = RCONTROL_FLAG(6, 3),
        RepaintOnPress = RCONTROL_FLAG(6, 4),
        ShowPressed = RCONTROL_FLAG(6, 5),
        InvertColors = RCONTROL_FLAG(6, 6),
        PaintInvertColors = RCONTROL_FLAG(6, 7),
        RepaintAll = RCONTROL_FLAG(7, 2),
        F1Help = RCONTROL_FLAG(7, 3),
        UseParentHelp = RCONTROL_FLAG(7, 4),
        HelpInParent = RCONTROL_FLAG(7, 5),
        HelpRoot = RCONTROL_FLAG(7, 7),
        ShowSubControlHelp = RCONTROL_FLAG(8, 0),
        LeftPressed = RCONTROL_FLAG(8, 2),
        MiddlePressed = RCONTROL_FLAG(8, 3),
        RightPressed = RCONTROL_FLAG(8, 4),
        Clickable = RCONTROL_FLAG(8, 5),
        PopupOpen = RCONTROL_FLAG(8, 6),
        ConfirmClose = RCONTROL_FLAG(8, 7),
        AcceptsMouse = RCONTROL_FLAG(9, 0),
        EnabledSubControls = RCONTROL_FLAG(9, 1),
        IndependentEnabled = RCONTROL_FLAG(9, 2),
        Hovered = RCONTROL_FLAG(9, 3),
        Dragging = RCONTROL_FLAG(9, 4),
        NoCaptureOnPress = RCONTROL_FLAG(9, 5),
        ChildWindow = RCONTROL_FLAG(9, 6),
        NoModalLoop = RCONTROL_FLAG(9, 7),
        AnchoredTopLeft = RCONTROL_FLAG(10, 0),
        Moving = RCONTROL_FLAG(10, 1),
        Open = RCONTROL_FLAG(10, 2),
        ResizableX = RCONTROL_FLAG(10, 3),
        ResizableY = RCONTROL_FLAG(10, 4),
        AutoResizable = RCONTROL_FLAG(10, 5),
        Movable = RCONTROL_FLAG(10, 6),
        GrabByStyle = RCONTROL_FLAG(10, 7),
        MoveToScreenCenter = RCONTROL_FLAG(11, 0),
        TakesInputWhenBlocked = RCONTROL_FLAG(11, 1),
        AttachToOwner = RCONTROL_FLAG(11, 2),
        CloseOnDeactivate = RCONTROL_FLAG(11, 3),
        AcceptFiles = RCONTROL_FLAG(11, 5),
        AutoSaveState = RCONTROL_FLAG(11, 6),
        SaveStateOnAcceptOnly = RCONTROL_FLAG(11, 7),
        SaveWindowPos = RCONTROL_FLAG(12, 0),
        SaveWindowSize = RCONTROL_FLAG(12, 1),
        EnableSaveState = RCONTROL_FLAG(12, 2),
        SaveSubControlState = RCONTROL_FLAG(12, 3),
        StateLoaded = RCONTROL_FLAG(12, 4),
        PositionRestored = RCONTROL_FLAG(12, 5),
        MayStayMaximized = RCONTROL_FLAG(13, 1),
        ShowHelp = RCONTROL_FLAG(13, 3),
        CollapseEnabled = RCONTROL_FLAG(13, 4),
        // The editor's documentation export shows the control (a product control takes it from
        // its multi-parameter).
        InDocumentation = RCONTROL_FLAG(13, 5)
    };
#undef RCONTROL_FLAG

    static constexpr int32_t kNoBound = 2147483647;

    // A free control: no parent, no window of its own (the parameter code's stand-alone controls).
    RControl();
    // The parent must not be null.
    RControl(RControl* parent, const RString& id);
    RControl(const RControl&) = delete;
    RControl& operator=(const RControl&) = delete;

    // ---- Virtual operations, in slot order
    ~RControl() override;  // 1
    virtual int32_t ReservedQuery2()
    {
        return 0;
    }                                                                   // 2
    virtual bool ReadName(RXmlElement& element, RContentRef& content);  // 3
    // Preset state in the sub-element "state": asks for the preset name first (unless quiet) and
    // stores nothing when that is cancelled. Restoring keeps the collapse state.
    virtual bool StoreState(RXmlElement& element, RString& presetName, bool quiet);  // 4
    virtual bool RestoreState(RXmlElement& element);                                 // 5
    virtual void ReservedHook6() {}                                                  // 6
    // The common properties of a layout element ("id", "visible", "controltype", ... in a fixed
    // order; an absent attribute changes nothing, a name outside its table falls back without a
    // message), then the children through the layout hook. Overrides call this first.
    virtual void ApplyLayoutElement(RXmlElement& element);                // 7
    virtual void ParentDestroying() {}                                    // 8
    virtual void ReleaseWindowResources();                                // 9
    virtual void UpdateLayoutBorder();                                    // 10
    virtual void AdjustMinimalSize(RPoint&) {}                            // 11
    virtual void GetContentMinimalSize(int32_t& width, int32_t& height);  // 12
    virtual int32_t GetResizability();                                    // 13
    virtual int32_t ComputePlasticSize(int32_t axis, int32_t value);      // 14
    virtual void Layout();                                                // 15
    virtual void SizeChanged(RPoint, RPoint) {}                           // 16
    virtual uint8_t GetPaintState();                                      // 17
    // The style's painting of the control's element (into the current drawer); false when the
    // content is not to be painted over it.
    virtual bool PaintBackground();  // 18
    virtual void PaintContent() {}  // 19
    virtual void Invalidate();      // 20
    virtual void Actualise()
    {
        Invalidate();
    }                                                // 21
    // The invoker that subscribes a control to an event through Actualise: every occurrence
    // repaints it (event.Connect(control, &RControl::ActualiseInvoker<Payload>)).
    template <typename Payload>
    static void ActualiseInvoker(REventReceiver* receiver, const void*, const Payload&)
    {
        static_cast<RControl*>(receiver)->Actualise();
    }
    virtual void CollectHelp(RXmlElement& element);  // 22
    virtual int32_t ReservedQuery23()
    {
        return 0;
    }                                                                     // 23
    virtual void ExpandAndEnableAll();                                    // 24
    virtual void ReservedHook25() {}                                      // 25
    virtual int32_t PreviewEvent(RControl* child, RControlEvent& event);  // 26
    // Base: a left press on a window starts a resize on its border or a move (RControlWindowDrag.cpp).
    virtual int32_t HandleWindowEvent(RControlEvent& event);                             // 27
    virtual int32_t HandleEvent(RControlEvent& event);                                   // 28
    virtual int32_t QueryClose();                                                        // 29
    virtual void CollapseChanged(bool) {}                                                // 30
    virtual int32_t CanAcceptDrop(RControl* source, const RString& data, RPoint point);  // 31
    virtual int32_t AcceptDrop(RControl* source, const RString& data, RPoint point);     // 32
    virtual void DragFinished(RControl*, const RString&, RPoint, bool) {}                // 33
    virtual int32_t GetCursor(RPoint point, const void** styleCursor);                   // 34
    virtual void Close();                                                                // 35
    virtual void NotifyClosed();                                                         // 36
    // Shows the window modal to its owner's windows and returns at once: those windows take no
    // input until it closes, while the host's loop (which pumps every window) goes on. When it
    // ends (a button's modal result, EndModal, Escape, its close command, its owner closing) it
    // closes and `done` hears the result once; the window is whole then. A window destroyed
    // before it ends, or whose owner window or requester (ShowOwnedModal) is destroyed first,
    // closes without calling `done`. Without a native window `done` hears 2 at once.
    virtual void ShowModal(RModalDone done = {});                                        // 37
    virtual void ShowModeless();                                                         // 38
    virtual void StartResize(RPoint point, int32_t edges);                               // 39
    virtual RRect AdjustDragRect(const RRect& rect)
    {
        return rect;
    }  // 40
    virtual int32_t GetResizeBorder()
    {
        return ResizeBorder;
    }                                                                 // 41
    virtual int32_t FilesDropped(const std::vector<RString>& files);  // 42
    // Collapse state, window position, size (in style units) and maximised, option items and
    // the state of children with an Id; true when anything was written.
    virtual bool SaveWindowState(RXmlElement& element);     // 43
    virtual void RestoreWindowState(RXmlElement& element);  // 44
    virtual void RestoreSubControlStates();                 // 45
    // What the control asks of the keyboard routing: 0 nothing, 1 typed text (single-line
    // edits), 3 typed text with Enter and the arrows (multi-line edits).
    virtual uint8_t GetInputDemand()
    {
        return 0;
    }
    // GetInputDemand of the control and of every descendant combined with OR; stops at 3.
    uint8_t GetTreeInputDemand();
    // The manual export reached this control: a control that opens a window of its own (a
    // button's dialog) may document it here. Nothing in the base.
    virtual void DocumentSubWindows(RDocumentationWriter&) {}

    // ---- Flags
    bool Has(int32_t flag) const
    {
        return (FlagWord(flag) >> (flag & 31)) & 1u;
    }
    void Set(int32_t flag, bool on)
    {
        uint32_t& word = FlagWord(flag);
        word = on ? (word | (1u << (flag & 31))) : (word & ~(1u << (flag & 31)));
    }

    // ---- Data model
    void SetDefaults();
    RStyle& GetStyles() const;
    // The element type of the nearest ancestor that is framed (window, panel, control, display,
    // editor, edit or menu); window when there is none.
    int32_t GetFrameAncestorType() const;
    RWin32WindowSystem* GetService() const;  // the service when the window has a native window
    bool IsWindow() const
    {
        return Window == this;
    }
    // True when the control is `ancestor` or lies below it.
    bool IsWithin(const RControl* ancestor) const
    {
        for (const RControl* c = this; c; c = c->Parent)
            if (c == ancestor)
                return true;
        return false;
    }
    RPoint GetEffectiveSize() const;
    // A positive effective width and height, and the control and every ancestor visible.
    bool IsShownWithSize() const;

    // Attachments: Attach replaces the slot of the tag; Detach clears it (destroying an owned
    // object). Find returns null for a tag that is not attached.
    template <typename T>
    void AttachOwned(uint32_t tag, T* object)
    {
        AttachRaw(tag, RAttachment::kOwned, object, [](void* p) { delete static_cast<T*>(p); });
    }
    void AttachRaw(uint32_t tag, int32_t kind, void* value, void (*destroy)(void*) = nullptr);
    void* FindAttachment(uint32_t tag) const;
    void Detach(uint32_t tag);

    // ---- Tree, enabling, collapsing and focus
    void SetParent(RControl* newParent);
    void Show();
    void CloseTree();
    bool IsWindowShown() const;
    void DestroyNativeWindow();
    int32_t SetEnabled(bool enabled);
    bool IsEnabled() const;
    bool IsEnabledFlag() const
    {
        return Has(Enabled);
    }
    bool IsSelected() const
    {
        return (stateWord & kStateSelected) != 0;
    }
    void SetCollapsed(bool value, RControl* follow = nullptr, bool isExplicit = true);
    void ToggleCollapsed()
    {
        SetCollapsed(!IsCollapsed(), nullptr, true);
    }
    bool IsCollapsed() const
    {
        return CollapseState.follow->CollapseState.value;
    }
    void LinkCollapse(RControl* other);
    bool CanFocus() const;
    void SetFocus();
    void FocusNext();
    void FocusPrevious();
    void ActivateWindow();
    RControl* FindVisibleModalWindow() const;
    bool AcceptsInput() const;
    void SetStyle(RStyle* style);
    void ResetInteraction();
    void InvalidateMinimalSizes();

    // ---- Layout
    void ComputeMinimalSize();
    void LayoutTree();
    void RelayoutWindow();
    void UpdateWindowRect();
    void UpdateChildPositions();
    void FitIntoRect(const RRect& rect);
    void AddLayout(RLayout* layout);  // takes ownership
    void ClearLayouts();

    // ---- Event dispatch
    int32_t DispatchEvent(RControlEvent& event);
    int32_t ProcessMouseEvent(RControlEvent& event, bool fromWindow);
    void UpdateButtonState(RControlEvent& event);
    int32_t DoviClickEvents(RControlEvent& event, int32_t result);
    // The child painted on top at the point (the last that covers it). A child whose picture is
    // transparent there (IsSolidAt) leaves the point to a solid child painted below it, and takes
    // it only when there is none.
    RControl* FindItem(RPoint point, bool checkEnabled) const;
    RControl* FindNextItem(RPoint point, bool checkEnabled) const;
    // False where what the control paints lets what is below show through (control-relative
    // point inside its rectangle). The base control is solid everywhere.
    virtual bool IsSolidAt(RPoint) const { return true; }
    RControl* FindControlAt(RPoint point) const;
    void CaptureMouse();
    void MouseLeave();
    void MouseEnter();
    void UpdateMouseInside(RPoint point, RControl* hit);
    void CaptureLost();
    void UpdateCursor(RPoint point);
    void UpdateHover();
    RPoint GetCursorPosition() const;
    uint8_t GetMouseKeyState() const;

    // ---- Drag and drop
    static void StartDragDrop(RControl* source, const RString& data);
    void FinishDragDrop(RControl* target, const RControlEvent& event);
    int32_t DropFiles(const std::vector<RString>& files);

    // ---- Help
    void SetHelpText(const RString& text);
    static RString BuildHelpText(RControl* control);
    static void ShowF1Help(RControl* control);

    // ---- Closing, modal results, dialog buttons
    void RequestClose();
    // Ends a modal window (this control's window) with the result: it closes and its ShowModal
    // continuation hears the result. A window shown without a modal end just closes.
    void EndModal(int32_t result);
    // A button (gui/window/RButton.h) in the last layout, minimal client height 24.
    RButton* AddDialogButton(const RString& caption, int32_t result, bool isDefault);
    void MakeDefaultButton(RControl* button);
    RButton* AddOkCancelButtons(int32_t defaultButton, RButton** okButtonOut = nullptr,
                                const RString& okCaption = RString(),
                                const RString& cancelCaption = RString());
    RButton* AddCloseButton(const RString& caption = RString());
    // Writes "ControlStructure_" + id + ".xml" into "!temp"; returns the path (empty on failure).
    RString StoreControlStructure();
    static RString ControlStructureFileName(const RString& id);

    // ---- Utilities
    void Relayout();
    // Runs ChangeEvent at once with the control, under the exception guard "ExecuteOnChange" (a
    // foreign exception is reported); nonzero when a subscriber ran. How a user's edit of a
    // control's value reaches its owner.
    int64_t ExecuteOnChange();
    // Posts ChangeEvent, the control's notification, for the user-interface thread to run later
    // (any thread may call); false when nothing subscribed, and then nothing is queued.
    bool PostWindowEvent();

    // ---- Top-level windows
    // Makes the control a window and creates its hidden native window. A position beyond (0, 0)
    // is taken with the size (style units, scaled); at (0, 0) the control keeps both.
    void InitWindow(RControl* owner, const RString& caption, bool taskbar, RPoint position, RPoint size,
                    bool child);
    // The per-window OpenGL set-up, after the window's drawer made its context: the drawer learns
    // its window, loads the extensions and, unless "Enable" is 2, makes the off-screen
    // framebuffer; RepaintAll is cleared only when that framebuffer is complete.
    void AttachOpenGLDrawer(RDrawerOpenGL& drawer);
    // Sizes are at least 16 × 16 and rounded up to the manager's size grid.
    void CreateWindowWithOwner(const RString& caption, bool taskbar, RPoint position, RPoint size,
                               RControl* owner, bool child);
    void SetOwner(RControl* owner);
    // The size of the window's client area, never below MinimalSize; (0, x) or (x, 0) asks for
    // MinimalSize itself.
    void SetClientSize(int32_t width, int32_t height);
    // Under (below true) or over the anchor, centred on it and kept inside the work area.
    void PlaceNextTo(RControl* anchor, bool below);
    // The size other code imposes, without the minimal-size rule; a native window is held to its
    // monitor's work area unless windows may be placed freely.
    void SetSize(int32_t width, int32_t height);
    // A size the user cannot change: no automatic minimal size, not resizable, minimal = size.
    void SetFixedSize(int32_t width, int32_t height);
    // The work area of the window's monitor in unscaled pixels (divided by the DPI scale).
    RPoint GetScreenSize();
    // Moves the window's top-left corner to the point, pulled back into the work area there.
    void MoveToScreenPoint(RPoint point);
    // Puts the native window into the host's window (null takes it out again).
    void EmbedInHost(void* hostWindow);
    // False when the window, or a modal chain of owners from it, is anchored in a host window.
    bool IsOutsideHostWindow() const;
    bool CanCollapse() const
    {
        return Has(Collapsable) && Has(CollapseEnabled);
    }
    // Plastic sizing: the size near the given one whose content fits the screen's aspect
    // (PlasticRatio) best, from the control's ComputePlasticSize; never below the given size.
    void ComputePlasticWindowSize(int32_t& width, int32_t& height);
    // Aspect factor of plastic sizing.
    float PlasticRatio = 1.0f;
    // The rectangle a resize by the mouse offset gives (edges in DragEdges).
    void UpdateDragRect(RPoint offset);
    RRect DragRect;
    // The offsets of the pointer from the far edges when a resize starts (one drag at a time).
    static inline RPoint resizeStartOffset;
    // The window whose move by the mouse is yet to be offered to the desktop (at its first mouse
    // move; one drag at a time): compared, never followed.
    static inline const RControl* moveToOffer = nullptr;
    // "Window_{Id}.winstate" in the module's user folder; characters a file name cannot hold
    // (path separators, reserved and control characters) become '_'.
    RString GetWindowStatePath() const;
    // Writes the window state file (compressed binary, root "ControlState"): 0, or 1 when it failed.
    int32_t SaveStateToFile();
    // Reads the window state file; false when it is missing or unreadable (the window stays).
    bool LoadStateFromFile();
    // Takes ownership of a switchable option shown by the control.
    void AddOption(std::unique_ptr<RControlOption> option);
    RControlOptionList OptionItems;
    // The window's style changed: the hover ends and the minimal sizes are computed again.
    void ResetForStyle();
    bool IsVisible() const;
    bool IsFocused() const
    {
        return Window && Window->FocusedControl == this;
    }
    int32_t SetVisible(bool visible);
    void NotifyHidden();
    void SetCaption(const RString& text, int32_t type);
    // Appends the item to the caption items and makes this control its owner.
    RCaptionItem& AddCaptionItem(std::unique_ptr<RCaptionItem> item);
    // The click of a caption item's button (the payload's control): the item takes the button's
    // switched state and runs its action.
    void OnCaptionItemClicked(const RControlPayload& payload);
    void SetClientControl(RControl* control);
    void InvalidateMinimalSize();
    void BuildFocusRing();
    RString GetIdPath(int32_t maximumLength) const;
    int32_t CountDescendants() const;
    void PropagateWindow();
    bool UpdateAcceptFiles();
    bool DeleteContents(int32_t first);

    // ---- Painting and invalidation (RControlPaint.cpp)
    // Paints the window whose window control this is; called once per paint message.
    void PerformPaintDispatch();
    // The clip pass (skipped with RepaintAll): each control's PaintClip from its own dirty area
    // and the part of its parent's clip it covers.
    void ComputePaintClips(const RRect* clip);
    // A full repaint paints every control whole: what was marked before it is painted too, and
    // later invalidations of those areas must reach the native window again.
    void ForgetDirtyRects();
    // Parent before children, earlier children before later ones.
    void PaintTree();
    // Marks an area (own coordinates, clipped to VisibleRect) for repainting.
    void InvalidateRect(RRect rect);
    bool AddDirtyRect(const RRect& rect);
    bool InvalidateAll();
    // Any thread: invalidates the control on the next GUI tick.
    void InvalidateLater();
    // On a window control: hands the accumulated InvalidRect to the native window.
    void FlushInvalidation();
    void UpdateNow();
    // Size, or for a collapsed control the wider of Size and CollapsedSize by CollapsedSize height.
    RPoint GetPaintSize() const;
    // Paint size positive and the control and every ancestor Visible.
    bool Shows() const;
    // The window service measured a new DPI scale: the window is laid out again.
    void DpiScaleChanged(double oldScale, double newScale);
    // Own coordinates (DirtyRect, PaintClip); InvalidRect in window coordinates, exclusive far
    // edges. All under the paint lock (RWindowPainter.h).
    RRect DirtyRect{0, 0, -1, -1}, PaintClip{0, 0, -1, -1}, InvalidRect{0, 0, -1, -1};
    bool HasDirtyRect = false, PaintThisPass = false, InvalidRectPending = false;
    // The window's painter (window controls only).
    std::unique_ptr<RWindowPainter> WindowDrawer;

    // ---- Moving and resizing by the mouse, title-bar buttons (RControlWindowDrag.cpp)
    // Edges of the window under a window point: 1 left, 2 right, 4 top, 8 bottom; 0 for none.
    int32_t HitTestBorder(RPoint point);
    bool IsResizable(bool both) const;
    void BeginMove(RPoint point);
    // Mouse moves and the left release while a move or resize runs; 1 / true while one runs.
    int32_t ContinueDrag(RPoint point);
    bool EndDrag(RPoint point);
    void MinimizeWindow();
    void ToggleMaximize();
    void MaximizeWindow();
    void RestoreWindow();
    bool IsMaximized();
    void OnCloseButton();
    // The caption's right-click (the window's own, its payload unused): with Ctrl and Shift held
    // the window is saved as a picture (the screenshot hook), with Alt as well its control
    // structure. Nothing while the window is not open.
    void OnTitleClick();
    void OnCaptionRightClick(const RControlPayload& payload);
    // The window's image (between the wait-cursor override); false without a native window.
    bool TakeWindowScreenshot(RBitmap& bitmap);

    // ---- Fields (the parameter code reads flagWord and stateWord)
    uint32_t stateWord = 0;
    uint32_t flagWord = kFlagEnabled;  // flag bytes 1-4
    uint32_t flagWordsHigh[3] = {};    // flag bytes 5-8, 9-12 and F

    RAttachment Attachments[16];
    RString Id;
    RWindowsModule* Context = nullptr;
    // Set while the control waits in the window manager's invalidation queue (any thread).
    std::atomic<bool> invalidationQueued{false};
    RStyle* Style = nullptr;
    std::vector<RControl*> Children;
    RControl* Window = nullptr;
    std::vector<RControl*> KeyReceivers;
    RControl* Parent = nullptr;
    RControl* NextTab = nullptr;
    RControl* PrevTab = nullptr;
    RPoint Position, Size, MinimalSize, MaximalSize{kNoBound, kNoBound}, MinimalClientSize, CollapsedSize,
        Offset, WindowPosition;
    RRect ActiveRect{0, 0, 0, 0}, ClientRect{0, 0, 0, 0}, FullClientRect{0, 0, 0, 0}, VisibleRect{0, 0, 0, 0};
    struct RCollapseState {
        bool value = false;
        RControl* follow = nullptr;
        bool isExplicit = true;
    } CollapseState;
    std::atomic<int32_t> RelayoutGuard{0};
    RControl* NextCollapseLink = nullptr;
    RPoint LayoutRatio{100, 100}, LayoutBorder, EffectiveLayoutBorder;
    // A layout's share along an axis is capped by MaximalSize where the control may grow, by
    // MinimalSize where it is of fixed size.
    bool GrowableX = true, GrowableY = true;
    // A part of a window's frame (title bar, caption): first in a row, it takes the rest of it.
    bool FramePart = false;
    // Set while the control wants the background behind its content filled (statics).
    bool FillBackground = false;
    // What the placing layout keeps for the item: a strip's extra space after it, or the grid's
    // spans (column span in the low half, row span in the high half). 0 when attached.
    int32_t LayoutItemData = 0;
    RControl* ClientControl = nullptr;
    std::vector<RLayout*> Layouts;
    RLayout* PlacingLayout = nullptr;
    uint8_t LayoutPlacement = 1;
    RString CaptionText;
    std::unique_ptr<RContentRef> CaptionContent;  // the caption's own content object
    int32_t CaptionType = 0;
    // The window's caption buttons: 1 close, 2 maximize, 4 minimize, 0x10 collapse.
    uint8_t CaptionButtons = 0;
    // A resizable top-level window shows the resize grip in its corner.
    bool ResizeGrip = true;
    // The style's upper-case setting applies to the caption (as UpperCase does to the texts).
    bool UpperCaseCaption = true;
    // The window's own caption buttons (owned), shown in the order of their order values.
    std::vector<std::unique_ptr<RCaptionItem>> CaptionItems;
    int32_t ControlType = 4;
    int32_t FontNumber = 0;
    RColor Colorize;
    // Of value and list controls: the strength of the main-colour tint of the value button and
    // the factor of its alpha (negative: the style's metric).
    int16_t ColorizeAmount = -1;
    int16_t AlphaOverride = -1;
    RString HelpText;
    // The manual export's marks: a section of its own (heading and large picture), its title from
    // the module's product name, left out of the walk, its children and layouts walked, visited
    // children documented (without it only their DocumentSubWindows runs).
    static constexpr uint8_t kDocSection = 0x01, kDocTitleFromProduct = 0x02, kDocExcluded = 0x04,
                             kDocWalkChildren = 0x08, kDocGenerate = 0x10;
    uint8_t DocumentationFlags = kDocWalkChildren | kDocGenerate;
    // A child at any depth has a help text.
    bool HasHelpInDescendants() const;
    int32_t SortKey = 0;
    REvent<RControlPayload> ClickEvent, RightClickEvent, MiddleClickEvent, PressEvent, DoubleClickEvent,
        RightDoubleClickEvent, MiddleDoubleClickEvent;
    REvent<RControlPayload> ChangeEvent, SecondChangeEvent, ClosedEvent, DestroyEvent;
    REvent<RMouseHookPayload> MouseHookEvent;
    RKeyShortcutEvent KeyEvent;
    RControl* FocusedControl = nullptr;
    RControl* FocusPath = nullptr;
    RControl* EnableCompanion = nullptr;
    // The caption label placed before the control (AddLabelledControl); not owned.
    RStatic* Label = nullptr;
    RControl* HoverChild = nullptr;
    RControl* CaptureChild = nullptr;
    int32_t ModalResult = 0;
    RControl* OwnerWindow = nullptr;
    std::vector<RControl*> SubWindows;
    uint8_t ResizeBorder = 24;
    uint8_t DragEdges = 0;

private:
    uint32_t& FlagWord(int32_t flag)
    {
        return flag < 32 ? flagWord : flagWordsHigh[flag / 32 - 1];
    }
    uint32_t FlagWord(int32_t flag) const
    {
        return flag < 32 ? flagWord : flagWordsHigh[flag / 32 - 1];
    }
    int32_t FindAttachmentSlot(uint32_t tag) const;
    bool EnabledStepAllowed() const;
    bool IsShown() const { return IsShownWithSize(); }
    void ClearCaptureUp();
    void PostClick(REvent<RControlPayload>& event, const RControlEvent& input);
    bool InsideActive(const RControlEvent& event) const;
    void SetFocusToNextFrom(RControl* start);
    void ComputeVisibleRect();
    void ComputeWindowPosition();
    int32_t DispatchMouse(RControlEvent& event);
    void DispatchCursorEvent(int32_t type);
    // Runs MouseHookEvent on a copy; true when a subscriber consumed it (type set to -1).
    bool RunMouseHook(const RControlEvent& event);
    int32_t CommonTail(RControlEvent& event, int32_t result);
    RControl* DeepestModalFor() const;
    // The modal window's end (from Close): the state ShowModal set aside comes back, an owned
    // window is queued for deletion, then the continuation runs.
    void FinishModal();
    void ModalRequesterDestroyed(const RControlPayload& payload);
    friend void ShowOwnedModal(RControl* window, RControl* requester, RModalDone done);

    // The end of a modal window still open (ShowModal): what hears its result.
    RModalDone ModalDone;
    // Set between ShowModal and the window's end.
    bool modalOpen = false;
    // ShowOwnedModal's window: deleted after its end.
    bool deleteAfterModal = false;
    RControl* modalRequester = nullptr;
    RControl* savedForcedWindow = nullptr;
};

// Shows a window made with new that nothing else owns modal (RControl::ShowModal) and deletes it
// after its end, at the next GUI tick, so `done` may still read it (and may open another window).
// `requester` is the control that asked (null: none): when it is destroyed first the window
// closes and `done` is dropped. The caller must not touch the window once it has ended.
void ShowOwnedModal(RControl* window, RControl* requester, RModalDone done);

// The dialogs and menus of the standard controls, as replaceable hooks: the control library
// installs its own, tests answer them. Each is called with the control it belongs to.
struct RDialogHooks {
    // Returns non-zero for yes.
    int32_t (*question)(RControl* control, const RString& text) = nullptr;
    void (*error)(RControl* control, const RString& text) = nullptr;
    // Shows a control (a markup page) in the modal information dialog titled `title`; the page
    // is deleted after the call.
    void (*information)(RControl* control, RControl* page, const RString& title) = nullptr;
    // The information message box (RMessageBox.h) with its message's text.
    void (*informationMessage)(RControl* control, const RString& text, const RString& title) = nullptr;
    // A one-item-per-entry popup menu; `chosen` hears the chosen command, 0 when none (when the
    // menu closes, or within the call for a test's hook).
    void (*popupMenu)(RControl* control, const RString& caption, const RString& hint, int32_t option,
                      int32_t command, std::function<void(int32_t command)> chosen) = nullptr;
    // The scrolling viewer of a text (the controls' information viewer), made in the window;
    // HelpDialog shows it as the window's client. Without it the text shows unscrolled.
    RControl* (*textViewer)(RControl& window, const RContentRef& text) = nullptr;
};
RDialogHooks& GetDialogHooks();

// The editor side's picture of a window, asked for by the caption gesture; installed from above
// at start-up (null: the gesture saves nothing).
struct RScreenshotHooks {
    void (*saveWindowScreenshot)(RControl* window) = nullptr;
};
RScreenshotHooks& GetScreenshotHooks();
// The message windows behind the hooks (RMessageBox.h), each opened by the call, which returns at
// once. The question's `done` hears non-zero for yes, later, when the user answers (within the
// call when a hook answers). The information window takes the page (made with new, any parent)
// and deletes it.
void QuestionDialog(RControl* control, const RString& text, RModalDone done);
void ErrorDialog(RControl* control, const RString& text);
void InformationDialog(RControl* control, RControl* page, const RString& title);

// The layout language as the control base reaches it: the keyword registry, a layer above, installs
// the hook when the program starts. Without it a control applies its own properties of a layout
// element and skips the children.
struct RLayoutHooks {
    // Builds what a child element names on `parent` (nothing for a name that is no element
    // keyword); `attach` hands a new control to the parent's newest layout.
    void (*createChild)(RControl& parent, RXmlElement& child, bool attach) = nullptr;
};
RLayoutHooks& GetLayoutHooks();

// A control showing a markup text (the help page) as rich text. It is plastic: its minimal size
// is its widest unbreakable part by its one-block height, and a layout asks it for the height
// the text needs at a width.
class RMarkupText : public RControl {
public:
    RMarkupText(RControl* parent, const RString& markup);
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t ComputePlasticSize(int32_t axis, int32_t value) override;
    void PaintContent() override;

    RString Markup;
    // The parsed text.
    RContentRef Content;
};

// Fills `element` with the control structure of `control` (one element per control).
void WriteControlStructure(RControl* control, RXmlElement& element);

// What a parameter control sends with the parameter's gesture event: the control, at which the
// parameter menu opens, the kind of gesture and the click's modifier flags (bits 0x70). A handler
// that consumed the gesture sets kind to kConsumed in the sender's record (events deliver the
// caller's object, so the sender sees it after the event returns).
struct RGestureRecord : REventPayload {
    static constexpr int32_t kBegin = 0;
    static constexpr int32_t kEnd = 3;
    static constexpr int32_t kContextClick = 4;
    static constexpr int32_t kConsumed = -1;
    static constexpr uint8_t kModifierFlags = 0x70;

    void* control = nullptr;
    mutable int32_t kind = kBegin;
    uint8_t flags = 0;
};
