#include "platform/RPlatformFFT.h"

#include "dsp/spectral/RFFT.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWorkerWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fftw3.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <limits>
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

// The bytes a plan computes from a seeded signal: its forward spectrum, then the inverse of that
// spectrum. Plans of both precisions run out of place.
template <typename T>
std::string Bits(const RPlatform::RealFFTPlan* plan, int32_t size)
{
    RFFTBuffer<T> time(size);
    time.Fill(7);
    RFFTBuffer<T> spectrum(size);
    EXPECT_TRUE(RPlatform::ExecuteRealForwardApart(plan, time.data, spectrum.data));
    std::string bits(reinterpret_cast<const char*>(spectrum.data), sizeof(T) * (static_cast<size_t>(size) + 2));
    EXPECT_TRUE(RPlatform::ExecuteRealInverseApart(plan, spectrum.data, time.data));
    bits.append(reinterpret_cast<const char*>(time.data), sizeof(T) * static_cast<size_t>(size));
    return bits;
}

std::string Bits(int32_t size, bool doublePrecision)
{
    const RPlatform::RealFFTPlan* plan = RPlatform::GetRealFFTPlan(size, doublePrecision, true);
    EXPECT_NE(plan, nullptr) << size;
    if (!plan)
        return {};
    return doublePrecision ? Bits<double>(plan, size) : Bits<float>(plan, size);
}

// Whether FFTW's wisdom store in memory knows the measured out-of-place forward plan of a size,
// as another user of the same FFTW in the process would find it. Under the planner lock.
bool StoreKnows(int32_t size)
{
    RFFTBuffer<float> in(size);
    RFFTBuffer<float> out(size);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in.data, reinterpret_cast<fftwf_complex*>(out.data),
                                            FFTW_MEASURE | FFTW_WISDOM_ONLY);
    if (!plan)
        return false;
    fftwf_destroy_plan(plan);
    return true;
}

// Measures the out-of-place pair of a size into the store, as another user of FFTW would.
void MeasureIntoStore(int32_t size)
{
    RFFTBuffer<float> time(size);
    RFFTBuffer<float> spectrum(size);
    auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.data);
    fftwf_destroy_plan(fftwf_plan_dft_r2c_1d(size, time.data, complex, FFTW_MEASURE));
    fftwf_destroy_plan(fftwf_plan_dft_c2r_1d(size, complex, time.data, FFTW_MEASURE));
}

// The measuring thread's limit and quiet spell when no test changes them.
constexpr double kDefaultMeasureSeconds = 1.0;
constexpr int32_t kDefaultQuietMs = 3000;

// Every test starts from an empty cache with measured plans on and wisdom files in a sandbox of
// its own (empty), as a new process in a new home would, and measures without a time limit, so
// that every size it waits for is measured whatever the machine's load, and without a quiet
// spell. It ends with measured plans off and the cache emptied again.
class RPlatformFFTWisdomTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RPlatform::EnableMeasuredFFTPlans(false);
        RPlatform::RestartFFTPlansForTesting();
        RPlatform::SetFFTMeasuringForTesting(-1.0, 0);
        RPlatform::EnableMeasuredFFTPlans(true);
    }
    void TearDown() override
    {
        RPlatform::EnableMeasuredFFTPlans(false);
        RPlatform::SetFFTMeasuringForTesting(kDefaultMeasureSeconds, kDefaultQuietMs);
        RPlatform::RestartFFTPlansForTesting();
    }
    // The wisdom file of single precision, where the cache reads and writes it below the sandbox.
    std::filesystem::path SingleWisdomFile() const { return sandbox.Path("home/.cache/Cadmira/fftw3f.wisdom"); }
    std::filesystem::path DoubleWisdomFile() const { return sandbox.Path("home/.cache/Cadmira/fftw3.wisdom"); }

    // Runs RPlatformFFTTest.ChildProcess in a process of its own, in this sandbox: it writes the
    // Bits of every size of ChildSizes in both precisions to `bits`; "later" reads the wisdom
    // files first and checks that kMeasuredSizes, and only they, come out measured.
    void RunChild(const char* mode, const std::filesystem::path& bits) const
    {
        ::setenv("CADMIRA_FFT_CHILD", mode, 1);
        ::setenv("CADMIRA_FFT_CHILD_BITS", bits.c_str(), 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const RTest::RToolResult child = RTest::RunTool({self, "--gtest_filter=RPlatformFFTTest.ChildProcess"});
        ::unsetenv("CADMIRA_FFT_CHILD");
        ::unsetenv("CADMIRA_FFT_CHILD_BITS");
        EXPECT_EQ(child.exitCode, 0) << mode << ": " << child.output << child.errors;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << mode << ": " << child.output;
    }

    RTest::RTestSandbox sandbox;
};

const int32_t kMeasuredSizes[] = {256, 2048};

std::vector<int32_t> ChildSizes()
{
    std::vector<int32_t> sizes;
    for (int order = 1; order <= 16; ++order)
        sizes.push_back(int32_t{1} << order);
    return sizes;
}

std::string BitsOfChildSizes()
{
    std::string bits;
    for (const bool doublePrecision : {false, true})
        for (const int32_t size : ChildSizes())
            bits += Bits(size, doublePrecision);
    return bits;
}

}  // namespace

// The child of the wisdom tests: a later process in their sandbox. Runs only when a parent asks.
TEST(RPlatformFFTTest, ChildProcess)
{
    const char* mode = std::getenv("CADMIRA_FFT_CHILD");
    const char* bitsPath = std::getenv("CADMIRA_FFT_CHILD_BITS");
    if (!mode || !bitsPath)
        GTEST_SKIP() << "the child of the RPlatformFFTWisdomTest tests";
    const bool later = std::strcmp(mode, "later") == 0;
    // With measured plans on the first plans read the files; the measuring never starts, so this
    // process writes nothing itself.
    if (later) {
        RPlatform::SetFFTMeasuringForTesting(-1.0, std::numeric_limits<int32_t>::max());
        RPlatform::EnableMeasuredFFTPlans(true);
    }
    for (const bool doublePrecision : {false, true})
        for (const int32_t size : ChildSizes()) {
            ASSERT_NE(RPlatform::GetRealFFTPlan(size, doublePrecision, true), nullptr);
            const bool measured = later && std::find(std::begin(kMeasuredSizes), std::end(kMeasuredSizes), size) !=
                                               std::end(kMeasuredSizes);
            EXPECT_EQ(RPlatform::IsRealFFTPlanMeasured(size, doublePrecision), measured)
                << size << (doublePrecision ? " double" : " single");
        }
    std::ofstream(bitsPath, std::ios::binary) << BitsOfChildSizes();
}

// A plan keeps its bits while the measuring thread measures its size and after: another thread
// transforms all through the measuring, and the plans cached are the ones there were. What later
// plans are made from stays as it was too: the size planned again, once the cache is emptied,
// computes what it did; and what another user of FFTW keeps in FFTW's wisdom store stays, while
// nothing the measuring found is left there.
TEST_F(RPlatformFFTWisdomTest, APlanKeepsItsBitsWhileTheMeasuringThreadRuns)
{
    RPlatform::HoldFFTPlannerForTesting(true);
    MeasureIntoStore(128);
    RPlatform::HoldFFTPlannerForTesting(false);

    struct RPlanned
    {
        int32_t size;
        bool doublePrecision;
        const RPlatform::RealFFTPlan* plan;
        std::string bits;
    };
    std::vector<RPlanned> planned;
    for (const int32_t size : kMeasuredSizes)
        for (const bool doublePrecision : {false, true}) {
            const RPlatform::RealFFTPlan* plan = RPlatform::GetRealFFTPlan(size, doublePrecision, true);
            ASSERT_NE(plan, nullptr);
            EXPECT_FALSE(RPlatform::IsRealFFTPlanMeasured(size, doublePrecision));
            planned.push_back({size, doublePrecision, plan, Bits(size, doublePrecision)});
        }

    // The measuring waits for the planner until the other thread transforms.
    RPlatform::HoldFFTPlannerForTesting(true);
    std::latch transforming(1);
    std::atomic<bool> running{true};
    std::atomic<int> transforms{0};
    std::atomic<int> mismatches{0};
    std::thread transformer([&] {
        while (running.load() || transforms.load() < 2) {
            for (const RPlanned& p : planned) {
                const std::string now = p.doublePrecision ? Bits<double>(p.plan, p.size) : Bits<float>(p.plan, p.size);
                mismatches.fetch_add(now == p.bits ? 0 : 1);
            }
            if (transforms.fetch_add(1) == 0)
                transforming.count_down();
        }
    });
    transforming.wait();
    RPlatform::HoldFFTPlannerForTesting(false);
    RPlatform::WaitForFFTMeasurements();
    running.store(false);
    transformer.join();
    EXPECT_EQ(mismatches.load(), 0) << "of " << transforms.load() << " rounds";
    ASSERT_TRUE(std::filesystem::exists(SingleWisdomFile()));
    ASSERT_TRUE(std::filesystem::exists(DoubleWisdomFile()));

    for (const RPlanned& p : planned) {
        SCOPED_TRACE(testing::Message() << p.size << (p.doublePrecision ? " double" : " single"));
        EXPECT_EQ(RPlatform::GetRealFFTPlan(p.size, p.doublePrecision, false), p.plan);
        EXPECT_FALSE(RPlatform::IsRealFFTPlanMeasured(p.size, p.doublePrecision));
        EXPECT_TRUE(Bits(p.size, p.doublePrecision) == p.bits);
    }
    RPlatform::HoldFFTPlannerForTesting(true);
    EXPECT_TRUE(StoreKnows(128));
    EXPECT_FALSE(StoreKnows(256));
    RPlatform::HoldFFTPlannerForTesting(false);

    // Without measured plans nothing reads the files: the sizes are estimated afresh.
    RPlatform::EnableMeasuredFFTPlans(false);
    RPlatform::RestartFFTPlansForTesting();
    for (const RPlanned& p : planned) {
        SCOPED_TRACE(testing::Message() << p.size << (p.doublePrecision ? " double" : " single"));
        EXPECT_TRUE(Bits(p.size, p.doublePrecision) == p.bits);
    }
    RPlatform::HoldFFTPlannerForTesting(true);
    fftwf_forget_wisdom();
    RPlatform::HoldFFTPlannerForTesting(false);
}

// Two sizes measured into the files: every size of this process, planned before the measuring or
// after it, computes what it computes in a process that measured nothing; a later process plans
// the measured sizes measured at once, from the files, and estimates the rest. The later one's
// measured plans compute what they do again once this one reads the files again.
TEST_F(RPlatformFFTWisdomTest, MeasuredSizesReachLaterProcessesOnly)
{
    for (const int32_t size : kMeasuredSizes)
        for (const bool doublePrecision : {false, true})
            ASSERT_NE(RPlatform::GetRealFFTPlan(size, doublePrecision, true), nullptr);
    RPlatform::WaitForFFTMeasurements();
    ASSERT_TRUE(std::filesystem::exists(SingleWisdomFile()));
    // Nothing more is measured: the children find the files as they are now.
    RPlatform::EnableMeasuredFFTPlans(false);
    const std::string here = BitsOfChildSizes();

    const std::filesystem::path freshBits = sandbox.Path("fresh.bits");
    RunChild("fresh", freshBits);
    EXPECT_TRUE(RTest::ReadWholeFile(freshBits) == here) << "the bits differ from a process that measured nothing";

    const std::filesystem::path laterBits = sandbox.Path("later.bits");
    RunChild("later", laterBits);
    const std::string later = RTest::ReadWholeFile(laterBits);
    EXPECT_FALSE(later == here) << "measured plans of the later process compute what the estimates do";

    // Read again, the files give this process the later one's plans.
    RPlatform::RestartFFTPlansForTesting();
    RPlatform::SetFFTMeasuringForTesting(-1.0, std::numeric_limits<int32_t>::max());
    RPlatform::EnableMeasuredFFTPlans(true);
    for (const int32_t size : kMeasuredSizes)
        for (const bool doublePrecision : {false, true}) {
            ASSERT_NE(RPlatform::GetRealFFTPlan(size, doublePrecision, true), nullptr);
            EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(size, doublePrecision)) << size;
        }
    EXPECT_TRUE(BitsOfChildSizes() == later);
}

// The files a measurement writes keep what they knew, also what another process added after this
// one read them; this process's plans come from what it read at start alone.
TEST_F(RPlatformFFTWisdomTest, AMeasurementKeepsWhatTheWisdomFileKnew)
{
    ASSERT_NE(RPlatform::GetRealFFTPlan(128, false, true), nullptr);
    RPlatform::WaitForFFTMeasurements();
    RPlatform::RestartFFTPlansForTesting();
    const std::string file = SingleWisdomFile().string();
    // The first plan reads the file.
    ASSERT_NE(RPlatform::GetRealFFTPlan(128, false, true), nullptr);
    EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(128, false));

    // Another process measures 256 into the file.
    RPlatform::HoldFFTPlannerForTesting(true);
    fftwf_forget_wisdom();
    ASSERT_TRUE(fftwf_import_wisdom_from_filename(file.c_str()));
    MeasureIntoStore(256);
    ASSERT_TRUE(fftwf_export_wisdom_to_filename(file.c_str()));
    fftwf_forget_wisdom();
    RPlatform::HoldFFTPlannerForTesting(false);

    ASSERT_NE(RPlatform::GetRealFFTPlan(256, false, true), nullptr);
    EXPECT_FALSE(RPlatform::IsRealFFTPlanMeasured(256, false));
    ASSERT_NE(RPlatform::GetRealFFTPlan(512, false, true), nullptr);
    RPlatform::WaitForFFTMeasurements();

    RPlatform::HoldFFTPlannerForTesting(true);
    fftwf_forget_wisdom();
    EXPECT_TRUE(fftwf_import_wisdom_from_filename(file.c_str()));
    for (const int32_t size : {128, 256, 512})
        EXPECT_TRUE(StoreKnows(size)) << size;
    fftwf_forget_wisdom();
    RPlatform::HoldFFTPlannerForTesting(false);
}

// A measurement that runs out of time gives FFTW's estimate plan back: that is no measured plan,
// and the file is not written for it.
TEST_F(RPlatformFFTWisdomTest, AMeasurementOutOfTimeWritesNothing)
{
    RPlatform::SetFFTMeasuringForTesting(0.0, 0);
    ASSERT_NE(RPlatform::GetRealFFTPlan(4096, false, true), nullptr);
    RPlatform::WaitForFFTMeasurements();
    EXPECT_FALSE(std::filesystem::exists(SingleWisdomFile()));
    RPlatform::RestartFFTPlansForTesting();
    ASSERT_NE(RPlatform::GetRealFFTPlan(4096, false, true), nullptr);
    EXPECT_FALSE(RPlatform::IsRealFFTPlanMeasured(4096, false));
}

// A file that FFTW's reader refuses, or one far too long to be wisdom, gives estimated plans,
// and a measurement replaces it with a sound one.
TEST_F(RPlatformFFTWisdomTest, ADamagedWisdomFileIsReplaced)
{
    struct RCase
    {
        const char* name;
        std::string bytes;
    };
    const RCase cases[] = {
        {"garbage", "(fftw-3.3.10 fftwf_wisdom #x0 #x0 #x0 #x0\n  (nonsense"},
        {"cut short", "(fftw-3.3.10 fftwf_wisdom"},
        {"too long", std::string(5 << 20, '(')},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.WriteFile("home/.cache/Cadmira/fftw3f.wisdom", c.bytes);
        RPlatform::RestartFFTPlansForTesting();
        ASSERT_NE(RPlatform::GetRealFFTPlan(512, false, true), nullptr);
        EXPECT_FALSE(RPlatform::IsRealFFTPlanMeasured(512, false));
        RPlatform::WaitForFFTMeasurements();
        RPlatform::RestartFFTPlansForTesting();
        ASSERT_NE(RPlatform::GetRealFFTPlan(512, false, true), nullptr);
        EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(512, false));
    }
}

namespace {

// Runs call on a thread of its own and waits for it (the worker wait's long bound). A call still
// running then is failed and let go: the FIFO at fifo is opened at both ends and closed, which
// ends an open of it waiting at either end, so the test ends rather than hangs.
template <typename Call>
void RunBounded(const char* what, const std::filesystem::path& fifo, Call call)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(RTest::kWorkerWait) == std::future_status::ready)
        return done.get();
    ADD_FAILURE() << what << " waits at the FIFO " << fifo;
    ::signal(SIGPIPE, SIG_IGN);
    const int end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (end >= 0)
        ::close(end);
    done.get();
}

}  // namespace

// What sits at a wisdom path and is no regular file is read as no wisdom, and at once: a FIFO
// (whose open would wait for a writer, holding the planner lock) or a folder gives estimated
// plans, as a damaged file does, both in the first plan and in the measuring, which reads the
// file again. A measurement replaces the FIFO as it replaces a damaged file; a folder stays as it
// was, with what it holds.
TEST_F(RPlatformFFTWisdomTest, AWisdomPathThatIsNoRegularFileIsReadAsNone)
{
    struct RCase
    {
        const char* name;
        bool fifo;
        bool doublePrecision;
    };
    const RCase cases[] = {
        {"FIFO, single precision", true, false},
        {"FIFO, double precision", true, true},
        {"folder, single precision", false, false},
        {"folder, double precision", false, true},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = c.doublePrecision ? DoubleWisdomFile() : SingleWisdomFile();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path.parent_path());
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directories(path);
            std::ofstream(path / "kept") << "kept";
        }
        RPlatform::RestartFFTPlansForTesting();
        RunBounded("the first plan", path, [&] {
            ASSERT_NE(RPlatform::GetRealFFTPlan(512, c.doublePrecision, true), nullptr);
            EXPECT_FALSE(RPlatform::IsRealFFTPlanMeasured(512, c.doublePrecision));
        });
        RunBounded("the measuring", path, [] { RPlatform::WaitForFFTMeasurements(); });
        if (c.fifo) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(path)));
            EXPECT_EQ(RTest::ReadWholeFile(path / "kept"), "kept");
        }
        RPlatform::RestartFFTPlansForTesting();
        ASSERT_NE(RPlatform::GetRealFFTPlan(512, c.doublePrecision, true), nullptr);
        EXPECT_EQ(RPlatform::IsRealFFTPlanMeasured(512, c.doublePrecision), c.fifo);
        RPlatform::WaitForFFTMeasurements();
    }
}

// A measurement saves into a file it makes itself and renames over the wisdom path: a link at the
// path is replaced, not followed, and whatever was put where the save makes its file (its name
// is the path with this process's id) is neither opened nor written through: a FIFO there would
// wait for a reader, a link would write the wisdom into the file it points at.
TEST_F(RPlatformFFTWisdomTest, ASaveWritesOnlyAFileOfItsOwn)
{
    struct RCase
    {
        const char* name;
        bool atSaveFile;  // what is put there, rather than at the path
        bool fifo;        // a FIFO, or a link to another file
    };
    const RCase cases[] = {
        {"a link at the path", false, false},
        {"a link where the save makes its file", true, false},
        {"a FIFO where the save makes its file", true, true},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = SingleWisdomFile();
        const std::filesystem::path saveFile = path.string() + "." + std::to_string(::getpid());
        const std::filesystem::path planted = c.atSaveFile ? saveFile : path;
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(saveFile);
        const std::filesystem::path other = sandbox.WriteFile("other", "another file's bytes");
        std::filesystem::create_directories(path.parent_path());
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(other, planted);
        }
        RPlatform::RestartFFTPlansForTesting();
        ASSERT_NE(RPlatform::GetRealFFTPlan(512, false, true), nullptr);
        RunBounded("the save", planted, [] { RPlatform::WaitForFFTMeasurements(); });
        EXPECT_EQ(RTest::ReadWholeFile(other), "another file's bytes");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(saveFile)));
        RPlatform::RestartFFTPlansForTesting();
        ASSERT_NE(RPlatform::GetRealFFTPlan(512, false, true), nullptr);
        EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(512, false));
        RPlatform::WaitForFFTMeasurements();
    }
}

namespace {

constexpr int kLargestTestedOrder = 20;
// Measuring every size to 2^20 takes a minute; the measured plans are checked to 2^16.
constexpr int kLargestMeasuredOrder = 16;

// One RFFTOf of every size from 2 to 2^largestOrder, set up on the calling thread.
template <typename T>
std::vector<std::unique_ptr<RFFTOf<T>>> EverySize(int largestOrder)
{
    std::vector<std::unique_ptr<RFFTOf<T>>> transforms;
    for (int order = 1; order <= largestOrder; ++order) {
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
        const int32_t largest = transforms.back()->size;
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
void ExpectNoAllocationInExecute(const char* planKind, int largestOrder)
{
    auto transforms = EverySize<T>(largestOrder);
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

void ExpectCloseToInPlaceFFTW(int largestOrder)
{
    for (int order = 1; order <= largestOrder; ++order) {
        const int32_t size = int32_t{1} << order;
        EXPECT_LT(LargestDifferenceFromInPlaceFFTW<float>(size), 2e-4 * std::sqrt(static_cast<double>(size))) << size;
        EXPECT_LT(LargestDifferenceFromInPlaceFFTW<double>(size), 1e-12 * std::sqrt(static_cast<double>(size)))
            << size;
    }
}

}  // namespace

// FFTW's in-place real plans take a scratch buffer from the heap in every execute at many sizes
// (its buffered solvers), which the audio thread must never do. Every transform of every size
// and precision, with the estimate plans and with the measured ones a later process plans from
// the wisdom files, executes on a thread of its own without allocating or freeing anything, and
// computes what FFTW's in-place transform computes up to rounding.
TEST_F(RPlatformFFTWisdomTest, ExecutingAnyPlanAllocatesAndFreesNothing)
{
    // FFTW allocates through the malloc family, which sanitizer builds do not count.
    if (!RTest::RAllocationCounter::CountsMallocFamily())
        GTEST_SKIP() << "the malloc family is not counted in this build";
    // No size is measured while the estimates are checked: a measurement holds the planner.
    RPlatform::EnableMeasuredFFTPlans(false);
    ExpectNoAllocationInExecute<float>("estimate plans", kLargestTestedOrder);
    ExpectNoAllocationInExecute<double>("estimate plans", kLargestTestedOrder);
    ExpectCloseToInPlaceFFTW(kLargestTestedOrder);

    RPlatform::RestartFFTPlansForTesting();
    RPlatform::EnableMeasuredFFTPlans(true);
    {
        auto single = EverySize<float>(kLargestMeasuredOrder);
        auto twice = EverySize<double>(kLargestMeasuredOrder);
        RPlatform::WaitForFFTMeasurements();
    }
    RPlatform::RestartFFTPlansForTesting();
    {
        auto single = EverySize<float>(kLargestMeasuredOrder);
        auto twice = EverySize<double>(kLargestMeasuredOrder);
        for (int order = 1; order <= kLargestMeasuredOrder; ++order) {
            EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(int32_t{1} << order, false)) << order;
            EXPECT_TRUE(RPlatform::IsRealFFTPlanMeasured(int32_t{1} << order, true)) << order;
        }
    }
    ExpectNoAllocationInExecute<float>("measured plans", kLargestMeasuredOrder);
    ExpectNoAllocationInExecute<double>("measured plans", kLargestMeasuredOrder);
    ExpectCloseToInPlaceFFTW(kLargestMeasuredOrder);
}
