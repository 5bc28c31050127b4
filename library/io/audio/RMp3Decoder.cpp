// MP3 decoding of sample buffers over libmad's synchronous high-level decoder.
//
// No exception may unwind through libmad's C frames: the callbacks record failures in the
// context and stop the decoder, and the loader raises afterwards.

#include <mad.h>

#include <cstdlib>
#include <cstring>

#include "core/RException.h"
#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RStream.h"
#include "io/audio/RSampleBuffer.h"

namespace {

// One decoded channel: 32-byte aligned storage that grows to the next power of two.
struct RMp3Channel {
    float* data = nullptr;
    int64_t capacity = 0;
    int64_t count = 0;

    ~RMp3Channel() { std::free(data); }

    // Room for `needed` samples; the samples from count up to `needed` are set to 0.
    bool Reserve(int64_t needed)
    {
        if (needed > capacity) {
            int64_t grown = 1024;
            while (grown < needed)
                grown *= 2;
            auto* block =
                static_cast<float*>(std::aligned_alloc(32, static_cast<size_t>(grown) * sizeof(float)));
            if (!block)
                return false;
            if (count > 0)
                std::memcpy(block, data, static_cast<size_t>(count) * sizeof(float));
            std::free(data);
            data = block;
            capacity = grown;
        }
        if (count < needed)
            std::memset(data + count, 0, static_cast<size_t>(needed - count) * sizeof(float));
        return true;
    }
};

// The state of one MP3 decode, handed to libmad as its user data.
struct RMp3DecodeContext {
    const unsigned char* input = nullptr;
    int64_t size = 0;
    bool delivered = false;
    uint32_t sampleRate = 0;
    int32_t channels = 0;
    RMp3Channel channel[2];
    bool outOfMemory = false;
};

// A sample buffer holds at most 2^31 - 1 samples per channel.
constexpr int64_t kMaximumSamples = 2147483647;

mad_flow Mp3Input(void* data, mad_stream* stream)
{
    auto& context = *static_cast<RMp3DecodeContext*>(data);
    if (context.delivered)
        return MAD_FLOW_STOP;
    context.delivered = true;
    mad_stream_buffer(stream, context.input, static_cast<unsigned long>(context.size));
    return MAD_FLOW_CONTINUE;
}

mad_flow Mp3Output(void* data, const mad_header*, mad_pcm* pcm)
{
    auto& context = *static_cast<RMp3DecodeContext*>(data);
    context.sampleRate = pcm->samplerate;
    context.channels = pcm->channels;
    const int64_t position = context.channel[0].count;
    const int64_t frameLength = pcm->length;
    if (position + frameLength > kMaximumSamples)
        return MAD_FLOW_STOP;
    const int32_t frameChannels = pcm->channels < 2 ? pcm->channels : 2;
    for (int32_t c = 0; c < frameChannels; ++c) {
        RMp3Channel& target = context.channel[c];
        // A channel that appears only in later frames is padded with silence up to channel 0.
        if (!target.Reserve(position + frameLength)) {
            context.outOfMemory = true;
            return MAD_FLOW_BREAK;
        }
        float* out = target.data + position;
        const mad_fixed_t* in = pcm->samples[c];
        for (int64_t i = 0; i < frameLength; ++i) {
            double value = static_cast<double>(in[i]) * (1.0 / (1 << MAD_F_FRACBITS));
            if (value > 1.0)
                value = 1.0;
            else if (value < -1.0)
                value = -1.0;
            out[i] = static_cast<float>(value);
        }
        target.count = position + frameLength;
    }
    return MAD_FLOW_CONTINUE;
}

mad_flow Mp3Error(void*, mad_stream*, mad_frame*)
{
    return MAD_FLOW_CONTINUE;
}

}  // namespace

void RSampleBuffer::LoadMP3(RStream& stream)
{
    Free();
    RMemoryStream whole;
    CopyStream(stream, whole, 0x7FFFFFFFFFFFFFFF);
    RMp3DecodeContext context;
    context.input = whole.GetData();
    context.size = whole.GetSize();
    mad_decoder decoder;
    mad_decoder_init(&decoder, &context, Mp3Input, nullptr, nullptr, Mp3Output, Mp3Error, nullptr);
    mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    whole.Clear();
    if (context.outOfMemory)
        throw RException("Out of memory.", kExceptionGeneral);
    const int32_t channelCount = context.channels < 2 ? context.channels : 2;
    const auto samples = static_cast<int32_t>(context.channel[0].count);
    if (channelCount != channels || samples != length || sampleRate != context.sampleRate) {
        Free();
        // Without a decoded frame there is no rate to take; the buffer keeps its own.
        if (context.sampleRate > 0)
            sampleRate = context.sampleRate;
        SetSize(channelCount, samples);
    }
    for (int32_t c = 0; c < channelCount; ++c) {
        RMp3Channel& source = context.channel[c];
        if (!source.Reserve(samples))
            throw RException("Out of memory.", kExceptionGeneral);
        std::memcpy(channelData[c], source.data, static_cast<size_t>(samples) * sizeof(float));
    }
}
