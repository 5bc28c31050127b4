// Image files by extension: PNG, RIMG and JPEG readers chosen by the name, TGA as the reader of
// last resort, and PNG files read and written whole.

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RImageContainer.h"
#include "io/RFileStream.h"

namespace {

bool IsExtension(const RString& extension, const char* name)
{
    return CompareFolded(extension, RTextRef(name)) == 0;
}

}  // namespace

void RBitmap::LoadImageFile(const RString& fileName)
{
    SetChanged();
    const RString extension = RFile::GetFileExtension(fileName);
    bool loaded = false;
    try
    {
        if (IsExtension(extension, "png"))
        {
            RFileStream file(fileName, RFileStream::kOpenRead);
            LoadPNG(file);
            loaded = true;
        }
        else if (IsExtension(extension, "rimg"))
        {
            RFileStream file(fileName, RFileStream::kOpenRead);
            LoadImageContainer(*this, file);
            loaded = true;
        }
        else if (IsExtension(extension, "jpg") || IsExtension(extension, "jpeg"))
        {
            RFileStream file(fileName, RFileStream::kOpenRead);
            LoadJPEG(file);
            loaded = true;
        }
    }
    catch (const RException&)
    {
    }
    if (loaded)
        return;
    try
    {
        RFileStream file(fileName, RFileStream::kOpenRead);
        LoadTGA(file);
    }
    catch (const RException&)
    {
        RFormatter formatter(RString("Could not load image \"{0}\"."));
        formatter.AddString(fileName);
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
}

void RBitmap::LoadPNGFile(const RString& fileName)
{
    RFileStream file(fileName, RFileStream::kOpenRead);
    LoadPNG(file);
}

void RBitmap::SavePNGFile(const RString& fileName) const
{
    RFileStream file(fileName, RFileStream::kOpenWriteNew);
    SavePNG(file);
    // Close commits the replacement and reports a failed one; the destructor could not.
    file.Close();
}
