/*
 * Checks how a curve of 1024 floats is kept as the value of an XML element and how it is read from
 * a stream. StoreAnalysisCurve works both ways: an RStorer holding 1 writes the array into the
 * element, one holding 0 fills the array from it. Python's struct supplies the expected bytes and
 * numpy's interp the expected result for other lengths, while the last two tests cover values of
 * odd size and streams that end early.
 */
#include "dsp/analyzer/RAnalysisCurve.h"

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"
#include "RAnalyzerTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<float> RandomValues(int n, unsigned seed)
{
    return RTest::RandomFloats(n, seed, -3.0f, 3.0f);
}

TEST(RAnalysisCurveTest, StoreWritesLittleEndianFloatsLikePythonStruct)
{
    R_REQUIRE_PYTHON("struct");
    const std::vector<float> curve = RandomValues(1024, 11);
    std::ostringstream text;
    // Seventeen significant digits carry each value through decimal text without loss, so Python
    // packs exactly the same floats.
    text.precision(17);
    for (float v : curve)
        text << static_cast<double>(v) << "\n";
    const RTest::RToolResult python = RTest::RunPython(
        "import sys, struct\n"
        "v = [float(x) for x in sys.stdin.read().split()]\n"
        "sys.stdout.write(struct.pack('<1024f', *v).hex())\n",
        {}, text.str());
    ASSERT_EQ(python.exitCode, 0) << python.errors;

    RXmlElement element("Comparison");
    std::vector<float> stored = curve;
    StoreAnalysisCurve(stored.data(), RStorer{1, &element});
    std::vector<unsigned char> bytes(4096);
    ASSERT_EQ(element.ReadValueData(bytes.data(), 4096, false, RXmlElement::kReadExact), 4096);
    std::string hex;
    for (unsigned char b : bytes) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(hex, python.output);

    std::vector<float> loaded(1024, 0.0f);
    StoreAnalysisCurve(loaded.data(), RStorer{0, &element});
    EXPECT_EQ(loaded, curve);
}

TEST(RAnalysisCurveTest, OtherLengthsStretchLikeNumpyInterp)
{
    R_REQUIRE_PYTHON("numpy");
    // A single point gives n - 1 = 0, so all 1024 positions fall on it and the curve is flat. With
    // 3 points, index 1023 lands on position 2 and index 512 on 1024 / 1023, just past the middle
    // point.
    for (int count : {512, 2048, 1, 3}) {
        SCOPED_TRACE(testing::Message() << count << " stored points, seed " << 12 + count);
        const std::vector<float> points = RandomValues(count, 12 + count);
        RXmlElement element("Comparison");
        element.SetValueData(points.data(), 4 * count, false);
        // 99 lies outside the input range of -3 to 3, so a point that loading left unwritten would
        // show.
        std::vector<float> curve(1024, 99.0f);
        StoreAnalysisCurve(curve.data(), RStorer{0, &element});
        const std::vector<double> expected = RTest::RunNumpy(
            "n = len(data); emit(np.interp(np.arange(1024) * (n - 1) / 1023.0, np.arange(n), data))",
            std::vector<double>(points.begin(), points.end()));
        ASSERT_EQ(expected.size(), 1024u);
        EXPECT_EQ(curve.front(), points.front());
        EXPECT_EQ(curve.back(), points.back());
        for (int i = 0; i < 1024; ++i)
            ASSERT_NEAR(curve[i], expected[i], 1e-6) << "point " << i;
    }
}

TEST(RAnalysisCurveTest, TinyEmptyAndRaggedValues)
{
    const std::vector<float> before = RandomValues(1024, 13);
    struct Case {
        const char* name;
        int bytes;
        bool changes;
    };
    // Three bytes hold no whole float, so the curve stays as it was. 4098 bytes hold 1024 floats
    // and two spare bytes, which makes a full curve that needs no stretching.
    for (const Case c : {Case{"three bytes", 3, false}, Case{"empty", 0, false}, Case{"4098 bytes", 4098, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> value(static_cast<size_t>(c.bytes));
        for (size_t i = 0; i < value.size(); ++i)
            value[i] = static_cast<unsigned char>(i * 7 + 1);
        RXmlElement element("Comparison");
        element.SetValueData(value.data(), c.bytes, false);
        std::vector<float> curve = before;
        StoreAnalysisCurve(curve.data(), RStorer{0, &element});
        if (!c.changes) {
            EXPECT_EQ(curve, before);
        } else {
            EXPECT_EQ(std::memcmp(curve.data(), value.data(), 4096), 0) << "the last two bytes are dropped";
        }
    }
}

TEST(RAnalysisCurveTest, ShortReadRaises)
{
    RMemoryStream stream;
    const std::vector<float> some = RandomValues(100, 14);
    stream.Write(some.data(), 400);
    // The stream holds 400 bytes. 4096 promises exactly one curve and 8000 promises 2000 points, a
    // length that would need stretching, and both must raise.
    for (int64_t promised : {4096, 8000}) {
        stream.Seek(0, RStream::kSeekFromStart);
        std::vector<float> curve(1024, 0.0f);
        EXPECT_EQ(RTest::ExpectRaises([&] { ReadAnalysisCurve(stream, promised, curve.data()); }),
                  "Could not read the required data from stream.");
    }
}

}  // namespace
