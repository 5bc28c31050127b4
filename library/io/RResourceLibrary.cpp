/*
 * Keeps named blocks of bytes in one data block, described by the elements of a definition tree. A
 * stored library is a 12-byte header (a reserved value, the definition size, the data size), then
 * the definition, then the data. Load reads both parts into memory of its own, while AttachMemory
 * uses them in place; both then let BuildEntries turn each "resource" element into an RResource
 * that views its part of the data. The entries depend on the tree and the block, so they are
 * dropped before either is cleared or the block is resized, and then built again.
 */
#include "io/RResourceLibrary.h"

#include <cstring>
#include <limits>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "core/RVariant.h"
#include "io/RFileStream.h"

namespace {

// Blocks up to this size are allocated at once even when the stream cannot say how much it holds;
// larger ones grow with the data that actually arrives, so a damaged header cannot make the
// library allocate gigabytes for a stream that ends early.
constexpr int64_t kDirectReadLimit = 1 << 20;

constexpr int64_t kHeaderLimit = std::numeric_limits<int32_t>::max();

// Little-endian whatever the machine: bytes 00 01 00 00 give 256. Each byte is widened to unsigned
// first, since shifting a promoted int by 24 could run into its sign bit.
int32_t ReadInt32(RStream& stream)
{
    uint8_t bytes[4];
    if (stream.Read(bytes, 4) < 4)
        ThrowReadError();
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

void WriteInt32(RStream& stream, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    stream.Write(bytes, 4);
}

// Definition and data sizes; negative sizes are damage.
void ReadHeader(RStream& stream, int32_t& definitionSize, int32_t& dataSize)
{
    ReadInt32(stream);  // reserved
    definitionSize = ReadInt32(stream);
    dataSize = ReadInt32(stream);
    if (definitionSize < 0 || dataSize < 0)
        ThrowReadError();
}

// Bytes left in the stream after its position, or -1 when the stream cannot tell.
int64_t GetRemaining(RStream& stream)
{
    // A stream may raise when asked for its size; that counts as unknown here, not as a read
    // error.
    try
    {
        const int64_t size = stream.GetSize();
        const int64_t position = stream.GetPosition();
        return size >= position && position >= 0 ? size - position : -1;
    }
    catch (const RException&)
    {
        return -1;
    }
}

// Reads until count bytes arrived or the stream has no more; returns how many arrived.
int64_t ReadFully(RStream& stream, uint8_t* target, int64_t count)
{
    // Loops because one Read may deliver less than was asked for.
    int64_t done = 0;
    while (done < count)
    {
        const int64_t got = stream.Read(target + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

// Exactly count bytes of the stream in an owned block; the stream read error when it ends first.
RBuffer ReadBlock(RStream& stream, int64_t count)
{
    RBuffer block;
    if (count == 0)
        return block;
    // A known shortfall is raised before anything is allocated: a header claiming 2000000000 bytes
    // with 500 left costs no memory.
    const int64_t remaining = GetRemaining(stream);
    if (remaining >= 0 && remaining < count)
        ThrowReadError();
    if (remaining >= 0 || count <= kDirectReadLimit)
    {
        block.Resize(count);
        if (ReadFully(stream, block.GetData(), count) < count)
            ThrowReadError();
        return block;
    }
    RMemoryStream grown;
    if (CopyStream(stream, grown, count) < count)
        ThrowReadError();
    grown.Detach(block);
    return block;
}

}  // namespace

// ---- RResource

RResource::RResource(const RString& name, const uint8_t* data, int64_t size, bool compressed,
                     RXmlElement* element)
    : name(name), size(size), compressed(compressed), element(element)
{
    // Only a view: the bytes belong to the library's data block, which must outlive this object
    // and not move.
    memoryStream.AttachData(data, size);
}

RResource::~RResource() = default;

RMemoryStream& RResource::GetMemoryStream()
{
    if (compressed)
        throw RException("Attempt to attach compressed resource using memory-stream.", kExceptionGeneral);
    memoryStream.Seek(0, RStream::kSeekFromStart);
    return memoryStream;
}

// The returned stream belongs to the resource and is shared by its callers: each call starts it
// again from the beginning, also for whoever still holds it from an earlier call. The inflating
// stream is created on first need and then reused.
RStream* RResource::GetStream()
{
    memoryStream.Seek(0, RStream::kSeekFromStart);
    if (!compressed)
        return &memoryStream;
    if (!zlibStream)
        zlibStream = std::make_unique<RZLIBStream>();
    // A reader never needs finishing, so this cannot raise.
    zlibStream->Terminate();
    zlibStream->Initialize(&memoryStream, false, 100);
    return zlibStream.get();
}

// ---- RResourceLibrary

RResourceLibrary::~RResourceLibrary() { ClearEntries(); }

bool RResourceLibrary::IsEmpty() const
{
    return GetAttributeCount() == 0 && GetSubItemCount() == 0 && entries.GetCount() == 0 &&
           data.GetSize() == 0;
}

void RResourceLibrary::ClearEntries() { entries.Clear(false, true); }

void RResourceLibrary::Clear()
{
    // Entries point to elements of the tree and into the data block, so they go before both.
    ClearEntries();
    // Qualified to reach the base class; a plain Clear() would call this method again without end.
    RXmlElement::Clear();
    data.Clear();
}

// Appends without clearing, so callers empty the entries first. The data block must already be in
// place, as ranges are checked against it.
void RResourceLibrary::BuildEntries()
{
    static const RAttributeKey kId = RAttributeKey::Literal("id");
    static const RAttributeKey kSize = RAttributeKey::Literal("size");
    static const RAttributeKey kOffset = RAttributeKey::Literal("offset");
    static const RAttributeKey kCompressed = RAttributeKey::Literal("compressed");

    RXmlElement* list = GetOrAddSubItem("resources");
    RSubItemIterator items(list, "resource");
    while (items.Next())
    {
        RXmlElement* item = items.GetCurrent();
        const RString name = item->GetAttribute(kId).GetString();
        bool compressed = false;
        // The lookup leaves the attribute it found cached for the next line. Only the low byte
        // counts: 1 means compressed, 256 does not.
        if (item->HasAttribute(kCompressed))
            compressed = (item->GetCachedAttribute().GetInt32() & 0xFF) != 0;
        const int64_t size = item->GetAttribute(kSize).GetInt32();
        // With 100 bytes of data, offset 90 and size 10 pass, while size 11 raises.
        const int64_t offset = item->GetAttribute(kOffset).GetInt32();
        // Definitions are outside input: no view may reach outside the block.
        if (offset < 0 || size < 0 || offset > data.GetSize() || size > data.GetSize() - offset)
            throw RException("Resource data out of range.", kExceptionStreamContent);
        entries.Append(new RResource(name, data.GetData() + offset, size, compressed, item));
    }
}

// Clears before the body runs and again if it raises, so a failed load leaves an empty library,
// not a half-built one, and the caller still gets the original exception.
template <typename Body>
void RResourceLibrary::LoadOrClear(Body&& body)
{
    Clear();
    try
    {
        body();
    }
    catch (...)
    {
        Clear();
        throw;
    }
}

void RResourceLibrary::Load(RStream& stream)
{
    LoadOrClear([&] {
        int32_t definitionSize, dataSize;
        ReadHeader(stream, definitionSize, dataSize);
        {
            // Reading exactly definitionSize bytes puts the stream at the data, however much of
            // them the parser uses. The scope frees this block before the data block is allocated.
            const RBuffer definition = ReadBlock(stream, definitionSize);
            RMemoryStream definitionStream;
            definitionStream.AttachBuffer(definition);
            RXmlElement::Load(definitionStream);
        }
        data = ReadBlock(stream, dataSize);
        BuildEntries();
    });
}

void RResourceLibrary::AttachMemory(RMemoryStream& stream)
{
    LoadOrClear([&] {
        int32_t definitionSize, dataSize;
        ReadHeader(stream, definitionSize, dataSize);
        // The definition is tested first, so the subtraction in the second test cannot go
        // negative. With 50 bytes left, sizes 30 and 20 pass; 30 and 21 raise.
        const int64_t remaining = stream.GetSize() - stream.GetPosition();
        // Both blocks are borrowed in place, so both must lie inside the stream's memory.
        if (definitionSize > remaining || dataSize > remaining - definitionSize)
            ThrowReadError();
        const uint8_t* base = stream.GetData() + stream.GetPosition();
        RMemoryStream definitionStream;
        definitionStream.AttachData(base, definitionSize);
        RXmlElement::Load(definitionStream);
        stream.Seek(definitionSize, RStream::kSeekFromCurrent);
        // Borrowed, so the stream's memory must stay in place while the library uses it.
        data.Attach(base + definitionSize, dataSize);
        BuildEntries();
    });
}

void RResourceLibrary::LoadFile(const RString& path)
{
    // If opening raises, the library keeps its contents, because clearing starts in Load.
    RFileStream file(path, RFileStream::kOpenRead);
    Load(file);
    file.Close();
}

void RResourceLibrary::Save(RStream& stream) const
{
    // Built in memory first because its size precedes it in the stream. Both sizes are checked
    // before the first write, so a library that is too large leaves the stream untouched.
    RMemoryStream definition;
    SaveRBX(definition, true);
    const int64_t definitionSize = definition.GetSize();
    // A size cut to 32 bits would write a stream that loads as something else.
    if (definitionSize > kHeaderLimit || data.GetSize() > kHeaderLimit)
        throw RException("Resource library is too large to be saved.", kExceptionGeneral);
    WriteInt32(stream, 0);
    WriteInt32(stream, static_cast<int32_t>(definitionSize));
    WriteInt32(stream, static_cast<int32_t>(data.GetSize()));
    if (definitionSize > 0)
        stream.Write(definition.GetData(), definitionSize);
    if (data.GetSize() > 0)
        stream.Write(data.GetData(), data.GetSize());
}

RResource& RResourceLibrary::AddResource(const RString& name, const void* bytes, int64_t size,
                                         bool compress)
{
    // The bytes are gathered here before the library changes, so the stored size is known for the
    // limit check, and `bytes` may even point into the library's own data.
    RMemoryStream stored;
    if (compress)
    {
        RZLIBStream deflater;
        deflater.Initialize(&stored, true, 100);
        if (size > 0)
            deflater.Write(bytes, size);
        // Finishing comes before the size is taken below, since the deflater may still hold back
        // output. It also runs for an empty input.
        deflater.FinishDeflate();
        deflater.Terminate();
    }
    else if (size > 0)
    {
        stored.Write(bytes, size);
    }
    const int64_t offset = data.GetSize();
    const int64_t storedSize = stored.GetSize();
    // Offsets are stored in 32 bits too: at offset 2147483000 there is room for 647 more bytes.
    if (storedSize > kHeaderLimit - offset)
        throw RException("Resource library is too large to be saved.", kExceptionGeneral);

    // The entries view the block, which may move as it grows.
    ClearEntries();
    data.Resize(offset + storedSize);
    if (storedSize > 0)
        std::memcpy(data.GetData() + offset, stored.GetData(), static_cast<size_t>(storedSize));

    RXmlElement* item = new RXmlElement("resource", GetOrAddSubItem("resources"));
    RVariant value;
    value.SetString(name);
    item->SetAttribute(RAttributeKey::Literal("id"), value);
    value.SetInt32(static_cast<int32_t>(offset));
    item->SetAttribute(RAttributeKey::Literal("offset"), value);
    value.SetInt32(static_cast<int32_t>(storedSize));
    item->SetAttribute(RAttributeKey::Literal("size"), value);
    if (compress)
    {
        value.SetInt32(1);
        item->SetAttribute(RAttributeKey::Literal("compressed"), value);
    }
    BuildEntries();
    // The entries follow the order of the elements, so the new one is last. Pointers and
    // references to resources obtained before this call must not be used any more, as the block
    // may have moved.
    return *entries[entries.GetCount() - 1];
}

RResource* RResourceLibrary::FindResource(RTextRef name) const
{
    // Searches in list order, so the first of several equal names wins.
    for (RResource* entry : entries)
        if (CompareFolded(RTextRef(entry->GetName()), name) == 0)
            return entry;
    return nullptr;
}

RResource& RResourceLibrary::GetResource(RTextRef name)
{
    RResource* entry = FindResource(name);
    if (!entry)
    {
        RFormatter formatter("Cannot find requested resource ({0}).");
        formatter.AddString(name);
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
    // Rewinds the stream that the resource's other users share. For a compressed resource these
    // are the stored, still compressed bytes; GetStream gives the unpacked ones.
    entry->memoryStream.Seek(0, RStream::kSeekFromStart);
    return *entry;
}
