#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace RTest {

using Bytes = std::vector<uint8_t>;

// Bytes written as a list of small integers: B({0xEF, 0xBB, 0xBF}).
inline Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Lower-case hexadecimal, two digits a byte, so a failing comparison shows readable bytes.
inline std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace RTest
