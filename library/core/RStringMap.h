#pragma once

// Hash maps keyed by strings (RStringMap) and by 64-bit numbers (RInt64Map).
//
// RStringMap<V> maps names to values: V is either a pointer to an object the map owns (deleted
// when its entry is removed or cleared, unless told to keep it) or an RString. Keys are found
// without regard to case and accents: the bucket is chosen by a hash of the accent-folded,
// ASCII-lower-cased key (StringMapHash) and the entries of a bucket stay sorted by the folded comparison and are
// searched by bisection. A string map makes its 32 buckets on the first Set and never rehashes.
//
// Set does not test whether the key is already present (callers look it up first): equal keys
// are kept as separate entries.
//
// Each bucket keeps up to 4 entries in inline room and moves to the heap (8, 16, 32, ... entries)
// from the 5th. Entries move as raw bytes. Not synchronised: the owner serialises access.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/RException.h"
#include "core/RString.h"
#include "core/RStringCompare.h"

// Bob Jenkins's one-at-a-time hash over the units of the key, each folded to its base letter
// (FoldAccent) and 'A' to 'Z' lowered; the empty key hashes to 0.
uint32_t StringMapHash(RTextRef key);

namespace RMapDetail
{

template <typename V>
void DeleteValue(V& value)
{
    if constexpr (std::is_pointer_v<V>)
        delete value;
}

// A bucket: sorted entries, inline room for 4.
template <typename Entry>
struct Bucket
{
    static constexpr int32_t kInlineRoom = 4;

    Entry* entries;
    int32_t capacity;
    int32_t count;
    alignas(Entry) unsigned char room[sizeof(Entry) * kInlineRoom];

    void Init()
    {
        entries = nullptr;
        capacity = 0;
        count = 0;
    }
    Entry* Room() { return reinterpret_cast<Entry*>(room); }
    bool IsInline() const { return capacity >= 1 && capacity <= kInlineRoom; }
    void Repoint()
    {
        if (IsInline())
            entries = Room();
    }

    // The resize rule of inline arrays, for N = 4.
    void SetCapacity(int32_t c)
    {
        if (c == 0)
        {
            if (!IsInline())
                std::free(entries);
            entries = nullptr;
            capacity = 0;
            return;
        }
        if (c <= kInlineRoom)
        {
            if (!IsInline() && entries)
            {
                std::memcpy(static_cast<void*>(Room()), static_cast<const void*>(entries),
                            sizeof(Entry) * static_cast<size_t>(count < c ? count : c));
                std::free(entries);
            }
            entries = Room();
            capacity = c;
            return;
        }
        auto* heap = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<size_t>(c)));
        if (!heap)
            throw std::bad_alloc();
        if (entries)
            std::memcpy(static_cast<void*>(heap), static_cast<const void*>(entries),
                        sizeof(Entry) * static_cast<size_t>(count));
        if (!IsInline())
            std::free(entries);
        entries = heap;
        capacity = c;
    }

    void GrowForOneMore()
    {
        if (count < capacity)
            return;
        if (count < kInlineRoom)
            SetCapacity(count + 1);
        else
            SetCapacity(capacity * 2 > kInlineRoom ? capacity * 2 : 8);
    }

    // The place of a new key: before the first entry not below it (so before an equal key).
    template <typename Compare>
    int32_t PlaceFor(Compare compareToKey) const
    {
        if (count <= 7)
        {
            int32_t place = 0;
            while (place < count && compareToKey(entries[place]) < 0)
                ++place;
            return place;
        }
        if (compareToKey(entries[count - 1]) <= 0)
            return count;
        int32_t low = 0, high = count - 1;
        while (low < high)
        {
            const int32_t middle = (low + high) / 2;
            if (compareToKey(entries[middle]) < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    // Index of an entry whose key compares equal, or -1 (bisection).
    template <typename Compare>
    int32_t Search(Compare compareToKey) const
    {
        int32_t low = 0, high = count - 1;
        while (low <= high)
        {
            const int32_t middle = (low + high) / 2;
            const int32_t order = compareToKey(entries[middle]);
            if (order == 0)
                return middle;
            if (order < 0)
                low = middle + 1;
            else
                high = middle - 1;
        }
        return -1;
    }

    // Moves entries from place up by one and returns the free slot (raw storage).
    Entry* OpenSlot(int32_t place)
    {
        GrowForOneMore();
        std::memmove(static_cast<void*>(entries + place + 1), static_cast<const void*>(entries + place),
                     sizeof(Entry) * static_cast<size_t>(count - place));
        ++count;
        return entries + place;
    }

    // Closes the slot at index (its entry already destroyed) and shrinks the storage.
    void CloseSlot(int32_t index)
    {
        std::memmove(static_cast<void*>(entries + index), static_cast<const void*>(entries + index + 1),
                     sizeof(Entry) * static_cast<size_t>(count - index - 1));
        --count;
        int32_t wanted = count;
        if (count > kInlineRoom)
        {
            wanted = 1;
            while (wanted < count)
                wanted *= 2;
        }
        if (wanted != capacity)
            SetCapacity(wanted);
    }
};

// The bucket array shared by both maps.
template <typename Entry>
class BucketArray
{
public:
    using BucketType = Bucket<Entry>;

    BucketArray() = default;
    BucketArray(const BucketArray&) = delete;
    BucketArray& operator=(const BucketArray&) = delete;
    ~BucketArray() { std::free(buckets); }

    BucketType* buckets = nullptr;
    int32_t allocated = 0;
    int32_t bucketCount = 0;
    int32_t mask = 0;
    int32_t entryCount = 0;

    // Gives the array room for `count` buckets; buckets keep their place, inline ones are
    // re-pointed when the array moves, and buckets from bucketCount on are made empty.
    void Allocate(int32_t count)
    {
        if (count == 0)
        {
            std::free(buckets);
            buckets = nullptr;
            allocated = 0;
            return;
        }
        auto* moved = static_cast<BucketType*>(
            std::realloc(static_cast<void*>(buckets), sizeof(BucketType) * static_cast<size_t>(count)));
        if (!moved)
            throw std::bad_alloc();
        buckets = moved;
        const int32_t kept = bucketCount < count ? bucketCount : count;
        for (int32_t i = 0; i < kept; ++i)
            buckets[i].Repoint();
        for (int32_t i = kept; i < count; ++i)
            buckets[i].Init();
        allocated = count;
    }

    template <typename DestroyEntry>
    void ClearBucket(BucketType& bucket, DestroyEntry destroy)
    {
        for (int32_t i = 0; i < bucket.count; ++i)
            destroy(bucket.entries[i]);
        bucket.count = 0;
        bucket.SetCapacity(0);
    }

    template <typename DestroyEntry>
    void Clear(bool freeBuckets, DestroyEntry destroy)
    {
        for (int32_t b = 0; b < bucketCount; ++b)
            ClearBucket(buckets[b], destroy);
        entryCount = 0;
        bucketCount = 0;
        mask = 0;
        if (freeBuckets)
            Allocate(0);
    }
};

}  // namespace RMapDetail

template <typename V>
class RStringMap
{
    static_assert(std::is_pointer_v<V> || std::is_same_v<V, RString>,
                  "values are owned object pointers or strings");

public:
    struct Entry
    {
        RString key;
        V value;
    };
    static constexpr int32_t kBucketCount = 32;

    RStringMap() = default;
    RStringMap(const RStringMap&) = delete;
    RStringMap& operator=(const RStringMap&) = delete;
    ~RStringMap() { Clear(false, true); }

    int32_t GetCount() const { return table.entryCount; }
    int32_t GetBucketCount() const { return table.bucketCount; }

    // The stored value of the key's entry, or null.
    V* FindValue(RTextRef key)
    {
        Entry* entry = FindEntry(key);
        return entry ? &entry->value : nullptr;
    }
    const V* FindValue(RTextRef key) const { return const_cast<RStringMap*>(this)->FindValue(key); }

    // Pointer maps: the value of the key's entry, or null.
    V Find(RTextRef key) const
        requires std::is_pointer_v<V>
    {
        const V* value = FindValue(key);
        return value ? *value : nullptr;
    }

    // String maps: the value string of the key's entry, or null.
    const RString* FindText(RTextRef key) const
        requires std::is_same_v<V, RString>
    {
        return FindValue(key);
    }

    // Adds an entry at its sorted place (see the class comment: no duplicate test).
    void Set(const RString& key, V value)
    {
        if (table.bucketCount == 0)
        {
            if (table.allocated < kBucketCount)
                table.Allocate(kBucketCount);
            for (int32_t i = 0; i < kBucketCount; ++i)
                table.buckets[i].Init();
            table.bucketCount = kBucketCount;
            table.mask = kBucketCount - 1;
        }
        auto& bucket = table.buckets[StringMapHash(key) & static_cast<uint32_t>(table.mask)];
        const int32_t place =
            bucket.PlaceFor([&](const Entry& entry) { return CompareFolded(entry.key, key); });
        // Copy what may throw before the slot opens, so a failure leaves the bucket whole.
        RString keyCopy(key);
        Entry* slot = bucket.OpenSlot(place);
        new (slot) Entry{std::move(keyCopy), std::move(value)};
        ++table.entryCount;
    }

    // Removes the key's entry, deleting an owned value unless keepValue is set. Nothing happens
    // when the key is absent.
    void Remove(RTextRef key, bool keepValue = false)
    {
        if (table.bucketCount == 0)
            return;
        auto& bucket = BucketOf(key);
        const int32_t index =
            bucket.Search([&](const Entry& entry) { return CompareFolded(entry.key, key); });
        if (index >= 0)
            BucketRemoveAt(bucket, index, keepValue);
    }

    // Releases every key and deletes every owned value (keepValues leaves the values alone);
    // with freeBuckets the bucket array is freed too. The next Set makes new buckets.
    void Clear(bool keepValues = false, bool freeBuckets = true)
    {
        table.Clear(freeBuckets, [&](Entry& entry) {
            if (!keepValues)
                RMapDetail::DeleteValue(entry.value);
            entry.~Entry();
        });
    }

    // Visits every entry (bucket by bucket, each in key order).
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (int32_t b = 0; b < table.bucketCount; ++b)
            for (int32_t i = 0; i < table.buckets[b].count; ++i)
                visit(const_cast<const Entry&>(table.buckets[b].entries[i]));
    }

    // For tests: the number of entries, and the capacity, of the bucket the key falls in.
    int32_t GetBucketEntryCount(RTextRef key) const { return table.bucketCount ? BucketOf(key).count : 0; }
    int32_t GetBucketCapacity(RTextRef key) const { return table.bucketCount ? BucketOf(key).capacity : 0; }
    bool IsBucketInline(RTextRef key) const { return table.bucketCount && BucketOf(key).IsInline(); }

private:
    using BucketType = RMapDetail::Bucket<Entry>;

    BucketType& BucketOf(RTextRef key) const
    {
        return table.buckets[StringMapHash(key) & static_cast<uint32_t>(table.mask)];
    }

    Entry* FindEntry(RTextRef key) const
    {
        if (table.bucketCount == 0)
            return nullptr;
        BucketType& bucket = BucketOf(key);
        const int32_t index =
            bucket.Search([&](const Entry& entry) { return CompareFolded(entry.key, key); });
        return index >= 0 ? &bucket.entries[index] : nullptr;
    }

    // Raises "Index out of range." for an index outside the bucket.
    void BucketRemoveAt(BucketType& bucket, int32_t index, bool keepValue)
    {
        if (index < 0 || index >= bucket.count)
            throw RException("Index out of range.", kExceptionGeneral);
        Entry& entry = bucket.entries[index];
        if (!keepValue)
            RMapDetail::DeleteValue(entry.value);
        entry.~Entry();
        bucket.CloseSlot(index);
        --table.entryCount;
    }

    RMapDetail::BucketArray<Entry> table;
};

// RInt64Map<T>: 64-bit keys to owned objects. The bucket count is set while the map is empty
// (SetBucketCount) or becomes 32 on the first Set; entries are never redistributed.
// The bucket of a key is chosen by the map's user: Set uses the folder-icon cache's mix
// (k ^ (k >> 7)) of the key's low 32 bits; SetAt takes the plain key & mask form.
template <typename T>
class RInt64Map
{
public:
    struct Entry
    {
        int64_t key;
        T* value;
    };

    RInt64Map() = default;
    RInt64Map(const RInt64Map&) = delete;
    RInt64Map& operator=(const RInt64Map&) = delete;
    ~RInt64Map() { DeleteAll(false, true); }

    int32_t GetCount() const { return table.entryCount; }
    int32_t GetBucketCount() const { return table.bucketCount; }
    int32_t GetMask() const { return table.mask; }

    // The bucket count becomes n when n is 2 or less, else the smallest power of two not below
    // n. Buckets cut away have their values deleted.
    void SetBucketCount(int32_t n)
    {
        int32_t c = n < 0 ? 0 : n;
        if (c > 2)
        {
            int32_t p = 1;
            while (p < c)
                p *= 2;
            c = p;
        }
        if (c > table.bucketCount)
        {
            if (c > table.allocated)
                table.Allocate(c);
            for (int32_t i = table.bucketCount; i < c; ++i)
                table.buckets[i].Init();
        }
        else if (c < table.bucketCount)
        {
            for (int32_t b = c; b < table.bucketCount; ++b)
            {
                table.entryCount -= table.buckets[b].count;
                table.ClearBucket(table.buckets[b], [](Entry& entry) { delete entry.value; });
            }
            table.bucketCount = c;
            table.Allocate(c);  // c is the count itself up to 2, else already a power of two
        }
        table.bucketCount = c;
        table.mask = c - 1;
    }

    // Adds the entry to the bucket (k ^ (k >> 7)) & mask, k the low 32 bits of the key.
    void Set(int64_t key, T* value)
    {
        if (table.bucketCount == 0)
            SetBucketCount(32);
        const uint32_t k = static_cast<uint32_t>(key);
        Insert(table.buckets[(k ^ (k >> 7)) & static_cast<uint32_t>(table.mask)], key, value);
    }

    // Adds the entry to the bucket key & mask.
    void SetAt(int64_t key, T* value)
    {
        if (table.bucketCount == 0)
            SetBucketCount(32);
        Insert(table.buckets[static_cast<uint64_t>(key) & static_cast<uint32_t>(table.mask)], key, value);
    }

    // The value of the key as placed by Set (or by SetAt), or null.
    T* Find(int64_t key) const
    {
        if (table.bucketCount == 0)
            return nullptr;
        const uint32_t k = static_cast<uint32_t>(key);
        return FindIn(table.buckets[(k ^ (k >> 7)) & static_cast<uint32_t>(table.mask)], key);
    }
    T* FindAt(int64_t key) const
    {
        if (table.bucketCount == 0)
            return nullptr;
        return FindIn(table.buckets[static_cast<uint64_t>(key) & static_cast<uint32_t>(table.mask)], key);
    }

    // Deletes every value (keepValues leaves them alone) and empties the buckets; with
    // freeBuckets the bucket array is freed too. The next Set makes new buckets.
    void DeleteAll(bool keepValues = false, bool freeBuckets = true)
    {
        table.Clear(freeBuckets, [&](Entry& entry) {
            if (!keepValues)
                delete entry.value;
        });
    }

private:
    using BucketType = RMapDetail::Bucket<Entry>;

    void Insert(BucketType& bucket, int64_t key, T* value)
    {
        auto compare = [key](const Entry& entry) { return entry.key < key ? -1 : (entry.key > key ? 1 : 0); };
        Entry* slot = bucket.OpenSlot(bucket.PlaceFor(compare));
        *slot = Entry{key, value};
        ++table.entryCount;
    }

    static T* FindIn(const BucketType& bucket, int64_t key)
    {
        const int32_t index = bucket.Search(
            [key](const Entry& entry) { return entry.key < key ? -1 : (entry.key > key ? 1 : 0); });
        return index >= 0 ? bucket.entries[index].value : nullptr;
    }

    RMapDetail::BucketArray<Entry> table;
};
