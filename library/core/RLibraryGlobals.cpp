#include "core/RLibraryGlobals.h"

#include <atomic>

#include "core/REvent.h"
#include "core/RModule.h"
#include "io/RMemoryStream.h"

namespace {

std::atomic<const uint8_t*> embeddedData{nullptr};
std::atomic<int32_t> embeddedSize{0};
std::atomic<const RRegisteredText*> registeredTexts{nullptr};
// Constant-initialised and trivially destructible: it can be read after every static is gone.
constinit std::atomic<bool> staticsGone{false};

}  // namespace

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
