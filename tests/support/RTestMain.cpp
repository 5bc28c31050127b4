// The main of every test program: the services of what the program links are registered at
// start-up, as the product registers them, before any test runs. CADMIRA_TEST_SERVICES says what
// that is: 0 the runtime alone (nothing to register), 1 the framework, 2 the product library too.
// CADMIRA_TEST_WORKER_DELAY_MS=N has every run of a worker pool's job start up to N ms late, as on
// a loaded machine: a test that passes only when workers are quick fails under it.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/RThreadPool.h"

#if CADMIRA_TEST_SERVICES >= 2
#include "instance/RProductPresetServices.h"
#elif CADMIRA_TEST_SERVICES >= 1
#include "modules/RModuleFactories.h"
#endif

int main(int argc, char** argv)
{
#if CADMIRA_TEST_SERVICES >= 2
    RegisterProductServices();
#elif CADMIRA_TEST_SERVICES >= 1
    RegisterFrameworkServices();
#endif
    if (const char* delay = std::getenv("CADMIRA_TEST_WORKER_DELAY_MS"))
        RThreadPool::SetRunDelayForTesting(std::atoi(delay));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
