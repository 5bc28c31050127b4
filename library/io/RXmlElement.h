#pragma once

// RXmlElement: one node of a settings tree, the structure in which every kind of persistent state
// lives (the plug-in's state for the host's chunk, undo steps, presets, configuration, styles,
// window state, layouts, the embedded product definition).
//
// An element has a name, one value (an RVariant, an empty text when new), an ordered list of
// attributes (key and value) and an ordered list of child elements ("sub-items"). Names and keys
// compare without regard to case and accents for elements, and by hash plus folded name for
// attribute keys (so keys that differ only in accents differ). Trees are written and read as XML
// text (RXmlText.h) or in the compact binary RBX form (RXmlBinary.h).
//
// Ownership: a parent owns its children and its attribute nodes. Children and attribute nodes
// always come from the process-wide record pools (RXmlRecordPool.h); `new RXmlElement` and
// `delete` go through the element pool too, so a root may also be a local or a member.
// Deleting an element that is linked into its parent's child list unlinks it first.
//
// Threads: a tree has no lock; one thread at a time uses it (users that share a tree hold their
// own lock around store and load). The pools lock themselves, so trees may be built and
// destroyed on any thread.
//
// One-entry caches: HasAttribute remembers the node it found (or null), and GetCachedAttribute
// returns its value, so the "has, then get" idiom of store routines searches once; HasSubItem
// and GetCachedSubItem do the same for children. A cache entry never outlives what it points at.

#include <cstdint>
#include <span>

#include "core/RString.h"
#include "core/RVariant.h"

class RFormatter;
class RStream;
class RBufferedWriter;
class RXmlEntityTable;
struct RXmlTextOutput;
class RXmlElement;

// The key of an attribute: its name and a hash of the name with ASCII letters lowered (Jenkins
// one-at-a-time). Keys compare by hash first, then by the folded names.
class RAttributeKey
{
public:
    RAttributeKey() = default;
    // Copies the name (an 8-bit text is Latin-1) and computes the hash.
    RAttributeKey(RTextRef name) { Set(name); }
    RAttributeKey(const char* name) { Set(RTextRef(name)); }
    RAttributeKey(const char16_t* name) { Set(RTextRef(name)); }
    RAttributeKey(const RString& name) { Set(name); }
    RAttributeKey(const RShortString& name) { Set(name); }

    // A key referring to a static 8-bit name without copying it. Keep such keys in statics so
    // the hash is computed once: `static const RAttributeKey kMin = RAttributeKey::Literal("min");`
    static RAttributeKey Literal(const char* staticName)
    {
        return Literal(staticName, HashLiteral(staticName));
    }
    // The same with the hash computed ahead of time (HashLiteral in a constant expression).
    static RAttributeKey Literal(const char* staticName, uint32_t precomputedHash);

    // Copies the name and recomputes the hash.
    void Set(RTextRef name);
    template <int32_t U>
    void Set(const RStringBase<U>& name)
    {
        this->name = name;
        hash = Hash(RTextRef(name));
    }

    // 0 when equal; otherwise the difference of the hashes (as signed 32-bit), or the folded
    // comparison of the names when the hashes are equal.
    int32_t Compare(const RAttributeKey& other) const;
    bool operator==(const RAttributeKey& other) const { return Compare(other) == 0; }

    uint32_t GetHash() const { return hash; }
    const RShortString& GetName() const { return name; }

    // Jenkins one-at-a-time over the characters with A-Z mapped to a-z; 0 for an empty name.
    static uint32_t Hash(RTextRef text);
    // The same over an 8-bit literal, at compile time where the caller asks for it.
    static constexpr uint32_t HashLiteral(const char* text)
    {
        uint32_t h = 0;
        for (; *text != 0; ++text)
        {
            uint32_t c = static_cast<unsigned char>(*text);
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

private:
    uint32_t hash = 0;
    RShortString name;
};

// One attribute: list links, key and value. Nodes live in RAttributeNodePool; `new` and `delete`
// go through it.
class RAttributeNode
{
public:
    RAttributeNode() = default;
    RAttributeNode(const RAttributeKey& key, const RVariant& value) : key(key), value(value) {}
    RAttributeNode(const RAttributeNode&) = delete;
    RAttributeNode& operator=(const RAttributeNode&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* record, size_t size);
    // A raw record from the node pool (construct it with placement new).
    static void* Allocate();

    // Releases the value and the key's name and returns the node to its pool.
    void Destroy() { delete this; }

    RAttributeNode* GetNext() const { return next; }
    RAttributeNode* GetPrevious() const { return previous; }
    const RAttributeKey& GetKey() const { return key; }
    RAttributeKey& GetKey() { return key; }
    const RShortString& GetName() const { return key.GetName(); }
    RVariant& GetValue() { return value; }
    const RVariant& GetValue() const { return value; }

private:
    friend class RAttributeList;
    RAttributeNode* previous = nullptr;
    RAttributeNode* next = nullptr;
    RAttributeKey key;
    RVariant value;
};

// An ordered list of attribute nodes (an element's attributes; the attribute list the XML parser
// hands to its handler). Owns its nodes.
class RAttributeList
{
public:
    RAttributeList() = default;
    RAttributeList(const RAttributeList&) = delete;
    RAttributeList& operator=(const RAttributeList&) = delete;
    ~RAttributeList() { Clear(); }

    void Append(RAttributeNode* node);
    // Unlinks the node (its links cleared); the caller owns it afterwards.
    void Unlink(RAttributeNode* node);
    // Destroys every node.
    void Clear();
    // Moves every node, in order, to the end of `target`.
    void MoveAllTo(RAttributeList& target);
    // The first node whose key equals `key`, or null.
    RAttributeNode* Find(const RAttributeKey& key) const;

    RAttributeNode* GetFirst() const { return first; }
    RAttributeNode* GetLast() const { return last; }
    int32_t GetCount() const { return count; }

private:
    RAttributeNode* first = nullptr;
    RAttributeNode* last = nullptr;
    int32_t count = 0;
};

// What every store routine receives: bit 0 of the mode set means store into the element, clear
// means load from it.
struct RStorer
{
    uint8_t mode = 0;
    RXmlElement* element = nullptr;

    bool IsStoring() const { return (mode & 1) != 0; }
    bool IsLoading() const { return (mode & 1) == 0; }
    // A storer with the same mode over a nested element.
    RStorer With(RXmlElement* child) const { return RStorer{mode, child}; }
};

class RXmlElement
{
public:
    // Flag bits of a tree's root, set by the tree's users before store routines run.
    static constexpr uint8_t kFlagPartialStore = 0x01;  // a preset or undo step, not the whole state
    static constexpr uint8_t kFlagRandomizing = 0x02;   // the signal generator's randomiser tree

    // Modes of ReadValueData.
    static constexpr int32_t kReadExact = 0;     // too few bytes raise
    static constexpr int32_t kReadKeepRest = 1;  // too few bytes leave the rest untouched
    static constexpr int32_t kReadZeroRest = 2;  // too few bytes zero the rest

    // With a parent the new element is appended as the parent's last child.
    explicit RXmlElement(RTextRef name = RTextRef(), RXmlElement* parent = nullptr);
    RXmlElement(const RXmlElement&) = delete;
    RXmlElement& operator=(const RXmlElement&) = delete;
    // Destroys the attributes, the value, the name and every child. An element still linked into
    // its parent's child list is unlinked first.
    ~RXmlElement();

    static void* operator new(size_t size);
    static void operator delete(void* record, size_t size);
    // A raw record from the element pool, and its return.
    static void* Allocate();
    static void Free(void* record);

    // ---- Element

    const RString& GetName() const { return name; }
    void SetName(RTextRef newName) { name = newName; }
    RVariant& GetValue() { return value; }
    const RVariant& GetValue() const { return value; }
    void SetValue(const RVariant& newValue) { value = newValue; }

    RXmlElement* GetParent() const { return parent; }
    RXmlElement* GetFirstChild() const { return firstChild; }
    RXmlElement* GetLastChild() const { return lastChild; }
    RXmlElement* GetNextSibling() const { return next; }
    RXmlElement* GetPreviousSibling() const { return previous; }
    int32_t GetSubItemCount() const { return childCount; }
    // The element reached by following parent links to the end.
    RXmlElement* GetRoot();

    uint8_t GetFlags() const { return flags; }
    void SetFlags(uint8_t value) { flags = value; }

    // Value reset to an empty text, attributes and children destroyed, caches and flag bits
    // cleared. The name stays.
    void Clear();

    // ---- Attributes

    // Assigns the value of the attribute with an equal key (it keeps its place and its name), or
    // appends a new attribute with a copy of the key's name. The caches are not touched.
    RVariant& SetAttribute(const RAttributeKey& key, const RVariant& value);
    // Searches the attributes in order; the cached attribute becomes the node found, or null.
    bool HasAttribute(const RAttributeKey& key);
    // The value of the cached attribute. Raises "There is no attribute in the cache. Previous call
    // to HasAttribute probably did not succeed." when none is cached.
    RVariant& GetCachedAttribute();
    // The value of a required attribute; raises "Could not find required attribute ({0})."
    RVariant& GetAttribute(const RAttributeKey& key);
    // The text of the attribute's value, or defaultText when it is absent.
    RString GetAttributeText(const RAttributeKey& key, const RString& defaultText = RString());
    // Removes the first attribute with an equal key; nothing when there is none.
    void RemoveAttribute(const RAttributeKey& key);
    // Unlinks a node of this element; unless kept, destroys it.
    void UnlinkAttribute(RAttributeNode* node, bool keep);
    // Replaces every attribute by copies of the other's, in order.
    void CopyAttributes(const RXmlElement& other);
    // The node of the first attribute with an equal key, or null; the cache is not touched.
    RAttributeNode* FindAttribute(const RAttributeKey& key) const { return attributes.Find(key); }
    RAttributeList& GetAttributes() { return attributes; }
    const RAttributeList& GetAttributes() const { return attributes; }
    int32_t GetAttributeCount() const { return attributes.GetCount(); }

    // ---- Sub-items

    // The first direct child with a folded-equal name; the cached sub-item becomes it, or null.
    bool HasSubItem(RTextRef subName);
    // The first match in pre-order over the whole subtree. On success this element and every
    // element on the path down cache the found element; on failure each searched element's
    // cache is null.
    bool HasSubItemRecursive(RTextRef subName);
    // Raises "There is no subitem in the cache. Previous call to HasSubItem probably did not
    // succeed." when none is cached.
    RXmlElement* GetCachedSubItem();
    RXmlElement* GetOrAddSubItem(RTextRef subName);
    RXmlElement* FindSubItem(RTextRef subName) const;
    // What FindSubItem would return for each of base + "0" .. base + (n - 1) (n the size of
    // `found`), in one pass over the children: the first child of each name, or null.
    void FindNumberedSubItems(RTextRef base, std::span<RXmlElement*> found) const;
    // Raises "Could not find required subitem ({0})." when absent.
    RXmlElement* GetSubItem(RTextRef subName) const;
    // The first child with the name that has the attribute with a value that compares equal; adds
    // one when there is none. Each child whose name matched caches the attribute it had, or null.
    RXmlElement* GetOrAddSubItemWithAttribute(RTextRef subName, RTextRef attributeName,
                                              const RVariant& attributeValue);
    RXmlElement* FindSubItemWithAttribute(RTextRef subName, RTextRef attributeName,
                                          const RVariant& attributeValue);
    // The first child with the name whose own value compares equal to the text.
    RXmlElement* FindSubItemWithValue(RTextRef subName, RTextRef text) const;
    void RemoveAllSubItems();
    void RemoveSubItems(RTextRef subName);
    // Unlinks a child of this element (its links cleared); unless kept, destroys it.
    void UnlinkSubItem(RXmlElement* child, bool keep);
    // Moves an element with its subtree from its parent (when it has one) to the end of this
    // element's children. Nothing happens for this element itself or one of its ancestors.
    void AppendSubItem(RXmlElement* child);
    // Number of elements with the name below this element (the element itself not counted).
    int32_t CountSubItemsRecursive(RTextRef subName) const;
    // Orders the children by the text of an attribute, compared folded (so "10" before "9");
    // children with equal keys keep their order.
    void SortSubItems(RTextRef attributeName);
    // Orders the children by their element names, case and accents ignored, whole texts
    // (CompareRangeNoCase); children with equal names keep their order.
    void SortSubItemsByName();

    // Saves or loads 16 switches as attributes named prefix + (firstNumber + i) ("Item0" ..).
    // Saving writes a switch only when it differs from defaultValue. Loading reads a child
    // element of that name holding a "value" attribute when there is one, else the attribute; a
    // present value is true unless its text begins with '0', a missing one takes defaultValue.
    static void StoreFlagArray(const RStorer& storer, bool (&flags)[16], const char* prefix,
                               int32_t firstNumber, bool defaultValue);

    // ---- Values held as bytes

    // The value becomes a binary value holding a copy of the bytes, zlib-compressed when asked. A
    // size of 0 or less resets the value to an empty text.
    void SetValueData(const void* bytes, int64_t size, bool compress);
    // When the value is not empty, writes its bytes to the stream (a compressed binary value is
    // inflated; a "$" Base64 text is decoded and, with inflate, inflated when it holds deflated
    // data), then seeks the stream to 0.
    void WriteValueData(RStream& stream, bool inflate) const;
    // Writes at most `size` bytes of the value into buffer and returns how many it obtained. See
    // kReadExact, kReadKeepRest and kReadZeroRest for fewer bytes; any other mode than kReadExact
    // turns a failure into a zero-filled buffer and 0.
    int64_t ReadValueData(void* buffer, int64_t size, bool inflate, int32_t mode) const;

    // ---- Copying and comparing

    // Clear, then the other's name, value, attributes and a deep copy of its children.
    void CopyFrom(const RXmlElement& other);
    // SetAttribute for each of the other's attributes, then deep copies of its children appended.
    void CopyAttributesAndChildren(const RXmlElement& other);
    // Sets this element's parent link (only the link: this element is not added to the parent's
    // list) and appends a deep copy of each child of other.
    void CopySubItems(const RXmlElement& other, RXmlElement* newParent);
    // 0 when the trees are equal: counts, folded names, values, attributes looked up by key in
    // the other element (its attribute cache ends at the last look-up), children pairwise.
    // Non-zero otherwise; the sign carries no order.
    int32_t Compare(const RXmlElement& other) const;
    // Randomised merge of source into this tree, drawing from the shared 48-bit generator.
    // Children of source that matched a child of this element are removed from source.
    void MixRandomly(RXmlElement& source, bool recursive);

    // ---- XML text form (RXmlText.cpp)

    // Reads a tree from XML, through a zlib inflater first and from the plain stream when that
    // fails. With `maxInflated` of 0 or more, compressed text that inflates past that many bytes
    // is refused as soon as it does (code kExceptionOverBudget), without the plain attempt.
    void LoadXML(RStream& stream, int64_t maxInflated = -1);
    // Reads a tree from plain XML text into this element (cleared first).
    void ReadXML(RStream& stream);
    // Writes the element as an XML document: indented, compact, or compressed (always compact).
    void SaveXML(RStream& stream, bool compress, bool compact) const;
    void WriteXMLIndented(RXmlTextOutput& output, const RXmlEntityTable& entities,
                          int32_t depth) const;
    void WriteXMLCompact(RXmlTextOutput& output, const RXmlEntityTable& entities,
                         int32_t depth) const;

    // ---- RBX binary form (RXmlBinary.cpp)

    // Writes the element and its subtree as an RBX document, zlib-compressed when asked; writes
    // XML text instead while the DisableRBX switch is on.
    void SaveRBX(RStream& stream, bool compress) const;
    void WriteRBX(RBufferedWriter& writer, int32_t depth) const;
    // Reads a compressed RBX document, or failing that a plain one; `maxInflated` as for LoadXML.
    void LoadRBX(RStream& stream, int64_t maxInflated = -1);
    // Reads a plain RBX document from the stream's position.
    void ReadRBX(RStream& stream);
    // Runs the command loop over a body held in memory (the bytes after the magic).
    void ParseRBX(const uint8_t* body, int64_t size, int64_t offset);

    // ---- Storage in files, streams and the clipboard (RXmlStorage.cpp)

    // Reads a tree in any stored form from the stream's position: RBX (compressed or plain), XML
    // (compressed or plain), or a "$" line of Base64 holding any of these. The stream must be
    // able to seek back to its starting position. Raises "Could not read the required data from
    // stream." when it holds no byte there, "Could not load a line from stream." for an
    // unreadable "$" line, and the reader's own error for data in none of the forms; a load that
    // fails leaves the element as it was.
    //
    // `maxInflated` of 0 or more bounds what a compressed form may inflate to: data that
    // inflates past it is refused as soon as it does with "The compressed data inflates to more
    // than {0} bytes." (code kExceptionOverBudget), and no further form is tried, since each
    // would inflate it again. The plain forms read what the stream holds: its length is the
    // caller's to bound. Outside input whose largest real tree is known (a host's state) passes
    // a bound; a negative one, the default, bounds nothing.
    void Load(RStream& stream, int64_t maxInflated = -1);
    // Opens the file for reading, Loads it and closes it.
    void LoadFromFile(const RString& path);
    // Saves in the RBX form (zlib-compressed when asked), or through SaveXMLToFile while the
    // DisableRBX switch is on. The tree is serialised in memory first and the file replaced
    // atomically, so a failed save leaves an existing file whole. With a linkRoot the file is
    // never written through a symbolic link out of that folder (RFileStream::Open).
    void SaveToFile(const RString& path, bool compress, const RString& linkRoot = RString()) const;
    // Saves as indented XML, or as zlib-compressed compact XML when asked; atomic like SaveToFile.
    void SaveXMLToFile(const RString& path, bool compress, const RString& linkRoot = RString()) const;
    // "$" and the Base64 text of the zlib-compressed RBX form (compressed XML while the DisableRBX
    // switch is on), on one line; Load reads it back from its UTF-8 bytes.
    RString ToClipboardText() const;

private:
    friend class RSubItemIterator;
    friend class RXmlTreeIterator;

    void AppendChild(RXmlElement* child);
    void UnlinkChild(RXmlElement* child);
    // Links the children anew in the given order (every child once).
    void RelinkChildren(RXmlElement* const* order, int32_t count);
    bool IsLinkedIn(const RXmlElement* list) const;
    void DestroyChildren();
    void AppendCopiesOfChildren(const RXmlElement& other);
    // True when element is this element or lies below it.
    bool Contains(const RXmlElement* element) const;
    // Reads through a zlib inflater from the stream's position; when that raises, reads the plain
    // stream from the same position (its errors reach the caller). Data that inflates past
    // `maxInflated` (when 0 or more) raises the inflater's error instead.
    void ReadCompressedThenPlain(RStream& stream, void (RXmlElement::*read)(RStream&), int64_t maxInflated);
    RXmlElement* FindWithAttribute(RTextRef subName, RTextRef attributeName,
                                   const RVariant& attributeValue, bool add);

    RXmlElement* previous = nullptr;
    RXmlElement* next = nullptr;
    RXmlElement* parent = nullptr;
    RXmlElement* firstChild = nullptr;
    RXmlElement* lastChild = nullptr;
    int32_t childCount = 0;
    RString name;
    RVariant value;
    RAttributeList attributes;
    mutable RAttributeNode* cachedAttribute = nullptr;
    mutable RXmlElement* cachedSubItem = nullptr;
    uint8_t flags = 0;
};

// The whole-text comparison of two elements' "Name" attributes without regard to case and
// accents (CompareRangeNoCase); an absent name reads as empty and sorts first.
int32_t CompareElementNames(RXmlElement& left, RXmlElement& right);
// Stable sort of element pointers by CompareElementNames (the preset and folder lists).
// Allocates only for more than 2048 elements.
void SortElementsByName(RXmlElement** elements, int32_t count);

// Walks the children of one element that have a given name (folded), or, with NextWithPrefix,
// whose names begin with it.
class RSubItemIterator
{
public:
    RSubItemIterator() = default;
    RSubItemIterator(RXmlElement* parent, RTextRef name) { Start(parent, name); }

    // Remembers the parent and its first child. Children appended later are seen; the first child
    // must not be removed before the first Next.
    void Start(RXmlElement* parent, RTextRef name);
    // Advances to the next child with a folded-equal name; false when none is left.
    bool Next();
    // As Next, but a child matches when its name begins with the name (an empty name matches
    // every child).
    bool NextWithPrefix();

    RXmlElement* GetCurrent() const { return current; }

private:
    bool Advance(bool prefix);

    RXmlElement* parent = nullptr;
    RXmlElement* first = nullptr;
    RXmlElement* current = nullptr;
    bool firstStep = false;
    RString name;
};

// Depth-first walker over a whole tree: root first, then the elements below it in pre-order.
// The walked tree must not change during the walk.
class RXmlTreeIterator
{
public:
    void Start(RXmlElement* root);
    // The first call yields the root; false at the end (the current element is then null).
    bool Next();
    void Clear();

    RXmlElement* GetCurrent() const { return current; }

private:
    RXmlElement* root = nullptr;
    RXmlElement* current = nullptr;
    bool firstStep = false;
};

// Inserts the key's name as the formatter's next placeholder argument.
RFormatter& AddAttributeName(RFormatter& formatter, const RAttributeKey& key);
