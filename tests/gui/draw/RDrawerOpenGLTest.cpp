// The OpenGL drawer's contexts, paint cycle, screenshot and texture cache, on Mesa under the
// test's own Xvfb, with the framebuffer ("Enable" 1) and without it ("Enable" 2).

#include <gtest/gtest.h>

#include "gui/draw/ROpenGLTexture.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/ROpenGLTestWindow.h"
#include "platform/RPlatformX11.h"
#include "support/RMesaLibraries.h"

using RTest::FillAll;
using RTest::MakeSolid;
using RTest::ROpenGLTestWindow;

namespace {

// Creates GL windows, paints them through a callback and checks the screenshot together with the
// drawer's counters and the texture records kept for bitmaps and masks. The display, the global
// context, the upload counter and the queue of texture names are shared by all windows in the
// process. The tests therefore compare counts with a value taken beforehand, and put changed
// global settings back. Textures are uploaded when a paint first needs them and are found again by
// later paints, also from another window. Global objects are released only after the windows using
// them are gone.
const RColor kRed = RColor::FromRGB(255, 0, 0);
const RColor kBlue = RColor::FromRGB(0, 0, 255);
const RColor kWhite = RColor::FromRGB(255, 255, 255);


// Serves the behaviour that must be the same with and without the framebuffer. Tests that depend
// on one mode pass 1 or 2 to the window directly instead.
class RDrawerOpenGLModeTest : public testing::TestWithParam<int32_t>
{
};

}  // namespace

TEST(RDrawerOpenGLContextTest, SecondWindowSharesTheGlobalObjectsAndTextures)
{
    // The first window stays alive to the end, so the second has to join objects that are in use.
    ROpenGLTestWindow first(64, 48, 1);
    R_REQUIRE_GL(first);
    void* display = RPlatformGL::GetDisplay();
    const RNativeWindow hidden = RPlatformGL::GetHiddenWindow();
    const RGLContext global = RPlatformGL::GetGlobalContext();
    RBitmap bitmap;
    MakeSolid(bitmap, 8, 8, kRed);
    // Uploads the bitmap in the first window's context, so the count taken next already includes
    // it.
    first.Paint([&](RDrawer& d) { d.BitBlt(RRect{0, 0, 7, 7}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy); });
    const int64_t uploads = ROpenGLTexture::GetUploadCount();

    ROpenGLTestWindow second(64, 48, 1);
    ASSERT_TRUE(second.Ready()) << second.drawer.GetLastError().ToUTF8String();
    EXPECT_EQ(RPlatformGL::GetDisplay(), display);
    EXPECT_EQ(RPlatformGL::GetHiddenWindow(), hidden);
    EXPECT_EQ(RPlatformGL::GetGlobalContext(), global);
    second.Paint([&](RDrawer& d) { d.BitBlt(RRect{4, 4, 11, 11}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy); });
    // Contexts that share with the global one see the same texture names, so the second window
    // draws the bitmap without another upload. The pixels below show that the shared texture
    // really has its contents there.
    EXPECT_EQ(ROpenGLTexture::GetUploadCount(), uploads);
    const RBitmap shot = second.Shot();
    EXPECT_EQ(shot.PixelAt(4, 4).red, 255);
    EXPECT_EQ(shot.PixelAt(11, 11).red, 255);
    // The blit covers 4 to 11 in both directions, so 12 is the first pixel outside it and must
    // keep the background.
    EXPECT_EQ(shot.PixelAt(12, 12).red, 0);
}

TEST(RDrawerOpenGLContextTest, RefusedShareFailsAndLeavesTheWindowOnSoftware)
{
    // The probe shows that GL works here and brings the global context into being, so the failure
    // below can only come from the refused share.
    ROpenGLTestWindow probe(16, 16, 1);
    R_REQUIRE_GL(probe);
    const RNativeWindow window = RPlatformGL::CreateGLWindow(0, 16, 16, false);
    RDrawerOpenGL drawer;
    // The switch is global and stays on for just this one call. Left on, it would make later
    // windows fail as well.
    RPlatformGL::SetShareFailureForTest(true);
    const bool created = drawer.CreateContext(window);
    RPlatformGL::SetShareFailureForTest(false);
    EXPECT_FALSE(created);
    EXPECT_TRUE(drawer.GetLastError().ToUTF8String().starts_with("Error joining OpenGL context to global. "))
        << drawer.GetLastError().ToUTF8String();
    // After a failure the drawer must look as if it had never been tried: no context and no size.
    // A caller can then go on painting in software.
    EXPECT_FALSE(drawer.HasContext());
    EXPECT_EQ(drawer.GetWidth(), 0);
    // The same drawer and window are used again, which shows that the failed attempt left nothing
    // behind in either. Success also clears the earlier error text.
    EXPECT_TRUE(drawer.CreateContext(window)) << "a later attempt succeeds";
    EXPECT_TRUE(drawer.GetLastError().IsEmpty());
    // The context is released while its window still exists.
    drawer.ReleaseContext();
    RPlatformGL::DestroyGLWindow(window);
}

// The X layer closes the connection only once no context and no GL window made for a caller
// lives; the global context, the hidden window and the visual then go first, and the next window
// makes them anew on a new connection.
TEST(RDrawerOpenGLContextTest, TheDisplayClosesOnlyWhenNoContextIsLeft)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    RTest::KeepMesaLoaded();
#endif
    // The bitmap outlives both windows and the connection, so the second half also checks that it
    // gets a new texture in the new context.
    RBitmap bitmap;
    MakeSolid(bitmap, 8, 8, kRed);
    {
        // The inner block ends this window's life, and with it the last context, before the close
        // that is expected to succeed.
        ROpenGLTestWindow w(20, 20, 1);
        R_REQUIRE_GL(w);
        // A refused close must change nothing. The paint and screenshot that follow show that the
        // window's context still works after the attempt.
        EXPECT_FALSE(RPlatform::CloseX11DisplayWhenUnused()) << "closed under a live context";
        EXPECT_NE(RPlatformGL::GetGlobalContext(), nullptr);
        w.Paint([&](RDrawer& d) {
            d.BitBlt(RRect{0, 0, 7, 7}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy);
        });
        EXPECT_EQ(w.Shot().PixelAt(3, 3).red, 255) << "the window no longer paints";
    }
    // The texture records go first, as they do with the last module.
    RDrawerOpenGL::ReleaseGlobalOpenGL();
    EXPECT_TRUE(RPlatform::CloseX11DisplayWhenUnused());
    EXPECT_EQ(RPlatformGL::GetDisplay(), nullptr);
    EXPECT_EQ(RPlatformGL::GetGlobalContext(), nullptr);
    EXPECT_EQ(RPlatformGL::GetHiddenWindow(), 0u);
    RPlatform::RNativeVisual visual;
    // The visual belongs to the closed connection, so asking for it must fail rather than hand out
    // the old one.
    EXPECT_FALSE(RPlatformGL::GetWindowVisual(visual));

    ROpenGLTestWindow again(20, 20, 1);
    ASSERT_TRUE(again.Ready()) << again.drawer.GetLastError().ToUTF8String();
    EXPECT_NE(RPlatformGL::GetGlobalContext(), nullptr);
    again.Paint([&](RDrawer& d) {
        // The record was dropped with the old context, so the red here comes from a fresh upload
        // of the bitmap's own pixels.
        d.BitBlt(RRect{0, 0, 7, 7}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy);
    });
    EXPECT_EQ(again.Shot().PixelAt(3, 3).red, 255);
}

TEST(RDrawerOpenGLContextTest, WindowWithoutTheGLVisualIsRefused)
{
    ROpenGLTestWindow probe(16, 16, 1);
    R_REQUIRE_GL(probe);
    RDrawerOpenGL drawer;
    // Window 0 has no visual to match, so creation stops at the pixel format step, before any
    // sharing is tried. That is why the message differs from the one for a refused share.
    EXPECT_FALSE(drawer.CreateContext(0));
    EXPECT_TRUE(drawer.GetLastError().ToUTF8String().starts_with("Error initializing OpenGL pixel format. "));
    EXPECT_FALSE(drawer.HasContext());
}

TEST(RDrawerOpenGLPaintTest, FramebufferKeepsTheFrameAtAnUnchangedSize)
{
    ROpenGLTestWindow w(60, 40, 1);
    R_REQUIRE_GL(w);
    ASSERT_NE(w.drawer.GetFramebuffer(), 0u) << "llvmpipe offers framebuffer objects and a large texture limit";
    // RepaintAll while the controls paint: set where the framebuffer holds no frame to keep
    // (new, resized, or the window was in the full regime), clear where it does.
    bool full = false;
    // The flag is read inside the callback because the paint clears it once the frame is kept;
    // read afterwards it would be false even for a full repaint.
    w.Paint([&](RDrawer& d) {
        full = w.control.Has(RControl::RepaintAll);
        RRect all{0, 0, 59, 39};
        d.FillRectangle(all, kRed, DrawingMode::Copy);
    });
    EXPECT_TRUE(full) << "the framebuffer the set-up made held no frame yet";
    EXPECT_FALSE(w.control.Has(RControl::RepaintAll)) << "the kept frame opens the partial regime";
    // This paint draws nothing, so the red found at (30, 20) can only be the frame kept from the
    // paint before.
    w.Paint([&](RDrawer&) { full = w.control.Has(RControl::RepaintAll); });
    EXPECT_FALSE(full);
    const RBitmap kept = w.Shot();
    EXPECT_EQ(kept.PixelAt(30, 20).red, 255) << "nothing was cleared";
    // A change of width alone, from 60 to 70, is enough to lose the kept frame and ask for a full
    // repaint.
    w.Resize(70, 40);
    w.Paint([&](RDrawer&) { full = w.control.Has(RControl::RepaintAll); });
    EXPECT_TRUE(full);
    // A window put back into the full regime (its invalidations marked no controls) repaints
    // in full once more.
    w.control.Set(RControl::RepaintAll, true);
    w.Paint([&](RDrawer&) { full = w.control.Has(RControl::RepaintAll); });
    EXPECT_TRUE(full);
}

// The drawer's state cache: a run of draws that need the same states sets them once, so a
// frame of fifty equal draws makes as many GL state calls as a frame of one; alternating modes
// and textures set only what changes; and a frame of unchanged images uploads nothing.
TEST(RDrawerOpenGLPaintTest, EqualStatesAreNotSetAgainAndUnchangedImagesNotUploadedAgain)
{
    ROpenGLTestWindow w(64, 64, 1);
    R_REQUIRE_GL(w);
    RBitmap picture;
    MakeSolid(picture, 8, 8, kBlue);
    RAlphaMask mask;
    mask.SetBytes(8, 8);
    mask.Fill(200);
    // Paints one frame with three runs of draws and returns how many state changes it took. Each
    // run needs its own states: plain fills, then a bitmap texture, then a mask in Modulate mode.
    const auto frame = [&](int32_t repeats) {
        const int64_t before = w.drawer.GetStateChangeCount();
        w.Paint([&](RDrawer& d) {
            for (int32_t i = 0; i < repeats; ++i) {
                // The box shifts by 0 to 7 pixels from draw to draw, so the geometry differs while
                // the states stay equal.
                RRect box{i % 8, 0, i % 8 + 20, 20};
                d.FillRectangle(box, kRed, DrawingMode::AlphaBlend);
            }
            for (int32_t i = 0; i < repeats; ++i) {
                RRect box{i % 8, 30, i % 8 + 7, 37};
                d.BitBlt(box, picture, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
            }
            for (int32_t i = 0; i < repeats; ++i) {
                RRect box{i % 8, 40, i % 8 + 7, 47};
                d.AlphaMask(box, mask, RPoint{0, 0}, kWhite, DrawingMode::Modulate);
            }
        });
        return w.drawer.GetStateChangeCount() - before;
    };
    frame(1);  // uploads the picture and the mask
    const int64_t uploads = ROpenGLTexture::GetUploadCount();
    // Measured on the second frame, so this frame and the next both start from the states that an
    // equal frame left behind and upload nothing.
    const int64_t one = frame(1);
    // 150 draws must cost the same as 3, since only the changes between the three runs count.
    EXPECT_EQ(frame(50), one);
    EXPECT_EQ(ROpenGLTexture::GetUploadCount(), uploads);

    // Alternating a fill and a blit: each switch binds or unbinds the texture, nothing else.
    const auto alternating = [&](int32_t pairs) {
        const int64_t before = w.drawer.GetStateChangeCount();
        w.Paint([&](RDrawer& d) {
            for (int32_t i = 0; i < pairs; ++i) {
                RRect fill{0, 0, 9, 9};
                d.FillRectangle(fill, kRed, DrawingMode::AlphaBlend);
                RRect blit{10, 0, 17, 7};
                d.BitBlt(blit, picture, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
            }
        });
        return w.drawer.GetStateChangeCount() - before;
    };
    // Subtracting the short frame from the long one cancels what each frame costs at its start and
    // end. What remains is 10 further pairs at 4 changes each, so 40.
    const int64_t few = alternating(2), many = alternating(12);
    // Each further pair: bind the picture and unbind it, and the blit's white and the fill's red.
    EXPECT_EQ(many - few, 10 * 4);
}

TEST(RDrawerOpenGLPaintTest, WithoutFramebufferEveryPaintClearsToBlack)
{
    ROpenGLTestWindow w(60, 40, 2);
    R_REQUIRE_GL(w);
    EXPECT_EQ(w.drawer.GetFramebuffer(), 0u);
    // The first pass fills the window red and the second draws nothing. Black at the end therefore
    // shows that the second paint cleared the window by itself.
    for (int pass = 0; pass < 2; ++pass) {
        w.Paint([&](RDrawer& d) {
            if (pass == 0) {
                RRect all{0, 0, 59, 39};
                d.FillRectangle(all, kRed, DrawingMode::Copy);
            }
        });
        // With no framebuffer there is no frame to keep, so the flag stays set after each paint
        // and the controls go on repainting in full.
        EXPECT_TRUE(w.control.Has(RControl::RepaintAll));
    }
    const RBitmap shot = w.Shot();
    EXPECT_EQ(RTest::ChannelDistance(shot.PixelAt(30, 20), RColor::FromRGB(0, 0, 0)), 0);
}

TEST(RDrawerOpenGLPaintTest, FramebufferTextureSides)
{
    struct Case
    {
        bool nonPowerOfTwo;
        RPoint size, texture;
    };
    // Without the extension each side is rounded up to a power of two: 300 to 512, 200 to 256 and
    // 40 to 64. With it the texture has exactly the window's size.
    const Case cases[] = {{false, {300, 200}, {512, 256}}, {false, {40, 40}, {64, 64}}, {true, {300, 200}, {300, 200}}};
    ROpenGLTestWindow w(300, 200, 1);
    R_REQUIRE_GL(w);
    // The setting is static and shared by all drawers, so it is saved here and put back after the
    // loop; otherwise later tests would get other texture sizes.
    const bool saved = RDrawerOpenGL::GetNonPowerOfTwo();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.x) + "x" + std::to_string(c.size.y));
        // Set before the resize, so that the empty paint that follows has the texture sized by
        // this setting.
        RDrawerOpenGL::SetNonPowerOfTwo(c.nonPowerOfTwo);
        w.Resize(c.size.x, c.size.y);
        w.Paint([](RDrawer&) {});
        EXPECT_EQ(w.drawer.GetFramebufferTextureSize(), c.texture);
    }
    RDrawerOpenGL::SetNonPowerOfTwo(saved);
}

TEST_P(RDrawerOpenGLModeTest, EqualClipLeavesTheScissorAlone)
{
    ROpenGLTestWindow w(40, 30, GetParam());
    R_REQUIRE_GL(w);
    w.Paint([](RDrawer& d) {
        RRect all{0, 0, 39, 29};
        d.FillRectangle(all, kBlue, DrawingMode::Copy);
        d.SetClipRect(RRect{0, 0, 9, 9});
        RRect corner{0, 0, 39, 29};
        // The rectangle covers the whole window, but the clip cuts it to the 10 x 10 corner, which
        // makes the drawer send its scissor to GL.
        d.FillRectangle(corner, kRed, DrawingMode::Copy);  // applies the 10 x 10 scissor
        // GL's scissor now differs from what the drawer remembers. If the equal clip were applied
        // again, the fill of row 20 would be cut away entirely, since it lies outside rows 0 to 9.
        glScissor(0, 0, 40, 30);                             // behind the drawer's back
        d.SetClipRect(RRect{0, 0, 9, 9});                   // equal: not applied again
        RRect row{0, 20, 39, 20};
        d.FillRectangle(row, kRed, DrawingMode::Copy);
    });
    const RBitmap shot = w.Shot();
    EXPECT_EQ(shot.PixelAt(5, 5).red, 255);
    EXPECT_EQ(shot.PixelAt(20, 5).blue, 255) << "the first fill was clipped";
    EXPECT_EQ(shot.PixelAt(30, 20).red, 255) << "the scissor was not touched by the equal clip";
}

// A window resized between its set-up and its first frame (a popup menu fitted to its rows):
// the first frame fills the new size, not the size the window was made with.
TEST_P(RDrawerOpenGLModeTest, WindowResizedBeforeItsFirstFrameShowsTheWholeFrame)
{
    ROpenGLTestWindow w(16, 16, GetParam());
    R_REQUIRE_GL(w);
    // No frame has been painted yet, so anything the set-up sized at 16 by 16 has to follow the
    // window before the first paint shows.
    w.Resize(90, 50);
    w.Paint([](RDrawer& d) {
        RRect all{0, 0, 89, 49};
        d.FillRectangle(all, kRed, DrawingMode::Copy);
    });
    const RBitmap shot = w.Shot();
    ASSERT_EQ(shot.GetWidth(), 90);
    ASSERT_EQ(shot.GetHeight(), 50);
    // Counting gives one failure with the number of missed pixels. If the frame stayed at 16 by
    // 16, that would be 90 * 50 - 256 = 4244.
    int32_t unpainted = 0;
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 90; ++x)
            unpainted += shot.PixelAt(x, y).red != 255;
    EXPECT_EQ(unpainted, 0);
}

TEST_P(RDrawerOpenGLModeTest, ScreenshotIsTopRowFirstAndOpaque)
{
    ROpenGLTestWindow w(32, 24, GetParam());
    R_REQUIRE_GL(w);
    w.Paint([](RDrawer& d) {
        RRect all{0, 0, 31, 23};
        // Copy with alpha 10 can leave a low alpha in the drawn frame. The screenshot must report
        // 255 all the same, and the blue must not be dimmed by it.
        d.FillRectangle(all, RColor::FromRGB(0, 0, 255, 10), DrawingMode::Copy);
        // A single red row marks the top. GL reads pixels from the bottom row up, so an unturned
        // screenshot would have this row last.
        RRect top{0, 0, 31, 0};
        d.FillRectangle(top, kRed, DrawingMode::Copy);
    });
    const RBitmap shot = w.Shot();
    ASSERT_EQ(shot.GetWidth(), 32);
    ASSERT_EQ(shot.GetHeight(), 24);
    for (int32_t x = 0; x < 32; ++x) {
        EXPECT_EQ(shot.PixelAt(x, 0).red, 255);
        EXPECT_EQ(shot.PixelAt(x, 1).blue, 255);
    }
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 32; ++x)
            ASSERT_EQ(shot.PixelAt(x, y).alpha, 255);
}

TEST_P(RDrawerOpenGLModeTest, InactiveWindowGetsTheHalfAlphaOverlay)
{
    ROpenGLTestWindow w(20, 20, GetParam());
    R_REQUIRE_GL(w);
    // Ends with a clip of only 2 by 2 pixels. The sampled pixel (10, 10) lies far outside it, so a
    // veil that kept this clip would not reach it.
    const auto paintWhite = [](RDrawer& d) {
        RRect all{0, 0, 19, 19};
        d.FillRectangle(all, kWhite, DrawingMode::Copy);
        d.SetClipRect(RRect{0, 0, 1, 1});  // the veil ignores the last control's clip
    };
    w.Paint(paintWhite);
    EXPECT_EQ(w.Shot().PixelAt(10, 10).red, 255);
    // Clearing Active is the only change between this paint and the first, so the darkening is due
    // to it alone.
    w.control.Set(RControl::Active, false);
    w.Paint(paintWhite);
    // The neutral style's opaque black base at alpha 128 over white.
    const RColor veiled = w.Shot().PixelAt(10, 10);
    // Black at alpha 128 leaves 255 * (255 - 128) / 255 = 127 of the white in each channel. One
    // step is allowed for rounding.
    EXPECT_LE(RTest::ChannelDistance(veiled, RColor::FromRGB(127, 127, 127)), 1) << RTest::ChannelDistance(veiled, kWhite);
    // Active is still clear here, so it is the child flag that keeps the window from being veiled.
    w.control.Set(RControl::ChildWindow, true);
    w.Paint(paintWhite);
    EXPECT_EQ(w.Shot().PixelAt(10, 10).red, 255) << "an inactive child window without keyboard input is not veiled";
}

TEST_P(RDrawerOpenGLModeTest, AxisAlignedFillsAndCopiesMatchTheSoftwareDrawer)
{
    ROpenGLTestWindow w(48, 40, GetParam());
    R_REQUIRE_GL(w);
    RBitmap picture;
    picture.Create(13, 9);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 13; ++x)
            picture.PixelAt(x, y) = RColor::FromRGB(uint8_t(x * 19), uint8_t(y * 28), uint8_t(x * y), 255);
    picture.SetChanged();
    // Runs on both drawers, with whole-pixel edges and opaque colours only, so nothing is smoothed
    // or mixed and the two results can be required to be equal.
    const auto scene = [&](RDrawer& d) {
        RRect all{0, 0, 47, 39};
        d.FillRectangle(all, RColor::FromRGB(20, 40, 60), DrawingMode::Copy);
        RRect a{3, 4, 20, 30};
        d.FillRectangle(a, RColor::FromRGB(200, 100, 50), DrawingMode::Copy);
        RRect b{10, 10, 40, 15};
        d.FillRectangle(b, RColor::FromRGB(0, 255, 0, 255), DrawingMode::AlphaBlend);
        // The target is 23 by 20, larger than the 13 by 9 picture, and starts at offset (2, 1).
        // The drawers must therefore also agree on what happens past the picture's edges.
        d.BitBlt(RRect{25, 20, 47, 39}, picture, RPoint{2, 1}, 255, DrawingMode::Copy);
        d.SetClipRect(RRect{0, 0, 23, 39});
        // The clip ends at column 23, so of columns 15 to 30 only 15 to 23 may change.
        RRect clipped{15, 33, 30, 36};
        d.FillRectangle(clipped, RColor::FromRGB(9, 8, 7), DrawingMode::Copy);
    };
    RBitmap reference;
    reference.Create(48, 40);
    RDrawerToRBitmap software(&reference);
    scene(software);
    w.Paint(scene);
    const RBitmap shot = w.Shot();
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x)
            ASSERT_EQ(RTest::ChannelDistance(shot.PixelAt(x, y), reference.PixelAt(x, y)), 0)
                << "at " << x << "," << y;
}

// Runs the mode tests once per "Enable" value and puts a readable word in the test name instead of
// an index.
INSTANTIATE_TEST_SUITE_P(GpuModes, RDrawerOpenGLModeTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 1 ? std::string("Framebuffer") : std::string("NoFramebuffer");
                         });

// ---- Texture cache

TEST(ROpenGLTextureTest, ChangedPixelReuploadsUnderTheSameNameAndDropsSubTextures)
{
    ROpenGLTestWindow w(40, 40, 1);
    R_REQUIRE_GL(w);
    RBitmap bitmap;
    MakeSolid(bitmap, 16, 16, kRed);
    RRect part{0, 0, 3, 3};
    w.Paint([&](RDrawer& d) {
        d.BitBlt(RRect{0, 0, 15, 15}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy);
        // The pattern uses only a 4 by 4 part of the bitmap. GL repeats a texture as a whole, so
        // the part needs a texture of its own, kept as a sub-texture of the bitmap's main record.
        d.PatBlt(RTest::Mutable(RRect{20, 0, 39, 19}), bitmap, part, 255, DrawingMode::Copy);
    });
    // The record and its texture name are kept for comparison: a changed bitmap must refresh both
    // in place rather than get new ones.
    ROpenGLTexture* record = ROpenGLTexture::GetMainRecord(bitmap);
    ASSERT_NE(record, nullptr);
    const uint32_t name = record->name;
    EXPECT_EQ(record->subTextures.size(), 1u);
    const int64_t uploads = ROpenGLTexture::GetUploadCount();
    w.Paint([&](RDrawer& d) { d.BitBlt(RRect{0, 0, 15, 15}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy); });
    EXPECT_EQ(ROpenGLTexture::GetUploadCount(), uploads) << "unchanged: drawn from its texture";

    bitmap.PixelAt(5, 5) = kBlue;
    // PixelAt hands out a reference, so the bitmap cannot notice the write itself. SetChanged is
    // what makes the next paint upload it again.
    bitmap.SetChanged();
    w.Paint([&](RDrawer& d) { d.BitBlt(RRect{0, 0, 15, 15}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy); });
    // One upload only, for the bitmap. The sub-texture holds old pixels and is dropped, not
    // refreshed, so it costs nothing until its part is drawn again.
    EXPECT_EQ(ROpenGLTexture::GetUploadCount(), uploads + 1);
    EXPECT_EQ(ROpenGLTexture::GetMainRecord(bitmap), record);
    EXPECT_EQ(record->name, name);
    EXPECT_TRUE(record->subTextures.empty());
    EXPECT_EQ(w.Shot().PixelAt(5, 5).blue, 255);
}

TEST(ROpenGLTextureTest, RepeatedPatternPartsGetSortedSubTextures)
{
    ROpenGLTestWindow w(60, 60, 1);
    R_REQUIRE_GL(w);
    RBitmap bitmap;
    MakeSolid(bitmap, 16, 16, kRed);
    // The part further right is drawn first, so a list kept in order of drawing would fail the
    // checks below.
    RRect second{8, 0, 11, 3}, first{0, 4, 3, 7};
    w.Paint([&](RDrawer& d) { d.PatBlt(RTest::Mutable(RRect{0, 0, 19, 19}), bitmap, second, 255, DrawingMode::Copy); });
    ROpenGLTexture* main = ROpenGLTexture::GetMainRecord(bitmap);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->subTextures.size(), 1u);
    // The list owns the record through a smart pointer, so its address stays the same when another
    // entry is inserted before it. That allows the comparison after the insertion.
    ROpenGLTexture* sub = main->subTextures[0].get();
    const int64_t uploads = ROpenGLTexture::GetUploadCount();
    w.Paint([&](RDrawer& d) { d.PatBlt(RTest::Mutable(RRect{0, 0, 19, 19}), bitmap, second, 255, DrawingMode::Copy); });
    EXPECT_EQ(ROpenGLTexture::GetUploadCount(), uploads) << "found again";
    ASSERT_EQ(main->subTextures.size(), 1u);
    EXPECT_EQ(main->subTextures[0].get(), sub);
    w.Paint([&](RDrawer& d) { d.PatBlt(RTest::Mutable(RRect{0, 0, 19, 19}), bitmap, first, 255, DrawingMode::Copy); });
    ASSERT_EQ(main->subTextures.size(), 2u);
    // The left side decides the order before the top does: this part has left 0 and top 4, and
    // still comes before the one with left 8 and top 0.
    EXPECT_EQ(main->subTextures[0]->source.left, 0) << "inserted before the part further right";
    EXPECT_EQ(main->subTextures[1].get(), sub);
    EXPECT_EQ(main->FindSubTexture(first), 0);
    EXPECT_EQ(main->FindSubTexture(second), 1);
    // A part that was never drawn gives -1 rather than the nearest entry.
    EXPECT_EQ(main->FindSubTexture(RRect{1, 1, 2, 2}), -1);
}

TEST(ROpenGLTextureTest, BitmapAboveTheTextureLimitIsDrawnFromOneSubTexturePerPart)
{
    ROpenGLTestWindow w(80, 20, 1);
    R_REQUIRE_GL(w);
    RBitmap bitmap;
    bitmap.Create(100, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 100; ++x)
            bitmap.PixelAt(x, y) = x < 50 ? kRed : kBlue;
    bitmap.SetChanged();
    // The limit is lowered to 64 so that a bitmap 100 wide is too large. It is static, and it is
    // put back right after the paint, before an ASSERT could leave the test early.
    const int32_t limit = RDrawerOpenGL::GetMaxTextureSize();
    RDrawerOpenGL::SetMaxTextureSize(64);
    // Each part is 40 wide and fits within 64, although the whole bitmap does not.
    RRect left{0, 0, 39, 9}, right{60, 0, 99, 9};
    w.Paint([&](RDrawer& d) {
        d.StretchBlt(RTest::Mutable(RRect{0, 0, 39, 9}), bitmap, left, 255, DrawingMode::Copy);
        d.StretchBlt(RTest::Mutable(RRect{40, 0, 79, 9}), bitmap, right, 255, DrawingMode::Copy);
    });
    RDrawerOpenGL::SetMaxTextureSize(limit);
    ROpenGLTexture* main = ROpenGLTexture::GetMainRecord(bitmap);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->flags & ROpenGLTexture::kUploaded, 0) << "never uploaded whole";
    ASSERT_EQ(main->subTextures.size(), 2u);
    EXPECT_EQ(main->subTextures[0]->imageWidth, 40);
    // The call rewrites the part to count from the sub-texture's own corner: 60 to 99 becomes 0 to
    // 39. For the left part the numbers stay the same, as it already began at 0. A caller that
    // needs the original part again has to keep a copy.
    EXPECT_EQ(left.right, 39) << "the caller's part now maps the sub-texture whole";
    EXPECT_EQ(right.left, 0);
    EXPECT_EQ(right.right, 39);
    const RBitmap shot = w.Shot();
    EXPECT_EQ(shot.PixelAt(10, 5).red, 255);
    // Target column 70 is 30 into the second copy and shows source column 90, in the blue half.
    // This checks that the rewritten part still reaches the right pixels.
    EXPECT_EQ(shot.PixelAt(70, 5).blue, 255);
}

TEST(ROpenGLTextureTest, DestroyedBitmapQueuesOneNameForTheNextPaint)
{
    ROpenGLTestWindow w(20, 20, 1);
    R_REQUIRE_GL(w);
    // Held by pointer so that the bitmap can be destroyed in the middle of the test while the
    // window lives on.
    auto bitmap = std::make_unique<RBitmap>();
    MakeSolid(*bitmap, 4, 4, kRed);
    w.Paint([&](RDrawer& d) { d.BitBlt(RRect{0, 0, 3, 3}, *bitmap, RPoint{0, 0}, 255, DrawingMode::Copy); });
    // The name is copied out now, because the record goes with the bitmap.
    const uint32_t name = ROpenGLTexture::GetMainRecord(*bitmap)->name;
    ASSERT_EQ(RDrawerOpenGL::GetPendingTextureCount(), 0);
    // GL can delete a texture only while a context is current, which need not be so when a bitmap
    // dies. The name therefore waits in a queue for the next paint.
    bitmap.reset();
    EXPECT_EQ(RDrawerOpenGL::GetPendingTextureCount(), 1);
    bool stillThere = true;
    // Asked inside the callback, where the context is current. The answer also shows that the
    // queue is emptied before the controls draw, not after.
    w.Paint([&](RDrawer&) { stillThere = glIsTexture(name) == GL_TRUE; });
    EXPECT_EQ(RDrawerOpenGL::GetPendingTextureCount(), 0);
    EXPECT_FALSE(stillThere);
}

TEST(ROpenGLTextureTest, PaddedTextureSides)
{
    ROpenGLTestWindow w(20, 20, 1);
    R_REQUIRE_GL(w);
    const bool saved = RDrawerOpenGL::GetNonPowerOfTwo();
    // Forces rounding up to powers of two even where the driver takes any size, so the expected
    // sides are the same on each machine.
    RDrawerOpenGL::SetNonPowerOfTwo(false);
    RBitmap wide;
    RBitmap tiny;
    MakeSolid(wide, 100, 30, kRed);
    MakeSolid(tiny, 2, 1, kRed);
    RAlphaMask mask3, mask1;
    mask3.SetBytes(3, 3);
    mask3.Fill(255);
    mask1.SetBytes(1, 1);
    mask1.Fill(255);
    w.Paint([&](RDrawer& d) {
        d.BitBlt(RRect{0, 0, 9, 9}, wide, RPoint{0, 0}, 255, DrawingMode::Copy);
        d.BitBlt(RRect{0, 0, 1, 0}, tiny, RPoint{0, 0}, 255, DrawingMode::Copy);
        // The masks have sides of 3 and 1 and both end up at 4, while the 2 by 1 bitmap keeps its
        // sides. The least side of 4 applies to masks only.
        d.AlphaMask(RRect{0, 0, 2, 2}, mask3, RPoint{0, 0}, kRed, DrawingMode::AlphaBlend);
        d.AlphaMask(RRect{0, 0, 0, 0}, mask1, RPoint{0, 0}, kRed, DrawingMode::AlphaBlend);
    });
    // Put back before the checks, which read only what the paint has already stored in the
    // records.
    RDrawerOpenGL::SetNonPowerOfTwo(saved);
    const ROpenGLTexture* t = ROpenGLTexture::GetMainRecord(wide);
    EXPECT_EQ(t->textureWidth, 128);
    EXPECT_EQ(t->textureHeight, 32);
    // The fraction is the part of the padded texture that holds the image, 100 / 128 across and 30
    // / 32 down. Drawing up to 1.0 would also show the padding.
    EXPECT_DOUBLE_EQ(t->fractionU, 0.78125);
    EXPECT_DOUBLE_EQ(t->fractionV, 0.9375);
    EXPECT_EQ(ROpenGLTexture::GetMainRecord(tiny)->textureWidth, 2);
    EXPECT_EQ(ROpenGLTexture::GetMainRecord(tiny)->textureHeight, 1);
    EXPECT_EQ(ROpenGLTexture::GetMainRecord(mask3)->textureWidth, 4);
    EXPECT_EQ(ROpenGLTexture::GetMainRecord(mask1)->textureHeight, 4);
}

TEST(ROpenGLTextureTest, ReleaseGlobalOpenGLDropsEveryRecordAndTheGlobalContext)
{
    // Declared outside the block so that it outlives the window: the release has to take the
    // record away from a bitmap that is still alive.
    RBitmap bitmap;
    MakeSolid(bitmap, 8, 8, kRed);
    {
        ROpenGLTestWindow w(20, 20, 1);
        R_REQUIRE_GL(w);
        RRect part{0, 0, 3, 3};
        // A pattern part gives the record a sub-texture as well, so the release has both levels to
        // clear.
        w.Paint([&](RDrawer& d) { d.PatBlt(RTest::Mutable(RRect{0, 0, 9, 9}), bitmap, part, 255, DrawingMode::Copy); });
        ASSERT_NE(ROpenGLTexture::GetMainRecord(bitmap), nullptr);
    }
    // Called once the window is gone, so no window's context is left that still shares with the
    // global one.
    RDrawerOpenGL::ReleaseGlobalOpenGL();
    EXPECT_EQ(ROpenGLTexture::GetMainRecord(bitmap), nullptr);
    EXPECT_TRUE(GetLibraryGlobals().glTextures.empty());
    EXPECT_EQ(RPlatformGL::GetGlobalContext(), nullptr);
    EXPECT_EQ(RPlatformGL::GetHiddenWindow(), 0u);
    // Names still waiting would belong to the context just destroyed. A new context can give out
    // the same numbers, and a later paint would then delete textures in use.
    EXPECT_EQ(RDrawerOpenGL::GetPendingTextureCount(), 0);

    ROpenGLTestWindow again(20, 20, 1);
    ASSERT_TRUE(again.Ready()) << "the next window makes a new global context";
    // With its record gone the bitmap is uploaded anew from its own pixels, so releasing the
    // globals costs an upload but loses no picture.
    again.Paint([&](RDrawer& d) { d.BitBlt(RRect{0, 0, 7, 7}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy); });
    EXPECT_EQ(again.Shot().PixelAt(3, 3).red, 255);
}
