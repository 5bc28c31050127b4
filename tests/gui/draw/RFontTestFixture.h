#pragma once

// A sandbox whose framework "Fonts" folder holds copies of DejaVu files, with the font library
// started; the system font list is freed when the test ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/RModule.h"
#include "core/RSystemFolders.h"
#include "gui/draw/RFont.h"
#include "support/RTestSandbox.h"

namespace RTest {

class RFontFixture : public testing::Test
{
protected:
    static const std::vector<const char*>& FontFiles()
    {
        static const std::vector<const char*> files = {
            "DejaVuSans.ttf",         "DejaVuSans-Bold.ttf",   "DejaVuSansMono.ttf",
            "DejaVuSerif.ttf",        "DejaVuSerif-Bold.ttf",  "DejaVuSerif-Italic.ttf",
            "DejaVuSerif-BoldItalic.ttf",
        };
        return files;
    }
    static constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

    void SetUp() override
    {
        if (!std::filesystem::exists(std::string(kDejaVuFolder) + "DejaVuSans.ttf"))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        RFont::InitLibrary();
        started = true;
        RFont::FreeSystemFontList();
        fontFolder = RModule::GetDataPath_Global(RString("Fonts")).ToUTF8String();
        for (const char* file : FontFiles())
            std::filesystem::copy_file(std::string(kDejaVuFolder) + file, fontFolder / file);
    }
    void TearDown() override
    {
        for (RFont* font : fontsToClear)
            font->Clear();
        if (started)
            RFont::DoneLibrary();
    }

    // Gives the font the system face of the name at the size; the font is cleared before the
    // library stops.
    void UseFace(RFont& font, const char* name, double size)
    {
        RFontRequest request;
        request.name = RString(name);
        request.height = size;
        font.SetFace(request);
        fontsToClear.push_back(&font);
    }

    const std::filesystem::path& FontFolder() const { return fontFolder; }
    std::filesystem::path CachePath() const
    {
        return RModule::GetDataPath_File_User_Shared(RString("SystemFonts11all.cache"), false).ToUTF8String();
    }

    RTestSandbox sandbox;
    std::filesystem::path fontFolder;
    bool started = false;
    std::vector<RFont*> fontsToClear;
};

}  // namespace RTest
