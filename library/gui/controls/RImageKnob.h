#pragma once

// RImageKnob: the knob of the product editor, a drag value control drawn from the product's
// pictures in one pass: a film strip with one frame per value step (optionally cross-faded), an
// arc picture of which only the sector from the value's origin to the value shows, a picture
// turned with the value, a highlight bar between origin and value, all masked by a filler that
// grows with the value, and optionally the value text inside. Without any picture or inside text
// it paints as the plain drag value control. The image button and switch derive from it.
// Drawn in software at another size than its frames, a strip is kept once at the drawn size in
// the product's image library (its frames stretched as they are first drawn), so that a drag
// repaints by blitting; the turned and arc pictures are transformed at each paint.
// Threads: the user-interface thread; painting allocates nothing once the pictures are decoded
// and the strip is kept at the drawn size.

#include <cstdint>
#include <vector>

#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RFontTemplate.h"

class RParameter;
class RScaledStrip;

class RImageKnob : public RDragValueControl, public RImageControl {
public:
    RImageKnob(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue = false);

    // Reads the pictures, frames, fillers, inside text and drag axis of the element. Raises
    // "Incorrect image size {1} not vertically divisible by ImageHeight {0}." and "Height not
    // available.".
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    // True (the drag control paints) only without pictures and inside text.
    bool PaintBackground() override;
    // Repaints the knob that follows this one as well.
    void Invalidate() override;
    // A drag that ends repaints the whole window, so that following knobs hide their inside text.
    void StopDrag() override;
    // Transparent where none of its pictures (the strip's first frame, the rotated picture
    // unturned) has a visible pixel: a control it overlaps shows, and takes presses, there.
    bool IsSolidAt(RPoint point) const override;

    RFontTemplate textStyle;
    // The knob whose drag shows this knob's inside text, and the control that follows this one.
    RDragValueControl* previousControl = nullptr;
    RControl* nextControl = nullptr;
    // Further controls of the same value (a slider over the knob before this one) whose drags
    // show this knob's inside text as that knob's drag does.
    std::vector<const RDragValueControl*> partnerDrags;
    // The parameter whose value text shows inside; null: the bound value's display text.
    RParameter* textSource = nullptr;
    RImageList images, disabledImages;
    RImageList arcImages, disabledArcImages;
    RImageList rotatedImages, disabledRotatedImages;
    RImageList highlightImages, disabledHighlightImages;
    uint8_t bitmapAlpha = 255;
    double baseAngle = 0.0;  // radians left free at each end of the arc and the rotation
    int32_t frameHeight = 0;
    int32_t frameCount = 2;
    // Without "count" or "height" frames are as high as the strip is wide (cleared by the button).
    bool squareFrames = true;
    // "height" is the height of a frame in the strip (the button clears this: there it is the
    // height the button is drawn at).
    bool heightNamesFrames = true;
    bool squareFramesActive = false;
    bool blend = false;
    bool fillerInverted = false;
    bool alwaysShowArc = false;
    std::vector<int32_t> fillerX, fillerY;
    RPoint corner;
    // Shows the pressed state instead of the value; whoever sets it sets RepaintOnPress too, so
    // that a release repaints the pressed frame away.
    bool trigger = false;
    bool unitsInside = false;
    bool unitsInsideWhenDragging = false;
    uint8_t unitsInsideDepth = 255;
    RColor unitsInsideColour = RColor::FromRGB(255, 255, 255, 255);
    RColor unitsInsideBgColour = RColor::FromRGB(0, 0, 0, 0);
    RPoint unitsInsideBorder;

protected:
    bool HasPictures() const;

private:
    // The value and origin the pictures show, each within 0 .. 1.
    void GetPosition(double& v, double& o);
    void SetSingleFrame();
    // The strip of the source picture kept at the drawn size, or null (no image library, or too
    // large a strip).
    RScaledStrip* GetScaledStrip(const RBitmap& source, int32_t width, int32_t height, int32_t frames);
    void PaintFilmStrip(RDrawer& drawer, const RRect& all, double v);
    void PaintArc(RDrawer& drawer, const RRect& all, double v, double o);
    void PaintRotated(RDrawer& drawer, const RRect& all, double v);
    void PaintHighlight(RDrawer& drawer, const RRect& all, double v, double o);
    void PaintInsideText(RDrawer& drawer, const RRect& all);

    bool invalidating = false;
    RImageMap* imageLibrary = nullptr;
    const RBitmap* scaledSource = nullptr;
    RScaledStrip* scaledStrip = nullptr;
};
