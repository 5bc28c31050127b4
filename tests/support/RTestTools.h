#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Outside programs as test oracles and fixture makers (sox, flac, lame, bzip2, xmllint, python).
// A test that needs one calls R_REQUIRE_TOOL / R_REQUIRE_PYTHON first: where the tool is missing
// the test is skipped with the reason, never failed.
namespace RTest {

// The interpreter with Debian's numpy and scipy; the python3 first on PATH may lack them.
inline constexpr const char* kPython = "/usr/bin/python3";

// True when name is an executable file, or is found on PATH.
bool HasTool(const std::string& name);

// True when the python interpreter exists and can import every module named.
bool HasPythonModules(std::initializer_list<const char*> modules);

struct RToolResult {
    int exitCode = -1;    // -1 when the program could not be started or did not exit normally
    std::string output;   // standard output
    std::string errors;   // standard error
};

// Runs argv[0] (searched on PATH) with the arguments, no shell involved, feeding input on
// standard input; waits for it and collects its output.
RToolResult RunTool(const std::vector<std::string>& argv, const std::string& input = {});

// Runs a python script (passed with -c) with extra arguments under kPython.
RToolResult RunPython(const std::string& script, const std::vector<std::string>& arguments = {},
                      const std::string& input = {});

// The bytes a python script leaves in `out`, as fixtures of compressed, encoded or packed data
// (sys, zlib, base64 and struct imported; the script may read `input` from standard input). A
// failing script fails the calling test and gives what it wrote.
std::string PythonBytes(const std::string& script, const std::string& input = {});

// Runs a numpy/scipy script under kPython as an oracle. The script sees its float64 input as
// `data` (also named `x`) and its arguments as `args`, and writes float64 results with emit(array).
// A failing script fails the calling test and gives an empty result.
std::vector<double> RunNumpy(const std::string& script, const std::vector<double>& input,
                             const std::vector<std::string>& arguments = {});

// The order python's stable sorted() gives the keys, as indices into them (equal keys keep their
// order): the oracle of the framework's stable sorts. `key` is a python expression of one key,
// the UTF-8 text `k` ("k.lower()" for a case-blind text order, "int(k)" for numbers). A failing
// script fails the calling test and gives an empty result.
std::vector<int32_t> PythonSortedOrder(const std::vector<std::string>& keys, const std::string& key = "k");

// Path of a file in the source tree (tests/..., library/...).
std::string SourcePath(const std::string& relative);

// A second user of the machine: "nobody" (uid and gid 65534). Only a test run as root can
// become it; the others skip what needs it (R_REQUIRE_OTHER_USER).
inline constexpr unsigned kOtherUser = 65534;
bool CanRunAsOtherUser();
// Runs body in a forked child that has become the other user (no supplementary groups) and
// answers its result: 0 for success, any other number for the failure body reports; -1 when the
// child could not change user or did not end normally. Every folder from path up to the root
// gets the search bit for others first, so that the child can reach the sandbox (which mkdtemp
// makes 0700). The child shares nothing with the test but the files.
int RunAsOtherUser(const std::filesystem::path& path, const std::function<int()>& body);

}  // namespace RTest

#define R_REQUIRE_TOOL(name)                                                  \
    do {                                                                      \
        if (!::RTest::HasTool(name))                                          \
            GTEST_SKIP() << "needs the program '" << (name) << "', not installed"; \
    } while (0)

#define R_REQUIRE_PYTHON(...)                                                           \
    do {                                                                                \
        if (!::RTest::HasPythonModules({__VA_ARGS__}))                                  \
            GTEST_SKIP() << "needs " << ::RTest::kPython << " with modules: " #__VA_ARGS__; \
    } while (0)

#define R_REQUIRE_OTHER_USER()                                                       \
    do {                                                                             \
        if (!::RTest::CanRunAsOtherUser())                                           \
            GTEST_SKIP() << "needs root, to run a part of the test as another user"; \
    } while (0)
