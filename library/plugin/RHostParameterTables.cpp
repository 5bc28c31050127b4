#include "plugin/RHostParameterTables.h"

#include <cstring>

#include "io/RXmlElement.h"
#include "plugin/RHostParameter.h"

namespace {

template <typename Entry>
void SizeBuckets(RMapDetail::BucketArray<Entry>& table, int32_t entries)
{
    table.Clear(true, [](Entry&) {});
    const int32_t buckets = HostTableBucketCount(entries);
    if (buckets == 0)
        return;
    table.Allocate(buckets);
    table.bucketCount = buckets;
    table.mask = buckets - 1;
}

int32_t CompareNames(const char* a, const char* b)
{
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}

}  // namespace

int32_t HostTableBucketCount(int32_t n)
{
    if (n <= 2)
        return n < 0 ? 0 : n;
    // One or two entries a bucket on average, within each bucket's inline room of four: a
    // product's list of tens of thousands of entries keeps half the empty buckets it would with
    // one bucket per entry.
    const int32_t half = (n + 1) / 2;
    int32_t count = 1;
    while (count < half)
        count *= 2;
    return count;
}

// ---- RHostNameTable

uint32_t RHostNameTable::Hash(const char* name)
{
    // The same hash as attribute names: one-at-a-time over the bytes, A-Z lowered.
    return RAttributeKey::HashLiteral(name);
}

void RHostNameTable::Build(RHostParameter* const* entries, int32_t count)
{
    SizeBuckets(table, count);
    for (int32_t i = 0; i < count; ++i)
    {
        const char* name = entries[i]->name;
        const uint32_t hash = Hash(name);
        auto& bucket = table.buckets[hash & static_cast<uint32_t>(table.mask)];
        Entry* slot = bucket.OpenSlot(
            bucket.PlaceFor([name](const Entry& entry) { return CompareNames(entry.name, name) < 0 ? -1 : 1; }));
        *slot = Entry{name, hash, i};
        ++table.entryCount;
    }
}

int32_t RHostNameTable::Find(const char* name) const
{
    if (table.bucketCount == 0)
        return -1;
    const auto& bucket = table.buckets[Hash(name) & static_cast<uint32_t>(table.mask)];
    const int32_t found = bucket.Search([name](const Entry& entry) {
        const int32_t order = CompareNames(entry.name, name);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    });
    return found >= 0 ? bucket.entries[found].index : -1;
}

void RHostNameTable::Clear()
{
    table.Clear(true, [](Entry&) {});
}

// ---- RHostIdentityMap

void RHostIdentityMap::Build(RHostParameter* const* entries, int32_t count)
{
    SizeBuckets(table, count);
    for (int32_t i = 0; i < count; ++i)
    {
        const int64_t key = static_cast<int64_t>(reinterpret_cast<intptr_t>(entries[i]->parameter));
        auto& bucket = table.buckets[BucketOf(key, table.mask)];
        // An equal key goes before the one already there.
        Entry* slot = bucket.OpenSlot(bucket.PlaceFor([key](const Entry& entry) { return entry.key < key ? -1 : 1; }));
        *slot = Entry{key, i};
        ++table.entryCount;
    }
}

int32_t RHostIdentityMap::Find(const void* object) const
{
    if (table.bucketCount == 0)
        return -1;
    const int64_t key = static_cast<int64_t>(reinterpret_cast<intptr_t>(object));
    const auto& bucket = table.buckets[BucketOf(key, table.mask)];
    const int32_t found = bucket.Search(
        [key](const Entry& entry) { return entry.key < key ? -1 : (entry.key > key ? 1 : 0); });
    return found >= 0 ? bucket.entries[found].value : -1;
}

void RHostIdentityMap::Clear()
{
    table.Clear(true, [](Entry&) {});
}
