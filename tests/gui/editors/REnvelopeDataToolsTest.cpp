// The envelope data tools as plain data: CSV text written and read back (python's csv module as
// the reader, a decimal-comma locale in force), formulas against numpy, and the level analysis of
// files made by sox against a numpy model of the windowed peaks.

#include "gui/editors/REnvelopeDataTools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RLock.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RMemoryStream.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

struct RNotices : REventReceiver {
    std::vector<const void*> senders;
    std::vector<int32_t> points;
    void OnChange(const REnvelopeChange& change)
    {
        senders.push_back(change.Sender);
        points.push_back(change.PointIndex);
    }
};

std::string Written(RMemoryStream& stream)
{
    // The length is passed explicitly, so the text is taken whole whatever the read position and
    // whatever bytes it holds.
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

void Feed(RMemoryStream& stream, const std::string& text)
{
    stream.Write(text.data(), int64_t(text.size()));
    stream.Seek(0, 0);
}

// The process locale for a scope.
struct RLocale {
    explicit RLocale(const char* name)
    {
        // The name is copied into a string because the buffer returned by setlocale may be
        // overwritten by the next call. A failed change returns null and leaves the locale as it
        // was, so active tells whether the test can rely on it.
        saved = std::setlocale(LC_ALL, nullptr);
        active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~RLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    std::string saved;
    bool active;
};

// ---- CSV

TEST(EnvelopeCsvTest, ExportWritesSixDecimalsWithAPointUnderADecimalCommaLocale)
{
    REnvelope envelope;
    envelope.MinY = -1.0;
    envelope.AddPoint(new REnvelopePoint(0.275, 0.2, 0.0));
    // At six decimals -4e-7 rounds to zero. Plain printf would give -0.000000, while the export
    // must write it without the sign.
    envelope.AddPoint(new REnvelopePoint(0.5, -4e-7, 0.0));
    envelope.AddPoint(new REnvelopePoint(1.0, -0.5, 0.0));
    RLocale german("de_DE.UTF-8");
    if (!german.active)
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (locales-all)";
    char formatted[32];
    // Confirms that the C runtime really prints a comma now; otherwise the export could pass
    // without meeting the case.
    std::snprintf(formatted, sizeof formatted, "%.1f", 0.5);
    ASSERT_STREQ(formatted, "0,5") << "the locale is in force";
    RMemoryStream stream;
    WriteEnvelopeCSV(envelope, stream);
    EXPECT_EQ(Written(stream), "0.275000;0.200000\r\n0.500000;0.000000\r\n1.000000;-0.500000\r\n");
}

TEST(EnvelopeCsvTest, PythonsCsvModuleReadsTheExportBack)
{
    R_REQUIRE_PYTHON("csv");
    RTest::RTestSandbox sandbox;
    REnvelope envelope;
    for (int32_t i = 0; i < 7; ++i)
        envelope.AddPoint(new REnvelopePoint(i / 6.0, std::fmod(i * 0.37, 1.0), 0.0));
    RMemoryStream stream;
    WriteEnvelopeCSV(envelope, stream);
    const auto path = sandbox.Path("points.csv");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(path, std::ios::binary) << Written(stream);
    const RTest::RToolResult read = RTest::RunPython(
        "import csv, sys\n"
        "with open(sys.argv[1], newline='') as f:\n"
        "    rows = list(csv.reader(f, delimiter=';'))\n"
        "print(len(rows))\n"
        "for x, y in rows:\n"
        "    print(repr(float(x)), repr(float(y)))\n",
        {path.string()});
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    std::istringstream lines(read.output);
    int32_t count = 0;
    lines >> count;
    ASSERT_EQ(count, 7);
    for (int32_t i = 0; i < 7; ++i) {
        double x = 0, y = 0;
        lines >> x >> y;
        // Half a unit of the sixth decimal is the largest error that rounding in the export may
        // add.
        EXPECT_NEAR(x, envelope.GetPoint(i).X, 5e-7) << i;
        EXPECT_NEAR(y, envelope.GetPoint(i).Y, 5e-7) << i;
    }
}

struct RImportCase {
    const char* text;
    std::vector<std::pair<double, double>> points;
};

TEST(EnvelopeCsvTest, ImportSplitsClampsSkipsAndCountsTheLastLine)
{
    // Each text is paired with the points expected after sorting. A semicolon separates before a
    // comma does, which leaves the comma as a decimal sign; with commas alone the first one
    // separates, so 0,5,0,25 gives x = 0 and y = 5, held at 1. Words and nan read as 0, characters
    // after a number are ignored, a line with no separator is skipped, and the last line counts
    // even without a line break.
    const RImportCase cases[] = {
        {"0,5;0,25\n", {{0.5, 0.25}}},
        {"0.5,0.25\n", {{0.5, 0.25}}},
        {"0.5\t0.25\n", {{0.5, 0.25}}},
        {"0,5,0,25\n", {{0.0, 1.0}}},  // the first comma separates: 0 and 5, clamped
        {"2;-1\r\n", {{1.0, 0.0}}},
        {"X;Y\n", {{0.0, 0.0}}},
        {"nan;0.5\n0.25;NaN\n", {{0.0, 0.5}, {0.25, 0.0}}},
        {"header\n\n0.1;0.2", {{0.1, 0.2}}},
        {"0.9;0.1\n0.3;0.4\n", {{0.3, 0.4}, {0.9, 0.1}}},
        {"1e-1;  7.5e-1xyz\n", {{0.1, 0.75}}},
        {"", {}},
    };
    for (const RImportCase& c : cases) {
        SCOPED_TRACE(c.text);
        REnvelope envelope;
        // The two points of this line must vanish, since the import below replaces the contents.
        envelope.ResetToLine(0.0, 1.0);
        RMemoryStream stream;
        Feed(stream, c.text);
        EXPECT_EQ(ReadEnvelopeCSV(envelope, stream, true, nullptr), int32_t(c.points.size()));
        ASSERT_EQ(envelope.GetPointCount(), int32_t(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_DOUBLE_EQ(envelope.GetPoint(int32_t(i)).X, c.points[i].first) << i;
            EXPECT_DOUBLE_EQ(envelope.GetPoint(int32_t(i)).Y, c.points[i].second) << i;
            EXPECT_EQ(envelope.GetPoint(int32_t(i)).Type, kCurveMode2);
        }
    }
    // A NUL ends the line, the rest is the next one.
    REnvelope envelope;
    RMemoryStream stream;
    // The text is split into two literals because a digit right after the NUL escape would be read
    // as part of an octal number.
    const char bytes[] =
        "0.2;0.3\0"
        "0.4;0.5";
    // Leaves out only the terminator that ends the literal; the NUL in the middle is written.
    stream.Write(bytes, sizeof bytes - 1);
    stream.Seek(0, 0);
    EXPECT_EQ(ReadEnvelopeCSV(envelope, stream, true, nullptr), 2);
}

TEST(EnvelopeCsvTest, ImportMergesOrReplacesAndNotifiesOnce)
{
    RCriticalSection lock;
    REnvelope envelope;
    envelope.Lock = &lock;
    envelope.ResetToLine(0.0, 1.0);
    RNotices notices;
    envelope.OnChange.Connect(&notices, &RNotices::OnChange);
    const int32_t counter = envelope.GetChangeCount();
    RMemoryStream stream;
    Feed(stream, "0.5;0.9\n0.25;0.1\n");
    const int sender = 0;
    // The return value counts the imported points, not the total: two are read and two were there
    // already, which makes four. The text lists them in falling order of x, so the checks below
    // also cover the sorting.
    EXPECT_EQ(ReadEnvelopeCSV(envelope, stream, false, &sender), 2);
    ASSERT_EQ(envelope.GetPointCount(), 4);
    EXPECT_EQ(envelope.GetPoint(1).X, 0.25);
    EXPECT_EQ(envelope.GetPoint(2).X, 0.5);
    EXPECT_EQ(envelope.GetPoint(3).X, 1.0);
    // One notice covers the whole import, and its point index of -1 names no single point. The
    // sender is passed through by address; its value plays no part.
    EXPECT_EQ(notices.senders, (std::vector<const void*>{&sender}));
    EXPECT_EQ(notices.points, (std::vector<int32_t>{-1}));
    EXPECT_NE(envelope.GetChangeCount(), counter);
    // An empty file replacing: nothing left, 0 reported.
    RMemoryStream empty;
    EXPECT_EQ(ReadEnvelopeCSV(envelope, empty, true, &sender), 0);
    EXPECT_EQ(envelope.GetPointCount(), 0);
}

// Points merged onto a line with fixed ends stay inside the range and in order: one clamped
// onto an end point goes to the inner side of it.
TEST(EnvelopeCsvTest, MergedPointsStayInsideTheRangeAndInOrder)
{
    // When merging, an x of 2 is held at the range's end and placed at 1 - 1e-10, so the fixed
    // point at x = 1 stays last. In the third case two points land on that same x and keep the
    // order of their lines, 0.5 before 0.25.
    const RImportCase cases[] = {
        {"2;-1\r\n", {{0.0, 0.0}, {1.0 - 1e-10, 0.0}, {1.0, 1.0}}},
        {"-1;0.5\n", {{0.0, 0.0}, {1e-10, 0.5}, {1.0, 1.0}}},
        {"1;0.5\n1;0.25\n0;0.75\n",
         {{0.0, 0.0}, {1e-10, 0.75}, {1.0 - 1e-10, 0.5}, {1.0 - 1e-10, 0.25}, {1.0, 1.0}}},
    };
    for (const RImportCase& c : cases) {
        SCOPED_TRACE(c.text);
        REnvelope envelope;
        envelope.ResetToLine(0.0, 1.0);
        RMemoryStream stream;
        Feed(stream, c.text);
        ReadEnvelopeCSV(envelope, stream, false, nullptr);
        ASSERT_EQ(envelope.GetPointCount(), int32_t(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i) {
            const REnvelopePoint& point = envelope.GetPoint(int32_t(i));
            EXPECT_GE(point.X, envelope.MinX);
            EXPECT_LE(point.X, envelope.MaxX);
            EXPECT_DOUBLE_EQ(point.X, c.points[i].first) << i;
            EXPECT_DOUBLE_EQ(point.Y, c.points[i].second) << i;
        }
    }
}

// A stream that fails after some lines: those lines are applied, then the error is raised.
struct RFailingStream : RMemoryStream {
    int64_t Read(void* data, int64_t count) override
    {
        if (reads++ > 0)
            throw RException("Read error.");
        return RMemoryStream::Read(data, std::min<int64_t>(count, 8));
    }
    int32_t reads = 0;
};

TEST(EnvelopeCsvTest, AReadErrorKeepsTheLinesReadBeforeIt)
{
    REnvelope envelope;
    RFailingStream stream;
    Feed(stream, "0.1;0.2\n0.3;0.4\n");
    EXPECT_THROW(ReadEnvelopeCSV(envelope, stream, true, nullptr), RException);
    ASSERT_EQ(envelope.GetPointCount(), 1);
    EXPECT_EQ(envelope.GetPoint(0).X, 0.1);
}

// ---- Expressions

TEST(EnvelopeExpressionTest, FormulasSamplePointsAcrossTheRange)
{
    REnvelope envelope;
    // 16 points make 15 steps, so the last one sits on x = 1. Each build replaces the points of
    // the one before.
    BuildEnvelopeFromExpression(envelope, RString("x"), 16);
    ASSERT_EQ(envelope.GetPointCount(), 16);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(envelope.GetPoint(i).X, i / 15.0) << i;
        EXPECT_DOUBLE_EQ(envelope.GetPoint(i).Y, i / 15.0) << i;
    }
    BuildEnvelopeFromExpression(envelope, RString("2*x"), 2);
    ASSERT_EQ(envelope.GetPointCount(), 2);
    EXPECT_EQ(envelope.GetPoint(1).Y, 1.0);
    // At point 5 x is 0.5 and 2*x reaches the top of the range; from there on the values are held
    // at 1.
    BuildEnvelopeFromExpression(envelope, RString("2*x"), 11);
    for (int32_t i = 5; i < 11; ++i)
        EXPECT_EQ(envelope.GetPoint(i).Y, 1.0) << i;
    // Formulas without a real value give finite points inside the range (not a number would
    // rest on its floor).
    envelope.MinY = -0.5;
    for (const char* formula : {"sqrt(-1)", "0/0", "ln(x - 2)"}) {
        BuildEnvelopeFromExpression(envelope, RString(formula), 4);
        for (int32_t i = 0; i < 4; ++i) {
            const double y = envelope.GetPoint(i).Y;
            // Both comparisons are false for not a number, so this rejects it as well as values
            // out of range.
            EXPECT_TRUE(y >= -0.5 && y <= 1.0) << formula << " " << y;
        }
    }
    // A formula that does not parse leaves the points alone.
    const int32_t counter = envelope.GetChangeCount();
    // The formula has to be parsed before the envelope is touched: the four points found
    // afterwards are those of the last formula in the loop above.
    EXPECT_THROW(BuildEnvelopeFromExpression(envelope, RString("x +* ("), 8), RException);
    EXPECT_EQ(envelope.GetPointCount(), 4);
    EXPECT_EQ(envelope.GetChangeCount(), counter);
}

TEST(EnvelopeExpressionTest, MatchesNumpy)
{
    R_REQUIRE_PYTHON("numpy");
    REnvelope envelope;
    envelope.MinY = -1.0;
    BuildEnvelopeFromExpression(envelope, RString("ln(x^3 + 1) - sin(x*x)"), 256);
    // The clip stands for the envelope's range, -1 to 1 here. The formula's x^3 is a power and so
    // becomes ** in Python, where ^ is a bitwise operator.
    const std::vector<double> model = RTest::RunNumpy(
        "x = np.arange(256) * (1.0 * (1.0 / 255))\n"
        "emit(np.clip(np.log(x**3 + 1) - np.sin(x*x), -1, 1))\n",
        {});
    ASSERT_EQ(model.size(), 256u);
    ASSERT_EQ(envelope.GetPointCount(), 256);
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_NEAR(envelope.GetPoint(i).Y, model[size_t(i)], 1e-12) << i;
}

// ---- Level analysis of sox-made files against a numpy model

struct RAnalysisCase {
    const char* name;
    std::vector<std::string> sox;  // the sox command after "sox", writing the file
    double start, end, detail;
};

// The model: first channel, windows of round-half-even(detail x rate) frames (at least 1) from
// s to e, peaks scaled so the loudest reaches MaxY (1) from MinY (0).
const char* const kAnalysisModel = R"(
from scipy.io import wavfile
rate, data = wavfile.read(args[0])
first = data if data.ndim == 1 else data[:, 0]
first = first.astype(np.float64)
start, end, detail = float(args[1]), float(args[2]), float(args[3])
frames = len(first)
w = max(1, int(np.rint(detail * rate)))
last = frames - 1
s = int(min(max(np.rint(start * rate), 0), last))
e = int(min(max(np.rint(end * rate), 0), last))
xs, ys = [], []
t = s
while t < e:
    n = min(frames - t, w)
    xs.append((t - s) / (e - s))
    ys.append(np.max(np.abs(first[t:t + n])))
    t += w
ys = np.array(ys)
if len(ys):
    ys = ys / max(ys.max(), 1e-10)
emit(np.concatenate([[len(xs)], xs, ys]))
)";

TEST(SampleLevelAnalysisTest, PointsEqualTheWindowedPeaksOfSoxFiles)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string dir = sandbox.Path("").string();
    const std::string bursts = dir + "/bursts.wav", silence = dir + "/silence.wav",
                      stereo = dir + "/stereo.wav", slow = dir + "/slow.wav";
    // In the stereo command remix 0 2 writes silence to the first channel and keeps the second, so
    // an analysis that mixed the channels or took the louder one would not come out silent.
    const std::vector<std::vector<std::string>> make = {
        {"sox", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32", bursts, "synth", "2",
         "sine", "440", "tremolo", "3", "90"},
        {"sox", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32", silence, "trim", "0",
         "1"},
        {"sox",  "-n",    "-r", "44100", "-c",  "2",    "-e",  "floating-point", "-b", "32",
         stereo, "synth", "1",  "sine",  "300", "sine", "500", "remix",          "0",  "2"},
        {"sox", "-n", "-r", "4000", "-c", "1", "-e", "floating-point", "-b", "32", slow, "synth", "0.5",
         "sine", "100"},
    };
    for (const auto& argv : make)
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0) << argv.back();
    // In the second case 0.0137 s at 48000 Hz is 657.6 frames, rounded to 658. The range runs from
    // frame 12000 to 91200, which takes 121 windows; the last one starts at 90960 and ends at
    // 91618, past the end marker. In the third case the end is held at frame 95999, which gives 10
    // windows of 2400 frames from frame 72000.
    const struct {
        std::string file;
        double start, end, detail;
        bool silent;
    } cases[] = {
        {bursts, 0.0, 1.0, 0.01, false},     // 100 windows of 480 frames
        {bursts, 0.25, 1.9, 0.0137, false},  // a window that reaches past the end marker
        {bursts, 1.5, 5.0, 0.05, false},     // an end beyond the sample: the last frame
        {silence, 0.0, 1.0, 0.01, true},    {stereo, 0.0, 1.0, 0.02, true},  // the first channel is silent
        {slow, 0.0, 0.5, 0.0001, false},    // 0.4 frames a window: one frame each
        {slow, 0.0, 0.5, 0.000625, false},  // 2.5 frames: 2 (half to even)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
        RSampleBuffer sample;
        sample.LoadFile(RString(c.file.c_str()));
        REnvelope envelope;
        const int32_t made = AnalyseSampleLevels(envelope, sample, c.start, c.end, c.detail);
        // std::to_string writes six decimals, which is enough for the numbers in the table; a
        // finer value would reach the model rounded and no longer match what the analysis was
        // given.
        const std::vector<double> model = RTest::RunNumpy(
            kAnalysisModel, {},
            {c.file, std::to_string(c.start), std::to_string(c.end), std::to_string(c.detail)});
        ASSERT_FALSE(model.empty());
        // The model's output is the number of points, then the x values, then the levels, hence
        // the offsets 1 + i and 1 + n + i below.
        const int32_t n = int32_t(model[0]);
        ASSERT_EQ(made, n);
        ASSERT_EQ(envelope.GetPointCount(), n);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(envelope.GetPoint(i).X, model[size_t(1 + i)], 1e-12) << i;
            EXPECT_NEAR(envelope.GetPoint(i).Y, model[size_t(1 + n + i)], 1e-9) << i;
            // With no signal the loudest peak is 0, and the scaling must leave zeros rather than
            // divide by it.
            if (c.silent) {
                EXPECT_EQ(envelope.GetPoint(i).Y, 0.0) << i;
            }
        }
        if (!c.silent && n > 0) {
            double top = 0.0;
            for (int32_t i = 0; i < n; ++i)
                top = std::max(top, envelope.GetPoint(i).Y);
            EXPECT_DOUBLE_EQ(top, 1.0);
        }
    }
}

TEST(SampleLevelAnalysisTest, AnEndAtTheStartEmptiesAndAnEmptySampleLeavesThePoints)
{
    RSampleBuffer sample;
    REnvelope envelope;
    envelope.ResetToLine(0.0, 1.0);
    // Both calls return 0 with different effects: a sample without data leaves the two points of
    // the line, while a sample with data and an empty time range clears the envelope.
    EXPECT_EQ(AnalyseSampleLevels(envelope, sample, 0.0, 1.0, 0.01), 0);
    EXPECT_EQ(envelope.GetPointCount(), 2);
    sample.SetSize(1, 4800);
    EXPECT_EQ(AnalyseSampleLevels(envelope, sample, 0.05, 0.05, 0.01), 0);
    EXPECT_EQ(envelope.GetPointCount(), 0);
}

}  // namespace
