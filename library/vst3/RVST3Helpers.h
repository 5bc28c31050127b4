#pragma once

// Small helpers of the VST 3 binding: 16-bit texts to and from the host's fixed fields, and the
// guard that every host-called method runs its body under.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/RExceptionGuard.h"
#include "core/RString.h"
#include "vst3/RVST3Interfaces.h"

namespace RVST3 {

// Copies text into a host field of `capacity` 16-bit units: at most capacity - 1 units and a
// terminating zero.
inline void CopyText(const RString& text, TChar* out, int32_t capacity = 128)
{
    if (!out || capacity <= 0)
        return;
    RString copy(text);
    const char16_t* units = copy.GetWideText();
    const int32_t n = std::min(copy.GetLength(), capacity - 1);
    if (n > 0 && units)
        std::memcpy(out, units, static_cast<size_t>(n) * sizeof(TChar));
    out[n > 0 ? n : 0] = 0;
}

// The text of a zero-terminated host string, read at most up to `capacity` units.
inline RString TextOf(const TChar* text, int32_t capacity = 0x7FFFFFFF)
{
    if (!text)
        return RString();
    int32_t n = 0;
    while (n < capacity && text[n] != 0)
        ++n;
    return RString(text, n);
}

// Copies an 8-bit text into a fixed host field: cut at the field size, zero-filled.
inline void CopyField(char* out, size_t size, const char* text)
{
    std::memset(out, 0, size);
    std::strncpy(out, text, size - 1);
}

// Runs body (returning R) under the exception guard; any exception answers `failure`.
template <typename R, typename Body>
R Guarded(const char* where, R failure, Body&& body) noexcept
{
    R result = failure;
    if (!RunGuarded(where, [&] { result = body(); }))
        return failure;
    return result;
}

}  // namespace RVST3
