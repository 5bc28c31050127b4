// FLAC decoding and encoding of sample buffers over libFLAC's stream decoder and encoder, with
// the library's callbacks bound to the framework's streams.
//
// No exception may unwind through libFLAC's C frames: every callback catches what the streams
// raise and answers with the library's error status instead.

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/RException.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "io/RMemoryStream.h"
#include "io/RStream.h"
#include "io/audio/RSampleBuffer.h"

namespace {

// Shared by the whole process: SetFlacPieceObserverForTesting stores it and SaveFLAC loads it for
// each piece, possibly on another thread.
std::atomic<RSampleBuffer::RFlacPieceObserver> pieceObserver{nullptr};

// The state of one FLAC decode, handed to libFLAC as its client data.
struct RFlacDecodeContext {
    RStream* stream = nullptr;
    RPointerArray<RMemoryStream> channelStreams;  // owned; one per channel, int32 samples
    // Stays 0 when the stream information gives no count; LoadFLAC then skips its comparison of
    // the decoded length.
    uint64_t totalSamples = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint32_t scale = 1;  // left-justifies a sample to 32 bits
    // Counted per channel. LoadFLAC sets it before decoding starts, to 2147483647 when its caller
    // gave no limit.
    int64_t sampleLimit = 0;
    // Tells a deliberate stop at the limit from a failure, since DecoderWrite answers both with
    // ABORT.
    bool limitReached = false;

    ~RFlacDecodeContext() { channelStreams.Clear(); }
};

RFlacDecodeContext& DecodeContext(void* data)
{
    return *static_cast<RFlacDecodeContext*>(data);
}

// `bytes` carries the buffer's capacity in and the count delivered out. A read that yields nothing
// means the end of the stream, while an exception aborts the decode.
FLAC__StreamDecoderReadStatus DecoderRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                          void* data)
{
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    try {
        const int64_t got = DecodeContext(data).stream->Read(buffer, static_cast<int64_t>(*bytes));
        *bytes = got > 0 ? static_cast<size_t>(got) : 0;
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                           : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    } catch (...) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
}

// Offsets are positions in the framework stream itself, the same ones DecoderTell reports, so the
// two must keep the same origin.
FLAC__StreamDecoderSeekStatus DecoderSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
{
    try {
        DecodeContext(data).stream->Seek(static_cast<int64_t>(offset), RStream::kSeekFromStart);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
}

FLAC__StreamDecoderTellStatus DecoderTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    try {
        *offset = static_cast<FLAC__uint64>(DecodeContext(data).stream->GetPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
}

FLAC__StreamDecoderLengthStatus DecoderLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
{
    try {
        *length = static_cast<FLAC__uint64>(DecodeContext(data).stream->GetSize());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    }
}

// An exception is answered with true, so that the decoder stops asking a failing stream for data.
FLAC__bool DecoderEof(const FLAC__StreamDecoder*, void* data)
{
    try {
        return DecodeContext(data).stream->IsEnd();
    } catch (...) {
        return true;
    }
}

void DecoderMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    RFlacDecodeContext& context = DecodeContext(data);
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    // Zero means unknown here, so a zero field leaves the earlier value in place. Fields that
    // never get a value stay 0, and LoadFLAC refuses a zero rate, channel count or depth.
    if (info.total_samples != 0)
        context.totalSamples = info.total_samples;
    if (info.sample_rate != 0)
        context.sampleRate = info.sample_rate;
    if (info.channels != 0)
        context.channels = info.channels;
    if (info.bits_per_sample != 0)
        context.bitsPerSample = info.bits_per_sample;
    try {
        // Makes the number of channel streams equal to the channel count, trimming or adding as
        // needed, because DecoderWrite aborts on any difference.
        const int32_t wanted = static_cast<int32_t>(context.channels);
        if (context.channelStreams.GetCount() > wanted)
            context.channelStreams.Truncate(wanted);
        while (context.channelStreams.GetCount() < wanted)
            context.channelStreams.Append(new RMemoryStream());
    } catch (...) {
        // The write callback finds the array short and aborts the decode.
    }
    // Every depth is left-justified to 32 bits, so full scale of the stream's own depth (a 20-bit
    // 524287 as much as a 16-bit 32767) loads near 1.0.
    const uint32_t bits = context.bitsPerSample;
    // A 16-bit stream gets 1 << 16 = 65536, which takes 32767 to 2147418112. Depths of 32 and up,
    // and an unknown depth of 0, get 1, which also avoids a shift by 32 or more.
    context.scale = bits >= 1 && bits < 32 ? uint32_t{1} << (32 - bits) : 1;
}

FLAC__StreamDecoderWriteStatus DecoderWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const buffer[], void* data)
{
    RFlacDecodeContext& context = DecodeContext(data);
    const int32_t frameChannels = static_cast<int32_t>(frame->header.channels);
    // A frame whose channels differ from the stream information would have no stream to go to.
    if (frameChannels != context.channelStreams.GetCount() || frameChannels <= 0)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const int32_t blockSize = static_cast<int32_t>(frame->header.blocksize);
    try {
        // Scaling in pieces keeps the stack buffer at 4096 bytes whatever the frame's block size.
        constexpr int32_t kPiece = 1024;
        int32_t scaled[kPiece];
        for (int32_t c = 0; c < frameChannels; ++c) {
            RMemoryStream& target = *context.channelStreams[c];
            // Samples that need no scaling go to the channel stream straight from the decoder's
            // buffer.
            if (context.scale == 1) {
                target.Write(buffer[c], static_cast<int64_t>(blockSize) * 4);
                continue;
            }
            for (int32_t done = 0; done < blockSize; done += kPiece) {
                const int32_t count = blockSize - done < kPiece ? blockSize - done : kPiece;
                // The product is formed in unsigned arithmetic because scaling a negative sample
                // must not overflow a signed type: -1 * 65536 gives 0xFFFF0000, which reads back
                // as -65536.
                for (int32_t i = 0; i < count; ++i)
                    scaled[i] =
                        static_cast<int32_t>(static_cast<uint32_t>(buffer[c][done + i]) * context.scale);
                target.Write(scaled, static_cast<int64_t>(count) * 4);
            }
        }
    } catch (...) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Tested only after a whole frame has been stored, so the streams can hold more than the
    // limit. With a limit of 5000 and blocks of 4096, decoding stops at 8192 samples and LoadFLAC
    // keeps the first 5000. The flag has to be set before the abort is returned.
    if (context.channelStreams[0]->GetSize() / 4 >= context.sampleLimit) {
        context.limitReached = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to start without an error callback. Nothing is recorded here; LoadFLAC notices
// damage through the sample count and the MD5 signature.
void DecoderError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Lets a unique_ptr free the decoder through libFLAC on every way out of LoadFLAC, exceptions
// included.
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

// The client data here is the RStream itself, not a context structure as in the decoder callbacks;
// SaveFLAC passes `&stream`.
FLAC__StreamEncoderWriteStatus EncoderWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                            size_t bytes, uint32_t, uint32_t, void* data)
{
    if (bytes == 0)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    try {
        static_cast<RStream*>(data)->Write(buffer, static_cast<int64_t>(bytes));
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
}

// At the end libFLAC seeks back to complete the stream information at the front. UNSUPPORTED makes
// it leave that block as first written, where ERROR would fail the whole save.
FLAC__StreamEncoderSeekStatus EncoderSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data)
{
    try {
        static_cast<RStream*>(data)->Seek(static_cast<int64_t>(offset), RStream::kSeekFromStart);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    }
}

// Like EncoderSeek, answers UNSUPPORTED for a stream that cannot tell its position, so encoding
// goes on without it.
FLAC__StreamEncoderTellStatus EncoderTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data)
{
    try {
        *offset = static_cast<FLAC__uint64>(static_cast<RStream*>(data)->GetPosition());
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    }
}

// Truncation toward zero that saturates at the int32 range (NaN gives 0) instead of being
// undefined for samples far outside full scale.
int32_t TruncateToInt32(double value)
{
    // Only NaN differs from itself. It has to be caught first, because it would pass both range
    // tests below and reach the cast.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    // The minimum is written as a subtraction because 2147483648 does not fit an int literal.
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// The writer's integer for a sample: 24-bit streams scale by 2^23 - 3 in double, 16-bit ones by
// 32765 in float (then wrap to 16 bits).
int32_t WideSample(float sample)
{
    // The product is truncated, not rounded: 1.0 gives 8388605 and 0.5 gives 4194302.
    return TruncateToInt32(static_cast<double>(sample) * 8388605.0);
}

int32_t NarrowSample(float sample)
{
    // Full scale 1.0 gives 32765. Louder samples exceed the 16-bit range here, and SaveFLAC wraps
    // them.
    return TruncateToInt32(sample * 32765.0f);
}

// The float nearest k / scale that the writer turns back into k: the next one away from zero
// where rounding left the product just short of k.
float WriterLevel(int32_t k, bool wide)
{
    float level = static_cast<float>(k / (wide ? 8388605.0 : 32765.0));
    // The test runs the same conversion that SaveFLAC uses, so the two must change together. The
    // step count bounds the search, and k = 0 matches at once.
    for (int32_t step = 0; step < 4 && (wide ? WideSample(level) : NarrowSample(level)) != k; ++step)
        level = std::nextafter(level, k > 0 ? 2.0f : -2.0f);
    return level;
}

// `name` is appended directly after the message, without a separator; the callers pass libFLAC's
// own status and state names.
[[noreturn]] void ThrowWithName(const char* message, const char* name)
{
    RString text(message);
    text.Append(RString(name));
    throw RException(text, kExceptionGeneral);
}

}  // namespace

void RSampleBuffer::SetFlacPieceObserverForTesting(RFlacPieceObserver observer)
{
    pieceObserver.store(observer);
}

// Decodes into one memory stream of 32-bit integers per channel first, and sizes and fills the
// float channels only after the result has passed the checks. A `sampleLimit` of zero or less
// means no limit.
void RSampleBuffer::LoadFLAC(RStream& stream, int32_t sampleLimit)
{
    Free();
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder)
        throw RException("Error allocating FLAC decoder.", kExceptionGeneral);
    RFlacDecodeContext context;
    context.stream = &stream;
    context.sampleLimit = sampleLimit > 0 ? sampleLimit : 2147483647;
    // Has to be set before the decoder is initialized; the outcome of the check comes from the
    // finish call below.
    FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
    if (FLAC__stream_decoder_init_stream(decoder.get(), DecoderRead, DecoderSeek, DecoderTell, DecoderLength,
                                         DecoderEof, DecoderWrite, DecoderMetadata, DecoderError,
                                         &context) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw RException("Error initializing FLAC decoder.", kExceptionGeneral);
    // Drives the callbacks above until the stream ends. It also returns false when DecoderWrite
    // aborts at the sample limit, so the flag in the context is needed to judge the result.
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    // A stream cut short, or one whose damaged frames the decoder skipped, ends early without a
    // failure; the stream information's sample count and MD5 signature tell. A stop at the
    // caller's sample limit leaves both unchecked.
    bool complete = true;
    if (processed && !context.limitReached) {
        // Finish reports an MD5 mismatch by returning false. It must run before the decoder is
        // deleted, since deletion reports nothing.
        complete = FLAC__stream_decoder_finish(decoder.get());
        if (context.totalSamples != 0 && context.channelStreams.GetCount() > 0 &&
            static_cast<uint64_t>(context.channelStreams[0]->GetSize() / 4) < context.totalSamples)
            complete = false;
    }
    decoder.reset();
    // Reaching the caller's sample limit stops the decoder the same way a failure does; it is a
    // successful load of the samples up to the limit.
    if (!(processed || context.limitReached) || !complete || context.bitsPerSample < 8 ||
        context.bitsPerSample > 64 || context.sampleRate < 11000 || context.sampleRate > 9999999 ||
        context.channels < 1 || context.channels > 8 ||
        context.channelStreams.GetCount() != static_cast<int32_t>(context.channels))
        throw RException("Could not load FLAC file.", kExceptionGeneral);
    // The first channel's length stands for the others, because DecoderWrite appends the same
    // block size to each one. The check above guarantees that there is a first channel.
    int64_t samples = context.channelStreams[0]->GetSize() / 4;
    if (samples > context.sampleLimit)
        samples = context.sampleLimit;
    bits = static_cast<int32_t>(context.bitsPerSample);
    const int32_t channelCount = static_cast<int32_t>(context.channels);
    if (channelCount != channels || samples != length ||
        std::fabs(sampleRate - context.sampleRate) >= 1e-10) {
        Free();
        sampleRate = context.sampleRate;
        SetSize(channelCount, static_cast<int32_t>(samples));
    }
    // Maps the left-justified integers to about -1.0 to 1.0: a 16-bit 32767, held as 2147418112,
    // loads as roughly 0.99997.
    constexpr double kScale = 1.0 / 2147483647.0;
    for (int32_t c = 0; c < channelCount; ++c) {
        const uint8_t* bytes = context.channelStreams[c]->GetData();
        float* out = channelData[c];
        for (int64_t i = 0; i < samples; ++i) {
            int32_t value;
            // Copied bytewise because the stream exposes plain bytes, and reading them through an
            // int32 pointer would depend on alignment and aliasing.
            std::memcpy(&value, bytes + 4 * i, 4);
            out[i] = static_cast<float>(value * kScale);
        }
    }
}

// Moves samples from the levels LoadFLAC gives to those SaveFLAC turns back into the same
// integers. Without it a 16-bit 1000 loads as about 0.0305176, and times 32765 that is 999.9,
// which truncates to 999. Apply it once per load: a second pass takes its own output for reader
// levels and turns 32767 into 32770.
void RSampleBuffer::ToWriterLevels()
{
    // Other depths keep their samples unchanged.
    if (bits != 24 && bits != 16)
        return;
    const bool wide = bits == 24;
    // The reader's level of integer k is k 2^(32 - bits) / (2^31 - 1), within a quarter of a step
    // of k: the integer comes back exactly.
    const double steps = 2147483647.0 / (wide ? 256.0 : 65536.0);
    for (int32_t c = 0; c < channels; ++c) {
        float* samples = channelData[c];
        for (int32_t i = 0; i < length; ++i)
            samples[i] =
                WriterLevel(static_cast<int32_t>(std::lround(static_cast<double>(samples[i]) * steps)), wide);
    }
}

void RSampleBuffer::SaveFLAC(RStream& stream)
{
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder)
        throw RException("Error allocating FLAC encoder.", kExceptionGeneral);
    const int32_t frameCount = length;
    const int32_t channelCount = channels;
    // Only two depths are written: 24 bits for buffers of 24 bits or more, and 16 bits for
    // anything narrower.
    const bool wide = bits >= 24;
    const double roundedRate = std::nearbyint(sampleRate);
    // NaN, negative and too large rates become 0, because converting them to an unsigned integer
    // would be undefined.
    const uint32_t rate =
        roundedRate >= 0.0 && roundedRate < 4294967295.0 ? static_cast<uint32_t>(roundedRate) : 0;
    FLAC__StreamEncoder* e = encoder.get();
    // The setters only work before the encoder is initialized. Verification makes libFLAC decode
    // its own output and fail on a difference, at the cost of extra time.
    const bool configured =
        FLAC__stream_encoder_set_verify(e, true) && FLAC__stream_encoder_set_compression_level(e, 8) &&
        FLAC__stream_encoder_set_channels(e, channelCount > 0 ? static_cast<uint32_t>(channelCount) : 0) &&
        FLAC__stream_encoder_set_bits_per_sample(e, wide ? 24 : 16) &&
        FLAC__stream_encoder_set_sample_rate(e, rate) &&
        FLAC__stream_encoder_set_total_samples_estimate(
            e, static_cast<FLAC__uint64>(frameCount > 0 ? frameCount : 0) *
                   static_cast<FLAC__uint64>(channelCount > 0 ? channelCount : 0));
    if (!configured)
        throw RException("Error initializing FLAC encoder.", kExceptionGeneral);
    // The null argument is the optional metadata callback. The stream is passed as client data and
    // must stay valid until the encoder is finished.
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(e, EncoderWrite, EncoderSeek, EncoderTell, nullptr, &stream);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        ThrowWithName("Error initializing FLAC encoder.", FLAC__StreamEncoderInitStatusString[status]);
    constexpr int32_t kValues = 4096;
    // Whole frames that fit the buffer: 2048 for stereo, 1365 for three channels. The division
    // relies on the initialization above having refused a channel count of zero.
    const int32_t piece = kValues / channelCount;
    FLAC__int32 interleaved[kValues];
    for (int32_t done = 0; done < frameCount; done += piece) {
        const int32_t frames = frameCount - done < piece ? frameCount - done : piece;
        // Interleaves the piece: channel c fills every channelCount-th slot starting at slot c, so
        // stereo puts its first channel in slots 0, 2, 4 and its second in 1, 3, 5.
        for (int32_t c = 0; c < channelCount; ++c) {
            const float* samples = channelData[c] + done;
            FLAC__int32* out = interleaved + c;
            // The 16-bit branch keeps the low 16 bits, so a sample of 1.5 becomes 49147 and is
            // written as -16389. The wide branch passes its integer on without wrapping.
            if (wide)
                for (int32_t i = 0; i < frames; ++i)
                    out[i * channelCount] = WideSample(samples[i]);
            else
                for (int32_t i = 0; i < frames; ++i)
                    out[i * channelCount] = static_cast<int16_t>(
                        static_cast<uint16_t>(static_cast<uint32_t>(NarrowSample(samples[i]))));
        }
        // Loaded once into a local, so the pointer tested is the one called even if another thread
        // replaces it in between.
        if (const RFlacPieceObserver observer = pieceObserver.load())
            observer(frames);
        // The count is in frames, that is samples per channel, not in values of the interleaved
        // buffer.
        if (!FLAC__stream_encoder_process_interleaved(e, interleaved, static_cast<uint32_t>(frames)))
            ThrowWithName("Error encoding FLAC stream.",
                          FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
    }
    // Encodes the last, possibly partial block and completes the stream information. It is called
    // explicitly because the deleter could not report a failure; a failure at this point leaves
    // the data already written in the stream.
    if (!FLAC__stream_encoder_finish(e))
        ThrowWithName("Error finishing FLAC stream.",
                      FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
}
