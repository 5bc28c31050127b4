/*
 * Drives the bzip2 library between a caller's buffer and a borrowed target stream, in one
 * direction per Initialize. Written bytes pass through the compressor into outputBuffer and on to
 * the target; a read pulls target bytes into inputBuffer and lets the library decompress straight
 * into the caller's memory. The library state lives from a successful Initialize until
 * FinishCompress for a writer or Terminate for a reader, and its presence together with the
 * direction flag decides whether Write or Read may run. The running total counts uncompressed
 * bytes either way.
 */
#include "io/RBZIP2Stream.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/RException.h"

struct RBZIP2Stream::State
{
    bz_stream bz;
};

namespace
{

// The library counts in 32-bit units; larger requests are fed in pieces.
constexpr int64_t kMaxPiece = std::numeric_limits<unsigned int>::max();

[[noreturn]] void ThrowInvalidContent(int32_t code)
{
    throw RException("Source compressed stream has invalid content.", code);
}

}  // namespace

RBZIP2Stream::RBZIP2Stream() = default;

RBZIP2Stream::~RBZIP2Stream()
{
    if (!state)
        return;
    // Terminate would raise for an unfinished writer. The target may already be gone, so
    // nothing more is written: the compressed data stays incomplete.
    if (compressing)
        BZ2_bzCompressEnd(&state->bz);
    else
        BZ2_bzDecompressEnd(&state->bz);
    state.reset();
    target = nullptr;
}

void RBZIP2Stream::Initialize(RStream* newTarget, bool compress, int32_t quality)
{
    // Comes first because it raises for an unfinished writer, and then nothing of the running
    // compression has been touched.
    Terminate();
    compressing = compress;
    target = newTarget;
    total = 0;
    ended = false;
    sourceDry = false;
    if (!target)
        return;

    auto newState = std::make_unique<State>();
    // Zeroed allocator pointers make the library use malloc and free, and the zero avail_in makes
    // the first Read fetch from the target.
    std::memset(&newState->bz, 0, sizeof(newState->bz));
    if (compressing)
    {
        // Quality 100 gives 99 / 10 = 9, the largest block; 45 gives 4; 20 or less ends at 1.
        const int blockSize = static_cast<int>(
            std::clamp<int64_t>((static_cast<int64_t>(quality) - 1) / 10, 1, 9));
        if (BZ2_bzCompressInit(&newState->bz, blockSize, 0, 30) != BZ_OK)
        {
            target = nullptr;
            throw RException("Could not initialize deflating.", kExceptionOpenFailure);
        }
    }
    else if (BZ2_bzDecompressInit(&newState->bz, 0, 0) != BZ_OK)
    {
        target = nullptr;
        throw RException("Could not initialize inflating.", kExceptionOpenFailure);
    }
    // Handed over only after the library accepted it, so that Terminate and the destructor never
    // end a stream that was not started.
    state = std::move(newState);
}

void RBZIP2Stream::Terminate()
{
    if (!target)
        return;
    if (state)
    {
        // FinishCompress drops the state, so a writer that still has one is unfinished.
        if (compressing)
            throw RException("BZIP2 stream has not been terminated.", kExceptionStreamContent);
        BZ2_bzDecompressEnd(&state->bz);
        state.reset();
    }
    target = nullptr;
}

void RBZIP2Stream::Write(const void* data, int64_t count)
{
    if (count < 0)
        throw RException("Trying to write a block of negative size.", kExceptionGeneral);
    if (count == 0)
        return;
    if (!state || !compressing)
        ThrowServiceNotImplemented("write to stream");

    bz_stream& bz = state->bz;
    const char* input = static_cast<const char*>(data);
    int64_t left = count;
    while (left > 0)
    {
        const int64_t piece = std::min(left, kMaxPiece);
        bz.next_in = const_cast<char*>(input);
        bz.avail_in = static_cast<unsigned int>(piece);
        // One call may stop with input left because the output buffer is full, or yield nothing
        // while the library gathers a block. The piece is never empty here; the library rejects a
        // run call that makes no progress.
        do
        {
            bz.next_out = reinterpret_cast<char*>(outputBuffer);
            bz.avail_out = kOutputBufferBytes;
            if (BZ2_bzCompress(&bz, BZ_RUN) < 0)
                throw RException("Data could not be compressed.", kExceptionStreamContent);
            const int64_t produced = kOutputBufferBytes - bz.avail_out;
            if (produced > 0)
                target->Write(outputBuffer, produced);
        } while (bz.avail_in > 0);
        input += piece;
        left -= piece;
    }
    total += count;
}

void RBZIP2Stream::FinishCompress()
{
    if (!state || !compressing)
        return;
    bz_stream& bz = state->bz;
    bz.next_in = nullptr;
    bz.avail_in = 0;
    // Runs until the library reports the end: it may return with room left in the output
    // buffer and still have a block to emit.
    for (;;)
    {
        bz.next_out = reinterpret_cast<char*>(outputBuffer);
        bz.avail_out = kOutputBufferBytes;
        const int result = BZ2_bzCompress(&bz, BZ_FINISH);
        if (result < 0)
            throw RException("Data could not be compressed.", kExceptionGeneral);
        const int64_t produced = kOutputBufferBytes - bz.avail_out;
        if (produced > 0)
            target->Write(outputBuffer, produced);
        if (result == BZ_STREAM_END)
            break;
    }
    // With the state gone, a second call returns at once, a later non-empty Write raises, and
    // Terminate may drop the target.
    BZ2_bzCompressEnd(&bz);
    state.reset();
}

int64_t RBZIP2Stream::Read(void* data, int64_t count)
{
    if (count < 0)
        throw RException("Trying to read a block of negative size.", kExceptionGeneral);
    if (count == 0 || ended)
        return 0;
    if (!state || compressing)
        ThrowServiceNotImplemented("read from stream");

    bz_stream& bz = state->bz;
    // A call that raised may have left the library pointing into its caller's buffer.
    bz.next_out = nullptr;
    // Having no room on offer makes the loop begin with the caller's first piece. Unused input
    // stays in inputBuffer between calls, with the library's pointers still on it.
    bz.avail_out = 0;
    char* output = static_cast<char*>(data);
    int64_t left = count;  // bytes not yet offered to the library
    for (;;)
    {
        if (bz.avail_out == 0)
        {
            if (left == 0)
            {
                total += count;
                return count;
            }
            const int64_t piece = std::min(left, kMaxPiece);
            bz.next_out = output;
            bz.avail_out = static_cast<unsigned int>(piece);
            output += piece;
            left -= piece;
        }
        if (bz.avail_in == 0 && !sourceDry)
        {
            const int64_t got = target->Read(inputBuffer, kInputBufferBytes);
            if (got <= 0)
            {
                sourceDry = true;
            }
            else
            {
                bz.next_in = reinterpret_cast<char*>(inputBuffer);
                bz.avail_in = static_cast<unsigned int>(got);
            }
        }
        const unsigned int outBefore = bz.avail_out;
        const unsigned int inBefore = bz.avail_in;
        const int result = BZ2_bzDecompress(&bz);
        if (result == BZ_STREAM_END)
        {
            // Bytes offered so far less the room left over: with a count of 100 offered whole and
            // avail_out at 30, 100 - 0 - 30 = 70.
            const int64_t produced = count - left - bz.avail_out;
            bz.avail_out = 0;
            total += produced;
            ended = true;
            return produced;
        }
        if (result < 0)
            ThrowInvalidContent(kExceptionStreamContent);
        // The library may still hold output when the target is exhausted; only when it can make
        // no progress at all did the compressed data end too early.
        if (sourceDry && bz.avail_out == outBefore && bz.avail_in == inBefore)
            ThrowInvalidContent(kExceptionGeneral);
    }
}

RStream* RBZIP2Stream::GetSubStream()
{
    return target;
}

int64_t RBZIP2Stream::GetPosition()
{
    return total;
}

void RBZIP2Stream::Flush()
{
    if (target)
        target->Flush();
}

bool RBZIP2Stream::IsEnd()
{
    // Turns true only when a Read meets the end mark. A Read filled exactly by the last bytes may
    // leave it false, and the next one then returns 0.
    return ended;
}

bool RBZIP2Stream::IsOpen()
{
    return true;
}
