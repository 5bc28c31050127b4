#pragma once

// RStyle: what the control base and the window manager ask of a window's style, in one table of
// operations. This base gives the neutral answers (zoom 1, no frame, border or caption, every
// control painted, no event taken, transparent colours, empty images); the style library in
// gui/styles derives the style with data (RBaseStyle) and the textured style from it and
// overrides what it draws and measures.
// Threads: the user-interface thread; referenceCount is changed by the window manager under its
// lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RRect.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"

class RAlphaMask;
class RBitmap;
class RDrawer;
class RFont;
class RResourceLibrary;
class RStream;
class RStringArray;
class RWindowsModule;
class RXmlElement;
struct RControlEvent;

// What a style says of itself: kind, flags, class name, description and a banner.
struct RStyleDescriptor {
    int32_t kind = 0;
    int32_t flags = 0;
    RString className;
    RString description;
    RString banner;
};

// Entries of a style's colour table: text, shape and the three signal colours, then the contrast
// variant of each, which replaces it for controls drawn inverted.
enum class RStyleColor : int32_t {
    Text,
    Shape,
    Red,
    Green,
    Blue,
    ContrastText,
    ContrastShape,
    ContrastRed,
    ContrastGreen,
    ContrastBlue
};

// Entries of a style's metric table, named by the description's root keys that fill them.
enum class RStyleMetric : int32_t {
    XSpaceInRContent,
    YSpaceInRContent,
    XBorderInRContent,
    YBorderInRContent,
    DefLayoutSpace,
    DefGridLayoutSpace,
    ScrollerLayoutSpace,
    LabelSpace,
    DefaultListBoxItemHeight,
    ListBoxItemCheckBoxSize,
    DefaultTreeItemHeight,
    TreeItemCheckBoxSize,
    TabSetLeftSize,
    TabSetRightSize,
    TabSetOverlapSize,
    MenuBarLeftSize,
    MenuBarRightSize,
    MenuBarOverlapSize,
    MaxStdIconSizeX,
    MaxStdIconSizeY,
    MaxStdBitmapSizeX,
    MaxStdBitmapSizeY,
    HSplitterSize,
    VSplitterSize,
    WindowBorderSizeX,
    WindowBorderSizeY,
    NoColor2ForTextAndShapes,
    AutoColorInvertLimit,
    AutoColorInvertPhysical,
    BarMeterLineSize,
    BarMeterAlpha,
    BarMeterBackgroundAlpha,
    BarMeterColorize,
    BarMeterMinLightness,
    SelectorGradient,
    SelectorAlpha,
    ValueButtonAlpha,
    ValueButtonColorize,
    GraphGridAlpha,
    GraphGridSmallAlpha,
    GraphUnitsAlpha,
    PointGraphAlpha,
    PointGraphAxisAlpha,
    UnitAlphaValueButton,
    UnitAlphaSwitcher,
    UnitAlphaTracker,
    UnitAlphaProgressBar,
    UnitColorizeValueButton,
    UnitColorizeSwitcher,
    UnitColorizeTracker
};

// The style's text fonts.
enum class RStyleFontKind : int32_t { Normal, Bold, Italic, Small, Large1, Large2, Large3, Large4 };

// The element type every control carries (RControl::ControlType); it selects the control's entry
// in the style's element table.
enum class RStyleElementType : int32_t {
    Empty,
    NoBackground,
    Window,
    Panel,
    Control,
    Display,
    Editor,
    Static,
    Button,
    CaptionButton,
    CheckBox,
    Tracker,
    VTracker,
    Rotator,
    Knob,
    HScrollBar,
    VScrollBar,
    Edit,
    Switcher,
    Value,
    Selector,
    ProgressBar,
    TabSet,
    Menu,
    MenuBar
};

// One mouse-cursor image of a style: the image (null until decoded), its hot spot, the value 50
// once decoded, and eight tagged attachments for the window service's per-cursor data. `cursor`
// is the view the window service takes (RWin32WindowSystem::SetCursor).
struct RStyleCursorImage {
    RStyleCursorImage() = default;
    RStyleCursorImage(const RStyleCursorImage&) = delete;
    RStyleCursorImage& operator=(const RStyleCursorImage&) = delete;
    ~RStyleCursorImage();
    // Destroys the owned attachments and frees every slot.
    void DropAttachments();
    // Drops the image and the attachments: the next request decodes again.
    void Reset();

    std::unique_ptr<RBitmap> bitmap;
    int16_t hotSpotX = 0, hotSpotY = 0;
    int32_t state = 0;
    RAttachment attachments[8];
    RStyleCursor cursor;
};

class RStyle {
public:
    // Entries of the per-element byte table (one per ControlType).
    static constexpr int32_t kElementCount = 32;
    // Sizes of the tables a style with data holds.
    static constexpr int32_t kColorCount = 10;
    static constexpr int32_t kMetricCount = 50;
    static constexpr int32_t kFontCount = 8;
    static constexpr int32_t kIconCount = 138;
    static constexpr int32_t kStandardBitmapCount = 5;
    static constexpr int32_t kCursorCount = 16;
    static constexpr int32_t kElementTypeCount = 25;

    RStyle() = default;
    RStyle(const RStyle&) = delete;
    RStyle& operator=(const RStyle&) = delete;
    virtual ~RStyle();

    // The style sizes a configuration may ask for: those the style configuration offers (60 % to
    // 300 %, which is also as far as the screen-fit step lowers a size).
    static constexpr double kSmallestResize = 0.6, kLargestResize = 3.0;
    // A configuration's "Resize" as a style takes it: below 0.1 (or not a number) it counts as 1,
    // otherwise it is held within kSmallestResize..kLargestResize, so that a settings file cannot
    // make every bitmap of the style many times its size.
    static double BoundResize(double resize);

    // ---- Life cycle (the window manager shares styles of equal configuration between modules)
    // Takes the configuration: "Resize" (zoom, 1.0 when absent), "Style" (name) and
    // "SetDefaultColors"; the base keeps the zoom and a copy of the whole tree.
    virtual void LoadStyle(const RXmlElement& configuration);
    // Writes the configuration taken by LoadStyle into the element's attributes.
    virtual void SaveSettings(RXmlElement& configuration) const;
    // True when LoadStyle with this configuration would give this style.
    virtual bool MatchesSettings(const RXmlElement& configuration) const;
    // A new style of the same kind. The base raises "Service \"Clone style\" is not implemented.".
    virtual RStyle* CloneStyle() const;
    // The style's self-description; null for a style that gives none.
    virtual const RStyleDescriptor* GetDescriptor() const { return nullptr; }
    // The style a window paints with: this one, or a style that draws the window's DPI scale.
    virtual RStyle& GetScaledStyle(RControl& /*window*/) { return *this; }
    // Prepares the style for painting the module's windows (after LoadStyle); the base only
    // records the module.
    virtual void LoadDescription(RWindowsModule* owner) { module = owner; }

    // ---- Resources: the description tree and its images. The neutral style has none: the
    // readers and writers raise "Style resources have not been loaded.".
    // Replaces the resources by a library read from the stream.
    virtual void LoadResources(RStream& stream);
    // Takes ownership of a library (handed over, such as the built-in description).
    virtual void SetResources(std::unique_ptr<RResourceLibrary> library);
    virtual void SaveResources(RStream& stream) const;
    virtual RResourceLibrary& GetResources() const;
    // The folder style files are looked for in: the global data folder's "RStyles" here.
    virtual RString GetStylesFolder() const;
    // The style files available there; none here.
    virtual void ListStyles(RStringArray& /*names*/) const {}
    // The panel in which the user changes the style's colours; none here.
    virtual RControl* CreateSettingsPanel(RControl* /*parent*/) { return nullptr; }

    // ---- Queries, asked by every control on every paint: no allocation, no lock.
    // Standard icon n (0 .. 137); the empty mask here and for any other number.
    virtual RAlphaMask& GetIcon(int32_t n);
    // Standard bitmap n (yes, no, notice, question, exclamation); an empty bitmap here.
    virtual RBitmap& GetStandardBitmap(int32_t n);
    // The font of a kind with its upper-case flag set for the control (or for no control).
    virtual RFont& GetFont(int32_t kind, const RControl* control);
    // The cursor image of a number, decoded on first use; null here.
    virtual RStyleCursorImage* GetCursorImage(int32_t /*n*/, const RControl* /*control*/,
                                              uint8_t /*paintState*/)
    {
        return nullptr;
    }
    // Colour n of the style for the control in the paint state; transparent here.
    virtual void GetColor(RColor& out, int32_t n, const RControl* control, uint8_t paintState) const;
    // A colour kept readable on the control's background; unchanged here.
    virtual void AdjustColor(RColor& out, RColor color, const RControl* /*control*/,
                             uint8_t /*paintState*/) const
    {
        out = color;
    }
    virtual int32_t GetMetric(int32_t /*n*/) const { return 0; }
    virtual uint8_t GetTextShadowAlpha(const RControl& /*control*/) const { return 255; }
    virtual void GetValueButtonColor(RColor& out, const RControl& control, uint8_t paintState) const;
    virtual void GetListValueButtonColor(RColor& out, const RControl& control, uint8_t paintState) const;
    virtual void GetBarMeterColor(RColor& out, const RControl& control) const;

    virtual double GetZoom() const { return zoom; }
    // A length in style units in pixels (the vertical one for heights): rounded to the nearest
    // (ties to even) unless the zoom is within 0.01 of 1, which leaves lengths as they are.
    virtual int32_t ScaleX(int32_t units) const { return Scale(units); }
    virtual int32_t ScaleY(int32_t units) const { return Scale(units); }
    // Before a control paints or is laid out: sets its light-background flag from its element.
    virtual void UpdateTextInversion(RControl&) {}
    // The layout border of the control's element type.
    virtual RPoint GetLayoutBorder(const RControl&) const { return {}; }
    // The smallest client size the style draws a control with.
    virtual RPoint GetFrameSize(const RControl&) const { return {}; }
    // The total size of a control of the given client size (frame and caption added), with the
    // borders of set `which` (0 outer, 1 client).
    virtual RPoint GetTotalSize(const RControl&, RPoint clientSize, int32_t /*which*/ = 0) const
    {
        return clientSize;
    }
    virtual RPoint GetCollapsedSize(const RControl&) const { return {}; }
    // An outer extent on one axis (0 horizontal, 1 vertical) less the control's frame on both
    // sides; the neutral style draws no frame.
    virtual int32_t GetClientExtent(const RControl&, int32_t /*axis*/, int32_t extent) const
    {
        return extent;
    }
    // The inverse: a client extent on one axis with the frame on both sides added.
    virtual int32_t AddBorders(const RControl&, int32_t /*axis*/, int32_t extent) const { return extent; }
    // ActiveRect and ClientRect of a control of its current effective size.
    virtual void GetClientRects(const RControl& control, RRect& active, RRect& client) const;
    // Moves the rectangle's top below the control's caption; nothing without a caption.
    virtual void SetCaptionTop(const RControl& /*control*/, RRect& /*rect*/) const {}
    // How far a control's frame reaches outside its rectangle on each axis (both sides together).
    virtual RPoint GetBorderOverhang(const RControl& /*control*/) const { return {}; }
    // The height of the control's caption strip (width 0).
    virtual RPoint GetCaptionSize(const RControl& /*control*/) const { return {}; }
    // Before a window that sizes itself to its content takes its new size.
    virtual void ResetWindowExtent(RControl& /*window*/) {}
    // Paints the control's background by its element type into the drawer (control coordinates);
    // false when the control's content is not to be painted over it.
    virtual bool PaintBackground(RControl&, RDrawer&) { return true; }
    // Whether PaintBackground paints the control's element; controls then leave their own
    // plain look. The neutral style paints none.
    virtual bool PaintsElement(const RControl& /*control*/) const { return false; }
    // A horizontal tracker's value fraction at a pixel of its own, and the value-button
    // rectangles of trackers (empty here).
    virtual double GetTrackerValueAt(RControl& /*tracker*/, int32_t /*p*/) { return 0.0; }
    virtual RRect GetTrackerButtonRect(const RControl& /*tracker*/) const { return RRect{0, 0, -1, -1}; }
    virtual RRect GetVTrackerButtonRect(const RControl& /*tracker*/) const { return RRect{0, 0, -1, -1}; }
    // Widens a knob's or rotator's size to its label and value texts; unchanged here.
    virtual void GetKnobTextSize(RControl& /*knob*/, int32_t& /*width*/, int32_t& /*height*/) {}
    // Whether a point (window coordinates less WindowPosition) lies in the window's title strip.
    virtual bool IsInCaption(const RControl&, RPoint) const { return false; }
    // Takes an event before the control does; non-zero consumes it.
    virtual int32_t EventHook(RControl&, RControlEvent&) { return 0; }
    // A scroll bar's press, release or drag: the style passes it to the bar with its arrow size.
    // False when the style has none (the bar then handles it without arrow zones).
    virtual bool HandleScrollBarMouse(RControl& /*bar*/, RControlEvent& /*event*/) { return false; }
    // The cursor kind over a scroll bar at a point of its own; -1 when the style has no answer.
    virtual int32_t GetScrollBarCursor(RControl& /*bar*/, RPoint /*point*/) { return -1; }
    // Drops what the style keeps for the control (its caption panel); the control is leaving its
    // window or is being destroyed.
    virtual void RemoveCaptionPanel(RControl&) {}
    // Makes or refreshes the control's caption panel (text area and caption buttons) when its
    // caption asks for one; called when the control measures or lays itself out.
    virtual void UpdateCaptionPanel(RControl&) {}
    virtual void RelayTitleBar(RControl&) {}
    // The colour the style builds its control colours on; the neutral style's is opaque black.
    virtual RColor GetBaseColor(const RControl&) const { return RColor::FromRGB(0, 0, 0, 255); }
    // The base colour with its alpha halved, rounded ((128 x a + 128) / 256): the veil the
    // OpenGL drawer lays over an inactive or modally blocked window.
    RColor GetHalfAlphaBaseColor(const RControl& control) const
    {
        RColor color = GetBaseColor(control);
        color.alpha = static_cast<uint8_t>((128 * color.alpha + 128) / 256);
        return color;
    }

    // The style's byte for the control's ControlType; 0 for a type outside the table.
    uint8_t GetElementByte(const RControl& control) const;
    // A pair the style has no values for: both 0.
    virtual void GetZeroPair(int32_t& first, int32_t& second) const
    {
        first = 0;
        second = 0;
    }
    // The painters of the list, tree, tab and menu-bar parts (rectangles in the drawer's control
    // coordinates). The neutral style paints none of them.
    // A list or tree row's background; row flags 4 enabled, 8 selected; `current` paints the
    // row selector over it.
    virtual void PaintListItem(RControl& /*control*/, RDrawer& /*drawer*/, const RRect& /*rect*/,
                               uint32_t /*rowFlags*/, bool /*current*/)
    {
    }
    // A check mark: state 0 off, 1 or 3 on, 2 grayed.
    virtual void PaintCheckIcon(RDrawer& /*drawer*/, int32_t /*state*/, const RRect& /*rect*/) {}
    virtual void PaintTab(RControl& /*control*/, RDrawer& /*drawer*/, const RRect& /*rect*/,
                          bool /*selected*/)
    {
    }
    virtual void PaintMenuBarItem(RControl& /*control*/, RDrawer& /*drawer*/, const RRect& /*rect*/,
                                  bool /*selected*/, bool /*enabled*/)
    {
    }
    virtual void PaintTreeLine(RControl& /*control*/, RDrawer& /*drawer*/, RPoint /*from*/, RPoint /*to*/) {}
    // A tree item's expander centred on (lineX, lineY); hollow for an open item.
    virtual void PaintTreeExpander(RControl& /*control*/, RDrawer& /*drawer*/, const RRect& /*rect*/,
                                   int32_t /*lineX*/, int32_t /*lineY*/, bool /*hollow*/)
    {
    }

    // Paints a splitter bar (direction 2: the vertical bar between columns, 1: a horizontal one
    // between rows), highlighted while it is dragged. The neutral style paints nothing.
    virtual void PaintSplitterBar(RControl& /*splitter*/, RDrawer&, const RRect& /*rect*/,
                                  int32_t /*direction*/, bool /*pressed*/)
    {
    }

    // The style of windows without their own and without a module style.
    static RStyle& GetNeutral();
    // The window-service view of a cursor image, or null.
    static const RStyleCursor* GetServiceCursor(RStyleCursorImage* image)
    {
        return image && image->bitmap ? &image->cursor : nullptr;
    }

    // The modules that paint with this style (counted by the window manager under its lock).
    std::atomic<int32_t> referenceCount{0};
    // The module the style was made for.
    RWindowsModule* module = nullptr;

protected:
    int32_t Scale(int32_t units) const;

    double zoom = 1.0;
    uint8_t elementBytes[kElementCount] = {};
    RXmlElement* configuration = nullptr;  // owned; null until LoadStyle
};
