/*
 * Exercises the in-memory settings tree: attribute keys and their hashes, look-ups with their
 * caches, binary values, comparing, copying, sorting, walking, random mixing and record pooling.
 * The tests build small trees by constructing elements with a parent, act on them, then compare
 * the order of names, the identity of pointers or the text of exceptions. A recursive link checker
 * runs after many of the structural changes, so a broken back pointer or count shows even when the
 * forward order looks right. Two kinds of process-wide state are shared: the random generator,
 * which must be seeded right before each mix, and the record pools, whose chunk counts are
 * compared before and after.
 */
#include "io/RXmlElement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <set>
#include <vector>

#include "core/RRandom48.h"
#include "io/RMemoryStream.h"
#include "io/RXmlRecordPool.h"
#include "RXmlTestSupport.h"
#include "support/RTestTools.h"

using namespace RXmlTest;

namespace {

// Follows the forward sibling links only, so the result is in list order and keeps the case each
// name was stored with; backward links and counts are left to ExpectSoundLinks.
std::vector<std::string> ChildNames(const RXmlElement& e)
{
    std::vector<std::string> names;
    for (const RXmlElement* c = e.GetFirstChild(); c != nullptr; c = c->GetNextSibling())
        names.push_back(Utf8(c->GetName()));
    return names;
}

// Lists attribute names in stored order, repeated keys included, because it walks the nodes
// instead of looking keys up.
std::vector<std::string> AttributeNames(const RXmlElement& e)
{
    std::vector<std::string> names;
    for (const RAttributeNode* n = e.GetAttributes().GetFirst(); n != nullptr; n = n->GetNext())
        names.push_back(Utf8(n->GetName()));
    return names;
}

// Checks the links of every list in the tree: counts, both directions, parents.
void ExpectSoundLinks(const RXmlElement& e)
{
    // Each list is walked forward once while the node before is remembered, so one pass checks the
    // back links, the tail pointer and the stored count together. An empty list must have a null
    // tail and a count of 0. The recursion goes one call deeper per tree level, so this suits
    // shallow trees, not the 200000-level one in the pool test.
    int32_t count = 0;
    const RXmlElement* previous = nullptr;
    for (const RXmlElement* c = e.GetFirstChild(); c != nullptr; c = c->GetNextSibling())
    {
        EXPECT_EQ(c->GetParent(), &e);
        EXPECT_EQ(c->GetPreviousSibling(), previous);
        previous = c;
        ++count;
        ExpectSoundLinks(*c);
    }
    EXPECT_EQ(e.GetLastChild(), previous);
    EXPECT_EQ(e.GetSubItemCount(), count);
    int32_t attributes = 0;
    const RAttributeNode* previousNode = nullptr;
    for (const RAttributeNode* n = e.GetAttributes().GetFirst(); n != nullptr; n = n->GetNext())
    {
        EXPECT_EQ(n->GetPrevious(), previousNode);
        previousNode = n;
        ++attributes;
    }
    EXPECT_EQ(e.GetAttributes().GetLast(), previousNode);
    EXPECT_EQ(e.GetAttributeCount(), attributes);
}

}  // namespace

// The expected hashes are fixed numbers, so a change to the algorithm or its case folding fails
// here even if all keys still agree with each other. The 8-bit, 16-bit and compile-time paths must
// all yield the same value for "min", otherwise a literal key would miss an attribute stored under
// a key built at run time.
TEST(RAttributeKeyTest, HashIsJenkinsOneAtATimeOverLoweredLetters)
{
    EXPECT_EQ(RAttributeKey("min").GetHash(), 0xfe30e6f3u);
    EXPECT_EQ(RAttributeKey("max").GetHash(), 0x606068c4u);
    EXPECT_EQ(RAttributeKey("value").GetHash(), 0x1e720953u);
    EXPECT_EQ(RAttributeKey("Min").GetHash(), 0xfe30e6f3u);
    EXPECT_EQ(RAttributeKey(u"MIN").GetHash(), 0xfe30e6f3u);
    EXPECT_EQ(RAttributeKey("").GetHash(), 0u);
    static_assert(RAttributeKey::HashLiteral("min") == 0xfe30e6f3u);
    static_assert(RAttributeKey::HashLiteral("max") == 0x606068c4u);

    const RAttributeKey literal = RAttributeKey::Literal("value");
    EXPECT_EQ(literal.GetHash(), 0x1e720953u);
    // A key made from a literal keeps its name as a literal string kind, which is checked apart
    // from the hash because an ordinary string with the same text would hash the same.
    EXPECT_EQ(literal.GetName().GetKind(), RStringKind::Literal);
}

TEST(RAttributeKeyTest, EqualityIgnoresCaseButNotAccents)
{
    EXPECT_EQ(RAttributeKey("Value").Compare(RAttributeKey("vALUE")), 0);
    EXPECT_NE(RAttributeKey("echo").Compare(RAttributeKey(u"\u00E9cho")), 0);
    // Different hashes give their difference as a signed number.
    const RAttributeKey a("min");
    const RAttributeKey b("max");
    // The subtraction wraps in 32 bits: 0xfe30e6f3 - 0x606068c4 = 0x9dd07e2f, whose top bit is
    // set, so "min" compares below "max" although its hash is the larger unsigned number. The sign
    // therefore gives neither alphabetical order nor unsigned hash order.
    EXPECT_EQ(a.Compare(b), static_cast<int32_t>(0xfe30e6f3u - 0x606068c4u));
}

// Setting "Value" over "value" replaces the content, even with another type, but keeps the node's
// position and its first spelling. Code that relies on attribute order can thus update a value
// without moving it.
TEST(RXmlElementTest, SetAttributeAssignsAnEqualKeyInPlace)
{
    RXmlElement e("e");
    e.SetAttribute("first", Int32(1));
    e.SetAttribute("value", Int32(2));
    e.SetAttribute("last", Int32(3));
    e.SetAttribute("Value", Text("x"));
    EXPECT_EQ(AttributeNames(e), (std::vector<std::string>{"first", "value", "last"}));
    EXPECT_EQ(Utf8(e.GetAttribute("VALUE").GetString()), "x");
    EXPECT_EQ(e.GetAttributeText("missing", "dflt"), RString("dflt"));
    EXPECT_EQ(e.GetAttributeText("first"), RString("1"));
    // A value assigned from itself stays as it is.
    RVariant& stored = e.GetAttribute("first");
    // The argument refers to the very variant being assigned, so an assignment that released the
    // old content before reading the new would lose it.
    e.SetAttribute("first", stored);
    EXPECT_EQ(e.GetAttribute("first").GetInt32(), 1);
    ExpectSoundLinks(e);
}

// HasAttribute both answers and remembers the node it found, and GetCachedAttribute returns that
// node without a second search. The cache is valid only until the next look-up or removal.
TEST(RXmlElementTest, AttributeCacheAndItsMessages)
{
    RXmlElement e("e");
    e.SetAttribute("a", Int32(7));
    ASSERT_TRUE(e.HasAttribute("A"));
    EXPECT_EQ(e.GetCachedAttribute().GetInt32(), 7);
    // A failed look-up also empties the cache; otherwise the next read would silently return the 7
    // found for "A".
    EXPECT_FALSE(e.HasAttribute("b"));
    EXPECT_EQ(MessageOf([&] { e.GetCachedAttribute(); }),
              "There is no attribute in the cache. Previous call to HasAttribute probably did not "
              "succeed.");
    EXPECT_EQ(MessageOf([&] { e.GetAttribute("Gain"); }), "Could not find required attribute (Gain).");
    EXPECT_EQ(CodeOf([&] { e.GetAttribute("Gain"); }), 0);

    // Removing the cached node clears the cache.
    ASSERT_TRUE(e.HasAttribute("a"));
    // The cache still points at this node when it is removed, so it has to be emptied here or it
    // would refer to a released record.
    e.RemoveAttribute("a");
    EXPECT_EQ(e.GetAttributeCount(), 0);
    EXPECT_EQ(MessageOf([&] { e.GetCachedAttribute(); }),
              "There is no attribute in the cache. Previous call to HasAttribute probably did not "
              "succeed.");
    e.RemoveAttribute("a");  // absent: nothing happens

    // A kept unlinked node belongs to the caller.
    e.SetAttribute("k", Int32(1));
    RAttributeNode* node = e.FindAttribute("k");
    // Passing true detaches the node without destroying it, so the pointer stays usable below and
    // the explicit Destroy call is what returns it.
    e.UnlinkAttribute(node, true);
    EXPECT_EQ(e.GetAttributeCount(), 0);
    EXPECT_EQ(node->GetNext(), nullptr);
    node->Destroy();
}

TEST(RXmlElementTest, AttributesFromAFileMayRepeatAndTheFirstIsFound)
{
    RXmlElement e("e");
    RAttributeNode* one = new RAttributeNode(RAttributeKey("n"), Int32(1));
    RAttributeNode* two = new RAttributeNode(RAttributeKey("N"), Int32(2));
    // Appending straight to the list skips the search for an equal key that SetAttribute makes,
    // which is how "n" and "N" can both exist. RemoveAttribute then takes out only the first
    // match, so 2 becomes visible after 1 is gone.
    e.GetAttributes().Append(one);
    e.GetAttributes().Append(two);
    EXPECT_EQ(e.GetAttribute("n").GetInt32(), 1);
    e.RemoveAttribute("n");
    EXPECT_EQ(e.GetAttribute("n").GetInt32(), 2);
}

// Child names fold both case and accents, while attribute keys fold case only. The same accented
// word is used for both to keep the two rules apart.
TEST(RXmlElementTest, SubItemLookupsFoldNames)
{
    RXmlElement root("root");
    RXmlElement* preset = root.GetOrAddSubItem("preset");
    EXPECT_EQ(root.GetOrAddSubItem("Preset"), preset);
    EXPECT_EQ(root.GetOrAddSubItem("PRESET"), preset);
    EXPECT_EQ(root.GetSubItemCount(), 1);
    // A new element starts with an empty text value, not with some untyped one, so both checks
    // hold before anything is assigned.
    EXPECT_TRUE(preset->GetValue().IsText());
    EXPECT_TRUE(preset->GetValue().IsEmpty());

    // Constructing with a parent appends the element to that parent's children, so no separate
    // insert call follows.
    RXmlElement* echo = new RXmlElement(u"\u00C9cho", &root);
    EXPECT_TRUE(root.HasSubItem("echo"));
    EXPECT_EQ(root.GetCachedSubItem(), echo);
    // Attribute keys hash accents apart.
    echo->SetAttribute(u"\u00E9cho", Int32(1));
    EXPECT_FALSE(echo->HasAttribute("echo"));

    EXPECT_FALSE(root.HasSubItem("none"));
    EXPECT_EQ(MessageOf([&] { root.GetCachedSubItem(); }),
              "There is no subitem in the cache. Previous call to HasSubItem probably did not "
              "succeed.");
    EXPECT_EQ(MessageOf([&] { root.GetSubItem("Missing"); }),
              "Could not find required subitem (Missing).");
    EXPECT_EQ(root.FindSubItem("missing"), nullptr);

    // Removing the cached child clears the cache; deleting a child unlinks it.
    ASSERT_TRUE(root.HasSubItem("echo"));
    root.RemoveSubItems("ECHO");
    EXPECT_THROW(root.GetCachedSubItem(), RException);
    // The pointer is still valid here because the removal above matched only the accented child.
    // The destructor has to update the parent's links and count, which is why the count falls to
    // 0.
    delete preset;
    EXPECT_EQ(root.GetSubItemCount(), 0);
    ExpectSoundLinks(root);
}

// The one-pass numbered look-up finds for each number what FindSubItem finds: the first child
// whose name folds equal, never a differently written number.
TEST(RXmlElementTest, NumberedSubItemsAreWhatFindSubItemFinds)
{
    RXmlElement root("root");
    // Beside plain matches the list holds near misses for a number parser: a leading zero, no
    // digits, a sign, a space, non-ASCII digits, an embedded null, a trailing letter and a number
    // too large for 32 bits. Slot12 lies just past the indices 0 to 11 that are asked for, and two
    // spellings of 3 check that the first child wins.
    const std::u16string names[] = {u"Slot3",
                                    u"slot3",
                                    u"SLOT0",
                                    u"Slot03",
                                    u"Slot",
                                    u"Slot12",
                                    u"Slot-1",
                                    u"Slot 2",
                                    u"Other1",
                                    u"Sl\u00F6t5",
                                    u"Slot\u00B26",
                                    u"Slot\uFF117",
                                    std::u16string(u"Slot4\0x", 7),
                                    u"Slot1a",
                                    u"Slot11",
                                    u"Slot99999999999",
                                    u"Slot10",
                                    u"Slot1"};
    for (const std::u16string& name : names)
        new RXmlElement(RTextRef(name), &root);
    // Filling the result with a non-null pointer shows that every entry is written: a number
    // without a child must be reset to null, not left as it came in.
    std::vector<RXmlElement*> found(12, &root);
    root.FindNumberedSubItems("Slot", found);
    int32_t hits = 0;
    for (size_t k = 0; k < found.size(); ++k) {
        SCOPED_TRACE(k);
        // The single-name search serves as the reference, so the odd names need no expected
        // results of their own; the two functions only have to agree for each index.
        EXPECT_EQ(found[k], root.FindSubItem(RTextRef(("Slot" + std::to_string(k)).c_str())));
        hits += found[k] != nullptr;
    }
    EXPECT_GE(hits, 6);  // 0, 1, 3, 4, 10, 11 at least
    EXPECT_EQ(found[3], root.GetFirstChild());

    std::vector<RXmlElement*> none(4, &root);
    // An element without children must still clear all four entries, so an early return before the
    // reset would fail here.
    RXmlElement().FindNumberedSubItems("Slot", none);
    EXPECT_EQ(none, std::vector<RXmlElement*>(4, nullptr));
}

TEST(RXmlElementTest, SubItemsWithAttributesAndValues)
{
    RXmlElement root("root");
    RXmlElement* a = new RXmlElement("Band", &root);
    a->SetAttribute("id", Int32(1));
    RXmlElement* b = new RXmlElement("band", &root);
    b->SetAttribute("id", Text("2"));
    RXmlElement* other = new RXmlElement("Other", &root);
    other->SetAttribute("id", Int32(3));
    other->GetValue().SetText("hello");

    // The first child named Band has id 1 and is passed over; the second holds the text "2", which
    // matches the integer because variants compare by value across types.
    EXPECT_EQ(root.FindSubItemWithAttribute("band", "ID", Int32(2)), b);  // text "2" equals 2
    EXPECT_EQ(root.FindSubItemWithAttribute("band", "id", Int32(3)), nullptr);
    // Each child whose name matched cached its attribute.
    EXPECT_EQ(a->GetCachedAttribute().GetInt32(), 1);
    EXPECT_EQ(root.GetOrAddSubItemWithAttribute("band", "id", Int32(1)), a);
    // No band has id 9, so a child is appended at the end with the attribute already set. The call
    // before it asked for id 1 and returned the existing child without adding one.
    RXmlElement* added = root.GetOrAddSubItemWithAttribute("band", "id", Int32(9));
    EXPECT_EQ(root.GetLastChild(), added);
    EXPECT_EQ(added->GetAttribute("id").GetInt32(), 9);

    EXPECT_EQ(root.FindSubItemWithValue("other", "hello"), other);
    EXPECT_EQ(root.FindSubItemWithValue("other", "Hello"), nullptr);  // values keep case
    EXPECT_EQ(root.FindSubItemWithValue("band", "hello"), nullptr);
}

// A recursive hit is stored in every element on the way down, and each of them caches the target
// itself, not its own next step towards it. A caller can therefore read the result from any level
// of the path.
TEST(RXmlElementTest, RecursiveSearchCachesThePathAndCounts)
{
    RXmlElement root("root");
    RXmlElement* a = new RXmlElement("A", &root);
    RXmlElement* a1 = new RXmlElement("A1", a);
    RXmlElement* target = new RXmlElement("target", a1);
    RXmlElement* b = new RXmlElement("B", &root);
    new RXmlElement("Target", b);

    ASSERT_TRUE(root.HasSubItemRecursive("TARGET"));
    EXPECT_EQ(root.GetCachedSubItem(), target);  // pre-order: the one below A comes first
    EXPECT_EQ(a->GetCachedSubItem(), target);
    EXPECT_EQ(a1->GetCachedSubItem(), target);

    // A miss has to clear the caches of the descendants it visited too, since a1 still held the
    // target from the search before.
    EXPECT_FALSE(root.HasSubItemRecursive("nowhere"));
    EXPECT_THROW(root.GetCachedSubItem(), RException);
    EXPECT_THROW(a1->GetCachedSubItem(), RException);

    EXPECT_EQ(root.CountSubItemsRecursive("target"), 2);
    EXPECT_EQ(root.CountSubItemsRecursive("root"), 0);  // the element itself is not counted
    EXPECT_EQ(a->CountSubItemsRecursive("a1"), 1);
}

// The buffer is refilled with 0xEE before most reads, so bytes that were written, zeroed or left
// alone can be told apart. The modes differ only in what happens when the value is shorter than
// the buffer, is empty or is not data at all.
TEST(RXmlElementTest, ValueDataModes)
{
    RXmlElement e("e");
    const uint8_t three[3] = {1, 2, 3};
    e.SetValueData(three, 3, false);

    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof(buffer));
    // Three stored bytes cannot fill eight, and the exact mode treats such a short value as an
    // error instead of returning a partial count.
    EXPECT_EQ(MessageOf([&] { e.ReadValueData(buffer, 8, false, RXmlElement::kReadExact); }),
              "Value doesn't have correct format.");

    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(e.ReadValueData(buffer, 8, false, RXmlElement::kReadKeepRest), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(e.ReadValueData(buffer, 8, false, RXmlElement::kReadZeroRest), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));

    // Never more than the buffer's size, whatever the value holds.
    std::memset(buffer, 0xEE, sizeof(buffer));
    // Exact means the buffer must be filled, not that the sizes must match: with room for 2 of the
    // 3 bytes the call succeeds, returns 2 and must not touch the third position.
    EXPECT_EQ(e.ReadValueData(buffer, 2, false, RXmlElement::kReadExact), 2);
    EXPECT_EQ(buffer[2], 0xEE);

    // A numeric value is not data: mode 0 passes the error on, other modes zero the buffer.
    e.GetValue().SetInt32(5);
    EXPECT_EQ(MessageOf([&] { e.ReadValueData(buffer, 8, false, RXmlElement::kReadExact); }),
              "Not a buffer variant.");
    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(e.ReadValueData(buffer, 8, false, RXmlElement::kReadZeroRest), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[7], 0);

    // An empty value yields 0; only mode 0 leaves the buffer alone.
    e.SetValueData(three, 0, false);
    EXPECT_TRUE(e.GetValue().IsText());
    EXPECT_TRUE(e.GetValue().IsEmpty());
    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(e.ReadValueData(buffer, 8, false, RXmlElement::kReadExact), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    // Despite leaving the tail alone after a short value, this mode zeroes the buffer when the
    // value is empty. The buffer still holds 0xEE at this point because the exact read before it
    // wrote nothing.
    EXPECT_EQ(e.ReadValueData(buffer, 8, false, RXmlElement::kReadKeepRest), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(RXmlElementTest, ValueDataRoundTripsCompressedAndAsText)
{
    std::vector<uint8_t> bytes(5000);
    // The bytes repeat every 13 positions, so the 5000 bytes compress well while a shifted or cut
    // result would still differ.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 % 13);
    RXmlElement e("e");
    e.SetValueData(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    EXPECT_TRUE(e.GetValue().IsCompressed());

    std::vector<uint8_t> back(bytes.size());
    EXPECT_EQ(e.ReadValueData(back.data(), static_cast<int64_t>(back.size()), true,
                              RXmlElement::kReadExact),
              static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(back, bytes);

    // The text form ("$" and Base64 of the compressed bytes) reads back through inflation.
    RXmlElement t("t");
    t.GetValue().SetString(e.GetValue().GetString());
    // The first read already filled this vector with the right bytes, so it is wiped to make the
    // second comparison depend on the text form.
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(t.ReadValueData(back.data(), static_cast<int64_t>(back.size()), true,
                              RXmlElement::kReadExact),
              static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(back, bytes);

    RMemoryStream out;
    e.WriteValueData(out, true);
    // Writing leaves the stream rewound to its start, so a caller can read the bytes back at once
    // but must seek before appending more.
    EXPECT_EQ(out.GetPosition(), 0);
    EXPECT_EQ(BytesOf(out), bytes);

    // An empty value writes nothing and does not seek.
    RMemoryStream untouched;
    Fill(untouched, std::string("abcdef"));
    // A position that is neither the start nor the end of the six bytes reveals a stray rewind,
    // write or truncation by the empty value.
    untouched.Seek(4, RStream::kSeekFromStart);
    RXmlElement empty("x");
    empty.WriteValueData(untouched, true);
    EXPECT_EQ(untouched.GetPosition(), 4);
    EXPECT_EQ(untouched.GetSize(), 6);
}

TEST(RXmlElementTest, CompareSaysOnlyWhetherTreesDiffer)
{
    // Both children carry the same value "v", so swapping their names changes nothing but the
    // order of the children, and swapping the attributes changes nothing but the order of the
    // attributes.
    auto build = [](RXmlElement& e, bool swapAttributes, bool swapChildren, int32_t gain) {
        e.SetName("root");
        if (swapAttributes)
        {
            e.SetAttribute("b", Int32(2));
            e.SetAttribute("a", Int32(gain));
        }
        else
        {
            e.SetAttribute("a", Int32(gain));
            e.SetAttribute("b", Int32(2));
        }
        RXmlElement* first = new RXmlElement(swapChildren ? "y" : "x", &e);
        RXmlElement* second = new RXmlElement(swapChildren ? "x" : "y", &e);
        first->GetValue().SetText("v");
        second->GetValue().SetText("v");
    };
    RXmlElement base, sameOtherOrder, otherValue, otherChildOrder;
    build(base, false, false, 1);
    build(sameOtherOrder, true, false, 1);
    build(otherValue, false, false, 5);
    build(otherChildOrder, false, true, 1);

    // Attributes are matched by key, so their order does not count, whereas children are compared
    // position by position and their order does.
    EXPECT_EQ(base.Compare(sameOtherOrder), 0);
    EXPECT_NE(base.Compare(otherValue), 0);
    EXPECT_NE(base.Compare(otherChildOrder), 0);

    // Names compare folded; an int and an equal text compare equal; counts differ gives 1.
    RXmlElement upper("ROOT"), lower("root");
    upper.SetAttribute("n", Int32(5));
    lower.SetAttribute("N", Text("5"));
    EXPECT_EQ(upper.Compare(lower), 0);
    lower.SetAttribute("extra", Int32(0));
    EXPECT_EQ(upper.Compare(lower), 1);
    // The other element's attribute cache holds its last look-up.
    RXmlElement one("e"), two("e");
    one.SetAttribute("a", Int32(1));
    two.SetAttribute("a", Int32(1));
    EXPECT_EQ(one.Compare(two), 0);
    // Comparing looks up each attribute in the other element through its cache, so an attribute
    // cached there before the call is replaced. Code that cached one must read it before
    // comparing.
    EXPECT_EQ(two.GetCachedAttribute().GetInt32(), 1);
}

// Three ways of copying are told apart: CopyFrom replaces everything, name included;
// CopyAttributesAndChildren merges into what is there and keeps the name; CopySubItems brings in
// children and ties the element to a chosen parent.
TEST(RXmlElementTest, CopyingKeepsPlacesAndLeavesSourcesWhole)
{
    RXmlElement source("source");
    source.SetAttribute("a", Int32(1));
    source.GetValue().SetDouble(0.5);
    RXmlElement* child = new RXmlElement("child", &source);
    child->SetAttribute("c", Text("x"));
    new RXmlElement("grandchild", child);
    source.SetFlags(RXmlElement::kFlagPartialStore);

    RXmlElement copy("old");
    copy.SetAttribute("gone", Int32(0));
    new RXmlElement("gone", &copy);
    // The target starts with an attribute, a child and flags of its own, so a copy that merged
    // instead of replacing would fail the comparison or the flag check.
    copy.SetFlags(RXmlElement::kFlagPartialStore | RXmlElement::kFlagRandomizing);
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Compare(source), 0);
    EXPECT_EQ(copy.GetFlags(), 0);  // copying clears the marker bits
    EXPECT_NE(copy.GetFirstChild(), child);
    ExpectSoundLinks(copy);

    // CopyAttributesAndChildren assigns existing attributes and appends.
    RXmlElement merged("merged");
    merged.SetAttribute("a", Int32(9));
    merged.SetAttribute("own", Int32(3));
    merged.CopyAttributesAndChildren(source);
    EXPECT_EQ(AttributeNames(merged), (std::vector<std::string>{"a", "own"}));
    EXPECT_EQ(merged.GetAttribute("a").GetInt32(), 1);
    EXPECT_EQ(ChildNames(merged), std::vector<std::string>{"child"});
    EXPECT_EQ(Utf8(merged.GetName()), "merged");

    // Copying an element's own descendant over it.
    RXmlElement holder("holder");
    holder.CopyFrom(source);
    // The source lies inside the tree being replaced, so its content has to be secured before the
    // old children are destroyed; clearing first would read released memory.
    holder.CopyFrom(*holder.GetFirstChild());
    EXPECT_EQ(Utf8(holder.GetName()), "child");
    EXPECT_EQ(ChildNames(holder), std::vector<std::string>{"grandchild"});
    ExpectSoundLinks(holder);

    // Copying an element's children onto itself copies them once.
    RXmlElement twice("twice");
    new RXmlElement("only", &twice);
    // The list being read is also the one being appended to, so the walk must end at the child
    // that was last when the call began. Without that bound each copy would be copied again and
    // the loop would not end.
    twice.CopyAttributesAndChildren(twice);
    EXPECT_EQ(ChildNames(twice), (std::vector<std::string>{"only", "only"}));

    // CopySubItems sets only the parent link: the root of the copy is then the other tree's.
    RXmlElement scratch("scratch");
    scratch.CopySubItems(source, &source);
    EXPECT_EQ(scratch.GetRoot(), &source);
    EXPECT_EQ(ChildNames(scratch), std::vector<std::string>{"child"});
    // Only scratch points up to source; source does not list it as a child, so its count stays 1.
    // The link is one-sided, which the checks of ExpectSoundLinks would reject if scratch were
    // listed.
    EXPECT_EQ(source.GetSubItemCount(), 1);
}

TEST(RXmlElementTest, ClearKeepsTheName)
{
    RXmlElement e("name");
    e.SetAttribute("a", Int32(1));
    e.GetValue().SetInt32(3);
    new RXmlElement("c", &e);
    e.SetFlags(3);
    // Both caches are filled first so that the two throws at the end show Clear emptied them; an
    // element that never did a look-up would throw anyway.
    ASSERT_TRUE(e.HasAttribute("a"));
    ASSERT_TRUE(e.HasSubItem("c"));
    e.Clear();
    EXPECT_EQ(Utf8(e.GetName()), "name");
    EXPECT_TRUE(e.GetValue().IsText());
    EXPECT_EQ(e.GetAttributeCount(), 0);
    EXPECT_EQ(e.GetSubItemCount(), 0);
    EXPECT_EQ(e.GetFlags(), 0);
    EXPECT_THROW(e.GetCachedAttribute(), RException);
    EXPECT_THROW(e.GetCachedSubItem(), RException);
}

// Keys compare as text, so "10" comes before "9". "A" and "a" fold equal and keep the order they
// were added in, which makes the sort stable.
TEST(RXmlElementTest, SortSubItemsByFoldedAttributeText)
{
    RXmlElement list("list");
    const char* names[] = {"b", "A", "a", "10", "9"};
    for (const char* n : names)
        (new RXmlElement(n, &list))->SetAttribute("name", Text(n));
    new RXmlElement("none", &list);  // no attribute: sorts with the empty text, first
    list.SortSubItems("name");
    EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"none", "10", "9", "A", "a", "b"}));
    ExpectSoundLinks(list);

    RXmlElement single("single");
    new RXmlElement("only", &single);
    single.SortSubItems("name");
    EXPECT_EQ(ChildNames(single), std::vector<std::string>{"only"});
}

// Random names of a small mixed-case alphabet (many equal under the case-blind comparison), and
// python's stable sorted() with a lower-case key as the oracle for both name sorts.
std::vector<std::string> RandomNames(uint32_t seed, int32_t count)
{
    // The standard fixes this generator's output for a given seed and the ranges are cut with a
    // plain remainder, so a seed printed on failure rebuilds the same names. Lengths run from 1 to
    // 3 and the letters fold to three, giving at most 3 + 9 + 27 = 39 distinct folded names; 200
    // children are thus sure to contain ties.
    std::mt19937 random(seed);
    const char letters[] = "aAbBc";
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
    {
        std::string name;
        for (int32_t k = 0, length = 1 + int32_t(random() % 3); k < length; ++k)
            name += letters[random() % 5];
        names.push_back(name);
    }
    return names;
}

// Returns positions in the input, not the names themselves, so callers can map the order back to
// elements whose names are equal.
std::vector<int32_t> PythonStableOrder(const std::vector<std::string>& keys)
{
    return RTest::PythonSortedOrder(keys, "k.lower()");
}

TEST(RXmlElementTest, SortSubItemsByNameEqualsPythonsStableSort)
{
    R_REQUIRE_PYTHON("sys");
    for (int32_t count : {0, 1, 2, 9, 200})
    {
        const uint32_t seed = 141 + uint32_t(count);
        SCOPED_TRACE(testing::Message() << count << " children, seed " << seed);
        const std::vector<std::string> names = RandomNames(seed, count);
        RXmlElement folder("folder");
        // The pointers are kept in creation order and compared by identity below, because equal
        // names alone could not show whether ties kept their order.
        std::vector<RXmlElement*> children;
        for (const std::string& name : names)
            children.push_back(new RXmlElement(name.c_str(), &folder));
        folder.SortSubItemsByName();
        std::vector<RXmlElement*> expected;
        for (int32_t index : PythonStableOrder(names))
            expected.push_back(children[size_t(index)]);
        std::vector<RXmlElement*> got;
        for (RXmlElement* c = folder.GetFirstChild(); c != nullptr; c = c->GetNextSibling())
            got.push_back(c);
        EXPECT_EQ(got, expected);
        ExpectSoundLinks(folder);
        // The condition also keeps back() from being called on an empty vector when there are no
        // children.
        EXPECT_EQ(folder.GetLastChild(), count ? expected.back() : nullptr);
    }

    RXmlElement folder("folder");
    for (const char* name : {"preset", "Directory", "preset", "directory"})
        new RXmlElement(name, &folder);
    folder.SortSubItemsByName();
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"Directory", "directory", "preset", "preset"}));
}

TEST(RXmlElementTest, SortElementsByNamePutsElementsWithoutANameFirst)
{
    R_REQUIRE_PYTHON("sys");
    const uint32_t seed = 36143;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<std::string> names = RandomNames(seed, 300);
    RXmlElement list("list");
    std::vector<RXmlElement*> elements;
    for (size_t i = 0; i < names.size(); ++i)
    {
        RXmlElement* element = new RXmlElement("preset", &list);
        // Indices 3, 10, 17 and so on get no attribute. Clearing the matching name gives the
        // reference sort an empty key for them, so a missing attribute must order exactly like an
        // empty text.
        if (i % 7 == 3)
            names[i].clear();  // no "Name" attribute at all
        else
            element->SetAttribute("Name", Text(names[i].c_str()));
        elements.push_back(element);
    }
    // The sort works on an array of pointers and not on the list's links, so a copy is sorted and
    // the original array still maps index to element.
    std::vector<RXmlElement*> sorted = elements;
    SortElementsByName(sorted.data(), int32_t(sorted.size()));
    std::vector<RXmlElement*> expected;
    for (int32_t index : PythonStableOrder(names))
        expected.push_back(elements[size_t(index)]);
    EXPECT_EQ(sorted, expected);
    EXPECT_FALSE(sorted.front()->HasAttribute("Name"));
    // Element 3 is the first one without a name and element 0 has at least one letter, so the
    // comparison must be negative.
    EXPECT_LT(CompareElementNames(*elements[3], *elements[0]), 0);
}

// Both iterators start before the first element, so Next has to succeed once before GetCurrent is
// useful. After the end the tree walker's current element is null and further calls keep returning
// false.
TEST(RXmlElementTest, Walkers)
{
    RXmlElement root("root");
    RXmlElement* a = new RXmlElement("A", &root);
    new RXmlElement("A1", a);
    new RXmlElement("B", &root);

    RXmlTreeIterator tree;
    tree.Start(&root);
    std::vector<std::string> seen;
    while (tree.Next())
        seen.push_back(Utf8(tree.GetCurrent()->GetName()));
    EXPECT_EQ(seen, (std::vector<std::string>{"root", "A", "A1", "B"}));
    EXPECT_EQ(tree.GetCurrent(), nullptr);
    EXPECT_FALSE(tree.Next());

    // A walk that starts below the root stays inside that subtree.
    tree.Start(a);
    seen.clear();
    while (tree.Next())
        seen.push_back(Utf8(tree.GetCurrent()->GetName()));
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "A1"}));

    RXmlElement files("files");
    for (const char* n : {"file1", "fil", "FILE_2", "other", "file"})
        new RXmlElement(n, &files);
    RSubItemIterator it(&files, "file");
    seen.clear();
    // The prefix match folds case, so FILE_2 is accepted, while "fil" is shorter than the prefix
    // and is skipped. The plain Next used afterwards needs the whole name to match.
    while (it.NextWithPrefix())
        seen.push_back(Utf8(it.GetCurrent()->GetName()));
    EXPECT_EQ(seen, (std::vector<std::string>{"file1", "FILE_2", "file"}));

    it.Start(&files, "FILE");
    seen.clear();
    while (it.Next())
        seen.push_back(Utf8(it.GetCurrent()->GetName()));
    EXPECT_EQ(seen, std::vector<std::string>{"file"});

    it.Start(&files, "");
    int32_t all = 0;
    while (it.NextWithPrefix())
        ++all;
    EXPECT_EQ(all, 5);

    // Children appended during the walk are seen.
    RXmlElement growing("growing");
    RSubItemIterator g(&growing, "x");
    // The iterator was created while the element had no children, so it must look for the first
    // child when Next is called and not when it is constructed. The same holds for the sibling
    // added after the first hit.
    new RXmlElement("x", &growing);
    ASSERT_TRUE(g.Next());
    new RXmlElement("x", &growing);
    EXPECT_TRUE(g.Next());
    EXPECT_FALSE(g.Next());
}

// Two identical pairs of trees are mixed from the same seed and must end up equal, in the
// destination and in what is left of the source. The matched children "a" and "b" are taken out of
// the source whatever is drawn, so only "Z" and "Y" remain there.
TEST(RXmlElementTest, MixRandomlyIsRepeatableAndConsumesMatchedChildren)
{
    auto makeDestination = [](RXmlElement& d) {
        d.SetName("d");
        d.GetValue().SetInt32(1);
        for (const char* n : {"A", "A", "B", "C"})
        {
            RXmlElement* c = new RXmlElement(n, &d);
            c->SetAttribute("v", Int32(1));
            new RXmlElement("inner", c);
        }
    };
    auto makeSource = [](RXmlElement& s) {
        s.SetName("s");
        s.GetValue().SetInt32(2);
        s.SetAttribute("p", Int32(2));
        s.SetAttribute("q", Int32(3));
        for (const char* n : {"a", "b", "Z", "Y"})
        {
            RXmlElement* c = new RXmlElement(n, &s);
            c->SetAttribute("v", Int32(2));
            new RXmlElement("kid", c);
        }
    };

    std::set<std::string> outcomes;
    for (uint64_t seed : {1ull, 2ull, 3ull, 12345ull, 987654321ull, 42ull, 7ull, 100ull})
    {
        RXmlElement first, second, sourceA, sourceB;
        makeDestination(first);
        makeDestination(second);
        makeSource(sourceA);
        makeSource(sourceB);
        RRandom48::SetSeed(seed);
        first.MixRandomly(sourceA, true);
        // The generator is shared by the whole process and the first mix advanced it, so it must
        // be set back before the second or the two results would follow different draws.
        RRandom48::SetSeed(seed);
        second.MixRandomly(sourceB, true);
        EXPECT_EQ(first.Compare(second), 0) << "seed " << seed;
        EXPECT_EQ(sourceA.Compare(sourceB), 0) << "seed " << seed;
        ExpectSoundLinks(first);
        // Only the unmatched children stay in the source, always without what matched.
        EXPECT_EQ(ChildNames(sourceA), (std::vector<std::string>{"Z", "Y"})) << "seed " << seed;
        // Unmatched source children are copied without their own children.
        for (const RXmlElement* c = first.GetFirstChild(); c != nullptr; c = c->GetNextSibling())
        {
            if (c->GetName() == RString("Z") || c->GetName() == RString("Y"))
            {
                EXPECT_EQ(c->GetSubItemCount(), 0);
            }
        }
        // The summary joins the text of attribute "p" or a dash, the root value and the number of
        // children, so the set grows as soon as two seeds differ in one of these.
        outcomes.insert(Utf8(first.GetAttributeText("p", "-")) + Utf8(first.GetValue().GetString()) +
                        std::to_string(first.GetSubItemCount()));
    }
    EXPECT_GT(outcomes.size(), 1u);  // different seeds mix differently
}

TEST(RXmlElementTest, MixRandomlyFollowsTheDraws)
{
    // Find seeds whose draws take each branch for a destination with children A, A and a source
    // with one child a, then check the branch's effect.
    auto draws = [](uint64_t seed, int n) {
        // Repeats the generator's own stepping outside of it: each draw is bits 16 to 47 of the
        // new state. This predicts the branch a seed will take without touching the shared
        // generator.
        std::vector<uint32_t> r;
        for (int i = 0; i < n; ++i)
        {
            seed = RRandom48::Step(seed);
            r.push_back(static_cast<uint32_t>(seed >> 16));
        }
        return r;
    };
    // Each child carries its own "who" number, 1 and 2 in the destination and 3 in the source, so
    // the result shows which element survived even where the names fold equal.
    auto run = [](uint64_t seed, RXmlElement& d) {
        d.SetName("d");
        (new RXmlElement("A", &d))->SetAttribute("who", Int32(1));
        (new RXmlElement("A", &d))->SetAttribute("who", Int32(2));
        RXmlElement s("s");
        RXmlElement* a = new RXmlElement("a", &s);
        a->SetAttribute("who", Int32(3));
        RRandom48::SetSeed(seed);
        d.MixRandomly(s, false);
        EXPECT_EQ(s.GetSubItemCount(), 0);
    };
    bool sawCopy = false, sawDelete = false, sawAppend = false;
    for (uint64_t seed = 1; seed < 2000 && !(sawCopy && sawDelete && sawAppend); ++seed)
    {
        const std::vector<uint32_t> r = draws(seed, 3);
        RXmlElement d;
        // The low three bits of the second draw pick the action, and for action 2 the lowest bit
        // of the third draw chooses between deleting and appending. An extra or reordered draw
        // inside MixRandomly would break these predictions.
        const uint32_t choice = r[1] & 7;
        if (choice == 1 && !sawCopy)
        {
            run(seed, d);
            // The first A became a copy of a (name included), in its place.
            EXPECT_EQ(ChildNames(d), (std::vector<std::string>{"a", "A"}));
            EXPECT_EQ(d.GetFirstChild()->GetAttribute("who").GetInt32(), 3);
            sawCopy = true;
        }
        else if (choice == 2 && (r[2] & 1) != 0 && !sawDelete)
        {
            run(seed, d);
            // The first A was deleted: its next sibling has the same name.
            EXPECT_EQ(d.GetSubItemCount(), 1);
            EXPECT_EQ(d.GetFirstChild()->GetAttribute("who").GetInt32(), 2);
            sawDelete = true;
        }
        else if (choice == 2 && (r[2] & 1) == 0 && !sawAppend)
        {
            run(seed, d);
            // Two children plus the appended one make 3; the new child goes to the end and the two
            // A elements stay where they were.
            ASSERT_EQ(d.GetSubItemCount(), 3);
            EXPECT_EQ(d.GetLastChild()->GetAttribute("who").GetInt32(), 3);
            sawAppend = true;
        }
    }
    EXPECT_TRUE(sawCopy && sawDelete && sawAppend);
}

// Released records are handed out again before new memory is taken, and the last one released
// comes back first. Both pools are checked with a single record before the large tree puts them
// under load.
TEST(RXmlElementTest, PoolsReuseRecordsAndDeepTreesDestroyWithoutRecursion)
{
    void* record = RXmlElementPool::Allocate();
    RXmlElementPool::Release(record);
    EXPECT_EQ(RXmlElementPool::Allocate(), record);
    RXmlElementPool::Release(record);

    void* node = RAttributeNodePool::Allocate();
    RAttributeNodePool::Release(node);
    EXPECT_EQ(RAttributeNode::Allocate(), node);
    RAttributeNodePool::Release(node);

    // A tree far deeper than any stack could recurse through, with a sibling at every level.
    const int32_t chunksBefore = RXmlElementPool::Instance().GetChunkCount();
    {
        RXmlElement root("root");
        RXmlElement* e = &root;
        // Each level adds a sibling and a deeper element, 400000 in all besides the root. Tearing
        // this down with one call per level would exhaust the stack, so the destructor has to walk
        // the links in a loop.
        for (int i = 0; i < 200000; ++i)
        {
            new RXmlElement("sibling", e);
            e = new RXmlElement("deep", e);
            e->SetAttribute("i", Int32(i));
        }
        EXPECT_GT(RXmlElementPool::Instance().GetChunkCount(), chunksBefore);
    }
    // Everything went back to the pool: building the same again needs no new chunk.
    const int32_t chunksAfter = RXmlElementPool::Instance().GetChunkCount();
    {
        RXmlElement root("root");
        RXmlElement* e = &root;
        for (int i = 0; i < 200000; ++i)
        {
            new RXmlElement("sibling", e);
            e = new RXmlElement("deep", e);
        }
        // This clears one level above the deepest element, so it destroys that element and its
        // sibling and leaves the pointer unusable. The rest goes when the root leaves the scope,
        // which makes both ways of freeing count towards the final check.
        e->GetParent()->Clear();
    }
    EXPECT_EQ(RXmlElementPool::Instance().GetChunkCount(), chunksAfter);
}
