/*
 * Gives the detector's settings their defaults and carries them between the object and a storer.
 * The constructor runs SetDefaults, so a later load starts from complete values. Modes are held as
 * plain integers and stored through the two name tables, so the tables, the enums and the integer
 * defaults have to agree.
 */
#include "dsp/dynamics/RDynamicsSettings.h"

#include "core/RKeywordTable.h"
#include "io/RSettingsKeys.h"

using namespace RSettingsKeys;

// The position is the mode number: entry 5, "Opto", belongs to RReleaseTimeMode::Opto. Reordering
// entries would change which mode a stored name stands for.
const char* const kReleaseTimeModeNames[kReleaseTimeModeCount] = {"Manual",   "Automatic", "Automatic fast",
                                                                   "Linear 1", "Linear 2",  "Opto"};
// Serves both AttackMode and ReleaseMode, in the order of RFollowerShape; the default 3 is
// therefore "Fast".
const char* const kFollowerShapeNames[kFollowerShapeCount] = {
    "Slowest", "Slow", "Medium", "Fast", "Fastest", "Extreme", "Custom", "Custom (logarithmic)"};

namespace {

const RAttributeKey kAttack = RAttributeKey::Literal("Attack");
const RAttributeKey kRelease = RAttributeKey::Literal("Release");
const RAttributeKey kReleaseMin = RAttributeKey::Literal("ReleaseMin");
const RAttributeKey kSpeed = RAttributeKey::Literal("AutoReleaseSpeed");
const RAttributeKey kThreshold = RAttributeKey::Literal("Threshold");
const RAttributeKey kRMSLength = RAttributeKey::Literal("RMSLength");
const RAttributeKey kPeakHold = RAttributeKey::Literal("PeakHold");
const RAttributeKey kTrueRMS = RAttributeKey::Literal("TrueRMS");
const RAttributeKey kTrueHold = RAttributeKey::Literal("TrueHold");
const RAttributeKey kLimitLevel = RAttributeKey::Literal("LimitLevel");
const RAttributeKey kReleaseTimeMode = RAttributeKey::Literal("ReleaseTimeMode");
const RAttributeKey kAttackMode = RAttributeKey::Literal("AttackMode");
const RAttributeKey kReleaseMode = RAttributeKey::Literal("ReleaseMode");

}  // namespace

void RDynamicsSettings::SetDefaults()
{
    // The constructor's call overwrites the header's member initialisers, so a detector default
    // changed only there has no effect.
    AttackTime = 0.001;
    ReleaseTime = 0.01;
    ReleaseMinimum = 0.0;
    AutoReleaseSpeed = 0.1;
    DetectorThreshold = 0.3;
    RMSLength = 0.0;
    PeakHoldLength = 0.0;
    TrueRMS = true;
    TrueHold = true;
    LimitLevel = false;
    ReleaseTimeMode = 0;
    AttackMode = 3;
    ReleaseMode = 3;
}

void RDynamicsSettings::Store(const RStorer& storer)
{
    // Both tables are built on the first call and then shared by all instances; the language makes
    // that first construction thread-safe.
    static const RKeywordTable<kReleaseTimeModeCount> releaseTimeNames(kReleaseTimeModeNames);
    static const RKeywordTable<kFollowerShapeCount> shapeNames(kFollowerShapeNames);
    StoreReal(storer, kAttack, AttackTime, 0.001);
    StoreReal(storer, kRelease, ReleaseTime, 0.01);
    StoreReal(storer, kReleaseMin, ReleaseMinimum, 0.0);
    StoreReal(storer, kSpeed, AutoReleaseSpeed, 0.1);
    StoreReal(storer, kThreshold, DetectorThreshold, 0.3);
    StoreReal(storer, kRMSLength, RMSLength, 0.0);
    StoreReal(storer, kPeakHold, PeakHoldLength, 0.0);
    StoreSwitch(storer, kTrueRMS, TrueRMS, true);
    StoreSwitch(storer, kTrueHold, TrueHold, false);
    StoreSwitch(storer, kLimitLevel, LimitLevel, false);
    StoreChoice(storer, kReleaseTimeMode, ReleaseTimeMode, releaseTimeNames, 0, 0, 0);
    StoreChoice(storer, kAttackMode, AttackMode, shapeNames, 3, 3, 3);
    StoreChoice(storer, kReleaseMode, ReleaseMode, shapeNames, 3, 3, 3);
}
