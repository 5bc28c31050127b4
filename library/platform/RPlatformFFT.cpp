#include "platform/RPlatformFFT.h"

#include <fftw3.h>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/RPlatformFile.h"

namespace RPlatform
{

// Made whole under the planner lock before its slot publishes it, and never changed afterwards:
// the execute functions read it without a lock, and a size gives the same bits for as long as
// the cache holds its plan.
struct RealFFTPlan
{
    bool doublePrecision = false;
    // Planned from the measured wisdom of its precision's file as this process read it.
    bool measured = false;
    fftwf_plan forwardSingle = nullptr;
    fftwf_plan inverseSingle = nullptr;
    fftw_plan forwardDouble = nullptr;
    fftw_plan inverseDouble = nullptr;
    // Single precision: the out-of-place pair (time and spectrum in two buffers), which FFTW
    // plans and runs faster than the in-place one; null when FFTW has none, and only then is the
    // in-place single pair above planned.
    fftwf_plan forwardSingleApart = nullptr;
    fftwf_plan inverseSingleApart = nullptr;
    // Double precision alike: the out-of-place pair, and the in-place one only where FFTW has no
    // out-of-place pair.
    fftw_plan forwardDoubleApart = nullptr;
    fftw_plan inverseDoubleApart = nullptr;
};

namespace
{

constexpr int kMaxOrder = 30;
// The measuring thread may spend at most this long on one direction of one size, holding the
// planner lock meanwhile. FFTW counts its estimate pass in, and a measurement that runs out of
// time gives no measured wisdom at all: at a tenth of a second every size from 1024 on did. A
// second measures the sizes to 32768 with room to spare (65536 takes 0.6 s in single precision
// and up to 0.95 s in double on the development machine); larger sizes stay estimates.
constexpr double kMeasureSeconds = 1.0;
// Under the planner lock: that limit, or the one a test set (negative: none).
double measureSeconds = kMeasureSeconds;
// A wisdom file longer than this is not one this library wrote; it is not read.
constexpr long kLongestWisdomFile = 4 << 20;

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
                Plan& forwardApart, Plan& inverseApart, Plan& forward, Plan& inverse)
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
        forwardApart = pairForward;
        inverseApart = pairInverse;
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
    forward = pairForward;
    inverse = pairInverse;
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

void DestroyPlans(RealFFTPlan& plan)
{
    for (fftwf_plan* single :
         {&plan.forwardSingle, &plan.inverseSingle, &plan.forwardSingleApart, &plan.inverseSingleApart})
        if (*single)
        {
            fftwf_destroy_plan(*single);
            *single = nullptr;
        }
    for (fftw_plan* twice :
         {&plan.forwardDouble, &plan.inverseDouble, &plan.forwardDoubleApart, &plan.inverseDoubleApart})
        if (*twice)
        {
            fftw_destroy_plan(*twice);
            *twice = nullptr;
        }
}

// ---- Wisdom: measured plans kept in the user's cache folder, so a size is measured once per
// machine and every later process plans it from there at once.
//
// FFTW keeps one wisdom store per precision for the whole process, and every plan it makes
// both reads it (a whole problem it knows, and the sub-problems of others) and adds to it. So
// that no plan depends on what was planned or measured before it, and nothing of ours stays in
// a store that a host using the same FFTW keeps too, every planning of ours runs in an
// RWisdomScope: the store holds exactly the wisdom the scope was given, and gets back what it
// held before when the scope ends.

// FFTW's wisdom calls of one precision.
struct RWisdomCalls
{
    char* (*exportToString)();
    int (*importFromString)(const char*);
    void (*forget)();
    void (*setTimeLimit)(double);
};

const RWisdomCalls& WisdomCalls(bool doublePrecision)
{
    static const RWisdomCalls calls[2] = {
        {fftwf_export_wisdom_to_string, fftwf_import_wisdom_from_string, fftwf_forget_wisdom,
         fftwf_set_timelimit},
        {fftw_export_wisdom_to_string, fftw_import_wisdom_from_string, fftw_forget_wisdom, fftw_set_timelimit}};
    return calls[doublePrecision ? 1 : 0];
}

// Runs under the planner lock. Allocates (FFTW's wisdom text).
class RWisdomScope
{
public:
    // wisdom: text in FFTW's wisdom form, or empty for none. Text FFTW's reader refuses (damaged,
    // another FFTW's or another machine's) leaves the store empty; it does so every time.
    RWisdomScope(bool doublePrecision, const std::string& wisdom)
        : calls(WisdomCalls(doublePrecision)), saved(calls.exportToString())
    {
        calls.forget();
        if (!wisdom.empty())
            calls.importFromString(wisdom.c_str());
    }
    ~RWisdomScope()
    {
        calls.forget();
        if (saved)
        {
            calls.importFromString(saved);
            std::free(saved);
        }
    }
    RWisdomScope(const RWisdomScope&) = delete;
    RWisdomScope& operator=(const RWisdomScope&) = delete;

    const RWisdomCalls& calls;

private:
    char* saved;
};

// Under the planner lock: whether measured plans are on (EnableMeasuredFFTPlans), and the text
// of each precision's wisdom file as the first plan of that precision made with them on read it
// (a process that plans only single precision never reads the other file). Every later plan of
// the precision is made from that text, whatever the measuring thread writes to the files.
bool measuringWanted = false;
bool startWisdomRead[2] = {false, false};
std::string startWisdom[2];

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

// The bytes of one precision's wisdom file; empty when there is none, it cannot be read whole,
// or what is at the path is no regular file. A FIFO there would block the open until something
// writes into it (a set-up holding the planner lock, the measuring thread, the process's exit
// waiting for it), a device may never end: the open does not wait, and the kind is judged on
// the descriptor opened, not on the path, which may be another thing by the time of the open.
// Anything else reads as a damaged file does. FFTW's reader judges the text where it is used.
std::string ReadWisdomText(bool doublePrecision)
{
    const std::string path = WisdomFile(doublePrecision);
    std::string text;
    if (path.empty())
        return text;
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return text;
    struct stat info = {};
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        info.st_size <= kLongestWisdomFile)
    {
        text.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < text.size())
        {
            const ssize_t got = ::read(file, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        if (done != text.size())
            text.clear();
    }
    ::close(file);
    return text;
}

// Writes the whole text to a new file at path, made here (never one that was there: a stale one
// of this process id goes first, and a link, FIFO or device put in its place is not opened).
// False, with nothing left at path, when any of it fails.
bool WriteNewFile(const std::string& path, const char* text)
{
    ::unlink(path.c_str());
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length)
    {
        const ssize_t put = ::write(file, text + done, length - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    const bool closed = ::close(file) == 0;
    if (done == length && closed)
        return true;
    ::unlink(path.c_str());
    return false;
}

// Runs in a scope under the planner lock: the store written to a file of its own and renamed
// over the old one, so that a reader never sees half a file. The rename replaces whatever entry
// the path holds (a damaged file, a FIFO, a link, which it does not follow) without opening it; a
// folder there stays, and nothing is saved.
void SaveWisdom(const RWisdomScope& scope, bool doublePrecision)
{
    const std::string path = WisdomFile(doublePrecision);
    if (path.empty())
        return;
    std::string folder = WisdomFolder();
    for (size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1))
        ::mkdir(folder.substr(0, at).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    char* text = scope.calls.exportToString();
    if (!text)
        return;
    const std::string temporary = path + "." + std::to_string(::getpid());
    const bool written = WriteNewFile(temporary, text);
    std::free(text);
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0)
        std::remove(temporary.c_str());
}

// Runs under the planner lock. A size the start wisdom knows (every plan of it, the out-of-place
// pair included) is planned measured at once; any other is estimated. Both come from the start
// wisdom alone, so the plan is the same whenever it is made. The first plan of a precision with
// measured plans on reads its file: file I/O, in practice on a set-up's thread (the audio thread
// plans only a size a failed set-up left).
RealFFTPlan* MakePlan(int32_t size, bool doublePrecision)
{
    const int precision = doublePrecision ? 1 : 0;
    if (measuringWanted && !startWisdomRead[precision])
    {
        startWisdomRead[precision] = true;
        startWisdom[precision] = ReadWisdomText(doublePrecision);
    }
    auto plan = std::make_unique<RealFFTPlan>();
    plan->doublePrecision = doublePrecision;
    const std::string& wisdom = startWisdom[precision];
    RWisdomScope scope(doublePrecision, wisdom);
    if (!wisdom.empty() && PlanPair(size, doublePrecision, FFTW_MEASURE | FFTW_WISDOM_ONLY, *plan))
        plan->measured = true;
    else if (!PlanPair(size, doublePrecision, FFTW_ESTIMATE, *plan))
        return nullptr;
    return plan.release();
}

// Measures one size into the wisdom file, in a scope that starts from what the file holds now
// (another process may have added to it since this one read it). Runs under the planner lock;
// the plans it makes are destroyed at once, so no cached plan changes.
void MeasureIntoFile(int32_t size, bool doublePrecision)
{
    const std::string path = WisdomFile(doublePrecision);
    if (path.empty())
        return;
    // Read as the first plan reads it, never through FFTW's own open, which would wait at a FIFO.
    RWisdomScope scope(doublePrecision, ReadWisdomText(doublePrecision));
    RealFFTPlan measured;
    if (PlanPair(size, doublePrecision, FFTW_MEASURE | FFTW_WISDOM_ONLY, measured))
    {
        DestroyPlans(measured);
        return;
    }
    scope.calls.setTimeLimit(measureSeconds < 0.0 ? FFTW_NO_TIMELIMIT : measureSeconds);
    bool planned = PlanPair(size, doublePrecision, FFTW_MEASURE, measured);
    scope.calls.setTimeLimit(FFTW_NO_TIMELIMIT);
    DestroyPlans(measured);
    // Out of time, FFTW hands back the estimate plan: the store then knows no measured plan of
    // the size, and the file stays as it was.
    planned = planned && PlanPair(size, doublePrecision, FFTW_MEASURE | FFTW_WISDOM_ONLY, measured);
    DestroyPlans(measured);
    if (planned)
        SaveWisdom(scope, doublePrecision);
}

// When a plan was last asked for that was not cached yet (set-up of an instance): the measuring
// thread starts only after a quiet spell, so instances being set up never wait for the planner.
std::atomic<int64_t> lastNewPlanMs{0};
constexpr int64_t kQuietMs = 3000;
// That spell, or the one a test set.
std::atomic<int64_t> quietMs{kQuietMs};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Measures every estimated size into the wisdom files on a thread of its own, one size at a time.
// Each job takes the planner lock only for its own measuring.
class RWisdomMeasurer
{
public:
    ~RWisdomMeasurer()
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
            measuringWanted = on;
        }
        std::lock_guard<std::mutex> guard(lock);
        enabled = on;
        if (!on)
        {
            // What is queued would measure nothing now; a later start queues it again.
            jobs.clear();
            if (!busy)
                idle.notify_all();
            return;
        }
        for (int precision = 0; precision < 2; ++precision)
            for (int order = 0; order <= kMaxOrder; ++order)
                if (const RealFFTPlan* plan = planSlots[precision][order].load(std::memory_order_acquire))
                    if (!plan->measured)
                        QueueLocked(order, precision != 0);
    }

    // Called for every new estimated plan.
    void Queue(int order, bool doublePrecision)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (enabled)
            QueueLocked(order, doublePrecision);
    }

    // A waiting thread looks at the quiet spell again.
    void Wake()
    {
        std::lock_guard<std::mutex> guard(lock);
        wake.notify_all();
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
            const int64_t wanted = quietMs.load(std::memory_order_relaxed);
            if (quietFor < wanted)
            {
                // Woken early (a new size, a stop, a test's shorter spell), the loop looks again.
                wake.wait_for(guard, std::chrono::milliseconds(wanted - quietFor));
                continue;
            }
            const Job job = jobs.front();
            jobs.pop_front();
            busy = true;
            guard.unlock();
            Measure(job);
            guard.lock();
            busy = false;
            if (jobs.empty())
                idle.notify_all();
        }
    }

    static void Measure(const Job& job)
    {
        std::lock_guard<std::mutex> planner(PlannerLock());
        const std::atomic<RealFFTPlan*>& slot = planSlots[job.doublePrecision ? 1 : 0][job.order];
        const RealFFTPlan* plan = slot.load(std::memory_order_acquire);
        if (plan && !plan->measured && measuringWanted)
            MeasureIntoFile(int32_t{1} << job.order, job.doublePrecision);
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

RWisdomMeasurer& Measurer()
{
    static RWisdomMeasurer measurer;
    return measurer;
}

// Under the planner lock: every cached plan destroyed and its slot emptied.
void DestroyCachedPlansLocked()
{
    for (auto& precision : planSlots)
        for (std::atomic<RealFFTPlan*>& slot : precision)
            if (RealFFTPlan* plan = slot.exchange(nullptr, std::memory_order_acq_rel))
            {
                DestroyPlans(*plan);
                delete plan;
            }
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
    if (plan && !plan->measured)
        Measurer().Queue(order, doublePrecision);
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
    return plan && plan->measured;
}

void EnableMeasuredFFTPlans(bool enable)
{
    Measurer().Enable(enable);
}

void WaitForFFTMeasurements()
{
    Measurer().WaitUntilIdle();
}

void RestartFFTPlansForTesting()
{
    Measurer().WaitUntilIdle();
    std::lock_guard<std::mutex> planner(PlannerLock());
    DestroyCachedPlansLocked();
    for (int precision = 0; precision < 2; ++precision)
    {
        startWisdomRead[precision] = false;
        startWisdom[precision].clear();
    }
}

void SetFFTMeasuringForTesting(double secondsPerPlan, int32_t quietMilliseconds)
{
    {
        std::lock_guard<std::mutex> planner(PlannerLock());
        measureSeconds = secondsPerPlan;
    }
    quietMs.store(quietMilliseconds, std::memory_order_relaxed);
    Measurer().Wake();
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
    DestroyCachedPlansLocked();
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
    fftwf_execute_dft_r2c(plan->forwardSingle, buffer, reinterpret_cast<fftwf_complex*>(buffer));
}

void ExecuteRealInverse(const RealFFTPlan* plan, float* buffer)
{
    fftwf_execute_dft_c2r(plan->inverseSingle, reinterpret_cast<fftwf_complex*>(buffer), buffer);
}

bool ExecuteRealForwardApart(const RealFFTPlan* plan, float* time, float* spectrum)
{
    if (!plan->forwardSingleApart)
        return false;
    fftwf_execute_dft_r2c(plan->forwardSingleApart, time, reinterpret_cast<fftwf_complex*>(spectrum));
    return true;
}

bool ExecuteRealInverseApart(const RealFFTPlan* plan, float* spectrum, float* time)
{
    if (!plan->inverseSingleApart)
        return false;
    fftwf_execute_dft_c2r(plan->inverseSingleApart, reinterpret_cast<fftwf_complex*>(spectrum), time);
    return true;
}

bool ExecuteRealForwardApart(const RealFFTPlan* plan, double* time, double* spectrum)
{
    if (!plan->forwardDoubleApart)
        return false;
    fftw_execute_dft_r2c(plan->forwardDoubleApart, time, reinterpret_cast<fftw_complex*>(spectrum));
    return true;
}

bool ExecuteRealInverseApart(const RealFFTPlan* plan, double* spectrum, double* time)
{
    if (!plan->inverseDoubleApart)
        return false;
    fftw_execute_dft_c2r(plan->inverseDoubleApart, reinterpret_cast<fftw_complex*>(spectrum), time);
    return true;
}

void ExecuteRealForward(const RealFFTPlan* plan, double* buffer)
{
    fftw_execute_dft_r2c(plan->forwardDouble, buffer, reinterpret_cast<fftw_complex*>(buffer));
}

void ExecuteRealInverse(const RealFFTPlan* plan, double* buffer)
{
    fftw_execute_dft_c2r(plan->inverseDouble, reinterpret_cast<fftw_complex*>(buffer), buffer);
}

} // namespace RPlatform
