#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/RHostParameter.h"
#include "plugin/RHostParameterTables.h"

namespace {

// Every name of a list of mixed lengths is found at its own index, and the comparison inside a
// bucket is exact: a name that differs only in letter case shares the bucket and does not match.
TEST(RHostNameTableTest, FindsEveryNameOfAListOfMixedLengths)
{
    // Published values of the one-at-a-time hash with A-Z lowered.
    EXPECT_EQ(RHostNameTable::Hash("min"), 0xfe30e6f3u);
    EXPECT_EQ(RHostNameTable::Hash("MAX"), 0x606068c4u);
    EXPECT_EQ(RHostNameTable::Hash(""), 0u);

    std::vector<std::string> names;
    for (int32_t i = 0; i < 23; ++i)
        names.push_back(std::string("Elements - Delay ") + std::to_string(i) +
                        std::string(static_cast<size_t>(i % 7), 'x'));
    names.push_back("");
    std::vector<std::unique_ptr<RHostParameter>> entries;
    std::vector<RHostParameter*> list;
    for (const std::string& name : names) {
        entries.push_back(std::make_unique<RHostParameter>(nullptr, nullptr));
        entries.back()->name = name.c_str();
        list.push_back(entries.back().get());
    }
    RHostNameTable table;
    table.Build(list.data(), static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(table.Find(names[i].c_str()), static_cast<int32_t>(i)) << names[i];
    EXPECT_EQ(table.Find("elements - delay 3xxx"), -1) << "same bucket, other case";
    EXPECT_EQ(table.Find("Elements - Delay 3"), -1);
}

}  // namespace
