#include "io/RResourceLibrary.h"

#include <cstring>

#include "core/RException.h"
#include "core/RStringCompare.h"
#include "io/RFileStream.h"
#include "io/RXmlBinary.h"

// ---- RResource

RResource::RResource(const RString& id, const uint8_t* data, int64_t size, bool compressed)
    : id(id), size(size), compressed(compressed ? 1 : 0)
{
    memoryStream.AttachData(data, size);
}

RResource::~RResource() = default;

RStream* RResource::GetStream()
{
    if (!compressed)
    {
        memoryStream.Seek(0, RStream::kSeekFromStart);
        return &memoryStream;
    }
    if (!zlibStream)
        zlibStream = std::make_unique<RZLIBStream>();
    zlibStream->Terminate();
    memoryStream.Seek(0, RStream::kSeekFromStart);
    zlibStream->Initialize(&memoryStream, false, 100);
    return zlibStream.get();
}

// ---- RResourceLibrary

RResourceLibrary::~RResourceLibrary() { ClearEntries(false, true); }

bool RResourceLibrary::IsEmpty() const
{
    return definition.GetAttributeCount() == 0 && definition.GetSubItemCount() == 0;
}

void RResourceLibrary::ClearEntries(bool keepEntries, bool freeArray)
{
    entries.Clear(keepEntries, freeArray);
}

void RResourceLibrary::BuildEntries()
{
    RXmlElement* list = definition.FindSubItem("resources");
    if (!list)
        return;
    for (RXmlElement* item = list->GetFirstChild(); item; item = item->GetNextSibling())
    {
        if (CompareFolded(item->GetName(), RTextRef("resource")) != 0)
            continue;
        item->GetAttribute("id");  // required
        const RString id = item->GetAttributeText("id");
        const int64_t offset = item->GetAttribute("offset").GetInt64();
        const int64_t size = item->GetAttribute("size").GetInt64();
        bool compressed = false;
        if (item->HasAttribute("compressed"))
            compressed = item->GetCachedAttribute().GetInt64() != 0;
        if (offset < 0 || size < 0 || offset > data.GetSize() || size > data.GetSize() - offset)
            throw RException("Resource data out of range.", kExceptionStreamContent);
        entries.Append(new RResource(id, data.GetData() + offset, size, compressed));
    }
}

void RResourceLibrary::ReadHeader(RStream& stream, int32_t& definitionSize, int32_t& dataSize)
{
    int32_t values[3];
    for (int32_t& value : values)
    {
        uint8_t bytes[4];
        if (stream.Read(bytes, 4) < 4)
            ThrowReadError();
        value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    }
    definitionSize = values[1];
    dataSize = values[2];
    if (definitionSize < 0 || dataSize < 0)
        ThrowReadError();
}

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
        RBuffer definitionBytes(definitionSize);
        if (stream.Read(definitionBytes.GetData(), definitionSize) < definitionSize)
            ThrowReadError();
        RMemoryStream definitionStream;
        definitionStream.AttachData(definitionBytes.GetData(), definitionSize);
        definition.Load(definitionStream);
        RBuffer block(dataSize);
        if (stream.Read(block.GetData(), dataSize) < dataSize)
            ThrowReadError();
        data = std::move(block);
        BuildEntries();
    });
}

void RResourceLibrary::LoadFromMemoryStream(RMemoryStream& stream)
{
    LoadOrClear([&] {
        int32_t definitionSize, dataSize;
        ReadHeader(stream, definitionSize, dataSize);
        const int64_t position = stream.GetPosition();
        const int64_t total = stream.GetSize();
        // The definition and the data are borrowed in place, so both must lie inside the image.
        if (definitionSize > total - position || dataSize > total - position - definitionSize)
            ThrowReadError();
        const uint8_t* base = stream.GetData() + position;
        RMemoryStream definitionStream;
        definitionStream.AttachData(base, definitionSize);
        definition.Load(definitionStream);
        stream.Seek(definitionSize, RStream::kSeekFromCurrent);
        data.Attach(base + definitionSize, dataSize);
        BuildEntries();
    });
}

void RResourceLibrary::LoadFromFile(const RString& path)
{
    RFileStream file(path, RFileStream::kOpenRead);
    Load(file);
    file.Close();
}

void RResourceLibrary::Clear()
{
    ClearEntries(false, true);
    definition.Clear();
    data.Clear();
}

RResource* RResourceLibrary::FindResource(RTextRef id) const
{
    for (RResource* entry : entries)
        if (CompareFolded(entry->GetId(), id) == 0)
            return entry;
    return nullptr;
}
