// The OpenGL drawer's blend modes and its image and text operations: bitmaps and masks are drawn
// as textured quads (or a fan for the pie blit) from the texture cache.

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/draw/RFont.h"
#include "gui/draw/ROpenGLTexture.h"
#include "gui/draw/RTextLayout.h"
#include "platform/RPlatformGL.h"

namespace {

// Edges are inclusive, so rectangles that share one pixel column or row still meet: columns 0 to 9
// and 9 to 20 give 9 <= 9. A rectangle with right below left meets nothing.
bool Meets(const RRect& a, const RRect& b)
{
    return std::max(a.left, b.left) <= std::min(a.right, b.right) &&
           std::max(a.top, b.top) <= std::min(a.bottom, b.bottom);
}

uint32_t Scaled(uint32_t value, uint32_t alpha)
{
    // Adding 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255 = 100. Alpha 255
    // returns the value unchanged and alpha 0 gives 0.
    return (value * alpha + 127) / 255;
}

// Red sits in the lowest byte, so a little-endian machine stores the channels in the order GL
// reads colour bytes. Nothing is masked, so an argument above 255 would spill into the next
// channel.
uint32_t Rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return red | green << 8 | blue << 16 | alpha << 24;
}

const RColor kWhite = RColor::FromRGB(255, 255, 255);

// The source part of the texture over the destination edges (already widened to pixel edges).
void TexturedQuad(const ROpenGLTexture& texture, const RRect& source, double left, double top, double right,
                  double bottom)
{
    // Texture units per source pixel: with an imageWidth of 100 and a fractionU of 0.78125, column
    // 50 lands at u = 0.390625. The image's far edge thus maps to fractionU and not to 1.
    const double su = texture.fractionU / texture.imageWidth, sv = texture.fractionV / texture.imageHeight;
    const double u0 = source.left * su, u1 = su * (source.right + 1);
    const double v0 = source.top * sv, v1 = sv * (source.bottom + 1);
    glBegin(GL_QUADS);
    glTexCoord2d(u0, v0);
    glVertex2d(left, top);
    glTexCoord2d(u1, v0);
    glVertex2d(right, top);
    glTexCoord2d(u1, v1);
    glVertex2d(right, bottom);
    glTexCoord2d(u0, v1);
    glVertex2d(left, bottom);
    glEnd();
}

}  // namespace

// Each mode as the software drawer computes it, with the source alpha a (the colour's or the
// picture's alpha times the coverage or opacity) and the destination d:
//   AlphaBlend, Overlay   d + (c - d) a      straight colour, (a, 1 - a)
//   Copy                  c, alpha a         straight colour, (1, 0)
//   Add                   d + c a            straight colour, (a, 1)
//   Subtract              d - c a            straight colour, (a, 1), reverse subtraction
//   Modulate              d (1 - a) + d c a  premultiplied, (d, 1 - a)
//   Invert                d (1 - a) + (1 - d) a   the alpha alone, (1 - d, 1 - a)
//   Screen                d + c a (1 - d)    premultiplied, (1 - d, 1)
//   Average               d (1 - a/2) + c a/2   premultiplied with half the alpha, (1, 1 - a/2)
//   Max, Min              max(d, c a), min(d, 1 - (1 - c) a): exact where a is 0 or 1 (inside
//                         and outside a shape), close at its anti-aliased edge
// The modes that mix by hue, saturation, value, contrast or the destination's own value
// (Combine, the Screen/Modulate mixes, the colour and Copy S/V modes, Lighten, Darken,
// Difference and the contrast modes) have no blend function on the GPU; they, and None, are
// drawn as alpha blending.
void RDrawerOpenGL::SetGLBlendMode(DrawingMode mode)
{
    // The colour form and the blend function are chosen as a pair. FormColor reads the form, so a
    // colour has to be packed after this call; one packed for another mode could carry the wrong
    // alpha scaling.
    switch (mode) {
        case DrawingMode::Copy:
            form = ColorForm::Straight;
            UseBlend(GL_ONE, GL_ZERO, GL_FUNC_ADD);
            break;
        case DrawingMode::Add:
            form = ColorForm::Straight;
            UseBlend(GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD);
            break;
        case DrawingMode::Subtract:
            form = ColorForm::Straight;
            UseBlend(GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT);
            break;
        case DrawingMode::Modulate:
            form = ColorForm::Premultiplied;
            UseBlend(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD);
            break;
        case DrawingMode::Invert:
            form = ColorForm::Coverage;
            UseBlend(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD);
            break;
        case DrawingMode::Screen:
            form = ColorForm::Premultiplied;
            UseBlend(GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_FUNC_ADD);
            break;
        case DrawingMode::Average:
            form = ColorForm::PremultipliedHalf;
            UseBlend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD);
            break;
        case DrawingMode::Max:
            form = ColorForm::Premultiplied;
            // GL ignores the blend factors for GL_MAX and GL_MIN, so the alpha has to be worked
            // into the colour itself before the comparison.
            UseBlend(GL_ONE, GL_ONE, GL_MAX);
            break;
        case DrawingMode::Min:
            form = ColorForm::TowardWhite;
            UseBlend(GL_ONE, GL_ONE, GL_MIN);
            break;
        default:
            form = ColorForm::Straight;
            UseBlend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD);
            break;
    }
}

// The alpha is passed separately and color.alpha is not read, so a caller can ask for the same
// colour at alpha 0 as the clear end of a feathered edge.
uint32_t RDrawerOpenGL::FormColor(const RColor& color, uint8_t alpha) const
{
    const uint32_t a = alpha;
    switch (form) {
        case ColorForm::Straight:
            break;
        case ColorForm::Premultiplied:
            return Rgba(Scaled(color.red, a), Scaled(color.green, a), Scaled(color.blue, a), a);
        case ColorForm::PremultipliedHalf: {
            // Half the alpha, rounded up, serves as both the scale and the stored alpha: 255
            // becomes 128, and a channel of 200 then becomes 100. Alpha 0 stays 0 and leaves the
            // destination as it is.
            const uint32_t h = (a + 1) / 2;
            return Rgba(Scaled(color.red, h), Scaled(color.green, h), Scaled(color.blue, h), h);
        }
        case ColorForm::Coverage:
            return Rgba(a, a, a, a);
        case ColorForm::TowardWhite:
            // Moves the channel towards 255 as alpha falls: 55 at alpha 128 is 255 - 100 = 155. At
            // alpha 0 it is 255, which cannot lower the destination in a minimum.
            return Rgba(255 - Scaled(255u - color.red, a), 255 - Scaled(255u - color.green, a),
                        255 - Scaled(255u - color.blue, a), a);
    }
    return Rgba(color.red, color.green, color.blue, a);
}

void RDrawerOpenGL::Prepare(const RColor& color, DrawingMode mode, bool textured)
{
    ApplyScissor();
    // The mode goes before the colour because FormColor packs in the form that this call sets.
    SetGLBlendMode(mode);
    UseColor(FormColor(color, color.alpha));
    // An untextured draw needs no texture bound (texture 0 turns texturing off); a textured one
    // binds its own next. Neither unbinds after itself.
    if (!textured)
        UseTexture(0);
}

ROpenGLTexture* RDrawerOpenGL::TextureOf(RBitmap& bitmap, RRect& part, uint8_t repeat)
{
    // Comparing the upload count before and after is how an upload inside Get is noticed. Without
    // marking the binding unknown, the cached state could name a texture that GL no longer has
    // bound.
    const int64_t uploads = ROpenGLTexture::GetUploadCount();
    ROpenGLTexture* texture = ROpenGLTexture::Get(bitmap, part, *this, repeat);
    // An upload binds its texture and unbinds it.
    if (ROpenGLTexture::GetUploadCount() != uploads)
        states.texture = kUnknown;
    return texture;
}

ROpenGLTexture* RDrawerOpenGL::MaskTexture(RAlphaMask& mask)
{
    const int64_t uploads = ROpenGLTexture::GetUploadCount();
    ROpenGLTexture* texture = ROpenGLTexture::GetAlphaMask(mask, *this);
    if (ROpenGLTexture::GetUploadCount() != uploads)
        states.texture = kUnknown;
    return texture;
}

// The current colour is not touched here: the caller sets it first, packed for the same mode. The
// scissor and blend mode are applied here as well. A null texture draws nothing.
void RDrawerOpenGL::PaintGLTexture(const RRect& dest, const RRect& source, ROpenGLTexture* texture, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::PaintGLTexture", [&] {
        if (texture == nullptr)
            return;
        ApplyScissor();
        SetGLBlendMode(mode);
        BindForDrawing(*texture, source.right - source.left + 1, source.bottom - source.top + 1,
                       dest.right - dest.left + 1, dest.bottom - dest.top + 1);
        // Pixel centres lie on whole coordinates, so the quad reaches half a pixel beyond them:
        // columns 10 to 19 span 9.5 to 19.5, which is ten pixels.
        TexturedQuad(*texture, source, dest.left - 0.5, dest.top - 0.5, dest.right + 0.5, dest.bottom + 0.5);
    });
}

void RDrawerOpenGL::PaintGLTextureF(const RRectF& dest, const RRect& source, ROpenGLTexture* texture,
                                    DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::PaintGLTexture", [&] {
        if (texture == nullptr)
            return;
        ApplyScissor();
        SetGLBlendMode(mode);
        BindForDrawing(*texture, source.right - source.left + 1, source.bottom - source.top + 1,
                       dest.right - dest.left, dest.bottom - dest.top);
        TexturedQuad(*texture, source, dest.left - 0.5, dest.top - 0.5, dest.right + 0.5, dest.bottom + 0.5);
    });
}

void RDrawerOpenGL::PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::PatBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode, true);
        // The last argument asks for a repeating texture. The source rectangle below is as large
        // as dest, so the pattern keeps its size and wraps: a 64-pixel pattern across 200 columns
        // reads texels 0 to 199.
        ROpenGLTexture* texture = TextureOf(pattern, part, 1);
        // In texels of the repeating texture, so it tiles from dest's top-left pixel.
        PaintGLTexture(dest, RRect{0, 0, dest.right - dest.left, dest.bottom - dest.top}, texture, mode);
    });
}

void RDrawerOpenGL::BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::BitBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode, true);
        CutToSource(dest, source.GetWidth(), source.GetHeight(), sourcePosition);
        if (dest.right < dest.left || dest.bottom < dest.top)
            return;
        // The part has the size of the cut destination, so one source pixel falls on one
        // destination pixel: dest columns 10 to 29 from source column 5 read columns 5 to 24.
        RRect part{sourcePosition.x, sourcePosition.y, sourcePosition.x + dest.right - dest.left,
                   sourcePosition.y + dest.bottom - dest.top};
        ROpenGLTexture* texture = TextureOf(source, part, 0);
        PaintGLTexture(dest, part, texture, mode);
    });
}

void RDrawerOpenGL::AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                              DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::AlphaMask", [&] {
        // A mask wholly outside the clip is dropped before GL state changes or its texture is
        // fetched, which keeps off-screen lines of text cheap.
        if (!Meets(dest, clip))
            return;
        Prepare(color, mode, true);
        CutToSource(dest, mask.GetWidth(), mask.GetHeight(), sourcePosition);
        if (dest.right < dest.left || dest.bottom < dest.top)
            return;
        const RRect part{sourcePosition.x, sourcePosition.y, sourcePosition.x + dest.right - dest.left,
                         sourcePosition.y + dest.bottom - dest.top};
        PaintGLTexture(dest, part, MaskTexture(mask), mode);
    });
}

void RDrawerOpenGL::StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode, true);
        ROpenGLTexture* texture = TextureOf(source, part, 0);
        PaintGLTexture(dest, part, texture, mode);
    });
}

void RDrawerOpenGL::StretchBlt(RRectF& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode, true);
        ROpenGLTexture* texture = TextureOf(source, part, 0);
        PaintGLTextureF(dest, part, texture, mode);
    });
}

void RDrawerOpenGL::StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBltH", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode, true);
        const int32_t partWidth = part.right - part.left + 1;
        // The texture repeats, and source coordinates count from the corner of the part. Across,
        // the part's width is stretched over dest; down, one texel falls on one pixel and the part
        // tiles. A part 10 wide on a dest of 100 by 50 reads texels 0 to 9 across and 0 to 49
        // down.
        ROpenGLTexture* texture = TextureOf(source, part, 1);
        PaintGLTexture(dest, RRect{0, 0, partWidth - 1, dest.bottom - dest.top}, texture, mode);
    });
}

void RDrawerOpenGL::StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBltV", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode, true);
        const int32_t partHeight = part.bottom - part.top + 1;
        // StretchBltH with the axes exchanged: the part's height is stretched over dest, and its
        // columns tile at their own size.
        ROpenGLTexture* texture = TextureOf(source, part, 1);
        PaintGLTexture(dest, RRect{0, 0, dest.right - dest.left, partHeight - 1}, texture, mode);
    });
}

void RDrawerOpenGL::RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha,
                               DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::RotatedBlt", [&] {
        ROpenGLTexture* texture = TextureOf(source, part, 0);
        if (texture == nullptr)
            return;
        // The turned picture stays inside its destination rectangle, as the software drawer
        // clips it there.
        ApplyScissorWithin(dest);
        SetGLBlendMode(mode);
        // Prepare is not called, since it would apply the ordinary scissor in place of the one
        // narrowed to dest.
        UseColor(FormColor(kWhite, alpha));
        BindForDrawing(*texture, part.right - part.left + 1, part.bottom - part.top + 1,
                       dest.right - dest.left + 1, dest.bottom - dest.top + 1);
        const double cx = (dest.left + dest.right) / 2.0, cy = (dest.top + dest.bottom) / 2.0;
        const double hw = (dest.right - dest.left + 1) / 2.0, hh = (dest.bottom - dest.top + 1) / 2.0;
        const double s = std::sin(static_cast<double>(angle)), c = std::cos(static_cast<double>(angle));
        const double su = texture->fractionU / texture->imageWidth, sv = texture->fractionV / texture->imageHeight;
        const double u0 = part.left * su, u1 = su * (part.right + 1);
        const double v0 = part.top * sv, v1 = sv * (part.bottom + 1);
        const auto corner = [&](double x, double y, double u, double v) {
            glTexCoord2d(u, v);
            // The angle is in radians. With y running downwards, a positive angle turns the
            // picture counter-clockwise: at a quarter turn the offset (1, 0) becomes (0, -1),
            // straight up.
            glVertex2d(cx + x * c + y * s, cy - x * s + y * c);
        };
        glBegin(GL_QUADS);
        corner(-hw, -hh, u0, v0);
        corner(hw, -hh, u1, v0);
        corner(hw, hh, u1, v1);
        corner(-hw, hh, u0, v1);
        glEnd();
    });
}

void RDrawerOpenGL::StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double angle1, double angle2,
                                  uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBltArc", [&] {
        ROpenGLTexture* texture = TextureOf(source, part, 0);
        if (texture == nullptr)
            return;
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode, true);
        // Ordering the angles draws the same wedge whichever is given first. Angle 0 points to the
        // bottom centre, and growing angles go by the left, top and right sides up to 2 pi.
        const double a0 = std::min(angle1, angle2), a1 = std::max(angle1, angle2);
        if (a1 - a0 < 1e-10)
            return;
        // Entry i is where octant i ends on the border, as fractions of dest: bottom left corner,
        // middle of the left side, top left corner and so on round to the bottom centre. kDX and
        // kDY move these points out to the pixel edge.
        static constexpr double kX[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
        static constexpr double kY[8] = {1, 0.5, 0, 0, 0, 0.5, 1, 1};
        static constexpr double kDX[8] = {-0.5, -0.5, -0.5, 0, 0.5, 0.5, 0.5, 0};
        static constexpr double kDY[8] = {0.5, 0, -0.5, -0.5, -0.5, 0, 0.5, 0.5};
        const double width = dest.right - dest.left, height = dest.bottom - dest.top;
        const double su = texture->fractionU / texture->imageWidth, sv = texture->fractionV / texture->imageHeight;
        const double partWidth = part.right + 1 - part.left, partHeight = part.bottom + 1 - part.top;
        const auto vertex = [&](double fx, double fy, double x, double y) {
            glTexCoord2d((part.left + fx * partWidth) * su, (part.top + fy * partHeight) * sv);
            glVertex2d(x, y);
        };
        const auto octant = [](double a) {
            // The factor is 4 / pi, so an octant spans 45 degrees. The clamp keeps an angle of 2
            // pi in octant 7; angles outside the full turn are not wrapped.
            return std::clamp(static_cast<int32_t>(std::floor(a * 1.2732395447351628)), 0, 7);
        };
        // The point of an angle on the border, pushed out to the pixel edge of its side.
        const auto boundary = [&](double a) {
            double s = std::sin(a), c = std::cos(a);
            if (std::fabs(std::fabs(s) - std::fabs(c)) < 1e-8) {
                s = s < 0 ? -1.0 : 1.0;
                c = c < 0 ? -1.0 : 1.0;
            } else {
                // Dividing by the larger value moves the point from the circle out to the
                // enclosing square: at pi / 6 the sine and cosine 0.5 and 0.866 become 0.577 and
                // 1, a point on the bottom side.
                const double larger = std::max({std::fabs(s), std::fabs(c), 1e-10});
                s /= larger;
                c /= larger;
            }
            const double fx = 0.5 - 0.5 * s, fy = 0.5 + 0.5 * c;
            const double x = dest.left + fx * width, y = dest.top + fy * height;
            switch (octant(a)) {
            case 1:
            case 2:
                vertex(fx, fy, dest.left - 0.5, y + 0.5);
                break;
            case 3:
            case 4:
                vertex(fx, fy, x - 0.5, dest.top - 0.5);
                break;
            case 5:
            case 6:
                vertex(fx, fy, dest.right + 0.5, y - 0.5);
                break;
            default:
                vertex(fx, fy, x + 0.5, dest.bottom + 0.5);
                break;
            }
        };
        BindForDrawing(*texture, partWidth, partHeight, width + 1, height + 1);
        glBegin(GL_TRIANGLE_FAN);
        vertex(0.5, 0.5, width * 0.5 + dest.left, height * 0.5 + dest.top);
        boundary(a0);
        // Adds the corners and side middles passed between the two ends. From 0.5 to 2.0 radians
        // the octants are 0 and 2, so the bottom left corner and the middle of the left side are
        // added. Without the corners the fan would cut straight across them.
        for (int32_t i = octant(a0); i < octant(a1); ++i)
            vertex(kX[i], kY[i], dest.left + kX[i] * width + kDX[i], dest.top + kY[i] * height + kDY[i]);
        boundary(a1);
        glEnd();
    });
}

void RDrawerOpenGL::AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment,
                                   const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::AlignedTextOut", [&] {
        if (font.GetFace() == nullptr)
            return;
        RStringTextSource source(text, &font);
        RTextLayout layout;
        layout.Start(rect, source, alignment);
        // Resetting the item after each line keeps anything of the previous one, such as its mask,
        // from being taken for the next.
        for (RTextLayoutItem item; layout.NextLine(item); item = RTextLayoutItem{}) {
            if (item.mask == nullptr)
                continue;
            RRect dest = item.GetMaskRect();
            AlphaMask(dest, *item.mask, RPoint{0, 0}, color, mode);
        }
    });
}
