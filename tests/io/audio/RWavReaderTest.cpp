/*
 * Checks WAV parsing, sample conversion and the keeping of extra chunks on files put together byte
 * by byte. Most tests join chunks with the helpers and pass them through LoadBytes to
 * LoadWAVStream, while two call ConvertSamples directly to reach single widths, skipped channels
 * and start positions. The test for custom chunks writes real files, because it loads them by path
 * with LoadWAV. Expected samples are mostly written as products with the reader's own constants,
 * so they can be compared for exact equality.
 */
#include "io/audio/RWavReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RAudioTestSupport.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RTestSandbox.h"

using namespace RAudioTest;

namespace {

// The cast to unsigned keeps the bit pattern, so -32768 is stored as 00 80.
std::string Samples16(std::initializer_list<int16_t> values)
{
    RBytes b;
    for (int16_t v : values)
        b.Le(static_cast<uint16_t>(v), 2);
    return b.bytes;
}

void LoadBytes(RSampleBuffer& buffer, const std::string& bytes)
{
    WithStream(bytes, [&](RMemoryStream& stream) { buffer.LoadWAVStream(stream); });
}

TEST(RWavReaderTest, FormatChunkWithExtraBytesAndOddChunksAreSkipped)
{
    // The format chunk is 18 bytes instead of 16 and the LIST contents 25, an odd length that RIFF
    // pads to 26. A reader that ignored the extra bytes or the pad would look for the data chunk
    // at the wrong place. The four samples are two stereo frames: (32767, -32768) and (0, 16384).
    const std::string file = Riff(FormatChunk(1, 2, 22050, 16, 18) + Chunk("LIST", std::string(25, 'x')) +
                                  Chunk("data", Samples16({32767, -32768, 0, 16384})));
    RSampleBuffer buffer;
    LoadBytes(buffer, file);
    ASSERT_EQ(buffer.GetChannelCount(), 2);
    ASSERT_EQ(buffer.GetLength(), 2);
    EXPECT_EQ(buffer.sampleRate, 22050.0);
    EXPECT_EQ(buffer.bits, 16);
    EXPECT_FALSE(buffer.IsFloatFormat());
    EXPECT_EQ(buffer.GetChannel(0)[0], 1.0f);
    EXPECT_EQ(buffer.GetChannel(1)[0], -32768.0f * 3.0518509e-05f);  // -1.0000305
    EXPECT_NEAR(buffer.GetChannel(1)[0], -1.0000305, 1e-7);
    EXPECT_EQ(buffer.GetChannel(0)[1], 0.0f);
    EXPECT_EQ(buffer.GetChannel(1)[1], 16384.0f * 3.0518509e-05f);
}

TEST(RWavReaderTest, ConversionConstantsOfEveryWidth)
{
    struct Case {
        const char* what;
        int32_t bits;
        bool isFloat;
        std::string bytes;
        float expected;
    };
    // The bit patterns are copied in the machine's byte order, so these two cases rely on a
    // little-endian host, as WAV data is little-endian.
    double one = 1e9;
    std::string doubleBytes(8, '\0');
    std::memcpy(doubleBytes.data(), &one, 8);
    float half = -0.5f;
    std::string floatBytes(4, '\0');
    std::memcpy(floatBytes.data(), &half, 4);
    // The ends of the ranges differ by width: 16 bits reach 1 at 32767, while 24 bits reach -1 at
    // -8388608, which also needs the sign of the 3-byte value to be extended. For 64-bit floats,
    // 1e9 has to come out limited to 100.
    const Case kCases[] = {
        {"8-bit 127 is zero", 8, false, RBytes().Le(127, 1).bytes, 0.0f},
        {"8-bit 0", 8, false, RBytes().Le(0, 1).bytes, -127.0f * 0.007874016f},
        {"8-bit 255", 8, false, RBytes().Le(255, 1).bytes, 128.0f * 0.007874016f},
        {"16-bit 32767", 16, false, RBytes().Le(32767, 2).bytes, 1.0f},
        {"24-bit -8388608", 24, false, RBytes().Le(0x800000, 3).bytes, -1.0f},
        {"24-bit 1", 24, false, RBytes().Le(1, 3).bytes, 1.1920929e-07f},
        {"32-bit integer", 32, false, RBytes().Le(0x40000000, 4).bytes,
         static_cast<float>(1073741824 * 4.656612875245797e-10)},
        {"32-bit float", 32, true, floatBytes, -0.5f},
        {"64-bit integer", 64, false, RBytes().Le(0xC000000000000000ull, 8).bytes,
         static_cast<float>(-4611686018427387904.0 * 1.0842021724855044e-19)},
        {"64-bit float 1e9 is clamped", 64, true, doubleBytes, 100.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RSampleBuffer buffer;
        buffer.ConvertSamples(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                              static_cast<int32_t>(c.bytes.size()), c.bits, 1, c.isFloat, 0, 0);
        ASSERT_EQ(buffer.GetLength(), 1);
        EXPECT_EQ(buffer.GetChannel(0)[0], c.expected);
    }
    EXPECT_NEAR(128.0f * 0.007874016f, 128.0 / 127.0, 1e-7);
}

TEST(RWavReaderTest, ConvertSamplesSkipsChannelsAndWritesFromAStart)
{
    // One channel is skipped after the two that are kept, so a frame takes 3 samples or 6 bytes,
    // and 12 bytes make 2 frames. Frame 1 is 400, 500, 600: channel 0 gets 400, channel 1 gets
    // 500, and 600 is passed over.
    const std::string bytes = Samples16({100, 200, 300, 400, 500, 600});  // 2 frames of 3 samples
    RSampleBuffer buffer;
    buffer.ConvertSamples(reinterpret_cast<const uint8_t*>(bytes.data()), 12, 16, 2, false, 1, 0);
    ASSERT_EQ(buffer.GetLength(), 2);
    EXPECT_EQ(buffer.GetChannel(0)[1], 400.0f * 3.0518509e-05f);
    EXPECT_EQ(buffer.GetChannel(1)[1], 500.0f * 3.0518509e-05f);
    buffer.SetSize(2, 3);
    // Clears the samples, so the zero expected in front of the start position really shows that
    // nothing was written there.
    buffer.Configure(2, 48000.0, 3, true);
    // From sample 2 on only one frame fits; the second is dropped.
    buffer.ConvertSamples(reinterpret_cast<const uint8_t*>(bytes.data()), 12, 16, 2, false, 1, 2);
    EXPECT_EQ(buffer.GetChannel(0)[1], 0.0f);
    EXPECT_EQ(buffer.GetChannel(0)[2], 100.0f * 3.0518509e-05f);
}

TEST(RWavReaderTest, DataShorterThanOneFrameLoadsNoSamples)
{
    // 9730 channels of 24 bits need 29190 bytes per frame; the few data bytes make no frame.
    RSampleBuffer buffer;
    LoadBytes(buffer, Riff(FormatChunk(1, 9730, 8000, 24) + Chunk("data", std::string(480, '\x11'))));
    EXPECT_EQ(buffer.GetLength(), 0);
    // A null pointer is accepted together with a byte count of 0.
    buffer.ConvertSamples(nullptr, 0, 16, 2, false, 0, 0);
    EXPECT_EQ(buffer.GetLength(), 0);
}

TEST(RWavReaderTest, HeaderErrorsAreReportedWithTheirMessages)
{
    // An intact chunk, so that a case using it fails for the field it damages and not for missing
    // data.
    const std::string data = Chunk("data", Samples16({1, 2}));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The damage is mostly confined to one field per case. Lengths are read as signed: 0xFFFFFFF0
    // is -16 and 0xFFFFFFFD is -3, both refused. The replace call overwrites the length behind the
    // "fmt " tag with 8; its string is given a size because it contains zero bytes. In the huge
    // case 2147483632 bytes are announced and 64 follow, which has to end in an error message.
    const Case kCases[] = {
        {"short header", RBytes().Text("RIFF").Le(4, 4).Text("WAV").bytes,
         "Invalid file contents. No WAVe header found."},
        {"not RIFF", RBytes().Text("RIFX").Le(4, 4).Text("WAVE").bytes,
         "Invalid file contents. The stream is not a RIFF standard file."},
        {"not WAVE", RBytes().Text("RIFF").Le(4, 4).Text("AVI ").bytes,
         "Invalid file contents. Note a WAVe file."},
        {"format tag 2", Riff(FormatChunk(2, 1, 44100, 16) + data),
         "Invalid file contents. Invalid WAVe file format tag contents."},
        {"12 bits", Riff(FormatChunk(1, 1, 44100, 12) + data), "Invalid source bitrate."},
        {"0 bits", Riff(FormatChunk(1, 1, 44100, 0) + data), "Invalid source bitrate."},
        {"short format chunk", Riff(RBytes().Text("fmt ").Le(16, 4).Le(1, 2).bytes),
         "Invalid file contents. No format chunk found."},
        {"format size below 16",
         Riff(FormatChunk(1, 1, 44100, 16).replace(4, 4, std::string("\x08\0\0\0", 4)) + data),
         "Invalid file contents. Invalid format chunk length."},
        {"no channels", Riff(FormatChunk(1, 0, 44100, 16) + data),
         "Invalid file contents. Invalid channel count."},
        {"zero rate", Riff(FormatChunk(1, 1, 0, 16) + data), "Invalid file contents. Invalid sample rate."},
        {"no data length", Riff(FormatChunk(1, 1, 44100, 16) + "data\x01"),
         "Invalid file contents. No data chunk length found."},
        {"empty data", Riff(FormatChunk(1, 1, 44100, 16) + Chunk("data", "")),
         "Invalid file contents. Invalid data chunk length."},
        {"negative data", Riff(FormatChunk(1, 1, 44100, 16) + RBytes().Text("data").Le(0xFFFFFFF0u, 4).bytes),
         "Invalid file contents. Invalid data chunk length."},
        {"bad unknown length",
         Riff(FormatChunk(1, 1, 44100, 16) + RBytes().Text("junk").Le(0xFFFFFFFDu, 4).bytes),
         "Invalid file contents. Invalid unknown chunk length."},
        {"no unknown length", Riff(FormatChunk(1, 1, 44100, 16) + "junk\x01\x02"),
         "Invalid file contents. No unknown chunk length found."},
        {"data before format", Riff(data + FormatChunk(1, 1, 44100, 16)),
         "Invalid file contents. No format chunk found."},
        {"no data chunk", Riff(FormatChunk(1, 1, 44100, 16)), "Invalid file contents. No data chunk found."},
        {"nothing after header", Riff(""), "Invalid file contents. No format chunk found."},
        {"huge data chunk",
         Riff(FormatChunk(1, 2, 44100, 16) + RBytes().Text("data").Le(0x7FFFFFF0u, 4).Zeros(64).bytes),
         "Invalid file contents. Could not load WAV samples."},
        {"truncated data", Riff(FormatChunk(1, 1, 44100, 16) + RBytes().Text("data").Le(8, 4).Zeros(6).bytes),
         "Invalid file contents. Could not load WAV samples."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RSampleBuffer buffer;
        EXPECT_EQ(MessageOf([&] { LoadBytes(buffer, c.bytes); }), c.message);
    }
}

// An extensible format chunk names float data in its sub-format GUID.
TEST(RWavReaderTest, ExtensibleFormatTakesTheSampleFormatFromItsSubFormat)
{
    for (const uint16_t subFormat : {1, 3}) {
        SCOPED_TRACE(subFormat);
        // The 40 format bytes are 16 of the basic layout and an extension of 2 + 2 + 4 + 2 + 14 =
        // 24.
        std::string format = FormatChunk(0xFFFE, 1, 48000, 32, 40);
        RBytes extension;
        extension.Le(22, 2)
            .Le(32, 2)
            .Le(4, 4)
            .Le(subFormat, 2)
            .Raw(std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14));
        // The extension starts behind the 8-byte chunk head and the 16 basic bytes, at offset 24.
        // Replacing exactly 24 bytes keeps the chunk length valid.
        format.replace(8 + 16, 24, extension.bytes);
        const float value = 0.25f;
        std::string sample(reinterpret_cast<const char*>(&value), 4);
        RSampleBuffer buffer;
        LoadBytes(buffer, Riff(format + Chunk("data", sample)));
        ASSERT_EQ(buffer.GetLength(), 1);
        EXPECT_EQ(buffer.IsFloatFormat(), subFormat == 3);
        // The same four bytes are read in two ways: as a float they are 0.25, as an integer
        // 0x3E800000 = 1048576000, which scales to about 0.488. The wrong choice of format
        // therefore cannot pass.
        EXPECT_EQ(buffer.GetChannel(0)[0],
                  subFormat == 3 ? 0.25f : static_cast<float>(0x3E800000 * 4.656612875245797e-10));
    }
}

TEST(RWavReaderTest, UnknownChunksOfLengthMinusOneAndMinusTwoSkipNothing)
{
    // Read as signed these are -1 and -2. The reader must go on right behind the 8-byte chunk
    // head, where the data chunk begins; -3 is refused in the header error test.
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
        const std::string file = Riff(FormatChunk(1, 1, 8000, 16) + RBytes().Text("odd ").Le(size, 4).bytes +
                                      Chunk("data", Samples16({-32767})));
        RSampleBuffer buffer;
        LoadBytes(buffer, file);
        ASSERT_EQ(buffer.GetLength(), 1);
        EXPECT_EQ(buffer.GetChannel(0)[0], -1.0f);
    }
}

TEST(RWavReaderTest, FloatStereoIsSplitIntoItsChannels)
{
    RBytes samples;
    const int32_t frames = 1300;  // more than two pieces of 512 frames
    for (int32_t i = 0; i < frames; ++i) {
        // The left channel rises in small steps and the right one falls in whole numbers, so
        // swapped channels or a repeated piece would show. Frame 1299 lies in the last, partly
        // filled piece: 1300 = 2 * 512 + 276.
        float l = static_cast<float>(i) * 0.001f, r = -static_cast<float>(i);
        samples.Raw(std::string(reinterpret_cast<const char*>(&l), 4))
            .Raw(std::string(reinterpret_cast<const char*>(&r), 4));
    }
    RSampleBuffer buffer;
    LoadBytes(buffer, Riff(FormatChunk(3, 2, 96000, 32) + Chunk("data", samples.bytes)));
    ASSERT_EQ(buffer.GetLength(), frames);
    EXPECT_TRUE(buffer.IsFloatFormat());
    EXPECT_EQ(buffer.GetChannel(0)[1299], 1299.0f * 0.001f);
    EXPECT_EQ(buffer.GetChannel(1)[1299], -1299.0f);
    EXPECT_EQ(buffer.GetChannel(1)[1300], 0.0f);  // guard
}

TEST(RWavReaderTest, CustomChunksKeepTheOtherChunksAsTheyWere)
{
    RBytes smplNoLoop;
    // Nine 4-byte fields make the fixed part. The field at index 7 counts the loops: it is 0 here
    // and 1 in smplLoop, which therefore carries six more fields for its loop. GetSmplField and
    // GetLoopField count from 0 in their own part, so 60 is field 3 and the loop's 100 and 200 are
    // fields 2 and 3.
    smplNoLoop.Le(1, 4).Le(2, 4).Le(22675, 4).Le(60, 4).Le(0, 4).Le(0, 4).Le(0, 4).Le(0, 4).Le(0, 4);
    RBytes smplLoop;
    smplLoop.Le(0, 4).Le(0, 4).Le(22675, 4).Le(61, 4).Le(0, 4).Le(0, 4).Le(0, 4).Le(1, 4).Le(0, 4);
    smplLoop.Le(7, 4).Le(0, 4).Le(100, 4).Le(200, 4).Le(0, 4).Le(0, 4);
    // The size is given because the text contains a zero byte. Seven bytes are an odd length, so
    // this chunk needs a pad byte too.
    const std::string inst("\x3C\x02\x03\x00\x7F\x01\x7F", 7);
    const std::string common = FormatChunk(1, 1, 44100, 16) + Chunk("LIST", std::string(25, 'L'));
    const std::string data = Chunk("data", Samples16({1000, 2000}));

    RTest::RTestSandbox sandbox;
    {
        RSampleBuffer buffer;
        // The inst chunk stands behind the samples, so the scan for custom chunks has to go on
        // past the data chunk.
        buffer.LoadWAV(PathText(sandbox.WriteFile(
            "a.wav", Riff(common + Chunk("smpl", smplNoLoop.bytes) + data + Chunk("inst", inst)))));
        ASSERT_EQ(buffer.GetLength(), 2);
        const RCustomChunks* chunks = buffer.GetCustomChunks();
        ASSERT_NE(chunks, nullptr);
        // LIST, smpl and inst are kept; the format and data chunks are not counted.
        ASSERT_EQ(chunks->chunks.GetCount(), 3);
        const RBuffer& list = *chunks->chunks[0];
        // A kept chunk includes its 8-byte head and the pad byte: 8 + 25 + 1 = 34.
        EXPECT_EQ(list.GetSize(), 34);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.GetData()), 4), "LIST");
        EXPECT_EQ(list.GetData()[4], 26);  // the size rounded up to even
        EXPECT_TRUE(chunks->hasSmpl);
        EXPECT_FALSE(chunks->hasLoop);
        EXPECT_EQ(chunks->GetSmplField(3), 60u);
        EXPECT_TRUE(chunks->hasInst);
        EXPECT_EQ(chunks->inst[0], 0x3C);
        EXPECT_EQ(chunks->inst[6], 0x7F);
    }
    {
        RSampleBuffer buffer;
        buffer.LoadWAV(
            PathText(sandbox.WriteFile("b.wav", Riff(common + Chunk("smpl", smplLoop.bytes) + data))));
        const RCustomChunks* chunks = buffer.GetCustomChunks();
        ASSERT_NE(chunks, nullptr);
        EXPECT_TRUE(chunks->hasLoop);
        EXPECT_EQ(chunks->GetLoopField(0), 7u);
        EXPECT_EQ(chunks->GetLoopField(2), 100u);
        EXPECT_EQ(chunks->GetLoopField(3), 200u);
    }
    {
        // A 2 MB chunk ends the scan: chunks behind it are not kept, the samples load.
        RSampleBuffer buffer;
        buffer.LoadWAV(PathText(sandbox.WriteFile(
            "c.wav", Riff(common + Chunk("big ", std::string(2 << 20, 'b')) + Chunk("inst", inst) + data))));
        ASSERT_EQ(buffer.GetLength(), 2);
        EXPECT_EQ(buffer.GetChannel(0)[1], 2000.0f * 3.0518509e-05f);
        ASSERT_NE(buffer.GetCustomChunks(), nullptr);
        // Only LIST, which comes before the big chunk, is left; the big chunk itself is not kept
        // either.
        EXPECT_EQ(buffer.GetCustomChunks()->chunks.GetCount(), 1);
        EXPECT_FALSE(buffer.GetCustomChunks()->hasInst);
    }
}

}  // namespace
