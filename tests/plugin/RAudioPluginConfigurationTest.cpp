// "GlobalConfiguration.xml": read with an empty "Configuration" when missing, saved compressed
// and atomically without "BandPluginDefaultSettings", other attributes kept; hand-written XML is
// read. And "RPluginConfiguration.xml" is read once per process.

#include <gtest/gtest.h>

#include <filesystem>

#include "RTestPlugin.h"
#include "core/RModule.h"
#include "plugin/RPluginCreationContext.h"
#include "support/RTestSandbox.h"

using namespace RPluginTest;

TEST(RAudioPluginConfigurationTest, GlobalConfigurationKeepsForeignAttributesAndDropsBandDefaults)
{
    RTest::RTestSandbox sandbox;
    RModule module;
    module.SetDataFolderName(RString("Cadmira"));
    RPluginCreationContext context;
    context.module = &module;
    RTestPlugin plugin(&context);

    RXmlElement missing("Anything");
    plugin.LoadGlobalConfiguration(missing);
    EXPECT_EQ(missing.GetName().ToUTF8String(), "Configuration");
    EXPECT_EQ(missing.GetAttributeCount(), 0);

    // What an editor does when the variant changes: read, set "GUI", write back.
    const std::filesystem::path path = sandbox.Path("");
    RXmlElement element("Configuration");
    RVariant value;
    value.SetInt32(7);
    element.SetAttribute(RAttributeKey("Zoom"), value);
    new RXmlElement(RTextRef("BandPluginDefaultSettings"), &element);
    new RXmlElement(RTextRef("Favourites"), &element);
    new RXmlElement(RTextRef("BandPluginDefaultSettings"), &element);
    value.SetInt32(2);
    element.SetAttribute(RAttributeKey("GUI"), value);
    element.SetName(RTextRef("Other"));
    plugin.SaveGlobalConfiguration(element);

    const RString file = module.GetDataPath_File_User(RString("GlobalConfiguration.xml"), false);
    const std::filesystem::path saved(file.ToUTF8String());
    ASSERT_TRUE(std::filesystem::exists(saved));
    // Nothing but the file is left beside it (no temporary of the atomic replacement).
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(saved.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    // Compressed binary tree, despite the extension.
    EXPECT_NE(RTest::ReadWholeFile(saved).substr(0, 5), "<?xml");

    RXmlElement read;
    plugin.LoadGlobalConfiguration(read);
    EXPECT_EQ(read.GetName().ToUTF8String(), "Configuration");
    EXPECT_EQ(read.GetAttributeText(RAttributeKey("GUI")).ToUTF8String(), "2");
    EXPECT_EQ(read.GetAttributeText(RAttributeKey("Zoom")).ToUTF8String(), "7");
    ASSERT_EQ(read.GetSubItemCount(), 1);
    EXPECT_EQ(read.GetFirstChild()->GetName().ToUTF8String(), "Favourites");

    // A file written by hand as XML text is read too; a broken one gives the empty element.
    sandbox.WriteFile(std::filesystem::relative(saved, sandbox.Root()).string(),
                      "<?xml version=\"1.0\"?>\n<Configuration GUI=\"3\"/>\n");
    RXmlElement hand;
    plugin.LoadGlobalConfiguration(hand);
    EXPECT_EQ(hand.GetAttributeText(RAttributeKey("GUI")).ToUTF8String(), "3");
    sandbox.WriteFile(std::filesystem::relative(saved, sandbox.Root()).string(), "\x01\x02garbage");
    RXmlElement broken;
    plugin.LoadGlobalConfiguration(broken);
    EXPECT_EQ(broken.GetName().ToUTF8String(), "Configuration");
    EXPECT_EQ(broken.GetAttributeCount(), 0);
    (void)path;
}

TEST(RAudioPluginConfigurationTest, PluginConfigurationIsReadOncePerProcess)
{
    const RPluginOptions first = LoadPluginOptions();
    RTest::RTestSandbox sandbox;
    RXmlElement changed("Configuration");
    RVariant value;
    value.SetInt32(first.acm + 5);
    changed.SetAttribute(RAttributeKey("ACM"), value);
    changed.SaveToFile(RModule::GetDataPath_File_User_Shared(RString("RPluginConfiguration.xml"), false), true);
    RTestPlugin second;
    EXPECT_EQ(LoadPluginOptions().acm, first.acm);
}
