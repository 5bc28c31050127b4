// Values the host set through SetParameterNormalizedValue around a chunk given to SetChunk: a
// refused chunk keeps them, in the next chunk and the next render; an accepted one replaces them
// with its own, and a value set after it wins.

#include <gtest/gtest.h>

#include "RAAXProduct.h"
#include "product/RProductHostQueries.h"
#include "product/RProductHostValues.h"

using namespace RAAXTest;
using namespace RProductTest;

TEST(RAAXProductStateTest, ARefusedChunkKeepsTheValuesTheHostSetAndAnAcceptedOneReplacesThem)
{
    ExpectHostValuesAroundALoad<RAAXProduct>();
}

TEST(RAAXProductStateTest, QueriesWhileAnotherThreadLoadsOrSetsUpAnswerValuesTheParametersHeld)
{
    ExpectQueriesAnswerHeldValuesWhileTheListIsBusy<RAAXProduct>();
}
