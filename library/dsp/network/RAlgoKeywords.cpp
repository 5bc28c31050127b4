// The keyword table of the algorithm network. A node class becomes usable in algorithm texts by
// one row here (long form, short form or null, class); the parser tests the rows in this order.

#include "dsp/network/RAlgoAllpass.h"
#include "dsp/network/RAlgoChannelNodes.h"
#include "dsp/network/RAlgoCircularComb.h"
#include "dsp/network/RAlgoComb.h"
#include "dsp/network/RAlgoContainers.h"
#include "dsp/network/RAlgoConvoNoise.h"
#include "dsp/network/RAlgoCrossover.h"
#include "dsp/network/RAlgoFDN.h"
#include "dsp/network/RAlgoFDN4.h"
#include "dsp/network/RAlgoFilters.h"
#include "dsp/network/RAlgoLevel.h"
#include "dsp/network/RAlgoLevelShaping.h"
#include "dsp/network/RAlgoPitch.h"
#include "dsp/network/RAlgoReverbBlock.h"
#include "dsp/network/RAlgoSerialTapFeedback.h"
#include "dsp/network/RAlgoSpectral.h"
#include "dsp/network/RAlgoTransient.h"
#include "dsp/network/RAlgoVibrato.h"
#include "dsp/network/RAlgorithmParser.h"

namespace {
// Gives each node class a creator with the same signature, so that one table column can hold them
// all. The class must be constructible without arguments, which is what small variants such as
// RAlgoFilterL or RAlgoFDN4D provide: they pass fixed flags to a base class whose constructor
// takes them.
template <class Node>
std::unique_ptr<RAlgoNode> Create()
{
    // The pointer converts to one to the base class, and the caller owns the node; deleting it
    // that way relies on the virtual destructor of RAlgoNode.
    return std::make_unique<Node>();
}

// The long and short forms share one set of names, and each may occur only once in both columns
// together: with rows tested in order, the later of two equal names would never be reached. When
// adding a row, check it against the short forms too, since brief ones such as "x", "st" or
// "cross" are already taken. Both forms of a row create the same class, so they cannot differ in
// behaviour.
const RAlgoKeyword kKeywords[] = {
    {"serial", "s", &Create<RAlgoSerial>},
    {"parallel", "p", &Create<RAlgoParallel>},
    {"parallelw", "pw", &Create<RAlgoParallelW>},
    {"bypass", "b", &Create<RAlgoBypass>},
    {"serialtap", "st", &Create<RAlgoSerialTap>},
    {"serialtapw", "stw", &Create<RAlgoSerialTapW>},
    {"serialtapfb", "stfb", &Create<RAlgoSerialTapFeedback>},
    {"level", "l", &Create<RAlgoLevel>},
    {"levelc", "lc", &Create<RAlgoLevelC>},
    {"comb", "c", &Create<RAlgoComb>},
    {"combb", "cb", &Create<RAlgoCombB>},
    {"xcomba", "x", &Create<RAlgoXCombA>},
    {"xcombb", "xb", &Create<RAlgoXCombB>},
    {"combn", "cn", &Create<RAlgoCombN>},
    {"combnb", "cnb", &Create<RAlgoCombNB>},
    {"xcombn", "xn", &Create<RAlgoXCombN>},
    {"xcombnb", "xnb", &Create<RAlgoXCombNB>},
    {"combni", "cni", &Create<RAlgoCombNI>},
    {"xcombni", "xni", &Create<RAlgoXCombNI>},
    {"allpass", "a", &Create<RAlgoAllpass>},
    {"allpassn", "an", &Create<RAlgoAllpassN>},
    {"delay", "d", &Create<RAlgoDelay>},
    {"vibrato", "v", &Create<RAlgoVibrato>},
    {"pitch", nullptr, &Create<RAlgoPitch>},
    {"freqshift", nullptr, &Create<RAlgoFreqShift>},
    {"convonoise", nullptr, &Create<RAlgoConvoNoise>},
    {"spectral", nullptr, &Create<RAlgoSpectral>},
    {"circularcomb", "cc", &Create<RAlgoCircularComb>},
    {"xcircularcomb", "xc", &Create<RAlgoXCircularComb>},
    {"circularallpass", "ca", &Create<RAlgoCircularAllpass>},
    {"fdn4", nullptr, &Create<RAlgoFDN4>},
    {"fdn4d", nullptr, &Create<RAlgoFDN4D>},
    {"xfdn4", nullptr, &Create<RAlgoXFDN4>},
    {"xfdn4d", nullptr, &Create<RAlgoXFDN4D>},
    {"reverb", "r", &Create<RAlgoReverb>},
    {"reverbd", "rd", &Create<RAlgoReverbD>},
    {"reverbp", "rp", &Create<RAlgoReverbP>},
    {"reverbpd", "rpd", &Create<RAlgoReverbPD>},
    {"fdn", nullptr, &Create<RAlgoFDN>},
    {"xfdn", nullptr, &Create<RAlgoXFDN>},
    {"filter", "f", &Create<RAlgoFilter>},
    {"filterl", "fl", &Create<RAlgoFilterL>},
    {"filterh", "fh", &Create<RAlgoFilterH>},
    {"filtera", "fa", &Create<RAlgoFilterA>},
    {"filteramod", "fam", &Create<RAlgoFilterAMod>},
    {"swap", nullptr, &Create<RAlgoSwap>},
    {"mono", nullptr, &Create<RAlgoMono>},
    {"lrtoms", nullptr, &Create<RAlgoLRToMS>},
    {"mstolr", nullptr, &Create<RAlgoMSToLR>},
    {"widening", nullptr, &Create<RAlgoWidening>},
    {"mul", nullptr, &Create<RAlgoMul>},
    {"noise", nullptr, &Create<RAlgoNoise>},
    {"saturation", "sat", &Create<RAlgoSaturation>},
    {"tremolo", nullptr, &Create<RAlgoTremolo>},
    {"autopan", nullptr, &Create<RAlgoAutopan>},
    {"transient", nullptr, &Create<RAlgoTransient>},
    {"crossover", "cross", &Create<RAlgoCrossover>},
    {"crossoverlp", "crosslp", &Create<RAlgoCrossoverLP>},
};
}  // namespace

// Defined beside the table because the table is local to this source and cannot be named
// elsewhere. The rows live as long as the program, so the caller may keep the pointer and must not
// free it.
const RAlgoKeyword* RAlgorithmParser::GetKeywords(int32_t& keywordCount)
{
    // Counted from the array itself, so a new row needs no other change here. The returned pointer
    // carries no size and the table has no end marker, so callers must stop at this count.
    keywordCount = static_cast<int32_t>(std::size(kKeywords));
    return kKeywords;
}
