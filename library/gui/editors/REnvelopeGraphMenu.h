#pragma once

// REnvelopeGraphMenu: the context panel of an envelope graph, a small modal popup at the mouse
// that the envelope graph layer builds on a right click, runs (ExecuteMenu) and destroys. It
// works on the layer's target points (the clicked point, the selection, a clicked segment's two
// ends, or every point): the envelope-wide switches (drawing mode, snap to grid with its grid
// divisions) and the lock state of the targets; the point commands (insert, step sequencer,
// clear, distribute, randomize, mirror); the data tools (CSV export and import, the expression
// evaluator, audio analysis); and, with targets, the curve type and smoothing options of the
// first target. Its caption bar carries the envelope preset and clipboard bars.
//
// Every control acts at once through its handler while the panel stays open, except "Insert
// points" and "Clear points", which end the panel with a command code that ExecuteMenu carries
// out after the window closed. The handlers change the envelope under its lock (write), then
// report the change (after releasing it) and repaint.
//
// The target list holds point indices in envelope order and belongs to the caller. A command that
// replaces the points (a paste, a preset, the CSV import, an expression, an analysis) refills
// it from the layer; every handler skips an index that is no longer in the envelope.
//
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/window/RPopupWindow.h"
#include "io/RPresetable.h"

class RCheckBox;
class RButton;
class RGraphEditor;
class RSelector;
class REnvelope;
class REnvelopeGraphLayer;
struct RCaptionItem;

class REnvelopeGraphMenu : public RPopupWindow {
public:
    static constexpr int32_t kInsertPointCommand = 10;
    static constexpr int32_t kClearPointsCommand = 12;
    static constexpr int32_t kIconSize = 48;

    // Builds the whole panel (not shown yet). targets is the caller's and outlives the panel;
    // general is false when the layer opened the panel on a point or on the selection that holds
    // it (only a general panel has "Insert points"). position: the click in the editor's pixels.
    REnvelopeGraphMenu(RGraphEditor* graphEditor, REnvelopeGraphLayer* layer, RPoint position,
                       std::vector<int32_t>* targets, bool general);
    // The preset manager, the icons (last to first), then the controls.
    ~REnvelopeGraphMenu() override;

    // Shows the panel (made with new) at the mouse cursor and returns at once; when it ends with
    // "Insert points" or "Clear points" that command is carried out, and the panel deletes itself.
    void ExecuteMenu();
    // Carries out a command code of the panel's loop (any other value does nothing).
    void RunCommand(int32_t command);

    // Draws the 13 curve-type icons into CurveTypeIcons.
    void DrawCurveTypeIcons();
    // The 48 x 48 icon of curve type code into mask.
    static void DrawCurveTypeIcon(RAlphaMask& mask, int32_t code);

    // ---- Handlers (bound by the constructor; each runs under its own guard)
    void OnGlobalChange(const RControlPayload& = RControlPayload());
    void OnLockChange(const RControlPayload& = RControlPayload());
    void OnGridMenu(const RControlPayload& payload);
    void OnStepSequencer(const RControlPayload& = RControlPayload());
    void OnDistribute(const RControlPayload& = RControlPayload());
    void OnRandomize(const RControlPayload& = RControlPayload());
    void OnInvertX(const RControlPayload& = RControlPayload());
    void OnInvertY(const RControlPayload& = RControlPayload());
    void OnCurvatureChange(const RControlPayload& = RControlPayload());
    void OnClearCurvature(const RControlPayload& = RControlPayload());
    void OnIntegralCurvature(const RControlPayload& = RControlPayload());
    void OnLockSidesChange(const RControlPayload& = RControlPayload());
    void OnProportionalChange(const RControlPayload& = RControlPayload());
    void OnSmoothnessCheckChange(const RControlPayload& = RControlPayload());
    void OnClearSmoothing(const RControlPayload& = RControlPayload());
    void OnExportCSV(const RControlPayload& = RControlPayload());
    void OnImportCSV(const RControlPayload& = RControlPayload());
    void OnExpressionEvaluator(const RControlPayload& = RControlPayload());
    void OnAnalyseAudio(const RControlPayload& = RControlPayload());

    // Collects the targets again from the layer (after a command replaced the points).
    void RefillTargets();
    // The step sequencer's levels made the envelope's points (after its window's Ok).
    void ApplySteps(REnvelope& envelope, const char* guard);
    // Reads the points of a CSV file (after the import's file window).
    void ImportCSVFile(const RString& path);

    RGraphEditor* GraphEditor;
    REnvelope* Envelope;
    REnvelopeGraphLayer* Layer;
    std::vector<int32_t>* TargetPoints;
    RPoint MousePosition;
    int32_t LockedCount = 0;
    RCheckBox* DrawingModeCheckBox = nullptr;
    RCheckBox* SnapXCheckBox = nullptr;
    RCheckBox* SnapYCheckBox = nullptr;
    RCheckBox* LockedCheckBox = nullptr;
    RButton* SnapXButton = nullptr;
    RButton* SnapYButton = nullptr;
    RButton* InsertButton = nullptr;
    RButton* ClearButton = nullptr;
    RSelector* CurveTypeSelector = nullptr;
    RCaptionItem* IntegralCurvatureButton = nullptr;
    RCaptionItem* ProportionalButton = nullptr;
    RCaptionItem* LockSidesButton = nullptr;
    RCaptionItem* FasterSmoothingButton = nullptr;
    RAlphaMask CurveTypeIcons[13];
    std::unique_ptr<RPresetManagerInterface> PresetManager;
    // "Replace existing points" of the CSV import (kept for the menu's life), and the check box's
    // value while the import's file window is open.
    bool ReplaceExisting = true;
    uint8_t ReplaceChoice = 1;
    // The targets of a menu opened by OpenEnvelopeGraphMenu (TargetPoints points here).
    std::vector<int32_t> OwnTargets;

private:
    void OnPresetLoaded(const RPresetLoadedEvent&);
    // Runs a point command's frame: the change under the envelope's write lock (then the sort and
    // the update when asked), and after the lock the change notice and the repaint, as two
    // guarded sections named guardName.
    template <typename Change>
    void EditPoints(const char* guardName, bool sort, bool update, Change change);
    // The targets that are still points of the envelope, in list order.
    template <typename Visit>
    void ForEachTarget(REnvelope& envelope, Visit visit);
    void SetFlagOnTargets(const char* guardName, uint8_t bit, bool on);
    void Notify();
};

// The layer's menu opener: builds the menu over a copy of the targets, runs it and destroys it.
void OpenEnvelopeGraphMenu(RGraphEditor& editor, REnvelopeGraphLayer& layer, RPoint position,
                           const std::vector<int32_t>& targets, bool general);
