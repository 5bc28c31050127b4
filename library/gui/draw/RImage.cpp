#include "gui/draw/RImage.h"

#include <cstring>
#include <memory>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "gui/draw/RImageContainer.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"

namespace {

bool IsRimgExtension(const RString& extension)
{
    return CompareFolded(extension, RTextRef("rimg")) == 0;
}

}  // namespace

RImage* RImage::AddEmbedded(RImageMap& map, const RString& name, const void* data, int32_t size)
{
    auto image = std::make_unique<RImage>();
    image->data = data;
    image->dataSize = size;
    RMemoryStream stream;
    stream.AttachData(data, size);
    image->frameHeight = ReadImageContainerHeader(image->bitmap, stream);
    RImage* added = image.get();
    map.Set(name, image.release());
    return added;
}

int32_t RImage::GetFrameCount() const
{
    const int32_t height = bitmap.GetHeight();
    if (frameHeight < 1 || frameHeight > height || height % frameHeight != 0)
        return 0;
    return height / frameHeight;
}

RImage* RImage::Find(const RImageMap& map, const RString& name)
{
    return dynamic_cast<RImage*>(map.Find(name));
}

void RImage::SetFile(const RString& name, const RImageAdjustSettings& newAdjustment)
{
    const RString extension = RFile::GetFileExtension(name);
    if (!extension.IsEmpty() && !IsRimgExtension(extension))
    {
        bitmap.LoadImageFile(name);
        bitmap.AdjustColors(newAdjustment);
        loaded = true;
        return;
    }
    loaded = false;
    adjustment = newAdjustment;
    fileName = extension.IsEmpty() ? RFile::ChangeExtension(name, RString("rimg")) : name;
    if (RFile::FileExists(fileName))
    {
        RFileStream file(fileName, RFileStream::kOpenRead);
        frameHeight = ReadImageContainerHeader(bitmap, file);
        return;
    }
    bitmap.LoadImageFile(RFile::ChangeExtension(fileName, RString("png")));
    bitmap.AdjustColors(adjustment);
    loaded = true;
}

void RImage::SetCopyOf(RImage& source, const RImageAdjustSettings& newAdjustment)
{
    copySource = &source;
    frameHeight = source.frameHeight;
    adjustment = newAdjustment;
    loaded = false;
    bitmap.Free();
    bitmap.SetHeaderSize(source.bitmap.GetWidth(), source.bitmap.GetHeight());
}

RBitmap& RImage::GetBitmap()
{
    if (loaded)
        return bitmap;
    loaded = true;
    bitmap.SetHeaderSize(0, 0);
    try
    {
        if (copySource)
        {
            RBitmap& source = copySource->GetBitmap();
            bitmap.Free();
            bitmap.CopyFrom(source);
        }
        else if (data)
        {
            RMemoryStream stream;
            stream.AttachData(data, dataSize);
            LoadImageContainer(bitmap, stream);
        }
        else
        {
            RFileStream file(fileName, RFileStream::kOpenRead);
            LoadImageContainer(bitmap, file);
        }
        bitmap.AdjustColors(adjustment);
    }
    catch (const RException&)
    {
        if (copySource)
            throw RException("Error loading image from a copy.", kExceptionGeneral);
        if (data)
            throw RException("Error loading image from a data storage.", kExceptionGeneral);
        RFormatter formatter(RString("Error loading image {0}."));
        formatter.AddString(fileName);
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
    return bitmap;
}

// ---- RImageList

RImageList::~RImageList()
{
    owned.Clear();
    images.Resize(0);
}

void RImageList::Insert(int32_t index, RImage* image, bool isOwned)
{
    if (index < 0)
        index = 0;
    const int32_t count = images.GetCount();
    if (index > count)
        index = count;
    images.Add(image);
    RImage** slots = images.Data();
    std::memmove(slots + index + 1, slots + index, sizeof(RImage*) * static_cast<size_t>(count - index));
    slots[index] = image;
    if (isOwned)
        owned.Append(image);
}

bool RImageList::Add(const RString& name, RImageMap* localMap, const RImageAdjustSettings& adjustment,
                     const RString& folder)
{
    RImageMap& globalMap = GetLibraryGlobals().images;
    RImage* image = localMap ? RImage::Find(*localMap, name) : nullptr;
    if (!image)
        image = RImage::Find(globalMap, name);
    if (!image)
    {
        if (!localMap || folder.IsEmpty())
            return false;
        auto created = std::make_unique<RImage>();
        try
        {
            created->SetFile(RFile::CombinePath(folder, name), RImageAdjustSettings());
        }
        catch (const RException&)
        {
            return false;
        }
        image = created.get();
        localMap->Set(name, created.release());
    }
    if (adjustment.IsActive() && localMap)
    {
        RString key;
        adjustment.GetKey(key);
        RString adjustedName = name;
        adjustedName += u'#';
        adjustedName += key;
        RImage* adjusted = RImage::Find(*localMap, adjustedName);
        if (!adjusted)
            adjusted = RImage::Find(globalMap, adjustedName);
        if (!adjusted)
        {
            auto copy = std::make_unique<RImage>();
            copy->SetCopyOf(*image, adjustment);
            adjusted = copy.get();
            localMap->Set(adjustedName, copy.release());
        }
        image = adjusted;
    }
    Insert(0, image, false);
    return true;
}

void RImageList::AddSeries(const RString& name, RImageMap* localMap, const RImageAdjustSettings& adjustment,
                           const RString& folder)
{
    if (name.IsEmpty() || !Add(name, localMap, adjustment, folder))
        return;
    int32_t stem = name.GetLength();
    while (stem > 1 && name[stem - 1] >= u'0' && name[stem - 1] <= u'9')
        --stem;
    const int32_t digits = name.GetLength() - stem;
    // A name ending in one digit (knob1) continues with 2; one ending in a longer number
    // (strip10) continues after that number.
    int32_t next = 2;
    if (digits >= 2)
    {
        int64_t value = 0;
        for (int32_t i = stem; i < name.GetLength() && value <= 64; ++i)
            value = value * 10 + (name[i] - u'0');
        next = static_cast<int32_t>(value + 1);
    }
    RString shortened = name;
    shortened.Delete(stem, digits);
    for (int32_t n = next; n <= 63; ++n)
    {
        RString numbered = shortened;
        numbered += RString::FromInteger(n);
        if (!Add(numbered, localMap, adjustment, folder))
            return;
    }
}

RBitmap* SelectImageForSize(RImageList& list, int32_t size, bool allowHalf)
{
    const int32_t count = list.GetCount();
    if (count == 0)
        return nullptr;
    int32_t chosen = count - 1;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t width = list.GetImage(i)->PeekBitmap().GetWidth();
        if (width <= 7 || (i != count - 1 && width + 2 < size))
            continue;
        chosen = i;
        break;
    }
    RImage* image = list.GetImage(chosen);
    const RBitmap& peek = image->PeekBitmap();
    if (allowHalf && chosen == 0 && peek.GetWidth() % 2 == 0 && peek.GetHeight() % 2 == 0 &&
        peek.GetWidth() / 2 + 2 >= size)
    {
        RBitmap& full = image->GetBitmap();
        auto half = std::make_unique<RImage>();
        half->PeekBitmap().CreateHalfSize(full);
        half->MarkLoaded();
        RImage* made = half.release();
        list.Insert(0, made, true);
        return &made->PeekBitmap();
    }
    return &image->GetBitmap();
}
