/*
 * Runs one limiter per crossover band with a saturator as the master, and sets the bands'
 * thresholds from the band count and a slope over frequency. CreateParameters hands each band the
 * address of one shared compensation factor. PrepareModulation then recomputes the offsets, that
 * factor and the output gain, and marks the bands for a reset only when one of them moved.
 */
#include "modules/dynamics/RLimiterMBPlugin.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "io/RSettingsKeys.h"
#include "modules/dynamics/RDynamicsModuleParts.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "modules/dynamics/RSaturatorPlugin.h"

namespace {

constexpr double kLog20 = 1.3010299956639813;  // log10 20 Hz
constexpr double kLog20k = 4.301029995663981;  // log10 20 kHz
constexpr double kChangeTolerance = 1e-10;

const char* const kModeNames[3] = {"Manual", "Automatic output gain compensation",
                                   "Automatic threshold compensation"};

}  // namespace

const RKeywordTable<3>& RLimiterMBPlugin::ModeKeywords()
{
    static const RKeywordTable<3> table(kModeNames);
    return table;
}

RLimiterMBPlugin::RLimiterMBPlugin(const RPluginCreationContext* context)
    : RMultiBandPlugin(context, "Limiter", "Dynamics", &RLimiterPlugin::Create)
{
    SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    MasterParameterPrefix = RString("Saturation");
    modulatorCount = 4;
    multiParameterCount = 64;
    MixOptions = kDryWetParameter | kInputGainParameter | kOutputGainParameter;
}

RLimiterMBPlugin::~RLimiterMBPlugin() = default;

RAudioPlugin* RLimiterMBPlugin::Create(const RPluginCreationContext& context)
{
    return new RLimiterMBPlugin(&context);
}

// Counts outside 1..6 take the nearer end of the table: 4 bands give -6.0, 8 bands give -7.2.
double RLimiterMBPlugin::BaseLevel(int32_t bands)
{
    static constexpr double kBase[6] = {0.0, -3.0, -5.0, -6.0, -6.7, -7.2};
    return kBase[std::clamp(bands, 1, 6) - 1];
}

void RLimiterMBPlugin::CreateParameters()
{
    for (int32_t b = 0; b < GetBandInstanceCount(); ++b)
        static_cast<RLimiterPlugin*>(GetBand(b))->BandLevelFactor = &ThresholdCompensation;
    SetMaster(std::unique_ptr<RAudioPlugin>(RSaturatorPlugin::Create(GetCreationContext())));
    RAudioPluginMB::CreateParameters();

    RDynamicsModuleParts::SetupReal(this, Slope, "Slope", "Slope", "", -12.0, 12.0, -3.0);
    Slope.ParameterFlagsA |= RParameterFlags::kFineSteps;
    Slope.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);  // "LimiterSlope" keeps it
}

int32_t RLimiterMBPlugin::Store(const RStorer& storer)
{
    static const RAttributeKey kLimiterMode = RAttributeKey::Literal("LimiterMode");
    const int32_t result = RAudioPluginMB::Store(storer);
    // The fallback of -3.0 repeats the default given to SetupReal in CreateParameters; keep the
    // two equal.
    Slope.StoreValue(storer, RString("LimiterSlope"), -3.0);
    RSettingsKeys::StoreChoice(storer, kLimiterMode, LimiterMode, ModeKeywords(), -1, kModeManual, -1);
    return result;
}

bool RLimiterMBPlugin::TranslateLegacyParameterName(RString& name)
{
    // The new name begins with the MasterParameterPrefix set in the constructor, so the two change
    // together.
    if (!(name == RString("Threshold")))
        return false;
    name = RString("Saturation - Threshold");
    return true;
}

double RLimiterMBPlugin::GetOutputCeiling()
{
    return MasterEnabled && GetMaster() ? GetMaster()->GetOutputCeiling() : -1.0;
}

void RLimiterMBPlugin::PrepareModulation(int32_t samples)
{
    RAudioPluginMB::PrepareModulation(samples);
    // The bands the crossover runs: the base level, the edges and the compensation sum follow them
    // (a band beyond them gets no signal and keeps its last offset).
    const int32_t n = std::min(GetActiveBandCount(), static_cast<int32_t>(SplitParameters.size()) + 1);
    // Leaves the last offsets and factors in place; going on would divide by a level sum of zero.
    if (n <= 0)
        return;
    const double base = BaseLevel(n);
    const double s = Slope.GetAppliedValue();
    bool changed = false;
    double lo = kLog20;
    double levelSum = 0.0;
    for (int32_t b = 0; b < n; ++b) {
        const double hi = b < n - 1 ? std::clamp(SplitParameters[static_cast<size_t>(b)]->GetParameterValue(),
                                                 kLog20, kLog20k)
                                    : kLog20k;
        // The band's centre on the log axis, as a fraction of the three decades from 20 Hz to 20
        // kHz, scales the slope; subtracting a negative slope keeps the lower end of the line at
        // the base level. With two bands split at 200 Hz and slope -3, the centres lie at 1/6 and
        // 2/3, so the offsets are -3 + 3 - 0.5 = -0.5 and -3 + 3 - 2 = -2.
        const double offset = base - std::min(s, 0.0) + s * ((lo + hi) * 0.5 - kLog20) / 3.0;
        auto* band = static_cast<RLimiterPlugin*>(GetBand(b));
        if (std::fabs(band->BandThresholdOffset - offset) >= kChangeTolerance) {
            band->BandThresholdOffset = offset;
            changed = true;
        }
        // Adds the band's effective threshold as a linear level, since decibels cannot be summed
        // directly.
        levelSum +=
            std::exp((band->BandThreshold.GetAppliedValue() + offset) * RDynamicsModuleParts::kDecibel);
        lo = hi;
    }

    // At most one factor leaves 1, and manual mode keeps both there; a level sum of 0.8 gives a
    // factor of 1.25.
    double compensation = 1.0;
    float outputFactor = 1.0f;
    if (LimiterMode == kModeOutputCompensation)
        outputFactor = static_cast<float>(1.0 / levelSum);
    else if (LimiterMode == kModeThresholdCompensation)
        compensation = 1.0 / levelSum;
    // Compared before the assignments below, which overwrite the old factors.
    changed = changed || std::fabs(compensation - ThresholdCompensation) >= kChangeTolerance ||
              std::fabs(static_cast<double>(outputFactor) - OutputGainScale) >= kChangeTolerance;
    ThresholdCompensation = compensation;
    OutputGainScale = outputFactor;
    // Covers the inactive bands too, because every band instance points at the same
    // ThresholdCompensation.
    if (changed)
        for (int32_t b = 0; b < GetBandInstanceCount(); ++b)
            GetBand(b)->SetResetPending();
}
