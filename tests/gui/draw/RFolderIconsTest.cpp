#include "gui/draw/RFolderIcons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RLock.h"
#include "core/RSystemFolders.h"
#include "gui/draw/RBitmap.h"
#include "support/RTestSandbox.h"

namespace {

RString Text(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

struct FolderIconsTest : testing::Test {
    FolderIconsTest()
    {
        // The built-in icons come from the framework's resources, loaded when the services start.
        {
            RLockGuard guard(GetLibraryGlobals().registryLock);
            GetLibraryGlobals().StartServices();
        }
        for (int32_t folder :
             {kSystemFolderHome, kSystemFolderDocuments, kSystemFolderDownloads, kSystemFolderDesktop})
            std::filesystem::create_directories(GetSystemFolderPath(folder).ToUTF8String());
    }
    // A PNG picture of the size, written by the bitmap's PNG writer.
    RString WritePicture(const std::string& relative, int32_t width, int32_t height)
    {
        std::filesystem::create_directories(sandbox.Path(relative).parent_path());
        RBitmap picture;
        picture.Create(width, height);
        picture.Fill(RColor::FromRGB(200, 40, 40, 255));
        picture.SavePNGFile(Text(sandbox.Path(relative)));
        return Text(sandbox.Path(relative));
    }
    RString Folder(const std::string& relative)
    {
        std::filesystem::create_directories(sandbox.Path(relative));
        return Text(sandbox.Path(relative));
    }

    RTest::RTestSandbox sandbox;
};

TEST_F(FolderIconsTest, BuiltInIconsFollowTheKindOfFolderOrFile)
{
    struct Case {
        RString path;
        RFolderIconKind kind;
    };
    const RString documents = GetSystemFolderPath(kSystemFolderDocuments);
    // The same folder written in other letter case: it exists here as a folder of its own, and
    // the comparison with the system folder ignores case.
    const RString otherCase = RFile::CombinePath(RFile::GetParentPath(documents), RString("dOCUMENTS"));
    std::filesystem::create_directories(otherCase.ToUTF8String());
    const Case cases[] = {
        {GetSystemFolderPath(kSystemFolderHome), RFolderIconKind::Home},
        {documents, RFolderIconKind::Documents},
        {otherCase, RFolderIconKind::Documents},
        {GetSystemFolderPath(kSystemFolderDownloads), RFolderIconKind::Downloads},
        {GetSystemFolderPath(kSystemFolderDesktop), RFolderIconKind::Desktop},
        {Folder("plain/folder"), RFolderIconKind::Folder},
        {Text(sandbox.Path("song.MP3")), RFolderIconKind::AudioFile},
        {Text(sandbox.Path("take.flac")), RFolderIconKind::AudioFile},
        {Text(sandbox.Path("cover.jpeg")), RFolderIconKind::ImageFile},
        {Text(sandbox.Path("readme.txt")), RFolderIconKind::TextFile},
        {Text(sandbox.Path("data.bin")), RFolderIconKind::File},
        {Text(sandbox.Path("no-extension")), RFolderIconKind::File},
    };
    sandbox.WriteFile("readme.txt", "existing or not, the extension decides");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.ToUTF8String());
        RBitmap* icon = GetFolderIcon(c.path);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon, GetBuiltInFolderIcon(c.kind));
        EXPECT_EQ(icon->GetWidth(), 32);
        EXPECT_EQ(icon->GetHeight(), 32);
        EXPECT_EQ(icon->GetDensity(), 2);
        EXPECT_TRUE(icon->GetFlags() & RBitmapBase::kFlagScalable);
    }
}

// The file selector lists the user's folders whether they exist or not (a fresh account has no
// Desktop or Downloads): each keeps its own folder icon, and a folder the caller knows of but that
// is not on disk shows as a folder; a missing path of unknown kind is judged by its name.
TEST_F(FolderIconsTest, MissingListedFoldersKeepTheirFolderIcons)
{
    for (int32_t folder : {kSystemFolderDownloads, kSystemFolderDesktop})
        std::filesystem::remove_all(GetSystemFolderPath(folder).ToUTF8String());
    const RString gone = Text(sandbox.Path("gone/folder.wav"));
    struct Case {
        RString path;
        bool isFolder;
        RFolderIconKind kind;
    };
    const Case cases[] = {
        {GetSystemFolderPath(kSystemFolderDownloads), false, RFolderIconKind::Downloads},
        {GetSystemFolderPath(kSystemFolderDesktop), false, RFolderIconKind::Desktop},
        {GetSystemFolderPath(kSystemFolderDesktop), true, RFolderIconKind::Desktop},
        {gone, true, RFolderIconKind::Folder},
        {gone, false, RFolderIconKind::AudioFile},
        {Folder("here"), false, RFolderIconKind::Folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.ToUTF8String() + (c.isFolder ? " (folder)" : ""));
        EXPECT_EQ(GetFolderIcon(c.path, c.isFolder), GetBuiltInFolderIcon(c.kind));
    }
}

TEST_F(FolderIconsTest, TheNineBuiltInIconsAreDistinctDrawnPictures)
{
    for (int32_t kind = 0; kind < 9; ++kind) {
        RBitmap* icon = GetBuiltInFolderIcon(RFolderIconKind(kind));
        ASSERT_EQ(icon->GetWidth(), 32);
        // Each picture covers a good part of its square and differs from every other one.
        int32_t covered = 0;
        for (int32_t i = 0; i < 32 * 32; ++i)
            covered += icon->GetPixels()[i].alpha > 128;
        EXPECT_GT(covered, 250) << kind;
        for (int32_t other = 0; other < kind; ++other)
            EXPECT_NE(std::memcmp(icon->GetPixels(),
                                  GetBuiltInFolderIcon(RFolderIconKind(other))->GetPixels(), 32 * 32 * 4),
                      0)
                << kind << " " << other;
    }
}

TEST_F(FolderIconsTest, ADirectoryIconServesItsFolderAndEveryFolderBelowTheNearestWinning)
{
    WritePicture("top/.directoryicon", 40, 40);
    const RString top = Folder("top");
    const RString below = Folder("top/a/b");
    WritePicture("top/own/.directoryicon", 16, 16);
    const RString own = Folder("top/own");
    const RString ownBelow = Folder("top/own/c");

    RBitmap* topIcon = GetFolderIcon(top);
    ASSERT_NE(topIcon, nullptr);
    EXPECT_EQ(topIcon->GetWidth(), 40);
    EXPECT_EQ(topIcon->GetDensity(), 2);
    EXPECT_EQ(GetFolderIcon(below), topIcon);
    EXPECT_EQ(GetFolderIcon(top), topIcon);

    RBitmap* ownIcon = GetFolderIcon(own);
    ASSERT_NE(ownIcon, nullptr);
    EXPECT_NE(ownIcon, topIcon);
    EXPECT_EQ(ownIcon->GetWidth(), 16);
    EXPECT_EQ(ownIcon->GetDensity(), 1) << "a picture of 19 pixels or narrower keeps its density";
    EXPECT_EQ(GetFolderIcon(ownBelow), ownIcon);

    // A picture once loaded stays, also when its file changes; without the file the folder is
    // an ordinary one again. A file below is no folder and keeps its kind.
    WritePicture("top/.directoryicon", 50, 50);
    EXPECT_EQ(GetFolderIcon(top), topIcon);
    EXPECT_EQ(topIcon->GetWidth(), 40);
    std::filesystem::remove(sandbox.Path("top/.directoryicon"));
    EXPECT_EQ(GetFolderIcon(below), GetBuiltInFolderIcon(RFolderIconKind::Folder));
    EXPECT_EQ(GetFolderIcon(Text(sandbox.Path("top/a/b/tune.wav"))),
              GetBuiltInFolderIcon(RFolderIconKind::AudioFile));
}

TEST_F(FolderIconsTest, ABadDirectoryIconGivesNullOnEveryCall)
{
    // Not a PNG; a PNG header claiming 100000 x 100000 pixels with no data; a real picture wider
    // than an icon may be; a file beyond the size limit.
    sandbox.WriteFile("text/.directoryicon", "not a picture");
    std::string huge("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x06\0\0\0", 29);
    sandbox.WriteFile("claims/.directoryicon", huge);
    WritePicture("wide/.directoryicon", 1025, 1);
    sandbox.WriteFile("large/.directoryicon", std::string(16 * 1024 * 1024 + 1, '\0'));
    for (const char* folder : {"text", "claims", "wide", "large"}) {
        SCOPED_TRACE(folder);
        const RString path = Folder(folder);
        const RString inner = Folder(std::string(folder) + "/inner");
        EXPECT_EQ(GetFolderIcon(path), nullptr);
        EXPECT_EQ(GetFolderIcon(inner), nullptr);
        EXPECT_EQ(GetFolderIcon(path), nullptr);
    }
    // Once the file is a good picture, the next call loads it.
    WritePicture("text/.directoryicon", 24, 24);
    RBitmap* mended = GetFolderIcon(Folder("text"));
    ASSERT_NE(mended, nullptr);
    EXPECT_EQ(mended->GetWidth(), 24);
}

}  // namespace
