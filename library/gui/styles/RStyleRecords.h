#pragma once

// The records of the textured style that gather several elements of its description: captioned
// elements (the frame of a framed control with its three caption sizes), knobs and rotators,
// trackers, buttons, check boxes, scroll bars and item bars (tab sets, menu bars). Each is
// emptied by its Init (or Clear) and filled by its Load from the description element of its
// name; a missing child element is added empty and read with its defaults.
// Threads: the user-interface thread, while the style is read.

#include <cstdint>

#include "gui/draw/RRect.h"
#include "gui/styles/RStyleElement.h"

class RBaseStyle;
class RXmlElement;

// The `RStyleFontKind` of a font-name attribute ("normal" ... "large4", without regard to case):
// the default when absent, 0 for an empty or unknown name.
int32_t ReadFontKind(const RXmlElement& element, const char* key, int32_t fallback);

// One caption size of a captioned element: the caption bar and its metrics (pixels, zoomed).
struct RStyleCaption {
    // Reads the caption element; `factor` is the oversampling of the element's frame image.
    void Load(RXmlElement& element, RBaseStyle& style, int32_t factor);

    RStyleElement captionBar;
    uint8_t captionTextColorBW = 1;
    int32_t captionFont = 0;
    int32_t captionHeight = 0;
    int32_t topBorder = 0;
    int32_t captionImageHeight = 0;
    int32_t contentTopBorder = 0, contentBottomBorder = 0, contentLeftBorder = 0, contentRightBorder = 0;
    int32_t captionTextOffset = 0;
    uint8_t backgroundUnderCaption = 0;
    uint8_t paintHighCaption = 1;
    uint8_t centerText = 1;
};

// The frame and background of a framed control and its small, normal and large captions.
struct RStyleCaptionedElement {
    static constexpr int32_t kCaptionSizes = 3;

    void Init();
    void Load(RXmlElement& element, RBaseStyle& style);
    // Caption size 1 small, 2 normal, 3 large.
    RStyleCaption& GetCaption(int32_t captionSize) { return captions[captionSize - 1]; }
    const RStyleCaption& GetCaption(int32_t captionSize) const { return captions[captionSize - 1]; }

    RStyleElement image;
    RStyleCaption captions[kCaptionSizes];
};

// A knob or rotator: its images, angles, fonts and the colourisation of its texts.
struct RStyleKnob {
    void Init();
    // Reads a knob (rotator false) or a rotator.
    void Load(RXmlElement& element, RBaseStyle& style, bool rotator);

    uint8_t enabled = 0;
    RStyleElement image, imageCenter, selector, imageArc, imageBackground, valueButton;
    double baseAngle = 0.7853981633974483;
    double selectorRatio = 0.5;
    int32_t valueButtonOffsetX = 0, valueButtonOffsetY = 0;
    uint8_t hasCenterImage = 0, hasArc = 0, hasBackground = 0;
    uint8_t enableValueButton = 0, enablePointer = 0, enableMultiImage = 0;
    uint8_t centerText = 1, upperCaseName = 1;
    // Written by the painter while it paints; the image variants' rotation bindings point here.
    double angle = 0, secondAngle = 0;
    int32_t fontLabel = 1, fontUnits = 0;
    RStyleColorization labelColorization, unitsColorization;
    uint8_t valueAlpha = 255;
    int32_t valueLightness = 0;
};

// A tracker, vertical tracker or progress bar.
struct RStyleTracker {
    void Init();
    void Load(RXmlElement& element, RBaseStyle& style);

    bool vertical = false;
    RStyleElement image, selector, valueButton, pointer;
    int32_t selectorOverlay = 0;
    int32_t borderSize = 0;
    int32_t valueBorderSize = 0;
    int32_t resizePointerX = 1, resizePointerY = 1;
    bool enableValueButton = false;
    bool enablePointer = false;
};

// A button or caption button.
struct RStyleButton {
    void Load(RXmlElement& element, RBaseStyle& style);

    RStyleElement image;
    int32_t contentMoveX = 0, contentMoveY = 0;
};

// A check box or radio button: its background and the check images by check state.
struct RStyleCheckBox {
    void Init();
    void Load(RXmlElement& element, RBaseStyle& style);

    RStyleElement image, on, off, grayed;
    int32_t contentSpace = 2;
};

// A horizontal or vertical scroll bar.
struct RStyleScrollBar {
    void Init();
    void Load(RXmlElement& element, RBaseStyle& style);

    RStyleElement image, locator;
    // Used on dark parents; deep copies of image and locator unless the description has them.
    RStyleElement imageDark, locatorDark;
    RPoint arrowSize;
    RPoint minLocatorSize;
    int32_t scrollBarSize = 12;
};

// A tab set or menu bar.
struct RStyleItemBar {
    void Init();
    void Load(RXmlElement& element, RBaseStyle& style);

    RStyleElement image, item, selectedItem;
};
