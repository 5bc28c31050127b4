/*
 * Manages the channel memory of a sample buffer, which either owns its blocks or borrows arrays
 * that belong to someone else. Two parallel arrays carry this: channelData points at the first
 * sample of each channel and channelBlocks at what Free releases, unless kBorrowed is set.
 * Operations that change the shape go through Free first and then allocate, attach or take over
 * channels. Normalize relies on the peak that ComputePeak or CopyFrom has stored.
 */
#include "io/audio/RSampleBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/RException.h"
#include "io/audio/RWavReader.h"

namespace {

constexpr size_t kChannelAlignment = 32;

// Gives both arrays the same count, since Free walks the blocks while other methods index the
// samples.
void ResizePointerArrays(RInlineArray<float*, 2, 32>& data, RInlineArray<void*, 2, 32>& blocks, int32_t count)
{
    data.Resize(InlineArrayCapacityFor(count, 2));
    blocks.Resize(InlineArrayCapacityFor(count, 2));
    data.SetCount(count);
    blocks.SetCount(count);
}

}  // namespace

RSampleBuffer::RSampleBuffer() = default;

RSampleBuffer::~RSampleBuffer()
{
    Free();
}

void RSampleBuffer::Free()
{
    // Tested before the flag is cleared below: a view's pointers belong to another owner and must
    // not be freed. Sample rate, peak, bits and name survive.
    if (!IsBorrowed())
        for (int32_t i = 0; i < channelBlocks.GetCount(); ++i)
            std::free(channelBlocks[i]);
    channelData.Resize(0);
    channelBlocks.Resize(0);
    length = 0;
    // Resetting the count as well means a loop over the channels of an emptied buffer does nothing.
    channels = 0;
    flags &= static_cast<uint8_t>(~kBorrowed);
    customChunks.reset();
}

void RSampleBuffer::SetSize(int32_t channelCount, int32_t sampleCount)
{
    // An unchanged shape keeps the memory and the samples in it; otherwise the old samples are
    // lost and the new ones start out uninitialized.
    if (channelCount == channels && sampleCount == length)
        return;
    Free();
    if (channelCount < 0 || sampleCount < 0)
        throw RException("Invalid sample buffer size.", kExceptionGeneral);
    ResizePointerArrays(channelData, channelBlocks, channelCount);
    length = sampleCount;
    channels = channelCount;
    for (int32_t i = 0; i < channelCount; ++i)
        AllocateChannel(i, sampleCount);
}

void RSampleBuffer::AllocateChannel(int32_t channel, int32_t sampleCount)
{
    if (channel < 0 || channel >= channelData.GetCount() || sampleCount < 0)
        throw RException("Index out of range.", kExceptionGeneral);
    // The 16 extra bytes are four zero floats, one before the samples and three after, so reads
    // slightly outside the range give silence. For 10 samples that is 56 bytes, rounded up to 64
    // because aligned_alloc expects a multiple of the alignment.
    const size_t bytes = static_cast<size_t>(sampleCount) * sizeof(float) + 16;
    const size_t rounded = (bytes + kChannelAlignment - 1) & ~(kChannelAlignment - 1);
    void* block = std::aligned_alloc(kChannelAlignment, rounded);
    if (!block)
        throw RException("Out of memory.", kExceptionGeneral);
    float* guarded = static_cast<float*>(block);
    guarded[0] = 0.0f;
    float* samples = guarded + 1;
    samples[sampleCount] = 0.0f;
    samples[sampleCount + 1] = 0.0f;
    samples[sampleCount + 2] = 0.0f;
    // The samples start one float into the block, so only this pointer may be passed to free.
    channelBlocks[channel] = block;
    channelData[channel] = samples;
}

void RSampleBuffer::Configure(int32_t channelCount, double rate, int32_t sampleCount, bool clear)
{
    // A different rate alone also reallocates and drops the contents. If nothing differs and clear
    // is false, the old samples stay.
    if (channelCount != channels || sampleCount != length || std::fabs(sampleRate - rate) >= 1e-10) {
        Free();
        sampleRate = rate;
        SetSize(channelCount, sampleCount);
    }
    if (clear)
        for (int32_t i = 0; i < channels; ++i)
            std::memset(channelData[i], 0, sizeof(float) * static_cast<size_t>(length));
}

void RSampleBuffer::CopyFrom(const RSampleBuffer& source)
{
    if (&source == this)
        return;
    // Also ends a borrowed state, so the copy owns its memory even when the source is a view.
    Free();
    sampleRate = source.sampleRate;
    peak = source.peak;
    bits = source.bits;
    SetFloatFormat(source.IsFloatFormat());
    SetSize(source.channels, source.length);
    for (int32_t i = 0; i < channels; ++i)
        std::memcpy(channelData[i], source.channelData[i], sizeof(float) * static_cast<size_t>(length));
}

void RSampleBuffer::AttachChannels(float* const* arrays, int32_t count, int32_t sampleCount,
                                   int32_t firstSample)
{
    Free();
    if (count < 0)
        count = 0;
    ResizePointerArrays(channelData, channelBlocks, count);
    for (int32_t i = 0; i < count; ++i) {
        // Kept unshifted and never freed, because kBorrowed is set below. The caller's arrays must
        // outlive this view.
        channelBlocks[i] = arrays[i];
        channelData[i] = arrays[i] + firstSample;
    }
    channels = count;
    length = sampleCount < 0 ? 0 : sampleCount;
    flags |= kBorrowed;
}

void RSampleBuffer::AttachRange(const RSampleBuffer& source, int32_t maximumLength, int32_t firstSample)
{
    if (&source == this)
        return;
    Free();
    // The view never reaches past the source: firstSample is kept inside it and the length cut
    // to what follows it.
    if (firstSample < 0)
        firstSample = 0;
    if (firstSample > source.length)
        firstSample = source.length;
    // With 100 source samples, maximumLength 50 and firstSample 80, this gives 50, and the next
    // step cuts it to the 20 that remain.
    int32_t viewLength = source.length < maximumLength ? source.length : maximumLength;
    if (viewLength > source.length - firstSample)
        viewLength = source.length - firstSample;
    if (viewLength < 0)
        viewLength = 0;
    ResizePointerArrays(channelData, channelBlocks, source.channelData.GetCount());
    for (int32_t i = 0; i < source.channelData.GetCount(); ++i) {
        channelData[i] = source.channelData[i] + firstSample;
        // Shifted like the sample pointer and so not the start of a block; kBorrowed is what keeps
        // Free away from it. The source must keep its channels as long as the view is used.
        channelBlocks[i] = source.channelData[i] + firstSample;
    }
    channels = source.channelData.GetCount();
    sampleRate = source.sampleRate;
    name = source.name;
    length = viewLength;
    flags |= kBorrowed;
}

void RSampleBuffer::Detach()
{
    // Forgets the pointers without freeing them, so an owner may call this only after its blocks
    // have passed to another buffer.
    channelData.Resize(0);
    channelBlocks.Resize(0);
    length = 0;
    channels = 0;
    flags &= static_cast<uint8_t>(~kBorrowed);
}

void RSampleBuffer::Normalize(float target)
{
    // Uses the stored peak without scanning, so ComputePeak has to run after the samples change. A
    // peak of 0.5 and a target of 1 give a gain of 2. On a view this rewrites the owner's samples.
    if (!(peak > 1e-20f))
        return;
    const float gain = target / peak;
    for (int32_t c = 0; c < channels; ++c) {
        float* samples = channelData[c];
        for (int32_t i = 0; i < length; ++i)
            samples[i] *= gain;
    }
}

float RSampleBuffer::ComputePeak()
{
    // An empty buffer returns 0 and leaves the stored peak as it was.
    if (length <= 0 || channels <= 0)
        return 0.0f;
    float largest = 0.0f;
    for (int32_t c = 0; c < channels; ++c) {
        const float* samples = channelData[c];
        for (int32_t i = 0; i < length; ++i) {
            const float magnitude = std::fabs(samples[i]);
            // NaN fails this comparison and is passed over.
            if (magnitude > largest)
                largest = magnitude;
        }
    }
    peak = largest;
    return largest;
}

void RSampleBuffer::SetCustomChunks(std::unique_ptr<RCustomChunks> chunks)
{
    // Free discards the chunks, so set them after any call that reshapes the buffer.
    customChunks = std::move(chunks);
}

void RSampleBuffer::TakeChannelsFrom(RSampleBuffer& other)
{
    // A view of other's channels that keeps other's block pointers, so that this buffer frees
    // the blocks themselves once it owns them.
    Free();
    const int32_t count = other.channelData.GetCount();
    ResizePointerArrays(channelData, channelBlocks, count);
    for (int32_t i = 0; i < count; ++i) {
        channelData[i] = other.channelData[i];
        channelBlocks[i] = other.channelBlocks[i];
    }
    channels = count;
    length = other.length;
    name = other.name;
    // Empties other, so that its destructor does not free the blocks this buffer now owns. The
    // sample rate is not taken over.
    other.Detach();
}
