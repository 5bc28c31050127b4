// The large resource-library archive from memory. The archive's MD5 guards the definition, so the
// target builds the trailer itself: input byte 0 holds the flags, bytes 1-2 the length of the
// entry region, the next bytes the entries and the rest the definition (stored uncompressed
// under the digest). The raw input is also read as a whole archive, to reach the trailer checks.

#include <cstring>
#include <vector>

#include "RFuzzSupport.h"
#include "io/RHashStream.h"
#include "io/RLargeResourceLibrary.h"

namespace
{
void ReadArchive(const uint8_t* bytes, size_t size)
{
    RMemoryStream stream;
    stream.AttachData(bytes, static_cast<int64_t>(size));
    RLargeResourceLibrary library;
    bool open = false;
    RunRefusable([&] {
        library.ReadDefinition(stream);
        open = true;
    });
    if (!open)
        return;
    RXmlTreeIterator walk;
    walk.Start(&library);
    for (int32_t visited = 0; visited < 4096 && walk.Next(); ++visited)
    {
        RXmlElement& element = *walk.GetCurrent();
        RunRefusable([&] {
            auto reader = library.OpenEntry(element);
            DrainStream(reader->GetStream());
        });
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadArchive(data, size);
    if (size < 3)
        return 0;
    const int32_t flags = data[0] & ~kLargeResourceCompressDefinition;
    size_t entryBytes = data[1] | (static_cast<size_t>(data[2]) << 8);
    data += 3;
    size -= 3;
    if (entryBytes > size)
        entryBytes = size;
    std::vector<uint8_t> archive(data, data + size);
    RMD5Stream md5;
    md5.Initialize();
    md5.Write(data + entryBytes, static_cast<int64_t>(size - entryBytes));
    md5.Finalize();
    RMemoryStream digest;
    md5.WriteDigest(digest);
    archive.insert(archive.end(), digest.GetData(), digest.GetData() + 16);
    const int64_t definitionSize = static_cast<int64_t>(size - entryBytes);
    for (int i = 0; i < 8; ++i)
        archive.push_back(static_cast<uint8_t>(definitionSize >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        archive.push_back(static_cast<uint8_t>(flags >> (8 * i)));
    ReadArchive(archive.data(), archive.size());
    return 0;
}
