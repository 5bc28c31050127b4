/*
 * Looks up registered texts by key and checks how {{{key}}} references inside them expand. The
 * fixture registers one list, then takes a module reference so that the services start, and undoes
 * both in reverse order. The tests read results through GetHelpText, and one drops and retakes the
 * module reference midway to watch the table empty.
 */
#include "core/RHelpText.h"

#include <gtest/gtest.h>

#include "support/RTestSandbox.h"
#include "core/RLibraryGlobals.h"
#include "core/RModule.h"
#include "platform/RModuleFile.h"

namespace {

// RegisterTexts gets no count, so the pair of nulls ends the list.
const RRegisteredText kTexts[] = {
    {"K1", "x{{{K2}}}y"},
    {"K2", "1{{{k3}}}2"},
    {"K3", "z"},
    {"Missing", "a{{{Nowhere}}}b"},
    {"Open", "a{{{K3 and the rest"},
    {"OpenAfter", "{{{K3}}} then {{{ and }"},
    {"Cycle", "c{{{Cycle}}}"},
    {"Plain", "no references"},
    {nullptr, nullptr},
};

// The table is filled from the registered texts when the services start with the first module,
// and emptied when they stop with the last.
class HelpTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        floatingPointControl = RPlatform::GetFloatingPointControl();
        RegisterTexts(kTexts);
        module = GetOrCreateModule(RString("Cadmira"));
        RModuleIncRef(module);
    }
    void TearDown() override
    {
        RModuleDecRef(module);
        RegisterTexts(nullptr);
        RPlatform::SetFloatingPointControl(floatingPointControl);
    }

    RTest::RTestSandbox sandbox;
    RModule* module = nullptr;
    unsigned int floatingPointControl = 0;
};

// K1 pulls in K2, which pulls in K3: z gives 1z2, then x1z2y. K2 spells its reference k3, so
// nested keys ignore case too. An unknown key expands to nothing, while an unclosed {{{ stays as
// written.
TEST_F(HelpTextTest, ReferencesExpand)
{
    const struct
    {
        const char* key;
        const char* expected;
    } cases[] = {
        {"K1", "x1z2y"},
        {"k1", "x1z2y"},
        {"K2", "1z2"},
        {"Missing", "ab"},
        {"Open", "a{{{K3 and the rest"},
        {"OpenAfter", "z then {{{ and }"},
        {"Plain", "no references"},
        {"Absent", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetHelpText(RString(c.key)).ToUTF8String(), c.expected);
    }
}

TEST_F(HelpTextTest, SelfReferenceEndsInsteadOfRecursingForEver)
{
    // How many rounds run before the expansion stops is left open: the result may only hold c and
    // no reference.
    const std::string text = GetHelpText(RString("Cycle")).ToUTF8String();
    EXPECT_EQ(text.find("{{{"), std::string::npos);
    EXPECT_EQ(text.find_first_not_of('c'), std::string::npos);
}

TEST_F(HelpTextTest, TableEmptiesWhenTheServicesStop)
{
    RModuleDecRef(module);
    EXPECT_EQ(GetHelpText(RString("K3")).ToUTF8String(), "");
    RegisterTexts(nullptr);
    // Takes a reference again so that TearDown has one to release.
    module = GetOrCreateModule(RString("Cadmira"));
    RModuleIncRef(module);
    EXPECT_EQ(GetHelpText(RString("K3")).ToUTF8String(), "");
}

}  // namespace
