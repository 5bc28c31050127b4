#include "gui/draw/RFolderIcons.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RStringCompare.h"
#include "core/RStringMap.h"
#include "core/RSystemFolders.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RImageContainer.h"
#include "io/RFileFilter.h"
#include "io/RFileStream.h"
#include "io/RResourceLibrary.h"

namespace {

constexpr int32_t kIconDensity = 2;

// Drawn at half the pixel size (scaled with the GUI like every scalable image).
void SetHalfSize(RBitmap& bitmap)
{
    bitmap.SetDensity(kIconDensity);
    bitmap.SetFlags(uint8_t(bitmap.GetFlags() | RBitmapBase::kFlagScalable));
}
// A picture this narrow or narrower is drawn at its own pixel size.
constexpr int32_t kNarrowIconWidth = 19;
// A ".directoryicon" is outside input: a picture file or a picture beyond these is refused before
// anything is decoded, so a crafted header cannot make the selector allocate gigabytes.
constexpr int64_t kMaxIconFileBytes = 16 * 1024 * 1024;
constexpr uint32_t kMaxIconSide = 1024;

constexpr int32_t kKindCount = 9;
// The resources of the built-in icons; an entry's address is the icon's key in its cache.
const char* const kIconResources[kKindCount] = {
    "foldericonhome", "foldericondocuments", "foldericondownloads", "foldericondesktop", "foldericonfolder",
    "fileiconaudio",  "fileiconimage",       "fileicontext",        "fileiconfile"};

struct RFolderIconCaches {
    RStringMap<RBitmap*> iconFiles;
    RInt64Map<RBitmap> builtIns;
    // Shown for a built-in icon while the framework's resources are not loaded; never cached
    // under the icon, so the real one is made once they are.
    RBitmap blank;
};

RFolderIconCaches& Caches()
{
    static RFolderIconCaches caches;
    return caches;
}

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Raises for a file too large for an icon or a PNG header naming a picture too large for one.
void CheckIconFile(const RString& iconFile)
{
    RFileStream file(iconFile, RFileStream::kOpenRead);
    if (file.GetSize() > kMaxIconFileBytes)
        throw RException("The folder icon file is too large.", kExceptionGeneral);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[24];
    if (file.Read(head, sizeof(head)) == int64_t(sizeof(head)) && std::memcmp(head, kSignature, 8) == 0 &&
        std::memcmp(head + 12, "IHDR", 4) == 0 &&
        (ReadBigEndian32(head + 16) > kMaxIconSide || ReadBigEndian32(head + 20) > kMaxIconSide))
        throw RException("The folder icon is too large.", kExceptionGeneral);
}

RBitmap* IconFromFile(const RString& iconFile)
{
    RFolderIconCaches& caches = Caches();
    if (RBitmap* cached = caches.iconFiles.Find(iconFile))
        return cached;
    auto bitmap = std::make_unique<RBitmap>();
    try {
        CheckIconFile(iconFile);
        bitmap->LoadPNGFile(iconFile);
    } catch (const RException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (bitmap->GetWidth() > kNarrowIconWidth)
        SetHalfSize(*bitmap);
    RBitmap* stored = bitmap.release();
    caches.iconFiles.Set(iconFile, stored);
    return stored;
}

bool SameFolder(const RString& path, int32_t systemFolder)
{
    const RString folder = GetSystemFolderPath(systemFolder);
    return !folder.IsEmpty() && CompareFolded(path, folder) == 0;
}

}  // namespace

void ClearFolderIconCaches()
{
    RFolderIconCaches& caches = Caches();
    caches.iconFiles.Clear();
    caches.builtIns.DeleteAll(false, true);
}

RBitmap* GetBuiltInFolderIcon(RFolderIconKind kind)
{
    RFolderIconCaches& caches = Caches();
    const char* const* entry = &kIconResources[int32_t(kind)];
    const int64_t key = int64_t(reinterpret_cast<intptr_t>(entry));
    if (RBitmap* cached = caches.builtIns.Find(key))
        return cached;
    RResource* resource = GetLibraryGlobals().resources.FindResource(*entry);
    if (!resource) {
        if (caches.blank.IsEmpty()) {
            caches.blank.Create(32, 32);
            SetHalfSize(caches.blank);
        }
        return &caches.blank;
    }
    auto bitmap = std::make_unique<RBitmap>();
    LoadImageContainer(*bitmap, *resource->GetStream());
    SetHalfSize(*bitmap);
    RBitmap* stored = bitmap.release();
    caches.builtIns.Set(key, stored);
    return stored;
}

RBitmap* GetFolderIcon(RString path, bool isFolder)
{
    if (RFile::DirectoryExists(path) && RFile::DirectoryExistsOnReadyDrive(path)) {
        RString level = path;
        while (!level.IsEmpty()) {
            const RString iconFile = RFile::CombinePath(level, RString(".directoryicon"));
            if (RFile::FileExists(iconFile))
                return IconFromFile(iconFile);
            RString parent = RFile::GetParentPath(level);
            if (parent == level)
                break;
            level = parent;
        }
    }
    if (SameFolder(path, kSystemFolderHome))
        return GetBuiltInFolderIcon(RFolderIconKind::Home);
    if (SameFolder(path, kSystemFolderDocuments))
        return GetBuiltInFolderIcon(RFolderIconKind::Documents);
    if (SameFolder(path, kSystemFolderDownloads))
        return GetBuiltInFolderIcon(RFolderIconKind::Downloads);
    if (SameFolder(path, kSystemFolderDesktop))
        return GetBuiltInFolderIcon(RFolderIconKind::Desktop);
    if (isFolder || RFile::DirectoryExists(path))
        return GetBuiltInFolderIcon(RFolderIconKind::Folder);
    // The lists judge a path by the extension of its file name.
    if (GetAudioFileFilterList().Accept(path))
        return GetBuiltInFolderIcon(RFolderIconKind::AudioFile);
    if (GetImageFileFilterList().Accept(path))
        return GetBuiltInFolderIcon(RFolderIconKind::ImageFile);
    if (GetTextFileFilterList().Accept(path))
        return GetBuiltInFolderIcon(RFolderIconKind::TextFile);
    return GetBuiltInFolderIcon(RFolderIconKind::File);
}
