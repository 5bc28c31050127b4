#pragma once

// RLayoutRegistry: the keyword registry of the layout language. A layout description is a
// settings tree whose element names are keywords; the registry maps each keyword to the one
// creator that builds what it names. Two tables:
//   - the element keywords (47: placements such as "grid" and "top", control types such as
//     "panel" and "knob"), looked up by FindCreator for every child of a layout element;
//   - the value types (30: "int" ... "checkboxstate"), the "type" attribute of the "value" and
//     "maxvalue" sub-elements of value controls, turned into value objects by CreateValue.
// Keywords match without regard to the case of A-Z only; a name with any other letter never
// matches (every keyword is plain ASCII).
//
// Each table is a fixed number of buckets (32 and 8) chosen by a hash of the keyword, each
// bucket sorted by keyword, so a look-up costs one hash and a binary search over a handful of
// entries and copies no text; the buckets do not depend on the order of registration.
//
// The registry is kept in the library globals (`layoutRegistry`): GetLayoutRegistry makes it,
// complete, on first use, and stopping the framework's services deletes it with every creator,
// so the next use makes it again. Nothing changes it once made.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLibraryGlobals.h"
#include "core/RString.h"

class RControl;
class RNumericValue;
class RXmlElement;

// The creator of one keyword: the registry owns it; it keeps a copy of its keyword.
class RLayoutCreator {
public:
    explicit RLayoutCreator(RTextRef keyword) : keyword(keyword) {}
    RLayoutCreator(const RLayoutCreator&) = delete;
    RLayoutCreator& operator=(const RLayoutCreator&) = delete;
    virtual ~RLayoutCreator() = default;

    const RString& GetKeyword() const { return keyword; }

private:
    RString keyword;
};

// An element keyword: builds a control (a child of `parent`) or a placement (a layout of
// `parent`) from the element; `attach` hands a new control to the parent's newest layout.
class RElementCreator : public RLayoutCreator {
public:
    using RLayoutCreator::RLayoutCreator;
    virtual void Create(RControl& parent, RXmlElement& element, bool attach) = 0;
};

// A value type: builds a new value in the kind's initial state and lets it read the element
// ("id", "min", "max", "default", "value", "format" and what the kind adds). The caller owns it.
class RValueCreator : public RLayoutCreator {
public:
    // The kind's value in its initial state, before the element is read.
    using Make = std::unique_ptr<RNumericValue> (*)();

    RValueCreator(RTextRef keyword, Make make) : RLayoutCreator(keyword), make(make) {}
    std::unique_ptr<RNumericValue> Create(RXmlElement& element) const;

private:
    Make make;
};

enum class RLayoutTable {
    Elements,
    Values,
};

class RLayoutRegistry : public RLibraryOwnedObject {
public:
    static constexpr int32_t kElementBucketCount = 32;
    static constexpr int32_t kValueBucketCount = 8;
    static constexpr int32_t kElementKeywordCount = 47;
    static constexpr int32_t kValueKeywordCount = 30;
    // The keywords in the order the registry registers them: placements, then control types;
    // the value types from "int" to "checkboxstate".
    static const char* const kElementKeywords[kElementKeywordCount];
    static const char* const kValueKeywords[kValueKeywordCount];

    // Every keyword of both tables.
    RLayoutRegistry();
    // No keyword: the registry that AddCreator then fills.
    struct Empty {};
    explicit RLayoutRegistry(Empty);
    ~RLayoutRegistry() override;

    // Makes the creator of a keyword of the table and files it in its bucket. Raises "Unknown
    // layout keyword ({0})." for a text that is not one of the table's keywords.
    void AddCreator(RLayoutTable table, RTextRef keyword);

    // The element creator of the element's name, or null (value types are no element names).
    RElementCreator* FindCreator(const RXmlElement& element) const;
    RElementCreator* FindCreator(RTextRef name) const;
    // The value the creator of the element's required "type" makes of the element, or null when
    // the type is no value type. A missing "type" raises "Could not find required attribute
    // (type).".
    std::unique_ptr<RNumericValue> CreateValue(RXmlElement& element) const;
    const RValueCreator* FindValueCreator(RTextRef type) const;

    // The bucket of a name in a table of `bucketCount` buckets (a power of two): h = 0; for each
    // 16-bit unit c, with A-Z lowered, h += c, h += h << 10, h ^= h >> 6; then H = 9 h and the
    // bucket is ((H >> 11) ^ H) & (bucketCount - 1). An empty name falls in bucket 0.
    static int32_t BucketOf(RTextRef name, int32_t bucketCount);

    // The creators of a bucket, ascending by keyword; and a table's count.
    const std::vector<std::unique_ptr<RLayoutCreator>>& GetBucket(RLayoutTable table, int32_t bucket) const;
    int32_t GetCount(RLayoutTable table) const;

private:
    using RBucket = std::vector<std::unique_ptr<RLayoutCreator>>;
    struct RTable {
        RBucket buckets[kElementBucketCount];
        int32_t bucketCount = 0;
        int32_t count = 0;
    };

    const RTable& TableOf(RLayoutTable table) const
    {
        return table == RLayoutTable::Elements ? elements : values;
    }
    RLayoutCreator* Find(const RTable& table, RTextRef name) const;
    // Inserts in front of the first entry whose keyword is not less; returns the index.
    static int32_t InsertSorted(RBucket& bucket, std::unique_ptr<RLayoutCreator> creator);
    // The binary search of InsertSorted between the indices first and last.
    static int32_t FindInsertPosition(int32_t first, int32_t last, const RBucket& bucket, RTextRef keyword);

    RTable elements;
    RTable values;
};

// The one registry, made under the module registry's lock (which stopping the services holds).
RLayoutRegistry& GetLayoutRegistry();
