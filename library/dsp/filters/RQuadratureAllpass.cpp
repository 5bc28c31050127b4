#include "dsp/filters/RQuadratureAllpass.h"

#include "dsp/filters/RBiquad.h"

void SetupQuadratureAllpasses(RBiquad sections[8])
{
    struct Corner
    {
        double frequency;
        double q;
    };
    // Index = section; even sections belong to the first chain, odd ones to the second.
    static const Corner kCorners[8] = {
        {11629.519168, 0.089854}, {14284.124297, 0.186869}, {13678.52373, 0.282245}, {16529.744963, 0.106929},
        {10391.091572, 0.365443}, {15265.468762, 0.432385}, {72.411621, 0.289566},   {222.787805, 0.342432},
    };
    for (int i = 0; i < 8; ++i)
        RBiquad::Setup(sections[i], kBiquadAllPass, 0.0, kCorners[i].frequency, 44100.0, kCorners[i].q);
}
