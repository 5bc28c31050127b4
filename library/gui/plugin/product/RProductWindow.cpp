// The product window's life cycle, sizing and background.

#include "gui/plugin/product/RProductWindow.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/RImagePicture.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RImage.h"
#include "gui/plugin/product/RProductMainMenu.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"

namespace {

// Rounds halves away from zero: 12.5 gives 13 and -12.5 gives -13.
int32_t RoundToInt(double value)
{
    return static_cast<int32_t>(std::lround(value));
}

// The largest bitmap of the list (by pixel count); null for an empty list.
RBitmap* LargestImage(const RImageList* list)
{
    RBitmap* largest = nullptr;
    if (!list)
        return nullptr;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
        RBitmap& bitmap = list->GetImage(i)->PeekBitmap();
        // The products are formed in 64 bits so that large dimensions cannot overflow. The strict
        // comparison keeps the earliest of several equally large variants.
        if (!largest || int64_t(bitmap.GetWidth()) * bitmap.GetHeight() >
                            int64_t(largest->GetWidth()) * largest->GetHeight())
            largest = &bitmap;
    }
    return largest;
}

}  // namespace

RProductWindow::RProductWindow(RControl* owner, const RString& name, RAudioPlugin& plugin,
                               const RProductEditorSource& source, bool noMenu)
    : RPluginWindow(owner, name, plugin), Source(source), NoMenu(noMenu)
{
    CaptionType = 0;
    CaptionButtons = 0;
    ResizeGrip = false;
    // The size is the background's (or the host's): the placed controls never widen the window,
    // and the minimal size is the builder's.
    Set(ChildrenExtendMinimalSize, false);
    Set(AutoSize, false);
    Set(FixedMinimalSize, true);
    // With noMenu set neither event is connected here, so a right click opens no main menu and
    // GUISwitchEvent does not reach SwitchToNextGUI.
    if (!noMenu) {
        RightClickEvent.Connect(this, &RProductWindow::OnMenuEvent);
        GUISwitchEvent.Connect(this, &RProductWindow::OnGUISwitch);
    }
}

void RProductWindow::OnMenuEvent(const RControlPayload&)
{
    ShowMainMenu(*this);
}

void RProductWindow::OnGUITimer()
{
    RPluginWindow::OnGUITimer();
    // The flag is cleared before the indicators are copied. A change that arrives during the copy
    // sets it again and is picked up at the next tick; clearing it afterwards could lose that
    // change.
    if (std::atomic<bool>* changed = Source.abIndicatorsChanged;
        changed && changed->exchange(false, std::memory_order_acquire)) {
        for (int32_t i = 0; i < 2; ++i)
            if (Source.abIndicators[i])
                ShownAB[i] = Source.abIndicators[i]->load(std::memory_order_relaxed);
        Invalidate();
    }
}

RProductWindow::~RProductWindow()
{
    // The multi-parameters live in the plug-in, not in the window, so their links to the controls
    // are cleared while the controls still exist.
    for (int32_t i = 0; i < Plugin.multiParameters.GetCount(); ++i)
        if (RMultiParameter* multi = AsMultiParameter(Plugin.multiParameters[i]))
            multi->ClearEditorBindings();
    // The controls go before the values they edit (OwnedValues).
    DeleteContents(0);
}

RPoint RProductWindow::GetReferenceSize() const
{
    const RBitmap* largest = LargestImage(BackgroundImages.get());
    return largest ? RPoint{largest->GetWidth(), largest->GetHeight()} : RPoint{0, 0};
}

RPoint RProductWindow::ConstrainSize(int32_t width, int32_t height) const
{
    const RPoint image = GetReferenceSize();
    if (image.x <= 0 || image.y <= 0)
        return {width, height};
    // For an 800 x 600 image a request of 1000 x 900 becomes 1000 x 750: the asked height is
    // ignored. For a 600 x 800 image a request of 500 x 400 becomes 300 x 400. A square image
    // follows the width, and fractions are cut off.
    if (image.x < image.y)
        return {static_cast<int32_t>(int64_t(image.x) * height / image.y), height};
    return {width, static_cast<int32_t>(int64_t(image.y) * width / image.x)};
}

RPoint RProductWindow::GetLargestEditorSize()
{
    RPoint size;
    ComputeLargestMenuEditorSize(*this, size.x, size.y);
    return size;
}

int32_t RProductWindow::GetResizeBorder()
{
    return RoundToInt(ResizingBorderSize * LayoutScale);
}

RRect RProductWindow::AdjustDragRect(const RRect& rect)
{
    // Bit 1 of DragEdges stands for the left edge and bit 4 for the top. Edges are inclusive,
    // hence the 1 in the sums: a rectangle from 100 to 499 held to a width of 300 becomes 200 to
    // 499 when dragged at the left, else 100 to 399.
    const RPoint size = ConstrainSize(rect.GetWidth(), rect.GetHeight());
    RRect adjusted = rect;
    // The edge being dragged moves; the opposite one stays where it was.
    if (DragEdges & 1)
        adjusted.left = rect.right - size.x + 1;
    else
        adjusted.right = rect.left + size.x - 1;
    if (DragEdges & 4)
        adjusted.top = rect.bottom - size.y + 1;
    else
        adjusted.bottom = rect.top + size.y - 1;
    return adjusted;
}

void RProductWindow::Layout()
{
    const RPoint image = GetReferenceSize();
    RPoint size = Size;
    // The plug-in keeps the size in units of the 100 % display scale.
    const double scale = GetMenuDisplayScale(*this);
    // An editor that cannot be resized is forced to the image size times the zoom. Size is read
    // back afterwards, so the rest of the layout uses the size the window really has.
    if (!Plugin.editorResizable && image.x > 0) {
        size = {RoundToInt(image.x * ZoomX), RoundToInt(image.y * ZoomY)};
        if (!(size == Size))
            SetSize(size.x, size.y);
        size = Size;
    }
    Plugin.editorWidth = RoundToInt(size.x / scale);
    Plugin.editorHeight = RoundToInt(size.y / scale);
    RPluginWindow::Layout();
    OnSizeChanged(size.x, size.y);
    ImageRect = RRect{0, 0, size.x - 1, size.y - 1};
    // The width alone gives the scale for both axes, which relies on the window keeping the
    // image's proportions. Without an image the scale is 1.
    LayoutScale = image.x > 0 ? double(size.x) / image.x : 1.0;
    for (const RPlacedControl& placed : PlacedControls) {
        RControl& control = *placed.control;
        // Position and size are rounded separately. At scale 1.25 a control from 10 to 49 is
        // placed at 13 (12.5 rounded) with a width of 50 (40 pixels, as both edges count).
        control.Position = {RoundToInt(placed.left * LayoutScale), RoundToInt(placed.top * LayoutScale)};
        control.Size = {RoundToInt((placed.right - placed.left + 1) * LayoutScale),
                        RoundToInt((placed.bottom - placed.top + 1) * LayoutScale)};
        if (placed.zoom)
            *placed.zoom = RPointF{LayoutScale, LayoutScale};
    }
}

namespace {

// The frames the window's shown pictures are about to draw.
void AddShownFrames(RControl& control, RImageFrameBatch& batch)
{
    // A hidden child is skipped together with everything inside it, so pictures on hidden panels
    // are not decoded ahead.
    for (RControl* child : control.Children) {
        if (!child->Shows())
            continue;
        if (auto* picture = dynamic_cast<RImagePicture*>(child))
            picture->AddShownFrame(batch);
        AddShownFrames(*child, batch);
    }
}

}  // namespace

bool RProductWindow::PaintBackground()
{
    // The element pictures' frames decode on the workers while the background is drawn: a first
    // paint decodes every one of them.
    RImageFrameBatch frames;
    AddShownFrames(*this, frames);
    // The background's own images are decoded here meanwhile.
    if (BackgroundImages)
        for (int32_t i = 0; i < BackgroundImages->GetCount(); ++i)
            frames.Drop(*BackgroundImages->GetImage(i));
    // The batch is complete, with the background's images taken out, before it starts, and Finish
    // runs before the local batch goes out of scope.
    frames.Start();
    const bool painted = PaintBackgroundPicture();
    frames.Finish();
    return painted;
}

bool RProductWindow::PaintBackgroundPicture()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    // ImageRect starts out empty and gets its extent in Layout, so nothing is drawn before the
    // first layout.
    if (!drawer || !BackgroundImages || ImageRect.GetWidth() <= 0)
        return true;
    RBitmap* picked = SelectImageForSize(*BackgroundImages, ImageRect.GetWidth(), true);
    const RBitmap* largest = LargestImage(BackgroundImages.get());
    if (!picked || picked->IsEmpty() || !largest)
        return true;
    RRect part{0, 0, picked->GetWidth() - 1, picked->GetHeight() - 1};
    const RPoint size = Size;
    const bool smaller = ImageRect.GetWidth() < size.x || ImageRect.GetHeight() < size.y;
    // Here the whole picture is stretched to ImageRect without regard to its proportions. The
    // colour goes first because the picture is copied over it. Layout makes ImageRect cover the
    // window, so this applies only while the two differ.
    if (BottomColor.alpha != 0 && BottomStretch == 0 && smaller) {
        RRect all{0, 0, size.x - 1, size.y - 1};
        drawer->FillRectangle(all, BottomColor, DrawingMode::Copy);
        RRect dest = ImageRect;
        drawer->StretchBlt(dest, *picked, part, 255, DrawingMode::Copy);
        return true;
    }
    // The image at the rectangle's width, keeping its proportions; below it the last rows
    // stretched down to the bottom, or the bottom colour.
    const int32_t width = ImageRect.GetWidth();
    const int32_t height = std::max<int32_t>(
        1, static_cast<int32_t>(int64_t(picked->GetHeight()) * width / std::max(1, picked->GetWidth())));
    // BottomStretch counts rows of the largest variant and is converted to the one drawn: 40 rows
    // of a 1200-pixel image are 20 rows of its 600-pixel variant. A small variant still gives at
    // least one row.
    const int32_t rows =
        BottomStretch == 0
            ? 0
            : std::max<int32_t>(1, static_cast<int32_t>(int64_t(BottomStretch) * picked->GetHeight() /
                                                        std::max(1, largest->GetHeight())));
    RRect dest{ImageRect.left, ImageRect.top, ImageRect.right, ImageRect.top + height - 1};
    drawer->StretchBlt(dest, *picked, part, 255, DrawingMode::Copy);
    if (dest.bottom >= ImageRect.bottom)
        return true;
    RRect below{ImageRect.left, dest.bottom + 1, ImageRect.right, ImageRect.bottom};
    if (rows > 0) {
        // The start is held at 0 in case more rows are asked for than the picture has.
        RRect last{0, std::max(0, picked->GetHeight() - rows), picked->GetWidth() - 1,
                   picked->GetHeight() - 1};
        drawer->StretchBlt(below, *picked, last, 255, DrawingMode::Copy);
    } else if (BottomColor.alpha != 0) {
        drawer->FillRectangle(below, BottomColor, DrawingMode::Copy);
    }
    return true;
}
