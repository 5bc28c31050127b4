// The first plug-in a process constructs reads the plug-in configuration file from the shared
// user folder, which makes that folder exist. The whole test executable runs inside a sandbox so
// that no test touches the real home.

#include <gtest/gtest.h>

#include <memory>

#include "support/RTestSandbox.h"

namespace {

class RPluginSandboxEnvironment : public testing::Environment
{
public:
    // The sandbox stays until the test framework deletes its environments at the process's end:
    // a library loaded as hosts load it may still run work of its own after the last test (an
    // FFT size measured in the background saves its wisdom into the user folder, whose place it
    // reads from the environment), and the library's end, which comes first, stops that work.
    void SetUp() override { sandbox = std::make_unique<RTest::RTestSandbox>(); }

private:
    std::unique_ptr<RTest::RTestSandbox> sandbox;
};

[[maybe_unused]] testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new RPluginSandboxEnvironment);

}  // namespace
