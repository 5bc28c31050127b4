#pragma once

// RModule: the module object of one product name, and the module registry.
//
// Every host binding asks for the module of its product name before it creates an instance, an
// editor or the plug-in's description (GetModuleInstance). The registry hands out one object per
// name (names match ignoring case), created on the first request and reference counted by the
// plug-in instances that attach to it (RModuleIncRef / RModuleDecRef). Creating the first module
// starts the framework's services (RLibraryGlobals::StartServices); releasing the last one
// stops them, so a host that drops every instance and later asks again gets a fresh start. A
// module that no instance ever took a reference on stays registered until the library unloads.
//
// Threads: hosts may create and release instances on different threads. The registry lock
// serialises creation (including the whole start-up and Initialize), look-up and removal;
// reference counts change atomically outside it. The module constructor sets the floating-point
// modes of the thread that creates it.
//
// The data-folder operations turn a file name into its path in the user's or all users'
// application-data folders ("Parvane" below the system's data folders), with one sub-folder per
// module (dataFolderName); they make the folders exist but never create or open the file.

#include <atomic>
#include <cstdint>

#include "core/REvent.h"
#include "core/RLock.h"
#include "core/RModuleServices.h"
#include "core/RString.h"
#include "io/RFileStream.h"

class RModule : public REventReceiver
{
public:
    // The framework start-up of this module: processor dispatch, the shared services, the
    // floating-point modes, then a reference on each service of the table in RModuleServices.h
    // (the font library when the GUI is linked in). Failures of those services are reported,
    // not raised.
    RModule();
    // Releases this module's share of the framework: the services it started, in reverse order.
    ~RModule() override;

    virtual void SetName(const RString& newName);
    // Fills filePath and dataFolderName and, when the framework's resources are still empty,
    // loads the "rrf" resource file beside the library file. Never raises.
    virtual void Initialize();

    const RString& GetName() const { return name; }
    const RString& GetFilePath() const { return filePath; }
    const RString& GetDataFolderName() const { return dataFolderName; }
    void SetDataFolderName(const RString& folderName) { dataFolderName = folderName; }
    // The product's name: the library file's name until the product's plug-in names it. Any
    // thread: hosts create instances on several at once, each naming the product; a reader gets
    // a copy taken under the name's lock, never a string half written.
    RString GetProductName() const;
    void SetProductName(const RString& text);
    int32_t GetRefCount() const { return refCount.load(std::memory_order_acquire); }
    RConsoleStream& GetConsole() { return console; }

    // ---- Data folders (user folder = system folder 1, all-users folder = system folder 0)

    // The user folder with name; made to exist unless it is absent and fallBackToAllUsers asks
    // for the all-users folder of that name instead.
    static RString GetDataPath_User(const RString& name, bool fallBackToAllUsers);
    // The all-users folder with name; made to exist.
    static RString GetDataPath_Global(const RString& name);
    // A file in the module's user folder; with copyFromAllUsers a missing one is first copied
    // from the module's all-users folder (silently nothing when that fails).
    RString GetDataPath_File_User(const RString& fileName, bool copyFromAllUsers);
    // A file in the module's all-users folder.
    RString GetDataPath_File_Global(const RString& fileName);
    // The same in the shared user and all-users folders (the data folders themselves).
    static RString GetDataPath_File_User_Shared(const RString& fileName, bool copyFromAllUsers);
    static RString GetDataPath_File_Global_Shared(const RString& fileName);

protected:
    friend void RModuleIncRef(RModule* module);
    friend void RModuleDecRef(RModule* module);

    std::atomic<int32_t> refCount{0};
    RString name;
    RString filePath;
    RString dataFolderName;
    RConsoleStream console;

private:
    // Bit i: service i of the table started for this module, so it is stopped exactly once.
    uint32_t startedServices = 0;
    mutable RCriticalSection productNameLock;
    RString productName;  // under productNameLock
};

// Makes sure the module of the name exists.
void GetModuleInstance(const RString& name);
// The registered module of the name, created, registered and initialised on first use. An
// exception during creation leaves the registry unchanged and passes to the caller.
RModule* GetOrCreateModule(const RString& name);
// The registered module of the name, or null; never creates one.
RModule* FindModule(const RString& name);
void RModuleIncRef(RModule* module);
// At zero the module is unregistered and deleted; when none is left the services stop. Never
// raises.
void RModuleDecRef(RModule* module);
// How many modules are registered.
int32_t GetModuleCount();

// The factory of the product's module (RProductModuleFactory, RModuleServices.h) builds the
// module object (the product's subclass of RWindowsModule) and names it. The product installs its
// own; without one the default module of the service table is made (RWindowsModule when the GUI
// is linked in, else a plain RModule). Tests install theirs to watch or fail the creation.
// SetProductModuleFactory installs a factory (null restores the default) and returns the
// previous one (null for the default).
RProductModuleFactory SetProductModuleFactory(RProductModuleFactory factory);
RModule* CreateProductModule(const RString& name);

// The module file whose folder and name the data folders and the resource file derive from:
// by default the file that holds the framework's code. A test may point it elsewhere (empty
// restores the default).
void SetModuleFilePathOverride(const RString& path);
