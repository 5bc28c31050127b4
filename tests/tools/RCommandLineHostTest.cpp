// cadmira-host as a user meets it, run on the built plug-in: failures (one line naming the file
// and the reason, a non-zero exit, no partial output, paths checked before rendering), a state
// saved for every input length, parameters listed and set by name through both bindings, and the
// tail rendered after the input. Audio is made by sox and read back by scipy.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The README's test chord, `seconds` long (24-bit stereo at 48 kHz).
std::string MakeChord(const RTest::RTestSandbox& sandbox, const char* seconds)
{
    const std::string path = sandbox.Path("chord.wav").string();
    EXPECT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "24", path, "synth", seconds,
                              "pluck", "C3", "pluck", "E3", "pluck", "G3"})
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

// sox's own WAV stream of 0.3 s of a tone: written where it cannot seek back, its header gives
// the lengths of a length sox does not know (0x7FFFF000 bytes of data).
std::string SoxStream(const std::vector<std::string>& format)
{
    std::vector<std::string> command = {"sox", "-n", "-r", "48000"};
    command.insert(command.end(), format.begin(), format.end());
    command.insert(command.end(), {"-t", "wav", "-", "synth", "0.3", "sine", "440", "vol", "0.5"});
    const RTest::RToolResult made = RTest::RunTool(command);
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return made.output;
}

// The stream read by sox into a regular file, whose header it gives the true lengths.
std::string SoxFileOf(const RTest::RTestSandbox& sandbox, const std::string& name, const std::string& stream)
{
    const std::string path = sandbox.Path(name).string();
    const RTest::RToolResult written = RTest::RunTool({"sox", "-D", "-t", "wav", "-", path}, stream);
    EXPECT_EQ(written.exitCode, 0) << written.errors;
    return path;
}

// Where the length of a WAV's data chunk stands: found by walking its chunks.
size_t DataLengthAt(const std::string& wave)
{
    for (size_t at = 12; at + 8 <= wave.size();) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<unsigned char>(wave[at + 4 + static_cast<size_t>(i)]);
        if (wave.compare(at, 4, "data") == 0)
            return at + 4;
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk";
    return 0;
}

uint32_t DataLength(const std::string& wave)
{
    const size_t at = DataLengthAt(wave);
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i)
        size = size << 8 | static_cast<unsigned char>(wave[at + static_cast<size_t>(i)]);
    return size;
}

std::string WithDataLength(std::string wave, uint32_t length)
{
    const size_t at = DataLengthAt(wave);
    for (size_t i = 0; i < 4; ++i)
        wave[at + i] = static_cast<char>(length >> (8 * i) & 0xFF);
    return wave;
}

// The three ways a render runs: the default (which reads a stream whole first), the plain one
// and the VST 2 one (which render it as it comes).
struct RRenderMode {
    const char* name;
    std::vector<std::string> arguments;  // the command and the plug-in; options after the files
    std::vector<std::string> options;
};

const std::vector<RRenderMode>& RenderModes()
{
    static const std::vector<RRenderMode> modes = {
        {"default", {"--render", kBundle}, {}},
        {"plain", {"--render", kBundle}, {"--plain"}},
        {"VST 2", {"--render-vst2", kLibrary}, {}},
    };
    return modes;
}

// A render of `input` (fed `stream` on stdin) into `output`, with a short tail; the temporary
// files go to `temporary`.
RTest::RToolResult RenderWith(const RRenderMode& mode, const std::string& input, const std::string& output,
                              const std::string& temporary, const std::string& stream = {})
{
    std::vector<std::string> command = {"env", "TMPDIR=" + temporary, kHost};
    command.insert(command.end(), mode.arguments.begin(), mode.arguments.end());
    command.insert(command.end(), {input, output, "--tail", "0.05"});
    command.insert(command.end(), mode.options.begin(), mode.options.end());
    return RTest::RunTool(command, stream);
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
    // Files of the kinds that are not read, made by sox, and one with no data chunk.
    auto soxFile = [&](const std::string& name, std::vector<std::string> format) {
        const std::string path = (work / name).string();
        std::vector<std::string> command = {"sox", "-n", "-r", "48000"};
        command.insert(command.end(), format.begin(), format.end());
        command.insert(command.end(), {path, "synth", "480s", "sine", "440", "vol", "0.5"});
        EXPECT_EQ(RTest::RunTool(command).exitCode, 0) << name;
        return path;
    };
    const std::string eightBit = soxFile("8bit.wav", {"-c", "1", "-b", "8"});
    const std::string doubles = soxFile("double.wav", {"-c", "1", "-e", "floating-point", "-b", "64"});
    const std::string sixChannels = soxFile("six.wav", {"-c", "6", "-b", "16"});
    const std::string aLaw = soxFile("alaw.wav", {"-c", "1", "-e", "a-law"});
    const std::string noData =
        sandbox
            .WriteFile("work/nodata.wav",
                       std::string("RIFF\x1c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0\x10\0",
                                   36))
            .string();
    // A write-protected output stays as it is, as sox leaves it.
    const std::string protectedOutput = sandbox.WriteFile("work/protected.wav", "kept").string();
    std::filesystem::permissions(protectedOutput, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);
    const std::string linkToInput = (work / "link.wav").string();
    std::filesystem::create_symlink("in.wav", linkToInput);
    const std::string output = (work / "out.wav").string();
    const std::string state = (work / "state.bin").string();
    const std::string missing = (work / "missing.wav").string();
    const std::string noFolder = (work / "no/such/folder/state.bin").string();
    const std::string folder = work.string();
    const std::string vst2Library = kBundle + "/Contents/x86_64-linux/Cadmira.so";
    // A stream that ends inside its header, and regular files that hold sox's stream as it was
    // written (the length of an unknown length) and with a data chunk of 0 bytes: a file is read
    // as its chunks say, so both run past its end.
    const std::string stream = SoxStream({"-c", "2", "-b", "16"});
    const std::string soxStream = sandbox.WriteFile("work/stream.wav", stream).string();
    const std::string noLength = sandbox.WriteFile("work/nolength.wav", WithDataLength(stream, 0)).string();
    struct RCase {
        std::vector<std::string> arguments;
        std::string message;
        bool beforeLoading;  // refused before the plug-in is even loaded
        std::string input = {};  // on stdin
    };
    const RCase cases[] = {
        {{"--render", kBundle, "/dev/stdin", output}, "/dev/stdin: the stream is empty", true},
        {{"--render", kBundle, "/dev/stdin", output, "--plain"},
         "/dev/stdin: the stream ends inside its header",
         true,
         stream.substr(0, 8)},
        {{"--render-vst2", kLibrary, "/dev/stdin", output},
         "/dev/stdin: the stream ends inside its header",
         true,
         stream.substr(0, 30)},
        {{"--render-vst2", kLibrary, "/dev/stdin", output}, "/dev/stdin: not a WAV file", true, "RIFX"},
        {{"--render", kBundle, soxStream, output},
         soxStream + ": a chunk runs past the end of the file",
         true},
        {{"--render-vst2", kLibrary, noLength, output},
         noLength + ": a chunk runs past the end of the file",
         true},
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
        // One message for each property of a file that is not read.
        {{"--render", kBundle, eightBit, output}, eightBit + ": 8-bit PCM is not read", true},
        {{"--render-vst2", kLibrary, doubles, output}, doubles + ": 64-bit float is not read", true},
        {{"--render", kBundle, sixChannels, output},
         sixChannels + ": 6 channels are not read (only mono and stereo)",
         true},
        {{"--render", kBundle, aLaw, output}, aLaw + ": A-law is not read", true},
        {{"--render-vst2", kLibrary, noData, output}, noData + ": no data chunk", true},
        // The output, the state and the input are three files, also through a link.
        {{"--render", kBundle, input, input}, "cannot write " + input + ": it is the input file", true},
        {{"--render", kBundle, input, linkToInput}, "cannot write " + linkToInput + ": it is the input file", true},
        {{"--render-vst2", kLibrary, input, input}, "cannot write " + input + ": it is the input file", true},
        {{"--render", kBundle, input, output, "--state", input},
         "cannot write " + input + ": it is the input file",
         true},
        {{"--render", kBundle, input, output, "--state", output},
         "cannot write " + output + ": it is the output file too",
         true},
        {{"--render", kBundle, input, protectedOutput},
         "cannot write " + protectedOutput + ": Permission denied",
         true},
        {{"--render-vst2", kLibrary, input, protectedOutput},
         "cannot write " + protectedOutput + ": Permission denied",
         true},
        {{"--render", kBundle, input, output, "--set", "No Such Parameter=0.5"},
         "no parameter is named 'No Such Parameter'",
         false},
        // The parameter the default render automates is the automation's.
        {{"--render", kBundle, input, output, "--set", "In=0.1"},
         "parameter 'In' is automated by the render from 0.2 to 0.8: set it with --plain",
         false},
        // A text that is no value of the parameter (a percentage, a switch, one of four banks) is
        // refused, not taken as the lowest value or as the number it starts with: trailing text,
        // a unit the parameter does not show, hexadecimal, a decimal comma.
        {{"--render", kBundle, input, output, "--plain", "--set", "In=abc"},
         "parameter 'In' does not take the value 'abc'",
         false},
        {{"--render", kBundle, input, output, "--plain", "--set", "In=5abc"},
         "parameter 'In' does not take the value '5abc'",
         false},
        {{"--render", kBundle, input, output, "--plain", "--set", "In=12dB"},
         "parameter 'In' does not take the value '12dB'",
         false},
        {{"--render", kBundle, input, output, "--set", "Out=0x1"},
         "parameter 'Out' does not take the value '0x1'",
         false},
        {{"--render", kBundle, input, output, "--set", "Out=0,5"},
         "parameter 'Out' does not take the value '0,5'",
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
        {{"--render-vst2", kLibrary, input, output, "--set", "In=5abc"},
         "parameter 'In' does not take the value '5abc'",
         false},
        {{"--render-vst2", kLibrary, input, output, "--set", "In=12dB"},
         "parameter 'In' does not take the value '12dB'",
         false},
        {{"--render-vst2", kLibrary, input, output, "--set", "In=0x1"},
         "parameter 'In' does not take the value '0x1'",
         false},
        {{"--render-vst2", kLibrary, input, output, "--set", "Out=0,5"},
         "parameter 'Out' does not take the value '0,5'",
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
        // The refused rate is named, after the plug-in's path, through either entry (VST 2 has no
        // refusal of its own: the plug-in would run at its previous rate).
        {{"--render", kBundle, fast, output},
         vst2Library + ": the plug-in does not run at the sample rate of " + fast + " (384001 Hz)",
         false},
        {{"--render-vst2", vst2Library, fast, output},
         vst2Library + ": the plug-in does not run at the sample rate of " + fast + " (384001 Hz)",
         false},
    };
    const std::vector<std::string> before = FilesIn(work);
    for (const RCase& c : cases) {
        std::vector<std::string> command = {kHost};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.message);
        const RTest::RToolResult result = RTest::RunTool(command, c.input);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_NE(result.errors.find("cadmira-host: " + c.message), std::string::npos) << result.errors;
        if (c.beforeLoading) {
            EXPECT_EQ(result.output, "");
        }
        // No output file, no state file and no temporary file left behind; the input and the
        // protected file as they were.
        EXPECT_EQ(FilesIn(work), before);
        EXPECT_EQ(RTest::ReadWholeFile(protectedOutput), "kept");
        EXPECT_EQ(FrameCount(input), 4800);
    }
    // A wrong command line is told in one line, with exit status 2.
    for (std::vector<std::string> wrong :
         {std::vector<std::string>{kHost, "--render", kBundle, input, output, "--tail", "-1"},
          {kHost, "--render-vst2", kLibrary, input, output, "0"},
          {kHost, "--render-vst2", kLibrary, input, output, "--plain"},
          {kHost, "--render", kBundle, input},
          {kHost, "--render", kBundle, input, output, "--loud"},
          {kHost, "--render", kBundle, input, output, "--state", state, "--state", state},
          {kHost, "--play", kBundle}}) {
        const RTest::RToolResult result = RTest::RunTool(wrong);
        EXPECT_EQ(result.exitCode, 2) << wrong.back();
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_NE(result.errors.find("(cadmira-host --help prints the usage)"), std::string::npos) << result.errors;
    }
    EXPECT_EQ(FilesIn(work), before);
    // --help, in any place, prints the usage on stdout and succeeds.
    for (std::vector<std::string> help : {std::vector<std::string>{kHost, "--help"},
                                          {kHost, "--render", kBundle, "--help"}}) {
        const RTest::RToolResult result = RTest::RunTool(help);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output.rfind("usage: cadmira-host --check PLUGIN.so\n", 0), 0u) << result.output;
        EXPECT_EQ(result.errors, "");
    }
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
        // A continuous parameter (a trigger's or a switch's text at 0.25 is that of the step it
        // plays, as at 0).
        const RRow first = rows.at(3);
        ASSERT_EQ(first.name, "DOVI -> Mix");

        // A normalised value, then the value text it shows, given back as a text; the name's
        // letter case does not matter.
        const RTest::RToolResult byNumber =
            RTest::RunTool({kHost, binding.list, binding.plugin, "--set", first.name + "=0.25"});
        ASSERT_EQ(byNumber.exitCode, 0) << byNumber.errors;
        const RRow quarter = Rows(byNumber.output).at(3);
        EXPECT_DOUBLE_EQ(quarter.value, 0.25);
        ASSERT_NE(quarter.text, first.text);
        std::string lower = first.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const RTest::RToolResult byText =
            RTest::RunTool({kHost, binding.list, binding.plugin, "--set", lower + "=" + quarter.text});
        ASSERT_EQ(byText.exitCode, 0) << byText.errors;
        EXPECT_NEAR(Rows(byText.output).at(3).value, 0.25, 1e-6);
        EXPECT_EQ(Rows(byText.output).at(3).text, quarter.text);

        // The four banks of "Oversampling" read their numbers, with or without the decimals shown.
        const RTest::RToolResult bank =
            RTest::RunTool({kHost, binding.list, binding.plugin, "--set", "Oversampling=3"});
        ASSERT_EQ(bank.exitCode, 0) << bank.errors;
        EXPECT_EQ(Rows(bank.output).at(118).text, "3.00");
    }

    // Through VST 3 the bypass is a host parameter too: set by its text, it reaches the
    // processor, whose output is then the input delayed by the latency the plug-in reports (the
    // limiter's look-ahead), which the host drops again: the output is the input, to its last
    // sample, once the switch's crossfade has passed.
    RTest::RTestSandbox sandbox;
    const std::string input = MakeInput(sandbox, "in.wav", 24000);
    const std::string output = sandbox.Path("out.wav").string();
    // With the limiter switched off by a --set too, the latency the first block reports is 0,
    // and the output still lines up.
    const std::vector<double> in = ReadWave(input);
    for (const bool limiter : {true, false}) {
        SCOPED_TRACE(limiter ? "limiter on" : "limiter off");
        std::vector<std::string> command = {kHost,     "--render", kBundle,     input,    output, "--plain",
                                            "--tail", "0",        "--set",     "Bypass=On", "--list"};
        if (!limiter)
            command.insert(command.end(), {"--set", "Limiter=0"});
        const RTest::RToolResult bypassed = RTest::RunTool(command);
        ASSERT_EQ(bypassed.exitCode, 0) << bypassed.errors;
        EXPECT_NE(bypassed.output.find("set 'Bypass' to 1.000000 (On)"), std::string::npos) << bypassed.output;
        EXPECT_EQ(Rows(bypassed.output).at(32767).text, "On");
        const size_t at = bypassed.output.find("latency: ");
        ASSERT_NE(at, std::string::npos) << bypassed.output;
        const size_t latency = std::stoul(bypassed.output.substr(at + 9));
        ASSERT_LT(latency, 8192u);
        EXPECT_EQ(latency > 0, limiter);
        const std::vector<double> out = ReadWave(output);
        ASSERT_EQ(in.size(), out.size());
        for (size_t i = 2 + 2 * 8192; i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i]) << "sample " << (i - 2) / 2;
    }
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

namespace {

// The level of a file in dBFS (all channels).
double LevelOf(const std::string& path)
{
    const std::vector<double> level = RTest::RunNumpy(
        "from scipy.io import wavfile\nrate, a = wavfile.read(args[0])\n"
        "emit([20 * np.log10(np.sqrt(np.mean(a.astype(np.float64) ** 2)) + 1e-30)])",
        {}, {path});
    return level.empty() ? 0.0 : level[0];
}

// The frame a render reports its state round trip at ("saved at sample N"), or -1.
long SwitchFrame(const std::string& report)
{
    const size_t at = report.find("saved at sample ");
    return at == std::string::npos ? -1 : std::stol(report.substr(at + 16));
}

// The latency a render prints ("latency: N samples"), or -1.
long PrintedLatency(const std::string& report)
{
    const size_t at = report.find("latency: ");
    return at == std::string::npos ? -1 : std::stol(report.substr(at + 9));
}

}  // namespace

// The default render restores the state into a new instance half way; that instance renders the
// first half again, unheard, so its delay lines and tails hold what the first one's held. Around
// the switch there is no dropout (no run of exact zeros, no step beyond the signal's own), and the
// output is what one instance renders with the same automation, to within -90 dB.
TEST(CommandLineHost, TheDefaultRenderIsContinuousAcrossTheStateRoundTrip)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string sine = sandbox.Path("sine.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", sine,
                              "synth", "3", "sine", "440", "vol", "0.5"})
                  .exitCode,
              0);
    const std::string chord = MakeChord(sandbox, "2");
    for (const std::string& input : {sine, chord}) {
        SCOPED_TRACE(input);
        const std::string restored = sandbox.Path("restored.wav").string();
        const std::string kept = sandbox.Path("kept.wav").string();
        const RTest::RToolResult switched = RTest::RunTool({kHost, "--render", kBundle, input, restored});
        ASSERT_EQ(switched.exitCode, 0) << switched.errors;
        const long at = SwitchFrame(switched.output);
        ASSERT_GT(at, 0) << switched.output;
        const RTest::RToolResult one = RTest::RunTool({kHost, "--render", kBundle, input, kept, "--keep-instance"});
        ASSERT_EQ(one.exitCode, 0) << one.errors;
        EXPECT_EQ(one.output.find("restored"), std::string::npos) << one.output;
        EXPECT_NE(one.output.find("automating 'In'"), std::string::npos) << one.output;
        // Over 100 ms either side of the switch: the longest run of exact zeros in a channel, the
        // largest step between neighbours in both renders, and the largest difference (dBFS).
        const std::vector<double> found = RTest::RunNumpy(
            "from scipy.io import wavfile\n"
            "_, a = wavfile.read(args[0])\n_, b = wavfile.read(args[1])\nat = int(args[2])\n"
            "a = a.astype(np.float64)\nb = b.astype(np.float64)\n"
            "near = slice(max(at - 4800, 0), at + 4800)\n"
            "def zeros(x):\n"
            "    best = run = 0\n"
            "    for z in x == 0:\n"
            "        run = run + 1 if z else 0\n"
            "        best = max(best, run)\n"
            "    return best\n"
            "emit([max(zeros(a[near, c]) for c in range(a.shape[1])),\n"
            "      np.abs(np.diff(a[near], axis=0)).max(), np.abs(np.diff(b[near], axis=0)).max(),\n"
            "      20 * np.log10(np.abs(a - b).max() + 1e-30), len(a) - len(b), np.abs(b).max()])",
            {}, {restored, kept, std::to_string(at)});
        ASSERT_EQ(found.size(), 6u);
        EXPECT_LE(found[0], 2.0);
        EXPECT_LE(found[1], found[2] + 1e-4);
        EXPECT_LT(found[3], -90.0);
        EXPECT_EQ(found[4], 0.0);
        EXPECT_GT(found[5], 0.1);  // not two silent files
        // Read from a pipe, which cannot seek back, the input is read whole into a temporary file
        // first, whose first half the new instance reads again.
        const std::string piped = sandbox.Path("piped.wav").string();
        const RTest::RToolResult fromPipe =
            RTest::RunTool({kHost, "--render", kBundle, "/dev/stdin", piped}, RTest::ReadWholeFile(input));
        ASSERT_EQ(fromPipe.exitCode, 0) << fromPipe.errors;
        EXPECT_TRUE(RTest::ReadWholeFile(piped) == RTest::ReadWholeFile(restored));
    }
}

namespace {

// A group's bank selector and the switch that puts the group on.
struct RSelectorCase {
    const char* selector;
    const char* group;
};

const RSelectorCase kSelectorCases[] = {{"fsel", "DOVI -> Enable"},
                                        {"asel", "AIR -> Enable"},
                                        {"esel", "EARTH -> Enable"},
                                        {"wsel", "WATER -> Enable"},
                                        {"aesel", "AETHER -> Enable"}};

class CommandLineHostBankTest : public testing::TestWithParam<RSelectorCase> {};

// Two renders of one input and setting through either entry agree to float rounding: the
// largest difference stays 120 dB below the second's peak (scipy reads both), and their lengths
// are the same.
void ExpectRendersAgree(const std::string& first, const std::string& second)
{
    const std::vector<double> below = RTest::RunNumpy(
        "from scipy.io import wavfile\n_, a = wavfile.read(args[0])\n_, b = wavfile.read(args[1])\n"
        "a = a.astype(np.float64)\nb = b.astype(np.float64)\nn = min(len(a), len(b))\n"
        "emit([20 * np.log10(np.abs(b).max() / (np.abs(a[:n] - b[:n]).max() + 1e-300)), len(a) - len(b)])",
        {}, {first, second});
    ASSERT_EQ(below.size(), 2u);
    EXPECT_GT(below[0], 120.0);
    EXPECT_EQ(below[1], 0.0);
}

}  // namespace

// The default render of the README's chord for every bank of each group's selector, the group on,
// is sample for sample what one instance renders: no module draws at random per instance or
// hangs on thread timing, and the restored instance starts from the state's values at once.
TEST_P(CommandLineHostBankTest, TheDefaultRenderRoundTripsEveryBankSampleForSample)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string chord = MakeChord(sandbox, "2");
    const std::string selector = GetParam().selector;
    // The value text of a selector at 1 is its last bank's number.
    const RTest::RToolResult listed = RTest::RunTool({kHost, "--list", kBundle, "--set", selector + "=1"});
    ASSERT_EQ(listed.exitCode, 0) << listed.errors;
    int32_t banks = 0;
    for (const auto& [index, row] : Rows(listed.output))
        if (row.name == selector)
            banks = std::atoi(row.text.c_str());
    ASSERT_GT(banks, 1) << listed.output;
    const std::string restored = sandbox.Path("restored.wav").string();
    const std::string kept = sandbox.Path("kept.wav").string();
    // Under the address and thread checkers, whose renders cost many times as much, the first, a
    // middle and the last bank; the release build runs every one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<int32_t> rendered = {0, banks / 2, banks - 1};
#else
    std::vector<int32_t> rendered(static_cast<size_t>(banks));
    for (int32_t bank = 0; bank < banks; ++bank)
        rendered[size_t(bank)] = bank;
#endif
    for (const int32_t bank : rendered) {
        SCOPED_TRACE(testing::Message() << selector << " bank " << bank + 1);
        char value[32];
        std::snprintf(value, sizeof(value), "%.17g", double(bank) / double(banks - 1));
        const auto render = [&](const std::string& output, const char* mode) {
            std::vector<std::string> command = {kHost, "--render", kBundle, chord, output,
                                                "--set", selector + "=" + value,
                                                "--set", std::string(GetParam().group) + "=1"};
            if (mode)
                command.push_back(mode);
            return RTest::RunTool(command);
        };
        const RTest::RToolResult switched = render(restored, nullptr);
        ASSERT_EQ(switched.exitCode, 0) << switched.errors;
        ASSERT_EQ(SwitchFrame(switched.output), 48128) << switched.output;
        const RTest::RToolResult one = render(kept, "--keep-instance");
        ASSERT_EQ(one.exitCode, 0) << one.errors;
        EXPECT_TRUE(RTest::ReadWholeFile(restored) == RTest::ReadWholeFile(kept));
    }
}

INSTANTIATE_TEST_SUITE_P(Selectors, CommandLineHostBankTest, testing::ValuesIn(kSelectorCases),
                         [](const testing::TestParamInfo<RSelectorCase>& info) { return info.param.selector; });

// Every --set the render does not automate is heard, through either entry: two values render
// two levels.
TEST(CommandLineHost, EverySetIsHeard)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string input = MakeInput(sandbox, "in.wav", 48000);
    struct RCase {
        std::vector<std::string> render;
        std::string setting;
    };
    const RCase cases[] = {
        {{"--render", kBundle}, "Out"},
        {{"--render", kBundle, "--plain"}, "Out"},
        {{"--render", kBundle, "--plain"}, "In"},
        {{"--render-vst2", kLibrary}, "Out"},
        {{"--render-vst2", kLibrary}, "In"},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.render.front() + (c.render.size() > 2 ? " --plain " : " ") + c.setting);
        double levels[3] = {};
        const char* values[3] = {nullptr, "0.1", "0.9"};
        for (int i = 0; i < 3; ++i) {
            const std::string output = sandbox.Path("out" + std::to_string(i) + ".wav").string();
            std::vector<std::string> command = {kHost, c.render[0], c.render[1], input, output, "--tail", "0"};
            command.insert(command.end(), c.render.begin() + 2, c.render.end());
            if (values[i])
                command.insert(command.end(), {"--set", c.setting + "=" + values[i]});
            const RTest::RToolResult result = RTest::RunTool(command);
            ASSERT_EQ(result.exitCode, 0) << result.errors;
            levels[i] = LevelOf(output);
        }
        // The default is 50 %: a tenth is far quieter, nine tenths louder.
        EXPECT_LT(levels[1], levels[0] - 6.0);
        EXPECT_GT(levels[2], levels[0] + 1.0);
    }
}

// A --set is heard from the render's first sample as a value the plug-in started from: through
// VST 3 in the first block's changes (--plain, and --plain with --state), and through VST 2
// before the effect is switched on, the renders of a stereo file are the same to -120 dB, for
// controls that glide during play, stepped ones a hair off their steps, switches and a selector.
// The values are exact in the float VST 2 takes.
TEST(CommandLineHost, ASetIsHeardFromTheFirstSampleThroughEitherEntry)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string chord = MakeChord(sandbox, "0.6");
    const std::string state = sandbox.Path("state.bin").string();
    const std::vector<std::vector<std::string>> renders = {
        {"--render", kBundle, "--plain"}, {"--render", kBundle, "--plain", "--state", state}};
    for (const char* setting : {"In=0.25", "Out=0.75", "LP=0", "adp=0.375", "fsm=0.3333333333",
                                "Order=0.4117647059", "ets=0.25", "Limiter=0", "fsel=0.5"}) {
        SCOPED_TRACE(setting);
        const std::string expected = sandbox.Path("vst2.wav").string();
        const RTest::RToolResult vst2 = RTest::RunTool(
            {kHost, "--render-vst2", kLibrary, chord, expected, "--tail", "0.1", "--set", setting});
        ASSERT_EQ(vst2.exitCode, 0) << vst2.errors;
        for (const std::vector<std::string>& render : renders) {
            SCOPED_TRACE(render.back());
            const std::string output = sandbox.Path("vst3.wav").string();
            std::vector<std::string> command = {kHost,    render[0], render[1], chord,  output,
                                                "--tail", "0.1",     "--set",   setting};
            command.insert(command.end(), render.begin() + 2, render.end());
            const RTest::RToolResult result = RTest::RunTool(command);
            ASSERT_EQ(result.exitCode, 0) << result.errors;
            ExpectRendersAgree(output, expected);
        }
    }
}

// The plain render through VST 3 and the VST 2 render of a stereo file print the same latency
// and write the same samples for the values that change the latency: every bank of AETHER's
// selector with AETHER on and off (its first two banks run the gate sequencer, which delays by a
// few samples of its own), "Limiter" switched off before and after AETHER's values, and the
// sequencer's bank followed by another. The banks' values are exact in the float VST 2 takes.
TEST(CommandLineHost, ThePlainAndTheVST2RenderAgreeOnEveryValueThatChangesTheLatency)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string chord = MakeChord(sandbox, "0.6");
    const auto bank = [](int32_t b) { return "aesel=" + std::to_string(b / 8.0); };
    std::vector<std::vector<std::string>> cases;
    // Under the address and thread checkers, whose renders cost many times as much, the first
    // two (the sequencer's), a middle and the last bank; the release build renders all nine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<int32_t> banks = {0, 1, 4, 8};
#else
    const std::vector<int32_t> banks = {0, 1, 2, 3, 4, 5, 6, 7, 8};
#endif
    for (const int32_t b : banks)
        for (const char* on : {"AETHER -> Enable=1", "AETHER -> Enable=0"})
            cases.push_back({on, bank(b)});
    cases.push_back({"Limiter=0", "AETHER -> Enable=1", bank(1)});
    cases.push_back({"AETHER -> Enable=1", bank(1), "Limiter=0"});
    cases.push_back({"AETHER -> Enable=1", bank(1), bank(2)});
    std::vector<long> latencies;
    for (const std::vector<std::string>& settings : cases) {
        std::string name;
        for (const std::string& setting : settings)
            name += " --set '" + setting + "'";
        SCOPED_TRACE(name);
        const std::string vst3 = sandbox.Path("vst3.wav").string();
        const std::string vst2 = sandbox.Path("vst2.wav").string();
        std::vector<std::string> plain = {kHost, "--render", kBundle,  chord,
                                          vst3,  "--plain",  "--tail", "0.1"};
        std::vector<std::string> entry2 = {kHost, "--render-vst2", kLibrary, chord, vst2, "--tail", "0.1"};
        for (const std::string& setting : settings)
            for (std::vector<std::string>* command : {&plain, &entry2})
                command->insert(command->end(), {"--set", setting});
        const RTest::RToolResult three = RTest::RunTool(plain);
        ASSERT_EQ(three.exitCode, 0) << three.errors;
        const RTest::RToolResult two = RTest::RunTool(entry2);
        ASSERT_EQ(two.exitCode, 0) << two.errors;
        EXPECT_EQ(PrintedLatency(three.output), PrintedLatency(two.output)) << three.output << two.output;
        EXPECT_TRUE(RTest::ReadWholeFile(vst3) == RTest::ReadWholeFile(vst2));
        latencies.push_back(PrintedLatency(two.output));
    }
    // The sequencer's few samples are among them: the checks above could fail.
    EXPECT_NE(std::count(latencies.begin(), latencies.end(), 144), 0);
    EXPECT_NE(std::count(latencies.begin(), latencies.end(), 147), 0);
    EXPECT_NE(std::count(latencies.begin(), latencies.end(), 3), 0);
}

// Every parameter both entries list, set alone, renders a noise burst the same through VST 3's
// first block's changes (--plain) as through VST 2 before the effect is switched on, to -120 dB
// of the VST 2 render's peak, over the echoes and the tails: all five elements on, so that every
// macro is heard, at 0.5, 0.73 and 1 (the values as the float VST 2 takes them). A value the
// set-up takes on one path and a change during play on the other differs there (AIR's "adw", the
// echo's right predelay, glided from the default's length to its own in VST 3's first block). The
// sanitizer builds, whose renders cost many times as much, set each parameter to 0.73 only.
TEST(CommandLineHost, EveryParameterSoundsTheSameThroughEitherEntry)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string burst = sandbox.Path("burst.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", burst, "synth", "0.05",
                              "whitenoise", "vol", "0.5", "pad", "0", "0.4"})
                  .exitCode,
              0);
    const RTest::RToolResult list3 = RTest::RunTool({kHost, "--list", kBundle});
    const RTest::RToolResult list2 = RTest::RunTool({kHost, "--list-vst2", kLibrary});
    ASSERT_EQ(list3.exitCode, 0) << list3.errors;
    ASSERT_EQ(list2.exitCode, 0) << list2.errors;
    std::vector<std::string> names3;
    for (const auto& entry : Rows(list3.output))
        names3.push_back(entry.second.name);
    std::vector<std::string> names;
    for (const auto& entry : Rows(list2.output))
        if (std::find(names3.begin(), names3.end(), entry.second.name) != names3.end())
            names.push_back(entry.second.name);
    // The macros of every element and the top-level controls.
    ASSERT_GT(names.size(), 100u);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<std::string> values = {"0.7300000190734863"};
#else
    const std::vector<std::string> values = {"0.5", "0.7300000190734863", "1"};
#endif
    const std::vector<std::string> elementsOn = {"--set", "WATER -> Enable=1", "--set", "AETHER -> Enable=1"};
    const std::string vst3 = sandbox.Path("vst3.wav").string();
    const std::string vst2 = sandbox.Path("vst2.wav").string();
    for (const std::string& name : names)
        for (const std::string& value : values) {
            const std::string setting = name + "=" + value;
            SCOPED_TRACE(setting);
            std::vector<std::string> plain = {kHost, "--render", kBundle, burst, vst3, "--plain", "--tail", "0"};
            std::vector<std::string> entry2 = {kHost, "--render-vst2", kLibrary, burst, vst2, "--tail", "0"};
            for (std::vector<std::string>* command : {&plain, &entry2}) {
                command->insert(command->end(), elementsOn.begin(), elementsOn.end());
                command->insert(command->end(), {"--set", setting});
            }
            const RTest::RToolResult three = RTest::RunTool(plain);
            ASSERT_EQ(three.exitCode, 0) << three.errors;
            const RTest::RToolResult two = RTest::RunTool(entry2);
            ASSERT_EQ(two.exitCode, 0) << two.errors;
            // Most are the same file; the others are measured.
            if (RTest::ReadWholeFile(vst3) == RTest::ReadWholeFile(vst2))
                continue;
            ExpectRendersAgree(vst3, vst2);
        }
}

// Where the output goes: a FIFO and standard output are written in place (what the host reports
// goes to stderr then), a symbolic link keeps pointing at its target, which is replaced with its
// mode kept, and a writable file in a folder that takes no new files is written in place too, as
// sox writes them. The files written are the same bytes a plain file gets, and sox reads them
// without a warning (the float format's 18-byte fmt chunk and its fact chunk).
TEST(CommandLineHost, OutputsAreWrittenWhereSoxWouldWriteThem)
{
    R_REQUIRE_TOOL("sox");
    namespace fs = std::filesystem;
    RTest::RTestSandbox sandbox;
    const std::string input = MakeInput(sandbox, "in.wav", 12000);
    const std::vector<std::string> render = {kHost, "--render", kBundle, input};
    auto renderTo = [&](const std::string& output) {
        std::vector<std::string> command = render;
        command.insert(command.end(), {output, "--tail", "0.1"});
        return RTest::RunTool(command);
    };
    const std::string plain = sandbox.Path("plain.wav").string();
    ASSERT_EQ(renderTo(plain).exitCode, 0);
    const std::string expected = RTest::ReadWholeFile(plain);
    ASSERT_GT(expected.size(), 12000u * 8);
    const RTest::RToolResult info = RTest::RunTool({"sox", "--i", plain});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.errors, "");
    EXPECT_NE(info.output.find("32-bit Floating Point PCM"), std::string::npos) << info.output;

    // A FIFO, read by cat.
    const std::string fifo = sandbox.Path("out.fifo").string(), copy = sandbox.Path("copy.wav").string();
    ASSERT_EQ(RTest::RunTool({"mkfifo", fifo}).exitCode, 0);
    const RTest::RToolResult piped = RTest::RunTool(
        {"bash", "-c", "timeout 60 cat \"$1\" > \"$2\" & \"${@:3}\" \"$1\" --tail 0.1; s=$?; wait; exit $s",
         "-", fifo, copy, kHost, "--render", kBundle, input});
    EXPECT_EQ(piped.exitCode, 0) << piped.errors;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(RTest::ReadWholeFile(copy) == expected);

    // Standard output.
    const RTest::RToolResult out = renderTo("/dev/stdout");
    EXPECT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_TRUE(out.output == expected) << out.output.size() << " bytes";
    EXPECT_NE(out.errors.find("rendered "), std::string::npos) << out.errors;

    // A symbolic link to a file of mode 640.
    const std::string target = sandbox.WriteFile("target.wav", "old").string();
    const std::string link = sandbox.Path("link.wav").string();
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("target.wav", link);
    EXPECT_EQ(renderTo(link).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(RTest::ReadWholeFile(target) == expected);
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A writable file in a folder of mode 555: written, nothing left beside it; a new file there
    // is refused.
    const fs::path locked = sandbox.Path("locked");
    const std::string inLocked = sandbox.WriteFile("locked/out.wav", "old").string();
    const fs::perms open = fs::status(locked).permissions();
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const RTest::RToolResult written = renderTo(inLocked);
    EXPECT_EQ(written.exitCode, 0) << written.errors;
    const RTest::RToolResult refused = renderTo((locked / "new.wav").string());
    fs::permissions(locked, open);
    EXPECT_TRUE(RTest::ReadWholeFile(inLocked) == expected);
    EXPECT_EQ(FilesIn(locked), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("cannot write " + (locked / "new.wav").string() + ": Permission denied"),
              std::string::npos)
        << refused.errors;
}

// A piped input is read as sox writes it: each render of sox's own stream, of each format read,
// mono and stereo, through each binding, is the file the same audio renders from a regular file,
// its header patched with the true lengths. No temporary file is left.
TEST(CommandLineHost, AStreamRendersAsTheSameAudioInAFileDoes)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string temporary = sandbox.Path("tmp").string();
    std::filesystem::create_directories(temporary);
    struct RFormat {
        const char* name;
        std::vector<std::string> sox;
    };
    const RFormat formats[] = {
        {"16-bit", {"-b", "16"}}, {"24-bit", {"-b", "24"}}, {"float", {"-e", "floating-point", "-b", "32"}}};
    for (const RFormat& format : formats)
        for (const char* channels : {"1", "2"}) {
            std::vector<std::string> sox = {"-c", channels};
            sox.insert(sox.end(), format.sox.begin(), format.sox.end());
            const std::string stream = SoxStream(sox);
            ASSERT_GT(DataLength(stream), 0x7FFFE000u) << "sox gave its stream a length";
            const std::string file = SoxFileOf(sandbox, "in.wav", stream);
            for (const RRenderMode& mode : RenderModes()) {
                SCOPED_TRACE(testing::Message()
                             << format.name << ", " << channels << " channels, " << mode.name);
                const std::string fromFile = sandbox.Path("file.wav").string();
                const std::string fromStream = sandbox.Path("stream.wav").string();
                const RTest::RToolResult expected = RenderWith(mode, file, fromFile, temporary);
                ASSERT_EQ(expected.exitCode, 0) << expected.errors;
                const RTest::RToolResult result =
                    RenderWith(mode, "/dev/stdin", fromStream, temporary, stream);
                ASSERT_EQ(result.exitCode, 0) << result.errors;
                EXPECT_NE(result.output.find("rendered 16800 frames"), std::string::npos) << result.output;
                EXPECT_TRUE(RTest::ReadWholeFile(fromStream) == RTest::ReadWholeFile(fromFile));
            }
        }
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
}

// A stream's data length is a bound: one that says 0 or 0xFFFFFFFF, or more than the stream
// holds, reads it to its end, as sox reads it (0: as sox reads its own 0x7FFFF000), and a frame
// the end cuts off is dropped; a smaller one reads that much. The chunks before the data are
// skipped with their padding. Each renders what sox reads of it into a regular file, through
// each binding.
TEST(CommandLineHost, AStreamsLengthIsABoundAndAPlaceholderReadsItToItsEnd)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string temporary = sandbox.Path("tmp").string();
    std::filesystem::create_directories(temporary);
    // Stereo 24-bit: six bytes a frame, so that a cut falls inside one.
    const std::string stream = SoxStream({"-c", "2", "-b", "24"});
    const uint32_t held = static_cast<uint32_t>(stream.size() - DataLengthAt(stream) - 4);
    ASSERT_EQ(held, 14400u * 6);
    struct RCase {
        const char* name;
        std::string stream;
        std::string readBySox;  // the stream sox reads as the host should
        const char* report;     // what the host says of it, or nullptr
    };
    const RCase cases[] = {
        {"0 bytes", WithDataLength(stream, 0), stream, "rendered 16800 frames"},
        {"0xFFFFFFFF bytes", WithDataLength(stream, 0xFFFFFFFF), {}, "rendered 16800 frames"},
        {"twice what it holds",
         WithDataLength(stream, 2 * held),
         {},
         "/dev/stdin ended after 14400 frames, before the 28800 its header gives"},
        {"cut inside a frame", stream.substr(0, stream.size() - 4), {}, "rendered 16799 frames"},
        {"0 bytes, cut inside a frame", WithDataLength(stream, 0).substr(0, stream.size() - 1),
         stream.substr(0, stream.size() - 1), "rendered 16799 frames"},
        {"a third of what it holds", WithDataLength(stream, held / 3), {}, "rendered 7200 frames"},
        // A chunk of odd size is followed by a pad byte, which is no part of the next chunk.
        {"sox's, after a chunk of 3 bytes",
         stream.substr(0, DataLengthAt(stream) - 4) + std::string("LIST\x03\0\0\0abc\0", 12) +
             stream.substr(DataLengthAt(stream) - 4),
         {},
         "rendered 16800 frames"},
    };
    for (const RCase& c : cases) {
        const std::string file = SoxFileOf(sandbox, "in.wav", c.readBySox.empty() ? c.stream : c.readBySox);
        for (const RRenderMode& mode : RenderModes()) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << mode.name);
            const std::string fromFile = sandbox.Path("file.wav").string();
            const std::string fromStream = sandbox.Path("stream.wav").string();
            const RTest::RToolResult expected = RenderWith(mode, file, fromFile, temporary);
            ASSERT_EQ(expected.exitCode, 0) << expected.errors;
            const RTest::RToolResult result = RenderWith(mode, "/dev/stdin", fromStream, temporary, c.stream);
            ASSERT_EQ(result.exitCode, 0) << result.errors;
            EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
            EXPECT_TRUE(RTest::ReadWholeFile(fromStream) == RTest::ReadWholeFile(fromFile));
        }
    }
    // The default render reads a stream whole into a temporary file first: where none can be
    // made, the input is named with the folder, and nothing is written.
    const std::string missing = sandbox.Path("no-such-folder").string();
    const std::string output = sandbox.Path("unwritten.wav").string();
    const RTest::RToolResult refused =
        RenderWith(RenderModes().front(), "/dev/stdin", output, missing, stream);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors, "cadmira-host: cannot read /dev/stdin into a temporary file in " + missing +
                                  ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
}

// A pipe output of a stream the host renders as it comes (plain, VST 2) cannot be given the
// length it learns at the end: its header is the one sox writes to a pipe, byte for byte, and
// sox and the host read it to its end, the samples of the regular file's render. The default
// render knows the length before it starts, and standard output on a regular file is given the
// true lengths at the end: both are the regular file's render.
TEST(CommandLineHost, APipedOutputOfAStreamCarriesSoxsLengthsAndIsReadBack)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string temporary = sandbox.Path("tmp").string();
    std::filesystem::create_directories(temporary);
    for (const char* channels : {"1", "2"}) {
        const std::string stream = SoxStream({"-c", channels, "-b", "16"});
        const std::string file = SoxFileOf(sandbox, "in.wav", stream);
        for (const RRenderMode& mode : RenderModes()) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << mode.name);
            const std::string expected = sandbox.Path("file.wav").string();
            ASSERT_EQ(RenderWith(mode, file, expected, temporary).exitCode, 0);
            const std::string rendered = RTest::ReadWholeFile(expected);
            const RTest::RToolResult piped = RenderWith(mode, "/dev/stdin", "/dev/stdout", temporary, stream);
            ASSERT_EQ(piped.exitCode, 0) << piped.errors;
            ASSERT_EQ(piped.output.size(), rendered.size());
            const size_t header = DataLengthAt(rendered) + 4;
            EXPECT_TRUE(piped.output.substr(header) == rendered.substr(header));
            if (mode.options.empty() && mode.arguments[0] == std::string("--render")) {
                EXPECT_TRUE(piped.output == rendered);
            } else {
                const bool stereo =
                    mode.arguments[0] == std::string("--render") || channels == std::string("2");
                const std::string sox =
                    SoxStream({"-c", stereo ? "2" : "1", "-e", "floating-point", "-b", "32"});
                EXPECT_TRUE(piped.output.substr(0, header) == sox.substr(0, header));
                // sox reads it whole, without a warning, to within the step of a float at full
                // scale (it holds samples as 32-bit integers, and writes floats again).
                const std::string copy = sandbox.Path("copy.wav").string();
                const RTest::RToolResult read = RTest::RunTool({"sox", "-t", "wav", "-", copy}, piped.output);
                EXPECT_EQ(read.exitCode, 0);
                EXPECT_EQ(read.errors, "");
                const std::vector<double> difference = RTest::RunNumpy(
                    "from scipy.io import wavfile\n"
                    "_, a = wavfile.read(args[0])\n_, b = wavfile.read(args[1])\n"
                    "emit([len(a) - len(b), np.abs(a.astype(np.float64) - b).max()])",
                    {}, {copy, expected});
                ASSERT_EQ(difference.size(), 2u);
                EXPECT_EQ(difference[0], 0.0);
                EXPECT_LT(difference[1], 0x1p-23);
                // The host renders it as it renders the regular file.
                const std::string again = sandbox.Path("again.wav").string();
                const std::string againFromFile = sandbox.Path("again-file.wav").string();
                const RRenderMode& vst2 = RenderModes().back();
                ASSERT_EQ(RenderWith(vst2, expected, againFromFile, temporary).exitCode, 0);
                const RTest::RToolResult reread =
                    RenderWith(vst2, "/dev/stdin", again, temporary, piped.output);
                ASSERT_EQ(reread.exitCode, 0) << reread.errors;
                EXPECT_TRUE(RTest::ReadWholeFile(again) == RTest::ReadWholeFile(againFromFile));
            }
            // Standard output on a regular file, as the shell opens it.
            const std::string shell = sandbox.Path("shell.wav").string();
            std::vector<std::string> command = {"bash", "-c",  "\"${@:2}\" > \"$1\"", "-",
                                                shell,  "env", "TMPDIR=" + temporary, kHost};
            command.insert(command.end(), mode.arguments.begin(), mode.arguments.end());
            command.insert(command.end(), {"/dev/stdin", "/dev/stdout", "--tail", "0.05"});
            command.insert(command.end(), mode.options.begin(), mode.options.end());
            const RTest::RToolResult redirected = RTest::RunTool(command, stream);
            ASSERT_EQ(redirected.exitCode, 0) << redirected.errors;
            EXPECT_TRUE(RTest::ReadWholeFile(shell) == rendered);
        }
    }
}

// SIGINT or SIGTERM during a render ends the host with the signal's status and removes its
// temporary files; an output that fails (the file-size limit standing for a full disk) leaves no
// new state. The output and state of an earlier render stay as they were in every case.
TEST(CommandLineHost, ASignalOrAFailedOutputLeavesTheFilesAsTheyWere)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string input = sandbox.Path("long.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", input, "synth", "60", "sine", "440",
                              "vol", "0.3"})
                  .exitCode,
              0);
    const std::filesystem::path work = sandbox.Path("work");
    const std::string output = sandbox.WriteFile("work/out.wav", "old output").string();
    const std::string state = sandbox.WriteFile("work/state.bin", "old state").string();
    // Each run is stopped in its second half (after the state's round trip), or by the limit.
    const RTest::RToolResult result = RTest::RunPython(
        "import os, resource, signal, subprocess, sys\n"
        "command = sys.argv[1:]\n"
        "for name in ('SIGINT', 'SIGTERM'):\n"
        "    p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)\n"
        "    for line in p.stdout:\n"
        "        if line.startswith('state of'):\n"
        "            break\n"
        "    p.send_signal(getattr(signal, name))\n"
        "    p.communicate()\n"
        "    print(name, p.returncode)\n"
        "limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))\n"
        "p = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=limit)\n"
        "print('limit', p.returncode, p.stderr.strip())\n",
        {kHost, "--render", kBundle, input, output, "--state", state});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "SIGINT -2\nSIGTERM -15\nlimit 1 cadmira-host: cannot write " + output +
                                 ": File too large\n");
    EXPECT_EQ(FilesIn(work), (std::vector<std::string>{"out.wav", "state.bin"}));
    EXPECT_EQ(RTest::ReadWholeFile(output), "old output");
    EXPECT_EQ(RTest::ReadWholeFile(state), "old state");
}

// A render streams: its peak memory for ten minutes of input is that of ten seconds.
TEST(CommandLineHost, ARendersMemoryDoesNotGrowWithTheInput)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    long peak[2] = {};
    const char* lengths[2] = {"10", "600"};
    for (int i = 0; i < 2; ++i) {
        const std::string input = sandbox.Path(std::string("in") + lengths[i] + ".wav").string();
        // At 8 kHz, to keep the sanitizers' runs short: a render held whole would still need
        // more than 130 MB more for the long one.
        ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", input, "synth", lengths[i],
                                  "sine", "440", "vol", "0.3"})
                      .exitCode,
                  0);
        // The default render (two instances, the first half read twice) into a FIFO that cat
        // drains: nothing on disk, and no device at stake should the output be replaced.
        // AddressSanitizer keeps freed memory in quarantine (up to 256 MB), resident: a render
        // long enough for the library's background FFT measuring, which plans and frees many
        // candidate plans, would show that churn as growth. Without quarantine the peak is what
        // the render holds.
        const std::string fifo = sandbox.Path(std::string("out") + lengths[i] + ".fifo").string();
        const RTest::RToolResult result = RTest::RunPython(
            "import os, resource, subprocess, sys\n"
            "os.mkfifo(sys.argv[1])\n"
            "cat = subprocess.Popen(['cat', sys.argv[1]], stdout=subprocess.DEVNULL)\n"
            "env = dict(os.environ)\n"
            "env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'quarantine_size_mb=0']))\n"
            "p = subprocess.run(sys.argv[2:] + [sys.argv[1]], stdout=subprocess.DEVNULL, env=env)\n"
            "try:\n"
            "    cat.wait(timeout=60)\n"
            "except subprocess.TimeoutExpired:\n"
            "    cat.kill()\n"
            "    sys.exit('the FIFO was never written')\n"
            "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n",
            {fifo, kHost, "--render", kBundle, input, "--tail", "0"});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        ASSERT_EQ(result.output.rfind("0 ", 0), 0u) << result.output;
        peak[i] = std::stol(result.output.substr(2));
        std::fprintf(stderr, "peak resident memory rendering %s s: %.1f MB\n", lengths[i], peak[i] / 1024.0);
    }
    EXPECT_LT(peak[1] - peak[0], 50 * 1024);
}

// A stream streams too: read whole into a temporary file before the default render (which needs
// its length and reads its first half again), and as it comes by the plain one. Its 600 s of
// stereo float at 8 kHz are 38 MB; the peak memory grows by far less than that over 10 s.
TEST(CommandLineHost, APipedRendersMemoryDoesNotGrowWithTheStream)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string temporary = sandbox.Path("tmp").string();
    std::filesystem::create_directories(temporary);
    const char* lengths[2] = {"10", "600"};
    std::string inputs[2];
    for (int i = 0; i < 2; ++i) {
        inputs[i] = sandbox.Path(std::string("in") + lengths[i] + ".wav").string();
        ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "8000", "-c", "2", "-e", "floating-point", "-b", "32",
                                  inputs[i], "synth", lengths[i], "sine", "440", "vol", "0.3"})
                      .exitCode,
                  0);
    }
    for (const bool plain : {false, true}) {
        long peak[2] = {};
        for (int i = 0; i < 2; ++i) {
            // cat makes the input a pipe; the host's peak is the larger of the two children's.
            // AddressSanitizer's quarantine holds freed blocks back from reuse, which grows a long
            // render by its count of allocations alone: none is held here.
            std::vector<std::string> arguments = {inputs[i],    temporary,   kHost,    "--render", kBundle,
                                                  "/dev/stdin", "/dev/null", "--tail", "0"};
            if (plain)
                arguments.push_back("--plain");
            const RTest::RToolResult result = RTest::RunPython(
                "import os, resource, subprocess, sys\n"
                "cat = subprocess.Popen(['cat', sys.argv[1]], stdout=subprocess.PIPE)\n"
                "asan = os.environ.get('ASAN_OPTIONS', '') + ':quarantine_size_mb=0'\n"
                "p = subprocess.run(sys.argv[3:], stdin=cat.stdout, stdout=subprocess.DEVNULL,\n"
                "                   env=dict(os.environ, TMPDIR=sys.argv[2], ASAN_OPTIONS=asan))\n"
                "cat.stdout.close()\n"
                "cat.wait()\n"
                "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n",
                arguments);
            ASSERT_EQ(result.exitCode, 0) << result.errors;
            ASSERT_EQ(result.output.rfind("0 ", 0), 0u) << result.output;
            peak[i] = std::stol(result.output.substr(2));
            std::fprintf(stderr, "peak resident memory rendering %s s from a pipe%s: %.1f MB\n", lengths[i],
                         plain ? " (plain)" : "", peak[i] / 1024.0);
        }
        EXPECT_LT(peak[1] - peak[0], 16 * 1024) << (plain ? "plain" : "default");
    }
}

// FIFOs at both wisdom paths of the cache folder (what a user's tool may leave there): the check
// sets an instance up, which plans its analyzers' FFTs and reads the single-precision file, and
// ends as it does without them. An open that waited for a writer would never end: the check runs
// under a timeout far above its usual fraction of a second, so that a hang fails.
TEST(CommandLineHost, ACheckEndsWithFIFOsAtTheWisdomPaths)
{
    R_REQUIRE_TOOL("timeout");
    RTest::RTestSandbox sandbox;
    const std::filesystem::path cache = sandbox.Path("home/.cache/Cadmira");
    std::filesystem::create_directories(cache);
    for (const char* name : {"fftw3f.wisdom", "fftw3.wisdom"})
        ASSERT_EQ(::mkfifo((cache / name).c_str(), 0600), 0) << name;
    const RTest::RToolResult result = RTest::RunTool({"timeout", "300", kHost, "--check", kLibrary});
    EXPECT_EQ(result.exitCode, 0) << (result.exitCode == 124 ? "the check never ended\n" : "") << result.errors;
    EXPECT_NE(result.output.find("instance ready"), std::string::npos) << result.output;
}

// Options go in any place after the first word ("--" ends them), and a plug-in named without a
// slash is the file in the current folder, not one the library path finds.
TEST(CommandLineHost, OptionsGoAnywhereAndAPluginIsAFile)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string input = MakeInput(sandbox, "in.wav", 2000);
    const std::string first = sandbox.Path("first.wav").string(), last = sandbox.Path("last.wav").string();
    ASSERT_EQ(RTest::RunTool({kHost, "--render", "--plain", "--tail", "0", kBundle, input, first}).exitCode, 0);
    ASSERT_EQ(RTest::RunTool({kHost, "--render", kBundle, "--tail", "0", input, "--", last, "--plain"}).exitCode, 2);
    ASSERT_EQ(RTest::RunTool({kHost, "--render", kBundle, input, last, "--tail", "0", "--plain"}).exitCode, 0);
    EXPECT_TRUE(RTest::ReadWholeFile(first) == RTest::ReadWholeFile(last));

    const std::filesystem::path folder = std::filesystem::path(kLibrary).parent_path();
    const std::string empty = sandbox.Path("empty").string();
    std::filesystem::create_directories(empty);
    for (const char* command : {"--check", "--list-vst2"}) {
        const RTest::RToolResult result =
            RTest::RunTool({"env", "-C", folder.string(), "LD_LIBRARY_PATH=" + empty, kHost, command,
                            std::filesystem::path(kLibrary).filename().string()});
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.errors;
    }
}
