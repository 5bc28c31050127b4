#include "platform/RPlatformFFT.h"

#include <gtest/gtest.h>

#include <fftw3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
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
    if constexpr (std::is_same_v<T, float>) {
        // Single precision plans run out of place.
        RFFTBuffer<T> spectrum(size);
        EXPECT_TRUE(RPlatform::ExecuteRealForwardApart(plan, buffer.data, spectrum.data));
        return std::vector<double>(spectrum.data, spectrum.data + size + 2);
    } else {
        RPlatform::ExecuteRealForward(plan, buffer.data);
        return std::vector<double>(buffer.data, buffer.data + size + 2);
    }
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
