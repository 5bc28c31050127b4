#pragma once

// File filters: a named kind of file with the extensions that belong to it ("Audio files":
// wav, aiff, mp3, ...), and lists of them that accept a file name when any filter does.
//
// Filter lists are what folder listings take as their filter (RFileNameFilter), what file
// dialogs and the file selector offer in their file-type menus, and what folder icons use to
// tell audio, image and text files apart. Four global lists (audio, image, text and amp model
// files) are built once and only read afterwards, so they may be used from any thread; every
// other list belongs to the dialog or control that built it.
//
// Extensions compare without regard to case and accents, and whole: an extension text of "aif"
// does not accept "x.aiff".

#include <cstdint>

#include "core/RFile.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "core/RStringArray.h"

class RFileFilter
{
public:
    // Copies name. A non-empty extension text is cut at ';' (an empty part between two ';'
    // becomes an empty extension, which accepts names without one; a trailing ';' adds
    // nothing) and sorted by the folded comparison. An empty text leaves the list empty, and
    // such a filter accepts every name.
    RFileFilter(const RString& name, const RString& extensionText);

    const RString& GetName() const { return name; }
    const RStringArray& GetExtensions() const { return extensions; }

private:
    RString name;
    RStringArray extensions;
};

class RFileFilterList : public RFileNameFilter
{
public:
    RFileFilterList() = default;
    RFileFilterList(const RFileFilterList&) = delete;
    RFileFilterList& operator=(const RFileFilterList&) = delete;
    // Deletes every filter and frees the array.
    ~RFileFilterList() override;

    // Appends a new filter (see RFileFilter); the list owns it.
    void Add(const RString& name, const RString& extensionText);

    // Whether a file name (a bare name or a path: only the extension of its file-name part
    // counts) passes any filter. A filter without extensions accepts every name; a list without
    // filters accepts none.
    bool Accept(const RString& name) const override;

    // With forgetOnly the filters are only dropped (another owner keeps them); otherwise each is
    // deleted. With freeArray the pointer array is freed as well. The count is 0 afterwards.
    void Clear(bool forgetOnly, bool freeArray);

    int32_t GetCount() const { return filters.GetCount(); }
    RFileFilter* GetFilter(int32_t index) const { return filters[index]; }
    RPointerArray<RFileFilter>& GetFilters() { return filters; }

    // Binary search of text in the sorted range [first, last] of an extension list with the
    // folded comparison: the index of an equal element, or -1 (also for an empty range).
    static int32_t BinarySearch(int32_t first, int32_t last, const RStringArray& extensions,
                                RTextRef text);

private:
    RPointerArray<RFileFilter> filters;
};

// The global lists, each with one filter: "Audio files" (wav;rf64;raf;aif;aiff;mp3;flac),
// "Image files" (png;jpg;jpeg;tga;rimg), "Text files" (txt;rtf;doc;pdf) and "NeuralAmp files"
// (nam). Built on first use (thread-safe) and kept until the library unloads.
const RFileFilterList& GetAudioFileFilterList();
const RFileFilterList& GetImageFileFilterList();
const RFileFilterList& GetTextFileFilterList();
const RFileFilterList& GetAmpModelFileFilterList();
