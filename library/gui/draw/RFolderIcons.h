#pragma once

// GetFolderIcon: the small picture the file selector shows beside an entry of its folder tree and
// file list. A folder may carry its own PNG picture in a file named ".directoryicon", which then
// serves that folder and every folder below it (the nearest one wins); otherwise a built-in icon
// is chosen by the kind of folder (home, documents, downloads, desktop, any other) or by the kind
// of file (audio, image, text, other). The nine built-in icons are 32 x 32 pictures in the
// framework's embedded resources.
//
// Every picture is loaded once and kept until the library unloads (a ".directoryicon" changed or
// deleted later keeps its first picture): callers get a shared image that they must not free.
// Images are drawn at half their pixel size (density 2, scalable with the GUI), except a
// ".directoryicon" picture of 19 pixels or narrower, which keeps the density and flags of loading.
// Threads: the user-interface thread only; the caches take no lock.

#include <cstdint>

#include "core/RString.h"

class RBitmap;

// Null only when a ".directoryicon" applies and cannot be loaded: a file that is no PNG image,
// that is larger than 16 MB or whose picture is wider or taller than 1024 pixels. Nothing is
// kept for such a file, so every call tries it again. The user's home, documents, downloads and
// desktop folders get their icons even while they do not exist (the file selector lists them
// anyway), and so does any path the caller knows to be a folder (`isFolder`): a folder that has
// gone or is not there yet shows as a folder, never as a file.
RBitmap* GetFolderIcon(RString path, bool isFolder = false);

// Empties both caches, deleting their images (what unloading the library does). Images handed
// out before are gone afterwards; for benchmarks of a cold cache and for tests.
void ClearFolderIconCaches();

// The built-in icons in the order of their resources ("foldericonhome" ... "fileiconfile").
enum class RFolderIconKind : int32_t {
    Home,
    Documents,
    Downloads,
    Desktop,
    Folder,
    AudioFile,
    ImageFile,
    TextFile,
    File
};
// The shared built-in image of a kind (made on first use).
RBitmap* GetBuiltInFolderIcon(RFolderIconKind kind);
