/*
 * Builds the popup panel that edits an envelope's points and runs its commands.
 * OpenEnvelopeGraphMenu creates the panel with a list of target indices; the constructor reads the
 * envelope once and adds the rows that suit the number of targets. Most point handlers go through
 * EditPoints, which changes points under the write lock and, once it is released, notifies the
 * layer and repaints. Clearing and inserting instead close the panel with a command code that
 * RunCommand carries out. Targets are indices, so work that adds, removes or reorders points has
 * to refill the list before the next command uses it.
 */
#include "gui/editors/REnvelopeGraphMenu.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "core/RExceptionGuard.h"
#include "core/RFormatter.h"
#include "core/RHelpText.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/controls/RCheckBox.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/editors/REnvelopeDataTools.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/REnvelopePreview.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSampleLevelAnalyzerWindow.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "gui/window/RValueEntryDialog.h"
#include "io/RFileFilter.h"
#include "io/RFileStream.h"

namespace {

RString Text(const char* text)
{
    return RString(text);
}

// "<b>caption</b><p>description" as the markup caption of a check box or button (left, centred
// vertically).
RContentRef DescribedCaption(const char* format, const char* caption, const char* description)
{
    // The arguments fill {0} and {1} in the order they are added, so the caption must come before
    // the description. With the check box format, "Locked" gives "<b>Locked</b><p>Locked points
    // cannot be moved or changed."
    RFormatter formatter{RTextRef(format)};
    formatter.AddString(RTextRef(caption)).AddString(RTextRef(description));
    const RString markup = formatter.GetText();
    RContentRef content;
    content.Write().SetMarkup(markup);
    content.Write().alignment = 0x01;
    return content;
}

RCheckBox* DescribedCheckBox(RControl* parent, const char* name, const char* caption, const char* description,
                             bool on)
{
    return new RCheckBox(parent, RString(name), DescribedCaption("<b>{0}</b><p>{1}", caption, description),
                         on ? 1 : 0);
}

RButton* DescribedButton(RControl* parent, const char* name, const char* caption, const char* description)
{
    // Differs from the check box format by the leading <p>, which starts the caption in a
    // paragraph of its own.
    return new RButton(parent, RString(name), DescribedCaption("<p><b>{0}</b><p>{1}", caption, description));
}

RButton* PlainButton(RControl* parent, const char* name, const char* caption, const char* help)
{
    auto* button = new RButton(parent, RString(name), RContentRef::MakeText(RString(caption), 24));
    // Null leaves the help unset; the CSV and expression buttons pass null because their help is
    // joined from several texts afterwards.
    if (help)
        button->SetHelpText(RString(help));
    return button;
}

RCaptionItem* CaptionSwitch(RControl* group, const char* name, const char* caption, bool on, const char* help)
{
    auto item = std::make_unique<RCaptionItem>();
    item->name = RString(name);
    item->content = RContentRef::MakeText(RString(caption), 24);
    item->flags |= RCaptionItem::kSwitch;
    item->switched = on;
    item->helpText = RString(help);
    // The group takes over the item, so the returned pointer is borrowed and valid only while the
    // group keeps the item. The handlers read its switched field through this pointer later.
    return &group->AddCaptionItem(std::move(item));
}

// A strip across the top of the remaining space holding the controls side by side.
void TopRow(RControl* owner, std::initializer_list<RControl*> controls)
{
    auto* row = new RSideLayout(owner, 2);
    // Null entries are skipped, so the constructor can list every button of a row and leave out
    // those that the number of targets ruled out.
    for (RControl* control : controls)
        if (control)
            row->AttachControl(control);
}

constexpr const char* kMenuHelp =
    "<name>Envelope graph menu</name> provides additional features which are used to edit the graph. Open "
    "the "
    "menu using right mouse button in the graph. Please note that if you select some points in the graph, or "
    "click on a point for example, the menu will be different and will cover only those features related to "
    "the selected set of points.";
// Begins with a space because it is appended directly to the last sentence of the export and
// import help.
constexpr const char* kCsvExample =
    " CSV file is a simple text format, which has multiple lines with X and Y coordinates delimited by ';'. "
    "For "
    "example: <p>0.275;0.2<p>0.438;0.5<p>0.775;0.67";

}  // namespace

// ---- Construction

REnvelopeGraphMenu::REnvelopeGraphMenu(RGraphEditor* graphEditor, REnvelopeGraphLayer* layer, RPoint position,
                                       std::vector<int32_t>* targets, bool general)
    : RPopupWindow(graphEditor, RString("EnvelopeMenu")),
      GraphEditor(graphEditor),
      Envelope(layer->GetEnvelope()),
      Layer(layer),
      TargetPoints(targets),
      MousePosition(position)
{
    PresetManager = CreatePresetManager();
    SetHelpText(RString(kMenuHelp));

    // The preset and clipboard bars in the caption; a paste or a preset replaces the points.
    if (PresetManager) {
        SetEnvelopePresetTarget(PresetManager.get(), Layer, this);
        PresetManager->CreatePresetButtons(this, 1, true, true);
        PresetManager->CreateClipboardButtons(this);
        PresetManager->PresetLoaded.Connect(this, &REnvelopeGraphMenu::OnPresetLoaded);
    }

    // The count at opening decides which rows exist. A later RefillTargets changes the targets but
    // does not rebuild the panel, so handlers have to cope with a list of another length.
    const int32_t n = int32_t(TargetPoints->size());
    int32_t pointCount = 0;
    uint8_t firstFlags = 0;
    int32_t firstType = 0, firstSmoothing = 0;
    bool drawing = false, snapX = false, snapY = false;
    if (Envelope) {
        // Everything the controls need is copied in one pass under the read lock. The guard ends
        // with this block, so no control is created while the envelope is locked.
        RLockGuard guard(Envelope->Lock, true, false);
        pointCount = Envelope->GetPointCount();
        drawing = Envelope->DrawingMode;
        snapX = Envelope->SnapToGridX;
        snapY = Envelope->SnapToGridY;
        bool first = true;
        for (const int32_t i : *TargetPoints) {
            // An index outside the envelope is ignored here, as in ForEachTarget, so it neither
            // counts as locked nor supplies the first values.
            if (i < 0 || i >= pointCount)
                continue;
            const REnvelopePoint& p = Envelope->GetPoint(i);
            // The comparison adds 0 or 1. The Locked box below starts ticked when this count
            // equals the number of targets: with three targets of which two are locked it starts
            // clear.
            LockedCount += (p.Flags & REnvelopePoint::kLocked) != 0;
            // The first valid target stands for all of them: the curve type and the switches show
            // its values even when the other targets differ. Opening the menu writes nothing back,
            // so mixed values stay until a control is used.
            if (first) {
                firstFlags = p.Flags;
                firstType = p.Type;
                firstSmoothing = p.SmoothingType;
                first = false;
            }
        }
    }

    RString caption;
    // This test comes first on purpose: in an envelope with a single point, a menu for that point
    // has n == pointCount == 1 and reads "Properties of all points", not "Point properties".
    if (n == pointCount)
        caption = Text("Properties of all points");
    else if (n == 1)
        caption = Text("Point properties");
    else
        caption = RFormatter(RTextRef("Properties of {0} points")).AddInteger(n).GetText();
    SetCaption(caption, 2);
    ControlType = 2;

    AddCloseButton(RString());

    // Row 1: the drawing mode and the lock of the targets.
    DrawingModeCheckBox = DescribedCheckBox(
        this, "DrawingMode", "Drawing mode",
        "Drawing mode hides smoothing and curvatures and lets you draw the shape.", drawing);
    DrawingModeCheckBox->ChangeEvent.Connect(this, &REnvelopeGraphMenu::OnGlobalChange);
    LockedCheckBox = DescribedCheckBox(this, "Locked", "Locked", "Locked points cannot be moved or changed.",
                                       LockedCount == n);
    // Connected after the box got its starting state, so that showing the state does not write a
    // flag to the targets.
    LockedCheckBox->ChangeEvent.Connect(this, &REnvelopeGraphMenu::OnLockChange);
    TopRow(this, {DrawingModeCheckBox, LockedCheckBox});

    // Row 2: snap to grid, each box with its grid-division button at its right edge.
    const char* snapDescription = "In snap to grid mode most operations are moved to the nearest grid.";
    SnapXCheckBox = DescribedCheckBox(this, "SnaptogridX", "Snap to grid X", snapDescription, snapX);
    SnapXCheckBox->SetHelpText(
        Text("<name>Snap to grid X</name> activates the snap to grid feature. "
             "Alternatively you can press <control>Alt</control> while dragging a point "
             "or selection."));
    SnapXCheckBox->ChangeEvent.Connect(this, &REnvelopeGraphMenu::OnGlobalChange);
    // The grid button is a child of the check box and sits at its side. It has a click event of
    // its own, so choosing a division does not go through OnGlobalChange.
    SnapXButton = new RButton(SnapXCheckBox, RString("SnapX"),
                              RContentRef::FromIcon(FindStdIconByName(RTextRef("snaphorizontal"))));
    SnapXButton->clickEvent.Connect(this, &REnvelopeGraphMenu::OnGridMenu);
    (new RSideLayout(SnapXCheckBox, 1))->AttachControl(SnapXButton);
    SnapYCheckBox = DescribedCheckBox(this, "SnaptogridY", "Snap to grid Y", snapDescription, snapY);
    SnapYCheckBox->SetHelpText(
        Text("<name>Snap to grid Y</name> activates the snap to grid feature. "
             "Alternatively you can press <control>Alt</control> while dragging a point "
             "or selection."));
    SnapYCheckBox->ChangeEvent.Connect(this, &REnvelopeGraphMenu::OnGlobalChange);
    SnapYButton = new RButton(SnapYCheckBox, RString("SnapY"),
                              RContentRef::FromIcon(FindStdIconByName(RTextRef("snapvertical"))));
    SnapYButton->clickEvent.Connect(this, &REnvelopeGraphMenu::OnGridMenu);
    (new RSideLayout(SnapYCheckBox, 1))->AttachControl(SnapYButton);
    TopRow(this, {SnapXCheckBox, SnapYCheckBox});

    // Row 3: the commands on the points (two of them end the panel with their code).
    if (general) {
        InsertButton = PlainButton(this, "Insert", "Insert points",
                                   "<name>Insert point</name> button creates a point at mouse position.");
        // There is no click handler: the modal result closes the panel, and RunCommand then
        // inserts the point at the position where the menu was opened.
        InsertButton->modalResult = kInsertPointCommand;
        // The limit is compared with the count read at opening. With MaxPoints 8 the button works
        // at 7 points and is disabled at 8.
        InsertButton->SetEnabled(pointCount < Layer->MaxPoints);
    }
    RButton* steps =
        PlainButton(this, "StepSequencer", "Step sequencer",
                    "<name>Step sequencer</name> button generates the envelope from step sequencer.");
    steps->clickEvent.Connect(this, &REnvelopeGraphMenu::OnStepSequencer);
    if (n >= 1) {
        ClearButton = PlainButton(this, "Clear", "Clear points",
                                  "<name>Clear points</name> button deletes the selected points.");
        ClearButton->modalResult = kClearPointsCommand;
        // Enabled only while the envelope has more points than MinPoints. At the default minimum
        // of 0, a single point is enough.
        ClearButton->SetEnabled(pointCount > Layer->MinPoints);
    }
    for (RButton* button : {InsertButton, steps, ClearButton})
        if (button)
            button->FontNumber = 4;  // "large1"
    TopRow(this, {InsertButton, steps, ClearButton});

    // Row 4: the point commands and the data tools.
    RButton* distribute = nullptr;
    // Distributing keeps the first and last target in place, so it takes at least three to have
    // one to move.
    if (n >= 3) {
        distribute = PlainButton(this, "", "Distribute points",
                                 "<name>Distribute points</name> button makes all points equally spaced.");
        distribute->clickEvent.Connect(this, &REnvelopeGraphMenu::OnDistribute);
    }
    RButton *randomize = nullptr, *mirrorX = nullptr, *mirrorY = nullptr;
    if (n >= 1) {
        randomize = PlainButton(this, "", "Randomize",
                                "<name>Randomize</name> button slightly modifies the Y coordinates.");
        randomize->clickEvent.Connect(this, &REnvelopeGraphMenu::OnRandomize);
        mirrorX = PlainButton(this, "", "Mirror X",
                              "<name>Mirror X</name> button inverts the X coordinates of all points.");
        mirrorX->clickEvent.Connect(this, &REnvelopeGraphMenu::OnInvertX);
        mirrorY = PlainButton(this, "", "Mirror Y",
                              "<name>Mirror Y</name> button inverts the Y coordinates of all points.");
        mirrorY->clickEvent.Connect(this, &REnvelopeGraphMenu::OnInvertY);
    }
    RButton* exportCsv = PlainButton(this, "", "Export CSV", nullptr);
    exportCsv->SetHelpText(Text("<name>Export CSV</name> feature lets you export the graph to a CSV file.") +
                           Text(kCsvExample));
    exportCsv->clickEvent.Connect(this, &REnvelopeGraphMenu::OnExportCSV);
    RButton* importCsv = PlainButton(this, "", "Import CSV", nullptr);
    importCsv->SetHelpText(Text("<name>Import CSV</name> feature lets you select a CSV file and imports the "
                                "graph points from it.") +
                           Text(kCsvExample));
    importCsv->clickEvent.Connect(this, &REnvelopeGraphMenu::OnImportCSV);
    RButton* expression = PlainButton(this, "", "Expression evaluator", nullptr);
    expression->SetHelpText(
        Text("<name>Expression evaluator</name> lets you generate points based on a mathematic formula. The "
             "only "
             "input variable is 'x', so as an example you may write 'ln(x^3 + 1) - sin(x*x)'.<p><p>") +
        GetHelpText(RString("F_Expressions")));
    expression->clickEvent.Connect(this, &REnvelopeGraphMenu::OnExpressionEvaluator);
    RButton* analyse =
        PlainButton(this, "", "Analyse audio",
                    "<name>Analyse audio</name> lets you analyse a portion of an audio file at "
                    "specified intervals, extract its level envelope and use those levels to "
                    "construct the graph's curve.");
    analyse->clickEvent.Connect(this, &REnvelopeGraphMenu::OnAnalyseAudio);
    TopRow(this, {distribute, randomize, mirrorX, mirrorY, exportCsv, importCsv, expression, analyse});

    // The curve type and smoothing rows describe a first target, so without targets the panel ends
    // here and their controls are never created.
    if (n < 1)
        return;

    // Rows 5 and 6: the curve type and the smoothing of the targets, from the first of them.
    DrawCurveTypeIcons();
    auto* curvature = new RPanel(this, RString("Curvature"), true);
    curvature->SetCaption(Text("Curvature"), 2);
    CurveTypeSelector = new RSelector(curvature, RString("Value"), {}, -1);
    CurveTypeSelector->Options |= RSelector::kVertical;
    CurveTypeSelector->Columns = 7;
    // Items are added in code order, so an item's index is its curve type. OnCurvatureChange
    // stores the index directly as the point's Type; reordering or skipping items here would
    // assign wrong types.
    for (int32_t code = 0; code < kCurveTypeCount; ++code) {
        RContentRef item = RContentRef::MakeText(RString(GetCurveTypeName(code)), 9);
        RControlContent& content = item.Write();
        // Uses the icon drawn by DrawCurveTypeIcons, which therefore has to run before this loop.
        content.SetAlphaMask(&CurveTypeIcons[code], 1);
        content.imagePosition = RControlContent::kImageAbove;
        CurveTypeSelector->AddItem(item);
    }
    // Selected before the event is connected, so showing the first target's type cannot overwrite
    // the types of the other targets.
    CurveTypeSelector->SetSelection(firstType, false);
    CurveTypeSelector->ChangeEvent.Connect(this, &REnvelopeGraphMenu::OnCurvatureChange);
    TopRow(curvature, {CurveTypeSelector});
    RButton* clearCurvature = DescribedButton(curvature, "Clear", "Clear curvature",
                                              "Sets the curvature to the default value, a straight line.");
    clearCurvature->clickEvent.Connect(this, &REnvelopeGraphMenu::OnClearCurvature);
    TopRow(curvature, {clearCurvature});
    IntegralCurvatureButton = CaptionSwitch(
        curvature, "IntegralCurvature", "Integral curvature",
        (firstFlags & REnvelopePoint::kIntegralCurvature) != 0,
        "<name>Integral curvature</name> makes the multi-curvature modes such as rectangles always have an "
        "integral number of items, e.g. 1, 2, 3, ... rectangles. If you disable this, it will be also "
        "possible to "
        "have for example 2.3 rectangles, which will however cause a discontinuity.");
    IntegralCurvatureButton->action.Connect(this, &REnvelopeGraphMenu::OnIntegralCurvature);

    auto* smoothing = new RPanel(this, RString("Smoothing"), true);
    smoothing->SetCaption(Text("Smoothing"), 2);
    LockSidesButton =
        CaptionSwitch(smoothing, "LockSides", "Lock sides", (firstFlags & REnvelopePoint::kLockSides) != 0,
                      "<name>Lock sides</name> makes the smoothing factor equal on both sides.");
    LockSidesButton->action.Connect(this, &REnvelopeGraphMenu::OnLockSidesChange);
    ProportionalButton = CaptionSwitch(
        smoothing, "Proportional", "Proportional", (firstFlags & REnvelopePoint::kProportional) != 0,
        "<name>Proportional</name> makes the smoothing area size defined by the smaller side.");
    ProportionalButton->action.Connect(this, &REnvelopeGraphMenu::OnProportionalChange);
    // The low byte of SmoothingType decides the state: 0 shows as off, any other value in that
    // byte as on. Toggling the switch later replaces the whole field with 0 or 1.
    FasterSmoothingButton = CaptionSwitch(
        smoothing, "FasterSmoothness", "Faster smoothing", (firstSmoothing & 0xFF) != 0,
        "<name>Faster smoothing</name> enables slightly faster algorithm, which can however often cause "
        "unnecessary curving.");
    FasterSmoothingButton->action.Connect(this, &REnvelopeGraphMenu::OnSmoothnessCheckChange);
    RButton* clearSmoothing =
        DescribedButton(smoothing, "Clear", "Clear smoothing",
                        "Sets the smoothing length to zero, thus smoothing is disabled.");
    clearSmoothing->clickEvent.Connect(this, &REnvelopeGraphMenu::OnClearSmoothing);
    TopRow(smoothing, {clearSmoothing});

    TopRow(this, {curvature});
    TopRow(this, {smoothing});
}

REnvelopeGraphMenu::~REnvelopeGraphMenu()
{
    // Releases the manager in the destructor's body, while the other members and the window base
    // still exist. Left to member destruction, its turn would depend on the order of declaration.
    PresetManager.reset();
}

// ---- Running and the two closing commands

void REnvelopeGraphMenu::ExecuteMenu()
{
    PlaceAtCursor();
    // The command code arrives through the callback, so what has to happen after the panel closes
    // belongs in RunCommand, not after this call.
    ShowOwnedModal(this, GraphEditor, [this](int32_t command) { RunCommand(command); });
}

// Carries out the two commands whose buttons close the panel. Any other code matches neither
// branch and changes nothing.
void REnvelopeGraphMenu::RunCommand(int32_t command)
{
    const char* guard = "REnvelopeGraphMenu::ExecuteMenu";
    if (command == kClearPointsCommand) {
        // The lock lives inside this guarded step, so it is released before the notice in the next
        // one. If removing fails, the notice is skipped, but the targets are still refilled
        // because some points may already be gone.
        const bool removed = RunGuarded(guard, [&] {
            REnvelope* e = Layer->GetEnvelope();
            if (!e)
                return;
            RLockGuard lock(e->Lock, true, true);
            // Indices shift as points go: remove from the last target to the first.
            std::vector<int32_t> doomed;
            ForEachTarget(*e, [&](REnvelopePoint& p, int32_t i) {
                // A point fixed in either direction stays, even when it is a target.
                if (!(p.Flags & (REnvelopePoint::kFixedX | REnvelopePoint::kFixedY)))
                    doomed.push_back(i);
            });
            // The target list is not required to be sorted or free of repeats. A repeated index
            // would remove a second point, the neighbour that moved into the freed place, so the
            // list is sorted and made unique first.
            std::sort(doomed.begin(), doomed.end());
            doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
            for (auto i = doomed.rbegin(); i != doomed.rend(); ++i)
                e->RemovePoint(*i, false, true);
        });
        if (removed)
            RunGuarded(guard, [&] {
                Notify();
                GraphEditor->Invalidate();
            });
        RefillTargets();
    } else if (command == kInsertPointCommand) {
        RunGuarded(guard, [&] {
            // Borrows the mouse's drag state for the insertion and then resets it to its defaults
            // (no grabbed point, point mode), so that the next mouse move does not continue a drag
            // that no button press began.
            REnvelopePointerState& pointer = Layer->Pointers[0];
            Layer->InsertPointAt(*GraphEditor, pointer, MousePosition.x, MousePosition.y, 0, false);
            pointer = REnvelopePointerState();
        });
    }
}

// ---- The frame of the point commands

template <typename Visit>
void REnvelopeGraphMenu::ForEachTarget(REnvelope& envelope, Visit visit)
{
    // Visits the targets in list order and skips indices outside the envelope, so a list left over
    // from a longer envelope does not read past the end. The count is taken once: visit must not
    // add or remove points, which is why clearing collects the indices first. The caller holds the
    // lock.
    const int32_t count = envelope.GetPointCount();
    for (const int32_t i : *TargetPoints)
        if (i >= 0 && i < count)
            visit(envelope.GetPoint(i), i);
}

// Runs change under the write lock, then sorts and updates on request while still holding it. Pass
// sort when X may change, since points have to stay in X order. The lock ends with the first
// guarded step, so listeners called by Notify can lock the envelope themselves. When that step
// fails, neither the notice nor the repaint happens.
template <typename Change>
void REnvelopeGraphMenu::EditPoints(const char* guardName, bool sort, bool update, Change change)
{
    const bool edited = RunGuarded(guardName, [&] {
        REnvelope* e = Layer->GetEnvelope();
        if (!e)
            return;
        RLockGuard lock(e->Lock, true, true);
        change(*e);
        if (sort)
            e->SortPoints();
        if (update)
            e->Update();
    });
    if (!edited)
        return;
    RunGuarded(guardName, [&] {
        Notify();
        GraphEditor->Invalidate();
    });
}

// Call it only after the envelope's lock is released, as the layer's change reports require.
void REnvelopeGraphMenu::Notify()
{
    // The layer's whole-envelope notice: the counter advances, then OnChange with point -1.
    Layer->NotifyChange();
}

// Call it without holding the envelope's lock, after work that adds, removes or reorders points.
// The new list is the layer's selection, or every point when nothing is selected, and not the list
// the menu was opened with.
void REnvelopeGraphMenu::RefillTargets()
{
    Layer->GetTargetPoints(*TargetPoints);
}

void REnvelopeGraphMenu::SetFlagOnTargets(const char* guardName, uint8_t bit, bool on)
{
    EditPoints(guardName, false, false, [&](REnvelope& e) {
        // Clears the bit and then sets it again if wanted, leaving the other flags alone: binary
        // 0101 with bit 0010 becomes 0111 when on and stays 0101 when off. The cast is needed
        // because the arithmetic is done in int.
        ForEachTarget(
            e, [&](REnvelopePoint& p, int32_t) { p.Flags = uint8_t((p.Flags & ~bit) | (on ? bit : 0)); });
    });
}

// ---- Handlers

void REnvelopeGraphMenu::OnGlobalChange(const RControlPayload&)
{
    // Copies the three envelope-wide settings from the boxes, repaints and refills the targets,
    // but sends no change notice. OnInvertX, which also calls it, therefore calls Notify itself.
    RunGuarded("REnvelopeGraphMenu::OnGlobalChange", [&] {
        if (REnvelope* e = Layer->GetEnvelope()) {
            e->DrawingMode = DrawingModeCheckBox->GetState() != 0;
            if (SnapXCheckBox)
                e->SnapToGridX = SnapXCheckBox->GetState() != 0;
            if (SnapYCheckBox)
                e->SnapToGridY = SnapYCheckBox->GetState() != 0;
        }
        GraphEditor->Invalidate();
        RefillTargets();
    });
}

void REnvelopeGraphMenu::OnPresetLoaded(const RPresetLoadedEvent&)
{
    // A loaded preset replaces the points, so the old indices no longer fit; this call refills the
    // targets and repaints.
    OnGlobalChange();
}

void REnvelopeGraphMenu::OnLockChange(const RControlPayload&)
{
    SetFlagOnTargets("REnvelopeGraphMenu::OnLockChange", REnvelopePoint::kLocked,
                     LockedCheckBox->GetState() != 0);
}

void REnvelopeGraphMenu::OnIntegralCurvature(const RControlPayload&)
{
    SetFlagOnTargets("REnvelopeGraphMenu::OnIntegralCurvature", REnvelopePoint::kIntegralCurvature,
                     IntegralCurvatureButton->switched);
}

void REnvelopeGraphMenu::OnLockSidesChange(const RControlPayload&)
{
    SetFlagOnTargets("REnvelopeGraphMenu::OnLockSidesChange", REnvelopePoint::kLockSides,
                     LockSidesButton->switched);
}

void REnvelopeGraphMenu::OnProportionalChange(const RControlPayload&)
{
    SetFlagOnTargets("REnvelopeGraphMenu::OnProportionalChange", REnvelopePoint::kProportional,
                     ProportionalButton->switched);
}

void REnvelopeGraphMenu::OnSmoothnessCheckChange(const RControlPayload&)
{
    const int32_t type = FasterSmoothingButton->switched ? 1 : 0;
    EditPoints("REnvelopeGraphMenu::OnSmoothnessCheckChange", false, false, [&](REnvelope& e) {
        ForEachTarget(e, [&](REnvelopePoint& p, int32_t) { p.SmoothingType = type; });
    });
}

void REnvelopeGraphMenu::OnCurvatureChange(const RControlPayload&)
{
    const int32_t type = CurveTypeSelector->GetIndex();
    // An index outside the table, such as a negative one for no selection, is no curve type and
    // must not reach the points.
    if (type < 0 || type >= kCurveTypeCount)
        return;
    EditPoints("REnvelopeGraphMenu::OnCurvatureChange", false, false,
               [&](REnvelope& e) { ForEachTarget(e, [&](REnvelopePoint& p, int32_t) { p.Type = type; }); });
}

void REnvelopeGraphMenu::OnClearCurvature(const RControlPayload&)
{
    EditPoints("REnvelopeGraphMenu::OnClearCurvature", false, false, [&](REnvelope& e) {
        ForEachTarget(e, [&](REnvelopePoint& p, int32_t) {
            p.CurvatureX = 0.0;
            p.Curvature = 0.0;
        });
    });
}

void REnvelopeGraphMenu::OnClearSmoothing(const RControlPayload&)
{
    EditPoints("REnvelopeGraphMenu::OnClearSmoothing", false, false, [&](REnvelope& e) {
        ForEachTarget(e, [&](REnvelopePoint& p, int32_t) {
            // Both sides are cleared together, so points that lock their sides still have equal
            // lengths.
            p.SmoothX1 = 0.0;
            p.SmoothX2 = 0.0;
        });
    });
}

void REnvelopeGraphMenu::OnDistribute(const RControlPayload&)
{
    EditPoints("REnvelopeGraphMenu::OnDistribute", true, false, [&](REnvelope& e) {
        // Pointers are collected so that the spacing follows the place in the target list, with
        // skipped indices leaving no gap. They are used up before EditPoints sorts the envelope.
        std::vector<REnvelopePoint*> targets;
        ForEachTarget(e, [&](REnvelopePoint& p, int32_t) { targets.push_back(&p); });
        const size_t n = targets.size();
        if (n < 3)
            return;
        // The first and last target keep their X and the others are spread evenly between them.
        // Five targets from 0 to 8 give a step factor of 0.25, so the inner three land on 2, 4 and
        // 6. The sort afterwards is needed because a moved point may pass one that is not a
        // target.
        const double x0 = targets.front()->X, x1 = targets.back()->X;
        const double step = 1.0 / double(n - 1);
        for (size_t i = 1; i + 1 < n; ++i)
            targets[i]->X = double(i) * (x1 - x0) * step + x0;
    });
}

void REnvelopeGraphMenu::OnRandomize(const RControlPayload&)
{
    EditPoints("REnvelopeGraphMenu::OnRandomize", true, true, [&](REnvelope& e) {
        // The largest shift is a tenth of the Y range: with a range of 0 to 1 a point moves by at
        // most 0.1 up or down.
        const double d = (e.MaxY - e.MinY) * 0.1;
        constexpr double kScale = 2.0 / 4294967295.0;
        for (int32_t i = 0; i < e.GetPointCount(); ++i) {
            REnvelopePoint& p = e.GetPoint(i);
            if (p.Flags & REnvelopePoint::kFixedY)
                continue;
            const uint32_t r = RRandom48::Next();
            // Maps the 32-bit number to -1 up to, but not including, 1: 0 gives -1 and the middle
            // of the range gives about 0. The largest number would give 1 and is turned into -1
            // instead.
            const double u = r == 4294967295u ? -1.0 : double(r) * kScale - 1.0;
            p.Y += d * u;
        }
    });
}

void REnvelopeGraphMenu::OnInvertX(const RControlPayload&)
{
    const char* guard = "REnvelopeGraphMenu::OnInvertX";
    // Written out instead of using EditPoints because OnGlobalChange has to run between the edit
    // and the notice: the sort may give points new indices, and the targets are refilled before
    // listeners hear of the change.
    const bool edited = RunGuarded(guard, [&] {
        REnvelope* e = Layer->GetEnvelope();
        if (!e)
            return;
        RLockGuard lock(e->Lock, true, true);
        std::vector<REnvelopePoint*> targets;
        ForEachTarget(*e, [&](REnvelopePoint& p, int32_t) { targets.push_back(&p); });
        // Mirrors X about the middle of the range: from 0 to 10, a point at 3 goes to 7. Points
        // with a fixed X stay where they are.
        for (REnvelopePoint* p : targets)
            if (!(p->Flags & REnvelopePoint::kFixedX))
                p->X = e->MaxX - p->X + e->MinX;
        // A curve pinned at both ends is mirrored as a whole: the ends swap their levels.
        if (targets.size() >= 2 && (targets.front()->Flags & REnvelopePoint::kFixedX) &&
            (targets.back()->Flags & REnvelopePoint::kFixedX))
            std::swap(targets.front()->Y, targets.back()->Y);
        // Mirroring reverses the order of the points, so they have to be sorted before the update,
        // still under the lock.
        e->SortPoints();
        e->Update();
    });
    if (!edited)
        return;
    RunGuarded(guard, [&] {
        OnGlobalChange();
        Notify();
        GraphEditor->Invalidate();
    });
}

void REnvelopeGraphMenu::OnInvertY(const RControlPayload&)
{
    EditPoints("REnvelopeGraphMenu::OnInvertY", false, false, [&](REnvelope& e) {
        ForEachTarget(e, [&](REnvelopePoint& p, int32_t) {
            // Mirrors Y about the middle of the range: from -1 to 1, 0.25 becomes 1 - 0.25 + (-1)
            // = -0.25. X is untouched, so no sort is needed.
            if (!(p.Flags & REnvelopePoint::kFixedY))
                p.Y = e.MaxY - p.Y + e.MinY;
        });
    });
}

void REnvelopeGraphMenu::OnGridMenu(const RControlPayload& payload)
{
    REnvelope* e = Layer->GetEnvelope();
    if (!e)
        return;
    // One handler serves both grid buttons and tells them apart by the sending control; a payload
    // without a control counts as X.
    const bool y = payload.control && payload.control == SnapYButton;
    int32_t& units = y ? e->OverrideUnitsY : e->OverrideUnitsX;
    auto popup = std::make_unique<RPopupMenu>(this, RString("GridMenu"));
    popup->AddItem(new RMenuItem(Text("Disable"), -1, 0, units == 0 ? RMenuItem::kChecked : 0));
    // The item id is the number of divisions itself, and Disable has id 0. If the envelope holds a
    // value outside 3 to 16, such as 20, no item is ticked.
    for (int32_t id = 3; id <= 16; ++id)
        popup->AddItem(
            new RMenuItem(RString::FromInteger(id), -1, id, units == id ? RMenuItem::kChecked : 0));
    RPopupMenu* shown = popup.release();
    ShowOwnedModal(shown, this, [this, shown, &units](int32_t) {
        // The choice is read from the menu, not from the callback's argument. A negative id means
        // nothing was chosen and keeps the setting, while 0 switches the override off.
        const int32_t chosen = shown->ResultId;
        if (chosen < 0)
            return;
        units = chosen >= 3 ? chosen : 0;
        // The layer's own axes follow the override, so they have to be updated before the repaint.
        Layer->UpdateAxes(*GraphEditor);
        GraphEditor->Invalidate();
    });
}

void REnvelopeGraphMenu::OnStepSequencer(const RControlPayload&)
{
    const char* guard = "REnvelopeGraphMenu::OnStepSequencer";
    REnvelope* e = nullptr;
    // Under the guard from the start, as every handler: the layer may fail as well.
    RunGuarded(guard, [&] {
        e = Layer->GetEnvelope();
        // A negative count marks steps that were never set up: they start as eight steps, all at
        // the envelope's default level. The steps live in the layer, so opening the editor again
        // continues with the last ones.
        if (e && Layer->StepCount < 0) {
            Layer->StepCount = 8;
            for (double& level : Layer->StepValues)
                level = double(float(e->DefaultY));
        }
    });
    if (!e)
        return;
    RunGuarded(guard, [&] {
        auto* editor = new RStepSequenceEditor(this, RString("EnvelopeStepSequencerEditor"), Text("Step sequencer"),
                                               &Layer->StepCount, Layer->StepValues, nullptr);
        ShowModalDialog(editor, this, [this, e, guard](int32_t result) {
            // Only result 1 rebuilds the envelope; with any other result the edited steps stay in
            // the layer and the points are left alone.
            if (result == 1)
                ApplySteps(*e, guard);
        });
    });
}

void REnvelopeGraphMenu::ApplySteps(REnvelope& envelope, const char* guard)
{
    REnvelope* e = &envelope;
    const bool built = RunGuarded(guard, [&] {
        RLockGuard lock(e->Lock, true, true);
        // The fixed-X flags of the ends are read now because DeletePoints discards them. A single
        // point counts as the first, so the new last point then starts without the flag.
        const int32_t count = e->GetPointCount();
        const uint8_t firstFixed = count > 0 ? e->GetPoint(0).Flags & REnvelopePoint::kFixedX : 0;
        const uint8_t lastFixed = count > 1 ? e->GetPoint(count - 1).Flags & REnvelopePoint::kFixedX : 0;
        e->DeletePoints();
        e->BumpChangeCount();
        // Keeps the count between 1 and the 32 values the layer stores, which also rules out a
        // division by zero below.
        const int32_t n = std::clamp(Layer->StepCount, 1, 32);
        // Makes n + 1 points, one at the start of each step and one at the end of the range, which
        // repeats the last level. Four steps over 0 to 10 give X = 0, 2.5, 5, 7.5 and 10, the last
        // two both with level 3. Without std::min, 32 steps would read past the array.
        for (int32_t i = 0; i <= n; ++i) {
            // The step editor keeps its own level range: each level is held in the envelope's.
            const double level = std::clamp(Layer->StepValues[std::min(i, n - 1)], std::min(e->MinY, e->MaxY),
                                            std::max(e->MinY, e->MaxY));
            auto* point =
                new REnvelopePoint(double(i) * (e->MaxX - e->MinX) / double(n) + e->MinX, level, 0.0);
            point->Type = kCurveStairs;
            e->AddPoint(point);
        }
        REnvelopePoint& first = e->GetPoint(0);
        REnvelopePoint& last = e->GetPoint(n);
        // Replaces just the fixed-X bit, so ends that were pinned before stay pinned and the new
        // points' other flags are kept.
        first.Flags = uint8_t((first.Flags & ~REnvelopePoint::kFixedX) | firstFixed);
        last.Flags = uint8_t((last.Flags & ~REnvelopePoint::kFixedX) | lastFixed);
    });
    if (!built)
        return;
    RunGuarded(guard, [&] {
        Notify();
        GraphEditor->Invalidate();
        RefillTargets();
    });
    // Closes the menu last, after the notice and the refill. When building failed, the function
    // has already returned and the menu stays open.
    EndModal(1);
}

// ---- The data tools (their work is done by the envelope data functions)

namespace {

constexpr int32_t kCsvSelectorOptions = 62;

// The file and data tools pass this as their failure handler, so the user sees the message.
void ShowError(RControl* owner, const RException& e)
{
    ErrorDialog(owner, e.GetMessage());
}

}  // namespace

void REnvelopeGraphMenu::OnExportCSV(const RControlPayload&)
{
    RunGuarded(
        "REnvelopeGraphMenu::OnExportCSV",
        [&] {
            REnvelope* e = Layer->GetEnvelope();
            if (!e)
                return;
            auto filters = std::make_unique<RFileFilterList>();
            filters->Add(Text("CSV files"), Text("csv"));
            auto* window = new RFileSelectorWindow(this, Text("ImportCSV"), true, Text("Export a CSV file"),
                                                   filters.get(), RString(), kCsvSelectorOptions);
            // The window got a plain pointer to the list and stays open after this handler
            // returns, so it must own the list. Moving the unique_ptr does not change the address
            // the window holds.
            window->OwnedFilters = std::move(filters);
            ShowModalDialog(window, this, [this, window](int32_t result) {
                if (result != 1)
                    return;
                // The callback runs when the dialog closes, outside the guard around the opening
                // code, so it needs a guard and an error handler of its own. The envelope is
                // fetched again because the layer may show another one by then.
                RunGuarded(
                    "REnvelopeGraphMenu::OnExportCSV",
                    [&] {
                        REnvelope* e = Layer->GetEnvelope();
                        if (!e)
                            return;
                        RFileStream file(window->GetFullSelectedPath(), RFileStream::kOpenWriteNew);
                        WriteEnvelopeCSV(*e, file);
                        // Closed inside the guard, so that an error raised while closing reaches
                        // the message box.
                        file.Close();
                    },
                    [&](const RException& e) { ShowError(this, e); });
            });
        },
        [&](const RException& e) { ShowError(this, e); });
}

void REnvelopeGraphMenu::OnImportCSV(const RControlPayload&)
{
    RunGuarded(
        "REnvelopeGraphMenu::OnImportCSV",
        [&] {
            REnvelope* e = Layer->GetEnvelope();
            if (!e)
                return;
            auto filters = std::make_unique<RFileFilterList>();
            filters->Add(Text("CSV files"), Text("csv;txt"));
            auto* window = new RFileSelectorWindow(this, Text("ImportCSV"), false, Text("Import a CSV file"),
                                                   filters.get(), RString(), kCsvSelectorOptions);
            window->OwnedFilters = std::move(filters);
            // The check box works on this integer through a pointer, so it has to be a member that
            // outlives the handler. ReplaceExisting carries the choice over to the next import.
            ReplaceChoice = ReplaceExisting ? 1 : 0;
            // The box goes into the selector's custom panel if there is one, otherwise into the
            // window itself.
            RControl* side = window->customPanel ? static_cast<RControl*>(window->customPanel) : window;
            auto* box =
                new RCheckBox(side, Text("Replace"),
                              RContentRef::MakeText(Text("Replace existing points"), 24), 0, &ReplaceChoice);
            box->SetHelpText(
                Text("<name>Replace existing points</name> option makes the import replace the "
                     "existing points. If you switch this off, the new points will be added to the "
                     "current set of points."));
            (new RSideLayout(side, 2))->AttachControl(box);
            ShowModalDialog(window, this, [this, window](int32_t result) {
                // The choice is remembered even when the dialog is cancelled, and it must be set
                // before ImportCSVFile, which reads it.
                ReplaceExisting = ReplaceChoice != 0;
                if (result == 1)
                    ImportCSVFile(window->GetFullSelectedPath());
            });
        },
        [&](const RException& e) { ShowError(this, e); });
}

void REnvelopeGraphMenu::ImportCSVFile(const RString& path)
{
    RunGuarded(
        "REnvelopeGraphMenu::OnImportCSV",
        [&] {
            REnvelope* e = Layer->GetEnvelope();
            if (!e)
                return;
            // Opened before the points are touched, so a file that fails to open leaves the
            // envelope as it was.
            RFileStream file(path, RFileStream::kOpenRead);
            const int32_t count = ReadEnvelopeCSV(*e, file, ReplaceExisting, Layer);
            // The import changes the number of points, so the targets are read again before the
            // report opens and the user can go on with the menu.
            RefillTargets();
            GraphEditor->Invalidate();
            const RString report =
                RFormatter(RTextRef("{0} points have been imported.")).AddInteger(count).GetText();
            InformationDialog(this, new RStaticText(this, RString("Report"), RContentRef::MakeText(report, 24), true),
                              Text("Information"));
        },
        [&](const RException& e) {
            // Points read before a failure stay: the targets follow them.
            RefillTargets();
            GraphEditor->Invalidate();
            ShowError(this, e);
        });
}

void REnvelopeGraphMenu::OnExpressionEvaluator(const RControlPayload&)
{
    RunGuarded(
        "REnvelopeGraphMenu::OnExpressionEvaluator",
        [&] {
            ShowModalDialog(new RGraphExpressionWindow(this, Layer), this, [this](int32_t) {
                // Done whatever the result is, so the menu's targets match the points as the
                // window left them.
                RefillTargets();
                GraphEditor->Invalidate();
            });
        },
        [&](const RException& e) { ShowError(this, e); });
}

void REnvelopeGraphMenu::OnAnalyseAudio(const RControlPayload&)
{
    RunGuarded(
        "REnvelopeGraphMenu::OnAnalyseAudio",
        [&] {
            ShowModalDialog(new RSampleLevelAnalyzerWindow(this, Layer), this, [this](int32_t) {
                RefillTargets();
                GraphEditor->Invalidate();
            });
        },
        [&](const RException& e) { ShowError(this, e); });
}

// ---- The layer's opener

void OpenEnvelopeGraphMenu(RGraphEditor& editor, REnvelopeGraphLayer& layer, RPoint position,
                           const std::vector<int32_t>& targets, bool general)
{
    // The constructor reads this local list to lay out its rows. The handlers run later, when the
    // list may be gone, so TargetPoints is switched to the menu's own copy before the menu is
    // shown.
    std::vector<int32_t> list = targets;
    RunGuarded("REnvelopeGraphMenu::ExecuteMenu", [&] {
        // The menu keeps its own copy of the targets: it outlives this call.
        auto* menu = new REnvelopeGraphMenu(&editor, &layer, position, &list, general);
        menu->OwnTargets = list;
        menu->TargetPoints = &menu->OwnTargets;
        menu->ExecuteMenu();
    });
}
