#include "gui/layout/RLayoutRegistry.h"

RLayoutRegistry& GetLayoutRegistry()
{
    RLibraryGlobals& globals = GetLibraryGlobals();
    RLockGuard guard(globals.registryLock);
    auto* registry = dynamic_cast<RLayoutRegistry*>(globals.layoutRegistry.get());
    if (!registry) {
        auto made = std::make_unique<RLayoutRegistry>();
        registry = made.get();
        globals.layoutRegistry = std::move(made);
    }
    return *registry;
}
