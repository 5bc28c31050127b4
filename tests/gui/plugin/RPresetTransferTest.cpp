// Backup and restore of every preset library (the archive read back by python on its own), the
// restore's path checks, and export and import of preset folders.

#include "gui/plugin/RPresetTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RVariant.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetTreeText.h"
#include "io/RFileStream.h"
#include "io/RLargeResourceLibrary.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

namespace fs = std::filesystem;

RString PathText(const fs::path& path)
{
    return RString(path.string().c_str());
}

using RPresetTest::Tree;
using RPresetTest::Xml;

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

// A library file in the stored form of the preset manager (compressed binary tree).
std::string LibraryBytes(const std::string& xml)
{
    RTest::RTestSandbox scratch;
    const RString path = PathText(scratch.Path("library.presets"));
    Tree(xml)->SaveToFile(path, true);
    return scratch.ReadFile("library.presets");
}

std::string LoadedXml(const fs::path& path)
{
    RXmlElement tree;
    tree.LoadFromFile(PathText(path));
    return Xml(tree);
}

std::string Message(const std::function<void()>& body)
{
    try {
        body();
    } catch (const RException& e) {
        return Utf8(e.GetMessage());
    }
    return "(nothing raised)";
}

// An independent reader of the archive: the 28-byte trailer (MD5 of the definition, its stored
// size, the flags), the definition inflated twice and its binary tree walked by the format's
// own rules, then every "file" entry inflated from "filestart" and compared with the file below
// the data folder. Prints the root's name and the paths.
const char* kReadBackup = R"(
import hashlib, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
folder = sys.argv[2]
digest, size, flags = struct.unpack('<16sqi', data[-28:])
assert flags == 3, flags
stored = data[len(data) - 28 - size:len(data) - 28]
definition = zlib.decompress(stored)
assert hashlib.md5(definition).digest() == digest, 'digest'
body = zlib.decompress(definition)
assert body[:4] == b'\x00RBX', 'form'
pos = 4
def name():
    global pos
    end = body.index(b'\x00', pos)
    text = body[pos:end].decode('utf-8')
    pos = end + 1
    return text
def value():
    global pos
    tag = chr(body[pos]); pos += 1
    sizes = {'1': 'b', '2': 'h', '4': 'i', '8': 'q'}
    if tag in sizes:
        fmt = '<' + sizes[tag]
        v = struct.unpack_from(fmt, body, pos)[0]; pos += struct.calcsize(fmt); return v
    if tag == 'f':
        v = struct.unpack_from('<f', body, pos)[0]; pos += 4; return v
    if tag == 'd':
        v = struct.unpack_from('<d', body, pos)[0]; pos += 8; return v
    if tag == 's':
        end = body.index(b'\x00', pos); v = body[pos:end].decode('latin-1'); pos = end + 1; return v
    if tag == 'u':
        n = struct.unpack_from('<i', body, pos)[0]; pos += 4
        v = body[pos:pos + n].decode('utf-8'); pos += n; return v
    if tag in 'bz':
        n = struct.unpack_from('<i', body, pos)[0]; pos += 4 + n; return None
    if tag in 'BZ':
        n = struct.unpack_from('<q', body, pos)[0]; pos += 8 + n; return None
    raise SystemExit('tag ' + tag)
stack, root = [], None
while True:
    c = chr(body[pos]); pos += 1
    if c == 'X':
        element = {'name': name(), 'attrs': {}, 'children': []}
        if stack: stack[-1]['children'].append(element)
        else: root = element
        stack.append(element)
    elif c == 'A':
        key = name(); stack[-1]['attrs'][key] = value()
    elif c == 'V':
        value()
    elif c == '/':
        stack.pop()
    elif c == '~':
        break
    else:
        raise SystemExit('command ' + c)
print(root['name'])
for f in root['children']:
    assert f['name'] == 'file'
    a = f['attrs']
    start, count = a['filestart'], a['filesize']
    got = zlib.decompressobj().decompress(data[start:], count)
    assert got == open(folder + '/' + a['path'], 'rb').read(), a['path']
    print(a['path'])
)";

struct PresetBackupTest : testing::Test {
    PresetBackupTest() { fs::create_directories(Data()); }
    fs::path Data() const { return sandbox.Path("data/Parvane"); }
    RString DataText() const { return PathText(Data()); }
    RString Archive() const { return PathText(sandbox.Path("all.presetbackup")); }
    void Write(const std::string& relative, const std::string& bytes) const
    {
        sandbox.WriteFile("data/Parvane/" + relative, bytes);
    }
    std::string Read(const std::string& relative) const
    {
        return sandbox.ReadFile("data/Parvane/" + relative);
    }
    bool Exists(const std::string& relative) const { return fs::exists(Data() / relative); }

    RTest::RTestSandbox sandbox;
};

}  // namespace

TEST(PresetBackupPaths, OnlyPlainRelativeLibraryPathsAreRestored)
{
    const struct {
        const char* path;
        bool safe;
    } cases[] = {{"Reverb.presets", true},
                 {"Product/Sub/Env.PRESETS", true},
                 {"Oldpresets.xml", true},
                 {"PRESETBACKUP/a.presets", true},
                 {"../escape.presets", false},
                 {"a/../../b.presets", false},
                 {"/etc/abs.presets", false},
                 {"a\\b.presets", false},
                 {"C:x.presets", false},
                 {"a//b.presets", false},
                 {"./a.presets", false},
                 {"notes.txt", false},
                 {"", false},
                 {"folder/", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsSafePresetBackupPath(RString(c.path)), c.safe) << c.path;
}

// Every "*.presets" below the data folder, the safety copies included, goes into the archive,
// which an outside reader takes apart.
TEST_F(PresetBackupTest, BackupHoldsEveryLibraryAndPythonReadsIt)
{
    Write("Reverb.presets", LibraryBytes(R"(<Directory><preset name="Hall"/></Directory>)"));
    Write("Product/Sub/Env.Presets", std::string("\x00\x01\x02 raw bytes \xff", 16));
    Write("PRESETBACKUP/Reverb.presets", "safety copy");
    Write("notes.txt", "not a library");
    const RStringArray paths = WritePresetBackup(DataText(), Archive());
    ASSERT_EQ(paths.GetCount(), 3);
    EXPECT_EQ(
        Utf8(BackupReportText(paths)).rfind("Backup has been successful, processed 3 preset files:\n\n", 0),
        0u);

    R_REQUIRE_PYTHON("zlib", "hashlib");
    const RTest::RToolResult result =
        RTest::RunPython(kReadBackup, {sandbox.Path("all.presetbackup").string(), Data().string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::string expected = "PresetBackup\n";
    for (int32_t i = 0; i < paths.GetCount(); ++i)
        expected += Utf8(paths[i]) + "\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_NE(result.output.find("Product/Sub/Env.Presets"), std::string::npos);
    EXPECT_NE(result.output.find("PRESETBACKUP/Reverb.presets"), std::string::npos);
}

TEST_F(PresetBackupTest, AnEmptyDataFolderGivesAnEmptyBackup)
{
    const RStringArray paths = WritePresetBackup(DataText(), Archive());
    EXPECT_EQ(Utf8(BackupReportText(paths)), "Backup has been successful, processed 0 preset files:\n\n");
    fs::remove_all(Data());
    fs::create_directories(Data());
    const RPresetRestoreResult restored = RestorePresetBackup(DataText(), Archive());
    EXPECT_EQ(Utf8(RestoreReportText(restored)),
              "Restore has been successful, processed 0 preset files:\n\n");
}

// On a machine without libraries every file is created byte for byte, folders and all.
TEST_F(PresetBackupTest, RestoreCreatesMissingLibrariesByteForByte)
{
    const std::string reverb = LibraryBytes(R"(<Directory><preset name="Hall"/></Directory>)");
    const std::string raw("\x00\x01 not even a tree", 18);
    Write("Reverb.presets", reverb);
    Write("Product/Sub/Env.presets", raw);
    WritePresetBackup(DataText(), Archive());
    fs::remove_all(Data());

    const RPresetRestoreResult result = RestorePresetBackup(DataText(), Archive());
    EXPECT_EQ(result.processed, 2);
    EXPECT_EQ(Read("Reverb.presets"), reverb);
    EXPECT_EQ(Read("Product/Sub/Env.presets"), raw);
    EXPECT_EQ(
        Utf8(RestoreReportText(result)),
        "Restore has been successful, processed 2 preset files:\n\nProduct/Sub/Env.presets, Reverb.presets");
}

// Existing libraries are merged with Replace and written as XML after a safety copy; one whose
// merge adds nothing stays as it was (listed, not counted); one of unnamed presets with children
// is replaced whole; an old library name is restored under the current one.
TEST_F(PresetBackupTest, RestoreMergesIntoExistingLibraries)
{
    Write("Reverb.presets",
          LibraryBytes(R"(<Directory><preset name="Hall" info="backup"/><preset name="New"/></Directory>)"));
    Write("Same.presets", LibraryBytes(R"(<Directory/>)"));
    const std::string unnamed = LibraryBytes(R"(<Directory><preset><v x="1"/></preset></Directory>)");
    Write("Unnamed.presets", unnamed);
    WritePresetBackup(DataText(), Archive());
    fs::remove_all(Data());

    const std::string current =
        LibraryBytes(R"(<Directory><preset name="hall" info="mine"/><preset name="Kept"/></Directory>)");
    const std::string same = LibraryBytes(R"(<Directory><preset name="Only"/></Directory>)");
    Write("Reverb.presets", current);
    Write("Same.presets", same);
    Write("Unnamed.presets", LibraryBytes(R"(<Directory><preset name="Other"/></Directory>)"));

    const RPresetRestoreResult result = RestorePresetBackup(DataText(), Archive());
    EXPECT_EQ(result.processed, 2);
    EXPECT_TRUE(result.errors.IsEmpty()) << Utf8(result.errors);
    EXPECT_EQ(LoadedXml(Data() / "Reverb.presets"),
              R"(<Directory><preset name="Hall" info="backup" ExchangeIndex="0"/><preset name="Kept"/>)"
              R"(<preset name="New" ExchangeIndex="0"/></Directory>)");
    EXPECT_EQ(Read("Reverb.presets").rfind("<?xml", 0), 0u) << "written as XML text";
    EXPECT_EQ(Read("PRESETBACKUP/Reverb.presets"), current);
    EXPECT_EQ(Read("Same.presets"), same);
    EXPECT_EQ(Read("PRESETBACKUP/Same.presets"), same);
    EXPECT_EQ(Read("Unnamed.presets"), unnamed);
    const std::string listed = Utf8(RestoreReportText(result));
    EXPECT_NE(listed.find("Same.presets"), std::string::npos);
}

// A crafted backup whose paths leave the data folder writes nothing outside it; the refused
// entries are listed in the error text, and the rest is restored. An old library name (kind +
// "presets.xml") is restored under the current one, merged into it when it exists.
TEST_F(PresetBackupTest, RestoreRefusesPathsOutsideTheDataFolder)
{
    sandbox.WriteFile("source.presets", LibraryBytes(R"(<Directory><preset name="Echo"/></Directory>)"));
    RXmlElement index(RTextRef("PresetBackup"));
    const std::string absolute = sandbox.Path("absolute.presets").string();
    const std::vector<std::string> paths = {"../escape.presets", "../../outside.presets", absolute,
                                            "a\\b.presets",      "C:drive.presets",       "evil.sh",
                                            "good.presets",      "Delaypresets.xml",      "presets.xml"};
    const std::vector<std::string> accepted = {"good.presets", "Delaypresets.xml", "presets.xml"};
    for (const std::string& path : paths) {
        auto* file = new RXmlElement(RTextRef("file"), &index);
        file->SetAttribute("path", RVariant()).SetString(RString(path.c_str()));
        file->SetAttribute("srcpath", RVariant()).SetString(RString("source.presets"));
    }
    {
        RFileStream output(Archive(), RFileStream::kOpenWriteNew);
        RFileResourceSource files;
        RLargeResourceLibrary::Write(PathText(sandbox.Root()), index, output, files, 3);
        output.Close();
    }
    Write("Delay.presets", LibraryBytes(R"(<Directory/>)"));
    RPresetRestoreResult result;
    ASSERT_EQ(Message([&] { result = RestorePresetBackup(DataText(), Archive()); }), "(nothing raised)");
    EXPECT_EQ(result.processed, 3);
    EXPECT_EQ(LoadedXml(Data() / "good.presets"), R"(<Directory><preset name="Echo"/></Directory>)");
    EXPECT_EQ(LoadedXml(Data() / "Delay.presets"),
              R"(<Directory><preset name="Echo" ExchangeIndex="0"/></Directory>)");
    EXPECT_FALSE(Exists("Delaypresets.xml"));
    EXPECT_TRUE(Exists("presets.xml"));
    EXPECT_FALSE(fs::exists(sandbox.Path("data/escape.presets")));
    EXPECT_FALSE(fs::exists(sandbox.Path("outside.presets")));
    EXPECT_FALSE(fs::exists(absolute));
    const std::string report = Utf8(RestoreReportText(result));
    EXPECT_EQ(report.rfind("There have been errors:\n\n", 0), 0u);
    for (const std::string& path : paths) {
        const bool refused = std::find(accepted.begin(), accepted.end(), path) == accepted.end();
        EXPECT_EQ(report.find("\"" + path + "\"") != std::string::npos, refused) << path;
    }
    EXPECT_NE(report.find("\nProcessed 3 preset files:\n\ngood.presets, Delay.presets, presets.xml"),
              std::string::npos)
        << report;
}

// Restore is what a damaged library needs: one that cannot be read is kept as the safety copy,
// the backup's bytes take its place, it is counted, and the restore goes on, wherever it stands
// among the files.
TEST_F(PresetBackupTest, RestoreReplacesLibrariesThatCannotBeRead)
{
    const std::string libraries[] = {"A.presets", "B.presets", "C.presets"};
    std::vector<std::string> saved;
    for (const std::string& name : libraries) {
        saved.push_back(LibraryBytes("<Directory><preset name=\"" + name + "\"/></Directory>"));
        Write(name, saved.back());
    }
    WritePresetBackup(DataText(), Archive());
    for (size_t damaged : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(damaged);
        fs::remove_all(Data());
        for (size_t i = 0; i < 3; ++i)
            Write(libraries[i], i == damaged
                                    ? saved[i].substr(0, saved[i].size() / 2)
                                    : LibraryBytes(R"(<Directory><preset name="Mine"/></Directory>)"));
        const RPresetRestoreResult result = RestorePresetBackup(DataText(), Archive());
        EXPECT_TRUE(result.errors.IsEmpty()) << Utf8(result.errors);
        EXPECT_EQ(result.processed, 3);
        EXPECT_EQ(Read(libraries[damaged]), saved[damaged]);
        EXPECT_EQ(Read("PRESETBACKUP/" + libraries[damaged]),
                  saved[damaged].substr(0, saved[damaged].size() / 2));
        for (size_t i = 0; i < 3; ++i) {
            if (i != damaged) {
                EXPECT_EQ(LoadedXml(Data() / libraries[i]),
                          "<Directory><preset name=\"Mine\"/><preset name=\"" + libraries[i] +
                              "\" ExchangeIndex=\"0\"/></Directory>");
            }
        }
        EXPECT_EQ(
            Utf8(RestoreReportText(result)),
            "Restore has been successful, processed 3 preset files:\n\nA.presets, B.presets, C.presets");
    }

    // A failure that stops the restore (here the backup's own entry is no tree) names its file.
    Write("B.presets", "not a tree");
    WritePresetBackup(DataText(), Archive());
    EXPECT_EQ(Message([&] { RestorePresetBackup(DataText(), Archive()); }).rfind("\"B.presets\": ", 0), 0u);
}

TEST_F(PresetBackupTest, ADamagedArchiveIsRefused)
{
    Write("Reverb.presets", LibraryBytes(R"(<Directory><preset name="Hall"/></Directory>)"));
    WritePresetBackup(DataText(), Archive());
    const fs::path file = sandbox.Path("all.presetbackup");
    const std::string bytes = RTest::ReadWholeFile(file);
    auto damage = [&](size_t at) {
        std::string damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0x5A);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        return Message([&] { RestorePresetBackup(DataText(), Archive()); });
    };
    EXPECT_EQ(damage(bytes.size() - 20), "Resource library file is corrupt.");  // the digest
    EXPECT_NE(damage(bytes.size() - 40), "(nothing raised)");                   // the stored definition
    EXPECT_EQ(Read("Reverb.presets"), LibraryBytes(R"(<Directory><preset name="Hall"/></Directory>)"));
}

// A library in a backup is inflated no further than a library holds: a backup of one that is
// longer (zeros, which compress to almost nothing) stops the restore at that file with a
// message that says why, and nothing is written for it.
TEST_F(PresetBackupTest, ARestoredLibraryPastTheBoundOfALibraryIsRefused)
{
    Write("Big.presets", "");
    fs::resize_file(Data() / "Big.presets", uintmax_t(kMaxPresetLibraryBytes) + 1);
    WritePresetBackup(DataText(), Archive());
    ASSERT_LT(fs::file_size(sandbox.Path("all.presetbackup")), uintmax_t(kMaxPresetLibraryBytes) / 64);
    fs::remove(Data() / "Big.presets");
    EXPECT_EQ(Message([&] { RestorePresetBackup(DataText(), Archive()); }),
              "\"Big.presets\": The backup's file \"Big.presets\" holds more than the " +
                  std::to_string(kMaxPresetLibraryBytes) + " bytes a preset library holds.");
    EXPECT_FALSE(Exists("Big.presets"));
}

// ---- Export and import

// A preset folder file that inflates past what a library holds is refused with a message that
// says why; the zlib data is python's.
TEST(PresetFolderImport, AFolderFilePastTheBoundOfALibraryIsRefused)
{
    R_REQUIRE_PYTHON("zlib");
    RTest::RTestSandbox sandbox;
    const RTest::RToolResult zeros =
        RTest::RunPython("import sys, zlib\nsys.stdout.buffer.write(zlib.compress(bytes(128 << 20), 9))");
    ASSERT_EQ(zeros.exitCode, 0) << zeros.errors;
    const fs::path file = sandbox.WriteFile("in/zeros.rpresets", zeros.output);
    auto target = Tree(R"(<Directory Name="t"/>)");
    std::vector<std::string> errors;
    EXPECT_EQ(ImportAllPresetFiles(
                  *target, PathText(sandbox.Path("in")),
                  [](void* context, const RString& message) {
                      static_cast<std::vector<std::string>*>(context)->push_back(Utf8(message));
                  },
                  &errors),
              0);
    EXPECT_EQ(errors, std::vector<std::string>{
                          "The file \"" + file.string() + "\" inflates to more than the " +
                          std::to_string(kMaxPresetLibraryBytes) + " bytes a preset folder holds."});
    EXPECT_EQ(target->GetFirstChild(), nullptr);
}

TEST(PresetFolderImport, ExportedFolderComesBackWithReplace)
{
    RTest::RTestSandbox sandbox;
    auto library = Tree(
        R"(<Directory><Directory Name="Mine" Extra="1"><preset name="a" info="x"/>)"
        R"(<Directory Name="Sub"><preset name="b"/><Directory Name="Deep"><preset name="c"/></Directory></Directory>)"
        R"(</Directory></Directory>)");
    RXmlElement* mine = library->GetFirstChild();
    const RString file = PathText(sandbox.Path("mine.rpresets"));
    ExportPresetFolder(*mine, file);

    auto target = Tree(R"(<Directory Name="Empty"/>)");
    RXmlElement imported;
    imported.LoadFromFile(file);
    EXPECT_EQ(Utf8(ImportPresetTree(*target, imported, RPresetImportChoice::kReplace, RString())),
              "The contents have been replaced with 3 new presets.");
    // The target keeps its own name; the contents are the exported folder's.
    std::string expected = Xml(*mine);
    expected.replace(0, expected.find('>') + 1, R"(<Directory Name="Empty">)");
    EXPECT_EQ(Xml(*target), expected);

    auto added = Tree(R"(<Directory Name="Full"><preset name="a"/></Directory>)");
    RXmlElement again;
    again.LoadFromFile(file);
    EXPECT_EQ(Utf8(ImportPresetTree(*added, again, RPresetImportChoice::kAdd, RString())),
              "3 new presets have been added.");
    EXPECT_EQ(added->CountSubItemsRecursive(RTextRef("preset")), 4);
}

TEST(PresetFolderImport, InfoTextGoesBeforeEveryImportedPresetsInformationTrimmed)
{
    const struct {
        const char* info;
        const char* expected;
    } cases[] = {
        {"By Ann", "<preset name=\"a\" info=\"By Ann old\"/><preset name=\"b\" info=\"By Ann\"/>"},
        {" By Ann\n", "<preset name=\"a\" info=\"By Ann&#10; old\"/><preset name=\"b\" info=\"By Ann\"/>"},
        {"", "<preset name=\"a\" info=\" old \"/><preset name=\"b\"/>"}};
    for (const auto& c : cases) {
        auto target = Tree(R"(<Directory Name="t"/>)");
        auto imported = Tree(R"(<Directory><preset name="a" info=" old "/><preset name="b"/></Directory>)");
        ImportPresetTree(*target, *imported, RPresetImportChoice::kAdd, RString(c.info));
        std::string xml = Xml(*target);
        EXPECT_NE(xml.find(c.expected), std::string::npos) << c.info << " " << xml;
    }
}

// "Import all" merges every ".rpresets" file below the folder, in sub-folders too, with the
// category folders; a file that does not load is reported and the rest go on.
TEST(PresetFolderImport, ImportAllFindsFilesInSubFoldersAndGoesOnAfterAFailure)
{
    RTest::RTestSandbox sandbox;
    fs::create_directories(sandbox.Path("in/deeper"));
    Tree(R"(<Directory Name="x"><Directory Name="Bell Keys"><preset name="a"/></Directory></Directory>)")
        ->SaveToFile(PathText(sandbox.Path("in/one.rpresets")), true);
    fs::create_directories(sandbox.Path("in/deeper"));
    Tree(R"(<Directory Name="y"><preset name="b"/><preset name="c"/></Directory>)")
        ->SaveToFile(PathText(sandbox.Path("in/deeper/two.rpresets")), true);
    sandbox.WriteFile("in/broken.rpresets", "not a tree at all");
    sandbox.WriteFile("in/other.txt", "ignored");

    auto target = Tree(R"(<Directory Name="t"/>)");
    std::vector<std::string> errors;
    const int32_t added = ImportAllPresetFiles(
        *target, PathText(sandbox.Path("in")),
        [](void* context, const RString& message) {
            static_cast<std::vector<std::string>*>(context)->push_back(Utf8(message));
        },
        &errors);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(errors.size(), 1u);
    const std::string xml = Xml(*target);
    EXPECT_NE(xml.find(R"(<Directory Name="Keyboards"><preset name="a"/></Directory>)"), std::string::npos)
        << xml;

    auto empty = Tree(R"(<Directory Name="t"/>)");
    EXPECT_EQ(ImportAllPresetFiles(*empty, PathText(sandbox.Path("nothing")), nullptr, nullptr), 0);
}
