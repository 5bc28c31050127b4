// Loading audio files by name: fixtures made at test time by sox, flac and lame (and by hand for
// the formats no tool writes), each checked sample by sample against the conversion constants of
// its reader; routing by extension and the fallback chain; damaged copies of every fixture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RAudioTestSupport.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using namespace RAudioTest;

namespace {

// Interleaved, 1000 frames of 2 channels are 2000 values, and value i * 2 + c belongs to frame i,
// channel c. The tool arguments and the COMM chunk spell out 2 channels on their own, so a change
// of kChannels has to be made there as well.
constexpr int32_t kFrames = 1000;
constexpr int32_t kChannels = 2;
constexpr int32_t kValues = kFrames * kChannels;

// Interleaved test values of one integer width: the extremes first, then pseudo-random ones.
std::vector<int64_t> IntegerValues(int32_t bits, uint32_t seed)
{
    const int64_t top = (int64_t{1} << (bits - 1)) - 1;
    std::vector<int64_t> values = {-top - 1, top, 0, -1, 1, top / 2, -(top / 2)};
    // A fixed seed makes the list repeatable: the tests that call IntegerValues(16, 2) themselves
    // get the same values as the 16-bit fixtures.
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> pick(-top - 1, top);
    while (values.size() < static_cast<size_t>(kValues))
        values.push_back(pick(random));
    return values;
}

std::string RawSigned(const std::vector<int64_t>& values, int32_t bytes)
{
    // The cast to unsigned keeps the two's complement bits and the low bytes are written: -32768
    // in 2 bytes becomes 00 80, -1 in 3 bytes FF FF FF. A value must fit the given width, or its
    // upper bits are lost.
    RBytes raw;
    for (int64_t v : values)
        raw.Le(static_cast<uint64_t>(v), bytes);
    return raw.bytes;
}

// Floats that pass unchanged through sox's 32-bit integer processing: k / 2^20.
std::vector<double> FloatValues()
{
    std::vector<double> values = {-1.0, 0.5, 0.0, -0.25};
    std::mt19937 random(7);
    // k runs from -1048576 to 1048575, so the results stay in [-1, 1). Such a k fits the 24
    // significant bits of a float, so each value is the same number as float and as double, and
    // the 32-bit and 64-bit files can share one expected list.
    std::uniform_int_distribution<int32_t> pick(-(1 << 20), (1 << 20) - 1);
    while (values.size() < static_cast<size_t>(kValues))
        values.push_back(pick(random) / 1048576.0);
    return values;
}

struct Fixture {
    std::string fileName;
    std::string bytes;
    std::vector<float> expected;  // interleaved
    int32_t bits;
    bool floatFormat;
    double sampleRate;
};

// Runs a tool that writes `out` inside the sandbox; fails the test when it does not.
std::string MakeWithTool(const RTest::RTestSandbox& sandbox, const std::vector<std::string>& argv,
                         const std::string& out)
{
    const RTest::RToolResult result = RTest::RunTool(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
    return RTest::ReadWholeFile(sandbox.Path(out));
}

// Only the input half of the command is built; the caller appends output options and the output
// path. Raw data has no header, so rate, channel count, encoding and width must be spelled out. -D
// turns off sox's dither, which could otherwise add noise and break the exact comparisons.
std::vector<std::string> SoxRaw(const RTest::RTestSandbox& sandbox, const char* encoding, int32_t bits)
{
    return {"sox",
            "-D",
            "-t",
            "raw",
            "-r",
            "44100",
            "-c",
            "2",
            "-e",
            encoding,
            "-b",
            std::to_string(bits),
            sandbox.Path("in.raw").string()};
}

// An "AIFC" file with "sowt" (little-endian) 16-bit samples; no tool here writes one.
std::string MakeSowt(const std::string& littleEndianSamples)
{
    // The header fields are big-endian even though the samples are not. This chunk holds 24 bytes
    // and SSND 8 + 4000, both even, so no pad byte is needed between chunks. The last two zero
    // bytes stand for an empty compression name.
    RBytes comm;
    comm.Be(2, 2).Be(kFrames, 4).Be(16, 2).Be(0x400EAC44, 4).Zeros(6).Text("sowt").Le(0, 2);
    RBytes ssnd;
    ssnd.Be(0, 4).Be(0, 4).Raw(littleEndianSamples);
    RBytes body;
    body.Text("AIFC").Text("FVER").Be(4, 4).Be(0xA2805140, 4);
    body.Text("COMM").Be(comm.bytes.size(), 4).Raw(comm.bytes);
    body.Text("SSND").Be(ssnd.bytes.size(), 4).Raw(ssnd.bytes);
    return RBytes().Text("FORM").Be(body.bytes.size(), 4).Raw(body.bytes).bytes;
}

std::string MakeRaf(const std::vector<int64_t>& interleaved, float scale)
{
    RBytes b;
    b.Text("RAF1").Zeros(32).Le(44100, 4).Le(kChannels, 4).Le(kFrames, 4);
    // Le takes an integer, so the float's bit pattern is copied over; a plain conversion would
    // turn 0.5 into 0.
    uint32_t scaleBits;
    std::memcpy(&scaleBits, &scale, 4);
    b.Le(scaleBits, 4).Zeros(8);
    // The samples lie channel after channel, the 1000 of the left before the 1000 of the right, so
    // the channel loop must stay the outer one. The index i * 2 + c picks them out of the
    // interleaved input.
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t i = 0; i < kFrames; ++i)
            b.Le(static_cast<uint64_t>(interleaved[static_cast<size_t>(i * kChannels + c)]), 4);
    return b.bytes;
}

// Builds the fixtures anew in the caller's sandbox and works out the expected floats from the
// input values, not from anything the loader returned. The sox and flac runs read the same in.raw,
// so the raw data has to be written right before the run that uses it.
std::vector<Fixture> MakeFixtures(const RTest::RTestSandbox& sandbox)
{
    std::vector<Fixture> fixtures;
    const std::string out = sandbox.Path("out").string();
    auto sox = [&](const char* inEncoding, int32_t inBits, const std::string& raw,
                   std::vector<std::string> outArgs, const char* outName) {
        // sox applies options to the file name that follows them: the input description comes
        // first with in.raw, then outArgs directly before the output path. The container follows
        // from the extension of outName.
        sandbox.WriteFile("in.raw", raw);
        std::vector<std::string> argv = SoxRaw(sandbox, inEncoding, inBits);
        argv.insert(argv.end(), outArgs.begin(), outArgs.end());
        argv.push_back(sandbox.Path(outName).string());
        return MakeWithTool(sandbox, argv, outName);
    };
    auto transform = [](const std::vector<int64_t>& values, const std::function<float(int64_t)>& f) {
        std::vector<float> result;
        for (int64_t v : values)
            result.push_back(f(v));
        return result;
    };

    // WAV, 8 bits unsigned: 127 is zero and the step is 1/127.
    {
        // Shifting the signed range -128..127 by 128 gives bytes 0..255. Byte 0 is expected as
        // -127 * 0.007874016 and byte 255 as 128 * 0.007874016, about 1.0079, so loaded 8-bit
        // audio can pass 1.
        std::vector<int64_t> u8 = IntegerValues(8, 1);
        for (int64_t& v : u8)
            v += 128;
        std::string raw;
        for (int64_t v : u8)
            raw.push_back(static_cast<char>(v));
        fixtures.push_back(
            {"u8.wav", sox("unsigned-integer", 8, raw, {}, "u8.wav"),
             transform(u8, [](int64_t b) { return static_cast<float>(b - 127) * 0.007874016f; }), 8, false,
             44100});
    }
    const std::vector<int64_t> s16 = IntegerValues(16, 2), s24 = IntegerValues(24, 3),
                               s32 = IntegerValues(32, 4);
    const auto k16 = [](int64_t s) { return static_cast<float>(s) * 3.0518509e-05f; };
    const auto k24 = [](int64_t s) { return static_cast<float>(s) * 1.1920929e-07f; };
    // An int32 has more bits than a float holds, so the product is formed in double and rounded
    // once at the end; converting s to float first would round twice and could change the last
    // bit.
    const auto k32 = [](int64_t s) {
        return static_cast<float>(static_cast<double>(s) * 4.656612875245797e-10);
    };
    fixtures.push_back({"s16.wav", sox("signed-integer", 16, RawSigned(s16, 2), {}, "s16.wav"),
                        transform(s16, k16), 16, false, 44100});
    fixtures.push_back({"s24.wav", sox("signed-integer", 24, RawSigned(s24, 3), {}, "s24.wav"),
                        transform(s24, k24), 24, false, 44100});
    fixtures.push_back({"s32.wav", sox("signed-integer", 32, RawSigned(s32, 4), {}, "s32.wav"),
                        transform(s32, k32), 32, false, 44100});
    {
        const std::vector<double> values = FloatValues();
        RBytes f32, f64;
        std::vector<float> expected;
        for (double v : values) {
            const float f = static_cast<float>(v);
            uint32_t fb;
            uint64_t db;
            std::memcpy(&fb, &f, 4);
            std::memcpy(&db, &v, 8);
            f32.Le(fb, 4);
            f64.Le(db, 8);
            expected.push_back(f);
        }
        fixtures.push_back(
            {"f32.wav", sox("floating-point", 32, f32.bytes, {"-e", "floating-point", "-b", "32"}, "f32.wav"),
             expected, 32, true, 44100});
        fixtures.push_back(
            {"f64.wav", sox("floating-point", 64, f64.bytes, {"-e", "floating-point", "-b", "64"}, "f64.wav"),
             expected, 64, true, 44100});
        // The samples are floats, yet the expected floatFormat is false: IsFloatFormat() has to
        // report false after this AIFF load, unlike after a WAV load of the same data.
        fixtures.push_back(
            {"f32.aifc",
             sox("floating-point", 32, f32.bytes, {"-e", "floating-point", "-b", "32"}, "f32.aifc"), expected,
             32, false, 44100});
    }
    fixtures.push_back({"s16.aiff", sox("signed-integer", 16, RawSigned(s16, 2), {}, "s16.aiff"),
                        transform(s16, k16), 16, false, 44100});
    fixtures.push_back({"s24.aif", sox("signed-integer", 24, RawSigned(s24, 3), {}, "s24.aif"),
                        transform(s24, k24), 24, false, 44100});
    fixtures.push_back({"s32.aiff", sox("signed-integer", 32, RawSigned(s32, 4), {}, "s32.aiff"),
                        transform(s32, k32), 32, false, 44100});
    fixtures.push_back({"sowt.aifc", MakeSowt(RawSigned(s16, 2)), transform(s16, k16), 16, false, 44100});
    {
        // The scale stored in the header multiplies the integer conversion: with 0.5, the largest
        // input 2147483647 comes out as 0.5. The product stays in double until the final cast.
        const double factor = 0.5 * (1.0 / 2147483647.0);
        fixtures.push_back({"take.raf", MakeRaf(s32, 0.5f),
                            transform(s32, [&](int64_t s) { return static_cast<float>(s * factor); }), 32,
                            true, 44100});
    }
    for (const int32_t bits : {16, 24}) {
        const std::vector<int64_t>& values = bits == 16 ? s16 : s24;
        sandbox.WriteFile("in.raw", RawSigned(values, bits / 8));
        const std::string name = "s" + std::to_string(bits) + ".flac";
        const std::string bytes =
            MakeWithTool(sandbox,
                         {"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                          "--channels=2", "--bps=" + std::to_string(bits), "--sample-rate=44100", "-o",
                          sandbox.Path(name).string(), sandbox.Path("in.raw").string()},
                         name);
        // FLAC samples are widened to 32 bits before conversion: 32767 * 65536 / 2147483647 is
        // about 0.99997, where the WAV rule gives 1. The two scales differ so that both widths
        // fill the same 32-bit range.
        const int64_t scale = bits == 16 ? 65536 : 256;
        fixtures.push_back({name, bytes,
                            transform(values,
                                      [&](int64_t s) {
                                          return static_cast<float>(static_cast<double>(s * scale) *
                                                                    (1.0 / 2147483647.0));
                                      }),
                            bits, true, 44100});
    }
    (void)out;
    return fixtures;
}

// GoogleTest builds a new object for each test, so each one has its own sandbox object and file
// names may repeat between tests. lame is asked for only in the test that needs it.
class RSampleBufferFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        R_REQUIRE_TOOL("sox");
        R_REQUIRE_TOOL("flac");
    }
    RTest::RTestSandbox sandbox;
};

TEST_F(RSampleBufferFilesTest, EveryFixtureLoadsWithItsReadersConstants)
{
    for (const Fixture& fixture : MakeFixtures(sandbox)) {
        SCOPED_TRACE(fixture.fileName);
        const RString path = PathText(sandbox.WriteFile("load/" + fixture.fileName, fixture.bytes));
        RSampleBuffer buffer;
        // Starts from true, so an expected false can only come from the reader.
        buffer.SetFloatFormat(true);
        ASSERT_NO_THROW(buffer.LoadFile(path));
        ASSERT_EQ(buffer.GetChannelCount(), kChannels);
        ASSERT_EQ(buffer.GetLength(), kFrames);
        EXPECT_EQ(buffer.sampleRate, fixture.sampleRate);
        EXPECT_EQ(buffer.bits, fixture.bits);
        if (fixture.fileName.find(".wav") != std::string::npos ||
            fixture.fileName.find(".aif") != std::string::npos) {
            EXPECT_EQ(buffer.IsFloatFormat(), fixture.floatFormat);
        }
        // Equality is exact, so a reader that multiplies or rounds in another order can fail here
        // by a single bit.
        for (int32_t i = 0; i < kFrames; ++i)
            for (int32_t c = 0; c < kChannels; ++c)
                ASSERT_EQ(buffer.GetChannel(c)[i], fixture.expected[static_cast<size_t>(i * kChannels + c)])
                    << "frame " << i << " channel " << c;
    }
}

// MakeSowt is written by hand, so a mistake in it could match the same mistake in the reader. sox
// decodes the file to raw little-endian samples on standard output, and those must equal the bytes
// that went in. The values are those of the sowt.aifc fixture.
TEST_F(RSampleBufferFilesTest, HandMadeSowtFixtureIsWhatSoxReads)
{
    const std::vector<int64_t> s16 = IntegerValues(16, 2);
    sandbox.WriteFile("check.aifc", MakeSowt(RawSigned(s16, 2)));
    const RTest::RToolResult result = RTest::RunTool({"sox", sandbox.Path("check.aifc").string(), "-t", "raw",
                                                      "-e", "signed-integer", "-b", "16", "-L", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, RawSigned(s16, 2));
}

// Truncated and byte-flipped copies of every fixture: each load raises an RException or
// succeeds with a consistent buffer; none crashes, overruns (run under ASan) or hangs.
TEST_F(RSampleBufferFilesTest, DamagedFixturesFailCleanly)
{
    std::mt19937 random(20261217);
    for (const Fixture& fixture : MakeFixtures(sandbox)) {
        SCOPED_TRACE(fixture.fileName + " (seed 20261217)");
        std::vector<std::string> damaged;
        const size_t size = fixture.bytes.size();
        // Headers are cut most densely: lengths 0 to 160 one by one, the empty file included, then
        // 257, 354 and so on in steps of 97.
        for (size_t cut = 0; cut < size; cut += cut < 160 ? 1 : 97)
            damaged.push_back(fixture.bytes.substr(0, cut));
        // The same pattern with a step of 61 past offset 160. Odd offsets have their eight bits
        // inverted, even ones only the top bit, which can turn a small size field into a huge or
        // negative one.
        for (size_t at = 0; at < size; at += at < 160 ? 1 : 61) {
            std::string flipped = fixture.bytes;
            flipped[at] = static_cast<char>(flipped[at] ^ (at % 2 ? 0xFF : 0x80));
            damaged.push_back(flipped);
        }
        for (int32_t k = 0; k < 40; ++k) {
            std::string noisy = fixture.bytes;
            for (int32_t j = 0; j < 4; ++j)
                noisy[random() % size] = static_cast<char>(random());
            damaged.push_back(noisy);
        }
        const std::string extension = fixture.fileName.substr(fixture.fileName.rfind('.'));
        int32_t index = 0;
        for (const std::string& bytes : damaged) {
            // Half of them by their own extension, half through the fallback chain.
            const std::string name = "damaged" + std::string(index % 2 ? ".bin" : extension);
            // An even index uses the fixture's extension, an odd one .bin: the empty copy goes to
            // its own reader, the 1-byte copy to the fallback chain. The two names are overwritten
            // again and again, so each load must follow its own write.
            const RString path = PathText(sandbox.WriteFile(name, bytes));
            RSampleBuffer buffer;
            try {
                buffer.LoadFile(path);
                // Reached only when the load succeeded. Reading the last sample of each channel
                // lets AddressSanitizer catch a channel shorter than GetLength() claims; a length
                // of 0 is skipped because the index would be -1.
                ASSERT_GE(buffer.GetChannelCount(), 0);
                ASSERT_LE(buffer.GetChannelCount(), 65535);
                for (int32_t c = 0; c < buffer.GetChannelCount(); ++c)
                    if (buffer.GetLength() > 0)
                        (void)buffer.GetChannel(c)[buffer.GetLength() - 1];
            } catch (const RException&) {
            }
            ++index;
        }
    }
}

TEST_F(RSampleBufferFilesTest, ExtensionsPickTheReaderWithoutRegardToCase)
{
    const std::vector<Fixture> fixtures = MakeFixtures(sandbox);
    auto bytesOf = [&](const std::string& name) {
        for (const Fixture& f : fixtures)
            if (f.fileName == name)
                return f.bytes;
        return std::string();
    };
    // The mixed-case names show that case is ignored; noext, my.folder/noext and x.bin leave the
    // choice to the fallback chain. The dot in my.folder belongs to the directory and must not be
    // taken for an extension.
    const struct {
        const char* name;
        const char* source;
    } kNames[] = {{"TAKE.WAV", "s16.wav"},   {"take.Wav", "s16.wav"},   {"loop.aiff", "s16.aiff"},
                  {"loop.AIFC", "s16.aiff"}, {"loop.aifx", "s16.aiff"}, {"x.RAF", "take.raf"},
                  {"x.Flac", "s16.flac"},    {"noext", "s16.flac"},     {"my.folder/noext", "s16.aiff"},
                  {"x.bin", "take.raf"}};
    for (const auto& n : kNames) {
        SCOPED_TRACE(n.name);
        RSampleBuffer buffer;
        ASSERT_NO_THROW(buffer.LoadFile(PathText(sandbox.WriteFile(n.name, bytesOf(n.source)))));
        EXPECT_EQ(buffer.GetLength(), kFrames);
    }

    // A damaged WAV: its own reader's message by its extension, the unknown-format message
    // through the fallback chain.
    const std::string damaged = bytesOf("s16.wav").substr(0, 30);
    RSampleBuffer buffer;
    EXPECT_EQ(MessageOf([&] { buffer.LoadFile(PathText(sandbox.WriteFile("sound.wav", damaged))); }),
              "Invalid file contents. No format chunk found.");
    const std::string bin = sandbox.WriteFile("sound.bin", damaged).string();
    EXPECT_EQ(MessageOf([&] { buffer.LoadFile(RString(bin.c_str())); }), "Unknown audio format " + bin + ".");
    // A WAV under an AIFF name is the AIFF reader's to refuse.
    EXPECT_EQ(
        MessageOf([&] { buffer.LoadFile(PathText(sandbox.WriteFile("wrong.aiff", bytesOf("s16.wav")))); }),
        "Invalid file contents. The stream is not an AIFF standard file.");
    const std::string missing = sandbox.Path("missing.bin").string();
    EXPECT_EQ(MessageOf([&] { buffer.LoadFile(RString(missing.c_str())); }),
              "Unknown audio format " + missing + ".");
    EXPECT_NE(MessageOf([&] { buffer.LoadFile(PathText(sandbox.Path("missing.wav"))); }), "(no exception)");
}

TEST_F(RSampleBufferFilesTest, FlacWithoutFramesIsEmptyOnlyThroughTheFallbackChain)
{
    // Zero bytes of raw input make a FLAC file with stream information and no audio. Under its own
    // extension it loads with 1 channel and length 0, while the same bytes as x.bin raise an
    // error.
    sandbox.WriteFile("empty.raw", "");
    const RTest::RToolResult made =
        RTest::RunTool({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                        "--channels=1", "--bps=16", "--sample-rate=44100", "-o",
                        sandbox.Path("x.flac").string(), sandbox.Path("empty.raw").string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const std::string bytes = RTest::ReadWholeFile(sandbox.Path("x.flac"));
    RSampleBuffer buffer;
    ASSERT_NO_THROW(buffer.LoadFile(PathText(sandbox.Path("x.flac"))));
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.GetChannelCount(), 1);
    EXPECT_EQ(MessageOf([&] { buffer.LoadFile(PathText(sandbox.WriteFile("x.bin", bytes))); }),
              "Empty audio file.");
}

TEST_F(RSampleBufferFilesTest, FlacStreamInformationOutsideTheAcceptedRangesFails)
{
    struct Case {
        int32_t channels;
        int32_t rate;
        int32_t bits;
        bool loads;
    };
    // The rates 11000 and 10999 pin the lower limit between them. The refused cases use channel
    // counts and a width that load in other tests, so the rate alone decides.
    const Case kCases[] = {
        {3, 96000, 24, true}, {8, 11000, 16, true}, {1, 8000, 16, false}, {2, 10999, 16, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        sandbox.WriteFile("in.raw", std::string(static_cast<size_t>(c.channels * c.bits / 8 * 100), '\x11'));
        const RTest::RToolResult made =
            RTest::RunTool({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                            "--channels=" + std::to_string(c.channels), "--bps=" + std::to_string(c.bits),
                            "--sample-rate=" + std::to_string(c.rate), "-o", sandbox.Path("c.flac").string(),
                            sandbox.Path("in.raw").string()});
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        RSampleBuffer buffer;
        const std::string message = MessageOf([&] { buffer.LoadFile(PathText(sandbox.Path("c.flac"))); });
        if (c.loads) {
            EXPECT_EQ(message, "(no exception)");
            EXPECT_EQ(buffer.GetChannelCount(), c.channels);
            EXPECT_EQ(buffer.GetLength(), 100);
            EXPECT_EQ(buffer.sampleRate, c.rate);
        } else
            EXPECT_EQ(message, "Could not load FLAC file.");
    }
}

// A FLAC stream cut short or with a damaged frame decodes without a library failure; the
// sample count and MD5 signature of its stream information show that audio is missing.
TEST_F(RSampleBufferFilesTest, FlacWithMissingAudioFails)
{
    const std::vector<int64_t> s16 = IntegerValues(16, 2);
    sandbox.WriteFile("in.raw", RawSigned(s16, 2));
    // Blocks of 256 split the 1000 frames into 256, 256, 256 and 232, so a cut or a broken block
    // near the end leaves earlier ones that still decode.
    ASSERT_EQ(RTest::RunTool({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                              "--channels=2", "--bps=16", "--sample-rate=44100", "--blocksize=256", "-o",
                              sandbox.Path("whole.flac").string(), sandbox.Path("in.raw").string()})
                  .exitCode,
              0);
    const std::string whole = RTest::ReadWholeFile(sandbox.Path("whole.flac"));
    std::string damaged = whole;
    damaged[damaged.size() - 200] ^= 0x10;  // inside the last frames, past the padding block
    for (const std::string& bytes : {whole.substr(0, whole.size() * 3 / 4), damaged}) {
        RSampleBuffer buffer;
        EXPECT_EQ(MessageOf([&] { buffer.LoadFile(PathText(sandbox.WriteFile("cut.flac", bytes))); }),
                  "Could not load FLAC file.");
    }
}

TEST_F(RSampleBufferFilesTest, FlacSampleLimitLoadsThePrefix)
{
    const std::vector<int64_t> s16 = IntegerValues(16, 2);
    sandbox.WriteFile("in.raw", RawSigned(s16, 2));
    ASSERT_EQ(RTest::RunTool({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                              "--channels=2", "--bps=16", "--sample-rate=44100", "--blocksize=256", "-o",
                              sandbox.Path("l.flac").string(), sandbox.Path("in.raw").string()})
                  .exitCode,
              0);
    RSampleBuffer buffer;
    // The limit counts frames, not single values, and 300 falls 44 frames into the second block of
    // 256. Stopping early on request must not be treated as missing audio.
    buffer.LoadFLACFile(PathText(sandbox.Path("l.flac")), 300);
    ASSERT_EQ(buffer.GetLength(), 300);
    EXPECT_EQ(buffer.GetChannel(1)[299],
              static_cast<float>(static_cast<double>(s16[599] * 65536) * (1.0 / 2147483647.0)));
}

TEST_F(RSampleBufferFilesTest, Mp3DecodesThroughLibmadAndClampsAtFullScale)
{
    R_REQUIRE_TOOL("lame");
    // A 441 Hz sine at half scale, and a full-scale square whose decoded overshoot is clamped.
    for (const bool square : {false, true}) {
        SCOPED_TRACE(square ? "square" : "sine");
        // -6.0206 dB is a factor of 0.5, and one second at 44100 Hz gives 44100 frames. A period
        // of 441 Hz is exactly 100 samples.
        const RTest::RToolResult wav = RTest::RunTool(
            {"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", sandbox.Path("m.wav").string(), "synth",
             "1", square ? "square" : "sine", "441", "gain", square ? "0" : "-6.0206"});
        ASSERT_EQ(wav.exitCode, 0) << wav.errors;
        const RTest::RToolResult mp3 = RTest::RunTool(
            {"lame", "--quiet", "-b", "192", sandbox.Path("m.wav").string(), sandbox.Path("m.mp3").string()});
        ASSERT_EQ(mp3.exitCode, 0) << mp3.errors;
        const std::string bytes = RTest::ReadWholeFile(sandbox.Path("m.mp3"));
        // lame's own decoder is the oracle for the level: the encoder changes it a little.
        const RTest::RToolResult decoded = RTest::RunTool(
            {"lame", "--quiet", "--decode", sandbox.Path("m.mp3").string(), sandbox.Path("d.wav").string()});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
        RSampleBuffer reference;
        reference.LoadWAV(PathText(sandbox.Path("d.wav")));
        auto rmsOf = [](const RSampleBuffer& b) {
            double sum = 0;
            for (int32_t i = 4410; i < 39690; ++i)  // away from the encoder's delay and padding
                sum += static_cast<double>(b.GetChannel(0)[i]) * b.GetChannel(0)[i];
            return std::sqrt(sum / (39690 - 4410));
        };
        const double referenceRms = rmsOf(reference);
        for (const char* name : {"m.mp3", "clip.mpg", "clip.MPEG"}) {
            SCOPED_TRACE(name);
            RSampleBuffer buffer;
            ASSERT_NO_THROW(buffer.LoadFile(PathText(sandbox.WriteFile(name, bytes))));
            ASSERT_EQ(buffer.GetChannelCount(), 2);
            EXPECT_EQ(buffer.sampleRate, 44100.0);
            // An MP3 holds frames of 1152 samples and the encoder adds delay and padding, so the
            // length is bounded, from 44100 to 48708, and not fixed.
            EXPECT_GE(buffer.GetLength(), 44100);
            EXPECT_LE(buffer.GetLength(), 44100 + 4 * 1152);
            float largest = 0;
            for (int32_t i = 0; i < buffer.GetLength(); ++i)
                largest = std::max(largest, std::fabs(buffer.GetChannel(1)[i]));
            // Exactly 1 proves two things: the decoded wave reaches full scale, and no overshoot
            // gets past the clamp.
            if (square)
                EXPECT_EQ(largest, 1.0f);
            else {
                EXPECT_NEAR(rmsOf(buffer), referenceRms, 0.002);
                EXPECT_NEAR(largest, 0.5f, 0.03f);
                // Sample by sample against lame's decoder, which drops the encoder delay that
                // libmad keeps: find the offset, then the two decoders agree closely.
                int32_t offset = -1;
                double best = 1e300;
                // Offsets 0 to 3999 are tried on 400 samples; the largest index, 3399 + 3999 =
                // 7398, is far inside the minimum length of 44100. The sine repeats after 100
                // samples, so several offsets fit almost equally well, and the smallest error
                // decides.
                for (int32_t o = 0; o < 4000; ++o) {
                    double error = 0;
                    for (int32_t i = 3000; i < 3400; ++i)
                        error += std::fabs(buffer.GetChannel(0)[i + o] - reference.GetChannel(0)[i]);
                    if (error < best)
                        best = error, offset = o;
                }
                // With an offset of at most 3999 the largest index is 39999 + 3999 = 43998, still
                // below the 44100 frames required above. Raising either limit would need a new
                // look at that sum.
                double worst = 0;
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 2000; i < 40000; ++i)
                        worst =
                            std::max(worst, std::fabs(static_cast<double>(buffer.GetChannel(c)[i + offset]) -
                                                      reference.GetChannel(c)[i]));
                EXPECT_LT(worst, 2e-4) << "offset " << offset;
            }
        }
        RSampleBuffer buffer;
        // rfind with position 0 tests for a prefix, since the rest of the message holds the path.
        // Unlike under .mpg, the MP3 data is not recognised under .dat.
        EXPECT_EQ(MessageOf([&] {
                      buffer.LoadFile(PathText(sandbox.WriteFile("clip.dat", bytes)));
                  }).rfind("Unknown audio format ", 0),
                  0u);
    }
}

TEST_F(RSampleBufferFilesTest, Mp3WithoutFramesGivesAnEmptyBuffer)
{
    RSampleBuffer buffer;
    // A size set beforehand shows that the load replaces the old contents with an empty buffer
    // rather than leaving them.
    buffer.SetSize(1, 10);
    // An MPEG audio frame starts with a byte of FF, which these 5000 equal bytes do not contain,
    // so no frame can be found.
    ASSERT_NO_THROW(buffer.LoadFile(PathText(sandbox.WriteFile("noise.mp3", std::string(5000, '\x5A')))));
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.GetChannelCount(), 0);
    // Through the fallback chain the MP3 reader accepts it, and the empty result is refused.
    EXPECT_EQ(MessageOf([&] {
                  buffer.LoadFile(PathText(sandbox.WriteFile("noise.mpg", std::string(5000, '\x5A'))));
              }),
              "Empty audio file.");
}

}  // namespace
