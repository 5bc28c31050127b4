#pragma once

// RResourceLibrary: a set of named binary resources (images, style descriptions, definitions)
// packed into one stream: a definition tree that lists the resources, then one data block that
// holds their bytes. The library object is itself the root of its definition tree.
//
// Stream form (little-endian): int32 reserved (written as 0, ignored when read), int32 definition
// size D, int32 data size N, the D definition bytes (a settings tree in any form that
// RXmlElement::Load reads; Save writes the compressed binary form), then the N data bytes.
// The definition's root has a child "resources" whose "resource" children each describe one
// entry: "id" (text), "offset" and "size" (bytes within the data block) and the optional
// "compressed" (the entry's bytes are one zlib stream when the low 8 bits are not zero). Other
// elements and attributes stay in the tree and are ignored.
//
// Load and LoadFile copy the bytes into one owned block; AttachMemory borrows them in place (the
// caller keeps them alive while the library uses them). Entries only view the block: looking a
// resource up and reading it copies nothing.
//
// Library data are outside input: a header or block that the stream cannot deliver raises "Could
// not read the required data from stream.", an entry whose range leaves the data block raises
// "Resource data out of range.", and a failed load leaves the library empty (no tree, no entries,
// no data), never half-built.
//
// The framework's own library is the `resources` member of RLibraryGlobals: filled when the
// framework's services start and cleared when they stop, under the module registry's lock.
// Otherwise a library takes no lock: an entry's streams carry a read position, so one thread at a
// time reads an entry and the owner serialises everything else.

#include <cstdint>
#include <memory>

#include "core/RBuffer.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

// One resource of a library: a borrowed view of its bytes inside the library's data block. Owned
// by its library; valid until the library is cleared, reloaded or destroyed.
class RResource
{
public:
    // `element` is the entry's "resource" element (not owned). The view never frees the bytes.
    RResource(const RString& name, const uint8_t* data, int64_t size, bool compressed,
              RXmlElement* element);
    RResource(const RResource&) = delete;
    RResource& operator=(const RResource&) = delete;
    ~RResource();

    const RString& GetName() const { return name; }
    const RString& GetId() const { return name; }
    // The stored byte count (the compressed size for a compressed entry).
    int64_t GetSize() const { return size; }
    bool IsCompressed() const { return compressed; }
    RXmlElement* GetElement() const { return element; }

    // The view of the stored bytes, rewound. Raises "Attempt to attach compressed resource using
    // memory-stream." for a compressed entry and changes nothing; read those with GetStream.
    RMemoryStream& GetMemoryStream();
    // The entry's bytes as a stream from their start: the rewound view, or for a compressed entry
    // the zlib stream restarted as an inflater over it (bad zlib data raises when read). The
    // stream belongs to the entry and is restarted by the next call.
    RStream* GetStream();

private:
    friend class RResourceLibrary;

    RString name;
    int64_t size;
    RMemoryStream memoryStream;
    // Made on the first GetStream of a compressed entry: most entries are never inflated, and
    // the stream's buffers would cost 8 KB for each of them.
    std::unique_ptr<RZLIBStream> zlibStream;
    bool compressed;
    RXmlElement* element;
};

class RResourceLibrary : public RXmlElement
{
public:
    RResourceLibrary() = default;
    RResourceLibrary(const RResourceLibrary&) = delete;
    RResourceLibrary& operator=(const RResourceLibrary&) = delete;
    // Destroys the entries, the tree and the data block (a borrowed block is only dropped).
    ~RResourceLibrary();

    // True while the library holds no tree content, no entries and no data.
    bool IsEmpty() const;

    // Replaces the library's contents by a library read from the stream's position. Raises the
    // stream read error for a header, definition or data block the stream cannot deliver (or a
    // negative size in the header), the tree reader's error for a definition it cannot read, and
    // the errors of BuildEntries; each leaves the library empty.
    void Load(RStream& stream);
    // The same over a memory stream positioned at a library, borrowing the bytes in place: the
    // definition is read where it lies, the stream moves past it and the data block becomes the
    // next N bytes of the stream's memory. Raises the stream read error when they are not all
    // there.
    void AttachMemory(RMemoryStream& stream);
    // Opens the file for reading, Loads it and closes it; file errors raise.
    void LoadFile(const RString& path);
    // Former names of AttachMemory and LoadFile, kept for the framework's start-up.
    void LoadFromMemoryStream(RMemoryStream& stream) { AttachMemory(stream); }
    void LoadFromFile(const RString& path) { LoadFile(path); }

    // Writes the library in the stream form: the definition as the compressed binary tree (XML
    // text while the DisableRBX switch is on), then the data block. The library does not change.
    // Raises "Resource library is too large to be saved." when the definition or the block does
    // not fit the header's 32-bit sizes.
    void Save(RStream& stream) const;

    // Destroys the entries, empties the tree and releases the data block.
    void Clear();

    // Appends one entry per "resource" child of the definition's "resources" element (created
    // empty when missing), in order, over the current data block. Raises "Could not find required
    // attribute (...)." for a missing "id", "size" or "offset" and "Resource data out of range."
    // for an entry that does not lie inside the data block; the entries appended before stay.
    void BuildEntries();
    // Destroys every entry and frees the entry array.
    void ClearEntries();

    // Adds a resource: its bytes (zlib-compressed at level 9 when asked) are appended to the data
    // block (an attached block is copied first) and a "resource" element is added to the
    // definition. The entries are rebuilt, so streams and entries taken before are invalid.
    RResource& AddResource(const RString& name, const void* bytes, int64_t size, bool compress);

    // The first entry, in definition order, whose name equals `name` ignoring case and accents,
    // with its memory stream rewound. Raises "Cannot find requested resource ({0})." when none
    // does.
    RResource& GetResource(RTextRef name);
    // Whether GetResource would find an entry.
    bool HasResource(RTextRef name) const { return FindResource(name) != nullptr; }
    // The entry GetResource would return (its stream not rewound), or null.
    RResource* FindResource(RTextRef name) const;

    int32_t GetResourceCount() const { return entries.GetCount(); }
    // The entry at a position in definition order; raises "Index out of range." outside.
    RResource& GetEntry(int32_t index) const { return *entries[index]; }

    // The library's definition tree: the library element itself.
    RXmlElement& GetDefinition() { return *this; }
    const RXmlElement& GetDefinition() const { return *this; }
    // The data block (borrowed after AttachMemory).
    const RBuffer& GetData() const { return data; }

private:
    // A failed load leaves the library empty, never half-built.
    template <typename Body>
    void LoadOrClear(Body&& body);

    RPointerArray<RResource> entries;
    RBuffer data;
};
