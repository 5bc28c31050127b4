#pragma once

// RADSR: the framework's ADSR envelope. Delay, attack, hold, decay, sustain and release with a
// hold level, a curvature per stage, corner smoothing, a tremolo that dips the envelope with a
// generator shape, tempo snapping of the stage times and of the tremolo rate, and a custom-shape
// mode in which two drawn curves replace the stages.
//
// The settings exist twice: Settings (what the store, presets and the owner's parameters write)
// and ActiveSettings (what the curve is built from). Update builds the curve (Shape) and its
// evaluated form into Template; a voice (RADSRState, held by the owner) takes a copy of Template
// at each NoteOn and is moved along it by Advance. Voices share the evaluated segments, so a
// trigger copies no curve.
//
// Threads: Store, presets and Randomize run on the thread that loads or saves. Update holds Lock
// (re-entrant; the owner points it at its plug-in's lock); the owner runs it at set-up and at the
// start of a block after a change (NeedsUpdate), so it builds into evaluated curves made with the
// envelope and allocates only while they grow or when every one of them is still held by a
// sounding voice. A drawn custom shape reaches it as a prepared copy: the thread that changed
// AttackEnvelope or ReleaseEnvelope (an editor, a load) calls PrepareCustomShape, which copies the
// two curves with the point objects and evaluated curves a build of them needs and hands the copy
// over through atomics; Update takes it without waiting and never reads the two curves, so it
// allocates nothing for a drawn shape either. NoteOn, NoteOff, SetTempo and Advance take no lock
// and allocate nothing (SetTempo rebuilds only when the tempo changed while the stage times are
// tempo-synchronised); they run in the owner's block processing.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "core/RLock.h"
#include "dsp/envelope/RCurveSegment.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"

class RSignalGenerator;
class RADSR;

struct RADSREvent : REventPayload
{
    RADSR* Envelope = nullptr;
};

// Times in seconds, levels 0..1, shapes (curvatures) -1..1, TremoloRate log10 of Hz.
struct RADSRSettings
{
    double Delay = 0.0;
    double Attack = 0.01;
    double Hold = 0.0;
    double Decay = 0.01;
    double Release = 0.05;
    double TremoloFadeIn = 0.0;
    double Sustain = 0.5;
    double Smoothing = 0.0;
    double HoldLevel = 1.0;
    double Tremolo = 0.0;
    double AttackShape = 0.0;
    double DecayShape = 0.0;
    double ReleaseShape = 0.0;
    double TremoloRate = 0.7781512503836436;  // 6 Hz
};

// The curve of an envelope in samples: what each voice copies at its trigger.
struct RADSRShape
{
    double DelayEnd = -1e50;
    double AttackEnd = -1e50;
    double HoldEnd = -1e50;
    double DecayEnd = -1e50;
    double ReleaseStart = -1e50;
    double ReleaseEnd = -1e50;
    double TremoloFadeInStep = -1e50;
    double TremoloFadeOutStep = -1e50;
    double TremoloPhaseStep = 0.0;  // cycles per sample
    double TremoloDepth = 0.0;
    std::shared_ptr<RCurveSegments> Segments;  // null before the first Update
    bool TremoloOn = false;
};

// One voice: the shape it was triggered with and where it stands.
struct RADSRState : RADSRShape
{
    bool Releasing = false;
    bool ReleasePending = false;
    bool Finished = false;
    bool TremoloFadingIn = false;
    double Position = -1e50;  // negative while a trigger waits for its offset; -1e50 idle
    double ReleaseCountdown = 1e50;
    double ReleaseScale = 1.0;
    double TremoloPhase = 0.0;
    double TremoloFade = 0.0;

    // Back to idle (set-up and hard retriggers).
    void ResetToIdle();
};

class RADSR : public REventReceiver, public RPresetable
{
public:
    static constexpr int32_t kTempoSyncCount = 25;
    static constexpr int32_t kStageGridCount = 8;

    RADSR();
    ~RADSR() override;
    RADSR(const RADSR&) = delete;
    RADSR& operator=(const RADSR&) = delete;

    // Saves the settings into the storer's element, or loads them (then rebuilds at once).
    // Loaded stage times below 0 (or not numbers) become 0. The preset manager, when there is
    // one, keeps its current preset on the same element.
    void Store(const RStorer& storer);
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    bool LoadPreset(RXmlElement& element) override;
    // After a random preset: two times in three the tremolo is switched off.
    void Randomize() override;

    // Rebuilds Shape and Template from ActiveSettings, SampleRate, Tempo and the custom curves as
    // PrepareCustomShape copied them last.
    void Update();
    // Copies AttackEnvelope and ReleaseEnvelope (each under its own Lock) into the form custom-shape
    // builds take, hands the copy over to Update and sets NeedsUpdate. Call it after changing
    // either curve. Allocates: any thread but the audio thread (preparing threads take turns on a
    // lock that the audio thread never takes).
    void PrepareCustomShape();
    // The curve construction of Update: the stage positions, TremoloOn and TremoloFadeOutStep of
    // `shape` and the points of `envelope`.
    void BuildShape(RADSRShape& shape, REnvelope& envelope, const RADSRSettings& settings);
    // Stores the host tempo (beats per minute) and computes the tremolo steps of `shape`; a
    // changed tempo posts ShapeChangedEvent (and rebuilds when the stage times follow the tempo).
    // A post the busy global lock or a full sender refuses is tried again at the next call.
    void SetTempo(RADSRShape& shape, double tempo);
    // Triggers the voice `offset` samples into the next Advance; a voice still sounding goes on
    // from its level.
    void NoteOn(RADSRState& voice, double offset);
    // Asks for the release `offset` samples into the next Advance (after the decay unless
    // ImmediateRelease).
    void NoteOff(RADSRState& voice, double offset);
    // The voice's level, then moves it on by `step` samples.
    double Advance(RADSRState& voice, double step);

    // The names the store writes for TempoSync and ADSRTempoSync.
    static const char* GetTempoSyncName(int32_t index);
    static const char* GetStageGridName(int32_t index);
    // A time quantised by the stage grid at the current tempo (unchanged without a positive,
    // finite tempo or with the grid off).
    double QuantizeTime(double seconds) const;

    RADSRSettings ActiveSettings;
    RADSRSettings Settings;
    RADSRShape Template;
    double SampleRate = 0.0;
    double Tempo = 120.0;
    int32_t TempoSync = 0;
    REnvelope Shape;
    bool CustomShape = false;
    REnvelope AttackEnvelope;
    REnvelope ReleaseEnvelope;
    RLock* Lock = nullptr;
    bool ImmediateRelease = true;
    bool TremoloInDecayStage = false;
    bool TremoloInReleaseStage = false;
    bool TremoloRandomPhase = false;
    bool TremoloBySustain = false;
    int32_t ADSRTempoSync = 0;
    // The tremolo's generator shape: one shared default shape, until a load brings settings of
    // the envelope's own; the own generator is made then (on the loading thread, never by a
    // trigger), published atomically and kept.
    const RSignalGenerator& GetTremoloShape() const
    {
        return *tremoloShape.load(std::memory_order_acquire);
    }
    std::unique_ptr<RPresetManagerInterface> PresetManager;
    // One per field of RADSRSettings, then one more.
    REvent<RADSREvent> ChangeEvents[15];
    REvent<RADSREvent> ShapeChangedEvent;
    std::atomic<bool> NeedsUpdate{false};
    // Its parameters are in a host list (set when the parameter set lists them).
    bool Published = false;

private:
    std::unique_ptr<RSignalGenerator> ownTremoloShape;
    std::atomic<const RSignalGenerator*> tremoloShape;
    bool tremoloShapeLoaded = false;  // which default: a new generator's or a loaded one's
    bool shapeChangeUnposted = false;  // SetTempo's notice still to post
    // SetTempo's notice; false when it could not be posted.
    bool PostShapeChanged();
    void ResetCustomEnvelopes();
    void BuildNormalShape(RADSRShape& shape, REnvelope& envelope, const RADSRSettings& settings);
    void BuildCustomShape(RADSRShape& shape, REnvelope& envelope, const RADSRSettings& settings);
    double TremoloValue(RADSRState& voice) const;
    // The tremolo steps, depth and fades of `shape` at `tempo`.
    void ComputeTremolo(RADSRShape& shape, double tempo) const;

    // Evaluated curves for Update to build into: one that neither Template nor a voice holds is
    // free. Voices keep the curve they were triggered with, so a few are needed.
    static constexpr int32_t kSegmentPool = 4;
    std::shared_ptr<RCurveSegments> segmentPool[kSegmentPool];

    // The custom curves as PrepareCustomShape copied them (defined with RADSR's code).
    struct RPreparedShape;
    // Takes the copy prepared last when there is one and room to give the current one back:
    // Update's thread, without waiting or allocating.
    bool AdoptPreparedShape();
    // Frees the copies Update gave back. The preparing side, under `preparing`.
    void DeleteRetiredShapes();
    static constexpr int32_t kRetiredRoom = 4;
    std::unique_ptr<RPreparedShape> preparedShape;               // the copy Update builds from
    std::atomic<RPreparedShape*> pendingShape{nullptr};          // prepared and not yet taken
    std::atomic<RPreparedShape*> retiredShapes[kRetiredRoom]{};  // given back, to be freed
    RCriticalSection preparing;
};
