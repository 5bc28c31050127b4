/*
 * Checks what linking the GUI library adds to the core: modules become RWindowsModule objects that
 * each hold one reference to FreeType, and the anti-aliasing setting reaches the waveshaper. The
 * first test follows the reference count as modules are made, released and fail in construction,
 * and shows that the shared fonts go with the last module.
 */
#include "gui/window/RGUIModuleServices.h"

#include <gtest/gtest.h>

#include "core/RException.h"
#include "core/RLibraryGlobals.h"
#include "core/RModule.h"
#include "dsp/shapers/RWaveshaper.h"
#include "gui/draw/RFreeType.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWindowsModule.h"
#include "support/RTestSandbox.h"

namespace {

// An empty font entry; the list only needs an object of the library-owned base.
struct FontFace : RLibraryOwnedObject {};

// Linking the GUI library is all it takes: nothing in this program calls the registration.
TEST(GUIModuleServicesTest, LinkedGUIMakesWindowsModulesThatHoldTheFontLibrary)
{
    RTest::RTestSandbox sandbox;
    RModule* first = GetOrCreateModule(RString("Cadmira"));
    EXPECT_NE(dynamic_cast<RWindowsModule*>(first), nullptr);
    EXPECT_EQ(GetFreeTypeReferenceCount(), 1);
    RModule* second = GetOrCreateModule(RString("Other"));
    EXPECT_EQ(GetFreeTypeReferenceCount(), 2);
    {
        RLibraryGlobals& globals = GetLibraryGlobals();
        // The inner block frees the lock before the modules are released below.
        RLockGuard guard(globals.fontLock);
        globals.fonts.Append(new FontFace);
    }

    // A new module starts with no references, so one increment and decrement bring it back to zero
    // and delete it.
    RModuleIncRef(first);
    RModuleDecRef(first);
    EXPECT_EQ(GetFreeTypeReferenceCount(), 1);
    EXPECT_EQ(GetLibraryGlobals().fonts.GetCount(), 1);
    RModuleIncRef(second);
    RModuleDecRef(second);
    EXPECT_EQ(GetFreeTypeReferenceCount(), 0);
    EXPECT_EQ(GetLibraryGlobals().fonts.GetCount(), 0);

    // A product module that fails after the start-up gives its font reference back.
    SetProductModuleFactory([](const RString&) -> RModule* {
        // The base constructor has finished when this body throws, so C++ runs the base
        // destructor.
        struct Failing : RWindowsModule {
            Failing() { throw RException("product module failed"); }
        };
        return new Failing;
    });
    EXPECT_THROW(GetOrCreateModule(RString("Cadmira")), RException);
    SetProductModuleFactory(nullptr);
    EXPECT_EQ(GetFreeTypeReferenceCount(), 0);

    RModule* again = GetOrCreateModule(RString("Cadmira"));
    EXPECT_EQ(GetFreeTypeReferenceCount(), 1);
    RModuleIncRef(again);
    RModuleDecRef(again);
    EXPECT_EQ(GetModuleCount(), 0);
}

TEST(GUIModuleServicesTest, GlobalSettingsSwitchTheWaveshapersAntiAliasing)
{
    RWaveshaper shaper;
    RGlobalGUISettings::SetSaturationAntialiasing(false);
    shaper.Setup(0, 0.0, true, true);
    EXPECT_FALSE(shaper.antialiased);
    RGlobalGUISettings::SetSaturationAntialiasing(true);
    EXPECT_TRUE(RGlobalGUISettings::GetSaturationAntialiasing());
    // Setup is repeated so that the shaper picks up the changed setting.
    shaper.Setup(0, 0.0, true, true);
    EXPECT_TRUE(shaper.antialiased);
}

}  // namespace
