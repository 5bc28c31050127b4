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

void SetColor(const RColor& color)
{
    glColor4ub(color.red, color.green, color.blue, color.alpha);
}

void SetWhite(uint8_t alpha)
{
    glColor4ub(255, 255, 255, alpha);
}

// Nearest only where a sharp-enlargement picture is enlarged both ways.
void SetFilter(const ROpenGLTexture& texture, double sourceWidth, double sourceHeight, double destWidth,
               double destHeight)
{
    const bool sharp = (texture.flags & ROpenGLTexture::kSharpEnlargement) != 0 && sourceWidth < destWidth &&
                       sourceHeight < destHeight;
    const GLint filter = sharp ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

bool Meets(const RRect& a, const RRect& b)
{
    return std::max(a.left, b.left) <= std::min(a.right, b.right) &&
           std::max(a.top, b.top) <= std::min(a.bottom, b.bottom);
}

}  // namespace

void RDrawerOpenGL::SetGLBlendMode(DrawingMode mode)
{
    switch (mode) {
    case DrawingMode::Modulate:
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    case DrawingMode::Copy:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case DrawingMode::Invert:
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
        break;
    case DrawingMode::Add:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case DrawingMode::Subtract:
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        break;
    default:
        // The modes that mix by hue, value or the target's own value have no blend function on
        // the GPU; they, and None, are drawn as ordinary alpha blending.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

void RDrawerOpenGL::Prepare(const RColor& color, DrawingMode mode)
{
    ApplyScissor();
    SetColor(color);
    SetGLBlendMode(mode);
}

namespace {

// The source part of the texture over the destination edges (already widened to pixel edges).
void TexturedQuad(const ROpenGLTexture& texture, const RRect& source, double left, double top, double right,
                  double bottom)
{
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
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

void RDrawerOpenGL::PaintGLTexture(const RRect& dest, const RRect& source, ROpenGLTexture* texture, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::PaintGLTexture", [&] {
        if (texture == nullptr)
            return;
        ApplyScissor();
        SetGLBlendMode(mode);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        SetFilter(*texture, source.right - source.left + 1, source.bottom - source.top + 1,
                  dest.right - dest.left + 1, dest.bottom - dest.top + 1);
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
        glBindTexture(GL_TEXTURE_2D, texture->name);
        SetFilter(*texture, source.right - source.left + 1, source.bottom - source.top + 1, dest.right - dest.left,
                  dest.bottom - dest.top);
        TexturedQuad(*texture, source, dest.left - 0.5, dest.top - 0.5, dest.right + 0.5, dest.bottom + 0.5);
    });
}

void RDrawerOpenGL::PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::PatBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode);
        ROpenGLTexture* texture = ROpenGLTexture::Get(pattern, part, *this, 1);
        // In texels of the repeating texture, so it tiles from dest's top-left pixel.
        PaintGLTexture(dest, RRect{0, 0, dest.right - dest.left, dest.bottom - dest.top}, texture, mode);
    });
}

void RDrawerOpenGL::BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::BitBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode);
        CutToSource(dest, source.GetWidth(), source.GetHeight(), sourcePosition);
        if (dest.right < dest.left || dest.bottom < dest.top)
            return;
        RRect part{sourcePosition.x, sourcePosition.y, sourcePosition.x + dest.right - dest.left,
                   sourcePosition.y + dest.bottom - dest.top};
        ROpenGLTexture* texture = ROpenGLTexture::Get(source, part, *this, 0);
        PaintGLTexture(dest, part, texture, mode);
    });
}

void RDrawerOpenGL::AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                              DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::AlphaMask", [&] {
        if (!Meets(dest, clip))
            return;
        Prepare(color, mode);
        CutToSource(dest, mask.GetWidth(), mask.GetHeight(), sourcePosition);
        if (dest.right < dest.left || dest.bottom < dest.top)
            return;
        const RRect part{sourcePosition.x, sourcePosition.y, sourcePosition.x + dest.right - dest.left,
                         sourcePosition.y + dest.bottom - dest.top};
        PaintGLTexture(dest, part, ROpenGLTexture::GetAlphaMask(mask, *this), mode);
    });
}

void RDrawerOpenGL::StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode);
        ROpenGLTexture* texture = ROpenGLTexture::Get(source, part, *this, 0);
        PaintGLTexture(dest, part, texture, mode);
    });
}

void RDrawerOpenGL::StretchBlt(RRectF& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBlt", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode);
        ROpenGLTexture* texture = ROpenGLTexture::Get(source, part, *this, 0);
        PaintGLTextureF(dest, part, texture, mode);
    });
}

void RDrawerOpenGL::StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBltH", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode);
        const int32_t partWidth = part.right - part.left + 1;
        ROpenGLTexture* texture = ROpenGLTexture::Get(source, part, *this, 1);
        PaintGLTexture(dest, RRect{0, 0, partWidth - 1, dest.bottom - dest.top}, texture, mode);
    });
}

void RDrawerOpenGL::StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBltV", [&] {
        Prepare(RColor::FromRGB(255, 255, 255, alpha), mode);
        const int32_t partHeight = part.bottom - part.top + 1;
        ROpenGLTexture* texture = ROpenGLTexture::Get(source, part, *this, 1);
        PaintGLTexture(dest, RRect{0, 0, dest.right - dest.left, partHeight - 1}, texture, mode);
    });
}

void RDrawerOpenGL::RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha,
                               DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::RotatedBlt", [&] {
        SetWhite(alpha);
        ROpenGLTexture* texture = ROpenGLTexture::Get(source, part, *this, 0);
        if (texture == nullptr)
            return;
        ApplyScissor();
        SetGLBlendMode(mode);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        SetFilter(*texture, part.right - part.left + 1, part.bottom - part.top + 1, dest.right - dest.left + 1,
                  dest.bottom - dest.top + 1);
        const double cx = (dest.left + dest.right) / 2.0, cy = (dest.top + dest.bottom) / 2.0;
        const double hw = (dest.right - dest.left + 1) / 2.0, hh = (dest.bottom - dest.top + 1) / 2.0;
        const double s = std::sin(static_cast<double>(angle)), c = std::cos(static_cast<double>(angle));
        const double su = texture->fractionU / texture->imageWidth, sv = texture->fractionV / texture->imageHeight;
        const double u0 = part.left * su, u1 = su * (part.right + 1);
        const double v0 = part.top * sv, v1 = sv * (part.bottom + 1);
        const auto corner = [&](double x, double y, double u, double v) {
            glTexCoord2d(u, v);
            glVertex2d(cx + x * c + y * s, cy - x * s + y * c);
        };
        glBegin(GL_QUADS);
        corner(-hw, -hh, u0, v0);
        corner(hw, -hh, u1, v0);
        corner(hw, hh, u1, v1);
        corner(-hw, hh, u0, v1);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
    });
}

void RDrawerOpenGL::StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double angle1, double angle2,
                                  uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::StretchBltArc", [&] {
        SetWhite(alpha);
        ROpenGLTexture* texture = ROpenGLTexture::Get(source, part, *this, 0);
        if (texture == nullptr)
            return;
        ApplyScissor();
        SetGLBlendMode(mode);
        const double a0 = std::min(angle1, angle2), a1 = std::max(angle1, angle2);
        if (a1 - a0 < 1e-10)
            return;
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
            return std::clamp(static_cast<int32_t>(std::floor(a * 1.2732395447351628)), 0, 7);
        };
        // The point of an angle on the border, pushed out to the pixel edge of its side.
        const auto boundary = [&](double a) {
            double s = std::sin(a), c = std::cos(a);
            if (std::fabs(std::fabs(s) - std::fabs(c)) < 1e-8) {
                s = s < 0 ? -1.0 : 1.0;
                c = c < 0 ? -1.0 : 1.0;
            } else {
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
        glBindTexture(GL_TEXTURE_2D, texture->name);
        SetFilter(*texture, partWidth, partHeight, width + 1, height + 1);
        glBegin(GL_TRIANGLE_FAN);
        vertex(0.5, 0.5, width * 0.5 + dest.left, height * 0.5 + dest.top);
        boundary(a0);
        for (int32_t i = octant(a0); i < octant(a1); ++i)
            vertex(kX[i], kY[i], dest.left + kX[i] * width + kDX[i], dest.top + kY[i] * height + kDY[i]);
        boundary(a1);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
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
        for (RTextLayoutItem item; layout.NextLine(item); item = RTextLayoutItem{}) {
            if (item.mask == nullptr)
                continue;
            RRect dest{item.maskX, item.maskY, item.maskX + item.mask->GetWidth() - 1,
                       item.maskY + item.mask->GetHeight() - 1};
            AlphaMask(dest, *item.mask, RPoint{0, 0}, color, mode);
        }
    });
}
