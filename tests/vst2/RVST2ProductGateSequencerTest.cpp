// AETHER's gate sequencer in the product as a VST 2 host bounces it offline with its transport:
// the host's position at the song's start lies, after the latency compensation, before it (and
// hosts report it at an offline render's start before they report real positions), where a
// start inside a bar does not. The gate opens on the same song positions from either, with the
// output's Limiter, whose look-ahead delays what the sequencer outputs, on and off.

#include <gtest/gtest.h>

#include <memory>

#include "RVST2Product.h"
#include "product/RProductGateSequencer.h"

using namespace RVST2Test;
using namespace RProductTest;

TEST(VST2ProductGateSequencer, ItOpensOnTheSameSongPositionsFromTheSongsStartAndFromInsideABar)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    ExpectTheGateOnTheSongFromEveryStart<RVST2Product>([] { return std::make_unique<RVST2Product>(); },
                                                       kProductBlock);
}
