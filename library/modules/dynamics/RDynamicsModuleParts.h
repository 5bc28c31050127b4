#pragma once

// Pieces the dynamics family's modules (dynamics, limiter) share: the dB factor, the choice
// names of the curve domain and the follower shapes, real-parameter set-up, the meter feeds of a
// block and the store of the detector's custom attack and release shapes.

#include <cstdint>

#include "core/RKeywordTable.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "modules/dynamics/RDynamicsCurveHandover.h"
#include "modules/dynamics/RDynamicsMeterGraph.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameter.h"

namespace RDynamicsModuleParts {

inline constexpr double kDecibel = 0.11512925464970228;  // ln 10 / 20: exp(dB x k) = 10^(dB / 20)

// "Linear", "Squared", "Logarithmic": the detector's curve domains.
extern const char* const kCurveDomainNames[3];

// The follower shape names "Slowest" .. "Custom (logarithmic)", looked up without regard to case.
const RKeywordTable<kFollowerShapeCount>& FollowerShapeKeywords();

// The compander's compressor, shared by the saturator and the amp's stages: detector and curve
// on squared levels, one compressor point at threshold² with `ratio` (20 and within 1e-10 of it
// is infinite), no knee, half automatic make-up, output gain 10^(outputDb / 20). `extend`
// continues the curve's last segment above its 20 dB top. Rebuilds the settings' curve.
void SetupCompanderSettings(RDynamicsSettings& settings, double amount, double outputDb, double threshold,
                            double ratio, double attack, double release, double sampleRate, bool extend);
// The same without the curve: the detector and gain fields only. Allocates nothing.
void SetupCompanderGains(RDynamicsSettings& settings, double amount, double outputDb, double threshold,
                         double attack, double release, double sampleRate);
// The compander's curve as a request for an RDynamicsCurveHandover.
RDynamicsCurveRequest CompanderCurveRequest(double threshold, double ratio, bool extend);

// Range and default (also the current value), then the registration.
void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, const char* name, const char* id, const char* help,
               double minimum, double maximum, double initial);

// After a processed block: channel c reads state c mod `used`. The level buffers go to the
// parent's level feed when `parent`; the gain buffers to `history` when it is given, its feed is
// active and the plug-in's state lock is free (tried without waiting; busy skips the block), then
// to the plug-in's own meters when `own`. Audio thread: the pointer arrays live on the stack.
void FeedDetectorMeters(RAudioPlugin& plugin, RDynamicsChannelState* states, int32_t used, int32_t channels,
                        int32_t samples, bool parent, bool own, RDynamicsMeterGraph* history = nullptr);

// "RDynamicsMeters2" holding the meter graph; a saved element that ends up empty is removed.
void StoreMeterGraph(const RStorer& storer, RDynamicsMeterGraph& graph);

// "CustomShapes" with "CustomAttackShape" and "CustomReleaseShape" for the modes that use them
// (6 and 7). A saved "CustomShapes" that ends up empty is removed when `removeWhenEmpty`.
void StoreCustomShapes(const RStorer& storer, RDynamicsCore& detector, int32_t attackMode, int32_t releaseMode,
                       bool removeWhenEmpty);

}  // namespace RDynamicsModuleParts
