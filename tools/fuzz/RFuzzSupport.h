#pragma once

// Shared pieces of the libFuzzer targets. A loader may refuse any input with an RException; every
// other exception, crash, sanitizer report, timeout or oversized allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "io/RStream.h"

// Runs `body` and swallows the RException a refused input raises.
template <typename Body>
void RunRefusable(Body&& body)
{
    try
    {
        body();
    }
    catch (const RException&)
    {
    }
}

// Reads the stream to its end, as a consumer of the loaded data would.
inline int64_t DrainStream(RStream& stream)
{
    uint8_t piece[4096];
    int64_t total = 0;
    for (;;)
    {
        const int64_t got = stream.Read(piece, sizeof(piece));
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// A broken invariant that the sanitizers cannot see: report and abort so libFuzzer keeps the input.
[[noreturn]] inline void FuzzFail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
