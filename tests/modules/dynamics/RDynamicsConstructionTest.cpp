// The dynamics family's catalogue factories under allocation failure: a failure injected at each
// allocation of the construction in turn ends in an exception with nothing left behind (the
// sanitizer run checks the leaks), and the construction after the last one succeeds.

#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "core/RException.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RPluginCreationContext.h"
#include "support/RAllocationCounter.h"

TEST(RDynamicsConstructionTest, AFailedAllocationAtAnyPointLeavesNoHalfBuiltModule)
{
    RAudioPluginListBase list;
    for (const char* name : {"Dynamics", "DynEx", "DynMB", "Saturator", "SatMB", "Limiter", "LimiterEx", "LimiterMB"})
    {
        SCOPED_TRACE(name);
        const RModuleCatalogueEntry* entry = list.FindModule(name);
        ASSERT_NE(entry, nullptr);
        const RPluginCreationContext context;
        int64_t failures = 0;
        bool built = false;
        for (int64_t n = 1; n < 200000 && !built; ++n)
        {
            std::unique_ptr<RAudioPlugin> plugin;
            bool fired = false;
            {
                RTest::RAllocationFailure failure(n);
                try
                {
                    plugin.reset(entry->Factory(context));
                }
                catch (const std::bad_alloc&)
                {
                }
                catch (const RException&)
                {
                    // The worker pool's first start may fail at a thread it cannot create.
                }
                fired = failure.Fired();
            }
            if (fired)
            {
                ++failures;
                EXPECT_EQ(plugin, nullptr) << "a module came back although allocation " << n << " failed";
            }
            else
            {
                built = plugin != nullptr;
            }
        }
        EXPECT_TRUE(built);
        EXPECT_GT(failures, 0);
    }
}
