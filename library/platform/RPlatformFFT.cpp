#include "platform/RPlatformFFT.h"

#include <fftw3.h>

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/RPlatformFile.h"

namespace RPlatform
{

// The execute functions read the current plans through these atomics, so a measured plan can
// replace the estimate one while other threads transform: a plan once published is never
// destroyed while the library is loaded, so a thread still running the old one finishes safely.
struct RealFFTPlan
{
    bool doublePrecision = false;
    std::atomic<fftwf_plan> forwardSingle{nullptr};
    std::atomic<fftwf_plan> inverseSingle{nullptr};
    std::atomic<fftw_plan> forwardDouble{nullptr};
    std::atomic<fftw_plan> inverseDouble{nullptr};
    // Single precision: the out-of-place pair (time and spectrum in two buffers), which FFTW
    // plans and runs faster than the in-place one; null when FFTW has none, and only then is the
    // in-place single pair above planned.
    std::atomic<fftwf_plan> forwardSingleApart{nullptr};
    std::atomic<fftwf_plan> inverseSingleApart{nullptr};
    // Double precision alike: the out-of-place pair, and the in-place one only where FFTW has no
    // out-of-place pair.
    std::atomic<fftw_plan> forwardDoubleApart{nullptr};
    std::atomic<fftw_plan> inverseDoubleApart{nullptr};
    std::atomic<bool> measured{false};
    // The estimate plans a measured pair replaced: a thread may still be running one, so they
    // stay alive (and reachable) until the library's statics go.
    fftwf_plan retiredSingle[4] = {nullptr, nullptr, nullptr, nullptr};
    fftw_plan retiredDouble[4] = {nullptr, nullptr, nullptr, nullptr};
};

namespace
{

constexpr int kMaxOrder = 30;
// The measuring planner may spend at most this long on one direction of one size.
constexpr double kMeasureSeconds = 0.1;

// Published plans, read without a lock: a slot is written once, under the planner lock,
// after the plan is complete, and never changes afterwards.
std::atomic<RealFFTPlan*> planSlots[2][kMaxOrder + 1];

std::mutex& PlannerLock()
{
    static std::mutex lock;
    return lock;
}

int OrderOf(int32_t size)
{
    if (size < 1 || (size & (size - 1)) != 0)
        return -1;
    int order = 0;
    while ((int32_t{1} << order) < size)
        ++order;
    return order <= kMaxOrder ? order : -1;
}

// Makes the plans of one size with the planner flags; false when FFTW cannot. Runs under the
// planner lock.
//
// Both precisions run out of place (time and spectrum in two buffers). FFTW plans that pair in
// well under half the time of the in-place one and runs it faster at the convolver's sizes, and
// for the in-place real transforms it chooses solvers that take a scratch buffer from the heap
// in every execute (in double precision at most sizes from 128 to 65536, estimate and measured
// plans alike), which the audio thread must never do. The in-place pair is planned only when
// FFTW has no out-of-place one.
template <typename Real, typename Plan, typename Complex>
bool PlanPairOf(int32_t size, unsigned flags, Plan (*planForward)(int, Real*, Complex*, unsigned),
                Plan (*planInverse)(int, Complex*, Real*, unsigned), void (*destroy)(Plan),
                std::atomic<Plan>& forwardApart, std::atomic<Plan>& inverseApart, std::atomic<Plan>& forward,
                std::atomic<Plan>& inverse)
{
    const size_t bytes = (static_cast<size_t>(size) + 2) * sizeof(Real);
    auto* buffer = static_cast<Real*>(fftw_malloc(bytes));
    if (!buffer)
        return false;
    Plan pairForward = nullptr;
    Plan pairInverse = nullptr;
    if (auto* spectrum = static_cast<Real*>(fftw_malloc(bytes)))
    {
        auto* complex = reinterpret_cast<Complex*>(spectrum);
        pairForward = planForward(size, buffer, complex, flags);
        pairInverse = planInverse(size, complex, buffer, flags);
        fftw_free(spectrum);
    }
    if (pairForward && pairInverse)
    {
        fftw_free(buffer);
        forwardApart.store(pairForward, std::memory_order_release);
        inverseApart.store(pairInverse, std::memory_order_release);
        return true;
    }
    if (pairForward)
        destroy(pairForward);
    if (pairInverse)
        destroy(pairInverse);
    // Wisdom written before both precisions ran out of place may still know in-place plans of
    // this size; those are measured afresh rather than taken from there.
    if (flags & FFTW_WISDOM_ONLY)
    {
        fftw_free(buffer);
        return false;
    }
    pairForward = planForward(size, buffer, reinterpret_cast<Complex*>(buffer), flags);
    pairInverse = planInverse(size, reinterpret_cast<Complex*>(buffer), buffer, flags);
    fftw_free(buffer);
    if (!pairForward || !pairInverse)
    {
        if (pairForward)
            destroy(pairForward);
        if (pairInverse)
            destroy(pairInverse);
        return false;
    }
    forward.store(pairForward, std::memory_order_release);
    inverse.store(pairInverse, std::memory_order_release);
    return true;
}

bool PlanPair(int32_t size, bool doublePrecision, unsigned flags, RealFFTPlan& plan)
{
    if (doublePrecision)
        return PlanPairOf<double, fftw_plan, fftw_complex>(size, flags, fftw_plan_dft_r2c_1d, fftw_plan_dft_c2r_1d,
                                                           fftw_destroy_plan, plan.forwardDoubleApart,
                                                           plan.inverseDoubleApart, plan.forwardDouble,
                                                           plan.inverseDouble);
    return PlanPairOf<float, fftwf_plan, fftwf_complex>(size, flags, fftwf_plan_dft_r2c_1d, fftwf_plan_dft_c2r_1d,
                                                        fftwf_destroy_plan, plan.forwardSingleApart,
                                                        plan.inverseSingleApart, plan.forwardSingle,
                                                        plan.inverseSingle);
}

// ---- Wisdom: measured plans kept in the user's cache folder, so a size is measured once per
// machine and every later process plans it from there at once.

// Set by EnableMeasuredFFTPlans; read under the planner lock.
bool wisdomWanted = false;
bool wisdomLoaded[2] = {false, false};

// The cache folder ($XDG_CACHE_HOME, else ~/.cache; below the system root when one is set)
// with "Cadmira".
std::string WisdomFolder()
{
    const RXdgFolders folders = GetXdgFolders();
    std::string cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/' && !std::getenv("CADMIRA_SYSTEM_ROOT"))
        cache = xdg;
    else if (!folders.home.empty())
        cache = folders.home + "/.cache";
    return cache.empty() ? std::string() : cache + "/Cadmira";
}

std::string WisdomFile(bool doublePrecision)
{
    const std::string folder = WisdomFolder();
    return folder.empty() ? folder : folder + (doublePrecision ? "/fftw3.wisdom" : "/fftw3f.wisdom");
}

// Runs under the planner lock: the wisdom of one precision, read when the first plan of that
// precision is made (a process that plans only single precision never reads the other file).
// A damaged or foreign file is ignored by FFTW's reader.
void LoadWisdomLocked(bool doublePrecision)
{
    bool& loaded = wisdomLoaded[doublePrecision ? 1 : 0];
    if (loaded || !wisdomWanted)
        return;
    loaded = true;
    const std::string path = WisdomFile(doublePrecision);
    if (path.empty())
        return;
    if (doublePrecision)
        fftw_import_wisdom_from_filename(path.c_str());
    else
        fftwf_import_wisdom_from_filename(path.c_str());
}

// Runs under the planner lock: the wisdom of one precision written to a file of its own and
// renamed over the old one, so a reader never sees half a file.
void SaveWisdomLocked(bool doublePrecision)
{
    const std::string path = WisdomFile(doublePrecision);
    if (path.empty())
        return;
    std::string folder = WisdomFolder();
    for (size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1))
        ::mkdir(folder.substr(0, at).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    const std::string temporary = path + "." + std::to_string(::getpid());
    const int written = doublePrecision ? fftw_export_wisdom_to_filename(temporary.c_str())
                                        : fftwf_export_wisdom_to_filename(temporary.c_str());
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
        std::remove(temporary.c_str());
}

void DestroyPlans(RealFFTPlan& plan)
{
    for (std::atomic<fftwf_plan>* single : {&plan.forwardSingle, &plan.inverseSingle, &plan.forwardSingleApart,
                                            &plan.inverseSingleApart})
        if (fftwf_plan p = single->exchange(nullptr))
            fftwf_destroy_plan(p);
    for (std::atomic<fftw_plan>* twice : {&plan.forwardDouble, &plan.inverseDouble, &plan.forwardDoubleApart,
                                          &plan.inverseDoubleApart})
        if (fftw_plan p = twice->exchange(nullptr))
            fftw_destroy_plan(p);
}

// Runs under the planner lock. With measured plans on, a size the wisdom knows (every plan of it,
// the out-of-place pair included) is planned measured at once; any other starts estimated.
RealFFTPlan* MakePlan(int32_t size, bool doublePrecision)
{
    auto* plan = new RealFFTPlan;
    plan->doublePrecision = doublePrecision;
    LoadWisdomLocked(doublePrecision);
    if (wisdomWanted)
    {
        if (PlanPair(size, doublePrecision, FFTW_MEASURE | FFTW_WISDOM_ONLY, *plan))
        {
            plan->measured.store(true, std::memory_order_release);
            return plan;
        }
        DestroyPlans(*plan);
    }
    if (!PlanPair(size, doublePrecision, FFTW_ESTIMATE, *plan))
    {
        delete plan;
        return nullptr;
    }
    return plan;
}

// When a plan was last asked for that was not cached yet (set-up of an instance): the upgrader
// measures only after a quiet spell, so instances being set up never wait for the planner.
std::atomic<int64_t> lastNewPlanMs{0};
constexpr int64_t kQuietMs = 3000;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Upgrades estimate plans to measured ones on a thread of its own, one size at a time. Each job
// takes the planner lock only for its own planning; the estimate plan serves every caller until
// the measured one is swapped in.
class RPlanUpgrader
{
public:
    ~RPlanUpgrader()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
    }

    void Enable(bool on)
    {
        {
            std::lock_guard<std::mutex> planner(PlannerLock());
            wisdomWanted = on;
        }
        std::lock_guard<std::mutex> guard(lock);
        enabled = on;
        if (!on)
            return;
        for (int precision = 0; precision < 2; ++precision)
            for (int order = 0; order <= kMaxOrder; ++order)
                if (planSlots[precision][order].load(std::memory_order_acquire))
                    QueueLocked(order, precision != 0);
    }

    // Called for every new estimate plan.
    void Queue(int order, bool doublePrecision)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (enabled)
            QueueLocked(order, doublePrecision);
    }

    void WaitUntilIdle()
    {
        std::unique_lock<std::mutex> guard(lock);
        idle.wait(guard, [this] { return jobs.empty() && !busy; });
    }

private:
    struct Job
    {
        int order;
        bool doublePrecision;
    };

    // The caller holds the lock.
    void QueueLocked(int order, bool doublePrecision)
    {
        jobs.push_back(Job{order, doublePrecision});
        if (!worker.joinable())
            worker = std::thread([this] { Run(); });
        wake.notify_one();
    }

    void Run()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;)
        {
            wake.wait(guard, [this] { return stopping || !jobs.empty(); });
            if (stopping)
                return;
            // Measuring holds the planner for a while: wait for a quiet spell first.
            const int64_t quietFor = NowMs() - lastNewPlanMs.load(std::memory_order_acquire);
            if (quietFor < kQuietMs)
            {
                wake.wait_for(guard, std::chrono::milliseconds(kQuietMs - quietFor), [this] { return stopping; });
                continue;
            }
            const Job job = jobs.front();
            jobs.pop_front();
            busy = true;
            guard.unlock();
            Upgrade(job);
            guard.lock();
            busy = false;
            if (jobs.empty())
                idle.notify_all();
        }
    }

    static void Upgrade(const Job& job)
    {
        RealFFTPlan* plan = planSlots[job.doublePrecision ? 1 : 0][job.order].load(std::memory_order_acquire);
        if (!plan || plan->measured.load(std::memory_order_acquire))
            return;
        std::lock_guard<std::mutex> planner(PlannerLock());
        // The kept wisdom first: the file written below holds what it knew as well, also when the
        // estimate plan was made before measured plans were enabled.
        LoadWisdomLocked(job.doublePrecision);
        if (job.doublePrecision)
            fftw_set_timelimit(kMeasureSeconds);
        else
            fftwf_set_timelimit(kMeasureSeconds);
        // A failed measurement keeps the estimate plans; they stay correct.
        fftwf_plan oldSingle[4] = {plan->forwardSingle.load(), plan->inverseSingle.load(),
                                   plan->forwardSingleApart.load(), plan->inverseSingleApart.load()};
        fftw_plan oldDouble[4] = {plan->forwardDouble.load(), plan->inverseDouble.load(),
                                  plan->forwardDoubleApart.load(), plan->inverseDoubleApart.load()};
        if (PlanPair(int32_t{1} << job.order, job.doublePrecision, FFTW_MEASURE, *plan))
        {
            SaveWisdomLocked(job.doublePrecision);
            for (int i = 0; i < 4; ++i)
                plan->retiredSingle[i] = oldSingle[i];
            for (int i = 0; i < 4; ++i)
                plan->retiredDouble[i] = oldDouble[i];
            plan->measured.store(true, std::memory_order_release);
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    std::thread worker;
    bool enabled = false;
    bool busy = false;
    bool stopping = false;
};

RPlanUpgrader& Upgrader()
{
    static RPlanUpgrader upgrader;
    return upgrader;
}

} // namespace

const RealFFTPlan* GetRealFFTPlan(int32_t size, bool doublePrecision, bool wait)
{
    const int order = OrderOf(size);
    if (order < 0)
        return nullptr;
    std::atomic<RealFFTPlan*>& slot = planSlots[doublePrecision ? 1 : 0][order];
    if (RealFFTPlan* plan = slot.load(std::memory_order_acquire))
        return plan;

    std::unique_lock<std::mutex> guard(PlannerLock(), std::defer_lock);
    if (wait)
        guard.lock();
    else if (!guard.try_lock())
        return nullptr;

    RealFFTPlan* plan = slot.load(std::memory_order_acquire);
    if (plan)
        return plan;
    lastNewPlanMs.store(NowMs(), std::memory_order_release);
    plan = MakePlan(size, doublePrecision);
    slot.store(plan, std::memory_order_release);
    guard.unlock();
    if (plan && !plan->measured.load(std::memory_order_acquire))
        Upgrader().Queue(order, doublePrecision);
    return plan;
}

bool IsRealFFTPlanCached(int32_t size, bool doublePrecision)
{
    const int order = OrderOf(size);
    return order >= 0 && planSlots[doublePrecision ? 1 : 0][order].load(std::memory_order_acquire) != nullptr;
}

bool IsRealFFTPlanMeasured(int32_t size, bool doublePrecision)
{
    const int order = OrderOf(size);
    if (order < 0)
        return false;
    const RealFFTPlan* plan = planSlots[doublePrecision ? 1 : 0][order].load(std::memory_order_acquire);
    return plan && plan->measured.load(std::memory_order_acquire);
}

void EnableMeasuredFFTPlans(bool enable)
{
    Upgrader().Enable(enable);
}

void WaitForFFTPlanUpgrades()
{
    Upgrader().WaitUntilIdle();
}

void HoldFFTPlannerForTesting(bool hold)
{
    if (hold)
        PlannerLock().lock();
    else
        PlannerLock().unlock();
}

namespace
{

// Whether an object of the process other than the one this code is in (and FFTW itself) was
// linked against the FFTW library of soname: a host or another plug-in whose plans and wisdom a
// cleanup of FFTW's planner would destroy under it.
bool OthersNeed(const char* soname)
{
    struct Search
    {
        const char* soname;
        uintptr_t own;
        bool found;
    } search{soname, reinterpret_cast<uintptr_t>(&OthersNeed), false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto& search = *static_cast<Search*>(data);
            const ElfW(Dyn)* dynamic = nullptr;
            bool own = false;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + header.p_vaddr;
                if (header.p_type == PT_LOAD && search.own >= start && search.own < start + header.p_memsz)
                    own = true;
                if (header.p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
            }
            const char* name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            name = name ? name + 1 : info->dlpi_name;
            if (own || !dynamic || (name && std::strcmp(name, search.soname) == 0))
                return 0;
            uintptr_t strings = 0;
            for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry)
                if (entry->d_tag == DT_STRTAB)
                    strings = entry->d_un.d_ptr;
            if (strings == 0)
                return 0;
            // The loader relocates the table's address in place, except in a read-only table.
            if (strings < info->dlpi_addr)
                strings += info->dlpi_addr;
            for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry)
                if (entry->d_tag == DT_NEEDED &&
                    std::strcmp(reinterpret_cast<const char*>(strings + entry->d_un.d_val), search.soname) == 0)
                {
                    search.found = true;
                    return 1;
                }
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

void ReleaseFFTPlans()
{
    std::lock_guard<std::mutex> planner(PlannerLock());
    for (auto& precision : planSlots)
        for (std::atomic<RealFFTPlan*>& slot : precision)
            if (RealFFTPlan* plan = slot.exchange(nullptr, std::memory_order_acq_rel))
            {
                DestroyPlans(*plan);
                for (fftwf_plan retired : plan->retiredSingle)
                    if (retired)
                        fftwf_destroy_plan(retired);
                for (fftw_plan retired : plan->retiredDouble)
                    if (retired)
                        fftw_destroy_plan(retired);
                delete plan;
            }
    wisdomLoaded[0] = wisdomLoaded[1] = false;
    // FFTW's planner keeps its wisdom and solver tables for the process. Once no plan of ours is
    // left they are freed, unless something else in the process uses the same FFTW.
    if (!OthersNeed("libfftw3f.so.3"))
        fftwf_cleanup();
    if (!OthersNeed("libfftw3.so.3"))
        fftw_cleanup();
}

void* FFTAllocate(size_t bytes)
{
    return fftw_malloc(bytes);
}

void FFTFree(void* block)
{
    if (block)
        fftw_free(block);
}

void ExecuteRealForward(const RealFFTPlan* plan, float* buffer)
{
    fftwf_execute_dft_r2c(plan->forwardSingle.load(std::memory_order_acquire), buffer,
                          reinterpret_cast<fftwf_complex*>(buffer));
}

void ExecuteRealInverse(const RealFFTPlan* plan, float* buffer)
{
    fftwf_execute_dft_c2r(plan->inverseSingle.load(std::memory_order_acquire),
                          reinterpret_cast<fftwf_complex*>(buffer), buffer);
}

bool ExecuteRealForwardApart(const RealFFTPlan* plan, float* time, float* spectrum)
{
    fftwf_plan apart = plan->forwardSingleApart.load(std::memory_order_acquire);
    if (!apart)
        return false;
    fftwf_execute_dft_r2c(apart, time, reinterpret_cast<fftwf_complex*>(spectrum));
    return true;
}

bool ExecuteRealInverseApart(const RealFFTPlan* plan, float* spectrum, float* time)
{
    // The inverse one was published with the forward one; a measured pair replaces both.
    if (!plan->forwardSingleApart.load(std::memory_order_acquire))
        return false;
    fftwf_plan apart = plan->inverseSingleApart.load(std::memory_order_acquire);
    if (!apart)
        return false;
    fftwf_execute_dft_c2r(apart, reinterpret_cast<fftwf_complex*>(spectrum), time);
    return true;
}

bool ExecuteRealForwardApart(const RealFFTPlan* plan, double* time, double* spectrum)
{
    fftw_plan apart = plan->forwardDoubleApart.load(std::memory_order_acquire);
    if (!apart)
        return false;
    fftw_execute_dft_r2c(apart, time, reinterpret_cast<fftw_complex*>(spectrum));
    return true;
}

bool ExecuteRealInverseApart(const RealFFTPlan* plan, double* spectrum, double* time)
{
    if (!plan->forwardDoubleApart.load(std::memory_order_acquire))
        return false;
    fftw_plan apart = plan->inverseDoubleApart.load(std::memory_order_acquire);
    if (!apart)
        return false;
    fftw_execute_dft_c2r(apart, reinterpret_cast<fftw_complex*>(spectrum), time);
    return true;
}

void ExecuteRealForward(const RealFFTPlan* plan, double* buffer)
{
    fftw_execute_dft_r2c(plan->forwardDouble.load(std::memory_order_acquire), buffer,
                         reinterpret_cast<fftw_complex*>(buffer));
}

void ExecuteRealInverse(const RealFFTPlan* plan, double* buffer)
{
    fftw_execute_dft_c2r(plan->inverseDouble.load(std::memory_order_acquire),
                         reinterpret_cast<fftw_complex*>(buffer), buffer);
}

} // namespace RPlatform
