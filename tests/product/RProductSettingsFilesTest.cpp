// Settings files of the product editor: the one-line "$" + Base64 form read back by python's
// base64 and zlib, hand-written XML files, and files that fail to load leaving the settings as
// they were.

#include "gui/plugin/product/RProductSettingsFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "RProductTestSupport.h"
#include "core/RException.h"
#include "instance/CustomPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWriteProtectedSave.h"

using namespace RProductTest;

namespace {

// Three multi-parameters, all of them public: the tests reach them by the indices 0 to 2.
const std::string kDefinition = R"(<plugin multi="3" publicmulti="3"/>)";

// GoogleTest builds a new fixture for each test, so values and files don't carry over from one
// test to the next. Members are destroyed in reverse order: the plugin goes before the scope whose
// context it was constructed with, so keep `plugin` declared after `scope`.
class ProductSettingsFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        plugin = std::make_unique<CustomPlugin>(scope.context, Bytes(kDefinition), Bytes(kSmallState));
        plugin->InitializePlugin();
    }
    // `i` counts from 0 and must name an existing multi-parameter, as the result is dereferenced
    // unchecked.
    RMultiParameter& Multi(int32_t i) { return *AsMultiParameter(plugin->multiParameters[i]); }
    double Value(int32_t i) { return Multi(i).valueParameter.GetParameterValue(); }
    RString Path(const char* name) const { return RString(sandbox.Path(name).c_str()); }

    RTest::RTestSandbox sandbox;
    RProductModuleScope scope;
    std::unique_ptr<CustomPlugin> plugin;
};

TEST_F(ProductSettingsFilesTest, FileIsOneBase64LineOfCompressedRBXAndLoadsBack)
{
    R_REQUIRE_PYTHON("base64", "zlib");
    Multi(1).SetValueAndProcessing(0.375);
    // Saving over a longer file replaces it whole.
    sandbox.WriteFile("a.settings", std::string(100000, 'x'));
    WriteProductSettingsFile(*plugin, Path("a.settings"));
    const std::string text = RTest::ReadWholeFile(sandbox.Path("a.settings"));
    // "$" and CR LF already make three characters. With fewer than two, `size() - 2` below would
    // wrap around and `substr` would throw.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text[0], '$');
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The first line feed is also the last character, so the file is a single line.
    EXPECT_EQ(text.find('\n'), text.size() - 1);

    // `line[1:]` drops the "$" and `strip()` the line end; `altchars` makes '-' stand where
    // standard Base64 has '/'. Damaged or incomplete zlib data raises in python, which gives a
    // nonzero exit code.
    const RTest::RToolResult decoded = RTest::RunPython(
        "import base64, sys, zlib\n"
        "line = open(sys.argv[1], 'rb').read()\n"
        "print(zlib.decompress(base64.b64decode(line[1:].strip(), altchars=b'+-'))[:4].hex())\n",
        {sandbox.Path("a.settings").string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    // A zero byte, then 52 42 58, the ASCII codes of "RBX"; the line feed comes from `print`.
    EXPECT_EQ(decoded.output, "00524258\n");

    // Moved away from the saved 0.375, so that only a load that really applies the file can bring
    // it back.
    Multi(1).SetValueAndProcessing(0.875);
    ReadProductSettingsFile(*plugin, Path("a.settings"));
    EXPECT_DOUBLE_EQ(Value(1), 0.375);
}

TEST_F(ProductSettingsFilesTest, HandWrittenXmlLoadsAndDamagedFilesChangeNothing)
{
    // Attribute names count from 1: "1" sets `Value(0)` and "3" sets `Value(2)`.
    sandbox.WriteFile("hand.settings", "<?xml version=\"1.0\"?>\n<settings 1=\"0.25\" 3=\"0.5\"/>\n");
    ReadProductSettingsFile(*plugin, Path("hand.settings"));
    EXPECT_DOUBLE_EQ(Value(0), 0.25);
    EXPECT_DOUBLE_EQ(Value(2), 0.5);

    sandbox.WriteFile("cut.settings", "$eJxjYA");
    sandbox.WriteFile("text.settings", "not settings at all");
    sandbox.WriteFile("empty.settings", "");
    // "missing.settings" is never written, which covers a file that can't be opened. Each pass
    // relies on the 0.25 and 0.5 loaded above still being in place.
    for (const char* name : {"cut.settings", "text.settings", "empty.settings", "missing.settings"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(ReadProductSettingsFile(*plugin, Path(name)), RException);
        EXPECT_DOUBLE_EQ(Value(0), 0.25);
        EXPECT_DOUBLE_EQ(Value(2), 0.5);
    }
    // A file that cannot be created leaves nothing behind.
    EXPECT_THROW(WriteProductSettingsFile(*plugin, Path("no/such/folder/x.settings")), RException);
}

}  // namespace

// A settings file made read-only stays; the file goes into the folder the user chose and never
// through a link out of it, while a link inside that folder is written through.
TEST_F(ProductSettingsFilesTest, SavingKeepsWriteProtectedFilesAndStaysInTheChosenFolder)
{
    namespace fs = std::filesystem;
    fs::create_directories(sandbox.Path("chosen"));
    WriteProductSettingsFile(*plugin, Path("chosen/a.settings"));
    Multi(1).SetValueAndProcessing(0.625);
    RTest::ExpectWriteProtectedFileKept(sandbox.Path("chosen/a.settings"), [&] {
        WriteProductSettingsFile(*plugin, Path("chosen/a.settings"));
    });

    const std::string outside = sandbox.WriteFile("dotfile", "keep").string();
    // A relative link target is resolved from the link's own folder, so "../dotfile" leads out of
    // "chosen" and "a.settings" stays inside it.
    fs::create_symlink("../dotfile", sandbox.Path("chosen/out.settings"));
    fs::create_symlink("a.settings", sandbox.Path("chosen/in.settings"));
    // Caught by hand rather than with `EXPECT_THROW` because the message is compared too.
    try {
        WriteProductSettingsFile(*plugin, Path("chosen/out.settings"));
        ADD_FAILURE() << "saved through the link";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessageUTF8(), "File \"" + sandbox.Path("chosen/out.settings").string() +
                                          "\" was not saved: it leads through a symbolic link to \"" +
                                          fs::canonical(outside).string() + "\", outside \"" +
                                          sandbox.Path("chosen").string() + "\".");
    }
    EXPECT_EQ(RTest::ReadWholeFile(outside), "keep");
    Multi(1).SetValueAndProcessing(0.125);
    WriteProductSettingsFile(*plugin, Path("chosen/in.settings"));
    Multi(1).SetValueAndProcessing(0.875);
    // Read through the target's own name: 0.125 shows that the save through the link reached
    // "a.settings", and the check on the link below that it wasn't replaced by a regular file.
    ReadProductSettingsFile(*plugin, Path("chosen/a.settings"));
    EXPECT_DOUBLE_EQ(Value(1), 0.125);
    EXPECT_TRUE(fs::is_symlink(sandbox.Path("chosen/in.settings")));
}
