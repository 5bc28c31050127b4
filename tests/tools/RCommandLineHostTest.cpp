// cadmira-host as a user meets it, run on the built plug-in: failures (one line naming the file
// and the reason, a non-zero exit, no partial output, paths checked before rendering), a state
// saved for every input length, parameters listed and set by name through both bindings, and the
// tail rendered after the input. Audio is made by sox and read back by scipy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

const std::string kHost = CADMIRA_HOST_PATH;
const std::string kBundle = CADMIRA_VST3_BUNDLE;
const std::string kLibrary = CADMIRA_LIBRARY_PATH;

// A stereo 32-bit float file of `frames` frames of a two-tone chord.
std::string MakeInput(const RTest::RTestSandbox& sandbox, const std::string& name, int32_t frames)
{
    const std::string path = sandbox.Path(name).string();
    EXPECT_EQ(
        RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", path,
                        "synth", std::to_string(frames) + "s", "sine", "220", "sine", "331", "vol", "0.4"})
            .exitCode,
        0);
    return path;
}

// Frames, then the samples interleaved, as scipy reads the file.
std::vector<double> ReadWave(const std::string& path)
{
    return RTest::RunNumpy(
        "from scipy.io import wavfile\nrate, a = wavfile.read(args[0])\n"
        "a = a.reshape(len(a), -1)\nemit(np.concatenate([[len(a), a.shape[1]], "
        "a.astype(np.float64).ravel()]))",
        {}, {path});
}

int32_t FrameCount(const std::string& path)
{
    const std::vector<double> wave = ReadWave(path);
    return wave.empty() ? -1 : static_cast<int32_t>(wave[0]);
}

// The rows of --list or --list-vst2: index -> {name, value, text}.
struct RRow {
    std::string name;
    double value;
    std::string text;
};

std::map<long, RRow> Rows(const std::string& listing)
{
    std::map<long, RRow> rows;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("set ", 0) == 0)
            continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        if (fields.size() >= 3)
            rows[std::stol(fields[0])] = {fields[1], std::stod(fields[2]),
                                          fields.size() > 3 ? fields[3] : ""};
    }
    return rows;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(CommandLineHost, EveryFailureNamesTheFileAndTheReasonAndLeavesNothing)
{
    R_REQUIRE_TOOL("sox");
    // The files of the case live in work/ (the plug-in keeps its settings elsewhere in the sandbox).
    RTest::RTestSandbox sandbox;
    const std::filesystem::path work = sandbox.Path("work");
    const std::string text = sandbox.WriteFile("work/notes.wav", "these are not samples").string();
    const std::string input = MakeInput(sandbox, "work/in.wav", 4800);
    // One hertz above the highest rate the plug-in runs at.
    const std::string fast = sandbox.Path("work/fast.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "384001", "-c", "2", "-b", "16", fast, "synth", "480s", "sine",
                              "440"})
                  .exitCode,
              0);
    const std::string output = (work / "out.wav").string();
    const std::string missing = (work / "missing.wav").string();
    const std::string noFolder = (work / "no/such/folder/state.bin").string();
    const std::string folder = work.string();
    struct RCase {
        std::vector<std::string> arguments;
        std::string message;
        bool beforeLoading;  // refused before the plug-in is even loaded
    };
    const RCase cases[] = {
        {{"--render", kBundle, input, output, "--state", noFolder},
         "cannot write " + noFolder + ": No such file or directory",
         true},
        {{"--render", kBundle, input, output, "--state", folder},
         "cannot write " + folder + ": Is a directory",
         true},
        {{"--render", kBundle, input, noFolder},
         "cannot write " + noFolder + ": No such file or directory",
         true},
        {{"--render", kBundle, missing, output},
         "cannot read " + missing + ": No such file or directory",
         true},
        {{"--render", kBundle, folder, output}, "cannot read " + folder + ": Is a directory", true},
        {{"--render", kBundle, text, output}, text + ": not a WAV file", true},
        {{"--render", kBundle, input, output, "--set", "No Such Parameter=0.5"},
         "no parameter is named 'No Such Parameter'",
         false},
        // A text that is no value of the parameter (a percentage, a switch, one of four banks) is
        // refused, not taken as the lowest value.
        {{"--render", kBundle, input, output, "--set", "In=abc"},
         "parameter 'In' does not take the value 'abc'",
         false},
        {{"--render", kBundle, input, output, "--set", "Bypass=yes"},
         "parameter 'Bypass' does not take the value 'yes'",
         false},
        {{"--render", kBundle, input, output, "--set", "Oversampling=abc"},
         "parameter 'Oversampling' does not take the value 'abc'",
         false},
        {{"--render-vst2", kLibrary, input, output, "--set", "In=abc"},
         "parameter 'In' does not take the value 'abc'",
         false},
        {{"--render-vst2", kLibrary, input, noFolder},
         "cannot write " + noFolder + ": No such file or directory",
         true},
        {{"--editor", kBundle, noFolder}, "cannot write " + noFolder + ": No such file or directory", true},
        {{"--editor", kBundle, folder}, "cannot write " + folder + ": Is a directory", true},
        {{"--render-vst2", kLibrary, missing, output},
         "cannot read " + missing + ": No such file or directory",
         true},
        {{"--render-vst2", kLibrary, input, output, "--set", "No Such Parameter=0.5"},
         "no parameter is named 'No Such Parameter'",
         false},
        {{"--list", (work / "Nothing.vst3").string()}, "cannot load ", true},
        // The refused rate is named, after the plug-in's path.
        {{"--render", kBundle, fast, output},
         kBundle + "/Contents/x86_64-linux/Cadmira.so: the plug-in does not run at the sample rate of " +
             fast + " (384001 Hz)",
         false},
    };
    const std::vector<std::string> before = FilesIn(work);
    for (const RCase& c : cases) {
        std::vector<std::string> command = {kHost};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.message);
        const RTest::RToolResult result = RTest::RunTool(command);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_NE(result.errors.find("cadmira-host: " + c.message), std::string::npos) << result.errors;
        if (c.beforeLoading) {
            EXPECT_EQ(result.output, "");
        }
        // No output file, no state file and no temporary file left behind.
        EXPECT_EQ(FilesIn(work), before);
    }
    // A wrong command line is told the usage.
    for (std::vector<std::string> wrong :
         {std::vector<std::string>{kHost, "--render", kBundle, input, output, "--tail", "-1"},
          {kHost, "--render-vst2", kLibrary, input, output, "0"},
          {kHost, "--render-vst2", kLibrary, input, output, "--plain"}})
        EXPECT_EQ(RTest::RunTool(wrong).exitCode, 2) << wrong.back();
}

TEST(CommandLineHost, AStateIsSavedForEveryInputLength)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    // Shorter than a block, exactly a block, one more, and long enough to save half way.
    struct RCase {
        int32_t frames;
        bool plain;
        const char* savedAt;
    };
    const RCase cases[] = {{1, false, "sample 0"},     {300, false, nullptr},        {512, false, nullptr},
                           {513, false, "sample 512"}, {2000, false, "sample 1024"}, {300, true, nullptr}};
    for (const RCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << (c.plain ? " plain" : ""));
        const std::string input = MakeInput(sandbox, "in" + std::to_string(c.frames) + ".wav", c.frames);
        const std::string output = sandbox.Path("out.wav").string();
        const std::string state = sandbox.Path("state.bin").string();
        std::filesystem::remove(state);
        std::vector<std::string> command = {kHost,     "--render", kBundle,  input, output,
                                            "--state", state,      "--tail", "0"};
        if (c.plain)
            command.push_back("--plain");
        const RTest::RToolResult result = RTest::RunTool(command);
        ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
        ASSERT_TRUE(std::filesystem::exists(state)) << result.output;
        // A zlib stream: the plug-in's whole state as hosts keep it.
        const std::string bytes = RTest::ReadWholeFile(state);
        ASSERT_GT(bytes.size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x78);
        EXPECT_EQ(FrameCount(output), c.frames);
        if (c.savedAt) {
            EXPECT_NE(result.output.find(std::string("saved at ") + c.savedAt + " and restored"),
                      std::string::npos)
                << result.output;
        }
        EXPECT_NE(result.output.find("written to " + state), std::string::npos) << result.output;
    }
}

TEST(CommandLineHost, ParametersAreListedAndSetByNameThroughBothBindings)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    struct RBinding {
        const char* list;
        std::string plugin;
    };
    for (const RBinding& binding : {RBinding{"--list", kBundle}, RBinding{"--list-vst2", kLibrary}}) {
        SCOPED_TRACE(binding.list);
        const RTest::RToolResult listed = RTest::RunTool({kHost, binding.list, binding.plugin});
        ASSERT_EQ(listed.exitCode, 0) << listed.errors;
        // The product's 119 public multi-parameters; VST 3 adds "Bypass" and "Program".
        const std::map<long, RRow> rows = Rows(listed.output);
        const bool vst3 = std::string(binding.list) == "--list";
        ASSERT_EQ(rows.size(), vst3 ? 121u : 119u) << listed.output;
        if (vst3) {
            EXPECT_EQ(rows.at(32767).name, "Bypass");
            EXPECT_EQ(rows.at(32766).name, "Program");
            EXPECT_NE(listed.output.find("# and 130 MIDI controller inputs, ids 10000 to 10129"),
                      std::string::npos);
        }
        const RRow first = rows.at(0);
        ASSERT_FALSE(first.name.empty());

        // A normalised value, then the value text it shows, given back as a text; the name's
        // letter case does not matter.
        const RTest::RToolResult byNumber =
            RTest::RunTool({kHost, binding.list, binding.plugin, "--set", first.name + "=0.25"});
        ASSERT_EQ(byNumber.exitCode, 0) << byNumber.errors;
        const RRow quarter = Rows(byNumber.output).at(0);
        EXPECT_DOUBLE_EQ(quarter.value, 0.25);
        ASSERT_NE(quarter.text, first.text);
        std::string lower = first.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const RTest::RToolResult byText =
            RTest::RunTool({kHost, binding.list, binding.plugin, "--set", lower + "=" + quarter.text});
        ASSERT_EQ(byText.exitCode, 0) << byText.errors;
        EXPECT_NEAR(Rows(byText.output).at(0).value, 0.25, 1e-6);
        EXPECT_EQ(Rows(byText.output).at(0).text, quarter.text);

        // The four banks of "Oversampling" read their numbers, with or without the decimals shown.
        const RTest::RToolResult bank =
            RTest::RunTool({kHost, binding.list, binding.plugin, "--set", "Oversampling=3"});
        ASSERT_EQ(bank.exitCode, 0) << bank.errors;
        EXPECT_EQ(Rows(bank.output).at(118).text, "3.00");
    }

    // Through VST 3 the bypass is a host parameter too: set by its text, it reaches the
    // processor, whose output is then the input, delayed by the latency the plug-in reports (the
    // limiter's look-ahead) so a host's compensation still holds, once the switch's crossfade has
    // passed.
    RTest::RTestSandbox sandbox;
    const std::string input = MakeInput(sandbox, "in.wav", 24000);
    const std::string output = sandbox.Path("out.wav").string();
    const RTest::RToolResult bypassed = RTest::RunTool({kHost, "--render", kBundle, input, output, "--plain",
                                                        "--tail", "0", "--set", "Bypass=On", "--list"});
    ASSERT_EQ(bypassed.exitCode, 0) << bypassed.errors;
    EXPECT_NE(bypassed.output.find("set 'Bypass' to 1.000000 (On)"), std::string::npos) << bypassed.output;
    EXPECT_EQ(Rows(bypassed.output).at(32767).text, "On");
    const size_t at = bypassed.output.find("latency: ");
    ASSERT_NE(at, std::string::npos) << bypassed.output;
    const size_t latency = std::stoul(bypassed.output.substr(at + 9));
    ASSERT_LT(latency, 8192u);
    const std::vector<double> in = ReadWave(input), out = ReadWave(output);
    ASSERT_EQ(in.size(), out.size());
    for (size_t i = 2 + 2 * 8192; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i - 2 * latency]) << "sample " << (i - 2) / 2;
}

TEST(CommandLineHost, TheTailIsRenderedAfterTheInput)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    // A quarter second of a plucked string, then three seconds of tail.
    const std::string input = sandbox.Path("pluck.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "24", input, "synth", "12000s",
                              "pluck", "A3"})
                  .exitCode,
              0);
    for (const char* mode : {"--render", "--render-vst2"}) {
        SCOPED_TRACE(mode);
        const std::string output = sandbox.Path("out.wav").string();
        const bool vst3 = std::string(mode) == "--render";
        const RTest::RToolResult result =
            RTest::RunTool({kHost, mode, vst3 ? kBundle : kLibrary, input, output, "--tail", "3"});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_NE(result.output.find("tail: 3.000 s (--tail)"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("x real time"), std::string::npos) << result.output;
        // The level (dBFS) right after the input, and in the tail's last half second; and whether
        // the two sides differ although the input is mono (VST 3 renders in stereo).
        const std::vector<double> levels = RTest::RunNumpy(
            "from scipy.io import wavfile\nrate, a = wavfile.read(args[0])\na = a.reshape(len(a), -1)\n"
            "db = lambda s: 20 * np.log10(np.sqrt(np.mean(s ** 2)) + 1e-30)\n"
            "emit([len(a), a.shape[1], db(a[12000:36000]), db(a[-24000:]), np.abs(a[:, 0] - a[:, "
            "-1]).max(),\n"
            "      a.dtype == np.float32])",
            {}, {output});
        ASSERT_EQ(levels.size(), 6u);
        EXPECT_EQ(levels[5], 1.0);  // 32-bit float
        EXPECT_EQ(levels[0], 12000 + 3 * 48000);
        EXPECT_EQ(levels[1], vst3 ? 2 : 1);
        // The chain's delay and reverb ring on after the input stops, and die away.
        EXPECT_GT(levels[2], -60.0);
        EXPECT_LT(levels[3], -90.0);
        if (vst3) {
            EXPECT_GT(levels[4], 0.01);
        }
    }
}

// A render says it is offline (it runs faster than real time), so a delay whose line grows (its
// time and longest line at 1) renders the same file every time through either binding, whenever
// the plug-in's workers get to run.
TEST(CommandLineHost, TwelveRendersOfAGrowingDelayAreTheSameFile)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string input = MakeInput(sandbox, "in.wav", 48000);
    auto bytesOf = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    for (const char* mode : {"--render", "--render-vst2"}) {
        SCOPED_TRACE(mode);
        const bool vst3 = std::string(mode) == "--render";
        std::string first;
        for (int32_t run = 0; run < 12; ++run) {
            const std::string output = sandbox.Path("out" + std::to_string(run) + ".wav").string();
            const RTest::RToolResult result =
                RTest::RunTool({kHost, mode, vst3 ? kBundle : kLibrary, input, output, "--tail", "0.5",
                                "--set", "adt=1", "--set", "adl=1"});
            ASSERT_EQ(result.exitCode, 0) << result.errors;
            const std::string bytes = bytesOf(output);
            ASSERT_GT(bytes.size(), 48000u * 2 * 4);
            if (run == 0)
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << "run " << run << " rendered another file";
        }
    }
}
