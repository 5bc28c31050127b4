#pragma once

// The framework's library of named resources (images, styles, definitions): a definition tree
// that lists each resource's id, offset and size in a data block, and one entry per resource
// that reads it.
//
// A resource image is three little-endian int32 values (unused, the definition size D, the data
// size N), the definition (a settings tree in any form the tree reader accepts), then the N data
// bytes. LoadFromMemoryStream borrows the image's bytes, which must outlive the library's
// content; Load and LoadFromFile copy them.
//
// The framework's own library is the `resources` member of RLibraryGlobals: filled when the
// framework's services start and cleared when they stop, under the module registry's lock. A
// library is not synchronised otherwise: its owner serialises access.
//
// Resource data are outside input: a definition whose offsets or sizes leave the data block, or a
// truncated image, raises an RException and leaves the library empty.

#include <cstdint>
#include <memory>

#include "core/RBuffer.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

// One resource of a library: a view of its bytes in the library's data block.
class RResource
{
public:
    RResource(const RString& id, const uint8_t* data, int64_t size, bool compressed);
    RResource(const RResource&) = delete;
    RResource& operator=(const RResource&) = delete;
    ~RResource();

    const RString& GetId() const { return id; }
    int64_t GetSize() const { return size; }
    bool IsCompressed() const { return compressed != 0; }

    // A stream at the start of the resource's data: the memory stream over its bytes or, for a
    // compressed resource, the zlib stream inflating them (restarted on every call). The stream
    // belongs to the resource and stays valid until the next call or the resource's end.
    RStream* GetStream();

private:
    RString id;
    int64_t size;
    RMemoryStream memoryStream;
    std::unique_ptr<RZLIBStream> zlibStream;  // made on the first GetStream of a compressed entry
    uint8_t compressed;
};

class RResourceLibrary
{
public:
    RResourceLibrary() = default;
    RResourceLibrary(const RResourceLibrary&) = delete;
    RResourceLibrary& operator=(const RResourceLibrary&) = delete;
    ~RResourceLibrary();

    // Empty while the definition tree has neither attributes nor sub-items.
    bool IsEmpty() const;

    // Unless keepEntries, deletes every entry; with freeArray also frees the entry array.
    void ClearEntries(bool keepEntries, bool freeArray);
    // One entry per "resource" child of the definition's "resources" element, in order, from its
    // "id", "offset" and "size" attributes (and "compressed", absent meaning plain). Raises the
    // tree's "Could not find required attribute (...)." and "Resource data out of range." for an
    // entry that does not lie inside the data block.
    void BuildEntries();

    // Reads an image from the stream's current position, copying definition and data.
    void Load(RStream& stream);
    // Reads an image from a memory stream positioned at its start, borrowing its bytes.
    void LoadFromMemoryStream(RMemoryStream& stream);
    // Opens the file, Loads it and closes it.
    void LoadFromFile(const RString& path);
    // Frees the entries, empties the definition and releases the data block.
    void Clear();

    int32_t GetResourceCount() const { return entries.GetCount(); }
    RResource* GetResource(int32_t index) const { return entries[index]; }
    // The entry of an id (ASCII case ignored), or null.
    RResource* FindResource(RTextRef id) const;

    RXmlElement& GetDefinition() { return definition; }
    const RBuffer& GetData() const { return data; }

private:
    void ReadHeader(RStream& stream, int32_t& definitionSize, int32_t& dataSize);
    // A failed load leaves the library empty, never half-built.
    template <typename Body>
    void LoadOrClear(Body&& body);

    RXmlElement definition;
    RPointerArray<RResource> entries;
    RBuffer data;
};
