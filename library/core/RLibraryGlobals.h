#pragma once

// RLibraryGlobals: the one process-wide object of the framework's shared services, built on
// first use (before any host entry point can run) and destroyed when the library unloads, after
// the module registry. Its services start with the first module object and stop with the last
// (RModule.h): StartServices and StopServices run only under `registryLock` or at unload.
//
// Members that other subsystems fill (fonts, images, the layout registry, the OpenGL work block
// and texture records) are held here so that stopping the services frees them in one place;
// their owners add to them under the lock named beside each one. Objects the globals delete are
// held through RLibraryOwnedObject, whose virtual destructor is their only contract with it.
//
// The global lock, the framework worker pool, the text codecs and the record pools live beside
// their own code (GetGlobalLock, GetThreadPool, GetTextCodec, the pools' accessors); the globals
// start and stop them as the services do.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/RInlineArray.h"
#include "core/RLock.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "core/RStringMap.h"
#include "core/RThreadPool.h"
#include "io/RResourceLibrary.h"

// The base of every object that the globals own and delete without knowing its type.
class RLibraryOwnedObject
{
public:
    virtual ~RLibraryOwnedObject() = default;
};

class ROpenGLTexture;

class RLibraryGlobals
{
public:
    RLibraryGlobals();
    RLibraryGlobals(const RLibraryGlobals&) = delete;
    RLibraryGlobals& operator=(const RLibraryGlobals&) = delete;
    // Stops the services, then the members go in reverse order.
    ~RLibraryGlobals();

    // Loads the embedded resources, enters the registered texts, gives the second worker pool
    // its priority and sets `globalLockActive`. Does nothing while the services run.
    void StartServices();
    // Clears `globalLockActive`, stops the worker pools and frees the layout registry, the fonts,
    // the OpenGL work block and texture list, the resources and the text table. `images`, the
    // pools and the locks stay.
    void StopServices();

    // Registered images by name; emptied only at unload.
    RStringMap<RLibraryOwnedObject*> images;
    // Guards the module registry.
    RCriticalSection registryLock;
    // The framework worker pool (GetThreadPool); built without workers.
    RThreadPool& workerPool;
    // A pool that never receives workers; start-up gives it priority index 5.
    RThreadPool secondWorkerPool;
    // Loaded font faces, under fontLock.
    RPointerArray<RLibraryOwnedObject> fonts;
    RCriticalSection fontLock;
    // Held while a window message or the GUI timer is handled.
    RCriticalSection guiLock;
    // Guards the creation and release of the shared window manager.
    RCriticalSection windowManagerLock;
    // The layout language's keyword registry; null until first use, deleted when services stop.
    std::unique_ptr<RLibraryOwnedObject> layoutRegistry;
    // The OpenGL drawer's shared work block, under glBufferLock.
    RAlignedArray<float> glBuffer;
    RCriticalSection glBufferLock;
    // The OpenGL texture records (not owned).
    std::vector<ROpenGLTexture*> glTextures;
    // The framework's resource library: its styles and other named resources.
    RResourceLibrary resources;
    // Help and caption texts by key (GetHelpText).
    RStringMap<RString> textTable;
};

RLibraryGlobals& GetLibraryGlobals();
// True once the library's process-wide state has been destroyed (the library unloads, or the
// process exits): an object a host releases after that must not be torn down, since its
// teardown would use what is gone.
bool AreLibraryStaticsGone();

// Tables that are made on first use and have no static destructor, so that a module a host still
// holds when its process ends finds them while it goes after the library's other statics,
// register here how they are freed. When the library's statics go with no module in use (a host
// released every instance, then unloaded the library; or a process ends that holds none), the
// releases run after every other static of the library, the last registered first: a library
// unloaded and loaded again loses nothing and starts from nothing. When a module is still in
// use they do not run, and the tables stay for the process's end.
//
// Any thread may register (the table is fixed and takes no allocation); registering one release
// twice keeps the first. Returns false when the table is full (the table then stays to the end).
bool RegisterLibraryRelease(void (*release)());

template <typename Make>
struct RLibraryTableSlot
{
    static inline std::remove_pointer_t<std::invoke_result_t<Make>>* table = nullptr;
    static void Release()
    {
        delete table;
        table = nullptr;
    }
};

// The table `make` returns (made with new) on the first call, kept as above and deleted by the
// library's releases. Each lambda (each place that calls this) has its own table; the first call
// is thread-safe as a function's static is.
template <typename Make>
auto& KeepUntilLibraryEnd(Make make)
{
    static auto* const table = [&make] {
        RLibraryTableSlot<Make>::table = make();
        RegisterLibraryRelease(&RLibraryTableSlot<Make>::Release);
        return RLibraryTableSlot<Make>::table;
    }();
    return *table;
}

// The framework's embedded resource image (see RResourceLibrary.h for its layout). Registered by
// a static initialiser of the library that embeds it, before any module exists; null and 0 when
// nothing is registered. The bytes must live as long as the process.
struct REmbeddedResources
{
    const uint8_t* data = nullptr;
    int32_t size = 0;
};
void RegisterEmbeddedLibraryResources(const void* data, int32_t size);
REmbeddedResources GetEmbeddedLibraryResources();

// A static list of key/text pairs (8-bit literals), ended by a pair whose key is null, entered
// into `textTable` when the services start. Null when nothing is registered.
struct RRegisteredText
{
    const char* key;
    const char* text;
};
void RegisterTexts(const RRegisteredText* texts);
