// The partitioned convolver against Debian's zita-convolver (libzita-convolver-dev), both at zero
// latency, in one process: 48 kHz, the host blocks hosts use (32 to 4096 samples), responses of 1 s
// and 4 s, FFT plans measured on both sides (the product plans measured what its wisdom files knew
// when it loaded; this benchmark measures its sizes into them first and reads them again). Each side
// runs four schedule periods of 32768 samples (every level of either side, up to 32768 samples,
// repeats within one) paced in real time, so that background partitions have the time a host
// would give them, after a warm-up as long as the response (at least one period). The sides take
// turns for three rounds and each figure is the median of its rounds; the paced calls run at a real-time
// priority where the system allows it ("real_time_calls"), the workers of both sides at normal
// priority. Counters, each side: "*_share" the
// audio thread's time in the process call over the audio's duration; "*_worst_us" the worst
// block of the schedule: for each block position within the period the median of its four
// runs, then the largest of these, which keeps the dearest block of the schedule (and a wait on
// a late job that recurs) but not a preemption that hits one run; "*_peak_us" the single
// slowest block; "*_cpu" the whole process's CPU time over the audio's duration (audio thread
// and workers); "*_ratio" ours / zita. zita-convolver's smallest partition is 64 samples: below
// that it computes the partition in a thread of its own and answers late, which is not the same
// job. At 32-sample blocks it therefore runs its smallest zero-latency setting, 64-sample blocks
// (the "zita_block" counter), and the ratios set our 32-sample blocks against its 64-sample
// ones. The paced loop's own CPU (its sleeps and wake-ups, measured with an empty call at each
// side's block, "*_loop_cpu") is then twice as large on our side, so "work_cpu_ratio" compares
// the CPU less that loop's; the worst block favours the peer, whose calls hold twice the samples.
// Ours takes the host block as its first partition where the block allows (128 samples and more),
// does the smaller levels on the audio thread and the largest one or two on a pool worker.
// zita-convolver is linked into this benchmark only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "dsp/convolution/RConvolution.h"
#include "platform/RPlatformFFT.h"

#include <pthread.h>
#include <sched.h>

#if CADMIRA_HAVE_ZITA_CONVOLVER
#include <zita-convolver.h>
#endif

namespace {

constexpr int kRate = 48000;

constexpr int kSchedulePeriod = 32768;
constexpr int kPeriods = 4;
// Rounds per side: single runs of either side swing by a third on a shared machine.
constexpr int kRounds = 3;

struct RunFigures {
    double share = 0, worstMicroseconds = 0, peakMicroseconds = 0, cpu = 0;
    bool realTime = false;
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The calling thread at a real-time priority for its lifetime, where the system allows it, as a
// host runs its audio thread: otherwise a worker woken by the call (ours or the peer's, both at
// normal priority) can take the calling thread's processor on a loaded machine and count its whole
// job as the call's time.
struct RealTimeCallingThread {
    bool active = false;
    int policy = SCHED_OTHER;
    sched_param previous{};
    RealTimeCallingThread()
    {
        if (pthread_getschedparam(pthread_self(), &policy, &previous) != 0)
            return;
        sched_param fifo{};
        fifo.sched_priority = 10;
        active = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    }
    ~RealTimeCallingThread()
    {
        if (active)
            pthread_setschedparam(pthread_self(), policy, &previous);
    }
};

// Calls processBlock once per block period for warmUp blocks, then measures kPeriods schedule
// periods.
RunFigures RunPaced(int block, int warmUp, const std::function<void()>& processBlock)
{
    const RealTimeCallingThread realTime;
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * block / kRate));
    const int perPeriod = kSchedulePeriod / block;
    const int measured = kPeriods * perPeriod;
    std::vector<double> seconds(static_cast<size_t>(measured));
    auto due = Clock::now();
    RunFigures f;
    double cpuAtStart = 0;
    for (int b = 0; b < warmUp + measured; ++b) {
        std::this_thread::sleep_until(due);
        due += period;
        if (b == warmUp)
            cpuAtStart = ProcessCpuSeconds();
        const auto at = Clock::now();
        processBlock();
        const double elapsed = std::chrono::duration<double>(Clock::now() - at).count();
        if (b >= warmUp)
            seconds[static_cast<size_t>(b - warmUp)] = elapsed;
    }
    const double audio = static_cast<double>(measured) * block / kRate;
    f.cpu = (ProcessCpuSeconds() - cpuAtStart) / audio;
    double busy = 0;
    for (double t : seconds) {
        busy += t;
        f.peakMicroseconds = std::max(f.peakMicroseconds, 1e6 * t);
    }
    f.share = busy / audio;
    f.realTime = realTime.active;
    for (int position = 0; position < perPeriod; ++position) {
        double runs[kPeriods];
        for (int r = 0; r < kPeriods; ++r)
            runs[r] = seconds[static_cast<size_t>(r * perPeriod + position)];
        std::sort(runs, runs + kPeriods);
        const double median = 0.5 * (runs[(kPeriods - 1) / 2] + runs[kPeriods / 2]);
        f.worstMicroseconds = std::max(f.worstMicroseconds, 1e6 * median);
    }
    return f;
}

// The median of each figure over the rounds.
RunFigures Median(std::vector<RunFigures> runs)
{
    auto median = [&](double RunFigures::*field) {
        std::sort(runs.begin(), runs.end(), [&](const RunFigures& a, const RunFigures& b) { return a.*field < b.*field; });
        const size_t n = runs.size();
        return 0.5 * (runs[(n - 1) / 2].*field + runs[n / 2].*field);
    };
    RunFigures f;
    f.share = median(&RunFigures::share);
    f.worstMicroseconds = median(&RunFigures::worstMicroseconds);
    f.peakMicroseconds = median(&RunFigures::peakMicroseconds);
    f.cpu = median(&RunFigures::cpu);
    f.realTime = !runs.empty() && runs.front().realTime;
    return f;
}

void ConvolverVersusZita(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int length = static_cast<int>(state.range(1)) * kRate;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> response(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        response[static_cast<size_t>(i)] =
            uniform(random) * std::exp(-6.0f * static_cast<float>(i) / static_cast<float>(length));
    std::vector<float> signal(static_cast<size_t>(block));
    for (float& v : signal)
        v = uniform(random);
    // The sizes of this set-up measured into the wisdom files, then planned from them as a later
    // process of the product plans them.
    const auto setUp = [&](RConvolution& kernel, RConvolution::State& channel) {
        kernel.SetHostBlockSize(block);  // the first partition follows the host block from 128 on
        kernel.Initialize(response.data(), length);
        kernel.InitializeState(channel);
    };
    RPlatform::EnableMeasuredFFTPlans(true);
    {
        RConvolution kernel(6);
        RConvolution::State channel;
        setUp(kernel, channel);
        RPlatform::WaitForFFTMeasurements();
        RConvolution::ClearState(channel);
    }
    RPlatform::RestartFFTPlansForTesting();

    for (auto _ : state) {
        RConvolution kernel(6);
        RConvolution::State channel;
        setUp(kernel, channel);
        std::vector<float> buffer(static_cast<size_t>(block));
        // Each round first fills the response's whole history (or one schedule period, where that
        // is longer), then measures.
        const auto runOurs = [&] {
            return RunPaced(block, std::max(length, kSchedulePeriod) / block, [&] {
                std::copy(signal.begin(), signal.end(), buffer.begin());
                kernel.Process(channel, buffer.data(), buffer.data(), block);
                benchmark::DoNotOptimize(buffer.data());
            });
        };
#if CADMIRA_HAVE_ZITA_CONVOLVER
        Convproc peer;
        peer.set_options(Convproc::OPT_FFTW_MEASURE);
        const int peerBlock = std::max(block, static_cast<int>(Convproc::MINPART));
        const uint32_t minPart = static_cast<uint32_t>(peerBlock);
        std::vector<float> peerSignal(static_cast<size_t>(peerBlock));
        for (float& v : peerSignal)
            v = uniform(random);
        if (peer.configure(1, 1, static_cast<uint32_t>(length), static_cast<uint32_t>(peerBlock), minPart,
                           Convproc::MAXPART, 0.0f) != 0 ||
            peer.impdata_create(0, 0, 1, response.data(), 0, length) != 0 ||
            peer.start_process(0, SCHED_OTHER) != 0) {
            state.SkipWithError("zita-convolver did not start");
            return;
        }
        // A nonzero return means a partition thread was late and its part of the block skipped:
        // the peer's figures then understate its work.
        int lateBlocks = 0;
        const auto runPeer = [&] {
            return RunPaced(peerBlock, std::max(length, kSchedulePeriod) / peerBlock, [&] {
                std::memcpy(peer.inpdata(0), peerSignal.data(), sizeof(float) * static_cast<size_t>(peerBlock));
                lateBlocks += peer.process(false) != 0 ? 1 : 0;
                benchmark::DoNotOptimize(peer.outdata(0));
            });
        };
        // The sides take turns, each beginning every other round, so that a change in the
        // machine's load between rounds reaches both; each figure is the median of its rounds.
        std::vector<RunFigures> oursRuns, zitaRuns;
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                oursRuns.push_back(runOurs());
                zitaRuns.push_back(runPeer());
            } else {
                zitaRuns.push_back(runPeer());
                oursRuns.push_back(runOurs());
            }
        }
        peer.stop_process();
        while (!peer.check_stop())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        peer.cleanup();
        const RunFigures ours = Median(oursRuns);
        const RunFigures zita = Median(zitaRuns);
        state.counters["zita_share"] = zita.share;
        state.counters["zita_worst_us"] = zita.worstMicroseconds;
        state.counters["zita_peak_us"] = zita.peakMicroseconds;
        state.counters["zita_cpu"] = zita.cpu;
        state.counters["zita_late_blocks"] = lateBlocks;
        state.counters["zita_block"] = peerBlock;
        state.counters["share_ratio"] = ours.share / zita.share;
        state.counters["worst_ratio"] = ours.worstMicroseconds / zita.worstMicroseconds;
        state.counters["cpu_ratio"] = ours.cpu / zita.cpu;
        const double oursLoop = RunPaced(block, 0, [] {}).cpu;
        const double zitaLoop = peerBlock == block ? oursLoop : RunPaced(peerBlock, 0, [] {}).cpu;
        state.counters["ours_loop_cpu"] = oursLoop;
        state.counters["zita_loop_cpu"] = zitaLoop;
        state.counters["work_cpu_ratio"] = (ours.cpu - oursLoop) / (zita.cpu - zitaLoop);
#else
        std::vector<RunFigures> oursRuns;
        for (int round = 0; round < kRounds; ++round)
            oursRuns.push_back(runOurs());
        const RunFigures ours = Median(oursRuns);
#endif
        RConvolution::ClearState(channel);
        state.counters["ours_share"] = ours.share;
        state.counters["ours_worst_us"] = ours.worstMicroseconds;
        state.counters["ours_peak_us"] = ours.peakMicroseconds;
        state.counters["ours_cpu"] = ours.cpu;
        state.counters["real_time_calls"] = ours.realTime ? 1 : 0;
        state.counters["rounds"] = kRounds;
    }
}

BENCHMARK(ConvolverVersusZita)
    ->ArgNames({"block", "seconds"})
    ->ArgsProduct({{32, 64, 128, 256, 512, 1024, 2048, 4096}, {1, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
