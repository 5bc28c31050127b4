#pragma once

// Runs a numpy/scipy script as an oracle: the script reads float64 values from standard input
// (numpy.frombuffer(sys.stdin.buffer.read())) and writes float64 values to standard output.

#include "support/RTestTools.h"

#include <cstring>
#include <string>
#include <vector>

namespace RTest {

inline std::vector<double> RunNumpyOracle(const std::string& script, const std::vector<double>& input,
                                          const std::vector<std::string>& arguments = {})
{
    std::string bytes(input.size() * sizeof(double), '\0');
    if (!input.empty())
        std::memcpy(bytes.data(), input.data(), bytes.size());
    const std::string prologue =
        "import sys, numpy as np\n"
        "data = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float64)\n"
        "args = sys.argv[1:]\n"
        "def emit(a):\n"
        "    sys.stdout.buffer.write(np.ascontiguousarray(a, dtype=np.float64).tobytes())\n";
    const RToolResult result = RunPython(prologue + script, arguments, bytes);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<double> output(result.output.size() / sizeof(double));
    if (!output.empty())
        std::memcpy(output.data(), result.output.data(), output.size() * sizeof(double));
    return output;
}

}  // namespace RTest
