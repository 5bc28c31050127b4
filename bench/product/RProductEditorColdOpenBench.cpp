// The product editor's first open in a fresh host process, as a user meets it: each run starts
// `cadmira-host --editor` (the VST 3 bundle, the host's own window) with a home of its own whose
// "GPU.xml" chooses the drawer, and reads what the host prints: the milliseconds from createView
// to the first frame the server shows, and the resident memory over the closed instance's, the
// heap part apart (medians of the runs; the environment's system root is not passed on). Only a
// fresh process pays for loading the OpenGL driver (Mesa's llvmpipe under Xvfb: libLLVM and the
// driver mapped, its contexts, shader variants and textures on the heap), which the in-process
// benchmarks have paid before they time. Each run of the host also measures a bare GLX context's
// first frame in a fresh process, the baseline that any OpenGL program pays, and with the OpenGL
// drawer the editor's own share over it. Needs a display (xvfb-run).

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/RPlatformX11.h"

extern char** environ;

namespace {

// What one run of the host printed about the open.
struct ROpenReport {
    double milliseconds = 0.0;
    double residentMB = 0.0;
    double heapMB = 0.0;
    // The bare GLX context's first frame, and the editor's share over it (OpenGL only).
    double bareMilliseconds = 0.0;
    double bareMB = 0.0;
    bool hasShare = false;
    double shareMilliseconds = 0.0;
    double shareMB = 0.0;
};

// A home for one run: the shared data folder's "GPU.xml" with the drawer's setting ("Enable" 0
// software; a file without the key gives the default, 1: OpenGL with kept frames; no file gives
// the start-up value, 2: OpenGL, every frame in full).
std::filesystem::path MakeHome(int64_t drawer)
{
    char pattern[] = "/tmp/cadmira-cold-open-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr)
        return {};
    const std::filesystem::path home(made);
    const std::filesystem::path data = home / ".local" / "share" / "Parvane";
    std::filesystem::create_directories(data);
    if (drawer != 2)
        std::ofstream(data / "GPU.xml") << (drawer == 0 ? "<GPU Enable=\"0\"/>\n" : "<GPU/>\n");
    return home;
}

// Runs the host in that home and parses its open line; false with the reason in error.
bool RunHost(const std::filesystem::path& home, ROpenReport& report, std::string& error)
{
    const std::string out = (home / "editor.png").string();
    std::vector<std::string> words{CADMIRA_HOST_PROGRAM, "--editor", CADMIRA_VST3_BUNDLE_PATH, out};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                       "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "XDG_CACHE_HOME=" + (home / ".cache").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        if (variable.rfind("HOME=", 0) != 0 && variable.rfind("XDG_", 0) != 0 &&
            variable.rfind("CADMIRA_SYSTEM_ROOT=", 0) != 0)
            variables.push_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    if (spawned != 0) {
        error = std::string("cannot start ") + CADMIRA_HOST_PROGRAM;
        return false;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const size_t at = printed.find("editor open: first frame painted ");
    if (at == std::string::npos ||
        std::sscanf(printed.c_str() + at,
                    "editor open: first frame painted %lf ms after createView; resident %*f MB, %lf MB more than "
                    "the closed instance (%lf MB",
                    &report.milliseconds, &report.residentMB, &report.heapMB) != 3) {
        error = "the host reported no painted open: " + printed.substr(0, 300);
        return false;
    }
    const size_t bare = printed.find("bare GLX context in a fresh process: first frame shown ");
    if (bare == std::string::npos ||
        std::sscanf(
            printed.c_str() + bare,
            "bare GLX context in a fresh process: first frame shown %lf ms after opening the display; "
            "resident %lf MB",
            &report.bareMilliseconds, &report.bareMB) != 2) {
        error = "the host reported no bare GLX context: " + printed.substr(0, 300);
        return false;
    }
    const size_t share = printed.find("editor open with OpenGL: its own share over the bare context ");
    report.hasShare =
        share != std::string::npos &&
        std::sscanf(printed.c_str() + share,
                    "editor open with OpenGL: its own share over the bare context %lf ms, %lf MB",
                    &report.shareMilliseconds, &report.shareMB) == 2;
    return true;
}

void BM_ColdOpenInAFreshHost(benchmark::State& state)
{
    if (!RPlatform::GetX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    // One home for the runs: the first, untimed, leaves the font list's cache there, as any
    // earlier start of a host does.
    const std::filesystem::path home = MakeHome(state.range(0));
    ROpenReport report;
    std::string error;
    if (home.empty() || !RunHost(home, report, error)) {
        state.SkipWithError(home.empty() ? "no home folder" : error.c_str());
        return;
    }
    std::vector<double> milliseconds, resident, heap, bareMilliseconds, bareMB, shareMilliseconds, shareMB;
    for (auto _ : state) {
        if (!RunHost(home, report, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(report.milliseconds / 1000.0);
        milliseconds.push_back(report.milliseconds);
        resident.push_back(report.residentMB);
        heap.push_back(report.heapMB);
        bareMilliseconds.push_back(report.bareMilliseconds);
        bareMB.push_back(report.bareMB);
        if (report.hasShare) {
            shareMilliseconds.push_back(report.shareMilliseconds);
            shareMB.push_back(report.shareMB);
        }
    }
    // Medians: one slow start (a loaded machine, a cold page cache) moves a mean far.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n == 0 ? 0.0 : n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    };
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    state.counters["median ms"] = median(milliseconds);
    state.counters["resident MB over closed"] = median(resident);
    state.counters["heap MB over closed"] = median(heap);
    state.counters["bare GLX ms"] = median(bareMilliseconds);
    state.counters["bare GLX MB"] = median(bareMB);
    if (!shareMilliseconds.empty()) {
        state.counters["editor share ms"] = median(shareMilliseconds);
        state.counters["editor share MB"] = median(shareMB);
    }
    static const char* const names[] = {"software", "OpenGL, kept frames", "OpenGL, full frames"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_ColdOpenInAFreshHost)
    ->Name("first open of the editor in a fresh host process (createView to the first frame shown)")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
