// The FLAC decoder over a memory stream, with and without a sample limit.

#include "RFuzzAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadAudio(data, size, [](RSampleBuffer& buffer, RStream& stream) {
        buffer.LoadFLAC(stream, 2147483647);
    });
    LoadAudio(data, size, [](RSampleBuffer& buffer, RStream& stream) { buffer.LoadFLAC(stream, 1000); });
    return 0;
}
