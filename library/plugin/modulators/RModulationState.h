#pragma once

// The modulation state of one real parameter: up to four rows of up to four entries, each entry
// following one modulation source of the plug-in; the rows are summed, optionally bent by an
// output curve, scaled by "Depth", roughened by per-voice "Analog drift" and added to the
// parameter's value in its domain (plain, or "Linear frequency" on 20 Hz..20 kHz) with wrapping
// (Circular) or clamping.
//
// Created on first use by RParameter::CreateModulationState and owned by the parameter. Its 18
// parameters (the 16 entry amounts, Depth, Analog drift) are registered with the owner plug-in
// but stored by the state itself, in the parameter's "MOD" element.
// Threads: loading, storing and curve edits run on the user-interface thread; the evaluation
// (GetModulationAmount, ApplyModulation, RenderModulation, ApplyToBuffer) runs on the audio
// thread, allocates nothing once the voice is set up and takes curve locks only by try-lock (a
// busy curve passes its input through for that block).

#include <cstdint>
#include <memory>

#include "core/RLock.h"
#include "dsp/envelope/RCurveSegment.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterBipolar.h"

class RAudioPlugin;
class RModulationSourceList;
class RModulationVoice;
class RParameter;
struct RPluginCreationContext;

class RModulationState;

// The value kind of Depth: "{0.2}% , max {1}", the depth in percent and the target's own text at
// its position moved by the depth (wrapped when Circular, else clamped). A typed depth in percent
// is read as the position number x 0.005 + 0.5 (50 gives depth 0.5).
class RModulationDepthValue : public RDoubleValue
{
public:
    RString FormatValue() const override { return FormatNormalized(GetNormalized()); }
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override { return SetNormalized(ParseNormalized(text)); }
    double ParseNormalized(const RString& text) const override { return text.ToDouble() * 0.005 + 0.5; }

    RParameter* target = nullptr;
    const RModulationState* state = nullptr;
};

// One source of a row.
class RModulationEntry
{
public:
    // Operations by which entries 1..3 join their row's value.
    enum Operation : int32_t { kMul = 0, kAdd = 1, kSub = 2, kMax = 3, kMin = 4 };

    RModulationEntry();

    // Inversion, then the entry curve when the transformation is on (audio thread; try-lock).
    double Transform(double v);
    // The per-sample form; dst may be src.
    void TransformBuffer(float* dst, const float* src, int32_t count);
    // Empties the entry: no source, no inversion, "Mul", amount 1 (clamped), no curve.
    void Reset();
    // Gives the entry its curve (Y range -1..1, the line (0, 0) to (1, 1)) when it has none.
    void CreateTransformation();

    int32_t sourceIndex = -1;
    bool invert = false;
    int32_t operation = kMul;
    RRealParameterT<RSquareLawPercentValue> amount;
    bool transformationEnabled = false;
    RCriticalSection lock;  // guards the flag, the curve and its evaluated form
    std::unique_ptr<REnvelope> curve;
    std::unique_ptr<RCurveSegments> segments;
};

class RModulationState
{
public:
    static constexpr int32_t kRowCount = 4;
    static constexpr int32_t kEntriesPerRow = 4;
    enum Domain : int32_t { kDomainOff = 0, kDomainLinearFrequency = 1 };

    // The parameters take the target's current name as their prefix.
    RModulationState(RPluginCreationContext* context, RParameter* target, RAudioPlugin* owner);
    RModulationState(const RModulationState&) = delete;
    RModulationState& operator=(const RModulationState&) = delete;
    virtual ~RModulationState();

    // The plug-in's sources. Until one is given (or for an index outside it) an entry has no
    // source, and a row in use without one yields no modulation.
    void SetSourceList(RModulationSourceList* list) { sources = list; }
    RModulationSourceList* GetSourceList() const { return sources; }

    // Appends Depth, Analog drift and the 16 amounts to the plug-in's host names.
    void AddParameterNames(RAudioPlugin* plugin, const RString& prefix);
    // Analog drift's default and value become x (the value clamped to 0..1).
    void SetDriftDefault(double x);

    bool IsDriftActive() const;
    // Enabled and (a row in use or drift active): the owner evaluates or renders the state.
    bool IsModulationActive() const { return enabled && (rowCount > 0 || IsDriftActive()); }
    // No drift, and every entry in use follows a block-constant or switched-off source.
    bool IsStaticForBlock(RModulationVoice& voice, int32_t count) const;

    // The scalar amount of the block.
    double GetModulationAmount(RModulationVoice& voice, int32_t count);
    // `normalized` with the block's modulation applied, 0..1.
    double ApplyModulation(double normalized, RModulationVoice& voice, int32_t count);
    // The amount of every sample of the block.
    void RenderModulation(RModulationVoice& voice, float* out, int32_t count);
    // Adds the per-sample modulation to control positions in the domain, then wraps or clamps.
    void ApplyToBuffer(RModulationVoice& voice, float* positions, int32_t count);
    void ApplyModulationToBuffer(RModulationVoice& voice, double* positions, int32_t count);

    // Stores or loads the state in the storer's element; an initial state writes nothing.
    virtual void Store(const RStorer& storer);

    RModulationEntry& GetEntry(int32_t row, int32_t index) { return entries[row * kEntriesPerRow + index]; }
    RRealParameterT<RModulationDepthValue>& GetDepthParameter() { return depth; }
    RRealParameterPlain& GetDriftParameter() { return drift; }
    REnvelope& GetOutputCurve() { return outputCurve; }
    RParameter* GetParameter() const { return target; }
    RAudioPlugin* GetOwner() const { return owner; }
    RPluginCreationContext* GetContext() const { return context; }

    bool enabled = true;
    bool reserved = false;
    bool circular = false;
    int32_t rowCount = 0;
    int32_t entryCounts[kRowCount] = {0, 0, 0, 0};
    bool upAndDown[kRowCount] = {false, false, false, false};
    bool transformationEnabled = false;
    int32_t domain = kDomainOff;

private:
    // The row sum through the output curve (the sum itself when the curve is busy).
    double MapThroughOutputCurve(double sum);
    // Adds the smooth per-voice drift to the amounts.
    void AddDrift(RModulationVoice& voice, float* out, int32_t count);
    // Renders row r into dst; false when the whole block has no modulation.
    bool RenderRow(RModulationVoice& voice, int32_t row, float* dst, float* scratch, int32_t count,
                   bool& skipped);
    template <typename T>
    void ApplyAmounts(RModulationVoice& voice, T* positions, int32_t count);

    RPluginCreationContext* context;
    RParameter* target;
    RAudioPlugin* owner;
    RModulationSourceList* sources = nullptr;
    RModulationEntry entries[kRowCount * kEntriesPerRow];
    RRealParameterT<RModulationDepthValue> depth;
    RRealParameterPlain drift;
    RCriticalSection lock;  // guards the output curve and its evaluated form
    REnvelope outputCurve;
    RCurveSegments outputSegments;
};

// Modulated values of a real parameter with a state. Audio thread. The ramp start (last block's
// value) and the applied value are the block's start and end; each call moves the ramp start on.
// The block's value: the applied value, modulated when the state is active.
double GetModulatedValue(RRealParameter& parameter, RModulationVoice& voice, int32_t count);
// The block's values, per sample, in the parameter's units. `ramp` is the block's ramp flag: while
// the state modulates, a cleared flag holds the block at its start value (the last block's) as a
// constant that only the modulation moves; without modulation a moving value always ramps.
void RenderModulatedRamp(RRealParameter& parameter, RModulationVoice& voice, int32_t count, float* out,
                         bool ramp = true);
// The block's values of a parameter with a logarithmic range (minimum > 0), per sample: the
// ramp runs on the logarithm of the value, modulation applies to the normalized logarithm. `ramp`
// as for RenderModulatedRamp.
void RenderLogRamp(RRealParameter& parameter, RModulationVoice& voice, int32_t count, double* out,
                   bool ramp = true);
