/*
 * Stores each catalogue module's settings into a tree and checks that a version is written exactly
 * when the module is not basic. For a basic module it also builds a tree with the extra keys put
 * back, loads that into a second instance and stores it again. The two stored trees are compared
 * as serialized bytes.
 */
#include "modules/RModuleFactories.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "RModuleTestTools.h"

namespace {

// The keys a settings tree holds only for a module that is not basic.
const char* const kFullModuleElements[] = {"MultiParameters", "LFOs", "Arp", "ParamLock"};

bool HasSubItem(const RXmlElement& element, const char* name)
{
    return const_cast<RXmlElement&>(element).FindSubItem(RTextRef(name)) != nullptr;
}

using RModuleTest::RHostedModule;

std::vector<uint8_t> Bytes(RXmlElement& root)
{
    RMemoryStream stream;
    root.SaveRBX(stream, false);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

}  // namespace

TEST(RModuleFactoriesTest, BasicModulesStoreNoVersionAndNoOwnersDataAndLoadStatesThatHadThem)
{
    RAudioPluginListBase catalogue;
    catalogue.InitializePlugin();
    int32_t basicRows = 0;
    for (const auto& entry : catalogue.Modules) {
        const std::string name = entry->Name.ToUTF8String();
        SCOPED_TRACE(name);
        RHostedModule hosted(entry->Name);
        RAudioPlugin& module = hosted.Module();
        RXmlElement saved("State");
        // The first field of RStorer picks the direction: 1 writes the module into the tree, 0
        // reads it back.
        module.StoreLock(RStorer{1, &saved});
        const bool hasVersion = saved.FindAttribute(RAttributeKey("Version")) != nullptr;
        EXPECT_EQ(hasVersion, !module.basicModule);
        if (!module.basicModule)
            continue;
        ++basicRows;
        for (const char* element : kFullModuleElements)
            EXPECT_FALSE(HasSubItem(saved, element)) << element;

        // A state written while basic modules still stored those keys loads as before.
        RXmlElement older("State");
        module.StoreLock(RStorer{1, &older});
        RVariant version;
        version.SetInt32(RAudioPlugin::kSettingsVersion);
        older.SetAttribute(RAttributeKey("Version"), version);
        // Each element gets a child, so the load meets filled elements and not just empty ones.
        for (const char* element : kFullModuleElements)
            older.GetOrAddSubItem(RTextRef(element))->GetOrAddSubItem(RTextRef("Item0"));
        RHostedModule fresh(entry->Name);
        fresh.Module().StoreLock(RStorer{0, &older});
        RXmlElement again("State");
        fresh.Module().StoreLock(RStorer{1, &again});
        // Equal bytes show that the old keys neither changed a setting nor were carried into the
        // new state.
        EXPECT_EQ(Bytes(again), Bytes(saved));
    }
    // Without this floor the basic-only checks could be skipped for every row and the test would
    // still pass.
    EXPECT_GE(basicRows, 20);  // the plain variants of the catalogue
}
