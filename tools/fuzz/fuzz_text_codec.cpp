// The text codecs: whole-block decoding, the byte-order header and line reading of every codec
// kind, the lenient UTF-8 text decoder, and the lossless decoder, whose text must give back the
// very same bytes.

#include <cstring>
#include <string>

#include "RFuzzSupport.h"
#include "core/RTextCodec.h"

namespace
{
const char* const kCodecNames[] = {"", "utf8", "utf16", "KOI8-R", "ISO-8859-6", "IBM874",
                                   "windows-1252", "windows-1258", "Apple Roman"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const auto count = static_cast<int64_t>(size);
    RTextCodec* codec = GetTextCodec(
        RTextRef(kCodecNames[mode % (sizeof(kCodecNames) / sizeof(kCodecNames[0]))]));
    (void)codec->Decode(data, count);

    RMemoryStream stream;
    stream.AttachData(data, count);
    RunRefusable([&] {
        codec->ReadHeader(stream);
        RTextReader reader(&stream, (mode & 0x80) != 0 ? 1 : 1024);
        RString line;
        for (int32_t lines = 0; lines <= count && codec->ReadLine(reader, line); ++lines)
        {
        }
    });

    (void)DecodeUTF8Text(data, count);
    const RString lossless = DecodeUTF8Lossless(data, count);
    const std::string back = lossless.ToUTF8String();
    if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0))
        FuzzFail("DecodeUTF8Lossless does not round-trip through ToUTF8");
    return 0;
}
