/*
 * Decides whether a file name belongs to a kind of file by looking its extension up in sorted
 * lists. A filter splits and sorts its extensions once at construction; a list then tries its
 * filters in order and stops at the first match. The search relies on the sort using the same
 * folded order. The global lists are built by their accessors on first call and handed out as
 * const.
 */
#include "io/RFileFilter.h"

#include "core/RStringCompare.h"
#include "core/RStringSplit.h"

RFileFilter::RFileFilter(const RString& name, const RString& extensionText) : name(name)
{
    if (extensionText.IsEmpty())
        return;
    SplitString(extensionText, u';', extensions, RString());
    extensions.SortNoCase();
}

RFileFilterList::~RFileFilterList() { Clear(false, true); }

void RFileFilterList::Add(const RString& name, const RString& extensionText)
{
    filters.Append(new RFileFilter(name, extensionText));
}

bool RFileFilterList::Accept(const RString& name) const
{
    const RString extension = RFile::GetFileExtension(name);
    for (const RFileFilter* filter : filters)
    {
        const RStringArray& extensions = filter->GetExtensions();
        // Tested before the search, which would find nothing in an empty list and refuse the name
        // instead of accepting it.
        if (extensions.IsEmpty())
            return true;
        if (BinarySearch(0, extensions.GetCount() - 1, extensions, extension) >= 0)
            return true;
    }
    return false;
}

void RFileFilterList::Clear(bool forgetOnly, bool freeArray)
{
    filters.Clear(forgetOnly, freeArray);
}

int32_t RFileFilterList::BinarySearch(int32_t first, int32_t last, const RStringArray& extensions,
                                      RTextRef text)
{
    while (first <= last)
    {
        // With aif, aiff, flac, mp3, raf, rf64, wav, a search for "flac" probes index 3 (mp3, too
        // high), 1 (aiff, too low), then 2 and returns 2.
        const int32_t middle = first + (last - first) / 2;
        const int32_t order = CompareFolded(RTextRef(extensions[middle]), text);
        if (order == 0)
            return middle;
        if (order < 0)
            first = middle + 1;
        else
            last = middle - 1;
    }
    return -1;
}

namespace {

struct RGlobalFileFilterList : RFileFilterList
{
    // Adding the filter in the constructor puts it under the thread-safe initialisation of the
    // function's static, so no caller sees the list still empty.
    RGlobalFileFilterList(const char* name, const char* extensionText)
    {
        Add(RString::Literal(name), RString::Literal(extensionText));
    }
};

}  // namespace

const RFileFilterList& GetAudioFileFilterList()
{
    static const RGlobalFileFilterList list("Audio files", "wav;rf64;raf;aif;aiff;mp3;flac");
    return list;
}

const RFileFilterList& GetImageFileFilterList()
{
    static const RGlobalFileFilterList list("Image files", "png;jpg;jpeg;tga;rimg");
    return list;
}

const RFileFilterList& GetTextFileFilterList()
{
    static const RGlobalFileFilterList list("Text files", "txt;rtf;doc;pdf");
    return list;
}

const RFileFilterList& GetAmpModelFileFilterList()
{
    static const RGlobalFileFilterList list("NeuralAmp files", "nam");
    return list;
}
