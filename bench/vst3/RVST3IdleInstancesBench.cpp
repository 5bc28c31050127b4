// What idle instances cost a host: product instances made and set up through the VST 3 binding as
// a host loads a project, none with an editor, no block run, while the framework's runner does
// the owner's-thread work. Each iteration sleeps on the benchmark's thread for one second and
// reads the process's CPU time around it: the counter "core_%" is that time as a share of one
// core (everything the process does meanwhile, the runner's rounds first of all). "pending" is
// the number of events the global sender holds for an editor's pump, per instance.
//
// The second benchmark reads how often the global lock is busy meanwhile: a probe thread tries
// it every 100 microseconds and counts the tries that fail ("lock_busy_%"). A busy lock is what
// makes the audio thread's tried posts fail.
//
// Run with a home folder of its own (the instances read the product's settings):
//   HOME=$(mktemp -d) build/release/bench/vst3_bench --benchmark_filter=Idle

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/REvent.h"
#include "core/RLock.h"
#include "plugin/ROwnerThreadRunner.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;

namespace {

double ProcessCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The instances of one benchmark, made and set up in the host's order, released at the end.
class RIdleInstances
{
public:
    explicit RIdleInstances(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            FUnknown* object = CreateInstance(kProductName, "");
            if (!object)
                continue;
            instances.push_back(object);
            auto* processor = static_cast<IAudioProcessor*>(object);
            IComponent* component = nullptr;
            if (object->queryInterface(IComponent::iid.Data(), reinterpret_cast<void**>(&component)) != kResultOk)
                continue;
            component->initialize(nullptr);
            ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
            processor->setupProcessing(setup);
            component->setActive(1);
            processor->setProcessing(1);
            component->release();
        }
        // Let the set-ups' own owner's-thread work settle before anything is measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~RIdleInstances()
    {
        for (FUnknown* object : instances)
        {
            IComponent* component = nullptr;
            if (object->queryInterface(IComponent::iid.Data(), reinterpret_cast<void**>(&component)) == kResultOk)
            {
                static_cast<IAudioProcessor*>(object)->setProcessing(0);
                component->setActive(0);
                component->terminate();
                component->release();
            }
            object->release();
        }
    }
    int32_t GetCount() const { return int32_t(instances.size()); }

private:
    std::vector<FUnknown*> instances;
};

void IdleInstancesCPU(benchmark::State& state)
{
    RIdleInstances instances(int32_t(state.range(0)));
    const int64_t roundsBefore = ROwnerThreadRunner::GetRoundCount();
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double cpuStart = ProcessCPUSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        cpu += ProcessCPUSeconds() - cpuStart;
    }
    state.counters["core_%"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    state.counters["rounds/s"] = wall > 0.0 ? double(ROwnerThreadRunner::GetRoundCount() - roundsBefore) / wall : 0.0;
    state.counters["pending"] =
        instances.GetCount() > 0 ? double(GetGlobalEventSender().GetPendingCount()) / instances.GetCount() : 0.0;
}

void IdleInstancesGlobalLock(benchmark::State& state)
{
    RIdleInstances instances(int32_t(state.range(0)));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> tries{0}, busy{0};
    std::thread probe([&] {
        while (!stop.load(std::memory_order_relaxed))
        {
            if (GetGlobalLock().Lock(false))
                GetGlobalLock().Unlock();
            else
                busy.fetch_add(1, std::memory_order_relaxed);
            tries.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    stop.store(true);
    probe.join();
    state.counters["lock_busy_%"] = tries.load() > 0 ? 100.0 * double(busy.load()) / double(tries.load()) : 0.0;
}

BENCHMARK(IdleInstancesCPU)->Arg(0)->Arg(16)->Arg(50)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleInstancesGlobalLock)->Arg(50)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
