// The main of every test program: the services of what the program links are registered at
// start-up, as the product registers them, before any test runs. CADMIRA_TEST_SERVICES says what
// that is: 0 the runtime alone (nothing to register), 1 the framework, 2 the product library too.

#include <gtest/gtest.h>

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
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
