// A state that holds or inflates to far more than any state of the product (a small chunk of
// zlib data that inflates to 64 MB of zeros, whole, as "$" text, as a padded real state or as a
// value slot; a few megabytes of random bytes) is refused through the component's setState and
// the controller's: the host hears the failure, the message says why, and the instance saves
// the same bytes as before.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RVST3Product.h"
#include "product/RProductInflatedStates.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

// The product whose states reach it through its edit controller.
class RVST3ProductThroughController : public RVST3Product {
public:
    bool Load(const std::vector<uint8_t>& state)
    {
        RTestStream stream;
        stream.bytes = state;
        const tresult result = Controller()->setState(&stream);
        if (result != kResultOk) {
            EXPECT_EQ(result, kInternalError);
        }
        return result == kResultOk;
    }
};

}  // namespace

TEST(VST3ProductStateBound, AStateThatInflatesPastAnyStateIsRefusedAndTheInstanceKeepsItsState)
{
    R_REQUIRE_PYTHON("zlib", "base64", "random");
    ExpectInflatedStatesRefused<RVST3Product>();
}

TEST(VST3ProductStateBound, TheControllerRefusesItToo)
{
    R_REQUIRE_PYTHON("zlib", "base64", "random");
    ExpectInflatedStatesRefused<RVST3ProductThroughController>();
}
