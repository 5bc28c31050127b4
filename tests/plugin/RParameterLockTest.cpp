/*
 * Checks that a parameter lock is saved with the plug-in's state and that it shields its linked
 * parameters during a load. RLockedPlugin asks for a lock in its constructor, since the request
 * has to stand before InitializePlugin, after which paramLock exists. An RStorer built with 1
 * saves and one built with 0 loads. The second test names a link and calls ResolveParameterLinks
 * before it loads through StoreLock.
 */
#include "plugin/RParameterLock.h"

#include <gtest/gtest.h>

#include "RTestPlugin.h"
#include "parameters/RParameterTestTools.h"

using namespace RPluginTest;

namespace {

class RLockedPlugin : public RTestPlugin
{
public:
    RLockedPlugin() { wantsParameterLock = true; }
};

}  // namespace

TEST(RParameterLockTest, StoredUnderParamLockWithEnabledAndItsLinks)
{
    RLockedPlugin plugin;
    plugin.InitializePlugin();
    ASSERT_TRUE(plugin.paramLock);

    RXmlElement unused("Testsettings");
    plugin.Store(RStorer{1, &unused});
    EXPECT_EQ(unused.FindSubItem("ParamLock"), nullptr);  // an empty lock leaves no element

    for (const char* name : {"Band 1 - Gain", "Mode", "Attack"})
        plugin.paramLock->AddLink()->parameterName = name;
    plugin.paramLock->enabled = true;
    RXmlElement root("Testsettings");
    plugin.Store(RStorer{1, &root});
    RXmlElement* element = root.FindSubItem("ParamLock");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(RParameterTest::AttributeText(*element, "Enabled"), "1");
    EXPECT_EQ(element->GetSubItemCount(), 3);

    // Both stored forms must bring back the same lock, each into a fresh plug-in.
    for (auto form : {RParameterTest::TreeForm::Xml, RParameterTest::TreeForm::Rbx})
    {
        std::unique_ptr<RXmlElement> loaded = RParameterTest::RoundTrip(root, form);
        RLockedPlugin other;
        other.InitializePlugin();
        // Set beforehand so that the check for 0 below proves that loading clears the flag.
        other.paramLock->editorFlags[1] = 1;
        other.Store(RStorer{0, loaded.get()});
        EXPECT_TRUE(other.paramLock->enabled);
        ASSERT_EQ(other.paramLock->GetLinkCount(), 3);
        EXPECT_EQ(other.paramLock->GetLink(2)->parameterName.ToUTF8String(), "Attack");
        EXPECT_EQ(other.paramLock->editorFlags[1], 0);
    }

    // A state without the element loads an empty, disabled lock.
    RXmlElement bare("Testsettings");
    // The plug-in still has three links and an enabled lock here, so the load has something to
    // remove.
    plugin.Store(RStorer{0, &bare});
    EXPECT_FALSE(plugin.paramLock->enabled);
    EXPECT_EQ(plugin.paramLock->GetLinkCount(), 0);
}

TEST(RParameterLockTest, LockedParametersKeepTheirValuesAcrossALoad)
{
    RLockedPlugin source;
    source.InitializePlugin();
    source.gain1.GetValue().SetValue(-4.0);
    source.gain2.GetValue().SetValue(2.0);
    RXmlElement state("Testsettings");
    // The saved state holds -4 for gain1, 2 for gain2 and a lock without links.
    source.StoreLock(RStorer{1, &state});

    RLockedPlugin plugin;
    plugin.InitializePlugin();
    plugin.paramLock->AddLink()->parameterName = "Band 1 - Gain";
    plugin.paramLock->enabled = true;
    plugin.ResolveParameterLinks();
    plugin.gain1.GetValue().SetValue(5.0);
    plugin.StoreLock(RStorer{0, &state});
    EXPECT_DOUBLE_EQ(plugin.gain1.GetParameterValue(), 5.0);  // locked
    EXPECT_EQ(plugin.gain2.GetParameterValue(), 2.0);          // loaded
    // Back at zero: the load ended as many times as it began.
    EXPECT_EQ(plugin.paramLock->nesting, 0);
    EXPECT_EQ(plugin.paramLock->GetLinkCount(), 1);  // the lock of the loaded state did not replace it

    // Switched off, the lock lets the load through, and the state's (empty) lock replaces it.
    plugin.paramLock->enabled = false;
    plugin.StoreLock(RStorer{0, &state});
    EXPECT_EQ(plugin.gain1.GetParameterValue(), -4.0);
    EXPECT_EQ(plugin.paramLock->GetLinkCount(), 0);

    // Nested begins restore only at the outermost end.
    plugin.paramLock->AddLink()->parameterName = "Band 1 - Gain";
    plugin.ResolveParameterLinks();
    plugin.paramLock->enabled = true;
    plugin.gain1.GetValue().SetValue(1.0);
    // The value 1 is held from the outer begin. The -8 set in between survives the inner end, and
    // the outer end brings 1 back.
    plugin.paramLock->BeginLoad();
    plugin.paramLock->BeginLoad();
    plugin.gain1.GetValue().SetValue(-8.0);
    plugin.paramLock->EndLoad();
    EXPECT_EQ(plugin.gain1.GetParameterValue(), -8.0);
    plugin.paramLock->EndLoad();
    EXPECT_DOUBLE_EQ(plugin.gain1.GetParameterValue(), 1.0);

    plugin.paramLock->Clear();
    EXPECT_FALSE(plugin.paramLock->enabled);
    EXPECT_EQ(plugin.paramLock->GetLinkCount(), 0);
}
