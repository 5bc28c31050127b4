// The AIFF/AIFC reader and the reader of the framework's raw audio format ("RAF1").

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/RBuffer.h"
#include "core/RException.h"
#include "io/RStream.h"
#include "io/audio/RAudioStreamTools.h"
#include "io/audio/RSampleBuffer.h"

using namespace RAudioStream;

namespace {

[[noreturn]] void ThrowNotAiff()
{
    ThrowInvalidContents("The stream is not an AIFF standard file.");
}

// Raises the read error on a short read, so the parsing code below can use the bytes it asked for
// without checking a count.
void ReadOrThrow(RStream& stream, void* data, int64_t count)
{
    if (ReadFully(stream, data, count) < count)
        ThrowReadError();
}

// Compares exactly four bytes and ignores the text's terminator, so `text` must hold at least four
// characters.
bool IdIs(const uint8_t* id, const char* text)
{
    return std::memcmp(id, text, 4) == 0;
}

// Folds only the ASCII letters A to Z on both sides, independent of the locale, so "FL32" and
// "fl32" match alike.
bool IdIsNoCase(const uint8_t* id, const char* text)
{
    for (int32_t i = 0; i < 4; ++i) {
        const auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; };
        if (lower(id[i]) != lower(static_cast<uint8_t>(text[i])))
            return false;
    }
    return true;
}

// The 80-bit IEEE extended value of an AIFF sample rate.
double ExtendedToDouble(const uint8_t* bytes)
{
    const bool negative = (bytes[0] & 0x80) != 0;
    // The sign bit shares the first byte with the top seven of the fifteen exponent bits, so it is
    // masked off here.
    const int32_t exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t hi = Be32(bytes + 2);
    const uint32_t lo = Be32(bytes + 6);
    double value;
    if (exponent == 0 && hi == 0 && lo == 0)
        value = 0.0;
    else if (exponent == 0x7FFF)
        value = HUGE_VAL;
    else
        value = std::ldexp(static_cast<double>(hi), exponent - 16414) +
                std::ldexp(static_cast<double>(lo), exponent - 16446);
    return negative ? -value : value;
}

}  // namespace

void RSampleBuffer::LoadAIFF(RStream& stream)
{
    Free();
    bool swap = true;
    bool floatSamples = false;
    bool haveCommon = false;
    uint8_t id[4];
    ReadOrThrow(stream, id, 4);
    if (!IdIs(id, "FORM"))
        ThrowNotAiff();
    uint8_t sizeBytes[4];
    ReadOrThrow(stream, sizeBytes, 4);
    ReadOrThrow(stream, id, 4);
    if (!IdIs(id, "AIFF") && !IdIs(id, "AIFC"))
        ThrowNotAiff();
    int32_t chunkSize = 0;
    // Walks the chunks until "SSND", whose size stays in `chunkSize` for the code after the loop.
    // "COMM" has to come first, because nothing after the sound chunk is looked at. A stream
    // without "SSND" ends the loop through a failed read.
    for (;;) {
        ReadOrThrow(stream, id, 4);
        ReadOrThrow(stream, sizeBytes, 4);
        // A size of 2^31 or more turns negative here. For "SSND" the loop is left before the sign
        // test, and the byte count check further down refuses it.
        chunkSize = static_cast<int32_t>(Be32(sizeBytes));
        if (IdIs(id, "SSND"))
            break;
        // A negative size (or a "COMM" too short for its fields) would step the reader back over
        // chunks it has read, for ever.
        if (chunkSize < 0)
            ThrowNotAiff();
        if (IdIs(id, "COMM")) {
            // The fixed fields take 18 bytes: channels (2), frame count (4), sample width (2) and
            // rate (10).
            if (chunkSize < 18)
                ThrowNotAiff();
            uint8_t common[22];
            ReadOrThrow(stream, common, 18);
            channels = static_cast<int16_t>(Be16(common));
            bits = static_cast<int16_t>(Be16(common + 6));
            SetFloatFormat(false);
            const double rate = std::nearbyint(ExtendedToDouble(common + 8));
            if (!(rate >= 1.0 && rate <= 2147483647.0))
                ThrowInvalidContents("Invalid sample rate.");
            sampleRate = rate;
            ReadOrThrow(stream, common + 18, 4);
            // 22 bytes have been read, so this lands on the chunk's end even when the chunk is
            // shorter: a plain 18-byte "COMM" gives a seek of -4, back over the next chunk's id.
            stream.Seek(static_cast<int64_t>(chunkSize) - 22, RStream::kSeekFromCurrent);
            swap = !IdIs(common + 18, "sowt");
            // Floating-point samples are marked by their compression type; a plain AIFF file
            // (whose "COMM" has no compression type) holds integers of every width.
            floatSamples =
                chunkSize >= 22 && (IdIsNoCase(common + 18, "fl32") || IdIsNoCase(common + 18, "fl64"));
            haveCommon = true;
        } else
            stream.Seek(chunkSize, RStream::kSeekFromCurrent);
    }
    if (!haveCommon || channels <= 0)
        ThrowNotAiff();
    // The sound chunk opens with an offset and a block size of four bytes each; only the offset is
    // used, to skip to the first sample.
    uint8_t offsets[8];
    ReadOrThrow(stream, offsets, 8);
    const uint32_t offset = Be32(offsets);
    stream.Seek(offset, RStream::kSeekFromCurrent);
    const int64_t byteCount = static_cast<int64_t>(chunkSize) - 8 - offset;
    if (!IsKnownSampleWidth(bits))
        throw RException("Invalid source bitrate.", kExceptionGeneral);
    // Tested before the block is allocated and after the seek, so the remaining bytes are counted
    // from the first sample. The upper bound keeps the count within the int32 that ConvertSamples
    // receives.
    if (byteCount < 0 || byteCount > 2147483647 || CannotHold(stream, byteCount))
        ThrowInvalidContents("Could not load AIFF samples.");
    RBuffer block(byteCount);
    uint8_t* data = block.GetData();
    if (ReadFully(stream, data, byteCount) < byteCount)
        ThrowInvalidContents("Could not load AIFF samples.");
    const int32_t width = bits / 8;
    // Reverses the bytes of each sample in place; a 24-bit sample swaps bytes 0 and 2 and keeps
    // byte 1. An incomplete sample at the end is left as it is.
    if (swap && width > 1)
        for (int64_t i = 0; i + width <= byteCount; i += width)
            for (int32_t a = 0, b = width - 1; a < b; ++a, --b)
                std::swap(data[i + a], data[i + b]);
    ConvertSamples(data, static_cast<int32_t>(byteCount), bits, channels, floatSamples, 0, 0);
}

void RSampleBuffer::LoadRAF(RStream& stream)
{
    Free();
    uint8_t header[60];
    if (ReadFully(stream, header, 60) < 60)
        ThrowInvalidContents("No RAF header found.");
    const int32_t rate = static_cast<int32_t>(Le32(header + 36));
    const int32_t channelCount = static_cast<int32_t>(Le32(header + 40));
    const int32_t samples = static_cast<int32_t>(Le32(header + 44));
    float scale;
    std::memcpy(&scale, header + 48, 4);
    if (!IdIs(header, "RAF1") || channelCount <= 0 || samples <= 0 || rate <= 0)
        ThrowInvalidContents("Invalid RAF header.");
    // Both counts reach 2^31, so their product in bytes can pass 2^63: compare in samples.
    const int64_t totalSamples = static_cast<int64_t>(channelCount) * samples;
    // The first test must stay first: it keeps the multiplication by 4 in the second from
    // overflowing.
    if (totalSamples > std::numeric_limits<int64_t>::max() / 4 || CannotHold(stream, totalSamples * 4))
        ThrowInvalidContents("Could not load samples.");
    sampleRate = rate;
    peak = scale;
    bits = 32;
    SetSize(channelCount, samples);
    // The stored integers are relative to the header's scale: with a scale of 0.5, a stored
    // 2147483647 loads as 0.5.
    const double factor = static_cast<double>(scale) * (1.0 / 2147483647.0);
    constexpr int32_t kPiece = 4096;
    uint8_t piece[kPiece * 4];
    // Channels are stored one after the other, not interleaved, so each is read to its end before
    // the next begins.
    for (int32_t c = 0; c < channelCount; ++c) {
        float* out = channelData[c];
        for (int32_t done = 0; done < samples; done += kPiece) {
            const int32_t count = samples - done < kPiece ? samples - done : kPiece;
            if (ReadFully(stream, piece, static_cast<int64_t>(count) * 4) < static_cast<int64_t>(count) * 4)
                ThrowInvalidContents("Could not load samples.");
            for (int32_t i = 0; i < count; ++i)
                out[done + i] = static_cast<float>(static_cast<int32_t>(Le32(piece + 4 * i)) * factor);
        }
    }
}
