// The AIFF/AIFC reader and the raw "RAF1" reader on hand-made streams.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RAudioTestSupport.h"
#include "io/audio/RSampleBuffer.h"

using namespace RAudioTest;

namespace {

// An 80-bit extended float: exponent 0x400E is 16383 + 15 and the top mantissa bits are 0xAC44 =
// 44100, giving 44100 * 2^48 * 2^15 / 2^63 = 44100. The explicit length of 10 is needed because
// the text contains null bytes.
const std::string kRate44100("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);

// FORM <form> with a "COMM" chunk (compression type only for AIFC) and an "SSND" chunk.
std::string Aiff(const char* form, int32_t channels, int32_t bits, const std::string& rate,
                 const char* compression, const std::string& samples, uint32_t offset = 0)
{
    // The frame count is left at 0, and the tests still expect samples, so the length has to come
    // from the sound chunk. The chunk is 18 bytes long, or 24 with the compression type and its
    // two extra bytes.
    RBytes comm;
    comm.Be(static_cast<uint32_t>(channels), 2).Be(0, 4).Be(static_cast<uint32_t>(bits), 2).Raw(rate);
    if (compression)
        comm.Text(compression).Le(0, 2);
    // The offset bytes sit between the 8-byte chunk header fields and the samples and count
    // towards the chunk size.
    RBytes ssnd;
    ssnd.Be(offset, 4).Be(0, 4).Zeros(offset).Raw(samples);
    RBytes body;
    body.Text(form).Text("COMM").Be(comm.bytes.size(), 4).Raw(comm.bytes);
    body.Text("SSND").Be(ssnd.bytes.size(), 4).Raw(ssnd.bytes);
    // The FORM size covers the form type and both chunks, which is the whole stream less its first
    // 8 bytes.
    return RBytes().Text("FORM").Be(body.bytes.size(), 4).Raw(body.bytes).bytes;
}

void Load(RSampleBuffer& buffer, const std::string& bytes)
{
    WithStream(bytes, [&](RMemoryStream& stream) { buffer.LoadAIFF(stream); });
}

// The same two bytes are read both ways: big-endian 0x7FFF is 32767 and scales to 1.0, while
// "sowt" swaps them to 0xFF7F, which is -129. One buffer takes all three loads, so each must
// replace the earlier contents.
TEST(RAiffReaderTest, ByteOrderFollowsTheCompressionType)
{
    const std::string sample("\x7F\xFF", 2);
    RSampleBuffer buffer;
    Load(buffer, Aiff("AIFF", 1, 16, kRate44100, nullptr, sample));
    ASSERT_EQ(buffer.GetLength(), 1);
    EXPECT_EQ(buffer.GetChannel(0)[0], 1.0f);
    EXPECT_EQ(buffer.sampleRate, 44100.0);
    EXPECT_EQ(buffer.bits, 16);
    EXPECT_FALSE(buffer.IsFloatFormat());
    Load(buffer, Aiff("AIFC", 1, 16, kRate44100, "sowt", sample));
    EXPECT_EQ(buffer.GetChannel(0)[0], -129.0f * 3.0518509e-05f);  // 0xFF7F
    Load(buffer, Aiff("AIFC", 1, 16, kRate44100, "NONE", sample));
    EXPECT_EQ(buffer.GetChannel(0)[0], 1.0f);
}

// Both rates lie exactly between two integers, which is where rounding modes differ. 0xAC45 is
// 44101, half of it is 22050.5, and that goes down to 22050; 22051.5 goes up to 22052. Always
// rounding halves up would give 22051 for the first.
TEST(RAiffReaderTest, SampleRatesAreRoundedToTheNearestEvenInteger)
{
    // 22050.5: exponent 16383 + 14, mantissa 0xAC45 << 48.
    const std::string rate("\x40\x0D\xAC\x45\0\0\0\0\0\0", 10);
    RSampleBuffer buffer;
    Load(buffer, Aiff("AIFF", 1, 16, rate, nullptr, std::string(2, '\0')));
    EXPECT_EQ(buffer.sampleRate, 22050.0);
    Load(buffer,
         Aiff("AIFF", 1, 16, std::string("\x40\x0D\xAC\x47\0\0\0\0\0\0", 10), nullptr, std::string(2, '\0')));
    EXPECT_EQ(buffer.sampleRate, 22052.0);  // 22051.5 rounds to the even neighbour
}

TEST(RAiffReaderTest, FloatSamplesAreMarkedByTheirCompressionType)
{
    const std::string one("\x3F\x80\x00\x00", 4);
    RSampleBuffer buffer;
    Load(buffer, Aiff("AIFC", 1, 32, kRate44100, "fl32", one));
    EXPECT_EQ(buffer.GetChannel(0)[0], 1.0f);
    // Sign bit set and exponent 0x3FE, one below the bias of 1023, make -0.5 as a 64-bit float.
    const std::string minusHalf("\xBF\xE0\0\0\0\0\0\0", 8);
    Load(buffer, Aiff("AIFC", 1, 64, kRate44100, "fl64", minusHalf));
    EXPECT_EQ(buffer.GetChannel(0)[0], -0.5f);
    // Plain AIFF holds integers of every width.
    Load(buffer, Aiff("AIFF", 1, 32, kRate44100, nullptr, one));
    // The bytes that meant 1.0 as "fl32" are now the integer 1065353216, which scales to about
    // 0.496.
    EXPECT_EQ(buffer.GetChannel(0)[0], static_cast<float>(0x3F800000 * 4.656612875245797e-10));
}

TEST(RAiffReaderTest, SoundOffsetSkipsBytesAndShortensTheData)
{
    RSampleBuffer buffer;
    // The sound chunk holds 8 bytes after its fields, 4 of them skipped, which leaves 2 frames of
    // 2 channels. Counting the skipped bytes as sound would give a length of 4.
    Load(buffer, Aiff("AIFF", 2, 8, kRate44100, nullptr, std::string("\x10\x20\x30\x40", 4), 4));
    ASSERT_EQ(buffer.GetLength(), 2);
    // The last byte is 0x40 = 64, and (64 - 127) / 127 is about -0.496.
    EXPECT_EQ(buffer.GetChannel(1)[1], static_cast<float>(0x40 - 127) * 0.007874016f);
}

TEST(RAiffReaderTest, MalformedStreamsRaise)
{
    const std::string read = "Could not read the required data from stream.";
    const std::string notAiff = "Invalid file contents. The stream is not an AIFF standard file.";
    const std::string good = Aiff("AIFF", 1, 16, kRate44100, nullptr, std::string(4, '\0'));
    // As a signed number the size is -8. Skipping by it would land on the same 8-byte chunk header
    // again and again, so it has to be refused.
    std::string negativeChunk =
        RBytes().Text("FORM").Be(100, 4).Text("AIFF").Text("junk").Be(0xFFFFFFF8u, 4).bytes;
    std::string ssndFirst =
        RBytes().Text("FORM").Be(100, 4).Text("AIFF").Text("SSND").Be(10, 4).Be(0, 8).Zeros(2).bytes;
    std::string hugeSound = good;
    // The size field follows the chunk name directly; it now claims 0x7FFFFFF0 bytes where only 12
    // exist.
    hugeSound.replace(hugeSound.find("SSND") + 4, 4, std::string("\x7F\xFF\xFF\xF0", 4));
    std::string badOffset = good;
    // The offset field comes after name and size, hence + 8. It asks to skip 256 bytes of a chunk
    // that has 4 bytes of samples.
    badOffset.replace(badOffset.find("SSND") + 8, 4, std::string("\x00\x00\x01\x00", 4));
    std::string zeroChannels = Aiff("AIFF", 0, 16, kRate44100, nullptr, std::string(4, '\0'));
    std::string twelveBits = Aiff("AIFF", 1, 12, kRate44100, nullptr, std::string(4, '\0'));
    // An exponent of 0x7FFF with only the top mantissa bit set is infinity in the extended format.
    std::string infiniteRate =
        Aiff("AIFF", 1, 16, std::string("\x7F\xFF\x80\0\0\0\0\0\0\0", 10), nullptr, "ab");
    // The 40 zeros keep the stream from running out, so the declared size of 2 is what gets the
    // chunk refused, not a failed read.
    std::string tinyComm =
        RBytes().Text("FORM").Be(100, 4).Text("AIFF").Text("COMM").Be(2, 4).Zeros(40).bytes;
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } kCases[] = {
        {"empty", "", read},
        {"not FORM", "RIFF" + good.substr(4), notAiff},
        {"wrong form", good.substr(0, 8) + "WAVE" + good.substr(12), notAiff},
        {"no sound chunk", good.substr(0, good.find("SSND")), read},
        {"negative chunk size", negativeChunk, notAiff},
        {"sound before common", ssndFirst, notAiff},
        {"common too short", tinyComm, notAiff},
        {"no channels", zeroChannels, notAiff},
        {"12 bits", twelveBits, "Invalid source bitrate."},
        {"infinite rate", infiniteRate, "Invalid file contents. Invalid sample rate."},
        {"huge sound chunk", hugeSound, "Invalid file contents. Could not load AIFF samples."},
        {"offset past the data", badOffset, "Invalid file contents. Could not load AIFF samples."},
        {"truncated samples", good.substr(0, good.size() - 1),
         "Invalid file contents. Could not load AIFF samples."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        RSampleBuffer buffer;
        EXPECT_EQ(MessageOf([&] { Load(buffer, c.bytes); }), c.message);
    }
}

// The header is 60 bytes: 4 of magic, 32 unused here, four little-endian fields of 4, and 8 more
// of padding. The samples follow directly.
std::string Raf(int32_t rate, int32_t channels, int32_t samples, float scale, const std::string& data)
{
    uint32_t scaleBits;
    // Copies the bit pattern of the scale; converting the value instead would turn 0.5 into 0.
    std::memcpy(&scaleBits, &scale, 4);
    return RBytes()
        .Text("RAF1")
        .Zeros(32)
        .Le(static_cast<uint32_t>(rate), 4)
        .Le(static_cast<uint32_t>(channels), 4)
        .Le(static_cast<uint32_t>(samples), 4)
        .Le(scaleBits, 4)
        .Zeros(8)
        .Raw(data)
        .bytes;
}

TEST(RAiffReaderTest, RawFormatScalesByItsHeader)
{
    RSampleBuffer buffer;
    // The four 32-bit samples are stored channel after channel: 2147483647 and -2147483647 belong
    // to channel 0, then 0 and 2^30 to channel 1. With a scale of 0.5 they become 0.5, -0.5, 0 and
    // about 0.25.
    const std::string data = RBytes().Le(2147483647u, 4).Le(0x80000001u, 4).Le(0, 4).Le(1u << 30, 4).bytes;
    WithStream(Raf(32000, 2, 2, 0.5f, data), [&](RMemoryStream& s) { buffer.LoadRAF(s); });
    ASSERT_EQ(buffer.GetChannelCount(), 2);
    ASSERT_EQ(buffer.GetLength(), 2);
    EXPECT_EQ(buffer.GetChannel(0)[0], 0.5f);
    EXPECT_EQ(buffer.GetChannel(0)[1], -0.5f);
    EXPECT_EQ(buffer.GetChannel(1)[0], 0.0f);
    EXPECT_EQ(buffer.GetChannel(1)[1], static_cast<float>(1073741824 * (0.5 * (1.0 / 2147483647.0))));
    EXPECT_EQ(buffer.peak, 0.5f);
    EXPECT_EQ(buffer.bits, 32);
    EXPECT_EQ(buffer.sampleRate, 32000.0);
}

TEST(RAiffReaderTest, RawFormatErrors)
{
    const std::string header = "Invalid file contents. Invalid RAF header.";
    // The cases sit close to the limits: 59 bytes is one short of a header, and 2 channels of 2
    // samples need 16 bytes where 15 are given. The huge counts ask for about 2.8 * 10^14 bytes,
    // which a 32-bit product could not hold, and only 64 bytes are there.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } kCases[] = {
        {"59 bytes", Raf(44100, 1, 1, 1.0f, "").substr(0, 59), "Invalid file contents. No RAF header found."},
        {"no channels", Raf(44100, 0, 1, 1.0f, "abcd"), header},
        {"no samples", Raf(44100, 1, 0, 1.0f, "abcd"), header},
        {"negative rate", Raf(-5, 1, 1, 1.0f, "abcd"), header},
        {"wrong magic", "RAF2" + Raf(44100, 1, 1, 1.0f, "abcd").substr(4), header},
        {"short data", Raf(44100, 2, 2, 1.0f, std::string(15, '\1')),
         "Invalid file contents. Could not load samples."},
        {"huge counts", Raf(44100, 0x7FFF, 0x7FFFFFFF, 1.0f, std::string(64, '\1')),
         "Invalid file contents. Could not load samples."},
        // Their byte count, 4 * (2^31 - 1)^2, does not fit 64 bits.
        {"byte count past 64 bits", Raf(44100, 0x7FFFFFFF, 0x7FFFFFFF, 1.0f, std::string(64, '\1')),
         "Invalid file contents. Could not load samples."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        RSampleBuffer buffer;
        // Each case gets a fresh buffer and must raise exactly its own message, which tells a
        // refused header from missing samples.
        EXPECT_EQ(MessageOf([&] { WithStream(c.bytes, [&](RMemoryStream& s) { buffer.LoadRAF(s); }); }),
                  c.message);
    }
}

}  // namespace
