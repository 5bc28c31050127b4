#pragma once

// The names hosts list for the product's first 29 host controls, whatever the plug-in format:
// the element controls carry their element as group. Controls 30 to 118 are the hidden macros'
// short names, the five selectors and "Oversampling" (checked by index where they are used).

#include <string>
#include <vector>

namespace RProductTest {

inline std::vector<std::string> ExpectedHostNames()
{
    std::vector<std::string> names = {"RANDOM"};
    for (const char* element : {"DOVI", "AIR", "EARTH", "WATER", "AETHER"})
        for (const char* control : {"Random", "Enable", "Mix"})
            names.push_back(std::string(element) + " -> " + control);
    for (const char* name : {"Order", "In", "Out", "Mix", "Limiter", "HP", "LP", "Gain", "Lock Dovi",
                             "Lock Air", "Lock Earth", "Lock Water", "Lock Aether"})
        names.push_back(name);
    return names;
}

// Controls past the named ones, by index: a hidden macro, the first and last selectors, the switch.
inline const std::pair<int, const char*> kIndexedHostNames[] = {
    {29, "fsd"}, {113, "fsel"}, {117, "aesel"}, {118, "Oversampling"}};

}  // namespace RProductTest
