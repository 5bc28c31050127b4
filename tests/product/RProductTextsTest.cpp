// Every help key that a catalogue module's parameter names has a text in the product's table, so
// no key ever reaches a host, a tooltip or the manual.

#include "instance/RProductTexts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/RHelpText.h"
#include "core/RModule.h"
#include "instance/RProductModule.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RAudioPluginModular.h"
#include "support/RTestTools.h"

namespace {

class ProductTextsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        InstallProductModuleFactory();
        module = GetOrCreateModule(RString("Cadmira"));
        RModuleIncRef(module);
        context.module = module;
        context.pluginName = RString("Cadmira");
    }
    void TearDown() override
    {
        RModuleDecRef(module);
        SetProductModuleFactory(nullptr);
    }

    RModule* module = nullptr;
    RPluginCreationContext context;
};

}  // namespace

TEST_F(ProductTextsFixture, EveryCatalogueModulesParametersShowTextsNotKeys)
{
    RAudioPluginListBase catalogue(&context);
    catalogue.InitializePlugin();
    int32_t keyed = 0;
    for (const auto& entry : catalogue.Modules) {
        SCOPED_TRACE(entry->Name.ToUTF8String());
        RAudioPluginListBase list(&context);
        list.InitializePlugin();
        list.AddModule(list.FindModule(entry->Name));
        // The module and every plug-in inside it (bands, masters, hosted modules).
        RPointerArray<RAudioPlugin> plugins;
        list.SubPlugins[0]->Plugin->AddToPointerList(plugins);
        for (int32_t p = 0; p < plugins.GetCount(); ++p) {
            RAudioPlugin& plugin = *plugins[p];
            for (int32_t i = 0; i < plugin.GetParameterCount(); ++i) {
                RParameter* parameter = plugin.GetParameter(i);
                const RString shown = parameter->GetHelpText();
                EXPECT_FALSE(IsHelpTextKey(shown)) << parameter->GetName().ToUTF8String() << ": " << shown.ToUTF8String();
            }
            for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i) {
                RParameter* parameter = plugin.GetHostParameter(i)->parameter;
                EXPECT_FALSE(IsHelpTextKey(parameter->GetHelpText())) << plugin.GetParameterName(i).ToUTF8String();
            }
        }
        plugins.Clear(true);
        ++keyed;
    }
    EXPECT_GE(keyed, 42);
}

namespace {

// The help keys a source names: quoted words of a module's prefix, "_", then letters, digits and
// "_" (a scan rather than std::regex, whose GCC 12 automaton warns at -O1).
void CollectHelpKeys(const std::string& source, std::set<std::string>& keys)
{
    static const std::string prefixes[] = {"D_", "P_", "F_", "R_", "Comp_", "Cross_", "Reverb_"};
    for (size_t open = source.find('"'); open != std::string::npos; open = source.find('"', open + 1)) {
        size_t end = open + 1;
        while (end < source.size() &&
               (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))
            ++end;
        if (end >= source.size() || source[end] != '"')
            continue;
        const std::string word = source.substr(open + 1, end - open - 1);
        for (const std::string& prefix : prefixes)
            if (word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0)
                keys.insert(word);
    }
}

}  // namespace

// The modules also read keys when they set their parameters up (the text, not the key, goes into
// the parameter): every key the module sources name has a text in the table.
TEST_F(ProductTextsFixture, EveryHelpKeyTheModuleSourcesNameHasAText)
{
    std::set<std::string> keys;
    for (const auto& file : std::filesystem::recursive_directory_iterator(RTest::SourcePath("library/modules"))) {
        if (file.path().extension() != ".cpp" && file.path().extension() != ".h")
            continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        CollectHelpKeys(source, keys);
    }
    EXPECT_GE(keys.size(), 30u);
    for (const std::string& k : keys) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(IsHelpTextKey(RString(k.c_str())));
        const std::string text = GetHelpText(RString(k.c_str())).ToUTF8String();
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text.find("<name>"), std::string::npos);
    }
    // Ordinary help texts are never taken for keys.
    for (const char* text : {"", "Gain", "Input_", "<name>Gain</name> sets the level.", "Two words", "_Lead"})
        EXPECT_FALSE(IsHelpTextKey(RString(text))) << text;
}
