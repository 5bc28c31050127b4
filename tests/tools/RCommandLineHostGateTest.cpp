// AETHER's gate sequencer through cadmira-host, a host that gives no transport: the sequencer's
// bar clock counts every sample from the set-up, the ones of the blocks the plug-in skips while it
// sleeps on leading silence too. A render is then the same for every block size, and the same
// behind digital silence as behind a signal too quiet to hear that keeps the plug-in awake, and
// the gate opens where a numpy model of the clock says. Audio is made and read by numpy and scipy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

const std::string kHost = CADMIRA_HOST_PATH;
const std::string kLibrary = CADMIRA_LIBRARY_PATH;
constexpr double kLeadSeconds = 0.3;

// A 440 Hz tone at half scale for 2.5 s behind 300 ms of `lead` (0: digital silence), mono 32-bit
// float.
std::string MakeInput(const RTest::RTestSandbox& sandbox, const std::string& name, double lead)
{
    const std::string path = sandbox.Path(name).string();
    const RTest::RToolResult made = RTest::RunPython(
        "import sys, numpy as np\nfrom scipy.io import wavfile\n"
        "rate = 48000\nlead = np.full(int(0.3 * rate), float(sys.argv[2]))\n"
        "tone = 0.5 * np.sin(2 * np.pi * 440 * np.arange(int(2.5 * rate)) / rate)\n"
        "wavfile.write(sys.argv[1], rate, np.concatenate([lead, tone]).astype(np.float32))",
        {path, std::to_string(lead)});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return path;
}

// A render through the VST 2 entry in blocks of `block` with AETHER alone on, its selector at
// `bank` (a value of "aesel"); the host's report.
RTest::RToolResult Render(const std::string& input, const std::string& output, int32_t block,
                          const std::string& bank)
{
    return RTest::RunTool({kHost, "--render-vst2", kLibrary, input, output, std::to_string(block), "--tail",
                           "0", "--set", "aesel=" + bank, "--set", "DOVI -> Enable=0", "--set",
                           "AIR -> Enable=0", "--set", "EARTH -> Enable=0", "--set", "AETHER -> Enable=1"});
}

// The level of a's difference from b against b's, in dB.
double DifferenceDB(const std::string& a, const std::string& b)
{
    const std::vector<double> found = RTest::RunNumpy(
        "from scipy.io import wavfile\n_, a = wavfile.read(args[0])\n_, b = wavfile.read(args[1])\n"
        "a = a.astype(np.float64)\nb = b.astype(np.float64)\n"
        "emit([len(a) - len(b), 20 * np.log10(np.sqrt(np.mean((a - b) ** 2) / np.mean(b ** 2)) + 1e-30)])",
        {}, {a, b});
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found.empty() ? 1.0 : found[0], 0.0) << a << " and " << b << " differ in length";
    return found.size() == 2 ? found[1] : 0.0;
}

}  // namespace

// Both banks that run the sequencer: alone, and playing the bar before backwards through the gate.
TEST(CommandLineHostGate, TheClockCountsTheSkippedSilenceSoEveryBlockSizeRendersAlike)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string silent = MakeInput(sandbox, "silent.wav", 0.0);
    const std::string quiet = MakeInput(sandbox, "quiet.wav", 1e-7);
    for (const char* bank : {"0.125", "1"}) {
        SCOPED_TRACE(std::string("aesel=") + bank);
        // Nothing sleeps behind the quiet lead: every block is processed.
        const std::string reference = sandbox.Path("reference.wav").string();
        const RTest::RToolResult awake = Render(quiet, reference, 512, bank);
        ASSERT_EQ(awake.exitCode, 0) << awake.errors;
        for (const int32_t block : {1, 7, 512, 4096}) {
            SCOPED_TRACE(testing::Message() << "blocks of " << block);
            const std::string output = sandbox.Path("silent-" + std::to_string(block) + ".wav").string();
            const RTest::RToolResult rendered = Render(silent, output, block, bank);
            ASSERT_EQ(rendered.exitCode, 0) << rendered.errors;
            EXPECT_LT(DifferenceDB(output, reference), -120.0);
        }
    }
}

// The sequencer alone at its macros' defaults gates with its first pattern, eighth notes at the
// 120 BPM of a host without a tempo: it opens every 250 ms from the set-up on, the gain rising
// with the 4.8 ms attack from what the 21.5 ms release left of it. The host lines the output up
// with the input, and the gain falls on what the sequencer reads 3 samples behind its clock. The
// tone starts behind 300 ms of digital silence, which the plug-in sleeps through; every opening
// after it lies where the model puts it.
TEST(CommandLineHostGate, BehindLeadingSilenceTheGateOpensOnTheClockFromTheSetUp)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string input = MakeInput(sandbox, "silent.wav", 0.0);
    const std::string output = sandbox.Path("out.wav").string();
    const RTest::RToolResult rendered = Render(input, output, 512, "0.125");
    ASSERT_EQ(rendered.exitCode, 0) << rendered.errors;
    // Openings: where the tone's envelope rises through the middle of its closed and open levels,
    // from 100 ms after the lead on; each against the model's at the same bar position.
    const std::vector<double> misses = RTest::RunNumpy(
        "from scipy.io import wavfile\nfrom scipy.signal import hilbert\n"
        "rate, y = wavfile.read(args[0])\nlead = float(args[1])\n"
        "e = np.abs(hilbert(y.astype(np.float64)))\n"
        "steady = e[int((lead + 0.1) * rate):]\n"
        "middle = (np.percentile(steady, 2) + np.percentile(steady, 98)) / 2\n"
        "up = np.nonzero((e[1:] >= middle) & (e[:-1] < middle))[0] + 1\n"
        "up = up[up > (lead + 0.1) * rate]\n"
        "t = (up - 1 + (middle - e[up - 1]) / (e[up] - e[up - 1])) / rate\n"
        "attack, release = 0.0048, 0.0215\n"
        "offset = attack * np.log((1 - np.exp(-0.125 / release)) / 0.5) - 3 / rate\n"
        "model = np.round((t - offset) / 0.25) * 0.25 + offset\n"
        "emit(np.concatenate([[len(t)], np.abs(t - model)]))",
        {}, {output, std::to_string(kLeadSeconds)});
    ASSERT_FALSE(misses.empty());
    EXPECT_GE(misses[0], 8.0) << "fewer openings than the pattern has";
    for (size_t k = 1; k < misses.size(); ++k)
        EXPECT_LT(misses[k] * 1000.0, 0.1)
            << "opening " << k << " is off the model by " << misses[k] * 1000.0 << " ms";
}
