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
    void SetUp() override { sandbox = std::make_unique<RTest::RTestSandbox>(); }
    void TearDown() override { sandbox.reset(); }

private:
    std::unique_ptr<RTest::RTestSandbox> sandbox;
};

[[maybe_unused]] testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new RPluginSandboxEnvironment);

}  // namespace
