#pragma once

// The construction check of the catalogue modules: the factory is run with its n-th allocation
// failing, for n = 1, 2, ... until a build finishes without reaching it. Every failed build must
// unwind what it built and return no module (the sanitizer run checks that nothing is left).

#include <cstdint>
#include <memory>
#include <new>

#include "core/RThreadPool.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RModuleCatalogue.h"
#include "support/RAllocationCounter.h"

namespace RModuleTest {

// The number of failed builds of the catalogue module `name`; -1 when the module is unknown, a
// failed build still returned a module, or no build finished within `limit` allocations.
inline int64_t CountConstructionFailures(const char* name, int64_t limit = 1000000)
{
    RAudioPluginListBase list;
    const RModuleCatalogueEntry* entry = list.FindModule(name);
    if (!entry)
        return -1;
    // The process's worker pool is started once, by the first module that hands work to it; its
    // threads are not the module's members (a thread that cannot be started fails with an
    // RException of its own), so the pool runs before the count.
    GetThreadPool().SetThreadCount(-1);
    int64_t failures = 0;
    for (int64_t n = 1; n < limit; ++n)
    {
        std::unique_ptr<RAudioPlugin> plugin;
        bool fired = false;
        {
            RTest::RAllocationFailure failure(n);
            try
            {
                plugin.reset(entry->Factory(RPluginCreationContext()));
            }
            catch (const std::bad_alloc&)
            {
            }
            fired = failure.Fired();
        }
        if (!fired)
            return plugin ? failures : -1;
        if (plugin)
            return -1;
        ++failures;
    }
    return -1;
}

}  // namespace RModuleTest
