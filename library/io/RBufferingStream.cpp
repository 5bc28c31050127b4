/*
 * Cuts a byte stream into fixed-size blocks that are encoded on the way to a target stream and
 * decoded on the way back. Write gathers bytes in plainBlock and sends each full block,
 * WritePending sends the short rest, and Read goes block by block, keeping what the caller did not
 * take for the next call. The block mode may alter a block before and after coding, decides
 * whether a short one is coded at all, and says how many bytes count. SetUp must come before the
 * first Write or Read.
 */
#include "io/RBufferingStream.h"

#include <algorithm>
#include <cstring>

#include "core/RException.h"

// ---- RBlockMode

void RBlockMode::Initialize(int32_t plain, int32_t stored)
{
    plainSize = plain;
    storedSize = stored;
}

// A short block is padded with zeros and coded whole. With a plain size of 16 and 5 bytes pending,
// 11 zeros are added, and a reader gets all 16 bytes back.
bool RBlockMode::PrepareWrite(RBuffer& plainBlock, int32_t length)
{
    const int32_t size = static_cast<int32_t>(plainBlock.GetSize());
    if (length < size)
        std::memset(plainBlock.GetData() + length, 0, static_cast<size_t>(size - length));
    return true;
}

int32_t RBlockMode::FinishWrite(const RBuffer&)
{
    return storedSize;
}

bool RBlockMode::PrepareRead(RBuffer&, int32_t)
{
    return true;
}

int32_t RBlockMode::FinishRead(RBuffer&)
{
    return plainSize;
}

// ---- RChainedBlockMode

namespace {

void XorInto(uint8_t* block, const uint8_t* with, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        block[i] ^= with[i];
}

} // namespace

void RChainedBlockMode::Initialize(int32_t plain, int32_t stored)
{
    RBlockMode::Initialize(plain, stored);
    // The registers take the smaller size because both plain and stored blocks are copied into
    // them.
    const int32_t size = std::max(0, std::min(plain, stored));
    register1 = RBuffer(size);
    register2 = RBuffer(size);
    length = 0;
}

// Mixes each full block with the previous stored block from register2, after register1 has kept
// its plain bytes. A short block is not coded: it is mixed with the plain bytes of the last full
// block, and false makes WriteBlock store it at its own length, so 3 bytes stay 3 bytes.
bool RChainedBlockMode::PrepareWrite(RBuffer& plainBlock, int32_t blockLength)
{
    length = blockLength;
    const auto registerSize = static_cast<int32_t>(register1.GetSize());
    if (blockLength < plainSize)
    {
        XorInto(plainBlock.GetData(), register1.GetData(), std::min(blockLength, registerSize));
        return false;
    }
    std::memcpy(register1.GetData(), plainBlock.GetData(), static_cast<size_t>(registerSize));
    XorInto(plainBlock.GetData(), register2.GetData(), registerSize);
    return true;
}

int32_t RChainedBlockMode::FinishWrite(const RBuffer& storedBlock)
{
    std::memcpy(register2.GetData(), storedBlock.GetData(), static_cast<size_t>(register2.GetSize()));
    return storedSize;
}

bool RChainedBlockMode::PrepareRead(RBuffer& storedBlock, int32_t blockLength)
{
    length = blockLength;
    const auto registerSize = static_cast<int32_t>(register1.GetSize());
    if (blockLength < storedSize)
    {
        XorInto(storedBlock.GetData(), register1.GetData(), std::min(blockLength, registerSize));
        return false;
    }
    // FinishRead is not given the stored block, so it is kept here until the plain bytes are
    // known.
    std::memcpy(register1.GetData(), storedBlock.GetData(), static_cast<size_t>(registerSize));
    return true;
}

int32_t RChainedBlockMode::FinishRead(RBuffer& plainBlock)
{
    uint8_t* block = plainBlock.GetData();
    uint8_t* r1 = register1.GetData();
    uint8_t* r2 = register2.GetData();
    const auto registerSize = static_cast<int32_t>(register1.GetSize());
    // On entry r1 holds this stored block and r2 the one before. Each stored byte must move to r2
    // before r1 takes the plain byte, which leaves the registers as the writer had them. A decoded
    // 0x5A with 0x0F in r2 gives 0x55.
    for (int32_t i = 0; i < registerSize; ++i)
    {
        const uint8_t x = block[i] ^ r2[i];
        block[i] = x;
        r2[i] = r1[i];
        r1[i] = x;
    }
    return plainSize;
}

// ---- RBufferingStream

RBufferingStream::~RBufferingStream() = default;

// Starts over with empty buffers: bytes still pending from earlier writes are dropped, so
// WritePending has to come first. The mode must not be null.
void RBufferingStream::SetUp(int32_t plainSize, int32_t storedSize,
                             std::unique_ptr<RBlockMode> blockMode)
{
    plainBlock = RBuffer(std::max(0, plainSize));
    storedBlock = RBuffer(std::max(0, storedSize));
    blockMode->Initialize(plainSize, storedSize);
    mode = std::move(blockMode);
    fill = 0;
    readFill = 0;
    decoded = 0;
    partialFill = 0;
    partialLength = 0;
}

void RBufferingStream::CheckInitialized() const
{
    if (plainBlock.GetSize() <= 0 || storedBlock.GetSize() <= 0 || mode == nullptr ||
        target == nullptr)
        throw RException("Buffering stream has not been initialized.", kExceptionNotInitialized);
}

void RBufferingStream::WriteBlock(int32_t length)
{
    if (mode->PrepareWrite(plainBlock, length))
    {
        EncodeBlock(plainBlock, storedBlock);
        const int32_t stored = mode->FinishWrite(storedBlock);
        target->Write(storedBlock.GetData(),
                      std::clamp<int64_t>(stored, 0, storedBlock.GetSize()));
    }
    else
    {
        target->Write(plainBlock.GetData(), length);
    }
}

void RBufferingStream::Write(const void* data, int64_t count)
{
    CheckInitialized();
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto plainSize = static_cast<int32_t>(plainBlock.GetSize());
    while (count > 0)
    {
        // With a plain size of 8 and 5 bytes held, a write of 10 takes 3, sends the block and
        // keeps 7.
        const auto n = static_cast<int32_t>(std::min<int64_t>(count, plainSize - fill));
        std::memcpy(plainBlock.GetData() + fill, bytes, static_cast<size_t>(n));
        fill += n;
        bytes += n;
        count -= n;
        if (fill == plainSize)
        {
            WriteBlock(plainSize);
            fill = 0;
        }
    }
}

// Belongs after the last Write: in the middle of the data, a short block would leave padding or
// shift the block boundaries for the reader.
void RBufferingStream::WritePending()
{
    if (fill <= 0)
        return;
    CheckInitialized();
    WriteBlock(fill);
    fill = 0;
}

// Keeps asking because the target may deliver less than requested; a result below the stored size
// therefore means that it had no more to give.
int32_t RBufferingStream::ReadStoredBlock()
{
    const auto storedSize = static_cast<int32_t>(storedBlock.GetSize());
    int32_t got = 0;
    while (got < storedSize)
    {
        const int64_t n = target->Read(storedBlock.GetData() + got, storedSize - got);
        if (n <= 0)
            break;
        got += static_cast<int32_t>(std::min<int64_t>(n, storedSize - got));
    }
    return got;
}

int64_t RBufferingStream::Read(void* data, int64_t count)
{
    CheckInitialized();
    if (count < 1)
        return 0;
    auto* out = static_cast<uint8_t*>(data);
    int64_t delivered = 0;

    auto deliver = [&](const uint8_t* from, int32_t& used, int32_t available) {
        const int64_t n = std::min<int64_t>(count - delivered, available - used);
        if (n <= 0)
            return;
        std::memcpy(out + delivered, from + used, static_cast<size_t>(n));
        used += static_cast<int32_t>(n);
        delivered += n;
    };

    // At most one of the two blocks holds leftovers, since both are reset together before a new
    // block is served.
    deliver(plainBlock.GetData(), readFill, decoded);
    deliver(storedBlock.GetData(), partialFill, partialLength);

    while (delivered < count)
    {
        const int32_t got = ReadStoredBlock();
        if (got == 0)
            return delivered;
        readFill = 0;
        decoded = 0;
        partialFill = 0;
        partialLength = 0;
        if (mode->PrepareRead(storedBlock, got))
        {
            // A block that came up short would otherwise be decoded with the previous block's
            // bytes behind it.
            if (got < storedBlock.GetSize())
                std::memset(storedBlock.GetData() + got, 0,
                            static_cast<size_t>(storedBlock.GetSize() - got));
            DecodeBlock(storedBlock, plainBlock);
            decoded = static_cast<int32_t>(
                std::clamp<int64_t>(mode->FinishRead(plainBlock), 0, plainBlock.GetSize()));
            deliver(plainBlock.GetData(), readFill, decoded);
        }
        else
        {
            // The mode has already restored the short block in place, so it is served from
            // storedBlock without decoding.
            partialLength = got;
            deliver(storedBlock.GetData(), partialFill, partialLength);
        }
    }
    return delivered;
}
