#pragma once

// Runs a numpy/scipy script as an oracle for the filter tests: the script finds the float64
// values sent to it in `data` and sends float64 values back with emit(array).

#include <cstring>
#include <string>
#include <vector>

#include "support/RTestTools.h"

namespace RTest
{
inline std::vector<double> RunFilterOracle(const std::string& script, const std::vector<double>& input)
{
    std::string bytes(input.size() * sizeof(double), '\0');
    if (!input.empty())
        std::memcpy(bytes.data(), input.data(), bytes.size());
    const std::string prologue = "import sys, numpy as np\n"
                                 "data = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float64)\n"
                                 "def emit(a):\n"
                                 "    sys.stdout.buffer.write(np.ascontiguousarray(a, dtype=np.float64).tobytes())\n";
    const RToolResult result = RunPython(prologue + script, {}, bytes);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<double> output(result.output.size() / sizeof(double));
    if (!output.empty())
        std::memcpy(output.data(), result.output.data(), output.size() * sizeof(double));
    return output;
}
} // namespace RTest
