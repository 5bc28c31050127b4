#pragma once

// The process-wide reference count of the font library. Every module takes one reference while
// it lives; the first reference starts the font library, and releasing the last one deletes
// every loaded font face (the `fonts` of RLibraryGlobals) and closes it. Called under the module
// registry's lock.

#include <cstdint>

void AcquireFreeType();
void ReleaseFreeType();
int32_t GetFreeTypeReferenceCount();
