/*
 * Tests the helpers other tests rely on: a sandbox that redirects the system root while it lives,
 * and the running of external programs with their output collected. The sandbox lives in an inner
 * block, so what its end leaves behind can be checked after it.
 */
#include "support/RTestSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/RSystemRoot.h"
#include "support/RTestTools.h"

TEST(TestSandbox, RedirectsSystemFoldersWhileItLivesAndCleansUp)
{
    // ctest runs every test below a root of its own (support/run-in-sandbox): the sandbox's
    // goes back to that one.
    const std::optional<std::string> before = RPlatform::GetSystemRootOverride();
    // Kept outside the block because the path is still needed once the sandbox is gone.
    std::filesystem::path root;
    {
        RTest::RTestSandbox sandbox;
        root = sandbox.Root();
        ASSERT_TRUE(std::filesystem::is_directory(root));
        EXPECT_EQ(RPlatform::GetSystemRootOverride(), root.string());

        sandbox.WriteFile("a/b/c.txt", "bytes\n");
        EXPECT_EQ(sandbox.ReadFile("a/b/c.txt"), "bytes\n");
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(RPlatform::GetSystemRootOverride(), before);
}

TEST(TestTools, RunToolPassesArgumentsWithoutAShellAndCollectsOutput)
{
    R_REQUIRE_TOOL("cat");
    // With no file argument cat copies its input; a shell would have expanded $HOME and the
    // backticks.
    RTest::RToolResult result = RTest::RunTool({"cat"}, "line one\n$HOME `x`\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "line one\n$HOME `x`\n");

    EXPECT_EQ(RTest::RunTool({"cadmira-no-such-program"}).exitCode, -1);
    EXPECT_FALSE(RTest::HasTool("cadmira-no-such-program"));
}

TEST(TestTools, SoxMakesAWaveFixtureInTheSandbox)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    std::string path = sandbox.Path("tone.wav").string();
    RTest::RToolResult made =
        RTest::RunTool({"sox", "-n", "-r", "48000", "-b", "16", "-c", "1", path, "synth", "0.01", "sine", "1000"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    std::string bytes = sandbox.ReadFile("tone.wav");
    // 0.01 s at 48000 Hz is 480 samples of 2 bytes, after at least 44 bytes of header: 1004 bytes.
    ASSERT_GE(bytes.size(), 44u + 2 * 480);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
}

TEST(TestTools, PythonOracleHasNumpy)
{
    R_REQUIRE_PYTHON("numpy");
    RTest::RToolResult result =
        RTest::RunPython("import numpy, sys; print(int(numpy.sum(numpy.arange(int(sys.argv[1])))))", {"10"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // 0 + 1 + ... + 9 = 45, so the argument "10" reached the script.
    EXPECT_EQ(result.output, "45\n");
}
