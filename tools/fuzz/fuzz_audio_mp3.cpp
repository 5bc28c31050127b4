// The MP3 reader over a memory stream. A buffer that loads must hold what it says it holds.

#include "RFuzzAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadAudio(data, size, [](RSampleBuffer& buffer, RStream& stream) { buffer.LoadMP3(stream); });
    return 0;
}
