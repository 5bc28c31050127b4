#pragma once

// The audio targets' common body: load from a memory stream, then read every sample of the
// result (with the guard samples the interpolating readers use), so a buffer that claims more
// than it holds shows up under the address sanitizer.

#include "RFuzzSupport.h"
#include "io/audio/RSampleBuffer.h"

template <typename Loader>
void LoadAudio(const uint8_t* data, size_t size, Loader&& load)
{
    RMemoryStream stream;
    stream.AttachData(data, static_cast<int64_t>(size));
    RSampleBuffer buffer;
    bool loaded = false;
    RunRefusable([&] {
        load(buffer, stream);
        loaded = true;
    });
    if (!loaded || buffer.GetLength() <= 0)
        return;
    if (buffer.GetChannelCount() <= 0)
        FuzzFail("a loaded buffer has samples but no channels");
    volatile float sum = 0.0f;
    for (int32_t c = 0; c < buffer.GetChannelCount(); ++c)
    {
        const float* samples = buffer.GetChannel(c);
        for (int32_t i = -1; i < buffer.GetLength() + 3; ++i)
            sum = sum + samples[i];
    }
    (void)sum;
}
