#include "platform/RPlatformFFT.h"

#include "dsp/spectral/RFFT.h"
#include "support/RAllocationCounter.h"

#include <gtest/gtest.h>

#include <fftw3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

template <typename T>
struct RFFTBuffer
{
    explicit RFFTBuffer(int32_t size)
        : size(size), data(static_cast<T*>(RPlatform::FFTAllocate(sizeof(T) * (static_cast<size_t>(size) + 2))))
    {
    }
    ~RFFTBuffer() { RPlatform::FFTFree(data); }
    void Fill(uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (int32_t i = 0; i < size; ++i)
            data[i] = static_cast<T>(uniform(random));
    }
    int32_t size;
    T* data;
};

// The forward spectrum of a seeded signal, as doubles.
template <typename T>
std::vector<double> Spectrum(const RPlatform::RealFFTPlan* plan, int32_t size)
{
    RFFTBuffer<T> buffer(size);
    buffer.Fill(7);
    // Plans of both precisions run out of place.
    RFFTBuffer<T> spectrum(size);
    EXPECT_TRUE(RPlatform::ExecuteRealForwardApart(plan, buffer.data, spectrum.data));
    return std::vector<double>(spectrum.data, spectrum.data + size + 2);
}

}  // namespace

// The measured plan is swapped in behind the same plan pointer while another thread keeps
// transforming with it; it computes the same spectrum up to rounding.
TEST(RPlatformFFTTest, MeasuredPlansReplaceEstimatesBehindTheSamePointer)
{
    constexpr int32_t kSize = 2048;
    const RPlatform::RealFFTPlan* single = RPlatform::GetRealFFTPlan(kSize, false, true);
    const RPlatform::RealFFTPlan* twice = RPlatform::GetRealFFTPlan(kSize, true, true);
    ASSERT_TRUE(single && twice);
    const bool alreadyMeasured = RPlatform::IsRealFFTPlanMeasured(kSize, false);
    const std::vector<double> before = Spectrum<float>(single, kSize);
    const std::vector<double> beforeDouble = Spectrum<double>(twice, kSize);

    std::atomic<bool> running{true};
    std::atomic<int> mismatches{0};
    std::thread transformer([&] {
        while (running.load())
        {
            const std::vector<double> now = Spectrum<double>(twice, kSize);
            for (size_t i = 0; i < now.size(); ++i)
                if (std::fabs(now[i] - beforeDouble[i]) > 1e-9)
                    mismatches.fetch_add(1);
        }
    });
    RPlatform::EnableMeasuredFFTPlans(true);
    RPlatform::WaitForFFTPlanUpgrades();
    RPlatform::EnableMeasuredFFTPlans(false);
    running.store(false);
    transformer.join();

    EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(kSize, false));
    EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(kSize, true));
    EXPECT_EQ(RPlatform::GetRealFFTPlan(kSize, false, false), single);
    EXPECT_EQ(mismatches.load(), 0);
    const std::vector<double> after = Spectrum<float>(single, kSize);
    double largest = 0.0;
    for (size_t i = 0; i < after.size(); ++i)
        largest = std::max(largest, std::fabs(after[i] - before[i]));
    EXPECT_LT(largest, 1e-3) << (alreadyMeasured ? "(measured before the test)" : "");

    // With upgrades off, a new size stays an estimate.
    ASSERT_TRUE(RPlatform::GetRealFFTPlan(64, false, true));
    RPlatform::WaitForFFTPlanUpgrades();
    if (!alreadyMeasured) {
        EXPECT_FALSE(RPlatform::IsRealFFTPlanMeasured(64, false));
    }
}

namespace {

// Size 256 measured by FFTW: true when a plan of it can be made with the flags.
bool PlanKnownSize(unsigned flags)
{
    constexpr int32_t kKnown = 256;
    RFFTBuffer<float> in(kKnown);
    RFFTBuffer<float> out(kKnown);
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d(kKnown, in.data, reinterpret_cast<fftwf_complex*>(out.data), flags);
    if (!plan)
        return false;
    fftwf_destroy_plan(plan);
    return true;
}

// Exits 0 when the wisdom file written after an upgrade still lets size 256 plan from wisdom.
[[noreturn]] void UpgradeAfterKeptWisdom(const std::string& folder)
{
    // The cache folder of $XDG_CACHE_HOME, which a system root would override (the test's own
    // process: the sandbox's root goes with it).
    unsetenv("CADMIRA_SYSTEM_ROOT");
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    const std::string file = folder + "/Cadmira/fftw3f.wisdom";
    bool sound = mkdir((folder + "/Cadmira").c_str(), 0700) == 0 && PlanKnownSize(FFTW_MEASURE) &&
                 fftwf_export_wisdom_to_filename(file.c_str());
    fftwf_forget_wisdom();
    sound = sound && !PlanKnownSize(FFTW_MEASURE | FFTW_WISDOM_ONLY);
    sound = sound && RPlatform::GetRealFFTPlan(512, false, true) != nullptr;
    RPlatform::EnableMeasuredFFTPlans(true);
    RPlatform::WaitForFFTPlanUpgrades();
    RPlatform::EnableMeasuredFFTPlans(false);
    sound = sound && RPlatform::IsRealFFTPlanMeasured(512, false);
    fftwf_forget_wisdom();
    sound = sound && fftwf_import_wisdom_from_filename(file.c_str()) &&
            PlanKnownSize(FFTW_MEASURE | FFTW_WISDOM_ONLY);
    std::filesystem::remove_all(folder);
    std::_Exit(sound ? 0 : 1);
}

}  // namespace

// A plan made before measured plans were enabled, then upgraded: the wisdom file written after the
// measurement still holds the sizes it knew. Run in a fresh process, as the planner reads the
// wisdom once per process.
TEST(RPlatformFFTTest, AnUpgradeKeepsWhatTheWisdomFileKnew)
{
    char folder[] = "/tmp/cadmira-wisdom-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UpgradeAfterKeptWisdom(folder), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(folder);
}

namespace {

constexpr int kLargestTestedOrder = 20;

// One RFFTOf of every size from 2 to 2^kLargestTestedOrder, set up on the calling thread.
template <typename T>
std::vector<std::unique_ptr<RFFTOf<T>>> EverySize()
{
    std::vector<std::unique_ptr<RFFTOf<T>>> transforms;
    for (int order = 1; order <= kLargestTestedOrder; ++order) {
        transforms.push_back(std::make_unique<RFFTOf<T>>());
        transforms.back()->SetSize(int32_t{1} << order);
    }
    return transforms;
}

struct RExecuteCount
{
    int64_t allocations = 0;
    int64_t frees = 0;
    std::vector<std::string> failing;  // "size direction" where an execute allocated or freed
};

// Runs every transform path of every size on a thread of its own (as the audio thread runs them:
// the set-up done elsewhere), counting that thread's allocations and frees per execute.
template <typename T>
RExecuteCount ExecuteOnAThread(std::vector<std::unique_ptr<RFFTOf<T>>>& transforms)
{
    RExecuteCount count;
    std::thread audio([&] {
        const int32_t largest = int32_t{1} << kLargestTestedOrder;
        std::vector<T> data(static_cast<size_t>(largest) + 2);
        std::vector<T> input(static_cast<size_t>(largest));
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<T>(std::sin(0.001 * static_cast<double>(i * i % 100003)));
        auto check = [&](const RTest::RAllocationCounter& counter, int32_t size, const char* what) {
            const int64_t allocations = counter.Allocations();
            const int64_t frees = counter.Frees();
            count.allocations += allocations;
            count.frees += frees;
            if (allocations != 0 || frees != 0)
                count.failing.push_back(std::to_string(size) + " " + what);
        };
        for (auto& fft : transforms) {
            const int32_t size = fft->size;
            {
                std::copy(input.begin(), input.begin() + size, data.begin());
                RTest::RAllocationCounter counter;
                fft->Forward(data.data());
                check(counter, size, "forward in place");
            }
            {
                RTest::RAllocationCounter counter;
                fft->Inverse(data.data());
                check(counter, size, "inverse in place");
            }
            {
                RTest::RAllocationCounter counter;
                fft->Forward(input.data(), size / 2, data.data());
                check(counter, size, "forward zero-padded");
            }
            {
                std::copy(data.begin(), data.begin() + size, fft->SpectrumBuffer());
                RTest::RAllocationCounter counter;
                fft->InverseOfSpectrumBuffer();
                check(counter, size, "inverse of the spectrum buffer");
            }
        }
    });
    audio.join();
    return count;
}

template <typename T>
void ExpectNoAllocationInExecute(const char* planKind)
{
    auto transforms = EverySize<T>();
    const RExecuteCount count = ExecuteOnAThread(transforms);
    std::string failing;
    for (const std::string& one : count.failing)
        failing += one + "; ";
    EXPECT_EQ(count.allocations, 0) << planKind << ": " << failing;
    EXPECT_EQ(count.frees, 0) << planKind << ": " << failing;
}

// The transform of a seeded signal through RFFTOf at one size, and what FFTW's own in-place plan
// of that size (an estimate, made here) computes from it, both as doubles in the packed layout.
template <typename T>
double LargestDifferenceFromInPlaceFFTW(int32_t size)
{
    RFFTBuffer<T> signal(size);
    signal.Fill(11);
    RFFTOf<T> fft;
    fft.SetSize(size);
    std::vector<T> ours(signal.data, signal.data + size);
    fft.Forward(ours.data());

    RFFTBuffer<T> theirs(size);
    std::copy(signal.data, signal.data + size, theirs.data);
    // FFTW's planner is the cache's too: plan under its lock.
    RPlatform::HoldFFTPlannerForTesting(true);
    if constexpr (std::is_same_v<T, double>) {
        fftw_plan plan = fftw_plan_dft_r2c_1d(size, theirs.data, reinterpret_cast<fftw_complex*>(theirs.data),
                                              FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
    } else {
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, theirs.data, reinterpret_cast<fftwf_complex*>(theirs.data),
                                                FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
    }
    RPlatform::HoldFFTPlannerForTesting(false);
    double largest = std::fabs(static_cast<double>(ours[0]) - theirs.data[0]);
    largest = std::max(largest, std::fabs(static_cast<double>(ours[1]) - theirs.data[size]));
    for (int32_t i = 2; i < size; ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(ours[i]) - theirs.data[i]));
    // Round trip: the inverse of the spectrum gives back size times the signal.
    fft.Inverse(ours.data());
    for (int32_t i = 0; i < size; ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(ours[i]) / size - signal.data[i]));
    return largest;
}

}  // namespace

// FFTW's in-place real plans take a scratch buffer from the heap in every execute at many sizes
// (its buffered solvers), which the audio thread must never do. Every transform of every size
// and precision, with the estimate plans and again once the measured ones are swapped in,
// executes on a thread of its own without allocating or freeing anything, and computes what
// FFTW's in-place transform computes up to rounding.
TEST(RPlatformFFTTest, ExecutingAnyPlanAllocatesAndFreesNothing)
{
    // FFTW allocates through the malloc family, which sanitizer builds do not count.
    if (!RTest::RAllocationCounter::CountsMallocFamily())
        GTEST_SKIP() << "the malloc family is not counted in this build";
    ExpectNoAllocationInExecute<float>("estimate plans");
    ExpectNoAllocationInExecute<double>("estimate plans");
    for (int order = 1; order <= kLargestTestedOrder; ++order) {
        const int32_t size = int32_t{1} << order;
        EXPECT_LT(LargestDifferenceFromInPlaceFFTW<float>(size), 2e-4 * std::sqrt(static_cast<double>(size))) << size;
        EXPECT_LT(LargestDifferenceFromInPlaceFFTW<double>(size), 1e-12 * std::sqrt(static_cast<double>(size)))
            << size;
    }

    RPlatform::EnableMeasuredFFTPlans(true);
    RPlatform::WaitForFFTPlanUpgrades();
    RPlatform::EnableMeasuredFFTPlans(false);
    for (int order = 1; order <= kLargestTestedOrder; ++order) {
        EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(int32_t{1} << order, false)) << order;
        EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(int32_t{1} << order, true)) << order;
    }
    ExpectNoAllocationInExecute<float>("measured plans");
    ExpectNoAllocationInExecute<double>("measured plans");
    for (int order = 1; order <= kLargestTestedOrder; ++order) {
        const int32_t size = int32_t{1} << order;
        EXPECT_LT(LargestDifferenceFromInPlaceFFTW<float>(size), 2e-4 * std::sqrt(static_cast<double>(size))) << size;
        EXPECT_LT(LargestDifferenceFromInPlaceFFTW<double>(size), 1e-12 * std::sqrt(static_cast<double>(size)))
            << size;
    }
}
