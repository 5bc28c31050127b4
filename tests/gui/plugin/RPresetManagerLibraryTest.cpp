#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RModule.h"
#include "core/RRandom48.h"
#include "gui/plugin/RPresetManager.h"
#include "io/RMemoryStream.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlBinary.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWriteProtectedSave.h"

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}
RString Path(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

// Where the library files of a kind live in the sandbox (the redirected system folders).
std::filesystem::path UserShared(const char* file)
{
    return std::filesystem::path(Utf8(RModule::GetDataPath_File_User_Shared(RString(file), false)));
}
std::filesystem::path AllUsersShared(const char* file)
{
    return std::filesystem::path(Utf8(RModule::GetDataPath_File_Global_Shared(RString(file))));
}

// A preset owner with one number, stored as "value"; counts its loads and what it was handed.
class RNumberOwner : public RPresetable {
public:
    bool AskNewPresetName(RXmlElement& element, RString& name, bool quiet) override
    {
        if (!RPresetable::AskNewPresetName(element, name, quiet) || decline)
            return false;
        RVariant v;
        v.SetInt32(value);
        element.SetAttribute("value", v);
        return true;
    }
    bool LoadPreset(RXmlElement& element) override
    {
        ++loads;
        handed = &element;
        markSet = (element.GetRoot()->GetFlags() & RXmlElement::kFlagPartialStore) != 0;
        shared0 = Utf8(element.GetAttributeText("SharedAttribute0"));
        shared1 = Utf8(element.GetAttributeText("SharedAttribute1"));
        shared2 = Utf8(element.GetAttributeText("SharedAttribute2"));
        if (fail)
            throw RException("Cannot load.");
        value = RXmlAttributes::ReadInt(element, "value", -1);
        return true;
    }
    int32_t value = 0, loads = 0;
    bool decline = false, fail = false, markSet = false;
    RXmlElement* handed = nullptr;
    std::string shared0, shared1, shared2;
};

RXmlElement* AddFolder(RXmlElement& parent, const char* name)
{
    auto* folder = new RXmlElement(RTextRef("Directory"), &parent);
    folder->SetAttribute("Name", RVariant()).SetString(RString(name));
    return folder;
}

RXmlElement* AddPreset(RXmlElement& parent, const char* name, int32_t value = 0)
{
    auto* preset = new RXmlElement(RTextRef("preset"), &parent);
    if (name)
        preset->SetAttribute("name", RVariant()).SetString(RString(name));
    RVariant v;
    v.SetInt32(value);
    preset->SetAttribute("value", v);
    return preset;
}

std::string Names(const RPresetList& list)
{
    std::string names;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        names += Utf8(list[i]->GetAttributeText("name")) + " ";
    return names;
}

std::string ReadBytes(const std::filesystem::path& path)
{
    return RTest::ReadWholeFile(path);
}

struct RXmlSwitchOn {
    RXmlSwitchOn() { SetRBXDisabled(true); }
    ~RXmlSwitchOn() { SetRBXDisabled(false); }
};

}  // namespace

// A kind's library is kind + ".presets" in the shared per-user folder, in the binary settings
// form; a missing one falls back to the old file and then to the all-users copy, read only.
TEST(RPresetLibraryTest, FileLocationsFallbacksAndTheBinaryForm)
{
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    EXPECT_EQ(Utf8(manager.GetLibraryFileName()), "RTest.presets");
    EXPECT_EQ(Utf8(manager.GetOldLibraryFileName()), "RTestpresets.xml");
    const std::filesystem::path file = UserShared("RTest.presets");
    const std::filesystem::path old = UserShared("RTestpresets.xml");
    const std::filesystem::path global = AllUsersShared("RTest.presets");
    EXPECT_EQ(manager.GetLibraryPath(false), Path(file));
    EXPECT_EQ(manager.GetLibraryPath(true), Path(global));

    // No file anywhere: an empty library, nothing written, and the next operation reads again.
    manager.UpdatePresetList();
    EXPECT_EQ(manager.GetLibrary().GetFirstChild(), nullptr);
    EXPECT_EQ(Utf8(manager.GetLibrary().GetName()), "RTestpresets");
    EXPECT_FALSE(std::filesystem::exists(file));

    // The all-users copy is read when there is no old file; then the old file wins.
    {
        RXmlElement library(RTextRef("RTestpresets"));
        AddPreset(library, "Global", 1);
        std::filesystem::create_directories(global.parent_path());
        library.SaveToFile(Path(global), false);
    }
    manager.UpdatePresetList();
    RPresetList list;
    RPresetManager::CollectPresets(manager.GetLibrary(), list, true);
    EXPECT_EQ(Names(list), "Global ");
    {
        RXmlElement library(RTextRef("RTestpresets"));
        AddPreset(library, "Old", 2);
        library.SaveXMLToFile(Path(old), false);
    }
    manager.UpdatePresetList();  // the stamp of a missing file never matches
    list.Resize(0);
    RPresetManager::CollectPresets(manager.GetLibrary(), list, true);
    EXPECT_EQ(Names(list), "Old ");
    EXPECT_FALSE(std::filesystem::exists(file));

    // The first save makes the file of its own: 00 52 42 58 and the stored form.
    manager.SaveLibrary();
    const std::string bytes = ReadBytes(file);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0RBX", 4));
    RXmlElement reread;
    reread.LoadFromFile(Path(file));
    RXmlElement* stored = reread.GetFirstChild();
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->FindAttribute("compressed"));
    EXPECT_EQ(stored->FindAttribute("value"), nullptr);

    // An explicit library file serves both paths and has no old file.
    RPresetManager explicitFile;
    explicitFile.SetTarget(&owner, "RTest", nullptr, Path(sandbox.Path("mine.presets")));
    EXPECT_EQ(explicitFile.GetLibraryPath(true), Path(sandbox.Path("mine.presets")));
    EXPECT_TRUE(explicitFile.GetOldLibraryPath().IsEmpty());
    explicitFile.UpdatePresetList();
    EXPECT_EQ(explicitFile.GetLibrary().GetFirstChild(), nullptr);
}

// A named open preset is converted on the first read and the file written back; python's zlib
// inflates the stored value (XML switch on) back to the whole original element, while "name",
// "info", "compressed", "Favourite" and "ExchangeIndex" 0 stay outside.
TEST(RPresetLibraryTest, ConversionToTheStoredFormMatchesPythonsZlib)
{
    R_REQUIRE_PYTHON("zlib", "xml.etree.ElementTree");
    RTest::RTestSandbox sandbox;
    RXmlSwitchOn xml;
    const std::filesystem::path file = UserShared("RTest.presets");
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file);
        out << "<RTestpresets>\n"
               "  <preset name=\"Warm pad\" info=\"soft attack\" Favourite=\"1\" ExchangeIndex=\"7\" "
               "value=\"5\">\n"
               "    <Curve points=\"3\"/>\n"
               "  </preset>\n"
               "  <preset/>\n"
               "  <preset name=\"Plain\" value=\"6\"/>\n"
               "</RTestpresets>\n";
    }
    const auto before = std::filesystem::last_write_time(file);
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    EXPECT_EQ(manager.LibraryReads, 1);
    EXPECT_NE(std::filesystem::last_write_time(file), before);  // written back

    const char* script = R"(
import sys, zlib, base64
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
presets = root.findall('preset')
print(len(presets))
outer = presets[0]
print(sorted(outer.attrib.items()))
text = (outer.text or '').strip()
assert text.startswith('$'), text
body = text[1:]
data = base64.b64decode(body + '=' * (-len(body) % 4), altchars=b'+-')
inner = ET.fromstring(zlib.decompress(data).decode('utf-8'))
print(inner.tag, sorted(inner.attrib.items()), [c.tag for c in inner], sorted(inner[0].attrib.items()))
)";
    const RTest::RToolResult result = RTest::RunPython(script, {file.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors << "\n" << ReadBytes(file);
    EXPECT_EQ(result.output,
              "2\n"
              "[('ExchangeIndex', '0'), ('Favourite', '1'), ('compressed', '1'), ('info', 'soft attack'), "
              "('name', 'Warm pad')]\n"
              "preset [('ExchangeIndex', '7'), ('Favourite', '1'), ('info', 'soft attack'), ('name', 'Warm "
              "pad'), ('value', '5')] ['Curve'] [('points', '3')]\n")
        << ReadBytes(file);
}

struct RNormalizeCase {
    const char* what;
    const char* library;  // XML of the library
    int32_t changes;
    const char* after;  // the library's elements after the pass: "name:form" in walk order
};

const RNormalizeCase kNormalizeCases[] = {
    {"exchange folders dissolve in order",
     "<L><Directory Name=\"ONLINE EXCHANGE\"><preset name=\"e\" compressed=\"1\"/>"
     "<Directory Name=\"A\"><preset name=\"a1\" compressed=\"1\"/><Directory Name=\"B\">"
     "<preset name=\"b1\" compressed=\"1\"/></Directory><preset name=\"a2\" compressed=\"1\"/></Directory>"
     "</Directory></L>",
     1, "ONLINE EXCHANGE/ e:s a1:s a2:s b1:s "},
    {"an empty unnamed preset disappears, later ones still convert",
     "<L><preset/><preset name=\"x\" v=\"1\"/><Directory Name=\"F\"><preset/><preset name=\"y\" v=\"2\"/>"
     "</Directory></L>",
     2, "x:s F/ y:s "},
    {"an unnamed preset with content stops the pass",
     "<L><preset name=\"x\" v=\"1\"/><preset v=\"2\"/><preset name=\"y\" v=\"3\"/></L>", 0, "x:s :o y:o "},
    {"stored presets stay as they are", "<L><preset name=\"x\" compressed=\"1\"/></L>", 0, "x:s "},
};

class RNormalizeTest : public testing::TestWithParam<RNormalizeCase> {};

TEST_P(RNormalizeTest, BringsTheLibraryIntoItsStoredForm)
{
    const RNormalizeCase& c = GetParam();
    RXmlElement root;
    RMemoryStream stream;
    stream.Write(c.library, int64_t(std::char_traits<char>::length(c.library)));
    stream.Seek(0, 0);
    root.Load(stream);
    EXPECT_EQ(RPresetManager::NormalizeLibrary(root), c.changes);
    std::string after;
    RXmlTreeIterator walk;
    walk.Start(&root);
    while (walk.Next()) {
        RXmlElement& e = *walk.GetCurrent();
        if (&e == &root)
            continue;
        if (e.GetName() == RString("Directory"))
            after += Utf8(e.GetAttributeText("Name")) + "/ ";
        else if (e.GetName() == RString("preset"))
            after += Utf8(e.GetAttributeText("name")) + (e.FindAttribute("compressed") ? ":s " : ":o ");
    }
    EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, RNormalizeTest, testing::ValuesIn(kNormalizeCases));

// A second manager of the kind re-reads the file only after its size or last-write second
// changed; a manager never re-reads its own save.
TEST(RPresetLibraryTest, TheStampKeepsUnchangedFilesFromBeingReadAgain)
{
    RTest::RTestSandbox sandbox;
    RNumberOwner owner;
    RPresetManager first, second;
    first.SetTarget(&owner, "RTest", nullptr, RString());
    second.SetTarget(&owner, "RTest", nullptr, RString());
    first.UpdatePresetList();
    AddPreset(first.GetLibrary(), "One", 1);
    first.SaveLibrary();
    const int32_t firstReads = first.LibraryReads;
    first.UpdatePresetList();
    EXPECT_EQ(first.LibraryReads, firstReads);

    second.UpdatePresetList();
    EXPECT_EQ(second.LibraryReads, 1);
    second.UpdatePresetList();
    second.UpdatePresetList();
    EXPECT_EQ(second.LibraryReads, 1);

    // The first manager adds a preset: the size changes and the second reads once more.
    AddPreset(first.GetLibrary(), "Two", 2);
    first.SaveLibrary();
    second.UpdatePresetList();
    EXPECT_EQ(second.LibraryReads, 2);
    RPresetList list;
    RPresetManager::CollectPresets(second.GetLibrary(), list, true);
    EXPECT_EQ(Names(list), "One Two ");

    // Same size, another second: read again. Same size within the same second: not noticed.
    const std::filesystem::path file = UserShared("RTest.presets");
    const auto written = std::filesystem::last_write_time(file);
    std::filesystem::last_write_time(file, written + std::chrono::seconds(5));
    second.UpdatePresetList();
    EXPECT_EQ(second.LibraryReads, 3);
    std::string bytes = ReadBytes(file);
    const auto stamp = std::filesystem::last_write_time(file);
    std::ofstream(file, std::ios::binary) << bytes;
    std::filesystem::last_write_time(file, stamp);
    second.UpdatePresetList();
    EXPECT_EQ(second.LibraryReads, 3);
}

// A damaged or crafted library file (cut short, empty, random, flipped) gives a clear RException
// that names it and its copy, once, and the copy holds the damaged bytes at once. From then on
// the kind works on an empty library without reading the file again, and the first save writes
// it anew; a later manager reads what was saved.
TEST(RPresetLibraryTest, AnUnreadableFileIsKeptAsideOnceAndSavesThenWork)
{
    RTest::RTestSandbox sandbox;
    RNumberOwner owner;
    const std::filesystem::path file = UserShared("RTest.presets");
    const std::filesystem::path kept(file.string() + ".unreadable");
    std::string good;
    {
        RPresetManager writer;
        writer.SetTarget(&owner, "RTest", nullptr, RString());
        writer.UpdatePresetList();
        for (int32_t i = 0; i < 40; ++i)
            AddPreset(writer.GetLibrary(), ("P" + std::to_string(i)).c_str(), i);
        writer.SaveLibrary();
        good = ReadBytes(file);
    }
    ASSERT_GT(good.size(), 64u);
    std::string flipped = good;
    flipped[4] = char(flipped[4] ^ 0x5A);
    std::mt19937 random(176);
    std::string noise(3000, '\0');
    for (char& c : noise)
        c = char(random());
    const std::string damaged[] = {good.substr(0, good.size() / 2),
                                   std::string(),
                                   noise,
                                   flipped,
                                   std::string("\0RBX\x7f\x7f\x7f", 7),
                                   std::string("<RTestpresets><preset name=\"x\"")};
    for (size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(i);
        std::filesystem::remove(kept);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged[i];
        RPresetManager manager;
        manager.SetTarget(&owner, "RTest", nullptr, RString());
        std::string message = "(nothing raised)";
        try {
            manager.UpdatePresetList();
        } catch (const RException& e) {
            message = Utf8(e.GetMessage());
        }
        EXPECT_EQ(message.rfind("The preset library \"" + file.string() + "\" could not be read: ", 0), 0u)
            << message;
        EXPECT_NE(message.find(" It is kept as \"" + kept.string() + "\" before presets are saved over it."),
                  std::string::npos)
            << message;
        EXPECT_EQ(ReadBytes(kept), damaged[i]);
        EXPECT_EQ(manager.GetLibrary().GetFirstChild(), nullptr);

        // Reported once: the operations that follow work on the empty library.
        const int32_t reads = manager.LibraryReads;
        EXPECT_NO_THROW(manager.UpdatePresetList());
        EXPECT_FALSE(manager.StepPreset(nullptr, 1));
        EXPECT_EQ(manager.LibraryReads, reads);
        EXPECT_EQ(owner.loads, 0);
        AddPreset(manager.GetLibrary(), "New", 1);
        manager.SaveLibrary();
        EXPECT_EQ(ReadBytes(kept), damaged[i]);
        RPresetManager later;
        later.SetTarget(&owner, "RTest", nullptr, RString());
        later.UpdatePresetList();
        EXPECT_EQ(later.GetLibrary().GetSubItemCount(), 1);
    }
}

// A library file past what a library holds is refused as soon as the read gets there (one that
// is longer, before it is read; zlib data of python's, once it inflated that far), as any file
// that cannot be read: reported, kept aside, and the kind works on an empty library. A preset
// whose settings inflate past what a preset holds is refused before its owner sees it.
TEST(RPresetLibraryTest, LibrariesAndPresetsPastTheirBoundAreRefusedAsSoonAsTheyGetThere)
{
    R_REQUIRE_PYTHON("zlib");
    RTest::RTestSandbox sandbox;
    RNumberOwner owner;
    const std::filesystem::path file = UserShared("RTest.presets");
    std::filesystem::create_directories(file.parent_path());
    const RTest::RToolResult zeros =
        RTest::RunPython("import sys, zlib\nsys.stdout.buffer.write(zlib.compress(bytes(128 << 20), 9))");
    ASSERT_EQ(zeros.exitCode, 0) << zeros.errors;
    const std::string bound = std::to_string(kMaxPresetLibraryBytes);
    for (const bool inflated : {true, false}) {
        SCOPED_TRACE(inflated ? "inflated" : "long");
        std::filesystem::remove(file.string() + ".unreadable");
        if (inflated) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << zeros.output;
        } else {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << "<RTestpresets/>";
            std::filesystem::resize_file(file, uintmax_t(kMaxPresetLibraryBytes) + 1);
        }
        RPresetManager manager;
        manager.SetTarget(&owner, "RTest", nullptr, RString());
        std::string message = "(nothing raised)";
        try {
            manager.UpdatePresetList();
        } catch (const RException& e) {
            message = Utf8(e.GetMessage());
        }
        const std::string why =
            inflated ? "The file \"" + file.string() + "\" inflates to more than the " + bound +
                           " bytes a preset library holds."
                     : "The file \"" + file.string() + "\" is " + std::to_string(kMaxPresetLibraryBytes + 1) +
                           " bytes long, more than the " + bound + " bytes a preset library holds.";
        EXPECT_NE(message.find("could not be read: " + why), std::string::npos) << message;
        EXPECT_TRUE(std::filesystem::exists(file.string() + ".unreadable"));
        EXPECT_EQ(manager.GetLibrary().GetFirstChild(), nullptr);
    }
    std::filesystem::remove(file);

    RPresetManager manager;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    RXmlElement* good = AddPreset(manager.GetLibrary(), "Good", 3);
    RXmlElement* bomb = AddPreset(manager.GetLibrary(), "Bomb");
    RPresetManager::NormalizeLibrary(manager.GetLibrary());
    const RTest::RToolResult preset =
        RTest::RunPython("import sys, zlib\nsys.stdout.buffer.write(zlib.compress(bytes(64 << 20), 9))");
    ASSERT_EQ(preset.exitCode, 0) << preset.errors;
    bomb->GetValue().SetStoredBytes(preset.output.data(), int64_t(preset.output.size()), true);
    try {
        manager.LoadPreset(*bomb, nullptr);
        ADD_FAILURE() << "loaded";
    } catch (const RException& e) {
        EXPECT_EQ(Utf8(e.GetMessage()), "The preset \"Bomb\" inflates to more than the " +
                                            std::to_string(kMaxPresetBytes) + " bytes a preset holds.");
    }
    EXPECT_EQ(owner.loads, 0);
    EXPECT_TRUE(manager.LoadPreset(*good, nullptr));
    EXPECT_EQ(owner.value, 3);
}

// A preset that holds a number that is not a number, as a double or a float at any depth or as a
// text, is refused before its owner sees it: by a load, and by a step onto it, which keeps the
// current preset. Names and words that begin with "nan" are texts and load.
TEST(RPresetLibraryTest, APresetHoldingNaNIsRefusedBeforeItsOwnerSeesIt)
{
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    RXmlElement& root = manager.GetLibrary();
    struct RCase {
        const char* name;
        std::function<void(RXmlElement&)> craft;
        const char* refusedValue;  // null: it loads
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto text = [](RXmlElement& e, const char* key, const char* value) {
        e.SetAttribute(key, RVariant()).SetString(RString(value));
    };
    const RCase cases[] = {
        {"double", [&](RXmlElement& p) { p.SetAttribute("level", RVariant()).SetDouble(nan); }, "level"},
        {"float", [&](RXmlElement& p) { p.SetAttribute("level", RVariant()).SetFloat(float(nan)); }, "level"},
        {"text", [&](RXmlElement& p) { text(p, "level", "nan"); }, "level"},
        {"signed text", [&](RXmlElement& p) { text(p, "level", " -NaN(7)"); }, "level"},
        {"text before a digit", [&](RXmlElement& p) { text(p, "level", "nan5"); }, "level"},
        {"a child's double value",
         [&](RXmlElement& p) { (new RXmlElement(RTextRef("point"), &p))->GetValue().SetDouble(nan); },
         "point"},
        {"a child's text", [&](RXmlElement& p) { text(*new RXmlElement(RTextRef("point"), &p), "y", "NAN"); },
         "y"},
        {"words", [&](RXmlElement& p) { text(p, "sample", "nano.wav"), text(p, "mood", "Nanny"); }, nullptr},
        {"information", [&](RXmlElement& p) { text(p, "info", "nan"); }, nullptr},
    };
    std::vector<RXmlElement*> presets;
    AddPreset(root, "First", 1);
    for (const RCase& c : cases) {
        RXmlElement* preset = AddPreset(root, c.name, 7);
        c.craft(*preset);
        presets.push_back(preset);
    }
    RXmlElement* named = AddPreset(root, "NaN", 8);
    RPresetManager::NormalizeLibrary(root);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        for (const bool stored : {true, false}) {
            SCOPED_TRACE(stored ? "stored" : "open");
            RXmlElement open(RTextRef("preset"));
            if (!stored)
                RPresetManager::ReadPresetContent(*presets[i], open);
            RXmlElement& preset = stored ? *presets[i] : open;
            owner.value = 0;
            const int32_t loads = owner.loads;
            if (!cases[i].refusedValue) {
                EXPECT_TRUE(manager.LoadPreset(preset, nullptr));
                EXPECT_EQ(owner.value, 7);
                continue;
            }
            try {
                manager.LoadPreset(preset, nullptr);
                ADD_FAILURE() << "loaded";
            } catch (const RException& e) {
                EXPECT_EQ(Utf8(e.GetMessage()), std::string("The preset cannot be loaded: its value \"") +
                                                    cases[i].refusedValue + "\" is not a number.");
            }
            EXPECT_EQ(owner.loads, loads);
            EXPECT_EQ(owner.value, 0);
        }
    }
    EXPECT_TRUE(manager.LoadPreset(*named, nullptr));
    EXPECT_EQ(owner.value, 8);

    // A step from "First" onto the double's preset raises and keeps "First" current.
    manager.SaveLibrary();
    manager.CurrentPresetId = RString("First");
    EXPECT_THROW(manager.StepPreset(nullptr, 1), RException);
    EXPECT_EQ(Utf8(manager.CurrentPresetId), "First");
    EXPECT_EQ(owner.value, 8);
}

// The library's saves: a write-protected file stays, and the file is never written through a
// link out of its data folder; a link inside it is written through, one to nothing replaced.
TEST(RPresetLibraryTest, SavesKeepWriteProtectedLibrariesAndStayInTheDataFolder)
{
    RTest::RTestSandbox sandbox;
    RNumberOwner owner;
    const std::filesystem::path file = UserShared("RTest.presets");
    RPresetManager manager;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    AddPreset(manager.GetLibrary(), "Kept");
    manager.SaveLibrary();
    RTest::ExpectWriteProtectedFileKept(file, [&] {
        AddPreset(manager.GetLibrary(), "More");
        manager.SaveLibrary();
    });

    const std::string outside = sandbox.WriteFile("outside/library", "keep").string();
    const std::filesystem::path folder = file.parent_path();
    std::filesystem::remove(file);
    std::filesystem::create_symlink(outside, file);
    std::string message;
    try {
        manager.SaveLibrary();
    } catch (const RException& e) {
        message = Utf8(e.GetMessage());
    }
    EXPECT_EQ(message,
              "File \"" + file.string() + "\" was not saved: it leads through a symbolic link to \"" +
                  std::filesystem::canonical(outside).string() + "\", outside \"" + folder.string() + "\".");
    EXPECT_EQ(ReadBytes(outside), "keep");

    std::filesystem::create_directories(folder / "Sub");
    std::ofstream(folder / "Sub/Real.presets") << "x";
    std::filesystem::remove(file);
    std::filesystem::create_symlink("Sub/Real.presets", file);
    manager.SaveLibrary();
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_NE(ReadBytes(folder / "Sub/Real.presets"), "x");
    std::filesystem::remove(file);
    std::filesystem::create_symlink("Sub/Gone.presets", file);
    manager.SaveLibrary();
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_FALSE(std::filesystem::exists(folder / "Sub/Gone.presets"));
}

// A library's first use removes the temporary files that savers which died left beside it.
TEST(RPresetLibraryTest, FirstUseRemovesTheTemporaryFilesOfDeadSavers)
{
    RTest::RTestSandbox sandbox;
    RNumberOwner owner;
    const std::filesystem::path file = UserShared("RTest.presets");
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::filesystem::path dead =
        file.parent_path() / (".RTest.presets.tmp" + std::to_string(child) + "-abcdEFGH");
    const std::filesystem::path living =
        file.parent_path() / (".RTest.presets.tmp" + std::to_string(::getppid()) + "-abcdEFGH");
    std::ofstream(dead) << "a save killed mid-way";
    std::ofstream(living) << "a save going on";
    RPresetManager manager;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(living));
}

// Preset IDs: folder names and the preset's own joined by "~"; "~" and a position for unnamed
// presets. The randomizer's top-level folders stay out of the ordinary list while the preset
// tools are off.
TEST(RPresetLibraryTest, PresetIdsAndTheOrdinaryList)
{
    RXmlElement root(RTextRef("RTestpresets"));
    AddPreset(root, "Init");
    RXmlElement* synth = AddFolder(root, "Synth");
    RXmlElement* pads = AddFolder(*synth, "Pads");
    RXmlElement* soft = AddPreset(*pads, "Soft");
    AddPreset(*AddFolder(root, "beta"), "B1");
    AddPreset(*AddFolder(root, "Alpha"), "A1");
    RXmlElement* randomizer = AddFolder(root, "Randomizer");
    AddPreset(*randomizer, "R1");
    AddPreset(*AddFolder(root, "Randomizer Multi"), "RM1");
    AddPreset(*AddFolder(*synth, "Randomizer"), "Deep");  // not top-level: an ordinary folder
    RXmlElement* unnamed = AddPreset(root, nullptr);

    RPresetList ordinary;
    RPresetManager::CollectPresets(root, ordinary, true);
    EXPECT_EQ(Names(ordinary), "Init  A1 B1 Soft Deep ");
    RPresetList all;
    RPresetManager::CollectPresets(root, all, false);
    EXPECT_EQ(Names(all), "Init  A1 B1 R1 RM1 Soft Deep ");
    EXPECT_EQ(Utf8(RPresetManager::GetPresetID(*soft, ordinary)), "Synth~Pads~Soft");
    EXPECT_EQ(Utf8(RPresetManager::GetPresetID(*unnamed, ordinary)), "~1");
    EXPECT_EQ(Utf8(RPresetManager::GetPresetID(*randomizer->GetFirstChild(), ordinary)), "Randomizer~R1");

    struct IdCase {
        const char* id;
        int32_t index;
    } cases[] = {{"Synth~Pads~Soft", 4},
                 {"synth~pads~SOFT", 4},
                 {"Init", 0},
                 {"~", -1},
                 {"~1", 1},
                 {"~-1", -1},
                 {"~7", -1},
                 {"~12", -1},
                 {"", -1},
                 {"Randomizer~R1", -1},
                 {"Synth~Nope~Soft", -1},
                 {"~x", -1}};
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(RPresetManager::FindPresetIndex(root, ordinary, RString(c.id)), c.index);
    }
    PresetToolsEnabled = true;
    RPresetList tools;
    RPresetManager::CollectPresets(root, tools, true);
    PresetToolsEnabled = false;
    EXPECT_EQ(Names(tools), Names(all));
}

// Every preset gets an ID of its own that leads back to it, whatever its and its folders' names
// hold: '~', a backslash, an empty name, the list-place form "~0" or a name twice in a folder.
// IDs stored before the escaping (an empty folder as "~B") still resolve.
TEST(RPresetLibraryTest, PresetIdsAreUnambiguousForEveryName)
{
    RXmlElement root(RTextRef("RTestpresets"));
    AddPreset(root, "A");
    AddPreset(*AddFolder(root, ""), "B");
    AddPreset(root, "~0");
    AddPreset(*AddFolder(root, "x~y"), "p~q");
    AddPreset(root, "a\\b\\");
    AddPreset(root, "Dup");
    AddPreset(root, "dup");
    AddPreset(*AddFolder(root, "F"), "");
    AddPreset(*AddFolder(root, "F"), "G");  // a second folder of the same name
    RPresetList list;
    RPresetManager::CollectPresets(root, list, false);

    std::vector<std::string> ids;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const RString id = RPresetManager::GetPresetID(*list[i], list);
        SCOPED_TRACE(Utf8(id));
        EXPECT_EQ(RPresetManager::FindPresetIndex(root, list, id), i);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), Utf8(id)), 0);
        ids.push_back(Utf8(id));
    }
    for (const char* id :
         {"\\_~B", "\\~0", "x\\~y~p\\~q", "a\\\\b\\\\", "Dup", "dup\\#2", "F~\\_", "F\\#2~G"})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), std::string(id)), 1) << id;

    struct IdCase {
        const char* id;
        const char* name;
    } cases[] = {{"~B", "B"},          {"~0", "A"},          {"~1", "~0"},     {"\\~0", "~0"},
                 {"x~y~p~q", nullptr}, {"Dup\\#3", nullptr}, {"~0x", nullptr}, {"F~G", nullptr}};
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.id);
        const int32_t index = RPresetManager::FindPresetIndex(root, list, RString(c.id));
        const std::string found = index >= 0 ? Utf8(list[index]->GetAttributeText("name")) : "-";
        EXPECT_EQ(found, c.name ? c.name : "-");
    }
}

// Stepping onto a preset in a folder without a name and saving writes that preset, never the
// one at the first place of the list.
TEST(RPresetLibraryTest, SavingAfterStepsWritesTheCurrentPresetOnly)
{
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    AddPreset(manager.GetLibrary(), "A", 123);
    AddPreset(*AddFolder(manager.GetLibrary(), ""), "B", 5);
    manager.SaveLibrary();

    EXPECT_TRUE(manager.StepPreset(nullptr, 1));
    EXPECT_EQ(owner.value, 123);
    EXPECT_TRUE(manager.StepPreset(nullptr, 1));
    EXPECT_EQ(owner.value, 5);
    owner.value = 77;
    EXPECT_TRUE(manager.SavePreset(nullptr));

    RPresetList list;
    RPresetManager::CollectPresets(manager.GetLibrary(), list, false);
    ASSERT_EQ(Names(list), "A B ");
    EXPECT_TRUE(manager.LoadPreset(*list[0], nullptr));
    EXPECT_EQ(owner.value, 123);
    EXPECT_TRUE(manager.LoadPreset(*list[1], nullptr));
    EXPECT_EQ(owner.value, 77);
}

// Loading a compressed preset hands over a fresh tree with the shared attributes; an open one
// is the library's own element. The preset mark is set for the call and cleared after.
TEST(RPresetLibraryTest, LoadPresetHandsOverTheRightTreeWithItsSharedAttributes)
{
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    RXmlElement& root = manager.GetLibrary();
    RXmlElement* folder = AddFolder(root, "F");
    folder->SetAttribute("SharedAttribute0", RVariant()).SetString(RString("folder0"));
    folder->SetAttribute("SharedAttribute1", RVariant()).SetString(RString("folder1"));
    folder->SetAttribute("SharedAttribute2", RVariant()).SetString(RString("folder2"));
    RXmlElement* packed = AddPreset(*folder, "Packed", 3);
    RXmlElement* open = AddPreset(root, nullptr, 4);  // stays open: unnamed
    RPresetManager::NormalizeLibrary(root);
    ASSERT_TRUE(packed->FindAttribute("compressed"));
    packed->SetAttribute("SharedAttribute1", RVariant()).SetString(RString("own1"));

    EXPECT_TRUE(manager.LoadPreset(*packed, nullptr));
    EXPECT_EQ(owner.value, 3);
    EXPECT_NE(owner.handed, packed);
    EXPECT_TRUE(owner.markSet);
    EXPECT_EQ(owner.shared0, "folder0");
    EXPECT_EQ(owner.shared1, "own1");
    EXPECT_EQ(owner.shared2, "folder2");

    EXPECT_TRUE(manager.LoadPreset(*open, nullptr));
    EXPECT_EQ(owner.handed, open);
    EXPECT_TRUE(owner.markSet);
    EXPECT_EQ(root.GetFlags() & RXmlElement::kFlagPartialStore, 0);
    EXPECT_EQ(owner.shared0, "");

    // A gap stops the copy: 0 and 2 without 1 copies only 0.
    RXmlElement gap(RTextRef("preset"));
    gap.SetAttribute("SharedAttribute0", RVariant()).SetString(RString("a"));
    gap.SetAttribute("SharedAttribute2", RVariant()).SetString(RString("c"));
    RXmlElement copied;
    RPresetManager::CopySharedAttributes(gap, copied);
    EXPECT_EQ(copied.GetAttributeCount(), 1);

    // An owner that fails: false, no event; a stored value that cannot be inflated raises.
    owner.fail = true;
    EXPECT_FALSE(manager.LoadPreset(*packed, nullptr));
    owner.fail = false;
    RXmlElement* broken = AddPreset(root, "Broken");
    broken->SetAttribute("compressed", RVariant()).SetBool(true);
    broken->SetValueData("not zlib at all", 15, false);
    EXPECT_THROW(manager.LoadPreset(*broken, nullptr), RException);

    RXmlElement content;
    EXPECT_THROW(manager.ReadTopLevelPresetContent(5, content), RException);
}

// Stepping wraps at both ends; "Previous" without a current preset lands on size - 2; random
// choice matches a model of the shared generator and avoids the current preset.
TEST(RPresetLibraryTest, StepAndRandomChoice)
{
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    for (int32_t v = 1; v <= 4; ++v)
        AddPreset(manager.GetLibrary(), ("P" + std::to_string(v)).c_str(), v);
    AddPreset(*AddFolder(manager.GetLibrary(), "Randomizer"), "Hidden", 99);
    manager.SaveLibrary();

    struct Step {
        int32_t step;
        int32_t value;
    } steps[] = {{-1, 3}, {1, 4}, {1, 1}, {-1, 4}, {-1, 3}};
    for (const Step& s : steps) {
        EXPECT_TRUE(manager.StepPreset(nullptr, s.step));
        EXPECT_EQ(owner.value, s.value);
    }
    EXPECT_EQ(Utf8(manager.CurrentPresetId), "P3");
    EXPECT_EQ(Utf8(manager.CurrentPresetName), "P3");
    manager.CurrentPresetId = RString("Randomizer~Hidden");  // not in the ordinary list
    EXPECT_TRUE(manager.StepPreset(nullptr, 1));
    EXPECT_EQ(owner.value, 1);

    // A python-free model of the generator: s = s * 25214903917 + 11 mod 2^48, bits 16..47.
    RRandom48::SetSeed(987654321);
    uint64_t seed = 987654321;
    manager.CurrentPresetId = RString("P1");
    int32_t expected = 0;
    for (int32_t draw = 0; draw < 10; ++draw) {
        seed = RRandom48::Step(seed);
        expected = int32_t(uint32_t(seed >> 16) % 4u);
        if (expected != 0)
            break;
    }
    EXPECT_TRUE(manager.LoadRandomPreset(nullptr));
    EXPECT_EQ(owner.value, expected + 1);

    // The only preset is the current one: ten draws, and it is loaded again.
    RPresetManager single;
    single.SetTarget(&owner, "RSingle", nullptr, RString());
    single.UpdatePresetList();
    AddPreset(single.GetLibrary(), "Only", 7);
    single.SaveLibrary();
    single.CurrentPresetId = RString("Only");
    RRandom48::SetSeed(5);
    EXPECT_TRUE(single.LoadRandomPreset(nullptr));
    EXPECT_EQ(owner.value, 7);
    uint64_t tenth = 5;
    for (int i = 0; i < 10; ++i)
        tenth = RRandom48::Step(tenth);
    EXPECT_EQ(RRandom48::GetSeed(), tenth);

    // An empty library answers false and leaves the owner alone.
    RPresetManager empty;
    empty.SetTarget(&owner, "REmpty", nullptr, RString());
    const int32_t loads = owner.loads;
    EXPECT_FALSE(empty.StepPreset(nullptr, 1));
    EXPECT_FALSE(empty.LoadRandomPreset(nullptr));
    EXPECT_EQ(owner.loads, loads);
}

// Random choices over a python model of the generator with a fixed shared seed.
TEST(RPresetLibraryTest, RandomChoicesMatchAPythonModelOfTheGenerator)
{
    R_REQUIRE_PYTHON("sys");
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    manager.UpdatePresetList();
    for (int32_t v = 0; v < 7; ++v)
        AddPreset(manager.GetLibrary(), ("P" + std::to_string(v)).c_str(), v);
    manager.SaveLibrary();
    RRandom48::SetSeed(0x123456789ABull);
    std::string chosen;
    for (int i = 0; i < 20; ++i) {
        manager.LoadRandomPreset(nullptr);
        chosen += std::to_string(owner.value) + " ";
    }
    const char* script = R"(
s = 0x123456789AB
current = None
out = []
for _ in range(20):
    for _ in range(10):
        s = (s * 25214903917 + 11) % (1 << 48)
        pos = (s >> 16) % 7
        if pos != current:
            break
    current = pos
    out.append(str(pos))
print(' '.join(out) + ' ')
)";
    const RTest::RToolResult result = RTest::RunPython(script);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(chosen + "\n", result.output);
}

// Word lists: the line after the one a drawn byte lies in; an empty list raises instead of
// dividing by zero.
TEST(RPresetLibraryTest, RandomWordsAndNames)
{
    RTest::RTestSandbox sandbox;
    const std::filesystem::path list1 = UserShared("WORDLIST1.txt");
    const std::filesystem::path list2 = UserShared("WORDLIST2.txt");
    std::filesystem::create_directories(list1.parent_path());
    std::ofstream(list1, std::ios::binary) << "alpha\nbeta\ngamma\n";
    // Draws landing at each byte: positions 0-5 (alpha and its line end) give beta, 6-10 gamma,
    // 11-16 (gamma's line) raise.
    const std::string text = "alpha\nbeta\ngamma\n";
    for (uint64_t position = 0; position < text.size(); ++position) {
        SCOPED_TRACE(position);
        // Find a seed whose next draw is `position` modulo the size.
        uint64_t seed = 0;
        while ((uint32_t(RRandom48::Step(seed) >> 16) % text.size()) != position)
            ++seed;
        RRandom48::SetSeed(seed);
        if (position <= 5)
            EXPECT_EQ(Utf8(RPresetManager::RandomWordFromList(1)), "beta");
        else if (position <= 10)
            EXPECT_EQ(Utf8(RPresetManager::RandomWordFromList(1)), "gamma");
        else
            EXPECT_THROW(RPresetManager::RandomWordFromList(1), RException);
    }
    std::ofstream(list1, std::ios::binary | std::ios::trunc) << "";
    try {
        RPresetManager::RandomWordFromList(1);
        ADD_FAILURE() << "an empty list drew a word";
    } catch (const RException& e) {
        EXPECT_EQ(Utf8(e.GetMessage()), "Could not load a line from stream.");
    }
    EXPECT_THROW(RPresetManager::RandomWordFromList(3), RException);  // no such list

    // NEON (list 1) and Glow Stick (list 2) make "Neon glow stick".
    std::ofstream(list1, std::ios::binary | std::ios::trunc) << "x\nNEON\n";
    std::ofstream(list2, std::ios::binary | std::ios::trunc) << "y\n  Glow Stick \n";
    RRandom48::SetSeed(0);
    RPresetManager manager;
    // Both lists have their word after a first line of two bytes: any draw below 2 picks it.
    uint64_t seed = 0;
    for (;; ++seed) {
        const uint64_t a = RRandom48::Step(seed), b = RRandom48::Step(a);
        if ((uint32_t(a >> 16) % 16u) < 2 && (uint32_t(b >> 16) % 7u) < 2)
            break;
    }
    RRandom48::SetSeed(seed);
    EXPECT_EQ(Utf8(manager.RandomPresetName()), "Neon glow stick");
}

// Preset names are records of the library, never paths: a name that climbs folders creates no
// file and resolves as an ordinary top-level preset.
TEST(RPresetLibraryTest, PresetNamesNeverBecomePaths)
{
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "RTest", nullptr, RString());
    for (const char* name : {"../../escape", "/tmp/cadmira-preset-escape", "a~b"})
        manager.CreatePreset(nullptr, RString(name));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.Root()))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"RTest.presets"});
    EXPECT_FALSE(std::filesystem::exists("/tmp/cadmira-preset-escape"));
    RPresetList list;
    RPresetManager::CollectPresets(manager.GetLibrary(), list, true);
    EXPECT_EQ(RPresetManager::FindPresetIndex(manager.GetLibrary(), list, RString("../../escape")), 0);
    // "~" separates folders in an ID: a name holding one does not resolve, and harms nothing.
    EXPECT_EQ(RPresetManager::FindPresetIndex(manager.GetLibrary(), list, RString("a~b")), -1);
}
