#pragma once

// Reserved virtual memory: an address range reserved once and then committed or decommitted in
// whole pages as the data in it grow or shrink, so that the data never move. There is no object:
// the caller keeps the base address and the size it committed last. Typical use: reserve the
// largest size that may be needed, then ResizeVirtualMemory(base, 0, n) to commit the first n
// bytes. Any thread may call these; a range belongs to its caller.

#include <cstdint>

// The system's page size in bytes, read once per process.
int64_t GetVirtualMemoryPageSize();

// Reserves, without committing, `size` rounded up to whole pages. Null for a size of 0 or less
// and when the system refuses (callers raise their own "Out of memory.").
void* ReserveVirtualMemory(int64_t size);

// Makes the committed part of a reserved range follow a size change: both sizes are rounded up
// to whole pages; growing commits the pages between them (readable, writable, zero), shrinking
// decommits them (their contents are lost). Raises "Error reallocating virtual memory: " followed
// directly by the system's error text (code 0) when the system refuses.
void ResizeVirtualMemory(void* base, int64_t oldSize, int64_t newSize);

// Releases a whole reserved range; nothing for null.
void FreeVirtualMemory(void* base);

// The number of hardware threads the system reports; 0 when it cannot tell. Never raises.
int32_t GetHardwareThreadCount();
