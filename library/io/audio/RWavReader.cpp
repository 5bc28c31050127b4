/*
 * Loads RIFF/WAVE audio into an RSampleBuffer and supplies the stream helpers it needs for that.
 * LoadWAV makes two passes over the file: LoadWAVStream walks the chunks up to "data", checks the
 * sample width and the bytes available, sizes the buffer and reads the samples; then RCustomChunks
 * scans again from the start and keeps the other chunks. ReadHeader has to run before ReadSamples,
 * because it sets the stream, the format fields and the count of remaining bytes that ReadSamples
 * uses up. Mono and stereo 32-bit float data takes a direct path, and other layouts go through
 * ConvertSamples.
 */
#include "io/audio/RWavReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RString.h"
#include "io/RFileStream.h"
#include "io/RStream.h"
#include "io/audio/RAudioStreamTools.h"
#include "io/audio/RSampleBuffer.h"

using namespace RAudioStream;

// ---- Shared helpers of the readers

int64_t RAudioStream::ReadFully(RStream& stream, void* data, int64_t count)
{
    int64_t done = 0;
    auto* bytes = static_cast<uint8_t*>(data);
    // One Read may deliver fewer bytes than asked for, so the loop goes on until the count is
    // reached or a read yields nothing. The result is then short rather than an exception, and the
    // caller has to compare it with the count.
    while (done < count) {
        const int64_t got = stream.Read(bytes + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

// Bytes from the current position to the end, or -1 when the stream reports a negative size or
// position or raises an RException on being asked.
int64_t RAudioStream::KnownRemaining(RStream& stream)
{
    try {
        const int64_t size = stream.GetSize();
        const int64_t position = stream.GetPosition();
        if (size >= 0 && position >= 0)
            return size - position;
    } catch (const RException&) {
    }
    return -1;
}

// True only when the stream is known to be too short. With an unknown length the answer is false,
// and a truncated stream shows up later as a short ReadFully.
bool RAudioStream::CannotHold(RStream& stream, int64_t count)
{
    const int64_t remaining = KnownRemaining(stream);
    return remaining >= 0 ? remaining < count : false;
}

void RAudioStream::ThrowInvalidContents(const char* text)
{
    RString message("Invalid file contents. ");
    message.Append(RString(text));
    throw RException(message, kExceptionStreamContent);
}

namespace {

// Compares exactly four bytes, so a shorter identifier needs its padding blank, as in "fmt ".
bool IdIs(const uint8_t* id, const char* text)
{
    return std::memcmp(id, text, 4) == 0;
}

// Consumes 12 bytes: "RIFF", a 32-bit size that is not examined, and "WAVE". The stream is then at
// the first chunk identifier.
void ReadRiffHeader(RStream& stream)
{
    uint8_t header[12];
    if (ReadFully(stream, header, 12) < 12)
        ThrowInvalidContents("No WAVe header found.");
    if (!IdIs(header, "RIFF"))
        ThrowInvalidContents("The stream is not a RIFF standard file.");
    if (!IdIs(header + 8, "WAVE"))
        ThrowInvalidContents("Note a WAVe file.");
}

// RIFF pads chunks to an even length: 5 becomes 6, and 6 stays 6. The 64-bit type keeps the + 1
// from overflowing at the largest int32 size.
int64_t EvenSize(int64_t size)
{
    return (size + 1) & ~static_cast<int64_t>(1);
}

}  // namespace

// ---- RSampleBuffer::ConvertSamples

void RSampleBuffer::ConvertSamples(const uint8_t* source, int32_t byteCount, int32_t sourceBits,
                                   int32_t channelCount, bool isFloat, int32_t skippedChannels, int32_t start)
{
    if (!IsKnownSampleWidth(sourceBits))
        throw RException("Invalid source bitrate.", kExceptionGeneral);
    if (channelCount <= 0 || skippedChannels < 0)
        throw RException("Invalid channel count.", kExceptionGeneral);
    const int32_t width = sourceBits / 8;
    // The stride from one frame to the next includes the skipped channels: keeping one channel of
    // 16-bit stereo gives (1 + 1) * 2 = 4 bytes.
    const int64_t frameBytes = static_cast<int64_t>(channelCount + skippedChannels) * width;
    // The division drops an incomplete last frame: 10 bytes at 4 bytes per frame give 2 frames.
    int32_t frames = byteCount > 0 ? static_cast<int32_t>(byteCount / frameBytes) : 0;
    if (start <= 0) {
        start = 0;
        SetSize(channelCount, frames);
    } else {
        // Into the existing arrays: frames that would land past their end are dropped.
        if (channelCount > channels)
            throw RException("Invalid channel count.", kExceptionGeneral);
        // When start is already at or past the end the inner maximum gives 0, so nothing is
        // written.
        frames = std::min(frames, std::max(0, length - start));
    }
    // No frame to convert: an empty source may be null, and so are the arrays of a buffer sized
    // to no samples.
    if (frames <= 0)
        return;
    for (int32_t c = 0; c < channelCount; ++c) {
        float* out = channelData[c] + start;
        // Each channel is converted in its own pass, beginning at its sample in the first frame
        // and advancing by whole frames. The skipped channels lie behind the kept ones and are
        // stepped over.
        const uint8_t* p = source + static_cast<int64_t>(c) * width;
        for (int32_t i = 0; i < frames; ++i, p += frameBytes) {
            float value;
            switch (sourceBits) {
                case 8:
                    value = static_cast<float>(static_cast<int32_t>(p[0]) - 127) * 0.007874016f;
                    break;
                case 16:
                    value = static_cast<float>(static_cast<int16_t>(Le16(p))) * 3.0518509e-05f;
                    break;
                case 24: {
                    // The three bytes form an unsigned value, so bit 23 has to be turned into a
                    // sign by subtracting 2^24: 0x800000 becomes 8388608 - 16777216 = -8388608,
                    // which scales to -1.0.
                    int32_t s = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
                    if (s & 0x800000)
                        s -= 0x1000000;
                    value = static_cast<float>(s) * 1.1920929e-07f;
                    break;
                }
                case 32:
                    if (isFloat)
                        std::memcpy(&value, p, 4);
                    else
                        value = static_cast<float>(static_cast<int32_t>(Le32(p)) * 4.656612875245797e-10);
                    break;
                default: {
                    uint64_t bitsValue;
                    std::memcpy(&bitsValue, p, 8);
                    if (isFloat) {
                        double d;
                        std::memcpy(&d, &bitsValue, 8);
                        value = static_cast<float>(d);
                    } else
                        value = static_cast<float>(static_cast<double>(static_cast<int64_t>(bitsValue)) *
                                                   1.0842021724855044e-19);
                    break;
                }
            }
            out[i] = value;
        }
        // Only 64-bit float input is limited, to -100 .. 100; 32-bit floats are copied bit for
        // bit.
        if (sourceBits == 64 && isFloat)
            for (int32_t i = 0; i < frames; ++i)
                out[i] = std::clamp(out[i], -100.0f, 100.0f);
    }
}

// ---- RWavReader

RWavReader::~RWavReader() = default;

// Walks the chunks until "data" and returns only from that branch; running out of chunks ends in
// one of the two raises at the bottom. The reader keeps a pointer to source, which therefore has
// to outlive the ReadSamples calls.
void RWavReader::ReadHeader(RStream& source)
{
    raw.Clear();
    stream = nullptr;
    hasFormat = false;
    ReadRiffHeader(source);
    if (!source.IsEnd()) {
        for (;;) {
            uint8_t id[4];
            if (ReadFully(source, id, 4) < 4)
                ThrowInvalidContents("No chunk identifier found.");
            if (IdIs(id, "fmt ")) {
                // The chunk size (4 bytes) and the 16-byte basic format are read together, so the
                // fields sit 4 bytes further on than in the chunk body: tag at 4, channels at 6,
                // rate at 8, bits at 18.
                uint8_t format[20];
                if (ReadFully(source, format, 20) < 20)
                    ThrowInvalidContents("No format chunk found.");
                const int32_t size = static_cast<int32_t>(Le32(format));
                const uint16_t tag = Le16(format + 4);
                if (tag == 1 || tag == 0xFFFE)
                    isFloat = false;
                else if (tag == 3)
                    isFloat = true;
                else
                    ThrowInvalidContents("Invalid WAVe file format tag contents.");
                // A shorter chunk would send the reader back over bytes it has read, for ever.
                if (size < 16)
                    ThrowInvalidContents("Invalid format chunk length.");
                channels = static_cast<int16_t>(Le16(format + 6));
                sampleRate = static_cast<int32_t>(Le32(format + 8));
                // The width is taken as it stands; LoadWAVStream checks it before dividing by it.
                bits = static_cast<int16_t>(Le16(format + 18));
                if (channels <= 0)
                    ThrowInvalidContents("Invalid channel count.");
                if (sampleRate <= 0)
                    ThrowInvalidContents("Invalid sample rate.");
                hasFormat = true;
                // What is left of the chunk after the 16 bytes already read: a size of 18 leaves 2
                // to skip, and a size of 40 leaves 24, which the extensible branch reads itself,
                // so that the seek moves by 0.
                int64_t rest = EvenSize(size) - 16;
                // An extensible format names its sample format in the first two bytes of its
                // sub-format GUID; float data marked that way is not integer PCM.
                if (tag == 0xFFFE && size >= 40) {
                    uint8_t extension[24];
                    if (ReadFully(source, extension, 24) < 24)
                        ThrowInvalidContents("No format chunk found.");
                    isFloat = Le16(extension + 8) == 3;
                    rest -= 24;
                }
                source.Seek(rest, RStream::kSeekFromCurrent);
            } else if (IdIs(id, "data")) {
                uint8_t sizeBytes[4];
                if (ReadFully(source, sizeBytes, 4) < 4)
                    ThrowInvalidContents("No data chunk length found.");
                const int32_t size = static_cast<int32_t>(Le32(sizeBytes));
                if (size <= 0)
                    ThrowInvalidContents("Invalid data chunk length.");
                // The format has to come before the samples, as their layout cannot be told
                // without it.
                if (!hasFormat)
                    ThrowInvalidContents("No format chunk found.");
                dataSize = size;
                remaining = size;
                stream = &source;
                return;
            } else {
                uint8_t sizeBytes[4];
                if (ReadFully(source, sizeBytes, 4) < 4)
                    ThrowInvalidContents("No unknown chunk length found.");
                const int32_t size = static_cast<int32_t>(Le32(sizeBytes));
                if (size <= -3)
                    ThrowInvalidContents("Invalid unknown chunk length.");
                if (size > 0)
                    source.Seek(EvenSize(size), RStream::kSeekFromCurrent);
            }
            if (source.IsEnd())
                break;
        }
    }
    // A file without sample data has no sample count to give, whatever its format says.
    if (!hasFormat)
        ThrowInvalidContents("No format chunk found.");
    ThrowInvalidContents("No data chunk found.");
}

bool RWavReader::ReadSamples(RSampleBuffer& buffer)
{
    const int32_t samples = buffer.length;
    const int64_t frameBytes = static_cast<int64_t>(channels) * (bits / 8);
    // Never more than the data chunk still holds, which also keeps the value within int32. For a
    // chunk of 10 bytes, 16-bit stereo and a buffer of 2 samples it is min(8, 10) = 8.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(frameBytes * samples, remaining));
    if (remaining == 0) {
        buffer.Free();
        return true;
    }
    // One float channel has the same layout in the file and in memory, so the bytes go straight
    // into the channel block without an intermediate copy.
    if (isFloat && bits == 32 && channels == 1 && buffer.channels == 1) {
        if (ReadFully(*stream, buffer.channelData[0], n) < n)
            ThrowInvalidContents("Could not load WAV samples.");
    } else if (isFloat && bits == 32 && channels == 2 && buffer.channels == 2) {
        // Interleaved stereo is split through a fixed stack block of 512 frames (4096 bytes), so
        // no buffer of the size of the whole file is needed.
        constexpr int32_t kPieceFrames = 512;
        float piece[kPieceFrames * 2];
        const int32_t frames = n / 8;
        for (int32_t done = 0; done < frames; done += kPieceFrames) {
            const int32_t count = std::min(kPieceFrames, frames - done);
            if (ReadFully(*stream, piece, count * 8) < count * 8)
                ThrowInvalidContents("Could not load WAV samples.");
            float* left = buffer.channelData[0] + done;
            float* right = buffer.channelData[1] + done;
            for (int32_t i = 0; i < count; ++i) {
                left[i] = piece[2 * i];
                right[i] = piece[2 * i + 1];
            }
        }
    } else {
        // The raw buffer only grows here, so later reads of the same size or less reuse it.
        if (raw.GetSize() < n)
            raw.Resize(n);
        if (ReadFully(*stream, raw.GetData(), n) < n)
            ThrowInvalidContents("Could not load WAV samples.");
        // Start 0 makes ConvertSamples size the buffer to the frames in n bytes; the samples stay
        // in place when it already has that size. File channels beyond those of the buffer are
        // passed as skipped, and a buffer with more channels than the file raises there.
        buffer.ConvertSamples(raw.GetData(), n, bits, buffer.channels, isFloat, channels - buffer.channels,
                              0);
    }
    remaining -= n;
    return remaining < samples;
}

// ---- RCustomChunks

RCustomChunks::~RCustomChunks()
{
    Clear();
}

void RCustomChunks::Clear()
{
    chunks.Clear();
}

// Index 0 to 8 selects a 32-bit field of the 36-byte header; any other index gives 0 instead of
// reading outside the array.
uint32_t RCustomChunks::GetSmplField(int32_t index) const
{
    return index >= 0 && index < 9 ? Le32(smpl + 4 * index) : 0;
}

uint32_t RCustomChunks::GetLoopField(int32_t index) const
{
    return index >= 0 && index < 6 ? Le32(loop + 4 * index) : 0;
}

void RCustomChunks::Read(RStream& stream)
{
    Clear();
    ReadRiffHeader(stream);
    if (stream.IsEnd())
        return;
    int64_t dataPosition = -1;
    while (!stream.IsEnd()) {
        uint8_t id[4];
        if (ReadFully(stream, id, 4) < 4)
            ThrowInvalidContents("No chunk identifier found.");
        const bool isData = IdIs(id, "data");
        if (isData)
            dataPosition = stream.GetPosition();
        uint8_t sizeBytes[4];
        if (ReadFully(stream, sizeBytes, 4) < 4)
            ThrowInvalidContents("No unknown chunk length found.");
        int64_t size = static_cast<int32_t>(Le32(sizeBytes));
        if (size < 0)
            ThrowInvalidContents("The file format seems to be broken.");
        if (!isData)
            size = EvenSize(size);
        if (isData || IdIs(id, "fmt ")) {
            stream.Seek(size, RStream::kSeekFromCurrent);
            continue;
        }
        // Limits what a size field can make the scan allocate. The size is even by now, so the
        // largest chunk kept has 1048576 payload bytes.
        if (size > 0x100001)
            break;
        auto chunk = std::make_unique<RBuffer>(size + 8);
        uint8_t* bytes = chunk->GetData();
        std::memcpy(bytes, id, 4);
        // The stored header carries the rounded size, so it agrees with the payload that follows:
        // a chunk of 5 bytes is kept with size 6.
        const uint32_t evenSize = static_cast<uint32_t>(size);
        bytes[4] = static_cast<uint8_t>(evenSize);
        bytes[5] = static_cast<uint8_t>(evenSize >> 8);
        bytes[6] = static_cast<uint8_t>(evenSize >> 16);
        bytes[7] = static_cast<uint8_t>(evenSize >> 24);
        ReadFully(stream, bytes + 8, size);
        const uint8_t* payload = bytes + 8;
        if (IdIs(id, "smpl")) {
            std::memcpy(smpl, payload, static_cast<size_t>(std::min<int64_t>(size, 36)));
            hasSmpl = true;
            // Field 7 is the number of sample loops. The first loop record follows the 36-byte
            // header, at payload bytes 36 to 59; a shorter chunk copies only the part it has.
            if (GetSmplField(7) != 0) {
                hasLoop = true;
                if (size > 36)
                    std::memcpy(loop, payload + 36, static_cast<size_t>(std::min<int64_t>(size, 60) - 36));
            }
        } else if (IdIs(id, "inst")) {
            std::memcpy(inst, payload, static_cast<size_t>(std::min<int64_t>(size, 7)));
            hasInst = true;
        }
        // The list owns the chunk from here on, and Clear deletes it.
        chunks.Append(chunk.release());
    }
    if (dataPosition >= 0)
        stream.Seek(dataPosition, RStream::kSeekFromStart);
}

// ---- RSampleBuffer: WAV loading

void RSampleBuffer::LoadWAVStream(RStream& stream)
{
    Free();
    RWavReader reader;
    reader.ReadHeader(stream);
    bits = reader.bits;
    SetFloatFormat(reader.isFloat);
    // Checked before the sample count divides by the width and before anything is allocated.
    if (!IsKnownSampleWidth(reader.bits))
        throw RException("Invalid source bitrate.", kExceptionGeneral);
    const int64_t frameBytes = static_cast<int64_t>(reader.channels) * (reader.bits / 8);
    const int32_t samples = static_cast<int32_t>(reader.dataSize / frameBytes);
    // Tested before SetSize, so a small file that claims a huge data chunk raises instead of
    // causing a large allocation.
    if (CannotHold(stream, frameBytes * samples))
        ThrowInvalidContents("Could not load WAV samples.");
    // Free has set channels to 0 and ReadHeader accepts only positive counts, so a load always
    // gets here and takes over the rate of the file.
    if (reader.channels != channels || samples != length ||
        std::fabs(sampleRate - reader.sampleRate) >= 1e-10) {
        Free();
        sampleRate = reader.sampleRate;
        SetSize(reader.channels, samples);
    }
    reader.ReadSamples(*this);
}

void RSampleBuffer::LoadWAV(const RString& path)
{
    RFileStream file(path, RFileStream::kOpenRead);
    LoadWAVStream(file);
    // Attached only after the samples are loaded, because the Free in LoadWAVStream deletes custom
    // chunks. The buffer owns the record before Read fills it, so chunks collected before an error
    // are kept.
    auto chunks = std::make_unique<RCustomChunks>();
    RCustomChunks* record = chunks.get();
    SetCustomChunks(std::move(chunks));
    // The samples are loaded; damaged extra chunks only cut the record short.
    RunGuarded("Load custom chunks", [&] {
        file.Seek(0, RStream::kSeekFromStart);
        record->Read(file);
    });
    file.Close();
}
