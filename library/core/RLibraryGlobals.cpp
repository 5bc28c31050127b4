#include "core/RLibraryGlobals.h"

#include <atomic>
#include <mutex>

#include "core/REvent.h"
#include "core/RModule.h"
#include "io/RMemoryStream.h"
#include "io/RXmlRecordPool.h"
#include "platform/RPlatformFFT.h"

namespace {

std::atomic<const uint8_t*> embeddedData{nullptr};
std::atomic<int32_t> embeddedSize{0};
std::atomic<const RRegisteredText*> registeredTexts{nullptr};
// Constant-initialised and trivially destructible: it can be read after every static is gone.
constinit std::atomic<bool> staticsGone{false};
constinit std::atomic<bool> moduleHeldWhenStaticsWent{false};

constexpr int32_t kMaxLibraryReleases = 32;
constinit std::mutex releaseLock;
using RLibraryRelease = void (*)();
constinit RLibraryRelease releases[kMaxLibraryReleases] = {};
constinit int32_t releaseCount = 0;

// Built before every other static of the library (the earliest constructor priority), so its
// destructor runs after all of theirs, at unload or at the process's end.
struct RLibraryReleases
{
    RLibraryReleases() = default;
    ~RLibraryReleases()
    {
        if (moduleHeldWhenStaticsWent.load(std::memory_order_acquire))
            return;
        for (;;)
        {
            RLibraryRelease release = nullptr;
            {
                std::lock_guard<std::mutex> guard(releaseLock);
                if (releaseCount == 0)
                    break;
                release = releases[--releaseCount];
                releases[releaseCount] = nullptr;
            }
            release();
        }
        // Last: every tree of the tables above has given its records back; no plan is in use.
        RXmlRecordPool::ReleaseShared();
        RPlatform::ReleaseFFTPlans();
    }
};

__attribute__((init_priority(101))) RLibraryReleases libraryReleases;

}  // namespace

bool RegisterLibraryRelease(void (*release)())
{
    std::lock_guard<std::mutex> guard(releaseLock);
    for (int32_t i = 0; i < releaseCount; ++i)
        if (releases[i] == release)
            return true;
    if (releaseCount == kMaxLibraryReleases)
        return false;
    releases[releaseCount++] = release;
    return true;
}

void RegisterEmbeddedLibraryResources(const void* data, int32_t size)
{
    embeddedData.store(static_cast<const uint8_t*>(data), std::memory_order_release);
    embeddedSize.store(data ? size : 0, std::memory_order_release);
}

REmbeddedResources GetEmbeddedLibraryResources()
{
    return REmbeddedResources{embeddedData.load(std::memory_order_acquire),
                              embeddedSize.load(std::memory_order_acquire)};
}

void RegisterTexts(const RRegisteredText* texts) { registeredTexts.store(texts, std::memory_order_release); }

RLibraryGlobals::RLibraryGlobals() : workerPool(GetThreadPool()) {}

RLibraryGlobals::~RLibraryGlobals()
{
    StopServices();
    images.Clear();
}

void RLibraryGlobals::StartServices()
{
    if (globalLockActive.load(std::memory_order_acquire))
        return;

    const REmbeddedResources embedded = GetEmbeddedLibraryResources();
    if (embedded.data && embedded.size > 0)
    {
        RMemoryStream image;
        image.AttachData(embedded.data, embedded.size);
        resources.LoadFromMemoryStream(image);
    }

    if (const RRegisteredText* text = registeredTexts.load(std::memory_order_acquire))
        for (; text->key; ++text)
            textTable.Set(RString(text->key), RString(text->text ? text->text : ""));

    secondWorkerPool.SetPriority(5);
    SetGlobalLockActive(true);
}

void RLibraryGlobals::StopServices()
{
    SetGlobalLockActive(false);
    workerPool.StopWorkers();
    secondWorkerPool.StopWorkers();
    layoutRegistry.reset();
    {
        RLockGuard guard(fontLock);
        fonts.Clear();
    }
    {
        RLockGuard guard(glBufferLock);
        glBuffer.Resize(0);
    }
    glTextures.clear();
    glTextures.shrink_to_fit();
    resources.Clear();
    textTable.Clear();
}

namespace {

// The library's process-wide state, in the order it is built at load; it goes in the reverse
// order at unload, so modules still registered are deleted while the services they use exist.
struct RLibraryState
{
    RLibraryState()
    {
        // Shared objects that live beside their own code are built first, so they outlast this.
        GetGlobalLock();
        GetGlobalEventSender();
    }
    ~RLibraryState()
    {
        bool held = false;
        registry.ForEach([&held](const auto& entry) { held = held || entry.value->GetRefCount() > 0; });
        moduleHeldWhenStaticsWent.store(held, std::memory_order_release);
        staticsGone.store(true, std::memory_order_release);
        registry.Clear();
    }

    RLibraryGlobals globals;
    RStringMap<RModule*> registry;
};

RLibraryState& GetLibraryState()
{
    static RLibraryState state;
    return state;
}

// Builds the state while the library loads rather than on the first host call.
const bool stateBuiltAtLoad = (GetLibraryState(), true);

}  // namespace

RLibraryGlobals& GetLibraryGlobals() { return GetLibraryState().globals; }

bool AreLibraryStaticsGone() { return staticsGone.load(std::memory_order_acquire); }

// The registry is reached only from RModule.cpp.
RStringMap<RModule*>& GetModuleRegistry() { return GetLibraryState().registry; }
