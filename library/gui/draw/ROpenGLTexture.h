#pragma once

// ROpenGLTexture: the GL texture of a bitmap or mask that the OpenGL drawer drew. An image owns
// its main record (its texture slot) from its first draw until it changes or dies; the record
// keeps the texture until the image's changed bit says the pixels moved on, and then the next
// draw uploads again into the same GL name. Parts of a bitmap that need a texture of their own
// (a repeated pattern part, or any part of a bitmap above the GL size limit) hang off the main
// record as sub-textures, sorted by their source rectangle.
//
// Every window context shares its names with the global context, so one texture serves every
// window. Records are made, uploaded and drawn on the GUI thread with a context current;
// destroying one needs no context: its name is queued and deleted at the next paint cycle.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLibraryGlobals.h"
#include "gui/draw/RRect.h"

class RBitmap;
class RAlphaMask;
class RBitmapBase;
class RDrawerOpenGL;

class ROpenGLTexture : public RLibraryOwnedObject
{
public:
    static constexpr uint8_t kUploaded = 0x01;
    static constexpr uint8_t kSharpEnlargement = 0x02;
    // The texture holds a mask's coverage (alpha only), not a picture.
    static constexpr uint8_t kAlphaTexture = 0x04;

    ROpenGLTexture();
    ROpenGLTexture(const ROpenGLTexture&) = delete;
    ROpenGLTexture& operator=(const ROpenGLTexture&) = delete;
    // Leaves the global list and queues the GL name (dropped when no global context exists).
    ~ROpenGLTexture() override;

    // The texture to draw part of a bitmap with, or null (the draw then draws nothing). With no
    // repeat and a sub-texture, part is rewritten to the sub-texture's whole picture.
    static ROpenGLTexture* Get(RBitmap& bitmap, RRect& part, RDrawerOpenGL& drawer, uint8_t repeat);
    // The whole mask as an alpha texture, or null for an empty mask.
    static ROpenGLTexture* GetAlphaMask(RAlphaMask& mask, RDrawerOpenGL& drawer);
    static ROpenGLTexture* CreateTexture(RBitmap& bitmap, RDrawerOpenGL& drawer, uint8_t repeat);
    // True when the image needs an upload; record is its main record (null for an empty image).
    static bool CreateDescriptor(RBitmapBase& image, RDrawerOpenGL& drawer, ROpenGLTexture*& record);
    static void Upload(ROpenGLTexture& record, const RBitmap& bitmap, uint8_t repeat);
    static void UploadAlphaMask(ROpenGLTexture& record, const RAlphaMask& mask);
    static void SetParameters(ROpenGLTexture& record, uint8_t repeat);
    // The index of the sub-texture holding part, or -1.
    int32_t FindSubTexture(const RRect& part) const;
    // Inserts in sorted position; returns the borrowed record.
    ROpenGLTexture* InsertSubTexture(std::unique_ptr<ROpenGLTexture> record);

    // The main record of an image, or null.
    static ROpenGLTexture* GetMainRecord(const RBitmapBase& image);

    uint32_t name = 0;
    uint8_t flags = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    double fractionU = 0.0;
    double fractionV = 0.0;
    RRect source;
    // The minifying and magnifying filter set on the texture last (GL_NEAREST or GL_LINEAR).
    int32_t filter = 0;
    const RBitmapBase* owner = nullptr;
    std::vector<std::unique_ptr<ROpenGLTexture>> subTextures;

    // Process-wide counters for tests and benchmarks: uploads of pixels and names deleted.
    static int64_t GetUploadCount();
};
