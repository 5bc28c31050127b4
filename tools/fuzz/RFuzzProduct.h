#pragma once

// Shared pieces of the targets that run the product or its modules: a private system root, the
// product's module, and one block of audio through a plug-in.

#include <cmath>
#include <cstdlib>
#include <vector>

#include "RFuzzSupport.h"
#include "instance/RProductModule.h"

// Data folders below a temporary root, never the user's; the product's module factory. Once per
// process (from LLVMFuzzerInitialize or the first input).
inline void StartFuzzProduct()
{
    static const bool started = [] {
        char root[] = "/tmp/cadmira-fuzz-XXXXXX";
        if (::mkdtemp(root))
            ::setenv("CADMIRA_SYSTEM_ROOT", root, 1);
        InstallProductModuleFactory();
        return true;
    }();
    (void)started;
}

// The host rate of the bindings' targets: low, so that a state that switches oversampling on
// sets the product up in a fraction of the input's time limit even under the sanitizers.
inline constexpr double kFuzzHostRate = 12000.0;

// Stereo blocks with a tone in and room for the outputs.
struct RFuzzBlock
{
    static constexpr int32_t kFrames = 256;
    std::vector<float> channels[4];
    float* inputs[4] = {};
    float* outputs[4] = {};

    RFuzzBlock()
    {
        for (int32_t c = 0; c < 4; ++c)
            channels[c].assign(kFrames, 0.0f);
        for (int32_t i = 0; i < kFrames; ++i)
            channels[0][static_cast<size_t>(i)] = channels[1][static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * i);
        inputs[0] = channels[0].data();
        inputs[1] = channels[1].data();
        outputs[0] = channels[2].data();
        outputs[1] = channels[3].data();
    }

    // The plug-in core's output check holds: every output sample is a number.
    void CheckOutputs() const
    {
        for (int32_t c = 2; c < 4; ++c)
            for (float v : channels[c])
                if (!std::isfinite(v))
                    FuzzFail("an output sample is not finite");
    }
};
