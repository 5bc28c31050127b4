#include "modules/reverb/RLateReverbGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "dsp/network/RAlgorithmParser.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "plugin/links/RExpression.h"

namespace {

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;

// Equal over the whole length, letters compared without regard to case.
bool SameTextNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// Every "$k" replaced by the value in fixed notation with four decimals; the search goes on
// behind each inserted text.
void ReplacePlaceholder(RString& text, const char* placeholder, double value)
{
    const RString number = RString::FromDouble(value, 4);
    int32_t position = 0;
    for (;;)
    {
        const int32_t at = text.Find(RString::Literal(placeholder), position);
        if (at < 0)
            return;
        text.Replace(at, 2, number);
        position = at + number.GetLength();
    }
}

}  // namespace

// The network's request counts, asked for by the design of channel 0.
class RLateReverbGenerator::NetworkCounts : public RReverbPatternOwner
{
public:
    NetworkCounts(RAlgoNode& node, const RAlgoSettings& settings) : node(node), settings(settings) {}

    void GetPatternCounts(int32_t& gainCountA, int32_t& gainCountB, int32_t& delayCount) override
    {
        int32_t counts[3] = {0, 0, 0};
        node.Setup(settings, counts);
        gainCountA = counts[0];
        gainCountB = counts[1];
        delayCount = counts[2];
    }

private:
    RAlgoNode& node;
    const RAlgoSettings& settings;
};

RLateReverbGenerator::RLateReverbGenerator() = default;

RLateReverbGenerator::~RLateReverbGenerator()
{
    delete pendingMessage.exchange(nullptr);
}

void RLateReverbGenerator::Setup(RBriskReverbPlugin& module, uint64_t& seed)
{
    const int32_t channels = std::max(module.effectiveChannelCount, std::max(module.channelCount, 0));
    ModulationLines.Setup(channels, module.MaxModulationDepth);
    seed = RRandom48::Step(seed);
    const uint32_t h = static_cast<uint32_t>(seed >> 16);
    ModulationLines.phase = h * (1.0 / 4294967296.0);
    HighPassStates.assign(static_cast<size_t>(channels), BiquadState{});
    LowPassStates.assign(static_cast<size_t>(channels), BiquadState{});
    PredelayLines = std::vector<RVariableDelayLine>(static_cast<size_t>(channels));
    // New records: every channel is designed again.
    designs.clear();
    for (int32_t c = 0; c < channels; ++c)
        designs.push_back(std::make_unique<RReverbPattern>());

    const bool wasActive = Active;
    bool rebuilt = false;
    if (!Reevaluate(module, rebuilt))
        return;
    if (wasActive == Active && !rebuilt)
        network->Reset();
    DesignLateChannels(module, SeedL.GetValue().GetValue(), true);
}

bool RLateReverbGenerator::Reevaluate(RBriskReverbPlugin& module, bool& rebuilt)
{
    Active = Late.GetState();
    if (!Active)
        return false;
    rebuilt = BuildLateAlgorithm(module);
    if (!network)
        Active = false;
    return Active;
}

void RLateReverbGenerator::Reset(RBriskReverbPlugin& module)
{
    const bool wasActive = Active;
    preparedCount = 0;
    bool rebuilt = false;
    if (Reevaluate(module, rebuilt))
        DesignLateChannels(module, SeedL.GetValue().GetValue(), wasActive != Active || rebuilt);
}

bool RLateReverbGenerator::BuildLateAlgorithm(RBriskReverbPlugin& module)
{
    // The text is written by the user-interface thread: read it under its lock, never waiting.
    RCriticalSection& lock = AlgorithmL.GetLock();
    if (!lock.Lock(false))
    {
        module.SetResetPending();
        return false;
    }
    const RString& text = AlgorithmL.GetTextLocked();
    const int32_t complexity = ComplexityL.GetValue().GetValue();
    const int32_t panic = PanicL.GetValue().GetValue();
    const double params[3] = {Param1L.GetParameterValue(), Param2L.GetParameterValue(), Param3L.GetParameterValue()};
    bool changed = !built || !SameTextNoCase(text, builtText) || complexity != builtComplexity;
    for (int32_t i = 0; i < 3; ++i)
        changed = changed || !(std::fabs(params[i] - builtParams[i]) < 1e-10);
    if (!changed)
    {
        lock.Unlock();
        if (panic == builtPanic)
            return false;
        builtPanic = panic;
        if (network)
            network->Reset();
        return true;
    }
    builtText = text;
    builtText.MakeWritable();  // a copy of its own: the parameter's text may change meanwhile
    lock.Unlock();

    // The new values are kept before the build: a text that fails is not built again until one
    // of them changes.
    built = true;
    builtComplexity = complexity;
    builtPanic = panic;
    std::copy(params, params + 3, builtParams);
    network.reset();

    RString source = builtText;
    ReplacePlaceholder(source, "$1", params[0]);
    ReplacePlaceholder(source, "$2", params[1]);
    ReplacePlaceholder(source, "$3", params[2]);

    // Brace groups: the expression's value with four decimals. An evaluator error or a value
    // that is no number ends the build like a parser error, with a message.
    int32_t position = 0;
    for (;;)
    {
        const int32_t open = source.FindChar(u'{', position);
        if (open < 0)
            break;
        const int32_t close = source.FindChar(u'}', open + 1);
        const RString expression = close < 0 ? RString() : source.Mid(open + 1, close - open - 1);
        double value = 0.0;
        try
        {
            RExpressionVariables variables;
            value = ParseExpression(expression, variables)->Evaluate(variables);
        }
        catch (const RException& error)
        {
            module.StatusChanged.store(true);
            PublishMessage(error.GetMessage());
            return false;
        }
        if (!std::isfinite(value))
        {
            RString message = RString::Literal("Expression '");
            message.Append(expression);
            message.Append(RString::Literal("' has no value."));
            module.StatusChanged.store(true);
            PublishMessage(message);
            return false;
        }
        source.Replace(open, close < 0 ? source.GetLength() - open : close - open + 1, RString::FromDouble(value, 4));
        position = open;
    }

    module.StatusChanged.store(true);
    PublishMessage(RString());
    try
    {
        network = RAlgorithmParser::CreateTree(source, complexity);
    }
    catch (const RException& error)
    {
        PublishMessage(error.GetMessage());
        return false;
    }
    return true;
}

RReverbPatternSettings RLateReverbGenerator::GetDesignSettings(const RBriskReverbPlugin& module, int32_t seed) const
{
    RReverbPatternSettings s;
    s.regenerate = UnrelatedL.GetState();
    s.seedPerInstance = UnrelatedSeedL.GetState();
    s.fixedLengths = false;
    s.mode = ComplexityL.GetValue().GetValue();
    s.decayTime = LengthL.GetParameterValue();
    s.sampleRate = module.internalSampleRate;
    s.instanceCount = std::max(module.effectiveChannelCount, 0);
    s.size = SizeL.GetParameterValue();
    s.seed = seed;
    // The focus values are handed over negated: the design raises 2 to them.
    s.delayShape = -FocusDelayL.GetParameterValue();
    s.gainShapeA = -FocusInL.GetParameterValue();
    s.gainShapeB = -FocusOutL.GetParameterValue();
    s.delaySpread = WidthDelayL.GetParameterValue();
    s.gainBlendA = WidthInL.GetParameterValue();
    s.gainBlendB = WidthOutL.GetParameterValue();
    s.primeLow = DelayMinL.GetParameterValue();
    s.primeHigh = DelayMaxL.GetParameterValue();
    s.delayOrder = OrderDelayL.GetIndex();
    s.gainOrderA = OrderInL.GetIndex();
    s.gainOrderB = OrderOutL.GetIndex();
    const bool low = DampLowEnabledL.GetState();
    const bool high = DampHighEnabledL.GetState();
    s.reverbFlags[0] = low;
    s.reverbFlags[1] = high;
    s.reverbValues[0] = low ? DampLowFL.GetParameterValue() : 0.0;
    s.reverbValues[1] = high ? DampHighFL.GetParameterValue() : 0.0;
    s.reverbValues[2] = low ? DampLowQL.GetParameterValue() : 0.0;
    s.reverbValues[3] = high ? DampHighQL.GetParameterValue() : 0.0;
    s.reverbValues[4] = low ? DampLowL.GetParameterValue() : 0.0;
    s.reverbValues[5] = high ? DampHighL.GetParameterValue() : 0.0;
    s.reverbIntegers[0] = low ? DampLowSparseL.GetValue().GetValue() : 1;
    s.reverbIntegers[1] = high ? DampHighSparseL.GetValue().GetValue() : 1;
    s.reverbValue = PitchShiftL.GetParameterValue();
    return s;
}

RAlgoSettings RLateReverbGenerator::GetNetworkSettings(const RBriskReverbPlugin& module) const
{
    RAlgoSettings s;
    s.unitCount = ComplexityL.GetValue().GetValue();
    s.sampleRate = module.internalSampleRate;
    s.channelCount = std::max(module.effectiveChannelCount, 1);
    s.fixedRate = false;
    s.lowShelfOn = DampLowEnabledL.GetState();
    s.highShelfOn = DampHighEnabledL.GetState();
    s.lowShelfFrequency = DampLowFL.GetParameterValue();
    s.highShelfFrequency = DampHighFL.GetParameterValue();
    s.lowShelfQ = DampLowQL.GetParameterValue();
    s.highShelfQ = DampHighQL.GetParameterValue();
    s.lowShelfGain = DampLowL.GetParameterValue();
    s.highShelfGain = DampHighL.GetParameterValue();
    s.lowLineInterval = std::max(DampLowSparseL.GetValue().GetValue(), 1);
    s.highLineInterval = std::max(DampHighSparseL.GetValue().GetValue(), 1);
    s.decayTime = LengthL.GetParameterValue();
    s.pitchShift = PitchShiftL.GetParameterValue();
    return s;
}

void RLateReverbGenerator::DesignLateChannels(RBriskReverbPlugin& module, int32_t seed, bool force)
{
    preparedCount = 0;
    if (!network)
        return;
    const int32_t channels = std::max(module.effectiveChannelCount, 0);
    if (static_cast<int32_t>(designs.size()) != channels)
    {
        designs.resize(static_cast<size_t>(channels));
        for (auto& design : designs)
            if (!design)
                design = std::make_unique<RReverbPattern>();
    }
    const RReverbPatternSettings settings = GetDesignSettings(module, seed);
    const RAlgoSettings networkSettings = GetNetworkSettings(module);
    NetworkCounts counts(*network, networkSettings);
    for (int32_t c = 0; c < channels; ++c)
    {
        RReverbPattern& design = *designs[static_cast<size_t>(c)];
        const bool changed =
            design.Build(c == 0 ? &counts : nullptr, settings, c, c == 0 ? nullptr : designs[static_cast<size_t>(c - 1)].get());
        if (!changed && !force)
            continue;
        RAlgoContext context;
        context.settings = networkSettings;
        context.UsePattern(design);
        context.randomState = static_cast<uint64_t>(design.storedSeed) & kMask48;
        network->Prepare(c, context);
        ++preparedCount;
    }
}

void RLateReverbGenerator::Process(RBriskReverbPlugin& module, float* const* input, float** output,
                                   float** mixScratch, double* phases, int32_t count)
{
    const int32_t channels = std::min(module.effectiveChannelCount, static_cast<int32_t>(HighPassStates.size()));
    if (ModulationL.GetState() &&
        module.ModulateGeneratorInput(ModulationLines, ModulationDepthL, ModulationRateL, input, mixScratch, phases,
                                      count))
        input = mixScratch;

    if (!network)
    {
        for (int32_t c = 0; c < channels; ++c)
            std::memset(output[c], 0, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    if (network->IsJoint())
        network->Process(input, output, count, channels);
    else
        for (int32_t c = 0; c < channels; ++c)
            network->ProcessChannel(c, input[c], output[c], count);
    for (int32_t c = 0; c < channels; ++c)
        VectorClamp(output[c], output[c], count, -100.0f, 100.0f);

    module.ProcessGeneratorOutput(PanoramaL, WideningL, InvertL, output, count);
    module.ProcessGeneratorTail(PredelayL, PredelayLines, HPL, HPLF, HPLQ, HighPassStates.data(), LPL, LPLF, LPLQ,
                                LowPassStates.data(), output, count);
}

void RLateReverbGenerator::PublishMessage(const RString& message)
{
    auto* fresh = new RString(message);
    fresh->MakeWritable();
    delete pendingMessage.exchange(fresh, std::memory_order_acq_rel);
}

RString RLateReverbGenerator::GetDesignerMessage()
{
    if (RString* taken = pendingMessage.exchange(nullptr, std::memory_order_acq_rel))
    {
        shownMessage = *taken;
        delete taken;
    }
    return shownMessage;
}
