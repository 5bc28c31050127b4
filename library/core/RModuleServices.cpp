/*
 * Holds the table of services that module constructors start and destructors stop, and the default
 * factory used when no product factory is installed. Services keep their order of registration,
 * which is also their start order.
 */
#include "core/RModuleServices.h"

#include <array>
#include <atomic>
#include <memory>

#include "core/RModule.h"

namespace {

struct ServiceTable {
    std::array<RModuleService, kMaxModuleServices> services{};
    int32_t count = 0;
};

// Built on first use, so static registrars of other files may run before this file's statics.
ServiceTable& GetServiceTable()
{
    static ServiceTable table;
    return table;
}

bool SameService(const RModuleService& a, const RModuleService& b)
{
    return a.start == b.start && a.stop == b.stop;
}

RModule* CreatePlainModule(const RString& name)
{
    // Owned until the name is set, so an exception from SetName does not leak the module.
    auto module = std::make_unique<RModule>();
    module->SetName(name);
    return module.release();
}

// Initialised at compile time, so a factory registered by another file's static initialiser is not
// overwritten later.
std::atomic<RProductModuleFactory> defaultModuleFactory{&CreatePlainModule};

}  // namespace

bool RegisterModuleService(const RModuleService& service)
{
    ServiceTable& table = GetServiceTable();
    // Registering the same start and stop pair again succeeds without a second entry, even when
    // the table is full.
    for (int32_t i = 0; i < table.count; ++i)
        if (SameService(table.services[i], service))
            return true;
    if (table.count == kMaxModuleServices)
        return false;
    table.services[table.count++] = service;
    return true;
}

void UnregisterModuleService(const RModuleService& service)
{
    ServiceTable& table = GetServiceTable();
    for (int32_t i = 0; i < table.count; ++i)
        if (SameService(table.services[i], service)) {
            // Closes the gap while keeping the order: removing index 1 of 4 moves 2 to 1 and 3 to
            // 2, leaving a count of 3.
            for (int32_t j = i + 1; j < table.count; ++j)
                table.services[j - 1] = table.services[j];
            --table.count;
            return;
        }
}

int32_t GetModuleServiceCount()
{
    return GetServiceTable().count;
}

const RModuleService& GetModuleService(int32_t index)
{
    // The index is not checked; it must lie from 0 to GetModuleServiceCount() - 1.
    return GetServiceTable().services[index];
}

void RegisterDefaultModuleFactory(RProductModuleFactory factory)
{
    defaultModuleFactory.store(factory ? factory : &CreatePlainModule, std::memory_order_release);
}

RProductModuleFactory GetDefaultModuleFactory()
{
    return defaultModuleFactory.load(std::memory_order_acquire);
}
