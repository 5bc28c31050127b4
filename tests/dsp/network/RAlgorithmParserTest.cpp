/*
 * Checks how algorithm texts become node trees, which texts are refused and with what message, and
 * how the cost estimate relates to real memory. Trees are compared as strings of nested keywords,
 * so arguments stay invisible there and need a check on the node itself. Failures arrive as
 * exceptions, whose text is compared in full. The cost tests pass settings with a sample rate,
 * because the same text can fit the budget at one rate and exceed it at another.
 */
#include "dsp/network/RAlgorithmParser.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <string>

#include "RAlgoTestHost.h"
#include "core/RException.h"
#include "dsp/network/RAlgoContainers.h"
#include "dsp/network/RAlgoLevel.h"
#include "support/RAllocationCounter.h"

namespace {
// "keyword[child,child]" for a tree; "-" for no tree.
std::string Describe(const RAlgoNode* node)
{
    // Texts with no elements, such as "" or " ;; ", give a null root, which the tables write as
    // "-".
    if (!node)
        return "-";
    std::string text = node->GetKeyword();
    // A container without children prints like a node that takes none: "s" gives "serial", not
    // "serial[]".
    if (const RAlgoChildren* children = node->GetChildren(); children && children->GetCount() > 0) {
        text += "[";
        for (int32_t i = 0; i < children->GetCount(); ++i)
            text += (i ? "," : "") + Describe(&(*children)[i]);
        text += "]";
    }
    return text;
}

// The count is what "#" stands for in the text. The tree is a temporary that lives until the full
// expression ends, so Describe walks nodes that still exist.
std::string Tree(const char* text, int32_t count = 2)
{
    return Describe(RAlgorithmParser::CreateTree(RString(text), count).get());
}

// Returns the message of the failure, or "no error" when the text is accepted; the tree itself is
// dropped at once.
std::string ErrorOf(const char* text, int32_t count = 2)
{
    try {
        RAlgorithmParser::CreateTree(RString(text), count);
    } catch (const RException& e) {
        // Parser failures carry nothing but their message: code 0 and an empty context. This is
        // checked for each refused text that passes through here.
        EXPECT_EQ(e.GetCode(), 0);
        EXPECT_TRUE(e.GetContext().IsEmpty());
        return e.GetMessageUTF8();
    }
    return "no error";
}
}  // namespace

TEST(RAlgorithmParserTest, TextsGiveTheirTrees)
{
    struct Case {
        const char* text;
        int32_t count;
        const char* tree;
    };
    // A single element without a count is the root itself ("s"), while a leading count forces a
    // serial root even when it yields no copies ("#a" with count 0). A list without a keyword is a
    // serial: with count 2, "#[d;lc;b[l]]" becomes two serials of three children. After "]" the
    // next element may follow without ";", as in "xcombnb[a]xni[a;a]stfb".
    const Case cases[] = {
        // Several top-level elements, or a leading count, get a serial root.
        {"l(4000);4b[a];2b[lc];c", 2,
         "serial[level,bypass[allpass],bypass[allpass],bypass[allpass],bypass[allpass],bypass[levelc],bypass["
         "levelc],"
         "comb]"},
        {"cn[#b[a];#[d;lc;b[l]]]", 2,
         "combn[bypass[allpass],bypass[allpass],serial[delay,levelc,bypass[level]],serial[delay,levelc,"
         "bypass[level]]]"},
        {"4a;cn[#an;d;#a;v;#b[l]", 2,
         "serial[allpass,allpass,allpass,allpass,combn[allpassn,allpassn,delay,allpass,allpass,vibrato,"
         "bypass[level],"
         "bypass[level]]]"},
        {"p[#an[2an[a;l;lc];d]", 1,
         "parallel[allpassn[allpassn[allpass,level,levelc],allpassn[allpass,level,levelc],delay]]"},
        {"s", 2, "serial"},
        {"", 2, "-"},
        {" ;;\t\n; ", 2, "-"},
        {"#a", 0, "serial"},
        {"#a", -3, "serial"},
        {"0zzz;a", 2, "serial[allpass]"},               // a count of 0 looks nothing up
        {";0zzz[a]", 2, "serial[allpass]"},             // the skipped element's list is the next element
        {"]a;d", 2, "serial[allpass,delay]"},           // a leading "]" is skipped
        {"a]d", 2, "serial[allpass]"},                  // a stray "]" ends the top-level list
        {"b(0.25(x));a", 2, "serial[bypass,allpass]"},  // nested parentheses stay in the argument
        {"b(0.5;a", 2, "bypass"},                       // without ")" the rest is the argument
        {"[a;d]", 2, "serial[allpass,delay]"},
        {"SerialTapFB[A;D]STW[LC]", 2, "serial[serialtapfb[allpass,delay],serialtapw[levelc]]"},
        {"xcombnb[a]xni[a;a]stfb", 2, "serial[xcombnb[allpass],xcombni[allpass,allpass],serialtapfb]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tree(c.text, c.count), c.tree);
    }
    // 100 copies are accepted, each its own node.
    auto root = RAlgorithmParser::CreateTree(RString("100b[a]"), 2);
    const RAlgoChildren* children = root->GetChildren();
    // Must stop the test on failure, since the next line indexes the first two children.
    ASSERT_EQ(children->GetCount(), 100);
    // Compares the addresses of the nodes inside the first two bypasses, so a subtree shared
    // between copies would fail.
    EXPECT_NE(&(*(*children)[0].GetChildren())[0], &(*(*children)[1].GetChildren())[0]);
}

TEST(RAlgorithmParserTest, CaseAndWhiteSpaceDoNotMatter)
{
    const std::string plain = Tree("st[a(0.5;3);2d(10)];l(6)");
    // White space goes even from inside words and numbers: "S T" reads as "st", "2 D" as two
    // copies of "d" and "1 0" as 10.
    EXPECT_EQ(Tree(" S T [\tA ( 0.5 ; 3 ) ;\n2 D ( 1 0 ) ] ; L(6) "), plain);
    // The tree string does not show arguments, so the number is checked through the node: "-1 2"
    // must be read as -12 dB, a factor of exp(-12 * ln(10) / 20), about 0.251. The cast is
    // unchecked and relies on "l" creating an RAlgoLevel.
    auto node = RAlgorithmParser::CreateTree(RString("L ( -1 2 )"), 2);
    EXPECT_FLOAT_EQ(static_cast<RAlgoLevel*>(node.get())->GetFactor(),
                    static_cast<float>(std::exp(-12 * 0.11512925464970228)));
}

TEST(RAlgorithmParserTest, EveryFailureHasItsMessage)
{
    struct Case {
        const char* text;
        int32_t count;
        const char* message;
    };
    // A count is fine at the very start of the text but not after a leading ";". The limit of 100
    // applies to "#" as well as to written numbers, and a number too long for an integer is
    // reported as too large instead of wrapping into range. Messages quote the rest of the text
    // from the point of failure, or the name as typed ("ZorK"); a list without a keyword has the
    // empty name ''.
    const Case cases[] = {
        {";2a", 2, "Incorrect algorithm - multiply without parent processor."},
        {";#a", 3, "Incorrect algorithm - multiply without parent processor."},
        {"101a", 2, "Count above 100 cannot be accepted."},
        {"#a", 101, "Count above 100 cannot be accepted."},
        {"99999999999999999999a", 2, "Count above 100 cannot be accepted."},
        {"a;3", 2, "Unexpected end of the algorithm."},
        {"a;)b", 2, "Incorrect algorithm definition at ')b'."},
        {"a;,5", 2, "Incorrect algorithm definition at ',5'."},
        {"a;2;b", 2, "Incorrect algorithm definition at ';b'."},
        {"a;zork(1)", 2, "Unknown processor 'zork'."},
        {"ZorK", 2, "Unknown processor 'ZorK'."},
        {"c[a]", 2, "Could not add 'a', parent doesn't accept subprocessors."},
        {"d;l[[a]]", 2, "Could not add '', parent doesn't accept subprocessors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text, c.count), c.message);
    }
}

TEST(RAlgorithmParserTest, NestingAndSizeAreLimited)
{
    // One unclosed "s[" per allowed level. A leaf inside the innermost list still fits; one more
    // list does not.
    std::string deep;
    for (int i = 0; i < RAlgorithmParser::kMaxDepth; ++i)
        deep += "s[";
    EXPECT_EQ(ErrorOf((deep + "a").c_str()), "no error");
    EXPECT_EQ(ErrorOf((deep + "s[a").c_str()), "Nesting deeper than 32 levels cannot be accepted.");
    // 60000 brackets stay below the length limit, so it is the depth check that has to stop them.
    EXPECT_EQ(ErrorOf(std::string(60000, '[').c_str()), "Nesting deeper than 32 levels cannot be accepted.");
    // Containers count too: 99 + 99 * 99 = 9900 nodes fit, 100 + 100 * 100 = 10100 do not. With
    // count 100, the three nested "#" ask for over a million.
    EXPECT_EQ(ErrorOf("99[99l]"), "no error");
    EXPECT_EQ(ErrorOf("100[100l]"), "More than 10000 processors cannot be accepted.");
    EXPECT_EQ(ErrorOf("#[#[#[l]]]", 100), "More than 10000 processors cannot be accepted.");
    // White space does not count; what is left may hold 65536 characters.
    EXPECT_EQ(ErrorOf(("l" + std::string(100000, ' ')).c_str()), "no error");
    // The loop ends at 65537 characters, cut back to exactly 65536. That text holds 32768 levels,
    // so the complaint about processors proves that its length was accepted; one more ";" brings
    // the length message instead.
    std::string longest = "l";
    while (longest.size() < 65536)
        longest += ";l";
    EXPECT_EQ(ErrorOf(longest.substr(0, 65536).c_str()), "More than 10000 processors cannot be accepted.");
    EXPECT_EQ(ErrorOf((longest.substr(0, 65536) + ";").c_str()),
              "Algorithm texts longer than 65536 characters cannot be accepted.");
}

TEST(RAlgorithmParserTest, TextsOverTheCostBudgetAreRefusedAtTheirRate)
{
    // Unlike ErrorOf, this passes settings to the parser. The count goes both into them and in as
    // the argument, so the two agree.
    auto errorAt = [](const char* text, int32_t count, double rate) -> std::string {
        RAlgoSettings settings;
        settings.sampleRate = rate;
        settings.unitCount = count;
        try {
            RAlgorithmParser::CreateTree(RString(text), count, settings);
        } catch (const RException& e) {
            return RString(e.GetMessage()).ToUTF8String();
        }
        return "no error";
    };
    const std::string memory = " of memory per channel at ";
    // The limits follow from the power-of-two storage of floats. delay(60000) at 48 kHz is
    // 2,880,000 samples, stored as 4,194,304 floats or 16 MB: 31 lines take 496 MB, while 32 fill
    // the 512 MB before anything else is added. At 1.1 MHz one line rounds up to 256 MB, at 1.2
    // MHz to 512 MB.
    const struct {
        const char* text;
        // Besides standing for "#", the count sets the size of an "fdn" without an argument. The
        // figures fit n * n + 6 * n: 128 lines give 17152 operations, and 120 lines give 15120,
        // just under the limit. The 67072 quoted for fdn(1000) is what the formula gives for 256
        // lines.
        int32_t count;
        double rate;
        std::string message;
    } cases[] = {
        // Delay memory: lines in power-of-two storage; stream lengths up to 2.05 x 10007 samples
        // at 48 kHz, scaled with the rate.
        {"99[99a]", 8, 48000.0, "The algorithm needs 513 MB" + memory + "48000 Hz; at most 512 MB can be accepted."},
        {"99[99d(1000)]", 8, 48000.0, "The algorithm needs 513 MB" + memory + "48000 Hz; at most 512 MB can be accepted."},
        {"31[delay(60000)]", 8, 48000.0, "no error"},
        {"32[delay(60000)]", 8, 48000.0, "The algorithm needs 513 MB" + memory + "48000 Hz; at most 512 MB can be accepted."},
        {"delay(60000)", 8, 1.1e6, "no error"},
        {"delay(60000)", 8, 1.2e6, "The algorithm needs 513 MB" + memory + "1200000 Hz; at most 512 MB can be accepted."},
        // The default algorithm up to the modules' highest rate (384 kHz oversampled 8 times), and
        // at its largest Complexity up to 384 kHz.
        {"reverb", 8, 3.072e6, "no error"},
        {"reverb", 64, 384000.0, "no error"},
        {"4a;cc[#fa;fh;#a;v;#b[fh]", 8, 3.072e6, "no error"},
        {"reverb", 64, 3.072e6, "The algorithm needs 3332 MB" + memory + "3072000 Hz; at most 512 MB can be accepted."},
        // Noise length, transient windows and spectral frames count too.
        {"convonoise(0;60)", 8, 48000.0, "no error"},
        {"convonoise(0;60)", 8, 192000.0, "The algorithm needs 879 MB" + memory + "192000 Hz; at most 512 MB can be accepted."},
        {"transient(0;0;100000)", 8, 48000.0, "The algorithm needs 131073 MB" + memory + "48000 Hz; at most 512 MB can be accepted."},
        // Arithmetic: a feedback delay network mixes every line into every line.
        {"fdn(8)", 8, 48000.0, "no error"},
        {"fdn(120)", 8, 48000.0, "no error"},
        {"fdn(1000)", 8, 48000.0, "The algorithm needs 67072 operations per sample; at most 16384 can be accepted."},
        {"fdn", 128, 48000.0, "The algorithm needs 17152 operations per sample; at most 16384 can be accepted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.rate);
        EXPECT_EQ(errorAt(c.text, c.count, c.rate), c.message);
    }
}

// Estimates each text with MeasureTree, then prepares the same text, rate and count in a host and
// compares the heap's growth with the estimate. The estimate may be too high but never too low, as
// the budget check relies on it.
TEST(RAlgorithmParserTest, TheCostEstimateBoundsWhatAPreparedChannelAllocates)
{
    // The heap in use (glibc's own count, every thread) before and after one channel is set up
    // and prepared, with every stream length at the longest the designer gives.
    if (!RTest::RAllocationCounter::CountsMallocFamily())
        GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    const char* const texts[] = {"d",          "d(2000)",          "c(0.5;1000)", "a",
                                 "v(10)",      "cc[4a]",           "reverb",      "rpd[#a]",
                                 "fdn4",       "fdn(16)[16a]",     "stfb(0.5;100)[a;a]",
                                 "convonoise(0;2)", "spectral(16384)", "pitch(16384)", "pitch",
                                 "crosslp(24;8192;100;1000;5000)[a;a;a;a]", "cross(48)[a;a;a]",
                                 "transient(0;0;1)"};
    for (double rate : {48000.0, 192000.0}) {
        for (const char* text : texts) {
            SCOPED_TRACE(testing::Message() << text << " at " << rate);
            RAlgoSettings settings;
            settings.sampleRate = rate;
            settings.unitCount = 8;
            settings.decayTime = 2.0;
            const RAlgoCost cost = RAlgorithmParser::MeasureTree(RString(text), 8, settings);
            {
                // The inner block destroys the host before the next text. Its construction and its
                // streams come before the first heap reading, so only what Prepare allocates is
                // compared.
                RAlgoTest::Host host(text, rate, 8);
                host.settings.decayTime = 2.0;
                // Every length is the longest one, scaled from 48 kHz. The streams are long
                // because RAlgoContext reads 1 past the end of its lengths, which would make the
                // measured memory too small.
                host.lengths.assign(4096, static_cast<int32_t>(kAlgoStreamLineSamples * rate / 48000.0));
                host.streams[0].assign(4096, 0.5f);
                host.streams[1].assign(4096, 0.5f);
                host.decay = std::log(0.001) / (2.0 * rate);
                const struct mallinfo2 start = mallinfo2();
                // Large blocks are mapped outside the heap arenas and appear only in hblkhd, so
                // both fields are needed to see long delay lines.
                const size_t before = start.uordblks + start.hblkhd;
                host.Prepare(1);
                const struct mallinfo2 after = mallinfo2();
                // Subtracts as doubles: the unsigned difference would wrap to a huge number if the
                // heap had shrunk in between.
                const double used = static_cast<double>(after.uordblks + after.hblkhd) - static_cast<double>(before);
                EXPECT_LE(used, cost.bytes) << "estimated " << cost.bytes;
                EXPECT_GT(cost.operations, 0.0);
            }
        }
    }
}
