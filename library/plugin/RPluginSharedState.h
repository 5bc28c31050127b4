#pragma once

// RPluginSharedState: the record that a whole tree of plug-ins shares. Every plug-in embeds one;
// a host of sub-plug-ins points its children at its own record (AttachChild), so modules in
// different processor slots meet in the same phase slots and sub-block limits. Read and written
// only by the audio thread that processes the tree, except the settings copied in by set-up.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/RString.h"
#include "plugin/RAutomationSchedule.h"

// One phase-synchronisation slot: the first oscillator of a group that runs in a block publishes
// its phase and rate here, every later one of the block adopts them.
struct RPhaseSlot
{
    bool published = false;
    int32_t counter = 0;      // calls of the group in the current pass
    int32_t limit = 0;        // the publisher's counter: a new pass starts when it comes round
    double phase = 0.0;       // cycles, at the start of the block
    double phaseAfter = 0.0;  // the published phase advanced over the block
    double rate = 0.0;        // cycles per sample

    // The per-block pass: the next block's first caller sees rate 0, a change, and republishes.
    void Reset()
    {
        if (counter < limit)
            published = false;
        phase = phaseAfter;
        rate = 0.0;
        counter = 0;
    }
};

// A tap of the editor's displays: the output of the processors whose FeedbackChannel names it.
// The modular plug-in writes it during a sub-block; FeedProductDisplays hands it to the product's
// displays after the sub-block and sets its counts back to 0.
struct RDisplayTap
{
    // True: overwrite the tap; false: add to it (a later, shorter block of the same sub-block).
    // Grows the buffers only for a block longer than any before.
    bool Prepare(int32_t samples, int32_t channels);

    int32_t sampleCount = 0;
    int32_t channelCount = 0;
    std::vector<std::vector<float>> buffers;
};

struct RPluginSharedState
{
    static constexpr int32_t kDisplayTapCount = 16;
    // The tree's 16 display taps: those of the first modular plug-in set up in the tree, not
    // owned; null while there is none.
    RDisplayTap* displayTaps = nullptr;
    static constexpr int32_t kPhaseSlotCount = 4;
    RPhaseSlot phaseSlots[kPhaseSlotCount];
    bool midSide = false;
    bool editorVisible = false;
    bool lockSkip = false;
    bool synchronizePhase = false;
    bool sinc = false;
    int32_t maxLFOBlockSize = 32;
    int32_t maxLFOBlockSizeOffline = 2048;
    // What the top-level plug-in gives the modular containers it hosts: their numbers of
    // modulators and multi-parameters ("ModularExMods", "ModularExMPs").
    int32_t modularExMods = 4;
    int32_t modularExMPs = 32;
    // Which features' controls the modules of the tree may automate, and two modulator counts,
    // as the top-level plug-in's definition sets them (the product replaces every default).
    uint8_t oscAutomateStepSequencer = 1;
    uint8_t oscAutomateCustomShape = 1;
    uint8_t oscAutomateTransform = 1;
    uint8_t oscAutomateShapeHarmonics = 1;
    uint8_t oscAutomateHarmonics = 1;
    uint8_t modulatorAutomateShape = 1;
    uint8_t splinarEqAutomateShape = 1;
    uint8_t dynamicsAutomateCustomShape = 1;
    uint8_t dynamicsAutomateEq = 1;
    uint8_t briskReverbAutomateTaps = 1;
    uint8_t briskReverbAutomateMPRanges = 1;
    uint8_t briskCompAutomateMPRanges = 1;
    uint8_t briskCompAutomateFollowerEq = 1;
    uint8_t briskCompAutomateFollowerTransform = 1;
    int32_t briskCompModulators = 8;
    int32_t briskReverbModulators = 8;
    uint8_t spectralDynamicsAutomateShapes = 1;
    uint8_t transientAutomateShapes = 1;
    uint8_t transformerAutomateShapes = 1;
    // The automation records of the tree's schedules (see RAutomationSchedule).
    RAutomationPool automationPool;
    // The tree's parameter replacement log: one line per stored name found under another name
    // (RAudioPluginBase::FindParameterByStoredName), reported by the outermost load.
    RString parameterReplacementLog;
    // Problems found while loading modules, for the user; the whole-state load clears the text.
    RString loadReport;
    RString loadReportTitle;
    // The root's record: how many blocks of the tree's plug-ins met their processing lock busy
    // and played without their processing (the input passed through, or silence). Counted by
    // the audio thread, read anywhere.
    std::atomic<int64_t> busyLockBlocks{0};

    void ResetPhaseSlots()
    {
        for (RPhaseSlot& slot : phaseSlots)
            slot.Reset();
    }
};
