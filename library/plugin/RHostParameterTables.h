#pragma once

// The two look-up tables of a plug-in's host parameter list, both rebuilt from the list on their
// first use after the list was cleared:
//
// RHostNameTable maps an entry's stable 8-bit name to its host index. Buckets are chosen by
// Jenkins's one-at-a-time hash with A-Z folded to lower case, but the comparison inside a bucket
// is exact, byte by byte: names that differ only in letter case share a bucket and do not match.
//
// RHostIdentityMap maps a parameter object's address to its host index.
//
// Both size their buckets once per build (the entry count when 1 or 2, else the next power of
// two of half the count) and keep each bucket sorted with room for four entries inline. Not synchronised: the
// plug-in reads and builds them under its host-list lock.

#include <cstdint>

#include "core/RStringMap.h"

class RHostParameter;

// The bucket count of both tables for n entries.
int32_t HostTableBucketCount(int32_t n);

class RHostNameTable
{
public:
    RHostNameTable() = default;
    RHostNameTable(const RHostNameTable&) = delete;
    RHostNameTable& operator=(const RHostNameTable&) = delete;
    ~RHostNameTable() { Clear(); }

    static uint32_t Hash(const char* name);

    // Sizes the table for the entries and inserts each entry's name with its position.
    void Build(RHostParameter* const* entries, int32_t count);
    // The host index of the name, or -1.
    int32_t Find(const char* name) const;
    // Frees every bucket; the table counts as not built.
    void Clear();
    bool IsBuilt() const { return table.entryCount > 0; }

private:
    struct Entry
    {
        const char* name;  // the entry's own stable name, not copied
        uint32_t hash;
        int32_t index;
    };
    RMapDetail::BucketArray<Entry> table;
};

class RHostIdentityMap
{
public:
    RHostIdentityMap() = default;
    RHostIdentityMap(const RHostIdentityMap&) = delete;
    RHostIdentityMap& operator=(const RHostIdentityMap&) = delete;
    ~RHostIdentityMap() { Clear(); }

    // Sizes the map for the entries and inserts each entry's parameter address with its position.
    void Build(RHostParameter* const* entries, int32_t count);
    // The host index of the object, or -1.
    int32_t Find(const void* object) const;
    void Clear();
    bool IsBuilt() const { return table.entryCount > 0; }

private:
    struct Entry
    {
        int64_t key;
        int32_t value;
    };
    static uint32_t BucketOf(int64_t key, int32_t mask)
    {
        const uint32_t k = static_cast<uint32_t>(key);
        return (k ^ (k >> 7)) & static_cast<uint32_t>(mask);
    }
    RMapDetail::BucketArray<Entry> table;
};
