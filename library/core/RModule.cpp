/*
 * Keeps one module object per product name in a registry and works out the folders where a module
 * keeps its data. GetOrCreateModule builds a module through the installed factory, registers it
 * and calls Initialize, holding the registry lock throughout; the constructor starts the shared
 * services and then those of the service table. RModuleIncRef and RModuleDecRef change the count
 * without that lock; when it falls to zero, the lock is taken, the module leaves the registry and,
 * after the last one, the shared services stop. The module file's path, which can be overridden,
 * supplies the default data folder and product names.
 */
#include "core/RModule.h"

#include <memory>

#include "core/RCPUFeatureLevel.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RModuleServices.h"
#include "core/RSystemFolders.h"
#include "core/RTextCodec.h"
#include "platform/RModuleFile.h"

RStringMap<RModule*>& GetModuleRegistry();

namespace {

// Null: the default module of the service table.
std::atomic<RProductModuleFactory> productModuleFactory{nullptr};

RCriticalSection& ModuleFilePathLock()
{
    static RCriticalSection lock;
    return lock;
}

RString& ModuleFilePathOverride()
{
    static RString path;
    return path;
}

// An empty override counts as none. The override is copied into the result while the lock is still
// held, so a concurrent SetModuleFilePathOverride cannot change it halfway through the copy.
RString GetModuleFilePath()
{
    {
        RLockGuard guard(ModuleFilePathLock());
        if (ModuleFilePathOverride().GetLength() > 0)
            return ModuleFilePathOverride();
    }
    const std::string bytes = RPlatform::GetModuleFilePath();
    return DecodeUTF8Lossless(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
}

}  // namespace

RProductModuleFactory SetProductModuleFactory(RProductModuleFactory factory)
{
    return productModuleFactory.exchange(factory);
}

RModule* CreateProductModule(const RString& name)
{
    // Read once into a local, so a factory reset to null on another thread between the test and
    // the call does no harm.
    const RProductModuleFactory factory = productModuleFactory.load();
    return (factory ? factory : GetDefaultModuleFactory())(name);
}

void SetModuleFilePathOverride(const RString& path)
{
    RLockGuard guard(ModuleFilePathLock());
    ModuleFilePathOverride() = path;
}

// ---- RModule

static_assert(kMaxModuleServices <= 32, "startedServices holds one bit per service");

RModule::RModule()
{
    // Sockets need no start-up on this system, so nothing here can fail before the services.
    GetCPUFeatureLevel();
    // Runs for every module but has an effect only while the services are stopped. The registry
    // lock it requires is held by GetOrCreateModule.
    GetLibraryGlobals().StartServices();
    RPlatform::SetDenormalsAreZeroAndFlushToZero();
    const int32_t serviceCount = GetModuleServiceCount();
    for (int32_t i = 0; i < serviceCount; ++i)
    {
        const RModuleService& service = GetModuleService(i);
        // A service whose start fails leaves its bit clear and the loop goes on, so the module is
        // still built. With services 0 and 2 started, startedServices is 1 | 4 = 5.
        if (RunGuarded("InitRLibrarySubSystems", [&service] { service.start(); }))
            startedServices |= uint32_t{1} << i;
    }
}

RModule::~RModule()
{
    // For startedServices 5 this stops service 2, then service 0, and skips 1. Each stop has its
    // own guard, so one that raises does not keep the others from running.
    for (int32_t i = GetModuleServiceCount() - 1; i >= 0; --i)
        if (startedServices & (uint32_t{1} << i))
        {
            const RModuleService& service = GetModuleService(i);
            RunGuarded("RModule::~RModule", [&service] { service.stop(); });
        }
    // The REventReceiver part disconnects the module from every event it subscribed to.
}

// RModuleDecRef looks the module up by this name, so it must match the name the module was
// registered under; otherwise the module is not removed.
void RModule::SetName(const RString& newName) { name = newName; }

RString RModule::GetProductName() const
{
    const RLockGuard guard(productNameLock);
    return productName;
}

void RModule::SetProductName(const RString& text)
{
    const RLockGuard guard(productNameLock);
    productName = text;
}

void RModule::Initialize()
{
    RunGuarded("RModule::Initialize", [this] {
        filePath = RFile::NormalizePath(GetModuleFilePath());
        // A name set before this point is kept. For a library file Foo.so, both the data folder
        // and the product name default to Foo.
        if (dataFolderName.GetLength() == 0)
            dataFolderName = RFile::GetFileNameWithoutExtension(filePath);
        {
            const RLockGuard guard(productNameLock);
            if (productName.GetLength() == 0)
                productName = RFile::GetFileNameWithoutExtension(filePath);
        }
        RResourceLibrary& resources = GetLibraryGlobals().resources;
        // StartServices has already loaded any embedded resources, so the file beside the library
        // is read only when that left the library empty.
        if (resources.IsEmpty())
        {
            const RString path = RFile::ChangeExtension(filePath, RString("rrf"));
            if (RFile::FileExists(path))
                resources.LoadFromFile(path);
        }
    });
}

// ---- Registry

RModule* GetOrCreateModule(const RString& name)
{
    RLibraryGlobals& globals = GetLibraryGlobals();
    // Held until the return: of two threads asking for the same new name, the second waits and
    // then finds the first one's module.
    RLockGuard guard(globals.registryLock);
    RStringMap<RModule*>& registry = GetModuleRegistry();
    if (RModule* found = registry.Find(name))
        return found;

    if (registry.GetCount() == 0)
        GetCPUFeatureLevel();
    RModule* module = nullptr;
    try
    {
        // Owns the module until it is registered. If Set throws, the module is destroyed, stopping
        // its own services, before the handler below stops the shared ones.
        std::unique_ptr<RModule> created(CreateProductModule(name));
        registry.Set(name, created.get());
        module = created.release();
    }
    catch (...)
    {
        // The failed module may have started the services on its way; with no module left they
        // must not keep running (the global lock switched on, resources loaded).
        if (registry.GetCount() == 0)
            globals.StopServices();
        throw;
    }
    // The module is already registered here, but other threads cannot look it up until Initialize
    // is done, because the registry lock is still held.
    module->Initialize();
    return module;
}

void GetModuleInstance(const RString& name) { GetOrCreateModule(name); }

RModule* FindModule(const RString& name)
{
    RLockGuard guard(GetLibraryGlobals().registryLock);
    return GetModuleRegistry().Find(name);
}

int32_t GetModuleCount()
{
    RLockGuard guard(GetLibraryGlobals().registryLock);
    return GetModuleRegistry().GetCount();
}

void RModuleIncRef(RModule* module) { module->refCount.fetch_add(1, std::memory_order_acq_rel); }

void RModuleDecRef(RModule* module)
{
    // fetch_sub returns the count before the decrement: from 2 it gives 2 - 1 = 1 and returns
    // here, from 1 it gives 0 and goes on to the removal.
    if (module->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0)
        return;
    RunGuarded("RModuleDecRef", [module] {
        RLibraryGlobals& globals = GetLibraryGlobals();
        RLockGuard guard(globals.registryLock);
        // Another thread may have taken a new reference (or released the module already) before
        // we got the lock: only the entry of this very module, still unused, goes.
        RStringMap<RModule*>& registry = GetModuleRegistry();
        if (module->refCount.load(std::memory_order_acquire) > 0 || registry.Find(module->name) != module)
            return;
        registry.Remove(module->name);
        if (registry.GetCount() == 0)
            globals.StopServices();
    });
}

// ---- Data folders

RString RModule::GetDataPath_User(const RString& name, bool fallBackToAllUsers)
{
    const RString path = RFile::NormalizePath(RFile::CombinePath(GetSystemFolderPath(kSystemFolderUserData), name));
    if (RFile::FileExists(path))
        return path;
    if (fallBackToAllUsers)
        return GetDataPath_Global(name);
    // A failure to create the folder is caught here, so the caller gets the path either way and
    // meets the error when it uses it.
    RunGuarded("RModule::GetDataPath_User", [&] { RFile::CreatePath(path); });
    return path;
}

RString RModule::GetDataPath_Global(const RString& name)
{
    const RString path =
        RFile::NormalizePath(RFile::CombinePath(GetSystemFolderPath(kSystemFolderAllUsersData), name));
    RunGuarded("RModule::GetDataPath_Global", [&] { RFile::CreatePath(path); });
    return path;
}

namespace {

// Passes false for the fallback, so the result lies in the user's folder. The copy happens only
// when the user has no such file yet, so an existing one is not overwritten; a failed copy still
// returns the path.
RString UserFilePath(const RString& folderName, const RString& fileName, bool copyFromAllUsers)
{
    const RString folder = RModule::GetDataPath_User(folderName, false);
    const RString path = RFile::CombinePath(folder, fileName);
    if (copyFromAllUsers && !RFile::FileExists(path))
        RunGuarded("RModule::GetDataPath_File_User", [&] {
            RFile::CopyFileOrFolder(RFile::CombinePath(RModule::GetDataPath_Global(folderName), fileName), path);
        });
    return path;
}

}  // namespace

RString RModule::GetDataPath_File_User(const RString& fileName, bool copyFromAllUsers)
{
    return UserFilePath(dataFolderName, fileName, copyFromAllUsers);
}

RString RModule::GetDataPath_File_Global(const RString& fileName)
{
    return RFile::CombinePath(GetDataPath_Global(dataFolderName), fileName);
}

RString RModule::GetDataPath_File_User_Shared(const RString& fileName, bool copyFromAllUsers)
{
    return UserFilePath(RString(), fileName, copyFromAllUsers);
}

RString RModule::GetDataPath_File_Global_Shared(const RString& fileName)
{
    return RFile::CombinePath(GetDataPath_Global(RString()), fileName);
}
