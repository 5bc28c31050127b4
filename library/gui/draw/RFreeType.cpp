#include "gui/draw/RFreeType.h"

#include <atomic>

#include "core/RLibraryGlobals.h"
#include "gui/draw/RFont.h"

namespace {
std::atomic<int32_t> freeTypeReferences{0};
}

void AcquireFreeType()
{
    RFont::InitLibrary();
    freeTypeReferences.fetch_add(1, std::memory_order_acq_rel);
}

void ReleaseFreeType()
{
    const bool last = freeTypeReferences.fetch_sub(1, std::memory_order_acq_rel) == 1;
    // At the end of the process, after the library's other statics (the system font list among
    // them), a module still held by its host has nothing left to release here.
    if (AreLibraryStaticsGone())
        return;
    RFont::DoneLibrary();
    if (!last)
        return;
    RLibraryGlobals& globals = GetLibraryGlobals();
    RLockGuard guard(globals.fontLock);
    globals.fonts.Clear();
}

int32_t GetFreeTypeReferenceCount() { return freeTypeReferences.load(std::memory_order_acquire); }
