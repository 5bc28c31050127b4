// The product's own preset files: their contents read by python's xml module, loading with the
// other ids' folders and names, stepping order and wrap, the factory copy, and preset files and
// names that are outside input.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RProductTestSupport.h"
#include "core/RException.h"
#include "core/RLock.h"
#include "core/RSystemFolders.h"
#include "gui/plugin/product/RProductSettingsFiles.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWriteProtectedSave.h"

using namespace RProductTest;

namespace {

const std::string kDefinition = R"(<plugin multi="4" publicmulti="3" company="My Co" name="Cad Test">
  <storemodule id="EQ">BandPass 1</storemodule>
  <storemodule id="Hidden" presets="0">BandPass 1</storemodule>
  <presetid name="Drum Kit-2">3</presetid>
</plugin>)";
const RString kWhole;
const RString kDrums("Drum Kit-2");

class ProductPresetsTest : public testing::Test {
protected:
    void SetUp() override
    {
        plugin = std::make_unique<CustomPlugin>(scope.context, Bytes(kDefinition), Bytes(kSmallState));
        plugin->InitializePlugin();
    }
    RMultiParameter& Multi(int32_t i) { return *AsMultiParameter(plugin->multiParameters[i]); }
    double Value(int32_t i) { return Multi(i).valueParameter.GetParameterValue(); }
    std::filesystem::path Root() const { return sandbox.Path("home/Documents/MyCo/Cad Test"); }
    std::string Name(const RString& id) { return plugin->GetCurrentPresetName(id).ToUTF8String(); }
    std::string Folder(int32_t index)
    {
        RProductDefinition& definition = plugin->Definition();
        return definition.presetFolders[definition.abSelection][index].ToUTF8String();
    }

    RTest::RTestSandbox sandbox;
    RProductModuleScope scope;
    std::unique_ptr<CustomPlugin> plugin;
};

TEST_F(ProductPresetsTest, WholeProductPresetKeepsTheOtherIdsAndLoadsThemBack)
{
    R_REQUIRE_PYTHON("xml.etree.ElementTree");
    Multi(0).SetValueAndProcessing(0.25);
    Multi(2).SetValueAndProcessing(0.75);
    std::filesystem::create_directories(Root() / "@Drum Kit-2/Kits");
    plugin->SaveProductPreset(RString("Kits"), RString("Tight"), kDrums);
    plugin->SaveProductPreset(RString(), RString("Full"), kWhole);

    // The multi-parameters' attributes are named by their numbers and a module's state carries
    // "#", which XML names cannot be: python reads the file once each such name gets a letter
    // in front ("#" becoming "_").
    const std::string script = R"(
import re, sys, xml.etree.ElementTree as ET
text = re.sub(r'(\s)([0-9#][^\s=]*)="', lambda m: m.group(1) + "n" + m.group(2).replace("#", "_") + '="',
              open(sys.argv[1], encoding="utf-8").read())
root = ET.fromstring(text)
print(root.tag, sorted(k for k in root.attrib if k[1:].isdigit()), root.attrib["n1"])
print([child.tag for child in root if child.tag != "Presets"])
for child in root.find("Presets"):
    print(child.tag, repr(child.text.strip()), child.attrib["name"])
)";
    const RTest::RToolResult parsed = RTest::RunPython(script, {(Root() / "Full.preset").string()});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.errors;
    // One child per stored module, leaving out the one kept out of presets.
    EXPECT_EQ(parsed.output, "preset ['n1', 'n2', 'n3'] 0.25\n['EQ']\nDrumKit2 'Kits' Tight\n");
    // The id's own preset holds only its multi-parameter.
    RXmlElement drums(RTextRef("x"));
    drums.LoadFromFile(RString((Root() / "@Drum Kit-2/Kits/Tight.preset").c_str()));
    EXPECT_EQ(drums.GetAttributeText(RAttributeKey("3")).ToUTF8String(), "0.75");
    EXPECT_EQ(drums.FindAttribute(RAttributeKey("1")), nullptr);

    // Change everything, load the whole product back: values, the other id's folder and name.
    Multi(0).SetValueAndProcessing(0.5);
    plugin->Definition().presetFolders[0][1] = RString();
    plugin->Definition().presetNames[0][1] = RString("Other");
    plugin->GetCurrentPresetName(kWhole) = RString("Full");
    EXPECT_FALSE(plugin->CanUndo());
    plugin->LoadProductPreset(kWhole);
    EXPECT_DOUBLE_EQ(Value(0), 0.25);
    EXPECT_EQ(Folder(1), "Kits");
    EXPECT_EQ(Name(kDrums), "Tight");
    EXPECT_TRUE(plugin->CanUndo());
}

TEST_F(ProductPresetsTest, StoredFoldersAndNamesThatLeaveTheRootAreNotTaken)
{
    std::filesystem::create_directories(Root());
    struct RCase {
        const char* folder;
        const char* name;
        const char* loadedFolder;
        const char* loadedName;
    };
    const RCase kCases[] = {
        {"Kits", "Tight", "Kits", "Tight"}, {"", "", "", "INIT"},
        {"../../..", "x", "", "x"},         {"/etc", "x", "", "x"},
        {"Kits/../..", "x", "", "x"},       {"Kits", "../../passwd", "Kits", "INIT"},
        {"Kits", "a\\b", "Kits", "INIT"},
    };
    for (const RCase& c : kCases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.name);
        sandbox.WriteFile("home/Documents/MyCo/Cad Test/P.preset",
                          std::string("<preset><Presets><DrumKit2 name=\"") + c.name + "\">" + c.folder +
                              "</DrumKit2></Presets></preset>");
        plugin->GetCurrentPresetName(kWhole) = RString("P");
        plugin->LoadProductPreset(kWhole);
        EXPECT_EQ(Folder(1), c.loadedFolder);
        EXPECT_EQ(Name(kDrums), c.loadedName);
    }
    // Typed names that would leave the folder are refused before any file is touched.
    for (const char* name : {"", "a/b", "..", "x\\y"})
        EXPECT_THROW(plugin->SaveProductPreset(RString(), RString(name), kWhole), RException) << name;
    EXPECT_THROW(plugin->SaveProductPreset(RString("../x"), RString("n"), kWhole), RException);
}

TEST_F(ProductPresetsTest, DamagedOrMissingFileRaisesAndChangesNothing)
{
    Multi(0).SetValueAndProcessing(0.5);
    sandbox.WriteFile("home/Documents/MyCo/Cad Test/Bad.preset", "\x78\x9c\x63\x60 not a tree");
    sandbox.WriteFile("home/Documents/MyCo/Cad Test/Empty.preset", "");
    for (const char* name : {"Bad", "Empty", "Missing"}) {
        SCOPED_TRACE(name);
        plugin->GetCurrentPresetName(kWhole) = RString(name);
        EXPECT_THROW(plugin->LoadProductPreset(kWhole), RException);
        EXPECT_DOUBLE_EQ(Value(0), 0.5);
        EXPECT_FALSE(plugin->CanUndo());
    }
    EXPECT_THROW(plugin->GetCurrentPresetName(RString("Nope")), RException);
}

TEST_F(ProductPresetsTest, SteppingGoesThroughRootFilesFirstInNaturalOrderAndWraps)
{
    for (const char* file :
         {"Kit 10", "Kit 2", "a", "sub/c", "sub/deeper/d", "@Drum Kit-2/x", "@Drum Kit-2/y"})
        sandbox.WriteFile(std::string("home/Documents/MyCo/Cad Test/") + file + ".preset", "<preset/>");
    sandbox.WriteFile("home/Documents/MyCo/Cad Test/notes.txt", "");

    auto current = [&](const RString& id, int32_t index) {
        const std::string folder = Folder(index);
        return (folder.empty() ? "" : folder + "/") + Name(id);
    };
    // From "INIT", not in the list, either direction starts at the first file.
    plugin->StepProductPreset(-1, kWhole);
    EXPECT_EQ(current(kWhole, 0), "a");
    for (const char* expected : {"Kit 2", "Kit 10", "sub/c", "sub/deeper/d", "a"}) {
        plugin->StepProductPreset(1, kWhole);
        EXPECT_EQ(current(kWhole, 0), expected);
    }
    plugin->StepProductPreset(-1, kWhole);
    EXPECT_EQ(current(kWhole, 0), "sub/deeper/d");

    // Another id walks only its own folder.
    plugin->StepProductPreset(1, kDrums);
    plugin->StepProductPreset(1, kDrums);
    EXPECT_EQ(current(kDrums, 1), "y");
    plugin->StepProductPreset(1, kDrums);
    EXPECT_EQ(current(kDrums, 1), "x");
}

// "Lead" and "lead" are two files on this system: the exact name is found first, so every
// preset is reached once per cycle, either way round. A stored name in another letter case
// (no exact file) still finds its file.
TEST_F(ProductPresetsTest, SteppingReachesNamesThatDifferOnlyInLetterCaseOncePerCycle)
{
    for (const char* file : {"A", "Lead", "lead", "Z"})
        sandbox.WriteFile(std::string("home/Documents/MyCo/Cad Test/") + file + ".preset", "<preset/>");
    std::vector<std::string> cycles[2];
    for (int32_t delta : {1, -1}) {
        SCOPED_TRACE(delta);
        plugin->GetCurrentPresetName(kWhole) = RString("A");
        std::vector<std::string>& cycle = cycles[delta < 0];
        for (int32_t i = 0; i < 4; ++i) {
            plugin->StepProductPreset(delta, kWhole);
            cycle.push_back(Name(kWhole));
        }
        EXPECT_EQ(cycle.back(), "A");
        std::vector<std::string> sorted = cycle;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"A", "Lead", "Z", "lead"}));
    }
    // Backwards is the same cycle the other way round.
    EXPECT_EQ(std::vector<std::string>(cycles[1].rbegin() + 1, cycles[1].rend()),
              std::vector<std::string>(cycles[0].begin(), cycles[0].end() - 1));
    std::vector<std::string> order = {"A"};
    order.insert(order.end(), cycles[0].begin(), cycles[0].end() - 1);
    const size_t z = size_t(std::find(order.begin(), order.end(), "Z") - order.begin());
    plugin->GetCurrentPresetName(kWhole) = RString("z");
    plugin->StepProductPreset(1, kWhole);
    EXPECT_EQ(Name(kWhole), order[(z + 1) % order.size()]);
}

// A damaged preset between two good ones: the step onto it raises and keeps the current preset
// (name, folder and sound); the next step in the same direction goes past it.
TEST_F(ProductPresetsTest, AFailedStepKeepsTheCurrentPresetAndTheNextGoesPastIt)
{
    Multi(0).SetValueAndProcessing(0.25);
    plugin->SaveProductPreset(RString(), RString("1 Good"), kWhole);
    sandbox.WriteFile("home/Documents/MyCo/Cad Test/2 Broken.preset", "<preset 1=\"0.9\"");
    Multi(0).SetValueAndProcessing(0.75);
    plugin->SaveProductPreset(RString(), RString("3 Good"), kWhole);

    plugin->GetCurrentPresetName(kWhole) = RString("1 Good");
    Multi(0).SetValueAndProcessing(0.5);
    EXPECT_THROW(plugin->StepProductPreset(1, kWhole), RException);
    EXPECT_EQ(Name(kWhole), "1 Good");
    EXPECT_EQ(Folder(0), "");
    EXPECT_DOUBLE_EQ(Value(0), 0.5);
    plugin->StepProductPreset(1, kWhole);
    EXPECT_EQ(Name(kWhole), "3 Good");
    EXPECT_DOUBLE_EQ(Value(0), 0.75);
    EXPECT_THROW(plugin->StepProductPreset(-1, kWhole), RException);
    EXPECT_EQ(Name(kWhole), "3 Good");
    plugin->StepProductPreset(-1, kWhole);
    EXPECT_EQ(Name(kWhole), "1 Good");
    EXPECT_DOUBLE_EQ(Value(0), 0.25);

    // Loading by folder and name (the window's Load) keeps the current one on failure too.
    EXPECT_THROW(plugin->LoadProductPreset(RString(), RString("2 Broken"), kWhole), RException);
    EXPECT_EQ(Name(kWhole), "1 Good");
}

// A preset made read-only is not replaced; a preset that is a link is written through only when
// its target lies inside the id's tree (a preset pack may bring links); a link to nothing is
// replaced by the preset itself.
TEST_F(ProductPresetsTest, SavingKeepsWriteProtectedPresetsAndNeverWritesOutOfTheTree)
{
    namespace fs = std::filesystem;
    plugin->SaveProductPreset(RString(), RString("Locked"), kWhole);
    Multi(0).SetValueAndProcessing(0.125);
    RTest::ExpectWriteProtectedFileKept(
        Root() / "Locked.preset", [&] { plugin->SaveProductPreset(RString(), RString("Locked"), kWhole); });

    const std::string outside = sandbox.WriteFile("outside/dotfile", "keep").string();
    sandbox.WriteFile("home/Documents/MyCo/Cad Test/Sub/Real.preset", "<preset/>");
    fs::create_symlink("../../../../outside/dotfile", Root() / "Cool.preset");
    fs::create_symlink("Sub/Real.preset", Root() / "Inner.preset");
    fs::create_symlink("Sub/Gone.preset", Root() / "Dangling.preset");
    try {
        plugin->SaveProductPreset(RString(), RString("Cool"), kWhole);
        ADD_FAILURE() << "saved through the link";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessageUTF8(), "File \"" + (Root() / "Cool.preset").string() +
                                          "\" was not saved: it leads through a symbolic link to \"" +
                                          fs::canonical(outside).string() + "\", outside \"" +
                                          Root().string() + "\".");
    }
    EXPECT_EQ(RTest::ReadWholeFile(outside), "keep");
    EXPECT_NE(Name(kWhole), "Cool");

    plugin->SaveProductPreset(RString(), RString("Inner"), kWhole);
    EXPECT_TRUE(fs::is_symlink(Root() / "Inner.preset"));
    EXPECT_NE(RTest::ReadWholeFile(Root() / "Sub/Real.preset"), "<preset/>");
    plugin->SaveProductPreset(RString(), RString("Dangling"), kWhole);
    EXPECT_FALSE(fs::is_symlink(Root() / "Dangling.preset"));
    EXPECT_FALSE(fs::exists(Root() / "Sub/Gone.preset"));
}

TEST_F(ProductPresetsTest, FactoryPresetsAreCopiedOnceIntoAMissingUserFolder)
{
    const std::filesystem::path factory =
        std::filesystem::path(GetSystemFolderPath(kSystemFolderAllUsersData).ToUTF8String()) /
        "Presets/MyCo/Cad Test/@Drum Kit-2";
    // Without factory presets the user folder is made and the factory folder is not.
    const RString empty = plugin->GetProductPresetFolder(kWhole, false);
    EXPECT_TRUE(std::filesystem::is_directory(Root()));
    EXPECT_EQ(empty.ToUTF8String(), Root().string());
    EXPECT_FALSE(std::filesystem::exists(factory.parent_path()));

    std::filesystem::create_directories(factory / "Sub");
    std::filesystem::copy_file(sandbox.WriteFile("f.preset", "<preset/>"), factory / "Sub/F.preset");
    const std::filesystem::path user = Root() / "@Drum Kit-2";
    plugin->GetProductPresetFolder(kDrums, false);
    EXPECT_TRUE(std::filesystem::exists(user / "Sub/F.preset"));
    // A deleted factory preset does not come back.
    std::filesystem::remove(user / "Sub/F.preset");
    plugin->GetProductPresetFolder(kDrums, false);
    EXPECT_FALSE(std::filesystem::exists(user / "Sub/F.preset"));
}

TEST_F(ProductPresetsTest, RandomizingAnIdMovesOnlyItsMultiParameters)
{
    for (int32_t i = 0; i < 3; ++i)
        Multi(i).SetValueAndProcessing(0.5);
    plugin->RandomizePresetId(kDrums, true);
    EXPECT_DOUBLE_EQ(Value(0), 0.5);
    EXPECT_DOUBLE_EQ(Value(1), 0.5);
    EXPECT_LT(std::abs(Value(2) - 0.5), 0.1 + 1e-9);
    EXPECT_TRUE(plugin->CanUndo());
    // The whole product randomizes every public multi-parameter.
    plugin->RandomizePresetId(kWhole, false);
    EXPECT_FALSE(Value(0) == 0.5 && Value(1) == 0.5);
}

// The host's side of an applied preset: the automation it is sent, its preset notices, and the
// latency reports of a set-up run again, each seen with whether the processing lock was free.
class RPresetHost : public RAudioPluginInterface {
public:
    void BeginEdit(int32_t index) override { calls.push_back("begin " + std::to_string(index)); }
    void PerformEdit(int32_t index, double value) override
    {
        edits.push_back({index, value});
        calls.push_back("perform " + std::to_string(index));
    }
    void EndEdit(int32_t index) override { calls.push_back("end " + std::to_string(index)); }
    void GenerateMIDIEvent(int32_t, const uint8_t*) override {}
    void NotifyPresetChanged() override { ++notices; }
    void ReportLatency(int32_t samples) override
    {
        RAudioPluginInterface::ReportLatency(samples);
        // Another thread tries the lock: the applying thread's own hold would let it in again.
        bool free = false;
        std::thread([&] {
            RCriticalSection& lock = GetPlugin()->GetProcessingLock();
            free = lock.Lock(false);
            if (free)
                lock.Unlock();
        }).join();
        latencyReportsWithLockFree.push_back(free);
    }
    std::vector<std::pair<int32_t, double>> edits;
    std::vector<std::string> calls;  // "begin N", "perform N", "end N"
    int32_t notices = 0;
    std::vector<bool> latencyReportsWithLockFree;
};

TEST(ProductPresetsHost, ApplyingSendsTheAutomationAndTellsTheHostAndResetRedoesTheSetUpLocked)
{
    RTest::RTestSandbox sandbox;
    RProductModuleScope scope;
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "resetonpreset" : "plain");
        std::string definition = kDefinition;
        if (reset)
            definition.replace(definition.find("multi="), 6, "resetonpreset=\"1\" multi=");
        RPresetHost host;
        auto* product = new CustomPlugin(scope.context, Bytes(definition), Bytes(kSmallState));
        ASSERT_TRUE(host.AttachPlugin(product, RString()));
        RMultiParameter& first = *AsMultiParameter(product->multiParameters[0]);
        first.SetValueAndProcessing(0.25);
        product->SaveProductPreset(RString(), RString("Quarter"), kWhole);
        first.SetValueAndProcessing(0.5);
        host.SendAllAutomation();
        host.edits.clear();
        host.latencyReportsWithLockFree.clear();

        product->LoadProductPreset(kWhole);
        EXPECT_DOUBLE_EQ(first.valueParameter.GetParameterValue(), 0.25);
        EXPECT_EQ(host.notices, 1);
        bool sent = false;
        for (const auto& [index, value] : host.edits)
            sent |= std::abs(value - first.valueParameter.GetNormalizedValue()) < 1e-9;
        EXPECT_TRUE(sent) << host.edits.size() << " edits sent";
        if (reset) {
            ASSERT_FALSE(host.latencyReportsWithLockFree.empty());
            EXPECT_FALSE(host.latencyReportsWithLockFree.front());
        } else {
            EXPECT_TRUE(host.latencyReportsWithLockFree.empty());
        }
    }
}

// Randomizing is an edit of the user's: every value it moved reaches the host as a whole
// gesture (begin, perform, end), and none that stayed.
TEST(ProductPresetsHost, RandomizingSendsEveryMovedValueAsAGesture)
{
    RTest::RTestSandbox sandbox;
    RProductModuleScope scope;
    RPresetHost host;
    auto* product = new CustomPlugin(scope.context, Bytes(kDefinition), Bytes(kSmallState));
    ASSERT_TRUE(host.AttachPlugin(product, RString()));
    host.SendAllAutomation();
    host.calls.clear();
    std::vector<double> before;
    for (RBlockMultiParameter* entry : product->multiParameters)
        before.push_back(AsMultiParameter(entry)->valueParameter.GetNormalizedValue());
    product->RandomizePresetId(RString(), false);
    size_t moved = 0;
    const auto at = [&](const std::string& call) {
        return std::find(host.calls.begin(), host.calls.end(), call) - host.calls.begin();
    };
    for (size_t i = 0; i < before.size(); ++i) {
        RParameter& value = AsMultiParameter(product->multiParameters[i])->valueParameter;
        if (std::abs(value.GetNormalizedValue() - before[i]) < 1e-8)
            continue;
        ++moved;
        const std::string id = std::to_string(product->FindHostParameterIndex(&value));
        SCOPED_TRACE(id);
        const auto begin = at("begin " + id), perform = at("perform " + id), end = at("end " + id);
        EXPECT_LT(begin, perform);
        EXPECT_LT(perform, end);
        EXPECT_LT(end, std::ptrdiff_t(host.calls.size()));
    }
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(host.calls.size(), 3 * moved) << testing::PrintToString(host.calls);
}

std::string SavedState(RAudioPluginInterface& host)
{
    RMemoryStream stream;
    EXPECT_TRUE(host.SaveSettingsChunk(stream));
    return std::string(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Crafted preset files through the paths the editor loads a preset by (the preset window's Load,
// a step onto the file, the copy button's settings file), on the real product: each is refused
// with a message that says why and the instance keeps everything (its next state is the same
// bytes, no undo step, the same current preset), or it loads with every value in range. The
// compressed and binary files are python's.
TEST(ProductPresetInput, CraftedPresetFilesAreRefusedWholeOrLoadWithEveryValueInRange)
{
    R_REQUIRE_PYTHON("zlib", "base64", "struct");
    RTest::RTestSandbox sandbox;
    RProductModuleScope scope;
    RPresetHost host;
    auto* product = new CustomPlugin(scope.context);
    ASSERT_TRUE(host.AttachPlugin(product, RString()));
    auto multi = [&](int32_t i) -> RMultiParameter& {
        return *AsMultiParameter(product->multiParameters[i]);
    };
    multi(0).SetValueAndProcessing(0.25);
    multi(6).SetValueAndProcessing(0.75);
    product->SaveProductPreset(RString(), RString("A Good"), kWhole);
    const std::filesystem::path root(product->GetProductPresetFolder(kWhole, false).ToUTF8String());
    const std::string good = RTest::ReadWholeFile(root / "A Good.preset");
    multi(0).SetValueAndProcessing(0.5);
    const std::string before = SavedState(host);
    ASSERT_FALSE(product->CanUndo());

    const std::string inflates = "inflates to more than the 4194304 bytes a ";
    const std::string nan = "The preset cannot be loaded: its value \"7\" is not a number";
    const std::string unreadable = "The preset cannot be loaded: its value \"7\" cannot be read as a number";
    const std::string zeros = "zlib.compress(bytes(64 << 20), 9)";
    // A plain binary tree: the root "preset" with one attribute "7" of the given tag and payload.
    auto binary = [](const std::string& value) {
        return "out = b'\\x00RBXXpreset\\x00A7\\x00' + " + value + " + b'~'";
    };
    struct RCase {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const std::vector<RCase> cases = {
        {"64 MB of zeros", RTest::PythonBytes("out = " + zeros), inflates},
        {"$ line of 64 MB of zeros", RTest::PythonBytes("out = b'$' + base64.b64encode(" + zeros + ")"),
         inflates},
        {"a real preset padded with 64 MB of blanks, compressed",
         RTest::PythonBytes("text = sys.stdin.buffer.read()\nend = text.rindex(b'</')\n"
                            "out = zlib.compress(text[:end] + b' ' * (64 << 20) + text[end:], 9)",
                            good),
         inflates},
        {"a real preset padded with 5 MB of blanks",
         RTest::PythonBytes("text = sys.stdin.buffer.read()\nend = text.rindex(b'</')\n"
                            "out = text[:end] + b' ' * (5 << 20) + text[end:]",
                            good),
         "bytes long, more than the 4194304 bytes a "},
        {"text nan", "<preset 1=\"0.5\" 7=\"nan\"/>", nan},
        {"text -NaN(1)", "<preset 7=\" -NaN(1) \"/>", nan},
        {"a double NaN", RTest::PythonBytes(binary("b'd' + struct.pack('<d', float('nan'))")), nan},
        {"a float NaN", RTest::PythonBytes(binary("b'f' + struct.pack('<f', float('nan'))")), nan},
        {"text abc", "<preset 7=\"abc\"/>", unreadable + " (\"abc\")."},
        {"text 0.5abc", "<preset 7=\"0.5abc\"/>", unreadable},
        {"text 0.5 0.7", "<preset 7=\"0.5 0.7\"/>", unreadable},
        {"text +-5", "<preset 7=\"+-5\"/>", unreadable},
        {"an empty text", "<preset 7=\"\"/>", unreadable},
        {"a byte block", RTest::PythonBytes(binary("b'b' + struct.pack('<i', 3) + b'abc'")), unreadable},
    };
    const auto expectRefused = [&](const RCase& c, const char* path, const std::function<void()>& load) {
        SCOPED_TRACE(path);
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const RException& e) {
            EXPECT_NE(e.GetMessageUTF8().find(c.message), std::string::npos) << e.GetMessageUTF8();
        }
        EXPECT_EQ(SavedState(host), before);
        EXPECT_FALSE(product->CanUndo());
        EXPECT_EQ(product->GetCurrentPresetName(kWhole).ToUTF8String(), "A Good");
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        sandbox.WriteFile(std::filesystem::relative(root / "B Crafted.preset", sandbox.Path("")).string(),
                          c.bytes);
        const std::string settings = sandbox.WriteFile("crafted.settings", c.bytes).string();
        expectRefused(c, "the window's Load",
                      [&] { product->LoadProductPreset(RString(), RString("B Crafted"), kWhole); });
        product->Definition().failedStep = {};
        expectRefused(c, "a step", [&] { product->StepProductPreset(1, kWhole); });
        expectRefused(c, "a settings file",
                      [&] { ReadProductSettingsFile(*product, RString(settings.c_str())); });
    }

    // Numbers out of range, infinite or past the double range, and texts with blanks or a
    // decimal comma load, each held in its range; the state saved afterwards holds them so.
    sandbox.WriteFile(
        std::filesystem::relative(root / "C Clamped.preset", sandbox.Path("")).string(),
        "<preset 1=\"5\" 2=\"-3\" 3=\"inf\" 4=\"1e999\" 5=\"-1e999\" 6=\" 0,5 \" 7=\"+0.125\"/>");
    product->LoadProductPreset(RString(), RString("C Clamped"), kWhole);
    const double expected[] = {1.0, 0.0, 1.0, 1.0, 0.0, 0.5, 0.125};
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const RDoubleValue& value = multi(i).valueParameter.GetValue();
        EXPECT_NEAR(
            (multi(i).valueParameter.GetParameterValue() - value.minimum) / (value.maximum - value.minimum),
            expected[i], 0.05);
    }
    RXmlElement state;
    {
        const std::string bytes = SavedState(host);
        RMemoryStream in;
        in.AttachData(bytes.data(), int64_t(bytes.size()));
        state.Load(in);
    }
    for (const char* slot : {"a", "b"}) {
        const RXmlElement* item = state.FindSubItem(RTextRef(slot));
        ASSERT_NE(item, nullptr);
        std::vector<double> values(119);
        ASSERT_EQ(item->ReadValueData(values.data(), 119 * 8, true, RXmlElement::kReadExact), 119 * 8);
        for (double v : values)
            EXPECT_TRUE(v >= 0.0 && v <= 1.0) << slot << " " << v;
    }
    // The real preset loads back.
    product->LoadProductPreset(RString(), RString("A Good"), kWhole);
    EXPECT_DOUBLE_EQ(multi(0).valueParameter.GetParameterValue(), 0.25);
    EXPECT_DOUBLE_EQ(multi(6).valueParameter.GetParameterValue(), 0.75);
}

// Typed folder names are refused before anything is made; a plain one is made in the id's root.
TEST_F(ProductPresetsTest, TypedFolderNamesThatWouldLeaveTheRootAreRefused)
{
    for (const char* name : {"", "a/b", "..", "x\\y", "../up"})
        EXPECT_THROW(plugin->CreateProductPresetFolder(RString(name), kWhole), RException) << name;
    EXPECT_FALSE(std::filesystem::exists(Root().parent_path() / "up"));
    plugin->CreateProductPresetFolder(RString("Pads"), kDrums);
    EXPECT_TRUE(std::filesystem::is_directory(Root() / "@Drum Kit-2/Pads"));
}

}  // namespace
