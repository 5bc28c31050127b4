#pragma once

// zlib data that inflates to a great deal of nothing, as a crafted state or preset holds it: the
// benchmarks time how soon a bounded read refuses it.

#include <cstdint>
#include <vector>

#include "io/RMemoryStream.h"
#include "io/RZLIBStream.h"

namespace RBench {

// zlib data of `megabytes` MB of zeros (about 1 KB per MB).
inline std::vector<uint8_t> ZlibOfZeros(int32_t megabytes)
{
    RMemoryStream chunk;
    RZLIBStream deflater;
    deflater.Initialize(&chunk, true, 100);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    for (int32_t i = 0; i < megabytes; ++i)
        deflater.Write(zeros.data(), static_cast<int64_t>(zeros.size()));
    deflater.FinishDeflate();
    deflater.Terminate();
    return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.GetSize());
}

}  // namespace RBench
