// Store, load, store gives the same settings for every catalogue module: a project reopened and
// saved again is the project that was saved. Each module is set with every real parameter at a
// few positions of its range and runs a block, is stored, loaded into a fresh module of its kind
// that runs a block too, and stored again.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RModuleTestTools.h"
#include "core/RThreadPool.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/parameters/RRealParameter.h"
#include "support/RWorkerWait.h"

namespace {

// A module in its list, run for a few silent blocks: it takes in what was set or loaded, as it
// does in a host, and what its workers build for it arrives. Each block waits for the jobs the
// one before left to the workers, however late they run (looking at the pool a millisecond apart:
// each look takes the pool's lock, which the workers need).
void Process(RModuleTest::RHostedModule& hosted)
{
    std::vector<float> left(256), right(256), outLeft(256), outRight(256);
    float* in[4] = {left.data(), right.data(), nullptr, nullptr};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (int32_t block = 0; block < 4; ++block) {
        hosted.list.ProcessBasicPlugin(in, out, 256);
        ASSERT_TRUE(RTest::WaitUntil([] { return GetThreadPool().IsIdle(); },
                                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }))
            << "the module's jobs never ended";
    }
}

// The settings tree as XML text, one line per element.
std::string Text(RXmlElement& root)
{
    RMemoryStream stream;
    root.SaveXML(stream, false, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()),
                       static_cast<size_t>(stream.GetSize()));
}

// The first line in which two texts differ, both versions.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream left(a), right(b);
    std::string l, r;
    while (std::getline(left, l)) {
        if (!std::getline(right, r))
            return "only first: " + l;
        if (l != r)
            return "first:  " + l + "\nsecond: " + r;
    }
    return std::getline(right, r) ? "only second: " + r : "";
}

}  // namespace

TEST(RModuleStateRoundTripTest, StoreLoadStoreKeepsEverySettingOfEveryModule)
{
    RAudioPluginListBase catalogue;
    catalogue.InitializePlugin();
    for (const auto& entry : catalogue.Modules) {
        for (const double position : {0.3, 0.7, 0.95}) {
            SCOPED_TRACE(entry->Name.ToUTF8String() + " at " + std::to_string(position));
            RModuleTest::RHostedModule first(entry->Name);
            RAudioPlugin& module = first.Module();
            for (int32_t i = 0; i < module.GetParameterCount(); ++i)
                if (auto* real = dynamic_cast<RRealParameter*>(module.GetParameter(i))) {
                    real->GetValue().SetNormalized(position);
                    RModuleTest::SetReal(*real, real->GetValue().GetValue());
                }
            Process(first);
            RXmlElement stored("State");
            module.StoreLock(RStorer{1, &stored});

            RModuleTest::RHostedModule second(entry->Name);
            second.Module().StoreLock(RStorer{0, &stored});
            Process(second);
            RXmlElement again("State");
            second.Module().StoreLock(RStorer{1, &again});
            const std::string a = Text(stored), b = Text(again);
            EXPECT_EQ(a.size(), b.size());
            EXPECT_TRUE(a == b) << FirstDifference(a, b);
        }
    }
}
