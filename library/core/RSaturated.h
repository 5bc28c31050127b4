#pragma once

// Sums, differences and products of sizes and positions held to the int32 range. Layout adds
// borders, spacing and frames to measured contents, and a content measured without a width
// limit (or one built from huge attribute values) already stands at the largest int32: the
// result then stays at the limit instead of wrapping round to a negative size.

#include <algorithm>
#include <concepts>
#include <cstdint>

// A value worked out wide, held to the int32 range.
constexpr int32_t SaturateToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// first + rest..., every term at most 32 bits wide, summed in 64 bits and then held.
template <std::integral... Terms>
constexpr int32_t SaturatedAdd(int32_t first, Terms... rest)
{
    static_assert(((sizeof(Terms) <= sizeof(int32_t)) && ...), "terms wider than int32 may overflow the sum");
    return SaturateToInt32((int64_t(first) + ... + int64_t(rest)));
}

constexpr int32_t SaturatedSubtract(int32_t a, int32_t b)
{
    return SaturateToInt32(int64_t(a) - b);
}

constexpr int32_t SaturatedMultiply(int32_t a, int32_t b)
{
    return SaturateToInt32(int64_t(a) * b);
}
