#pragma once

// The value-entry dialog a value control opens when the user types a value: one edit field
// holding the value as text beside its "Ok" button, and an extra panel below them, shown once a
// value kind has added its entry panel to it (RValue::AddHelperControls):
//   - AddNotePicker (frequency values over an audible range): a piano whose keys enter their
//     frequency at the panel's tuning, and "Octave down"/"Octave up" buttons;
//   - AddSyncPicker (millisecond values): a "Sync" note-length selector that enters the length at
//     the host's current tempo, and a "Tap" button that enters the average interval of the taps;
//   - AddNoteNumberPicker (note values): a piano whose keys enter "number (name)".
// The panels only write text into the field; the dialog's own confirmation parses it.
//
// RPiano and RSelector here are the least those panels need of the piano keyboard and the
// selector: a selected note, an item list. The field is the framework's edit control.
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "core/RString.h"
#include "gui/window/RControl.h"
#include "gui/window/REdit.h"

class RButton;
class RPiano;
class RRepeaterButton;
template <typename T>
class RBindable;

// The zoomer of a piano of kind 2 or 3 as the piano drives it: a view over the unzoomed
// keyboard's pixels (its position is the piano's scroll position) whose zoom steps the piano
// performs. The standard controls make it (an RZoomer below the keys) through the installed
// maker; without one a piano of those kinds scrolls by the wheel alone. The control is the
// piano's child.
class RPianoZoomer {
public:
    virtual ~RPianoZoomer() = default;
    virtual RControl& GetControl() = 0;
    virtual double GetPosition() const = 0;
    virtual void SetRange(double minimum, double maximum, double position, double page) = 0;
    // One zoom step, which the zoomer hands back to the piano (RPiano::ZoomStep).
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
};
// Makes the zoomer of the piano with the zoomer's button bits (3 for kind 3, 0 for kind 2).
using RPianoZoomerMaker = RPianoZoomer* (*)(RPiano& piano, int32_t buttons);
void SetPianoZoomerMaker(RPianoZoomerMaker maker);

// A piano keyboard of up to 128 keys: a set of independently marked keys (a per-key flag array
// of the owner) or one selected key. Fitted, the keyboard is stretched to the control's width;
// otherwise it is drawn at its own key size (times the zoom factor, 1 to 16) and scrolled by
// the wheel (20 units a notch), for kind 1 by repeating border buttons and for kinds 2 and 3 by
// a zoomer below the keys (Ctrl with the wheel zooms). Octave labels ("C-1" to "C9") run below
// the keys. A left click toggles the marked key or selects the key and fires ClickEvent (every
// click); a selection that changed fires ChangeEvent first.
class RPiano : public RControl {
public:
    static constexpr uint32_t kOwnsMarked = 0x01;
    static constexpr uint32_t kOwnsHighlight = 0x02;
    static constexpr uint32_t kFitted = 0x04;
    static constexpr uint32_t kLabels = 0x08;
    static constexpr uint32_t kFollowSelection = 0x10;  // option bit 4: keep the selected key shown
    static constexpr uint32_t kScrolledByWheel = 0x20;  // asks for no width of its own
    static constexpr int32_t kOctaveUnits = 112;
    // Per semitone: the right edge (in units of a 112-unit octave) of the key's upper part and of
    // its lower part, and whether it is black.
    struct KeyShape {
        int32_t upper, lower;
        bool black;
    };
    static constexpr KeyShape kKeys[12] = {{9, 15, false},  {19, 15, true},  {27, 31, false},
                                           {37, 31, true},  {46, 46, false}, {55, 62, false},
                                           {65, 62, true},  {73, 78, false}, {83, 78, true},
                                           {91, 94, false}, {101, 94, true}, {110, 110, false}};

    // Kind 0 fitted, 1 with border buttons, 2 and 3 scrolled by the wheel.
    RPiano(RControl* parent, const RString& id, int32_t kind = 2);
    ~RPiano() override;

    // Selects a note (cut to 0..127); bringIntoView scrolls it into sight where the keyboard is
    // wider than the control.
    void SelectNote(int32_t note, bool bringIntoView);
    int32_t GetSelectedNote() const { return *selected; }
    // Uses an outside selected key (null: the own one).
    void BindSelectedKey(int32_t* holder, bool ensureVisible);
    // The selected key from a reference: another holder is used from now on, a value set in it
    // (the copy mode) is copied into the holder in use, and an empty one returns to the own
    // storage; nothing when that is already so. Then a repaint and, when asked, the key in view.
    void SetSelectedKeyRef(const RBindable<int32_t>& reference, bool ensureVisible);
    // One zoom step of the zoomer (+1 in, -1 out), the factor kept in 1 .. 16; the zoomer's page
    // follows.
    void ZoomStep(int32_t direction);
    RPianoZoomer* GetZoomer() const { return zoomer; }
    // Whether the selection, the position or the zoom changed since the owner last cleared it.
    bool selectionChanged = false, positionChanged = false, zoomChanged = false;
    // What a press on the key of `note` does: select it and tell the subscribers at once.
    void PressKey(int32_t note);
    // The keyboard grows in width only.
    int32_t GetResizability() override { return 1; }

    // Scrolls so that the key lies in view (centred when it did not); nothing when fitted.
    void EnsureKeyVisible(int32_t key);
    // The scroll position in units, kept within the keyboard.
    void ScrollTo(int32_t position);
    int32_t GetPosition() const { return *position; }
    void SetZoom(int32_t zoom);
    int32_t GetZoom() const { return zoomFactor; }
    // The click on the key under the point (control coordinates).
    void ToggleKeyAt(RPoint point);
    int32_t KeyAt(RPoint point) const;
    // The key's parts as last painted (a black key's lower part is empty).
    const RRect& GetUpperRect(int32_t key) const { return upperRects[static_cast<size_t>(key)]; }
    const RRect& GetLowerRect(int32_t key) const { return lowerRects[static_cast<size_t>(key)]; }
    // Left edge of octave j as painted.
    int32_t OctaveLeft(int32_t octave) const;
    // The label of octave j.
    RString OctaveLabel(int32_t octave) const;

    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void Layout() override;
    void PaintContent() override;
    int32_t HandleEvent(RControlEvent& event) override;
    // "controlname" Piano, its description and the two mouse items.
    void CollectHelp(RXmlElement& element) override;

    uint32_t options = 0;
    uint8_t* marked = nullptr;     // per key; null: one selected key
    uint8_t* highlight = nullptr;  // per key, may be null
    const char* const* octaveNames = nullptr;
    RColor markedColor = RColor::FromRGB(0, 0, 0, 0);           // alpha 0: style colour 2
    RColor highlightColor = RColor::FromRGB(0, 0, 0, 0);        // style colour 4
    RColor markedHighlightColor = RColor::FromRGB(0, 0, 0, 0);  // style colour 3
    int32_t keyCount = 128;
    int32_t keyHeight = 0;
    int32_t firstOctave = -1;
    RRepeaterButton* leftButton = nullptr;
    RRepeaterButton* rightButton = nullptr;

private:
    void OnBorderButton(const RControlPayload& payload);
    // The pixel of unit u of octave j.
    int32_t UnitX(int32_t octave, int32_t unit) const;
    // The keyboard's width in unzoomed pixels.
    int32_t TotalWidth() const;
    // The zoomer's view over the keyboard: position kept, page = width / zoom.
    void UpdateZoomerRange(double position);
    // The zoomer's position (nearest integer) into the position in use; the position in use.
    int32_t SyncPosition();
    void WritePosition(int32_t value);

    RPianoZoomer* zoomer = nullptr;

    int32_t hoveredKey = -1;
    int32_t ownPosition = 0;
    int32_t* position = &ownPosition;
    int32_t ownSelected = -1;
    int32_t* selected = &ownSelected;
    int32_t zoomFactor = 1;
    std::vector<RRect> upperRects, lowerRects;
};

// Where a selector's item texts come from (an enumeration value, a file list, ...). A source over
// a value also keeps the selection in step with it: the selector reads the value's choice at
// every update and tells it each new selection.
class RSelectorSource {
public:
    virtual ~RSelectorSource() = default;
    virtual int32_t GetItemCount() const = 0;
    virtual RString GetItemText(int32_t index) const = 0;
    // The choice the value holds (the nearest integer to (count - 1) x its normalised value, 0
    // for fewer than two choices); -1 for a source without a value.
    virtual int32_t GetValueIndex() const { return -1; }
    // The value takes the chosen index; nothing without a value.
    virtual void SetValueIndex(int32_t) {}
};

// A list of item texts with one selected index (-1 until one is selected), laid out as a grid of
// cells that tile the client area: all items in one row, or with kVertical in rows of `Columns`
// cells. A click selects the item under the pointer, the arrow keys the next or previous one
// (consumed also at the ends); the window state keeps the selection ("selected"). A new
// selection fires ChangeEvent.
// Groups (two or more; AddGroup, in ascending first-item order) make an accordion: only the
// active group's items are laid out, between the headers of the groups before it (from the start)
// and after it (from the end); a click on a header shows its group, and a selection that moves
// into another group makes that group active at the next layout.
// The selected cell is filled with the highlight colour, shaded towards its middle row by the
// style's metric 34 when that is not 0; the hovered cell with a faint highlight.
class RSelector : public RControl {
public:
    static constexpr uint8_t kVertical = 0x01;            // rows of Columns cells
    static constexpr uint8_t kUnclamped = 0x02;           // SetSelection keeps an index beyond the items
    static constexpr uint8_t kHighlightedCaption = 0x04;  // the selected caption drawn highlighted

    struct Group {
        RRect header{0, 0, -1, -1};
        RString caption;
        int32_t firstItem = 0;
    };

    RSelector(RControl* parent, const RString& id, std::vector<RString> items, int32_t index);
    ~RSelector() override;

    // Takes the item texts of a new source (null keeps the list) and lays the control out again.
    // The previous source is deleted when the selector owned it and it is not the new one; a
    // selection beyond the new list becomes -1, and a source over a value selects the value's
    // choice (without ChangeEvent).
    void SetSource(RSelectorSource* newSource, bool owned);
    RSelectorSource* GetSource() const { return source; }
    // What a value control shows without a value: an empty text with the value-text options.
    static RContentRef GetEmptyValueContent();

    int32_t GetIndex() const { return index; }
    const std::vector<RString>& GetItems() const { return items; }
    // Selects an item (-1 or an index of the list) and fires ChangeEvent when it changed; a bound
    // variable takes the new index first.
    void Select(int32_t newIndex);
    // Sets the selection, held in 0 .. count - 1 (0 without items) unless kUnclamped; a bound
    // variable and the source's value take it; with notify ChangeEvent fires. Nothing when it
    // stays.
    void SetSelection(int32_t newIndex, bool notify);
    // Keeps the selection in an outside variable (null: the selector's own), which selects its
    // index now (-1 when it lies outside the list) without firing ChangeEvent.
    void BindIndex(int32_t* variable);
    void AddItem(const RString& text);
    // An item shown by a content of its own (a unique copy: a picture with its name); its text
    // is the content's.
    void AddItem(const RContentRef& content);
    // The item's own content, or an empty handle for a text item.
    RContentRef GetItemContent(int32_t item) const;
    // Appends a group whose items run from firstItem to the next group's first item.
    void AddGroup(const RString& caption, int32_t firstItem);
    const std::vector<Group>& GetGroups() const { return groups; }
    int32_t GetActiveGroup() const { return activeGroup; }
    // The group holding the item (0 without groups).
    int32_t GroupOf(int32_t item) const;

    // The item's cell after the last layout (empty: (0, 0, -1, -1)); -1 for a point in none.
    const RRect& GetCell(int32_t item) const { return cells[static_cast<size_t>(item)]; }
    int32_t ItemAt(RPoint point) const;
    int32_t GetHoverItem() const { return hoverItem; }
    // The colour of the selected cell: style colour 1 at the highlight alpha (HighlightAlpha, or
    // the style's metric 36, or 100 when the style has none).
    RColor GetHighlightColor();
    // The shade at the middle row of the selected cell: the highlight's brightest channel m moved
    // by k (metric 34) towards the middle grey (down from 128 up, else up, within 0 .. 255).
    static RColor ShadeOf(RColor highlight, int32_t k);

    void Layout() override;
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override;
    void PaintContent() override;
    // Follows the source's value: a choice that differs from the selection is taken (held in
    // the items unless kUnclamped) and the control laid out again.
    void Actualise() override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint, const void**) override { return 4; }
    // "item" children add items.
    void ApplyLayoutElement(RXmlElement& element) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // The items are laid out in a grid of this many columns (with kVertical).
    int32_t Columns = 1;
    uint8_t Options = 0;
    int32_t ItemMargin = 2;
    // Before style scaling.
    int32_t HeaderMargin = 10;
    int16_t HighlightAlpha = -1;
    // A frame about the selected cell: kind 0 none, else a rectangle of FrameSize (scaled) pixels.
    uint8_t FrameKind = 0;
    uint8_t FrameSize = 3;

private:
    void Store(int32_t newIndex);
    // The items of the active group (all without groups): first and one past the last.
    void ItemRange(int32_t& first, int32_t& end) const;
    void MeasureItems(int32_t first, int32_t end, int32_t& width, int32_t& height);
    RPoint MeasureCaption(const RString& text);
    void LayoutGrid(int32_t first, int32_t end, const RRect& area);
    void LayoutHeaders(RRect& area);

    std::vector<RString> items;
    // Per item: its own content, or empty for a text item (sized with items while any is set).
    std::vector<RContentRef> contents;
    std::vector<RRect> cells;
    std::vector<Group> groups;
    int32_t index;
    int32_t hoverItem = -1;
    int32_t activeGroup = 0;
    int32_t lastLaidOutSelection = -1;
    RSelectorSource* source = nullptr;
    bool ownsSource = false;
    int32_t* boundIndex = nullptr;
};

// The accepted text of a value-entry dialog.
struct RValueEntryPayload : REventPayload {
    RControl* control = nullptr;
    RString text;
};

class RValueEntryDialog : public RControl {
public:
    // A free dialog (the value control places it next to itself and shows it modelessly).
    RValueEntryDialog();
    // The dialog's text field, as the value control filled it.
    explicit RValueEntryDialog(const RString& text);

    // Makes the dialog a window titled `caption`, owned by the anchor's window, laid out, placed
    // below the anchor and shown without a modal loop, with the field focused and its whole text
    // selected. "Ok" is the window's default button. Without a window service the dialog stays a
    // free control (Accept still works).
    void ShowNextTo(RControl* anchor, const RString& caption);
    // Runs AcceptEvent at once with the field's text, then closes the dialog.
    void Accept();
    // Enter accepts (through the default button "Ok" while the dialog is a window); Esc closes
    // (the control base) without accepting.
    int32_t HandleWindowEvent(RControlEvent& event) override;

    REvent<RValueEntryPayload> AcceptEvent;

    virtual void AddSyncPicker();
    // Frequency values: the piano panel, when the range reaches into 20 Hz..20 kHz.
    virtual void AddNotePicker(double minimumHertz, double maximumHertz);
    virtual void AddNoteNumberPicker();

    REdit* GetField() const { return field; }
    RButton* GetOkButton() const { return okButton; }
    RControl* GetExtraPanel() const { return extra; }
    // The entry panel the value added ("NoteToFrequency"), or null.
    RControl* GetEntryPanel() const;

private:
    // AcceptEvent at once with the field's text.
    void DeliverText();
    // "Ok" was clicked; the button ends the window after this.
    void OnOk(const RControlPayload&) { DeliverText(); }

    REdit* field;
    RButton* okButton;
    RControl* extra;
};

// The entry panel for a value that carries its unit in its text (after the last space, any
// case): "ms" (in a text of 4 characters or more) the note-length panel; "kHz", and "Hz" after a
// leading integer of 20 or more, the frequency panel; anything else none.
void OpenEntryPanelByUnit(const RString& valueText, RValueEntryDialog& dialog);

// Shared construction of the entry panels: a child "NoteToFrequency" of the dialog's extra panel
// that paints nothing itself and takes its cursor and help from its parent.
class RValueEntryPanel : public RControl {
public:
    explicit RValueEntryPanel(RValueEntryDialog& dialog);

    void CollapseChanged(bool) override;

protected:
    // Places the panel on a new right-hand side layout of the extra panel and lays the dialog out.
    void Place();
    void SetFieldText(const RString& text) { dialog.GetField()->SetText(text); }

    RValueEntryDialog& dialog;
};

// Frequency entry: a piano at a tuning (the frequency of note 69, 400..480 Hz, 440 at first) and
// octave buttons.
class RFrequencyNotePanel : public RValueEntryPanel {
public:
    explicit RFrequencyNotePanel(RValueEntryDialog& dialog);

    // The field's number, times 1000 when the text says "kHz" (any case), held in 0.00001..20000.
    double ReadFrequency() const;
    double GetTuning() const { return tuning; }
    void SetTuning(double hertz);

    RPiano* GetPiano() const { return piano; }
    RControl* GetOctaveDown() const { return octaveDown; }
    RControl* GetOctaveUp() const { return octaveUp; }

    // The piano follows the field again after the base restores the window state.
    void RestoreWindowState(RXmlElement& element) override;

private:
    void SelectFieldNote();
    void PianoKeyToFrequency(const RControlPayload& payload);
    void OctaveStep(const RControlPayload& payload);

    RPiano* piano;
    RControl* octaveDown;
    RControl* octaveUp;
    double tuning = 440.0;
};

// Millisecond entry: a "Sync" note-length selector at the current tempo and a "Tap" button.
class RTempoSyncPanel : public RValueEntryPanel {
public:
    // The 39 note lengths: for each of 1/128 .. 32 the triplet "T", the plain and the dotted "D".
    static const std::vector<RString>& GetNoteLengthNames();
    static constexpr int32_t kDefaultLength = 16;  // "1/4"

    explicit RTempoSyncPanel(RValueEntryDialog& dialog);

    RSelector* GetSelector() const { return selector; }
    RControl* GetTapButton() const { return tapButton; }
    // A press on "Tap" at the millisecond clock's time.
    void Tap();

private:
    void SyncChanged(const RControlPayload& payload);
    void TapClicked(const RControlPayload&) { Tap(); }

    RSelector* selector;
    RControl* tapButton;
    uint32_t lastTap = 0;
    uint32_t firstTap = 0;
    int32_t tapCount = 0;
};

// Note-number entry: a piano whose keys enter "number (name)".
class RNotePanel : public RValueEntryPanel {
public:
    explicit RNotePanel(RValueEntryDialog& dialog);

    RPiano* GetPiano() const { return piano; }
    void RestoreWindowState(RXmlElement& element) override;

private:
    void SelectNoteFromField();
    void NoteEntered(const RControlPayload& payload);

    RPiano* piano;
};
