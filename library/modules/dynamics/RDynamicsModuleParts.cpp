/*
 * Fills in settings and curve requests, feeds meters and stores shapes for the dynamics modules.
 * The compander helpers split one set-up into gain fields and curve: SetupCompanderSettings runs
 * both and builds the curve on the spot, while a caller with a curve hand-over uses the gains and
 * the request separately. The meter feed borrows the channel states' buffers through pointers on
 * the stack. The two store helpers share one pattern: storing creates the element, loading only
 * looks for it, and a missing element leaves the current state alone.
 */
#include "modules/dynamics/RDynamicsModuleParts.h"

#include <algorithm>
#include <cmath>

#include "io/RXmlElement.h"
#include "modules/dynamics/RDynamicsCurve.h"

namespace RDynamicsModuleParts {

const char* const kCurveDomainNames[3] = {"Linear", "Squared", "Logarithmic"};

const RKeywordTable<kFollowerShapeCount>& FollowerShapeKeywords()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // between calls.
    static const RKeywordTable<kFollowerShapeCount> table(kFollowerShapeNames);
    return table;
}

void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, const char* name, const char* id, const char* help,
               double minimum, double maximum, double initial)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, RString(name), RString(id), RString(help));
}

void SetupCompanderGains(RDynamicsSettings& s, double amount, double outputDb, double threshold, double attack,
                         double release, double sampleRate)
{
    s.SetDefaults();
    s.Amount = amount;
    s.InputGain = 1.0;
    // Decibels become a linear factor: 6 dB gives exp(6 x 0.1151) = 1.995, and 0 dB gives 1.
    s.OutputGain = std::exp(outputDb * kDecibel);
    s.OutputScale = 1.0;
    s.AutomaticMakeUp = 0.5;
    s.Invert = false;
    s.CurveDomain = 1;
    s.SecondCurve = false;
    s.SampleRate = sampleRate;
    s.AttackTime = attack;
    s.ReleaseTime = release;
    // Must square the threshold just as CompanderCurveRequest does, so detector and curve compare
    // the same kind of level: 0.5 becomes 0.25 in both.
    s.DetectorThreshold = threshold * threshold;
}

RDynamicsCurveRequest CompanderCurveRequest(double threshold, double ratio, bool extend)
{
    RDynamicsCurveRequest request;
    RDynamicsShapePoint& point = request.Points[0];
    point.Level = threshold * threshold;
    // The tolerance catches a ratio of 20 that picked up rounding on its way here; 19.9 is still
    // an ordinary finite ratio.
    point.Ratio = std::fabs(ratio - 20.0) < 1e-10 ? 1.7e308 : ratio;
    point.Knee = 0.0;
    point.Range = 96.0;
    point.Compressor = true;
    request.Count = 1;
    request.Top = 20.0;
    request.Extend = extend;
    request.CurveDomain = 1;
    request.SecondCurve = false;
    return request;
}

void SetupCompanderSettings(RDynamicsSettings& s, double amount, double outputDb, double threshold, double ratio,
                            double attack, double release, double sampleRate, bool extend)
{
    SetupCompanderGains(s, amount, outputDb, threshold, attack, release, sampleRate);
    const RDynamicsCurveRequest request = CompanderCurveRequest(threshold, ratio, extend);
    // The settings object may still hold the curve of an earlier call, so its points go before the
    // new ones are built.
    s.TransferCurve.DeletePoints();
    BuildDynamicsCurve(request.Points, 1, nullptr, s.TransferCurve, request.Top, extend);
}

void FeedDetectorMeters(RAudioPlugin& plugin, RDynamicsChannelState* states, int32_t used, int32_t channels,
                        int32_t samples, bool parent, bool own, RDynamicsMeterGraph* history)
{
    // Keeps the modulo below from dividing by zero when no channel was used.
    used = std::max(used, 1);
    // The pointer array has kMaxChannels entries, so the count is cut before anything is written
    // to it.
    channels = std::min(channels, RAudioPlugin::kMaxChannels);
    float* curves[RAudioPlugin::kMaxChannels];
    if (parent) {
        // With one used state and two channels, both entries point to state 0, so linked channels
        // show the same level.
        for (int32_t c = 0; c < channels; ++c)
            curves[c] = states[c % used].EnvelopeBuffer.Data();
        plugin.FeedLevelDetector(&plugin, curves, samples, channels);
    }
    if (!own && !history)
        return;
    // The same array is refilled with the gain buffers, so the level feed above has to be finished
    // by now.
    for (int32_t c = 0; c < channels; ++c)
        curves[c] = states[c % used].GainBuffer.Data();
    if (history) {
        RCriticalSection& lock = plugin.GetHostListLock();
        if (lock.Lock(false)) {
            // Both the activity test and the channel count are read under the lock, together with
            // the append they decide about.
            if (history->IsFeedActive())
                history->AppendHistory(curves, samples, std::min(channels, history->GetChannelCount()));
            lock.Unlock();
        }
    }
    if (own)
        plugin.FeedMeters(&plugin, curves, samples, channels);
}

void StoreMeterGraph(const RStorer& storer, RDynamicsMeterGraph& graph)
{
    RXmlElement* element = storer.element;
    RXmlElement* child =
        storer.IsStoring() ? element->GetOrAddSubItem("RDynamicsMeters2") : element->FindSubItem("RDynamicsMeters2");
    if (!child)
        return;
    graph.Store(storer.With(child));
    // Can be judged only after the graph has stored itself, since the element was created empty
    // for it.
    if (storer.IsStoring() && child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
        element->UnlinkSubItem(child, false);
}

void StoreCustomShapes(const RStorer& storer, RDynamicsCore& detector, int32_t attackMode, int32_t releaseMode,
                       bool removeWhenEmpty)
{
    RXmlElement* element = storer.element;
    RXmlElement* shapes =
        storer.IsStoring() ? element->GetOrAddSubItem("CustomShapes") : element->FindSubItem("CustomShapes");
    if (!shapes)
        return;
    const struct
    {
        const char* key;
        int32_t mode;
        REnvelope& envelope;
    } customs[2] = {{"CustomAttackShape", attackMode, detector.AttackShape},
                    {"CustomReleaseShape", releaseMode, detector.ReleaseShape}};
    for (const auto& custom : customs) {
        // Modes below 6 are skipped: attack mode 6 with release mode 3 stores CustomAttackShape
        // and leaves the release shape untouched in both directions.
        if (custom.mode < 6)
            continue;
        RXmlElement* child =
            storer.IsStoring() ? shapes->GetOrAddSubItem(custom.key) : shapes->FindSubItem(custom.key);
        if (child)
            custom.envelope.Store(storer.With(child), true);
    }
    if (removeWhenEmpty && storer.IsStoring() && shapes->GetAttributeCount() == 0 && shapes->GetSubItemCount() == 0)
        element->UnlinkSubItem(shapes, false);
}

}  // namespace RDynamicsModuleParts
