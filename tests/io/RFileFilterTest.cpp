/*
 * Checks which file names are accepted by lists of extension filters, first on the global lists
 * and then on lists built in the tests. An extension text is cut at semicolons and kept sorted
 * without regard to case, the same kind of order that BinarySearch needs. A name passes a list as
 * soon as one of its filters accepts it. The last test settles who has to delete the filters after
 * Clear.
 */
#include "io/RFileFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the filter's own order, so comparing the result checks the sorting as well as the
// contents.
std::vector<std::string> Extensions(const RFileFilter& filter)
{
    std::vector<std::string> out;
    for (const RString& e : filter.GetExtensions())
        out.push_back(e.ToUTF8String());
    return out;
}

struct AcceptCase
{
    const char* name;
    bool accepted;
};

void ExpectAccepts(const RFileFilterList& list, std::initializer_list<AcceptCase> cases)
{
    for (const AcceptCase& c : cases)
        EXPECT_EQ(list.Accept(RString(c.name)), c.accepted) << c.name;
}

}  // namespace

TEST(FileFilter, GlobalAudioList)
{
    const RFileFilterList& audio = GetAudioFileFilterList();
    ASSERT_EQ(audio.GetCount(), 1);
    EXPECT_EQ(audio.GetFilter(0)->GetName().ToUTF8String(), "Audio files");
    EXPECT_EQ(Extensions(*audio.GetFilter(0)),
              (std::vector<std::string>{"aif", "aiff", "flac", "mp3", "raf", "rf64", "wav"}));
    // Only what follows the last dot of the last path part counts. "D:/dir.wav/readme" therefore
    // has no extension, "wav" is a bare name, and "x.aif." ends in an empty extension, which this
    // list does not hold.
    ExpectAccepts(audio, {{"Take.WAV", true},
                          {"x.Flac", true},
                          {"D:/dir/y.rf64", true},
                          {"/home/u/a.b/take.aif", true},
                          {"snare.w\xE4v", true},  // accents do not matter
                          {"notes.txt", false},
                          {"wav", false},
                          {"D:/dir.wav/readme", false},
                          {"D:\\dir.wav\\readme", false},
                          {"x.aif.", false},
                          {"", false}});
}

TEST(FileFilter, OtherGlobalLists)
{
    ExpectAccepts(GetImageFileFilterList(), {{"a.PNG", true}, {"b.jpeg", true}, {"c.rimg", true},
                                             {"d.gif", false}});
    ExpectAccepts(GetTextFileFilterList(), {{"a.txt", true}, {"b.PDF", true}, {"c.wav", false}});
    ExpectAccepts(GetAmpModelFileFilterList(), {{"amp.nam", true}, {"amp.name", false}});
    EXPECT_EQ(GetAmpModelFileFilterList().GetFilter(0)->GetName().ToUTF8String(),
              "NeuralAmp files");
}

TEST(FileFilter, ExtensionTexts)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> extensions;
    };
    // An empty piece at the start or in the middle is kept as an empty extension and sorts first,
    // while a semicolon at the very end adds nothing. The last case shows that sorting ignores
    // case: by byte values WAV would come before aiff.
    const Case cases[] = {
        {"", {}},
        {"wav", {"wav"}},
        {";wav", {"", "wav"}},
        {"wav;", {"wav"}},
        {"wav;;mp3", {"", "mp3", "wav"}},
        {"WAV;aiff;Aif", {"Aif", "aiff", "WAV"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Extensions(RFileFilter(RString("x"), RString(c.text))), c.extensions);
    }
}

TEST(FileFilter, Accept)
{
    // A list without filters accepts nothing, quite unlike a list with one filter that has no
    // extensions, as used further down.
    RFileFilterList empty;
    ExpectAccepts(empty, {{"x.wav", false}, {"x", false}});

    // An empty extension accepts names without one.
    RFileFilterList withEmpty;
    withEmpty.Add(RString("Some"), RString("wav;;mp3"));
    ExpectAccepts(withEmpty, {{"x.wav", true}, {"x.MP3", true}, {"readme", true},
                              {"x.txt", false}});

    // A filter built from an empty text accepts every name.
    RFileFilterList all;
    all.Add(RString("All files"), RString());
    ExpectAccepts(all, {{"x.txt", true}, {"noext", true}, {"", true}});

    // The first filter accepts what the second would not.
    RFileFilterList mixed;
    mixed.Add(RString("All files"), RString());
    mixed.Add(RString("Audio files"), RString("wav;aif"));
    ExpectAccepts(mixed, {{"x.txt", true}});

    // Extensions compare whole, and accents do not matter.
    RFileFilterList aif;
    // The bytes E9 and C9 are the small and the capital e with an acute accent in Latin-1, so this
    // extension has to match both the plain "ete" and the capital form.
    aif.Add(RString("Aif"), RString("aif;\xE9t\xE9"));
    ExpectAccepts(aif, {{"x.aiff", false}, {"x.ai", false}, {"x.AIF", true}, {"x.ete", true},
                        {"x.\xC9T\xC9", true}});
}

TEST(FileFilter, BinarySearch)
{
    RStringArray sorted;
    for (const char* e : {"aif", "aiff", "flac", "mp3", "wav"})
        sorted.Append(RString(e));
    // The upper bound is inclusive, so five entries are searched from 0 to 4.
    for (int32_t i = 0; i < sorted.GetCount(); ++i)
        EXPECT_EQ(RFileFilterList::BinarySearch(0, sorted.GetCount() - 1, sorted, sorted[i]), i);
    EXPECT_EQ(RFileFilterList::BinarySearch(0, 4, sorted, RTextRef("MP3")), 3);
    EXPECT_EQ(RFileFilterList::BinarySearch(0, 4, sorted, RTextRef("ogg")), -1);
    EXPECT_EQ(RFileFilterList::BinarySearch(0, 4, sorted, RTextRef("")), -1);
    // Only the range is searched; an empty range finds nothing.
    EXPECT_EQ(RFileFilterList::BinarySearch(0, 2, sorted, RTextRef("wav")), -1);
    EXPECT_EQ(RFileFilterList::BinarySearch(3, 2, sorted, RTextRef("mp3")), -1);
    RStringArray none;
    // An upper bound of -1 is what GetCount() - 1 gives for an empty array, so callers need no
    // special case for it.
    EXPECT_EQ(RFileFilterList::BinarySearch(0, -1, none, RTextRef("wav")), -1);
}

TEST(FileFilter, ClearForgetOnlyLeavesFiltersToTheirOwner)
{
    RFileFilterList list;
    list.Add(RString("Audio"), RString("wav"));
    list.Add(RString("Text"), RString("txt"));
    // Both pointers are fetched before Clear, because the emptied list can no longer supply them.
    RFileFilter* first = list.GetFilter(0);
    RFileFilter* second = list.GetFilter(1);

    // With these arguments the list drops its entries but keeps its capacity and leaves the filter
    // objects alive. From here on the test owns them, hence the two deletes below.
    list.Clear(true, false);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_GT(list.GetFilters().GetCapacity(), 0);
    // Still alive for their other owner (a sanitizer build would report a use after free).
    EXPECT_EQ(first->GetName().ToUTF8String(), "Audio");
    EXPECT_EQ(second->GetExtensions()[0].ToUTF8String(), "txt");
    EXPECT_FALSE(list.Accept(RString("x.wav")));
    delete first;
    delete second;

    list.Add(RString("Audio"), RString("wav"));
    list.Clear(false, true);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFilters().GetCapacity(), 0);
}
