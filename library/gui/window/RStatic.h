#pragma once

// RStatic: the control that shows a content (text, icon, bitmap, alpha mask or rich text) inside
// its rectangle, the base of every control with a caption. The content travels behind a shared
// copy-on-write handle. RStaticText and RLabel are the static texts and labels of the layout
// language, RColorBox the colour swatch of the colour editor, RPanel the plain container.
// Threads: the user-interface thread; `lock` serialises changes of the content and the rendered
// text with painting and measuring.

#include <cstdint>

#include "core/RColor.h"
#include "core/RLock.h"
#include "core/RString.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/window/RControl.h"
#include "gui/window/RControlContent.h"

class RDrawer;

class RStatic : public RControl {
public:
    RStatic(RControl* parent, const RString& name, const RContentRef& content);

    // The common control properties, then the content's ("text", "icon", "font", ...) into a
    // content of its own: a content shared with another control is copied first.
    void ApplyLayoutElement(RXmlElement& element) override;
    // The style is going: the rendered text is rendered again with the next one.
    void ReleaseWindowResources() override;
    // The content's size (a plastic static: its widest unbreakable part by its one-block
    // height); only the axes of `autoSize` are written.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    // Axis 0: the height the content needs at that width; axis 1: the width at that height.
    int32_t ComputePlasticSize(int32_t axis, int32_t value) override;
    // Element types above 1 are the style's; types 0 and 1 with FillBackground fill the control
    // with a colour that contrasts with style colour 1.
    bool PaintBackground() override;
    // The content, aligned inside the control and clipped to it, at contentOpacity.
    void PaintContent() override;

    // Called by SetContent with the new content.
    virtual void OnContentChanged(const RContentRef& /*content*/) {}
    // What the static shows: a new reference to its content. Subclasses show something computed.
    virtual RContentRef GetContent(RDrawer* drawer, RPoint sizeHint);
    RContentRef* GetContentHandleAddress() { return &content; }

    // Shares the content and repaints; the caller re-lays out when the size changes.
    void SetContent(const RContentRef& newContent);
    // Shows the text rendered once into an alpha mask in the control's font (again after every
    // style change). The landed text renderer has one quality; it is kept for the callers.
    void SetRenderedText(const RString& text, int32_t quality);
    // Ratio x 100, centred, and a single vertically and horizontally centred line.
    void SetSingleLineCentred();

    // The colour FillBackground paints for a style colour: black for a bright one (a channel at
    // 128 or more), white for black, else the colour brightened until its largest channel is 255.
    static RColor GetContrastColor(RColor color);

    RContentRef content;
    RCriticalSection lock;
    RString renderedText;
    RAlphaMask renderedMask;
    int32_t renderQuality = 1;
    // Bit 0: the content decides the minimal width, bit 1 the minimal height.
    uint8_t autoSize = 3;
    uint8_t contentOpacity = 255;

protected:
    // Renders renderedText into renderedMask (when it is not yet) and shows the mask.
    void PrepareRenderedText(RDrawer& drawer);
};

// "static": a passive text of element type 7 at opacity 180; without stretch it keeps its width.
class RStaticText : public RStatic {
public:
    RStaticText(RControl* parent, const RString& name, const RContentRef& content, bool stretch);
};

// "label": a static text placed left and centred that keeps its size; its width adds style
// metric 7.
class RLabel : public RStaticText {
public:
    RLabel(RControl* parent, const RString& name, const RContentRef& content);
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
};

// Places a label showing `caption` before the control in the parent's last layout (a new
// two-column grid when the parent has none, so pairs stack in rows): the label is named after
// the control + "Label", takes no share of the row, the control's horizontal share becomes 100,
// and the control remembers the label. Returns the label (owned by the parent).
RLabel* AddLabelledControl(RControl* parent, const RContentRef& caption, RControl* control);

// A filled rectangle in `color` (or style colour `styleColorIndex` while its alpha is 0), with
// an optional text or image over it.
class RColorBox : public RStatic {
public:
    RColorBox(RControl* parent, const RString& name);
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void PaintContent() override;

    RColor color = RColor::FromRGB(0xFF, 0xFF, 0xFF, 0);
    int32_t styleColorIndex = 1;
    uint8_t opacity = 255;
    int32_t cornerRadius = 0;
    int32_t inset = 0;
};

// A plain container of children and layouts; framed it shows element type 3, unframed nothing
// (and its help continues with its parent's).
class RPanel : public RControl {
public:
    RPanel(RControl* parent, const RString& name, bool framed);
    // The window re-measures itself when its pending change arrives.
    void CollapseChanged(bool collapsed) override;
};
