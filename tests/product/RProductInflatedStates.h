#pragma once

// States that hold or inflate to far more than any state of the product (a few kilobytes): small
// zlib data of 64 MB of zeros as the whole chunk, behind "$" as Base64, as a padded real state
// (binary and XML text) and as the value slot "a", "b" or both; and chunks of a few megabytes of
// random bytes. The binding tests run the check with their product drivers: each is refused with
// a message that says why, and the instance saves the same bytes as before.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "product/RProductStateSlots.h"
#include "support/RMessageCapture.h"
#include "support/RTestTools.h"

namespace RProductTest {

// The bytes a python script leaves in `out` (RTest::PythonBytes), as a chunk.
inline std::vector<uint8_t> PythonChunk(const std::string& script, const std::string& input = {})
{
    const std::string bytes = RTest::PythonBytes(script, input);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void LoadTree(RXmlElement& tree, const std::vector<uint8_t>& chunk)
{
    RMemoryStream in;
    in.AttachData(chunk.data(), static_cast<int64_t>(chunk.size()));
    tree.Load(in);
}

inline std::vector<uint8_t> CompressedRBX(const RXmlElement& tree)
{
    RMemoryStream out;
    tree.SaveRBX(out, true);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

struct RInflatedState {
    std::string name;
    std::vector<uint8_t> chunk;
    std::string message;  // a part of the message shown for the refusal
};

// The cases, made from a real state of the product. The zlib data and the Base64 are python's.
inline std::vector<RInflatedState> InflatedStates(const std::vector<uint8_t>& state)
{
    const std::string inflated = "The compressed data inflates to more than 4194304 bytes.";
    const std::string zeros = "zlib.compress(bytes(64 << 20), 9)";
    std::vector<RInflatedState> cases;
    cases.push_back({"64 MB of zeros", PythonChunk("out = " + zeros), inflated});
    cases.push_back(
        {"$ line of 64 MB of zeros", PythonChunk("out = b'$' + base64.b64encode(" + zeros + ")"), inflated});

    // The state with an attribute of 64 MB of zeros, compressed whole as a save is.
    {
        RXmlElement tree;
        LoadTree(tree, state);
        RVariant padding;
        const std::vector<uint8_t> bytes(size_t{64} << 20, 0);
        padding.SetStoredBytes(bytes.data(), static_cast<int64_t>(bytes.size()), false);
        tree.SetAttribute(RAttributeKey("Padding"), padding);
        cases.push_back({"the state padded with 64 MB of zeros", CompressedRBX(tree), inflated});
    }
    // The state as XML text with 64 MB of blanks before the root's end, compressed by python.
    {
        RXmlElement tree;
        LoadTree(tree, state);
        RMemoryStream xml;
        tree.SaveXML(xml, false, true);
        cases.push_back({"the state as XML padded with 64 MB of blanks",
                         PythonChunk("text = sys.stdin.buffer.read()\n"
                                     "end = text.rindex(b'</')\n"
                                     "out = zlib.compress(text[:end] + b' ' * (64 << 20) + text[end:], 9)",
                                     std::string(xml.GetData(), xml.GetData() + xml.GetSize())),
                         inflated});
    }
    const std::vector<uint8_t> slotZeros = PythonChunk("out = " + zeros);
    const std::vector<std::vector<const char*>> slotSets = {{"a"}, {"b"}, {"a", "b"}};
    for (const std::vector<const char*>& slots : slotSets) {
        RXmlElement tree;
        LoadTree(tree, state);
        for (const char* slot : slots) {
            RXmlElement* item = tree.FindSubItem(RTextRef(slot));
            EXPECT_NE(item, nullptr) << slot;
            if (item)
                item->GetValue().SetStoredBytes(slotZeros.data(), static_cast<int64_t>(slotZeros.size()),
                                                true);
        }
        cases.push_back({std::string("slot \"") + slots[0] + (slots.size() > 1 ? "\" and \"b\"" : "\"") +
                             " of 64 MB of zeros",
                         CompressedRBX(tree),
                         std::string("The values of slot \"") + slots[0] + "\" of the state cannot be read"});
    }
    // Large compressed: more than a state holds, and less behind a zlib header.
    cases.push_back({"5 MB of random bytes",
                     PythonChunk("import random\nout = random.Random(5).randbytes(5 << 20)"),
                     "The state is longer than the 4194304 bytes a state can hold."});
    cases.push_back({"3 MB of random bytes behind a zlib header",
                     PythonChunk("import random\nout = b'\\x78\\xda' + random.Random(3).randbytes(3 << 20)"),
                     "Error loading plugin settings for Cadmira."});
    return cases;
}

// The state of a started instance whose entries were set as `values` says.
template <typename Instance>
std::vector<uint8_t> SavedWith(const std::vector<std::pair<const char*, double>>& values)
{
    Instance source;
    source.Start();
    SetAndPlay(source, values);
    return source.Save();
}

// Each case is refused with one message that says why, and the instance keeps everything: its
// next save is the same bytes as before. `Instance` is a binding's product driver
// (RProductSelectorBanks.h); its Load answers false for a refusal, which it checks is the
// binding's failure answer.
template <typename Instance>
void ExpectInflatedStatesRefused()
{
    const std::vector<uint8_t> other = SavedWith<Instance>(kSecondSlotValues);
    Instance instance;
    instance.Start();
    SetAndPlay(instance, kFirstSlotValues);
    const std::vector<uint8_t> before = instance.Save();
    for (const RInflatedState& state : InflatedStates(other)) {
        SCOPED_TRACE(state.name);
        ASSERT_FALSE(state.chunk.empty());
        RTest::RMessageCapture messages;
        EXPECT_FALSE(instance.Load(state.chunk));
        const std::vector<std::string> texts = messages.Texts();
        EXPECT_EQ(texts.size(), 1u);
        if (!texts.empty()) {
            EXPECT_NE(texts.back().find(state.message), std::string::npos) << texts.back();
        }
        EXPECT_EQ(instance.Save(), before);
    }
    // The real state loads and moves the values: the checks above could fail.
    EXPECT_TRUE(instance.Load(other));
    EXPECT_NE(instance.Save(), before);
}

}  // namespace RProductTest
