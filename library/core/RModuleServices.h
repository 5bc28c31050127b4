#pragma once

// The table of framework services that live above the runtime (the windows module, the font
// library, later the OpenGL context) and start and stop with module objects. The runtime knows
// none of them: the folder that owns a service registers it here when it is linked into the
// program, so a program without the GUI builds plain modules and starts nothing of the GUI.
//
// Every module's constructor starts each registered service in registration order, after the
// runtime's own services, each under the guard "InitRLibrarySubSystems" (an RException is
// ignored, anything else reported; construction goes on). Its destructor stops, in reverse
// order, exactly the services it started, under the guard "RModule::~RModule". A service counts
// its own references: the first start opens it, the last stop closes it.
//
// Threads: register at load (static initialisers) or, in tests, while no module exists. Module
// construction and destruction read the table under the registry lock.

#include <cstdint>

class RModule;
class RString;

struct RModuleService {
    const char* name;
    void (*start)();
    void (*stop)();
};

// Room for this many services; modules record the ones they started in one bit each.
constexpr int32_t kMaxModuleServices = 16;

// Appends the service; one already registered (same start and stop functions) stays where it
// is. Returns false when the table is full.
bool RegisterModuleService(const RModuleService& service);
// Removes the service (tests only; no module may exist).
void UnregisterModuleService(const RModuleService& service);
int32_t GetModuleServiceCount();
const RModuleService& GetModuleService(int32_t index);

// Builds the module object of a product name and names it.
using RProductModuleFactory = RModule* (*)(const RString& name);

// The module a product that installs no factory of its own gets: a plain RModule unless a
// folder above the runtime registers its module class (the GUI registers RWindowsModule). Null
// restores the plain RModule. Same threading rules as the services.
void RegisterDefaultModuleFactory(RProductModuleFactory factory);
RProductModuleFactory GetDefaultModuleFactory();
