// The main of every benchmark program: the services of what the program links are registered at
// start-up, as the product registers them, before any benchmark runs. CADMIRA_BENCH_SERVICES is
// 1 for the framework, 2 for the product library too.

#include <benchmark/benchmark.h>

#if CADMIRA_BENCH_SERVICES >= 2
#include "instance/RProductPresetServices.h"
#else
#include "modules/RModuleFactories.h"
#endif

int main(int argc, char** argv)
{
#if CADMIRA_BENCH_SERVICES >= 2
    RegisterProductServices();
#else
    RegisterFrameworkServices();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
