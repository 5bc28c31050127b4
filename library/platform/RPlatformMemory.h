#pragma once

// Read-only file mappings and reserved address ranges over mmap, mprotect and madvise. Every
// failing call records the system's error number as the calling thread's last file error
// (RPlatform::SetLastFileError), which the framework's error texts read.
//
// Any thread may call these; the only shared state is the table of reserved ranges (base and
// reserved length, so that a release needs only the base), guarded by its own lock.

#include <cstddef>
#include <cstdint>

namespace RPlatform {

// The page size, read once per process.
size_t GetPageSize();

// ---- Read-only file mappings

// Opens an existing file for reading (close-on-exec). A folder is refused (EISDIR). -1 on failure.
int OpenFileForMapping(const char* path);
// The size of the open file; false on failure.
bool GetMappedFileSize(int file, int64_t& size);
// Checks that a whole-file read-only mapping of `size` bytes can be made: an empty file (EINVAL)
// or one larger than the address space (EFBIG) cannot.
bool CanMapFile(int64_t size);
// Maps the whole file read-only and private; null on failure.
const void* MapFileReadOnly(int file, int64_t size);
void UnmapFile(const void* view, int64_t size);
void CloseMappedFile(int file);

// ---- Reserved address ranges

// Reserves `size` bytes (a whole number of pages) without committing them; null on failure.
void* ReserveAddressRange(size_t size);
// Makes the pages readable and writable; they read as zeros until written. Pages outside a range
// that ReserveAddressRange returned are refused (ENOMEM).
bool CommitPages(void* start, size_t size);
// Returns the pages' memory to the system and makes them inaccessible again; committed later,
// they read as zeros. Pages outside a reserved range are refused (ENOMEM).
bool DecommitPages(void* start, size_t size);
// Releases a whole range that ReserveAddressRange returned. False for an unknown base.
bool ReleaseAddressRange(void* base);

} // namespace RPlatform

namespace RPlatform {

// The number of processors the system has online; 0 when it cannot tell.
int32_t GetOnlineProcessorCount();

} // namespace RPlatform

namespace RPlatform {

// Hands the heap's free pages back to the system (the C library keeps freed blocks for later
// allocations). For the user-interface thread after a large release, such as a closed editor;
// never on the audio thread: it takes the allocator's locks.
void ReturnFreeHeapToSystem();

} // namespace RPlatform
