/*
 * Builds, searches, sorts, copies, compares and destroys trees of named elements, each with a
 * value, a list of attributes and a doubly linked list of children. Child links change only
 * through AppendChild, UnlinkChild, RelinkChildren and DestroyChildren, which keep both ends of
 * the list in step. The Has... look-ups leave their hit in a cache field that the matching
 * GetCached... method reads, so they must run first. Deep copies alternate between CopyFrom and
 * AppendCopiesOfChildren, one level per round. Reading tries a stream as compressed data and then
 * as plain data, and two small iterators walk the children of one element or a whole subtree.
 */
#include "io/RXmlElement.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"
#include "io/RMemoryStream.h"
#include "io/RXmlRecordPool.h"
#include "io/RZLIBStream.h"

namespace {

bool NamesEqual(RTextRef a, RTextRef b)
{
    return CompareFolded(a, b) == 0;
}

// Being [[noreturn]], it lets GetAttribute and GetSubItem end with this call and no return
// statement.
[[noreturn]] void ThrowWithName(const char* pattern, RTextRef name)
{
    RFormatter formatter{RTextRef(pattern)};
    formatter.AddString(name);
    throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
}

// A write-only stream over a caller's fixed buffer: bytes beyond its end are dropped, so a
// writer limited to the buffer's size never overruns it.
class RFixedBufferStream final : public RStream
{
public:
    RFixedBufferStream(void* data, int64_t size) : data(static_cast<uint8_t*>(data)), size(size) {}

    void Write(const void* bytes, int64_t count) override
    {
        // With size 8 and position 6, a write of 5 bytes stores 2 and leaves position at 8; later
        // writes find no room and store nothing.
        const int64_t room = size - position;
        const int64_t n = count < room ? count : room;
        if (n > 0)
        {
            std::memcpy(data + position, bytes, static_cast<size_t>(n));
            position += n;
        }
    }
    int64_t GetPosition() override { return position; }
    // The size is what has been written so far, not the capacity of the buffer.
    int64_t GetSize() override { return position; }
    void Flush() override {}

private:
    uint8_t* data;
    int64_t size;
    int64_t position = 0;
};

}  // namespace

// ---- RAttributeKey

uint32_t RAttributeKey::Hash(RTextRef text)
{
    // Must give the same result as HashLiteral in the header: keys made by Literal are matched
    // against keys hashed here, and a difference would make Find miss attributes that exist.
    uint32_t h = 0;
    for (int32_t i = 0; i < text.length; ++i)
    {
        uint32_t c = text[i];
        if (c >= 'A' && c <= 'Z')
            c += 32;
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

RAttributeKey RAttributeKey::Literal(const char* staticName, uint32_t precomputedHash)
{
    // The hash is taken on trust; one that does not belong to the name makes the key unequal to
    // every key properly computed from that name.
    RAttributeKey key;
    key.name.AssignLiteral(staticName);
    key.hash = precomputedHash;
    return key;
}

void RAttributeKey::Set(RTextRef newName)
{
    name = newName;
    hash = Hash(newName);
}

int32_t RAttributeKey::Compare(const RAttributeKey& other) const
{
    // The unsigned difference is non-zero whenever the hashes differ, but its sign is no usable
    // order: hashes 3000000000 and 0 give -1294967296. Use the result for equality, not for
    // sorting.
    if (hash != other.hash)
        return static_cast<int32_t>(hash - other.hash);
    return CompareFolded(RTextRef(name), RTextRef(other.name));
}

RFormatter& AddAttributeName(RFormatter& formatter, const RAttributeKey& key)
{
    return formatter.AddString(key.GetName());
}

// ---- RAttributeNode and RAttributeList

// A larger derived type does not fit a record and takes the heap; the sized delete routes it back.
void* RAttributeNode::operator new(size_t size)
{
    if (size > RAttributeNodePool::Instance().GetRecordSize())
        return ::operator new(size);
    return RAttributeNodePool::Allocate();
}

void RAttributeNode::operator delete(void* record, size_t size)
{
    // The test must mirror the one in operator new, or a heap block would be handed to the pool or
    // a pool record to the heap.
    if (size > RAttributeNodePool::Instance().GetRecordSize())
        ::operator delete(record);
    else
        RAttributeNodePool::Release(record);
}

void* RAttributeNode::Allocate()
{
    return RAttributeNodePool::Allocate();
}

// Overwrites both links of the node, so it must not be in a list at the time.
void RAttributeList::Append(RAttributeNode* node)
{
    node->previous = last;
    node->next = nullptr;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
}

// Membership is not checked: a node of another list would spoil this list's count and possibly its
// ends.
void RAttributeList::Unlink(RAttributeNode* node)
{
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        first = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        last = node->previous;
    node->previous = nullptr;
    node->next = nullptr;
    --count;
}

void RAttributeList::Clear()
{
    // The list is made empty before the first node is destroyed, and each successor is read before
    // its node goes.
    RAttributeNode* node = first;
    first = nullptr;
    last = nullptr;
    count = 0;
    while (node != nullptr)
    {
        RAttributeNode* following = node->next;
        delete node;
        node = following;
    }
}

void RAttributeList::MoveAllTo(RAttributeList& target)
{
    // Without this return an empty list would set target.last to null and cut the target off from
    // its own tail.
    if (first == nullptr)
        return;
    if (target.last != nullptr)
    {
        target.last->next = first;
        first->previous = target.last;
    }
    else
    {
        target.first = first;
    }
    target.last = last;
    target.count += count;
    first = nullptr;
    last = nullptr;
    count = 0;
}

// Linear search from the front, so among equal keys the one appended first wins.
RAttributeNode* RAttributeList::Find(const RAttributeKey& key) const
{
    for (RAttributeNode* node = first; node != nullptr; node = node->next)
        if (node->key.Compare(key) == 0)
            return node;
    return nullptr;
}

// ---- RXmlElement: life

void* RXmlElement::operator new(size_t size)
{
    if (size > RXmlElementPool::Instance().GetRecordSize())
        return ::operator new(size);
    return RXmlElementPool::Allocate();
}

void RXmlElement::operator delete(void* record, size_t size)
{
    if (size > RXmlElementPool::Instance().GetRecordSize())
        ::operator delete(record);
    else
        RXmlElementPool::Release(record);
}

void* RXmlElement::Allocate()
{
    return RXmlElementPool::Allocate();
}

// Runs no destructor and goes straight to the pool, so it fits only records that came from
// Allocate and whose contents are already destroyed.
void RXmlElement::Free(void* record)
{
    RXmlElementPool::Release(record);
}

RXmlElement::RXmlElement(RTextRef elementName, RXmlElement* parentElement) : name(elementName)
{
    if (parentElement != nullptr)
        parentElement->AppendChild(this);
}

RXmlElement::~RXmlElement()
{
    // A parent link alone does not prove membership, since CopySubItems sets the link without
    // adding the element to the list. Unlinking in that state would damage the parent's list and
    // count.
    if (parent != nullptr && IsLinkedIn(parent))
        parent->UnlinkChild(this);
    attributes.Clear();
    DestroyChildren();
}

bool RXmlElement::IsLinkedIn(const RXmlElement* list) const
{
    // Takes constant time by asking the neighbour instead of walking the list. An element with
    // only a parent link has no previous sibling and is not the parent's first child, so the
    // answer is false.
    if (previous != nullptr)
        return previous->next == this;
    return list->firstChild == this;
}

// Does not take the child out of an earlier list; a caller moving an element calls UnlinkChild
// first.
void RXmlElement::AppendChild(RXmlElement* child)
{
    child->parent = this;
    child->previous = lastChild;
    child->next = nullptr;
    if (lastChild != nullptr)
        lastChild->next = child;
    else
        firstChild = child;
    lastChild = child;
    ++childCount;
}

// The child's parent link stays as it was, so after this call IsLinkedIn, not the link, tells
// whether the child is still in the list.
void RXmlElement::UnlinkChild(RXmlElement* child)
{
    if (child->previous != nullptr)
        child->previous->next = child->next;
    else
        firstChild = child->next;
    if (child->next != nullptr)
        child->next->previous = child->previous;
    else
        lastChild = child->previous;
    child->previous = nullptr;
    child->next = nullptr;
    --childCount;
    // Forgetting the child here makes GetCachedSubItem raise instead of returning an element that
    // has left the list.
    if (cachedSubItem == child)
        cachedSubItem = nullptr;
}

// Destroys the whole subtree without recursion: before a child is deleted its own children are
// spliced into the work list behind it, so a damaged or very deep tree cannot exhaust the stack.
void RXmlElement::DestroyChildren()
{
    // The element is detached from its children first, so it already looks childless while they
    // are being destroyed.
    RXmlElement* node = firstChild;
    firstChild = nullptr;
    lastChild = nullptr;
    childCount = 0;
    cachedSubItem = nullptr;
    while (node != nullptr)
    {
        if (node->firstChild != nullptr)
        {
            // For children A (holding A1, A2) and B, the work list A, B becomes A, A1, A2, B. A is
            // then deleted with no children left, so its destructor's own call to this method
            // finds nothing to do.
            node->lastChild->next = node->next;
            node->next = node->firstChild;
            node->firstChild = nullptr;
            node->lastChild = nullptr;
            node->childCount = 0;
        }
        RXmlElement* following = node->next;
        // A null parent makes the destructor skip its unlinking, which would otherwise follow
        // links to elements already deleted.
        node->parent = nullptr;
        node->previous = nullptr;
        node->next = nullptr;
        delete node;
        node = following;
    }
}

RXmlElement* RXmlElement::GetRoot()
{
    // Also climbs through a bare parent link set by CopySubItems, so the root may be a tree that
    // does not list this element.
    RXmlElement* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    return root;
}

void RXmlElement::Clear()
{
    value.Reset();
    attributes.Clear();
    DestroyChildren();
    // The attribute list knows nothing of this cache, so it must be reset here or it would point
    // at a destroyed node.
    cachedAttribute = nullptr;
    cachedSubItem = nullptr;
    // Only these two bits are cleared; flags of 0x07 become 0x04.
    flags &= static_cast<uint8_t>(~(kFlagPartialStore | kFlagRandomizing));
}

// ---- Attributes

RVariant& RXmlElement::SetAttribute(const RAttributeKey& key, const RVariant& newValue)
{
    if (RAttributeNode* node = attributes.Find(key))
    {
        // The caller may pass a reference to this very value, as CopyAttributesAndChildren does
        // when copying an element onto itself; assigning it to itself is skipped.
        if (&node->GetValue() != &newValue)
            node->GetValue() = newValue;
        return node->GetValue();
    }
    // The node is built completely (key hashed again from its copied name, value copied) before
    // it is linked, so a failing copy leaves no half-linked node.
    RAttributeNode* node = new RAttributeNode;
    try
    {
        node->GetKey().Set(key.GetName());
        node->GetValue() = newValue;
    }
    catch (...)
    {
        delete node;
        throw;
    }
    attributes.Append(node);
    // The reference points into the node, so it holds until the attribute is removed, and adding
    // further attributes does not move it.
    return node->GetValue();
}

bool RXmlElement::HasAttribute(const RAttributeKey& key)
{
    // A miss overwrites an earlier hit with null, so GetCachedAttribute raises rather than
    // returning the value of some other key.
    cachedAttribute = attributes.Find(key);
    return cachedAttribute != nullptr;
}

RVariant& RXmlElement::GetCachedAttribute()
{
    if (cachedAttribute == nullptr)
        throw RException("There is no attribute in the cache. Previous call to HasAttribute "
                         "probably did not succeed.");
    return cachedAttribute->GetValue();
}

RVariant& RXmlElement::GetAttribute(const RAttributeKey& key)
{
    if (RAttributeNode* node = attributes.Find(key))
        return node->GetValue();
    ThrowWithName("Could not find required attribute ({0}).", key.GetName());
}

RString RXmlElement::GetAttributeText(const RAttributeKey& key, const RString& defaultText)
{
    if (RAttributeNode* node = attributes.Find(key))
        return node->GetValue().GetString();
    // The default stands in only for a missing attribute; one that holds an empty text returns
    // that text.
    return defaultText;
}

void RXmlElement::RemoveAttribute(const RAttributeKey& key)
{
    if (RAttributeNode* node = attributes.Find(key))
        UnlinkAttribute(node, false);
}

// The node must belong to this element. A kept node is the caller's to delete or append elsewhere.
void RXmlElement::UnlinkAttribute(RAttributeNode* node, bool keep)
{
    if (node == nullptr)
        return;
    attributes.Unlink(node);
    if (cachedAttribute == node)
        cachedAttribute = nullptr;
    if (!keep)
        delete node;
}

void RXmlElement::CopyAttributes(const RXmlElement& other)
{
    // Clearing the list would destroy the attributes about to be read.
    if (&other == this)
        return;
    attributes.Clear();
    cachedAttribute = nullptr;
    for (const RAttributeNode* source = other.attributes.GetFirst(); source != nullptr;
         source = source->GetNext())
    {
        RAttributeNode* node = new RAttributeNode;
        try
        {
            // The key is copied with its hash and no look-up is made, so order and any equal keys
            // are carried over as they are. If a copy fails, the attributes appended before it
            // remain.
            node->GetKey() = source->GetKey();
            node->GetValue() = source->GetValue();
        }
        catch (...)
        {
            delete node;
            throw;
        }
        attributes.Append(node);
    }
}

// ---- Sub-items

bool RXmlElement::HasSubItem(RTextRef subName)
{
    cachedSubItem = FindSubItem(subName);
    return cachedSubItem != nullptr;
}

bool RXmlElement::HasSubItemRecursive(RTextRef subName)
{
    // A child's whole subtree is searched before its next sibling: with children a (holding b) and
    // b, looking for "b" finds the one inside a. The recursion goes as deep as the tree.
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next)
    {
        if (NamesEqual(child->name, subName))
        {
            cachedSubItem = child;
            return true;
        }
        if (child->HasSubItemRecursive(subName))
        {
            // The hit is handed up level by level, which is how each element on the path ends up
            // caching it.
            cachedSubItem = child->cachedSubItem;
            return true;
        }
    }
    cachedSubItem = nullptr;
    return false;
}

RXmlElement* RXmlElement::GetCachedSubItem()
{
    if (cachedSubItem == nullptr)
        throw RException("There is no subitem in the cache. Previous call to HasSubItem probably "
                         "did not succeed.");
    return cachedSubItem;
}

RXmlElement* RXmlElement::GetOrAddSubItem(RTextRef subName)
{
    if (RXmlElement* child = FindSubItem(subName))
        return child;
    // The constructor appends the new element, so it already belongs to this one when it is
    // returned.
    return new RXmlElement(subName, this);
}

RXmlElement* RXmlElement::FindSubItem(RTextRef subName) const
{
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next)
        if (NamesEqual(child->name, subName))
            return child;
    return nullptr;
}

namespace {

// The decimal digit that unit c compares equal to, or -1.
int32_t FoldedDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    // For other characters the comparison itself is asked, so a unit that CompareFolded holds
    // equal to a digit counts here just as it would in FindSubItem.
    for (int32_t d = 0; d < 10; ++d) {
        const char digit = static_cast<char>('0' + d);
        if (CompareFolded(RTextRef(&c, 1), RTextRef(&digit, 1)) == 0)
            return d;
    }
    return -1;
}

// The number n for which `name` compares equal to base + n in std::to_string's digits, or -1.
// A name compares up to its first NUL unit.
int64_t NumberedIndex(RTextRef name, RTextRef base)
{
    int32_t length = 0;
    while (length < name.length && name[length] != 0)
        ++length;
    // At least one digit must follow the base. The limit of ten digits covers the names of every
    // 32-bit index and keeps the sum far below the range of int64_t.
    if (length <= base.length || length - base.length > 10 ||
        CompareFolded(RTextRef(name), base, base.length) != 0)
        return -1;
    int64_t number = 0;
    for (int32_t i = base.length; i < length; ++i) {
        const int32_t digit = FoldedDigit(name[i]);
        // std::to_string writes no leading zeros, so with base "Item" the name "Item07" is refused
        // while "Item0" gives 0.
        if (digit < 0 || (digit == 0 && i == base.length && length - base.length > 1))
            return -1;
        // For "Item12" the digits 1 and 2 give 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12.
        number = number * 10 + digit;
    }
    return number;
}

}  // namespace

void RXmlElement::FindNumberedSubItems(RTextRef base, std::span<RXmlElement*> found) const
{
    // Entries without a matching child end up null, so the caller need not initialise the span.
    std::fill(found.begin(), found.end(), nullptr);
    const int64_t count = static_cast<int64_t>(found.size());
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next) {
        const int64_t number = NumberedIndex(RTextRef(child->name), base);
        // The null test keeps the first child of each number, as FindSubItem would. With a span of
        // 4 entries, "Item4" is ignored.
        if (number >= 0 && number < count && found[static_cast<size_t>(number)] == nullptr)
            found[static_cast<size_t>(number)] = child;
    }
}

RXmlElement* RXmlElement::GetSubItem(RTextRef subName) const
{
    if (RXmlElement* child = FindSubItem(subName))
        return child;
    ThrowWithName("Could not find required subitem ({0}).", subName);
}

// Shared body of the two public look-ups below, which differ only in whether a missing child is
// added.
RXmlElement* RXmlElement::FindWithAttribute(RTextRef subName, RTextRef attributeName,
                                            const RVariant& attributeValue, bool add)
{
    // Built once before the loop, so the attribute name is not hashed again for each child.
    const RAttributeKey key(attributeName);
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next)
    {
        if (!NamesEqual(child->name, subName))
            continue;
        // HasAttribute fills the child's cache, which the second half of the condition reads; the
        // order of the two tests matters.
        if (child->HasAttribute(key) && child->cachedAttribute->GetValue().Compare(attributeValue) == 0)
            return child;
    }
    // A child with the right name but another attribute value is left alone, and a second child of
    // that name is added beside it.
    if (!add)
        return nullptr;
    RXmlElement* child = new RXmlElement(subName, this);
    child->SetAttribute(key, attributeValue);
    return child;
}

RXmlElement* RXmlElement::GetOrAddSubItemWithAttribute(RTextRef subName, RTextRef attributeName,
                                                       const RVariant& attributeValue)
{
    return FindWithAttribute(subName, attributeName, attributeValue, true);
}

RXmlElement* RXmlElement::FindSubItemWithAttribute(RTextRef subName, RTextRef attributeName,
                                                   const RVariant& attributeValue)
{
    return FindWithAttribute(subName, attributeName, attributeValue, false);
}

RXmlElement* RXmlElement::FindSubItemWithValue(RTextRef subName, RTextRef text) const
{
    // The text is wrapped in a variant so that the value's own comparison decides what counts as
    // equal.
    RVariant wanted;
    wanted.SetText(text);
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next)
        if (NamesEqual(child->name, subName) && child->value.Compare(wanted) == 0)
            return child;
    return nullptr;
}

void RXmlElement::RemoveAllSubItems()
{
    DestroyChildren();
}

void RXmlElement::RemoveSubItems(RTextRef subName)
{
    RXmlElement* child = firstChild;
    while (child != nullptr)
    {
        // Read before the child may be deleted.
        RXmlElement* following = child->next;
        if (NamesEqual(child->name, subName))
            UnlinkSubItem(child, false);
        child = following;
    }
}

void RXmlElement::UnlinkSubItem(RXmlElement* child, bool keep)
{
    // Elements of other parents are ignored, and so is one that merely has its parent link set to
    // this element.
    if (child == nullptr || child->parent != this || !child->IsLinkedIn(this))
        return;
    UnlinkChild(child);
    if (!keep)
    {
        // With no parent the destructor does not test for a list membership that has already
        // ended.
        child->parent = nullptr;
        delete child;
    }
}

void RXmlElement::AppendSubItem(RXmlElement* child)
{
    // Putting an ancestor, or the element itself, below this element would close a loop in the
    // tree, and every walk up or down would then run forever.
    if (child == nullptr || child->Contains(this))
        return;
    // Unlinking first also makes this work within one parent: with children A, B, C, appending A
    // gives B, C, A and the count stays 3.
    if (child->parent != nullptr && child->IsLinkedIn(child->parent))
        child->parent->UnlinkChild(child);
    AppendChild(child);
}

int32_t RXmlElement::CountSubItemsRecursive(RTextRef subName) const
{
    int32_t count = 0;
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next)
    {
        // A match does not stop the descent, so an element of the name inside another one counts
        // as well.
        if (NamesEqual(child->name, subName))
            ++count;
        count += child->CountSubItemsRecursive(subName);
    }
    return count;
}

void RXmlElement::SortSubItems(RTextRef attributeName)
{
    if (childCount < 2)
        return;
    const RAttributeKey key(attributeName);
    struct Entry
    {
        RString sortKey;
        RXmlElement* child;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(childCount));
    // Each sort key is looked up once here, not in every comparison. A child without the attribute
    // gets an empty key, the same as one whose attribute is empty.
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next)
        entries.push_back(Entry{child->GetAttributeText(key), child});
    // A stable sort by the folded keys gives the order of the exchange sort that the order is
    // defined by (only strictly greater neighbours change places), without its quadratic cost.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return CompareFolded(RTextRef(a.sortKey), RTextRef(b.sortKey)) < 0;
    });
    std::vector<RXmlElement*> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(entry.child);
    // The links change only after all copying and sorting is done, so an exception before this
    // point leaves the children in their old order.
    RelinkChildren(order.data(), childCount);
}

void RXmlElement::SortSubItemsByName()
{
    if (childCount < 2)
        return;
    std::vector<RXmlElement*> order;
    order.reserve(static_cast<size_t>(childCount));
    for (RXmlElement* child = firstChild; child != nullptr; child = child->next)
        order.push_back(child);
    // The stable sort gives the order of an exchange sort that swaps only strictly greater
    // neighbours, without its quadratic cost.
    RMergeSort(order.data(), childCount, [](RXmlElement* left, RXmlElement* right) {
        return left->name.CompareRangeNoCase(0, RTextRef(right->name), 0, 2147483647) > 0;
    });
    RelinkChildren(order.data(), childCount);
}

// Leaves childCount and the parent links alone, so the order must hold exactly the present
// children. It needs at least one: with a count of 0 firstChild would keep its old value.
void RXmlElement::RelinkChildren(RXmlElement* const* order, int32_t count)
{
    RXmlElement* previousChild = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        RXmlElement* child = order[i];
        child->previous = previousChild;
        child->next = nullptr;
        if (previousChild != nullptr)
            previousChild->next = child;
        else
            firstChild = child;
        previousChild = child;
    }
    lastChild = previousChild;
}

int32_t CompareElementNames(RXmlElement& left, RXmlElement& right)
{
    // This is the attribute called "Name", not the element's own name. An attribute written as
    // "name" is found too, since the hash lowers ASCII letters and the names compare folded.
    const RAttributeKey key("Name");
    const RString leftName = left.GetAttributeText(key);
    return leftName.CompareRangeNoCase(0, RTextRef(right.GetAttributeText(key)), 0, 2147483647);
}

void SortElementsByName(RXmlElement** elements, int32_t count)
{
    RMergeSort(elements, count,
               [](RXmlElement* left, RXmlElement* right) { return CompareElementNames(*left, *right) > 0; });
}

// ---- Values held as bytes

void RXmlElement::SetValueData(const void* bytes, int64_t size, bool compress)
{
    if (size <= 0)
    {
        value.Reset();
        return;
    }
    value.SetBuffer(bytes, size, compress);
}

void RXmlElement::WriteValueData(RStream& stream, bool inflate) const
{
    // An empty value leaves the stream untouched, its position included; the seek below is skipped
    // too.
    if (value.IsEmpty())
        return;
    value.WriteBufferToStream(stream, inflate, true, INT64_MAX);
    // Lets the caller read the bytes back at once, so the stream must be able to seek.
    stream.Seek(0, RStream::kSeekFromStart);
}

int64_t RXmlElement::ReadValueData(void* buffer, int64_t size, bool inflate, int32_t mode) const
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (value.IsEmpty())
    {
        // An empty value does not raise in any mode. kReadExact leaves the buffer as it was, while
        // the other modes zero all of it, kReadKeepRest included.
        if (size > 0 && mode != kReadExact)
            std::memset(bytes, 0, static_cast<size_t>(size));
        return 0;
    }
    try
    {
        RFixedBufferStream stream(buffer, size > 0 ? size : 0);
        // A negative size counts as 0 here as in the stream above, so nothing is written into the
        // buffer.
        value.WriteBufferToStream(stream, inflate, true, size > 0 ? size : 0);
        const int64_t obtained = stream.GetPosition();
        // With size 8 and 5 bytes obtained, kReadExact raises, kReadKeepRest leaves bytes 5 to 7
        // alone, and kReadZeroRest zeroes these 3. The result is 5 in the last two cases.
        if (obtained < size)
        {
            if (mode == kReadExact)
                throw RException("Value doesn't have correct format.");
            if (mode != kReadKeepRest)
                std::memset(bytes + obtained, 0, static_cast<size_t>(size - obtained));
        }
        return obtained;
    }
    catch (const RException&)
    {
        // Also passes on the exception thrown just above for a short value.
        if (mode == kReadExact)
            throw;
        // A failure part way through may have written some bytes already, so the whole buffer is
        // cleared, even for kReadKeepRest.
        if (size > 0)
            std::memset(bytes, 0, static_cast<size_t>(size));
        return 0;
    }
}

// ---- Copying and comparing

void RXmlElement::AppendCopiesOfChildren(const RXmlElement& other)
{
    // The children to copy are counted first: when other is this element, or lies below it, the
    // copies appended here must not be copied again.
    int32_t remaining = other.childCount;
    // For an element with children A and B copied onto itself, the list grows to A, B, A', B'
    // during the loop, and the count stops it after B.
    for (const RXmlElement* source = other.firstChild; source != nullptr && remaining > 0;
         source = source->next, --remaining)
    {
        // Each copy is complete before it is linked, so a failure leaves no half-built child.
        RXmlElement* copy = new RXmlElement;
        try
        {
            copy->CopyFrom(*source);
        }
        catch (...)
        {
            delete copy;
            throw;
        }
        AppendChild(copy);
    }
}

bool RXmlElement::Contains(const RXmlElement* element) const
{
    // Climbs from the element towards its root, so the cost is its depth and not the size of this
    // subtree.
    for (; element != nullptr; element = element->parent)
        if (element == this)
            return true;
    return false;
}

// The element keeps its own place: parent, siblings and parent's count do not change. Flags are
// not taken from the other element.
void RXmlElement::CopyFrom(const RXmlElement& other)
{
    if (&other == this)
        return;
    if (Contains(&other))
    {
        // Clearing this element would destroy the source; copy it aside first.
        RXmlElement copy;
        // The local copy is a separate root that does not contain the source, so this nested call
        // takes the ordinary path below.
        copy.CopyFrom(other);
        Clear();
        name = copy.name;
        value = copy.value;
        copy.attributes.MoveAllTo(attributes);
        while (RXmlElement* child = copy.firstChild)
        {
            // The finished children are moved, not copied again. Each must leave the local's list
            // first, or the local's destructor would delete it at the end of the block.
            copy.UnlinkChild(child);
            AppendChild(child);
        }
        return;
    }
    Clear();
    name = other.name;
    value = other.value;
    CopyAttributes(other);
    AppendCopiesOfChildren(other);
}

void RXmlElement::CopyAttributesAndChildren(const RXmlElement& other)
{
    // Equal keys are overwritten in place and new ones added, but children are appended without
    // matching names, so a name may then occur twice.
    for (const RAttributeNode* node = other.attributes.GetFirst(); node != nullptr;
         node = node->GetNext())
        SetAttribute(node->GetKey(), node->GetValue());
    AppendCopiesOfChildren(other);
}

void RXmlElement::CopySubItems(const RXmlElement& other, RXmlElement* newParent)
{
    // The destructor looks at newParent to test for membership, so newParent must live as long as
    // this link does.
    parent = newParent;
    AppendCopiesOfChildren(other);
}

int32_t RXmlElement::Compare(const RXmlElement& other) const
{
    if (attributes.GetCount() != other.attributes.GetCount() || childCount != other.childCount)
        return 1;
    if (const int32_t result = CompareFolded(RTextRef(name), RTextRef(other.name)))
        return result;
    if (const int32_t result = value.Compare(other.value))
        return result;
    // Attributes may be in any order in the two elements, whereas the children below must match
    // position by position.
    for (const RAttributeNode* node = attributes.GetFirst(); node != nullptr; node = node->GetNext())
    {
        // This writes to the other element although it is const, so comparing is not a read-only
        // use of it: any earlier cached attribute is lost.
        other.cachedAttribute = other.attributes.Find(node->GetKey());
        if (other.cachedAttribute == nullptr)
            return 1;
        if (const int32_t result = node->GetValue().Compare(other.cachedAttribute->GetValue()))
            return result;
    }
    const RXmlElement* mine = firstChild;
    const RXmlElement* theirs = other.firstChild;
    // The counts were found equal at the top, so both lists end together.
    for (; mine != nullptr && theirs != nullptr; mine = mine->next, theirs = theirs->next)
        if (const int32_t result = mine->Compare(*theirs))
            return result;
    return 0;
}

// Each decision draws from one shared generator, so adding, dropping or reordering a draw changes
// what the later ones decide. The source is used up along the way.
void RXmlElement::MixRandomly(RXmlElement& source, bool recursive)
{
    // Mixing an element with itself would remove its own children as they matched.
    if (&source == this)
        return;
    if ((RRandom48::Next() & 1) != 0)
        value = source.value;

    RXmlElement* destination = firstChild;
    while (destination != nullptr)
    {
        RXmlElement* match = source.FindSubItem(destination->name);
        if (match == nullptr)
        {
            destination = destination->next;
            continue;
        }
        RXmlElement* following = nullptr;
        bool deleted = false;
        // Of the eight values, 0 leaves the child as it is and 1 replaces it by a copy of the
        // match. 2 removes or duplicates it if the next sibling shares its name. Otherwise 2, like
        // 3 to 7, mixes the two subtrees when recursive and does nothing when not.
        const uint32_t choice = RRandom48::Next() & 7;
        if (choice == 1)
        {
            destination->CopyFrom(*match);
        }
        else if (choice == 2 && destination->next != nullptr &&
                 NamesEqual(destination->next->name, destination->name))
        {
            if ((RRandom48::Next() & 1) != 0)
            {
                // Saved before the deletion, as the loop can no longer ask the deleted child for
                // its sibling.
                following = destination->next;
                UnlinkSubItem(destination, false);
                deleted = true;
            }
            else
            {
                // The copy becomes the last child, so this loop will reach it too and may match it
                // again. The loop still ends, because each match takes one child out of the
                // source.
                RXmlElement* copy = new RXmlElement(destination->name, this);
                copy->CopyFrom(*match);
            }
        }
        else if (choice >= 2 && recursive)
        {
            destination->MixRandomly(*match, recursive);
        }
        // The match goes whatever was chosen, so the next child of the same name is paired with
        // the next one in the source.
        source.UnlinkSubItem(match, false);
        destination = deleted ? following : destination->next;
    }

    // Only source children that found no partner are left here; each has an even chance of being
    // added.
    for (RXmlElement* left = source.firstChild; left != nullptr; left = left->next)
    {
        if ((RRandom48::Next() & 1) == 0)
            continue;
        RXmlElement* copy = new RXmlElement(left->name, this);
        // Name, value and attributes are taken over, but not the children of the source element.
        copy->value = left->value;
        copy->CopyAttributes(*left);
    }

    for (const RAttributeNode* node = source.attributes.GetFirst(); node != nullptr;
         node = node->GetNext())
        if (RRandom48::Next() % 3 == 0)
            SetAttribute(node->GetKey(), node->GetValue());
}

// ---- Forms

void RXmlElement::ReadCompressedThenPlain(RStream& stream, void (RXmlElement::*read)(RStream&),
                                          int64_t maxInflated)
{
    int64_t position = 0;
    try
    {
        position = stream.GetPosition();
    }
    catch (const RException&)
    {
        // A stream that cannot tell its position is taken to start at 0.
        position = 0;
    }
    // Declared outside the try block so that the handler can still ask it about the limit.
    RZLIBStream inflater;
    try
    {
        inflater.Initialize(&stream, false, 100);
        inflater.SetReadLimit(maxInflated);
        (this->*read)(inflater);
        // A reader that takes a failing stream for the end of its data may have kept what came
        // before the bound: that is no whole tree.
        inflater.CheckReadLimit();
        inflater.Terminate();
        return;
    }
    catch (const RException&)
    {
        // Data that went past the bound is zlib data: the plain form cannot hold it. Its own
        // error is raised, whatever a reader made of it on the way.
        inflater.CheckReadLimit();
        // Not compressed, or damaged: the plain attempt decides what the caller hears.
    }
    // The inflater has consumed part of the stream. Nothing here clears the element between the
    // attempts, so the reader has to discard what the first one left behind.
    stream.Seek(position, RStream::kSeekFromStart);
    (this->*read)(stream);
}

// ---- Walkers

void RSubItemIterator::Start(RXmlElement* parentElement, RTextRef subName)
{
    parent = parentElement;
    // A null parent is accepted; the first step then finds no child and returns false.
    first = parentElement != nullptr ? parentElement->firstChild : nullptr;
    current = nullptr;
    firstStep = true;
    name = subName;
}

bool RSubItemIterator::Advance(bool prefix)
{
    RXmlElement* candidate;
    if (firstStep)
    {
        // Children appended to a parent that had none at Start are seen too.
        candidate = first != nullptr ? first : (parent != nullptr ? parent->firstChild : nullptr);
        firstStep = false;
    }
    else
    {
        // The successor is read only now, so the current element must still be linked when the
        // next call comes. Once the walk has ended, current is null and further calls keep
        // returning false.
        candidate = current != nullptr ? current->next : nullptr;
    }
    const int32_t length = name.GetLength();
    for (; candidate != nullptr; candidate = candidate->next)
    {
        if (prefix)
        {
            // Names shorter than the prefix are refused before comparing: "Item" matches "item"
            // and "Item0" but not "Ite".
            if (length == 0 || (candidate->name.GetLength() >= length &&
                                CompareFolded(RTextRef(candidate->name), RTextRef(name), length) == 0))
                break;
        }
        else if (NamesEqual(candidate->name, name))
        {
            break;
        }
    }
    current = candidate;
    return candidate != nullptr;
}

bool RSubItemIterator::Next()
{
    return Advance(false);
}

bool RSubItemIterator::NextWithPrefix()
{
    return Advance(true);
}

void RXmlTreeIterator::Start(RXmlElement* rootElement)
{
    // Nothing is visited yet: the first Next makes the root current, or returns false when it is
    // null.
    root = rootElement;
    current = nullptr;
    firstStep = true;
}

bool RXmlTreeIterator::Next()
{
    if (firstStep)
    {
        firstStep = false;
        current = root;
        return current != nullptr;
    }
    if (current == nullptr)
        return false;
    // Pre-order successor: the first child, else the next sibling of the nearest element on the
    // way back up that has one, never leaving the subtree of the root.
    if (current->firstChild != nullptr)
    {
        current = current->firstChild;
        return true;
    }
    // Testing for the root first keeps the walk inside the subtree when the root has siblings of
    // its own. For root(A(B), C) the step from B climbs to A and moves on to C; from C it climbs
    // to the root and ends.
    while (current != root && current->next == nullptr)
        current = current->parent;
    current = current == root ? nullptr : current->next;
    return current != nullptr;
}

void RXmlTreeIterator::Clear()
{
    // With firstStep also false, Next returns false until Start is called again.
    root = nullptr;
    current = nullptr;
    firstStep = false;
}
