#include "io/RZLIBStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "dsp/primitives/RPrimitives.h"

struct RZLIBStream::State
{
    z_stream z;
};

namespace
{

// zlib counts in 32-bit units; larger requests are fed in pieces.
constexpr int64_t kMaxPiece = std::numeric_limits<uInt>::max();

// Level 9 keeps its lazy matching and match lengths but walks at most 16 hash-chain links per
// position instead of 4096. Settings trees repeat short names at short distances, so the first
// links find most matches the full walk would: a 10,000-attribute binary tree compresses to the
// same size in an eighth of the time, and dense XML text grows by about 5%.
constexpr int kCappedGoodLength = 32;
constexpr int kCappedMaxLazy = 258;
constexpr int kCappedNiceLength = 258;
constexpr int kCappedMaxChain = 16;

[[noreturn]] void ThrowInvalidContent(int32_t code)
{
    throw RException("Source compressed stream has invalid content.", code);
}

}  // namespace

RZLIBStream::RZLIBStream() = default;

RZLIBStream::~RZLIBStream()
{
    if (!state)
        return;
    // Terminate would raise for an unfinished writer. The target may already be gone, so
    // nothing more is written: the compressed data stays incomplete.
    if (deflating)
        deflateEnd(&state->z);
    else
        inflateEnd(&state->z);
    state.reset();
    target = nullptr;
}

void RZLIBStream::Initialize(RStream* newTarget, bool deflate, int32_t quality)
{
    Terminate();
    deflating = deflate;
    target = newTarget;
    total = 0;
    ended = false;
    sourceDry = false;
    pastReadLimit = false;
    key = kScrambleInitialKey;
    if (!target)
        return;

    auto newState = std::make_unique<State>();
    std::memset(&newState->z, 0, sizeof(newState->z));
    if (deflating)
    {
        const int level = static_cast<int>(
            std::clamp<int64_t>((static_cast<int64_t>(quality) - 1) / 10, 0, 9));
        if (deflateInit(&newState->z, level) != Z_OK)
        {
            target = nullptr;
            throw RException("Could not initialize deflating.", kExceptionOpenFailure);
        }
    }
    else if (inflateInit(&newState->z) != Z_OK)
    {
        target = nullptr;
        throw RException("Could not initialize inflating.", kExceptionOpenFailure);
    }
    state = std::move(newState);
}

void RZLIBStream::CapMatchSearch()
{
    if (!state || !deflating || total != 0)
        return;
    deflateTune(&state->z, kCappedGoodLength, kCappedMaxLazy, kCappedNiceLength, kCappedMaxChain);
}

void RZLIBStream::Terminate()
{
    if (!target)
        return;
    if (state)
    {
        if (deflating)
            throw RException("ZLIB stream has not been terminated.", kExceptionStreamContent);
        inflateEnd(&state->z);
        state.reset();
    }
    target = nullptr;
}

void RZLIBStream::WriteCompressed(int64_t count)
{
    if (count <= 0)
        return;
    if (scramble)
        ScrambleBytes(outputBuffer, static_cast<int32_t>(count));
    target->Write(outputBuffer, count);
}

void RZLIBStream::Write(const void* data, int64_t count)
{
    if (count < 0)
        throw RException("Trying to write a block of negative size.", kExceptionGeneral);
    if (count == 0)
        return;
    if (!state || !deflating)
        ThrowServiceNotImplemented("write to stream");

    z_stream& z = state->z;
    const uint8_t* input = static_cast<const uint8_t*>(data);
    int64_t left = count;
    while (left > 0)
    {
        const int64_t piece = std::min(left, kMaxPiece);
        z.next_in = const_cast<Bytef*>(input);
        z.avail_in = static_cast<uInt>(piece);
        do
        {
            z.next_out = outputBuffer;
            z.avail_out = kBufferBytes;
            if (::deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR)
                throw RException("Data could not be compressed.", kExceptionStreamContent);
            WriteCompressed(kBufferBytes - z.avail_out);
        } while (z.avail_out == 0);
        input += piece;
        left -= piece;
    }
    total += count;
}

void RZLIBStream::FinishDeflate()
{
    if (!state || !deflating)
        return;
    z_stream& z = state->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    for (;;)
    {
        z.next_out = outputBuffer;
        z.avail_out = kBufferBytes;
        const int result = ::deflate(&z, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END)
            throw RException("Data could not be compressed.", kExceptionStreamContent);
        WriteCompressed(kBufferBytes - z.avail_out);
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    state.reset();
}

int64_t RZLIBStream::Read(void* data, int64_t count)
{
    if (count < 0)
        throw RException("Trying to read a block of negative size.", kExceptionGeneral);
    if (count == 0 || ended)
        return 0;
    if (!state || deflating)
        ThrowServiceNotImplemented("read from stream");
    if (readLimit < 0 || count <= readLimit - total)
        return Inflate(data, count);
    // One byte more than the limit allows is asked for: getting it shows the data goes past it,
    // and nothing more is inflated.
    const int64_t produced = Inflate(data, readLimit - total + 1);
    pastReadLimit = total > readLimit;
    CheckReadLimit();
    return produced;
}

void RZLIBStream::CheckReadLimit() const
{
    if (!pastReadLimit)
        return;
    RFormatter formatter{RTextRef("The compressed data inflates to more than {0} bytes.")};
    formatter.AddInteger(readLimit);
    throw RException::FromFormatter(RString(), formatter, kExceptionOverBudget);
}

int64_t RZLIBStream::Inflate(void* data, int64_t count)
{
    z_stream& z = state->z;
    // A call that raised may have left the library pointing into its caller's buffer.
    z.next_out = nullptr;
    z.avail_out = 0;
    uint8_t* output = static_cast<uint8_t*>(data);
    int64_t left = count;  // bytes not yet offered to the library
    for (;;)
    {
        if (z.avail_out == 0)
        {
            if (left == 0)
            {
                total += count;
                return count;
            }
            const int64_t piece = std::min(left, kMaxPiece);
            z.next_out = output;
            z.avail_out = static_cast<uInt>(piece);
            output += piece;
            left -= piece;
        }
        if (z.avail_in == 0 && !sourceDry)
        {
            const int64_t got = target->Read(inputBuffer, kBufferBytes);
            if (got <= 0)
            {
                sourceDry = true;
            }
            else
            {
                if (scramble)
                    ScrambleBytes(inputBuffer, static_cast<int32_t>(got));
                z.next_in = inputBuffer;
                z.avail_in = static_cast<uInt>(got);
            }
        }
        const uInt outBefore = z.avail_out;
        const uInt inBefore = z.avail_in;
        const int result = ::inflate(&z, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
        {
            const int64_t produced = count - left - z.avail_out;
            z.avail_out = 0;
            total += produced;
            ended = true;
            return produced;
        }
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
            result == Z_STREAM_ERROR)
            ThrowInvalidContent(kExceptionStreamContent);
        // The library may still hold output when the target is exhausted; only when it can make
        // no progress at all did the compressed data end too early.
        if (sourceDry && z.avail_out == outBefore && z.avail_in == inBefore)
            ThrowInvalidContent(kExceptionGeneral);
    }
}

void RZLIBStream::ScrambleBytes(uint8_t* bytes, int32_t count)
{
    ::XorScrambleRolling(bytes, count, &key);
}

RStream* RZLIBStream::GetSubStream()
{
    return target;
}

int64_t RZLIBStream::GetPosition()
{
    return total;
}

void RZLIBStream::Flush()
{
    if (target)
        target->Flush();
}

bool RZLIBStream::IsEnd()
{
    return ended;
}

bool RZLIBStream::IsOpen()
{
    return true;
}
