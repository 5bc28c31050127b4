// Base64 and hexadecimal text decoding, and the variant's byte forms: a text value written out as
// bytes (with the zlib attempt), stored zlib bytes inflated, and bytes compressed and read back.

#include <cstring>
#include <string>

#include "RFuzzSupport.h"
#include "core/RBase64.h"
#include "core/RVariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    // The text as Latin-1 characters, so every byte value reaches the decoders.
    std::u16string units(data, data + size);
    const RString text(units.data(), static_cast<int32_t>(units.size()));
    {
        RMemoryStream out;
        RunRefusable([&] { DecodeBase64ToStream(out, text, (mode & 1) != 0); });
    }
    {
        RVariant variant;
        variant.SetString(text);
        RMemoryStream out;
        RunRefusable([&] { variant.WriteBufferToStream(out, (mode & 2) != 0, (mode & 4) != 0, 1 << 20); });
    }
    {
        RVariant variant;
        variant.SetStoredBytes(data, static_cast<int64_t>(size), true);
        RMemoryStream out;
        RunRefusable([&] { variant.WriteBufferToStream(out, true, true, 1 << 20); });
        RunRefusable([&] { (void)variant.GetString(); });
    }
    {
        RVariant variant;
        variant.SetBuffer(data, static_cast<int64_t>(size), (mode & 8) != 0);
        RMemoryStream out;
        const int64_t written = variant.WriteBufferToStream(out, true, true, 1 << 30);
        if (written != static_cast<int64_t>(size) ||
            (size > 0 && std::memcmp(out.GetData(), data, size) != 0))
            FuzzFail("bytes stored in a variant do not read back");
        // The text form of the bytes must decode to the same bytes.
        RVariant asText;
        asText.SetString(variant.GetString());
        RMemoryStream back;
        asText.WriteBufferToStream(back, false, true, 1 << 30);
        if ((mode & 8) == 0 && (back.GetSize() != static_cast<int64_t>(size) ||
                                (size > 0 && std::memcmp(back.GetData(), data, size) != 0)))
            FuzzFail("the text form of a byte variant does not decode to its bytes");
    }
    return 0;
}
