// The FLAC writer checked by the flac tool, and the decoder's scaling of what it reads back.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RAudioTestSupport.h"
#include "io/RMemoryStream.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using namespace RAudioTest;

namespace {

// Frame counts in the order RecordPiece receives them. The vector sits at namespace scope so that
// a free function can reach it, and it is shared by every save made while the observer is set. It
// has to be cleared before each observed save, or the counts of the previous case stay in front.
std::vector<int32_t> pieces;

void RecordPiece(int32_t frames)
{
    pieces.push_back(frames);
}

// Copies the stream by pointer and size, so zero bytes inside the FLAC data survive and the string
// outlives the local stream. An exception from SaveFLAC passes straight through, which the test of
// refused formats relies on.
std::string SaveToBytes(RSampleBuffer& buffer)
{
    RMemoryStream stream;
    buffer.SaveFLAC(stream);
    return std::string(reinterpret_cast<const char*>(stream.GetData()),
                       static_cast<size_t>(stream.GetSize()));
}

// The test signal: full scale at both ends, then a slow sine, in every channel with its own phase.
void FillSignal(RSampleBuffer& buffer)
{
    // The channel number is added to the phase, so swapped or merged channels give wrong samples.
    // The buffer needs at least two samples per channel, because indexes 0 and 1 are written
    // without a check.
    for (int32_t c = 0; c < buffer.GetChannelCount(); ++c) {
        float* s = buffer.GetChannel(c);
        for (int32_t i = 0; i < buffer.GetLength(); ++i)
            s[i] = 0.9f * std::sin(0.013f * static_cast<float>(i) + static_cast<float>(c));
        // Overwrites the start of the sine, whose peak is 0.9, so that both extremes of the
        // scaling are exercised.
        s[0] = 1.0f;
        s[1] = -1.0f;
    }
}

// One buffer format and the depth its FLAC stream should have. The two depths differ where the
// writer changes them: 8 bits are written as 16 and 32 bits as 24.
struct SaveCase {
    int32_t bits;
    int32_t channels;
    int32_t outputBits;
};

TEST(RFlacCodecTest, SavedStreamsPassTheFlacToolAndDecodeToTheScaledIntegers)
{
    R_REQUIRE_TOOL("flac");
    RTest::RTestSandbox sandbox;
    // Three channels do not divide 4096, so that case also covers a piece size that is rounded
    // down.
    const SaveCase kCases[] = {{16, 2, 16}, {8, 1, 16}, {32, 2, 24}, {24, 3, 24}};
    for (const SaveCase& c : kCases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + ", channels " + std::to_string(c.channels));
        RSampleBuffer buffer;
        buffer.SetSize(c.channels, 10000);
        buffer.sampleRate = 44099.6;  // written rounded
        buffer.bits = c.bits;
        FillSignal(buffer);
        pieces.clear();
        // The observer is set just for this one save and taken off right after it, so that later
        // saves do not add to pieces.
        RSampleBuffer::SetFlacPieceObserverForTesting(RecordPiece);
        const std::string bytes = SaveToBytes(buffer);
        RSampleBuffer::SetFlacPieceObserverForTesting(nullptr);

        // The encoder gets 4096 values per piece: 4096 / channels frames, the rest last.
        const int32_t piece = 4096 / c.channels;
        // Two channels give 2048 frames per piece: four full pieces make 8192 and the last holds
        // 1808. Three channels give 1365 frames: seven pieces make 9555 and the last holds 445.
        std::vector<int32_t> expectedPieces;
        for (int32_t done = 0; done < 10000; done += piece)
            expectedPieces.push_back(std::min(piece, 10000 - done));
        EXPECT_EQ(pieces, expectedPieces);

        sandbox.WriteFile("s.flac", bytes);
        const RTest::RToolResult test = RTest::RunTool({"flac", "-t", "-s", sandbox.Path("s.flac").string()});
        EXPECT_EQ(test.exitCode, 0) << test.errors;
        // Decodes to headerless, interleaved, signed little-endian integers on standard output,
        // the layout that the index arithmetic below assumes.
        const RTest::RToolResult decoded =
            RTest::RunTool({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little",
                            "--sign=signed", "-c", "-o", "-", sandbox.Path("s.flac").string()});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
        const int32_t width = c.outputBits / 8;
        ASSERT_EQ(decoded.output.size(), static_cast<size_t>(10000 * c.channels * width));
        // The tool check at the top names just flac, so the metaflac answer is compared only when
        // that program ran successfully.
        const RTest::RToolResult info = RTest::RunTool({"metaflac", "--show-sample-rate", "--show-bps",
                                                        "--show-channels", sandbox.Path("s.flac").string()});
        if (info.exitCode == 0) {
            EXPECT_EQ(info.output,
                      "44100\n" + std::to_string(c.outputBits) + "\n" + std::to_string(c.channels) + "\n");
        }
        for (int32_t i = 0; i < 10000; ++i)
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                // Samples are interleaved, so channel ch of frame i starts (i * channels + ch) *
                // width bytes in.
                const auto* p =
                    reinterpret_cast<const uint8_t*>(decoded.output.data()) + (i * c.channels + ch) * width;
                int32_t value = p[0] | (p[1] << 8) | (width == 3 ? (p[2] << 16) : 0);
                const int32_t sign = 1 << (c.outputBits - 1);
                // Extends the sign from the top bit of the sample to 32 bits. The 16-bit pattern
                // 0x8003 becomes 3 after the exclusive or, and 3 - 32768 gives -32765, the integer
                // written for a sample of -1.
                value = (value ^ sign) - sign;
                const float sample = buffer.GetChannel(ch)[i];
                // The casts cut towards zero, and the comparison is exact, so the precision
                // matters as well as the factor: the 16-bit product is taken in float, the 24-bit
                // one in double. A sample of 1 gives 32765 or 8388605, a little below the largest
                // integer of the depth.
                const int32_t expected = c.outputBits == 16
                                             ? static_cast<int32_t>(sample * 32765.0f)
                                             : static_cast<int32_t>(static_cast<double>(sample) * 8388605.0);
                ASSERT_EQ(value, expected) << "frame " << i << " channel " << ch;
            }

        // Read back: integers left-justified to 32 bits over 2^31 - 1.
        RSampleBuffer loaded;
        WithStream(bytes, [&](RMemoryStream& s) { loaded.LoadFLAC(s, 2147483647); });
        ASSERT_EQ(loaded.GetLength(), 10000);
        EXPECT_EQ(loaded.bits, c.outputBits);
        EXPECT_EQ(loaded.sampleRate, 44100.0);
        // Moves the integer to the top of 32 bits: 2^16 for 16-bit samples, 2^8 for 24-bit ones.
        // Full scale therefore returns slightly below 1: 32765 x 65536 / (2^31 - 1) is about
        // 0.99991.
        const double shift = c.outputBits == 16 ? 65536.0 : 256.0;
        EXPECT_EQ(loaded.GetChannel(0)[0], static_cast<float>((c.outputBits == 16 ? 32765.0 : 8388605.0) *
                                                              shift * (1.0 / 2147483647.0)));
    }
}

TEST(RFlacCodecTest, DecoderScaleConstants)
{
    // A 16-bit 16384 is 16384 x 2^16 / (2^31 - 1); a 24-bit -8388608 is -2^31 / (2^31 - 1).
    EXPECT_EQ(static_cast<float>(16384.0 * 65536.0 * (1.0 / 2147483647.0)), 0.50000000023f);
    RSampleBuffer buffer;
    buffer.SetSize(1, 2);
    buffer.bits = 24;
    // Saved as -8388605, so it loads as about -0.99999964 rather than -1.
    buffer.GetChannel(0)[0] = -1.0f;
    buffer.GetChannel(0)[1] = 0.5f;
    const std::string bytes = SaveToBytes(buffer);
    RSampleBuffer loaded;
    WithStream(bytes, [&](RMemoryStream& s) { loaded.LoadFLAC(s, 2147483647); });
    ASSERT_EQ(loaded.GetLength(), 2);
    EXPECT_EQ(loaded.GetChannel(0)[0], static_cast<float>(-8388605.0 * 256.0 / 2147483647.0));
}

// Streams of depths other than 8, 16 and 24 bits, made by the flac tool from an extensible WAV
// whose valid bits give the depth, load scaled to full scale of their own depth.
TEST(RFlacCodecTest, EveryDepthLoadsScaledToItsFullScale)
{
    R_REQUIRE_TOOL("flac");
    // The container is the whole-byte sample size in the WAV file: 12-bit samples travel in 16
    // bits, 20-bit samples in 24.
    const struct {
        int32_t bits;
        int32_t container;
    } kDepths[] = {{12, 16}, {16, 16}, {20, 24}, {32, 32}};
    for (const auto& depth : kDepths) {
        SCOPED_TRACE("bits " + std::to_string(depth.bits));
        // For 12 bits top is 2047, and the values are 2047, -2048, 1, -1, 682 and 0. The shift is
        // done in 64 bits because the 32-bit case needs 2^31.
        const int64_t top = (int64_t{1} << (depth.bits - 1)) - 1;
        const std::vector<int64_t> values = {top, -top - 1, 1, -1, top / 3, 0};
        const int32_t width = depth.container / 8;
        // Valid bits sit at the top of the container with zeros below: a 12-bit 2047 is shifted by
        // 4 and stored as 0x7FF0. The cast to unsigned comes before the shift so that negative
        // values wrap, and Le then keeps just the low bytes.
        RBytes data;
        for (int64_t v : values)
            data.Le(static_cast<uint64_t>(v) << (depth.container - depth.bits), width);
        RBytes format;
        format.Le(0xFFFE, 2).Le(1, 2).Le(44100, 4).Le(44100u * width, 4).Le(width, 2).Le(depth.container, 2);
        // The extension is 22 bytes long: 2 for the valid bits, 4 for the speaker mask and 16 for
        // the subformat.
        format.Le(22, 2).Le(depth.bits, 2).Le(4, 4);  // valid bits, front-centre speaker
        format.Le(1, 4).Le(0x00100000, 4).Le(0xAA000080, 4).Le(0x719B3800, 4);  // the PCM subformat
        const std::string wav = Riff(Chunk("fmt ", format.bytes) + Chunk("data", data.bytes));

        const RTest::RToolResult encoded = RTest::RunTool({"flac", "-s", "-c", "-"}, wav);
        ASSERT_EQ(encoded.exitCode, 0) << encoded.errors;
        RSampleBuffer loaded;
        WithStream(encoded.output, [&](RMemoryStream& s) { loaded.LoadFLAC(s, 2147483647); });
        EXPECT_EQ(loaded.bits, depth.bits);
        ASSERT_EQ(loaded.GetLength(), static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            const double leftJustified = static_cast<double>(values[i]) * std::ldexp(1.0, 32 - depth.bits);
            EXPECT_EQ(loaded.GetChannel(0)[i], static_cast<float>(leftJustified * (1.0 / 2147483647.0)))
                << "sample " << values[i];
        }
        // The largest integer falls short of full scale by one step, about 0.0005 at 12 bits,
        // which sets the wide tolerance. The smallest is -2^31 once left-justified at every depth,
        // so the next line can be much stricter.
        EXPECT_NEAR(loaded.GetChannel(0)[0], 1.0, 1e-3);
        EXPECT_NEAR(loaded.GetChannel(0)[1], -1.0, 1e-6);
        if (depth.bits == 20) {
            EXPECT_NEAR(loaded.GetChannel(0)[0], 0.99999809, 1e-8);
        }
    }
}

// What SaveFLAC wrote, loaded and taken to the writer's levels, saves to the same bytes and loads
// to the same levels again: every 16-bit integer and a comb through the 24-bit ones, full scale
// at both ends. Each level is within 1.5 float steps of the integer that the flac tool decodes,
// over the writer's scale. Other depths keep the reader's levels.
TEST(RFlacCodecTest, WriterLevelsSaveAndLoadBitForBit)
{
    R_REQUIRE_TOOL("flac");
    RTest::RTestSandbox sandbox;
    for (const int32_t bits : {16, 24}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        const int32_t top = bits == 16 ? 32765 : 8388605;
        // Every 16-bit integer is tried, 65531 of them. Steps of 97 keep the 24-bit sweep to
        // 172961 values.
        const int32_t stride = bits == 16 ? 1 : 97;
        std::vector<float> values;
        for (int64_t k = -top; k <= top; k += stride)
            values.push_back(static_cast<float>(static_cast<double>(k) / top));
        // The 24-bit comb stops 90 below top, so positive full scale has to be added by hand.
        values.push_back(1.0f);
        RSampleBuffer buffer;
        buffer.SetSize(1, static_cast<int32_t>(values.size()));
        buffer.bits = bits;
        std::copy(values.begin(), values.end(), buffer.GetChannel(0));
        const std::string bytes = SaveToBytes(buffer);

        RSampleBuffer first;
        WithStream(bytes, [&](RMemoryStream& s) { first.LoadFLAC(s, 2147483647); });
        // Must follow the load: it takes the reader's levels, over 2^31 - 1, to the writer's, over
        // top. Without it full scale would stay just below 1 and the save would cut to a lower
        // integer.
        first.ToWriterLevels();
        ASSERT_EQ(first.GetLength(), buffer.GetLength());
        EXPECT_EQ(SaveToBytes(first), bytes);
        RSampleBuffer again;
        WithStream(SaveToBytes(first), [&](RMemoryStream& s) { again.LoadFLAC(s, 2147483647); });
        again.ToWriterLevels();
        for (int32_t i = 0; i < first.GetLength(); ++i)
            ASSERT_EQ(again.GetChannel(0)[i], first.GetChannel(0)[i]) << "sample " << i;

        sandbox.WriteFile("w.flac", bytes);
        const RTest::RToolResult decoded =
            RTest::RunTool({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little",
                            "--sign=signed", "-c", "-o", "-", sandbox.Path("w.flac").string()});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
        const int32_t width = bits / 8;
        ASSERT_EQ(decoded.output.size(), values.size() * width);
        for (int32_t i = 0; i < first.GetLength(); ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(decoded.output.data()) + i * width;
            int32_t k = p[0] | (p[1] << 8) | (width == 3 ? (p[2] << 16) : 0);
            k = (k ^ (1 << (bits - 1))) - (1 << (bits - 1));
            const double level = static_cast<double>(k) / top;
            // The tolerance is relative: a float step is at most about 1.19e-7 of the value, and
            // 1.5 steps are about 1.8e-7. For integer 0 it is zero, so silence has to load as
            // exactly 0.
            ASSERT_NEAR(first.GetChannel(0)[i], level, 1.8e-7 * std::fabs(level)) << "integer " << k;
        }
        EXPECT_EQ(first.GetChannel(0)[first.GetLength() - 1], 1.0f);
        EXPECT_EQ(first.GetChannel(0)[0], -1.0f);
    }
    // The bits field keeps its constructed value here, and the level must come back unchanged.
    RSampleBuffer floats;
    floats.SetSize(1, 1);
    floats.GetChannel(0)[0] = 0.3f;
    floats.ToWriterLevels();
    EXPECT_EQ(floats.GetChannel(0)[0], 0.3f);
}

TEST(RFlacCodecTest, EncoderRefusesWhatFlacCannotHold)
{
    const struct {
        const char* what;
        int32_t channels;
        double rate;
        const char* message;
    } kCases[] = {
        {"no channels", 0, 44100.0,
         "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS"},
        {"nine channels", 9, 44100.0,
         "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS"},
        {"no rate", 1, 0.0,
         "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE"},
        {"negative rate", 1, -5.0,
         "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        RSampleBuffer buffer;
        // With no channels SetSize is skipped, so the buffer goes to the encoder as constructed.
        if (c.channels > 0)
            buffer.SetSize(c.channels, 16);
        buffer.sampleRate = c.rate;
        // The exception leaves SaveToBytes before it returns any bytes, so the message is the
        // whole result. FLAC holds one to eight channels, which is why nine is the first count
        // refused above.
        EXPECT_EQ(MessageOf([&] { SaveToBytes(buffer); }), c.message);
    }
}

TEST(RFlacCodecTest, DecoderRefusesWhatIsNotFlac)
{
    // A run of one repeated byte never contains the "fLaC" marker that opens a stream.
    const std::string notFlac(4096, '\x33');
    RSampleBuffer buffer;
    EXPECT_EQ(
        MessageOf([&] { WithStream(notFlac, [&](RMemoryStream& s) { buffer.LoadFLAC(s, 2147483647); }); }),
        "Could not load FLAC file.");
    EXPECT_EQ(MessageOf([&] { WithStream("", [&](RMemoryStream& s) { buffer.LoadFLAC(s, 2147483647); }); }),
              "Could not load FLAC file.");
    // Neither failed load, of wrong data or of an empty stream, leaves samples in the buffer.
    EXPECT_EQ(buffer.GetLength(), 0);
}

}  // namespace
