// Settings files of the product editor: the one-line "$" + Base64 form read back by python's
// base64 and zlib, hand-written XML files, and files that fail to load leaving the settings as
// they were.

#include "gui/plugin/product/RProductSettingsFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RProductTestSupport.h"
#include "core/RException.h"
#include "instance/CustomPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using namespace RProductTest;

namespace {

const std::string kDefinition = R"(<plugin multi="3" publicmulti="3"/>)";

class ProductSettingsFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        plugin = std::make_unique<CustomPlugin>(scope.context, Bytes(kDefinition), Bytes(kSmallState));
        plugin->InitializePlugin();
    }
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
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text[0], '$');
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find('\n'), text.size() - 1);

    const RTest::RToolResult decoded = RTest::RunPython(
        "import base64, sys, zlib\n"
        "line = open(sys.argv[1], 'rb').read()\n"
        "print(zlib.decompress(base64.b64decode(line[1:].strip(), altchars=b'+-'))[:4].hex())\n",
        {sandbox.Path("a.settings").string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    EXPECT_EQ(decoded.output, "00524258\n");

    Multi(1).SetValueAndProcessing(0.875);
    ReadProductSettingsFile(*plugin, Path("a.settings"));
    EXPECT_DOUBLE_EQ(Value(1), 0.375);
}

TEST_F(ProductSettingsFilesTest, HandWrittenXmlLoadsAndDamagedFilesChangeNothing)
{
    sandbox.WriteFile("hand.settings", "<?xml version=\"1.0\"?>\n<settings 1=\"0.25\" 3=\"0.5\"/>\n");
    ReadProductSettingsFile(*plugin, Path("hand.settings"));
    EXPECT_DOUBLE_EQ(Value(0), 0.25);
    EXPECT_DOUBLE_EQ(Value(2), 0.5);

    sandbox.WriteFile("cut.settings", "$eJxjYA");
    sandbox.WriteFile("text.settings", "not settings at all");
    sandbox.WriteFile("empty.settings", "");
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
