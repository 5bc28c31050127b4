#pragma once

// The product's state chunk with one of its A/B value slots ("a" or "b") damaged or shortened,
// written back in the chunk's own form: what the binding tests hand a host's load to see that a
// slot that is there but cannot be read fails the load, and that a short one still loads.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/RBuffer.h"
#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace RProductTest {

enum class RSlotChange {
    kRandomBehindHeader,  // the zlib header kept, random bytes after it
    kCutInHalf,           // the compressed stream's first half
    kNotWholeValues,      // a whole zlib stream of 3 bytes less than whole values
    kHundredValues,       // a whole slot of 100 values (a build with fewer public multi-parameters)
};

inline const char* SlotChangeName(RSlotChange change)
{
    switch (change) {
    case RSlotChange::kRandomBehindHeader:
        return "random bytes behind the zlib header";
    case RSlotChange::kCutInHalf:
        return "cut in half";
    case RSlotChange::kNotWholeValues:
        return "not whole values";
    case RSlotChange::kHundredValues:
        return "100 values";
    }
    return "";
}

// `chunk` with its slots named in `slots` changed as `change` says.
inline std::vector<uint8_t> WithSlots(const std::vector<uint8_t>& chunk, const std::vector<const char*>& slots,
                                      RSlotChange change)
{
    RMemoryStream in;
    in.AttachData(chunk.data(), static_cast<int64_t>(chunk.size()));
    RXmlElement root;
    root.Load(in);
    for (const char* slot : slots) {
        RXmlElement* item = root.FindSubItem(RTextRef(slot));
        EXPECT_NE(item, nullptr) << slot;
        if (!item)
            return {};
        RVariant& value = item->GetValue();
        EXPECT_TRUE(value.IsCompressed()) << slot;
        if (!value.IsCompressed() || !value.GetBuffer())
            return {};
        std::vector<uint8_t> stored(value.GetBuffer()->GetData(),
                                    value.GetBuffer()->GetData() + value.GetBuffer()->GetSize());
        std::vector<double> values(119);
        item->ReadValueData(values.data(), int64_t(values.size() * sizeof(double)), true, RXmlElement::kReadExact);
        switch (change) {
        case RSlotChange::kRandomBehindHeader: {
            std::mt19937 random(0x182u);
            for (size_t i = 2; i < stored.size(); ++i)
                stored[i] = static_cast<uint8_t>(random());
            value.SetStoredBytes(stored.data(), int64_t(stored.size()), true);
            break;
        }
        case RSlotChange::kCutInHalf:
            value.SetStoredBytes(stored.data(), int64_t(stored.size() / 2), true);
            break;
        case RSlotChange::kNotWholeValues:
            item->SetValueData(values.data(), int64_t(values.size() * sizeof(double)) - 3, true);
            break;
        case RSlotChange::kHundredValues:
            item->SetValueData(values.data(), 100 * int64_t(sizeof(double)), true);
            break;
        }
    }
    RMemoryStream out;
    root.SaveRBX(out, true);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace RProductTest
