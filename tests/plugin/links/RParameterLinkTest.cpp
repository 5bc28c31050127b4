/*
 * Stores a list of three links into an element, checks the attributes written, then reads it back
 * through both the XML and the binary tree form. A counting subclass records how often the load
 * hook runs, which tells one notification per load from one per link. A last load from an element
 * without links covers the empty case.
 */
#include "plugin/links/RParameterLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../parameters/RParameterTestTools.h"

using RParameterTest::TreeForm;

namespace {

// A link list as a modulator or multi-parameter is one: it counts how often its users were
// brought up to date.
class RCountingList : public RParameterLinkList
{
public:
    RCountingList() : RParameterLinkList(nullptr) {}
    void OnLinksLoaded() override
    {
        // The base handler runs first, so a load is counted only once its own work has returned.
        RParameterLinkList::OnLinksLoaded();
        ++loads;
    }
    int loads = 0;
};

std::string Attribute(RXmlElement& element, const char* key)
{
    return RParameterTest::AttributeText(element, key);
}

}  // namespace

TEST(RParameterLinkTest, LinkListsStoreOneParameterChildPerLinkWithItsBackup)
{
    RCountingList list;
    const char* names[] = {"Band 1 - Gain", "Mix", "Modulators - Mod 2 - Speed"};
    // These cover the value left out on store, a zero that must still be written, and a fraction
    // that a double holds exactly, so the checks below can compare with equality.
    const double backups[] = {-1.0, 0.0, 0.75};
    for (int i = 0; i < 3; ++i)
    {
        RParameterLink* link = list.AddLink();
        link->parameterName = names[i];
        link->backupValue = backups[i];
    }
    list.GetLink(1)->invert = true;
    list.GetLink(2)->enabled = false;
    list.GetLink(2)->expression = "x*x";

    RXmlElement element("Mod1");
    // A first member of 1 writes the list into the element; the loads below pass 0.
    list.StoreLinks(RStorer{1, &element});
    std::vector<RXmlElement*> children;
    for (RSubItemIterator it(&element, "Parameter"); it.Next();)
        children.push_back(it.GetCurrent());
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(Attribute(*children[0], "ValueBackup"), "<absent>");  // -1 is not written
    EXPECT_EQ(Attribute(*children[1], "ValueBackup"), "0");
    EXPECT_EQ(Attribute(*children[1], "Invert"), "1");
    EXPECT_EQ(Attribute(*children[2], "ParameterEnabled"), "0");

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        SCOPED_TRACE(form == TreeForm::Xml ? "xml" : "binary");
        std::unique_ptr<RXmlElement> loaded = RParameterTest::RoundTrip(element, form);
        RCountingList other;
        // A link already present shows that loading replaces the list: appending would give four
        // links, not three.
        other.AddLink()->parameterName = "replaced";
        other.StoreLinks(RStorer{0, loaded.get()});
        ASSERT_EQ(other.GetLinkCount(), 3);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(other.GetLink(i)->parameterName.ToUTF8String(), names[i]);
            // Link 0 must come back as -1 although its attribute is absent from the stored
            // element.
            EXPECT_EQ(other.GetLink(i)->backupValue, backups[i]);
            // Loaded links must point at the lock of the list that now holds them.
            EXPECT_EQ(other.GetLink(i)->lock, &other.GetLinkLock());
        }
        EXPECT_TRUE(other.GetLink(1)->invert);
        EXPECT_FALSE(other.GetLink(2)->enabled);
        EXPECT_EQ(other.GetLink(2)->expression.ToUTF8String(), "x*x");
        EXPECT_EQ(other.loads, 1);
    }

    // No "Parameter" child: the list ends up empty and its users still hear about it.
    RCountingList emptied;
    emptied.AddLink();
    RXmlElement bare("Mod1");
    emptied.StoreLinks(RStorer{0, &bare});
    EXPECT_EQ(emptied.GetLinkCount(), 0);
    EXPECT_EQ(emptied.loads, 1);
}
