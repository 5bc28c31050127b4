#include "gui/draw/RFreeType.h"

#include <atomic>

#include "core/RLibraryGlobals.h"

namespace {
std::atomic<int32_t> freeTypeReferences{0};
}

void AcquireFreeType() { freeTypeReferences.fetch_add(1, std::memory_order_acq_rel); }

void ReleaseFreeType()
{
    if (freeTypeReferences.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    RLibraryGlobals& globals = GetLibraryGlobals();
    RLockGuard guard(globals.fontLock);
    globals.fonts.Clear();
}

int32_t GetFreeTypeReferenceCount() { return freeTypeReferences.load(std::memory_order_acquire); }
