/*
 * Exercises a parameter whose value is a text: free text, a file path or a file chosen from a
 * folder. The shown name is cut out of that text, while the folder kind also maps the text to a
 * normalized position through a cached list of the files in the same folder. The folder cases
 * create real files in a sandbox, set the base folder and then move the parameter by text, by
 * position or by a dropped path. The storing cases write into a settings tree and load from it,
 * and the last case calls the normalized methods from other threads while the lock is free and
 * while it is held.
 */
#include "plugin/parameters/RPathParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RParameterTestTools.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"

using namespace RParameterTest;

namespace {

TEST(RPathParameterTest, TheValueTextIsTheFileNameWithoutExtension)
{
    // The name starts after the last slash or backslash, whichever comes later, and ends before
    // the last dot that remains. So "x/y\big.room.txt" first becomes "big.room.txt" and then
    // "big.room", and "folder/" leaves nothing.
    const struct
    {
        const char* value;
        const char* shown;
    } cases[] = {
        {"reverb", "reverb"},
        {"r;a(0.5)", "r;a(0"},  // a dot anywhere counts as an extension
        {"hall.txt", "hall"},
        {"my.hall.txt", "my.hall"},
        {"/a/b/plate.alg", "plate"},
        {"C:\\Presets\\x/room", "room"},
        {"x/y\\big.room.txt", "big.room"},
        {"folder/", ""},
        {"", ""},
    };
    RPathParameter p;
    p.Setup(nullptr, RString("Algorithm"), RString("AlgorithmL1"), RString(), RString("reverb"),
            RPathParameter::kFreeText);
    EXPECT_EQ(p.GetType(), 6);
    for (const auto& c : cases)
    {
        p.SetText(RString(c.value));
        EXPECT_EQ(Utf8(p.GetValueText()), c.shown) << c.value;
    }
}

// Without a file list there is no position to map to: a set is refused, a read gives 0, the text
// of a position is empty, and the stored text stays as it was.
TEST(RPathParameterTest, TextAndPathKindsHaveNoNormalizedValue)
{
    for (int32_t kind : {RPathParameter::kFreeText, RPathParameter::kFilePath})
    {
        RPathParameter p;
        p.Setup(nullptr, RString("Text"), RString(), RString(), RString("a/b.txt"), kind);
        EXPECT_EQ(p.GetKind(), kind);
        EXPECT_FALSE(p.SetNormalizedValue(1.0));
        EXPECT_FALSE(p.SetNormalizedValue(0.0));
        EXPECT_EQ(p.GetNormalizedValue(), 0.0);
        EXPECT_EQ(Utf8(p.GetValueTextOf(0.7)), "");
        EXPECT_EQ(Utf8(p.GetText()), "a/b.txt");
    }
}

TEST(RPathParameterTest, AFolderKindStepsThroughTheFolderFiles)
{
    RTest::RTestSandbox sandbox;
    const RString folder(sandbox.Root().string().c_str());
    RPathParameter p;
    p.Setup(nullptr, RString("File"), RString(), RString(), RString("empty/none.txt"), RPathParameter::kFolderFile);
    p.SetBaseFolder(folder);
    // The folder exists but holds no files, so there is no entry to name or select. The positions
    // then read "Undefined" and a set reports failure.
    std::filesystem::create_directories(sandbox.Path("empty"));
    for (double position : {0.0, 0.5, 1.0})
        EXPECT_EQ(Utf8(p.GetValueTextOf(position)), "Undefined");
    EXPECT_FALSE(p.SetNormalizedValue(0.5));

    sandbox.WriteFile("set/a.alg", "r");
    sandbox.WriteFile("set/b.alg", "rd");
    sandbox.WriteFile("set/c.alg", "a");
    // The new text points to another folder, so the list is read again. With three files b.alg is
    // entry 1, which gives 1 / (3 - 1) = 0.5.
    p.SetText(RString("set/b.alg"));
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 0.5);
    EXPECT_EQ(Utf8(p.GetValueTextOf(1.0)), "c");
    // Position 1.0 picks entry 2. The text keeps its folder part, so it stays relative to the base
    // folder.
    EXPECT_TRUE(p.SetNormalizedValue(1.0));
    EXPECT_EQ(Utf8(p.GetText()), "set/c.alg");
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 1.0);
    // 0.9 x 2 = 1.8 rounds to 2, the entry already chosen, and a set that changes nothing returns
    // false.
    EXPECT_FALSE(p.SetNormalizedValue(0.9));  // still entry 2
    // 0.2 x 2 = 0.4 rounds to 0, the first file.
    EXPECT_TRUE(p.SetNormalizedValue(0.2));
    EXPECT_EQ(Utf8(p.GetValueText()), "a");
}

TEST(RPathParameterTest, StoreKeepsTheTextAndHonoursTheStoredFlag)
{
    RPathParameter p;
    p.Setup(nullptr, RString("Algorithm"), RString("AlgorithmL1"), RString(), RString("reverb"),
            RPathParameter::kFreeText);
    // Separators, braces and a byte outside ASCII are what a stored form could damage, so the text
    // mixes them and has to survive both forms.
    p.SetText(RString("s;{2*3}rd;\xe9"));
    RXmlElement tree(RTextRef("settings"));
    p.Store(StoreInto(tree), false);
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(tree, form);
        // The second parameter starts at "reverb", so it can match the first one only by reading
        // the stored text.
        RPathParameter q;
        q.Setup(nullptr, RString("Algorithm"), RString("AlgorithmL1"), RString(), RString("reverb"),
                RPathParameter::kFreeText);
        q.Store(LoadFrom(*loaded), false);
        EXPECT_EQ(q.GetText(), p.GetText());
    }
    // A tree without the attribute gives the default text.
    RXmlElement empty(RTextRef("settings"));
    // The parameter still holds the special text here, so this load shows that a missing attribute
    // resets the value instead of keeping it.
    p.Store(LoadFrom(empty), false);
    EXPECT_EQ(Utf8(p.GetText()), "reverb");

    // With the stored flag clear nothing is written, and a load keeps the value.
    p.SetText(RString("kept"));
    // Clearing this one bit turns off both directions of Store, writing as well as reading.
    p.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);
    RXmlElement other(RTextRef("settings"));
    p.Store(StoreInto(other), false);
    EXPECT_EQ(AttributeText(other, "#AlgorithmL1"), "<absent>");
    EXPECT_NE(AttributeText(tree, "#AlgorithmL1"), "<absent>");
    // This tree still carries the earlier text, as the check above confirms. Keeping "kept"
    // therefore means that the load was skipped, not that it found nothing.
    p.Store(LoadFrom(tree), false);
    EXPECT_EQ(Utf8(p.GetText()), "kept");
}

TEST(RPathParameterTest, AnEditNotifiesThenFiresTheEditedEvent)
{
    RPathParameter p;
    p.Setup(nullptr, RString("Algorithm"), RString("A"), RString(), RString("reverb"), RPathParameter::kFreeText);
    REventCounter changed, edited;
    p.ValueChangedEvent.Connect(&changed, &REventCounter::OnEvent);
    p.EditedEvent.Connect(&edited, &REventCounter::OnEvent);
    // One edit sets the text and delivers each of the two events exactly once.
    p.OnTextEdited(RString("rd"));
    EXPECT_EQ(Utf8(p.GetText()), "rd");
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(edited.count, 1);
}

// Picks round (count - 1) x value halves to even; a text whose file is not listed counts as the
// first file; the list is read again only when the path changes (letter case ignored).
TEST(RPathParameterTest, TheChooserMapsValuesToFilesWithHalvesToEven)
{
    RTest::RTestSandbox sandbox;
    for (const char* name : {"a.alg", "b.alg", "c.alg", "d.alg"})
        sandbox.WriteFile(std::string("set/") + name, "x");
    RPathParameter p;
    p.Setup(nullptr, RString("File"), RString("F"), RString(), RString("set/missing.alg"),
            RPathParameter::kFolderFile);
    p.SetBaseFolder(RString(sandbox.Root().string().c_str()));
    // The text keeps naming the missing file, and only the position falls back to that of entry 0.
    EXPECT_EQ(p.GetNormalizedValue(), 0.0);  // not listed: the first file
    EXPECT_TRUE(p.SetNormalizedValue(0.5));  // 1.5 rounds to 2
    EXPECT_EQ(Utf8(p.GetText()), "set/c.alg");
    EXPECT_EQ(Utf8(p.GetValueTextOf(1.0 / 6.0)), "a");  // 0.5 rounds to 0
    EXPECT_EQ(Utf8(p.GetValueTextOf(0.5 + 1.0 / 6.0)), "c");  // 2.5 rounds to 2

    // A file added later is listed at the next change of the path, not before.
    sandbox.WriteFile("set/e.alg", "x");
    // The file e.alg is already on disk, but the path has not changed since the list was read, so
    // the last position still means d.alg.
    EXPECT_EQ(Utf8(p.GetValueTextOf(1.0)), "d");
    p.SetText(RString("set/b.alg"));
    EXPECT_EQ(Utf8(p.GetValueTextOf(1.0)), "e");
    // The list now has five files, so b.alg is entry 1 of 0 to 4 and its position is 1 / 4.
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 0.25);
}

// A dropped path is inside the base folder only when it equals it or continues it with '/'.
TEST(RPathParameterTest, InsideTheBaseFolderMeansEqualOrBelowIt)
{
    // Letter case and a slash at the end of the folder make no difference. "/data/Samples2" shares
    // the first letters but does not go on with a slash, so it is outside; the root holds
    // everything below it, and an empty folder holds nothing.
    const struct
    {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/data/Samples", "/data/Samples", true},     {"/data/Samples/kick.wav", "/data/Samples", true},
        {"/DATA/samples/a/b", "/data/Samples/", true}, {"/data/Samples2/kick.wav", "/data/Samples", false},
        {"/data", "/data/Samples", false},            {"/data/Sam", "/data/Samples", false},
        {"/other/kick.wav", "/data/Samples", false},  {"/any/thing", "/", true},
        {"/data/x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RPathParameter::IsInsideFolder(RString(c.path), RString(c.folder)), c.inside)
            << c.path << " in " << c.folder;

    RTest::RTestSandbox sandbox;
    const auto inside = sandbox.WriteFile("Samples/Pads/warm.wav", "x");
    // The sibling's name begins with the name of the base folder, so a plain prefix comparison
    // would wrongly take its file as inside.
    const auto sibling = sandbox.WriteFile("Samples2/kick.wav", "x");
    RPathParameter p;
    p.Setup(nullptr, RString("File"), RString("F"), RString(), RString(), RPathParameter::kFolderFile);
    p.SetBaseFolder(RString(sandbox.Path("Samples").string().c_str()));
    // A file below the base folder is kept as a relative path and leaves the custom mark off. One
    // outside, as in the next drop, keeps its full path and turns the mark on.
    EXPECT_TRUE(p.AcceptDroppedPath(RString(inside.string().c_str())));
    EXPECT_EQ(Utf8(p.GetText()), "Pads/warm.wav");
    EXPECT_FALSE(p.HasCustomPath());
    EXPECT_TRUE(p.AcceptDroppedPath(RString(sibling.string().c_str())));
    EXPECT_EQ(Utf8(p.GetText()), sibling.string());
    EXPECT_TRUE(p.HasCustomPath());
    // This path lies below the base folder but no such file exists, so the drop is refused and the
    // previous text stays.
    EXPECT_FALSE(p.AcceptDroppedPath(RString(sandbox.Path("Samples/none.wav").string().c_str())));
    EXPECT_EQ(Utf8(p.GetText()), sibling.string());
}

// "CustomPath" is written only while the switch is on, and read back as an integer.
TEST(RPathParameterTest, TheCustomPathMarkIsStoredOnlyWhenOn)
{
    RPathParameter p;
    p.Setup(nullptr, RString("File"), RString("F"), RString(), RString("a.wav"), RPathParameter::kFolderFile);
    RXmlElement off(RTextRef("settings"));
    p.Store(StoreInto(off), false);
    EXPECT_EQ(AttributeText(off, "#FCustomPath"), "<absent>");
    p.SetCustomPath(true);
    RXmlElement on(RTextRef("settings"));
    p.Store(StoreInto(on), false);
    EXPECT_EQ(AttributeText(on, "#FCustomPath"), "1");
    // The mark is still on from the SetCustomPath call, so loading a tree without the attribute
    // has to switch it off.
    p.Store(LoadFrom(off), false);
    EXPECT_FALSE(p.HasCustomPath());
    p.Store(LoadFrom(on), false);
    EXPECT_TRUE(p.HasCustomPath());
}

// Host threads read and set the normalized value from the cached list: with the path unchanged
// nothing is allocated, and while the lock is held elsewhere a read gives the last value at once
// and a set is dropped instead of waiting.
TEST(RPathParameterTest, HostThreadsNeverWaitNorAllocateForAnUnchangedPath)
{
    RTest::RTestSandbox sandbox;
    for (const char* name : {"a.alg", "b.alg", "c.alg"})
        sandbox.WriteFile(std::string("set/") + name, "x");
    RPathParameter p;
    p.Setup(nullptr, RString("File"), RString("F"), RString(), RString("set/c.alg"), RPathParameter::kFolderFile);
    p.SetBaseFolder(RString(sandbox.Root().string().c_str()));
    // This read also fills the file list before the thread starts. Without it the first read in
    // the thread would have to list the folder and allocate.
    ASSERT_DOUBLE_EQ(p.GetNormalizedValue(), 1.0);

    // -1 means that the thread stored no result and -2 that the reads gave wrong values, so 0
    // stands only for correct reads without allocation.
    std::atomic<int64_t> allocations{-1};
    std::thread host([&] {
        RTest::RAllocationCounter counter;
        double sum = 0;
        for (int i = 0; i < 100; ++i)
        {
            sum += p.GetNormalizedValue();
            // Sets the position already in force. Another one would change the path, and the list
            // would have to be read again.
            p.SetNormalizedValue(1.0);
        }
        allocations = sum == 100.0 ? counter.Allocations() : -2;
    });
    host.join();
    EXPECT_EQ(allocations.load(), 0);

    // The guard keeps the lock until the test ends, so the calls have to come from a second thread
    // that does not own it.
    RLockGuard busy(p.GetLock());
    std::atomic<int> done{0};
    // Both results start at values the checks reject, so the thread has to overwrite them.
    double seen = -1;
    bool set = true;
    std::thread blocked([&] {
        seen = p.GetNormalizedValue();
        // Position 0.0 would select a.alg, a real change. The false result therefore means the set
        // was dropped, not that there was nothing to do.
        set = p.SetNormalizedValue(0.0);
        done = 1;
    });
    blocked.join();  // would hang if either waited for the lock
    EXPECT_EQ(done.load(), 1);
    EXPECT_DOUBLE_EQ(seen, 1.0);
    EXPECT_FALSE(set);
}

}  // namespace
