/*
 * Checks the envelope graph's popup menu, from the pixels of its curve-type icons to the envelope
 * edits its handlers make, with an in-memory window service in place of a real screen. MenuScreen
 * builds the module, an owner control, a graph editor, a layer and an envelope; Points() fills the
 * envelope and Open() builds a menu that shares the fixture's target list through a pointer. Tests
 * mostly call handlers directly, then compare the points, the notices logged by RNoticeLog and the
 * target list. Where a command opens a further window, the service's answer callback must be set
 * beforehand: it receives the window, plays the user and returns the modal result.
 */
#include "gui/editors/REnvelopeGraphMenu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RExceptionGuard.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/controls/RCheckBox.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "gui/editors/RSampleLevelAnalyzerWindow.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/REdit.h"
#include "gui/window/RModalFakeService.h"
#include "gui/window/RStatic.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// ---- Curve-type icons

TEST(CurveTypeIconsTest, EqualTheModelByteForByte)
{
    R_REQUIRE_PYTHON("numpy");
    std::ifstream file(RTest::SourcePath("tests/gui/editors/data/curve_type_icons.py"));
    std::stringstream script;
    script << file.rdbuf();
    // The script returns one flat list holding the 13 icons one after another, row by row, so
    // pixel i of an icon sits at code * side * side + i.
    const std::vector<double> model = RTest::RunNumpy(script.str(), {});
    const int32_t side = REnvelopeGraphMenu::kIconSize;
    // Has to stop the test on a mismatch, because the loop below indexes the model without a
    // bounds check.
    ASSERT_EQ(model.size(), size_t(13 * side * side));
    for (int32_t code = 0; code < 13; ++code) {
        RAlphaMask mask;
        REnvelopeGraphMenu::DrawCurveTypeIcon(mask, code);
        // The size is asserted before the bytes are read: the pixel loop walks side * side of
        // them.
        ASSERT_EQ(mask.GetWidth(), side);
        ASSERT_EQ(mask.GetHeight(), side);
        int32_t off = 0, covered = 0;
        for (int32_t i = 0; i < side * side; ++i) {
            const int32_t expected = int32_t(model[size_t(code * side * side + i)]);
            // Counts the lit pixels, so that a blank icon cannot pass merely because the model is
            // blank as well.
            covered += mask.GetBytes()[i] != 0;
            // off++ is reached for a differing pixel only, so off ends as the full number of
            // differences while no more than the first three are printed.
            if (mask.GetBytes()[i] != expected && off++ < 3)
                ADD_FAILURE() << "code " << code << " pixel (" << i % side << ", " << i / side
                              << "): " << int(mask.GetBytes()[i]) << ", model " << expected;
        }
        EXPECT_EQ(off, 0) << "code " << code;
        EXPECT_GT(covered, 40) << "code " << code;
    }
    // The two smooth curve types share one picture; it is compared here directly, independently of
    // the model.
    RAlphaMask smooth1, smooth2;
    REnvelopeGraphMenu::DrawCurveTypeIcon(smooth1, kCurveSmooth1);
    REnvelopeGraphMenu::DrawCurveTypeIcon(smooth2, kCurveSmooth2);
    EXPECT_EQ(std::vector<uint8_t>(smooth1.GetBytes(), smooth1.GetBytes() + side * side),
              std::vector<uint8_t>(smooth2.GetBytes(), smooth2.GetBytes() + side * side));
}

// Pins the rasterizer the icons depend on: the exact width of a small disk's rows, the clamping of
// repeated strokes and the way a point between pixels is spread.
TEST(AlphaMaskStrokesTest, DiskRowsLinesAndSaturation)
{
    RAlphaMask mask;
    mask.SetBytes(48, 48);
    mask.Fill(0);
    mask.FillDisk(24, 24, 2, 255);
    // Number of lit pixels in row y of the 48-byte-wide mask, whatever their value.
    auto row = [&](int32_t y) {
        int32_t count = 0;
        for (int32_t x = 0; x < 48; ++x)
            count += mask.GetBytes()[y * 48 + x] != 0;
        return count;
    };
    EXPECT_EQ(row(21), 0);
    // Radius 2 about row 24 reaches rows 22 to 26. The edge is wider than a strict x² + y² <= 4
    // test would make it: that would light one pixel in row 22, where three are expected.
    EXPECT_EQ(row(22), 3);
    EXPECT_EQ(row(23), 5);
    EXPECT_EQ(row(24), 5);
    EXPECT_EQ(row(26), 3);
    EXPECT_EQ(row(27), 0);
    EXPECT_EQ(mask.GetBytes()[24 * 48 + 24], 255);  // full coverage: (256 x 255) >> 8

    // Strokes over the same pixels saturate; a zero-length line splats its point once.
    mask.Fill(0);
    // Five full strokes on one column, drawn upwards from y = 45 to y = 3. Sums that wrapped
    // around in a byte would leave values below 255; clamped ones stay at 255.
    for (int32_t i = 0; i < 5; ++i)
        mask.DrawLine(45, 45, 45, 3, 255);
    int32_t full = 0;
    for (int32_t y = 3; y <= 45; ++y)
        full += mask.GetBytes()[y * 48 + 45] == 255;
    // Both ends belong to the line: 45 - 3 + 1 = 43 pixels.
    EXPECT_EQ(full, 43);
    mask.Fill(0);
    // A point halfway between pixels is shared by the 2 x 2 block of columns and rows 10 and 11,
    // hence the four lit pixels.
    mask.DrawLine(10.5, 10.5, 10.5, 10.5, 255);
    int32_t lit = 0;
    for (int32_t i = 0; i < 48 * 48; ++i)
        lit += mask.GetBytes()[i] != 0;
    EXPECT_EQ(lit, 4);
    // The half becomes a fraction of 127, so the upper left pixel gets 129 * 128 >> 8 = 64, and
    // 256 * 64 >> 8 leaves 64, about a quarter of full coverage.
    EXPECT_EQ(mask.GetBytes()[10 * 48 + 10], ((256 * ((256 - 127) * (255 - 127) >> 8)) >> 8));
}

// ---- The menu on a screen of the in-memory window service

struct MenuStyle : RTest::GraphLayerStyle {};

// Keeps the point index of each change notice in order of arrival. The menu's commands are
// expected to log a single -1 however many points they touched, so comparing the whole vector
// checks both the index and the number of notices.
struct RNoticeLog : REventReceiver {
    std::vector<int32_t> points;
    void OnChange(const REnvelopeChange& change) { points.push_back(change.PointIndex); }
};

// Everything a menu needs, wired in the constructor. The envelope, its lock, the layer and the
// target list are members that the controls refer to by pointer, so they must outlive the owner
// control and any menu opened on the fixture.
struct MenuScreen {
    MenuScreen()
    {
        module.InitGUI(RXmlElement(), new MenuStyle, &service);  // the last release deletes the style
        // The owner hangs below the module's root control, so this can only follow InitGUI.
        owner.reset(new RControl(module.GetRootControl(), RString("Owner")));
        owner->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
        owner->Size = {600, 500};
        owner->Set(RControl::NoResizabilityClamp, true);
        owner->Set(RControl::LayoutEnabled, true);
        editor = new RGraphEditor(owner.get(), RString("Graph"));
        editor->Position = {10, 10};
        editor->Size = {400, 300};
        // Positions and sizes are laid out before the layer takes its mapping from the editor
        // further down.
        owner->LayoutTree();
        envelope.Lock = &lock;
        // Together with a MaxY of 1 this gives the range -1 to 1, on which the expected values of
        // the randomize and mirror tests rest.
        envelope.MinY = -1.0;
        layer.SetEnvelope(&envelope, false);
        editor->AddLayer(&layer, true);
        layer.UpdateMapping(*editor);
        // Connected last, so that nothing from the set-up reaches the log.
        envelope.OnChange.Connect(&notices, &RNoticeLog::OnChange);
    }
    // Takes the controls down while the layer, the envelope, the module and the service still
    // exist.
    ~MenuScreen() { owner.reset(); }
    // Points at the given X and Y with the flags (the layer's own default flags when 0).
    void Points(std::initializer_list<std::pair<double, double>> points, std::vector<uint8_t> flags = {})
    {
        // Replaces the points but leaves the target list alone, so a menu opened earlier may now
        // hold indices that no longer exist. Some tests rely on that.
        envelope.DeletePoints();
        size_t k = 0;
        for (const auto& [x, y] : points) {
            auto* p = new REnvelopePoint(x, y, 0.0);
            // The flag list may be shorter than the point list; the remaining points keep the
            // flags they were constructed with.
            if (k < flags.size())
                p->Flags = flags[k];
            ++k;
            envelope.AddPoint(p);
        }
    }
    std::unique_ptr<REnvelopeGraphMenu> Open(std::vector<int32_t> list, bool general = true)
    {
        // The menu gets the address of this member, not a copy. A second Open() therefore changes
        // the list of a menu that is still open, and a command's new list can be read back from
        // here.
        targets = std::move(list);
        return std::make_unique<REnvelopeGraphMenu>(editor, &layer, RPoint{200, 150}, &targets, general);
    }

    RTest::RTestSandbox sandbox;
    RModalFakeService service;
    RWindowsModule module;
    RCriticalSection lock;
    REnvelope envelope;
    REnvelopeGraphLayer layer;
    RNoticeLog notices;
    std::vector<int32_t> targets;
    std::unique_ptr<RControl> owner;
    RGraphEditor* editor = nullptr;
};

// Depth-first search below the control, which is not itself compared. A child is tested before its
// own descendants, and nullptr means that the name is nowhere in the tree, which the tests use to
// prove that a row is absent.
RControl* FindNamed(RControl* control, const char* name)
{
    for (RControl* child : control->Children) {
        if (child->Id == RString(name))
            return child;
        if (RControl* found = FindNamed(child, name))
            return found;
    }
    return nullptr;
}

// Like FindNamed, but matches the text shown on a button. Buttons without content are passed over,
// though their children are still searched.
RButton* FindCaption(RControl* control, const char* caption)
{
    for (RControl* child : control->Children) {
        if (auto* button = dynamic_cast<RButton*>(child);
            button && button->content && button->content->GetText() == RString(caption))
            return button;
        if (RButton* found = FindCaption(child, caption))
            return found;
    }
    return nullptr;
}

// One set of constructor arguments and the menu expected from it. The flags from insert to groups
// say whether a row exists; locked is the state of a check box that exists in each case.
struct ConstructionCase {
    const char* name;
    int32_t points;
    std::vector<int32_t> targets;
    bool general;
    const char* caption;
    bool insert, clear, distribute, commands, groups, locked;
};

// Shows which rows depend on what: "Insert" follows the general flag, the point commands and the
// curve groups need at least one target, and "Distribute points" needs three, since two targets
// have nothing between them. The caption speaks of all points when the targets number as many as
// the points, and that includes none of none.
TEST(EnvelopeGraphMenuTest, RowsFollowTheTargetsAndTheGeneralFlag)
{
    // In the empty case "Locked" is expected on: no target is unlocked, so the condition "every
    // target is locked" holds.
    const ConstructionCase cases[] = {
        {"empty", 0, {}, true, "Properties of all points", true, false, false, false, false, true},
        {"all five",
         5,
         {0, 1, 2, 3, 4},
         true,
         "Properties of all points",
         true,
         true,
         true,
         true,
         true,
         false},
        {"one point", 5, {2}, false, "Point properties", false, true, false, true, true, false},
        {"two of five", 5, {1, 2}, true, "Properties of 2 points", true, true, false, true, true, false},
        {"three of five",
         5,
         {1, 2, 3},
         false,
         "Properties of 3 points",
         false,
         true,
         true,
         true,
         true,
         false},
    };
    for (const ConstructionCase& c : cases) {
        SCOPED_TRACE(c.name);
        MenuScreen s;
        s.Points({});
        // Five points land on X = 0, 0.25, 0.5, 0.75 and 1.
        for (int32_t i = 0; i < c.points; ++i)
            s.envelope.AddPoint(new REnvelopePoint(i / 4.0, 0.0, 0.0));
        auto menu = s.Open(c.targets, c.general);
        EXPECT_TRUE(menu->Id == RString("EnvelopeMenu"));
        EXPECT_EQ(menu->CaptionText.ToUTF8String(), c.caption);
        EXPECT_EQ(menu->CaptionType, 2);
        EXPECT_EQ(menu->ControlType, 2);
        EXPECT_EQ(FindNamed(menu.get(), "Insert") != nullptr, c.insert);
        EXPECT_EQ(FindCaption(menu.get(), "Clear points") != nullptr, c.clear);
        EXPECT_EQ(FindCaption(menu.get(), "Distribute points") != nullptr, c.distribute);
        for (const char* command : {"Randomize", "Mirror X", "Mirror Y"})
            EXPECT_EQ(FindCaption(menu.get(), command) != nullptr, c.commands) << command;
        // The data tools are offered in every case, even for an envelope without points.
        for (const char* tool :
             {"Step sequencer", "Export CSV", "Import CSV", "Expression evaluator", "Analyse audio"})
            EXPECT_NE(FindCaption(menu.get(), tool), nullptr) << tool;
        EXPECT_EQ(FindNamed(menu.get(), "Curvature") != nullptr, c.groups);
        EXPECT_EQ(FindNamed(menu.get(), "Smoothing") != nullptr, c.groups);
        EXPECT_EQ(menu->CurveTypeSelector != nullptr, c.groups);
        EXPECT_EQ(menu->LockedCheckBox->GetState() != 0, c.locked);
        // The controls named SnapX and SnapY are children of the snap check boxes, not their
        // siblings.
        ASSERT_NE(FindNamed(menu.get(), "SnapX"), nullptr);
        EXPECT_EQ(FindNamed(menu.get(), "SnapX")->Parent, menu->SnapXCheckBox);
        EXPECT_EQ(FindNamed(menu.get(), "SnapY")->Parent, menu->SnapYCheckBox);
        if (c.insert) {
            EXPECT_EQ(FindNamed(menu.get(), "Insert")->FontNumber, 4);
        }
    }
}

// The selector and the caption switches show the first target only; "Locked" is on only when
// every target is locked; the switches read the envelope.
TEST(EnvelopeGraphMenuTest, InitialStatesComeFromTheFirstTargetAndTheEnvelope)
{
    MenuScreen s;
    s.Points({{0, 0}, {0.5, 0.2}, {1, 0.4}}, {REnvelopePoint::kLocked | REnvelopePoint::kProportional,
                                              REnvelopePoint::kLocked, REnvelopePoint::kLocked});
    // Targets 0 and 1 get different curve types, so a selector that read the wrong target would
    // show the sines instead of the saw.
    s.envelope.GetPoint(0).Type = kCurveSaw;
    // The low byte of 0x101 is 1, and the faster smoothing button is expected to be on for it.
    s.envelope.GetPoint(0).SmoothingType = 0x101;
    s.envelope.GetPoint(1).Type = kCurveSines;
    s.envelope.SnapToGridY = true;
    auto menu = s.Open({0, 1});
    EXPECT_TRUE(menu->LockedCheckBox->GetState());
    EXPECT_FALSE(menu->DrawingModeCheckBox->GetState());
    EXPECT_FALSE(menu->SnapXCheckBox->GetState());
    EXPECT_TRUE(menu->SnapYCheckBox->GetState());
    ASSERT_NE(menu->CurveTypeSelector, nullptr);
    EXPECT_TRUE(menu->CurveTypeSelector->Id == RString("Value"));
    // The position in the selector is the curve type code itself, so the items must keep the order
    // of the codes: item 8 is "Stairs", and the selected index is compared with kCurveSaw
    // directly.
    ASSERT_EQ(menu->CurveTypeSelector->GetItems().size(), 13u);
    EXPECT_EQ(menu->CurveTypeSelector->GetItems()[8].ToUTF8String(), "Stairs");
    EXPECT_EQ(menu->CurveTypeSelector->GetItemContent(12)->imagePosition, RControlContent::kImageAbove);
    EXPECT_EQ(menu->CurveTypeSelector->GetIndex(), kCurveSaw);
    EXPECT_TRUE(menu->ProportionalButton->switched);
    EXPECT_FALSE(menu->LockSidesButton->switched);
    EXPECT_FALSE(menu->IntegralCurvatureButton->switched);
    EXPECT_TRUE(menu->FasterSmoothingButton->switched);
    EXPECT_EQ(menu->ProportionalButton->helpText.ToUTF8String(),
              "<name>Proportional</name> makes the smoothing area size defined by the smaller side.");
    EXPECT_EQ(menu->CurveTypeIcons[0].GetWidth(), 48);
    auto three = s.Open({0, 1, 2});
    // Point 2 loses its lock before the next menu is built; a single unlocked target is enough to
    // start the check box off.
    s.envelope.GetPoint(2).Flags = 0;
    auto mixed = s.Open({0, 1, 2});
    EXPECT_FALSE(mixed->LockedCheckBox->GetState());
}

// "Insert points" is enabled below MaxPoints, "Clear points" above MinPoints, fixed at
// construction.
TEST(EnvelopeGraphMenuTest, InsertAndClearAreEnabledByThePointLimits)
{
    MenuScreen s;
    s.Points({{0, 0}, {0.5, 0}, {1, 0}});
    // Three points with both limits at 3: 3 < 3 fails for inserting and 3 > 3 fails for clearing,
    // so both buttons are off. With limits of 2 and 4, further down, both comparisons hold.
    s.layer.MaxPoints = 3;
    s.layer.MinPoints = 3;
    auto full = s.Open({0, 1, 2});
    EXPECT_FALSE(full->InsertButton->IsEnabledFlag());
    EXPECT_FALSE(full->ClearButton->IsEnabledFlag());
    s.layer.MaxPoints = 4;
    s.layer.MinPoints = 2;
    auto room = s.Open({0, 1, 2});
    EXPECT_TRUE(room->InsertButton->IsEnabledFlag());
    EXPECT_TRUE(room->ClearButton->IsEnabledFlag());
    // The buttons carry their command as a modal result, in the same codes that RunCommand takes.
    EXPECT_EQ(room->InsertButton->modalResult, REnvelopeGraphMenu::kInsertPointCommand);
    EXPECT_EQ(room->ClearButton->modalResult, REnvelopeGraphMenu::kClearPointsCommand);
}

// Being fixed in either axis protects a point: of the five targets, 1 and 3 carry no flag and are
// deleted.
TEST(EnvelopeGraphMenuTest, ClearPointsKeepsFixedPointsAndSendsOneNotice)
{
    MenuScreen s;
    s.Points({{0, 0}, {0.25, 0.1}, {0.5, 0.2}, {0.75, 0.3}, {1, 0.4}},
             {REnvelopePoint::kFixedX, 0, REnvelopePoint::kFixedY, 0, REnvelopePoint::kFixedX});
    auto menu = s.Open({0, 1, 2, 3, 4, 9});  // 9: a target no longer in the envelope
    // The change counter and the notices are separate signals of an edit, so both are checked.
    const int32_t counter = s.envelope.GetChangeCount();
    menu->RunCommand(REnvelopeGraphMenu::kClearPointsCommand);
    ASSERT_EQ(s.envelope.GetPointCount(), 3);
    EXPECT_EQ(s.envelope.GetPoint(0).X, 0.0);
    EXPECT_EQ(s.envelope.GetPoint(1).X, 0.5);
    EXPECT_EQ(s.envelope.GetPoint(2).X, 1.0);
    EXPECT_EQ(s.notices.points, (std::vector<int32_t>{-1}));
    EXPECT_NE(s.envelope.GetChangeCount(), counter);
    // The list is collected anew after the deletion, since the old indices no longer match the
    // points; the stale 9 disappears with it.
    EXPECT_EQ(s.targets, (std::vector<int32_t>{0, 1, 2}));

    // Insert: a point at the click, pointer 0 reset; any other code does nothing.
    s.notices.points.clear();
    // Starts from a different mode, so that the reset to kModePoint can be seen.
    s.layer.Pointers[0].Mode = REnvelopeGraphLayer::kModeCurvature;
    menu->RunCommand(REnvelopeGraphMenu::kInsertPointCommand);
    EXPECT_EQ(s.envelope.GetPointCount(), 4);
    EXPECT_EQ(s.layer.Pointers[0].PointIndex, -1);
    EXPECT_EQ(s.layer.Pointers[0].Mode, REnvelopeGraphLayer::kModePoint);
    EXPECT_FALSE(s.layer.Pointers[0].ChangePending);
    menu->RunCommand(2);
    EXPECT_EQ(s.envelope.GetPointCount(), 4);
}

// Describes one switch of the menu: set puts the control into a state, handler is then called by
// the test as the click would call it, and read tells whether a point took over the value.
struct RFlagCommand {
    const char* name;
    void (*set)(REnvelopeGraphMenu&, bool);
    void (REnvelopeGraphMenu::*handler)(const RControlPayload&);
    bool (*read)(const REnvelopePoint&);
};

// Each handler must write the control's state into the targets rather than toggle them. The lock
// shows the difference: target 0 starts locked and target 2 does not, yet both must end up equal
// to the switch.
TEST(EnvelopeGraphMenuTest, FlagAndValueCommandsChangeEveryTarget)
{
    const RFlagCommand commands[] = {
        {"Locked", [](REnvelopeGraphMenu& m, bool on) { m.LockedCheckBox->state.Write(on ? 1 : 0); },
         &REnvelopeGraphMenu::OnLockChange, [](const REnvelopePoint& p) { return (p.Flags & 0x40) != 0; }},
        {"Integral curvature",
         [](REnvelopeGraphMenu& m, bool on) { m.IntegralCurvatureButton->switched = on; },
         &REnvelopeGraphMenu::OnIntegralCurvature,
         [](const REnvelopePoint& p) { return (p.Flags & 0x80) != 0; }},
        {"Lock sides", [](REnvelopeGraphMenu& m, bool on) { m.LockSidesButton->switched = on; },
         &REnvelopeGraphMenu::OnLockSidesChange,
         [](const REnvelopePoint& p) { return (p.Flags & 0x04) != 0; }},
        {"Proportional", [](REnvelopeGraphMenu& m, bool on) { m.ProportionalButton->switched = on; },
         &REnvelopeGraphMenu::OnProportionalChange,
         [](const REnvelopePoint& p) { return (p.Flags & 0x08) != 0; }},
        {"Faster smoothing", [](REnvelopeGraphMenu& m, bool on) { m.FasterSmoothingButton->switched = on; },
         &REnvelopeGraphMenu::OnSmoothnessCheckChange,
         [](const REnvelopePoint& p) { return p.SmoothingType == 1; }},
        {"Stairs",
         [](REnvelopeGraphMenu& m, bool on) {
             // The selector works in curve type codes, so choosing kCurveStairs or 0 here is the
             // same as choosing the type.
             m.CurveTypeSelector->SetSelection(on ? kCurveStairs : 0, false);
         },
         &REnvelopeGraphMenu::OnCurvatureChange,
         [](const REnvelopePoint& p) { return p.Type == kCurveStairs; }},
    };
    for (const RFlagCommand& c : commands) {
        SCOPED_TRACE(c.name);
        for (const bool on : {true, false}) {
            // A fresh screen for each direction, so neither points nor notices carry over from the
            // run before.
            MenuScreen s;
            s.Points({{0, 0}, {0.5, 0}, {1, 0}}, {REnvelopePoint::kFixedX | REnvelopePoint::kLocked,
                                                  uint8_t(on ? 0 : 0xFF), REnvelopePoint::kFixedX});
            // The point that is not a target starts in the opposite state, with flags 0 when
            // switching on and 0xFF when switching off, so an edit that strayed onto it would
            // show.
            s.envelope.GetPoint(1).Type = on ? 0 : kCurveStairs;
            s.envelope.GetPoint(1).SmoothingType = on ? 0 : 1;
            const REnvelopePoint untouched = s.envelope.GetPoint(1);
            // Target 7 does not exist in this envelope and has to be skipped without disturbing
            // the other two.
            auto menu = s.Open({0, 2, 7});
            c.set(*menu, on);
            ((*menu).*(c.handler))(RControlPayload());
            EXPECT_EQ(c.read(s.envelope.GetPoint(0)), on);
            EXPECT_EQ(c.read(s.envelope.GetPoint(2)), on);
            EXPECT_EQ(s.envelope.GetPoint(1).Flags, untouched.Flags);
            EXPECT_EQ(s.envelope.GetPoint(1).Type, untouched.Type);
            EXPECT_EQ(s.notices.points, (std::vector<int32_t>{-1}));
        }
    }
    // The clearing commands.
    MenuScreen s;
    // Both points start with the same values but only point 1 is a target, so point 0 must still
    // hold 0.3 after the two commands.
    s.Points({{0, 0}, {1, 0}});
    for (int32_t i = 0; i < 2; ++i) {
        REnvelopePoint& p = s.envelope.GetPoint(i);
        p.Curvature = p.CurvatureX = p.SmoothX1 = p.SmoothX2 = 0.3;
    }
    auto menu = s.Open({1});
    menu->OnClearCurvature();
    menu->OnClearSmoothing();
    EXPECT_EQ(s.envelope.GetPoint(1).Curvature, 0.0);
    EXPECT_EQ(s.envelope.GetPoint(1).CurvatureX, 0.0);
    EXPECT_EQ(s.envelope.GetPoint(1).SmoothX1, 0.0);
    EXPECT_EQ(s.envelope.GetPoint(1).SmoothX2, 0.0);
    EXPECT_EQ(s.envelope.GetPoint(0).SmoothX1, 0.3);
}

// The first and last target stay where they are and the ones between are spread evenly: from 0 to
// 0.9 in three steps of 0.3, giving 0.3 and 0.6. Neither the lock of point 1 nor the fixed X of
// point 2 holds them back, and point 4, which is no target, stays at 1.
TEST(EnvelopeGraphMenuTest, DistributeSpacesTheInnerTargetsEvenly)
{
    MenuScreen s;
    s.Points({{0, 0}, {0.1, 0}, {0.15, 0}, {0.9, 0}, {1, 0}},
             {0, REnvelopePoint::kLocked, REnvelopePoint::kFixedX, 0, 0});
    auto menu = s.Open({0, 1, 2, 3});
    menu->OnDistribute();
    EXPECT_DOUBLE_EQ(s.envelope.GetPoint(1).X, 0.3);
    EXPECT_DOUBLE_EQ(s.envelope.GetPoint(2).X, 0.6);
    EXPECT_EQ(s.envelope.GetPoint(3).X, 0.9);
    EXPECT_EQ(s.envelope.GetPoint(4).X, 1.0);
    EXPECT_EQ(s.notices.points.size(), 1u);
    // Outer targets at one X: every inner target goes there; three targets move the middle one.
    s.Points({{0.5, 0}, {0.7, 0}, {0.5, 0}});
    // This menu still lists target 3, which the three new points lack, so the spacing must be
    // worked out from the targets that exist.
    menu->OnDistribute();
    EXPECT_EQ(s.envelope.GetPoint(1).X, 0.5);
    s.Points({{0.2, 0}, {0.9, 0}, {0.6, 0}});
    auto three = s.Open({0, 1, 2});
    three->OnDistribute();
    // Halfway between the outer targets: 0.2 + (0.6 - 0.2) / 2 = 0.4, although the point started
    // beyond both of them.
    EXPECT_DOUBLE_EQ(s.envelope.GetPoint(1).X, 0.4);
}

// Every point but those fixed in Y moves by (MaxY - MinY) x 0.1 x u, u from the shared 48-bit
// generator as libc's mrand48 draws it from the same state; the update clamps into the range.
TEST(EnvelopeGraphMenuTest, RandomizeMovesEveryPointByTheGeneratorsDraws)
{
    MenuScreen s;
    s.Points({{0, 1.0}, {0.3, 0.0}, {0.6, -0.5}, {1, 0.2}}, {0, 0, REnvelopePoint::kFixedY, 0});
    const uint64_t seed = 0x1234ABCD5678ull;
    RRandom48::SetSeed(seed);
    // jrand48 takes its 48 bits as three words, lowest first: 0x5678, 0xABCD, 0x1234.
    unsigned short state[3] = {uint16_t(seed), uint16_t(seed >> 16), uint16_t(seed >> 32)};
    // Maps the 32-bit draw linearly onto -1 to 1, with 0 giving -1. The largest value would give
    // exactly 1 but is turned into -1, so 1 itself never occurs.
    auto draw = [&] {
        const uint32_t r = uint32_t(jrand48(state));
        return r == 4294967295u ? -1.0 : double(r) * (2.0 / 4294967295.0) - 1.0;
    };
    // With a range of 2, a tenth of it is 0.2 per unit of u. Point 0 starts at the top, so a
    // positive draw is clamped back to 1. The order of these three statements matters, as each one
    // advances the state.
    const double y0 = std::min(1.0, 1.0 + 0.2 * draw());
    const double y1 = 0.0 + 0.2 * draw();
    // Directly follows the draw for point 1: point 2 is fixed in Y and must not use up a number,
    // or this value would be off by one draw.
    const double y3 = 0.2 + 0.2 * draw();
    // Just one target is given, yet the other movable points are expected to move too: this
    // command does not go by the target list.
    auto menu = s.Open({1});
    menu->OnRandomize();
    EXPECT_DOUBLE_EQ(s.envelope.GetPoint(0).Y, y0);
    EXPECT_DOUBLE_EQ(s.envelope.GetPoint(1).Y, y1);
    EXPECT_EQ(s.envelope.GetPoint(2).Y, -0.5);
    EXPECT_DOUBLE_EQ(s.envelope.GetPoint(3).Y, y3);
    // Puts the three words together again. Equal states prove that the menu drew exactly three
    // numbers from the shared generator.
    EXPECT_EQ(RRandom48::GetSeed(), uint64_t(state[0]) | uint64_t(state[1]) << 16 | uint64_t(state[2]) << 32);
}

// With both ends fixed in X, mirroring exchanges their Y values, -1 and 0.8, while the inner point
// moves from 0.2 to 1 - 0.2 = 0.8. Mirroring in Y reflects about the middle of the range, which is
// 0 here, so it amounts to a change of sign for points not fixed in Y.
TEST(EnvelopeGraphMenuTest, MirrorXSwapsPinnedEndsAndMirrorYRespectsFixedY)
{
    MenuScreen s;
    s.Points({{0, -1.0}, {0.2, 0.5}, {1, 0.8}}, {REnvelopePoint::kFixedX, 0, REnvelopePoint::kFixedX});
    auto menu = s.Open({0, 1, 2});
    menu->OnInvertX();
    EXPECT_EQ(s.envelope.GetPoint(0).Y, 0.8);
    EXPECT_EQ(s.envelope.GetPoint(2).Y, -1.0);
    EXPECT_DOUBLE_EQ(s.envelope.GetPoint(1).X, 0.8);
    EXPECT_EQ(s.notices.points, (std::vector<int32_t>{-1}));
    // Only one end pinned: nothing is swapped.
    s.Points({{0, -1.0}, {0.2, 0.5}, {1, 0.8}}, {REnvelopePoint::kFixedX, 0, 0});
    menu->OnInvertX();
    EXPECT_EQ(s.envelope.GetPoint(0).Y, -1.0);
    EXPECT_EQ(s.envelope.GetPoint(0).X, 0.0);

    s.Points({{0, -1.0}, {0.5, 0.25}, {1, 0.8}}, {0, 0, REnvelopePoint::kFixedY});
    auto all = s.Open({0, 1, 2});
    all->OnInvertY();
    EXPECT_EQ(s.envelope.GetPoint(0).Y, 1.0);
    EXPECT_EQ(s.envelope.GetPoint(1).Y, -0.25);
    EXPECT_EQ(s.envelope.GetPoint(2).Y, 0.8);
}

// The grid popup: "Disable" checked without divisions, then 16 picked gives the numbered grid.
TEST(EnvelopeGraphMenuTest, GridPopupSetsTheDivisionsOfItsAxis)
{
    MenuScreen s;
    s.Points({{0, 0}, {1, 0}});
    auto menu = s.Open({0, 1});
    // Ids of the menu items found checked while the popup is open; emptied between the calls.
    std::vector<int32_t> checked;
    int32_t pick = 16;
    // Stands in for the user. pick is captured by reference, so assigning it later changes the
    // next choice without a new callback.
    s.service.answer = [&](RControl* window) {
        auto* popup = dynamic_cast<RPopupMenu*>(window);
        if (!popup)
            return 0;
        for (int32_t i = 0; i < 15; ++i)
            if (popup->GetMenuItem(i)->GetCheck() == 1)
                checked.push_back(popup->GetMenuItem(i)->Id);
        // The choice travels in ResultId, apart from the modal result returned below.
        popup->ResultId = pick;
        return 1;
    };
    RControlPayload y;
    // The handler tells the axis from the control in the payload, so it has to be the button of
    // the axis meant.
    y.control = menu->SnapYButton;
    menu->OnGridMenu(y);
    EXPECT_EQ(checked, (std::vector<int32_t>{0}));
    EXPECT_EQ(s.envelope.OverrideUnitsY, 16);
    EXPECT_EQ(s.envelope.OverrideUnitsX, 0);
    // With divisions set, the editor's left axis is drawn by the layer's own axis object.
    EXPECT_EQ(s.editor->YLeftAxisOverride, &s.layer.AxisY);
    checked.clear();
    // Id 0 is the "Disable" item. The popup must now show 16 as checked, which proves that it
    // reads the current setting each time it opens.
    pick = 0;
    menu->OnGridMenu(y);
    EXPECT_EQ(checked, (std::vector<int32_t>{16}));
    EXPECT_EQ(s.envelope.OverrideUnitsY, 0);
    // -1 stands for nothing picked: the 5 set on the X axis survives, even though the window
    // itself returned 1.
    pick = -1;
    s.envelope.OverrideUnitsX = 5;
    RControlPayload x;
    x.control = menu->SnapXButton;
    menu->OnGridMenu(x);
    EXPECT_EQ(s.envelope.OverrideUnitsX, 5);
    // Changing the grid leaves the points alone, so no change notice is expected in the whole
    // test.
    EXPECT_TRUE(s.notices.points.empty());
}

TEST(EnvelopeGraphMenuTest, StepSequencerBuildsStairsAndClosesTheMenu)
{
    MenuScreen s;
    s.envelope.MaxX = 2.0;
    s.envelope.DefaultY = 0.25;
    s.Points({{0, 0}, {2, 0}}, {REnvelopePoint::kFixedX, 0});
    auto menu = s.Open({0, 1});
    // The modal result that the sequencer window will return: 2 first, to cancel, and 1 later, to
    // accept.
    int32_t result = 2;
    bool editorRan = false;
    s.service.answer = [&](RControl* window) {
        auto* steps = dynamic_cast<RStepSequenceEditor*>(window);
        if (!steps)
            return 0;
        editorRan = true;
        EXPECT_TRUE(steps->Id == RString("EnvelopeStepSequencerEditor"));
        // Written while the editor is open, as an edit by the user would be, and out of range on
        // purpose to see it clamped when the points are built.
        s.layer.StepValues[3] = 7.0;  // beyond the envelope's range
        return result;
    };
    const int32_t counter = s.envelope.GetChangeCount();
    menu->OnStepSequencer();
    EXPECT_TRUE(editorRan);
    // The step count is already set up when the editor is cancelled; the envelope, its counter and
    // the notices must be untouched all the same.
    EXPECT_EQ(s.layer.StepCount, 8);
    EXPECT_EQ(s.envelope.GetPointCount(), 2);
    EXPECT_EQ(s.envelope.GetChangeCount(), counter);
    EXPECT_TRUE(s.notices.points.empty());

    result = 1;
    menu->OnStepSequencer();
    // Eight steps need nine points, as one more closes the last step at MaxX. With MaxX = 2 they
    // stand 0.25 apart.
    ASSERT_EQ(s.envelope.GetPointCount(), 9);
    for (int32_t k = 0; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const REnvelopePoint& p = s.envelope.GetPoint(k);
        EXPECT_DOUBLE_EQ(p.X, k * 2.0 / 8);
        EXPECT_EQ(p.Type, kCurveStairs);
        // Every step has the default 0.25 except step 3, whose 7.0 is clamped to the maximum of 1.
        EXPECT_EQ(p.Y, k == 3 ? 1.0 : 0.25);
    }
    // The new ends are fixed in X just as the old ones were: the first is, the last is not.
    EXPECT_EQ(s.envelope.GetPoint(0).Flags & REnvelopePoint::kFixedX, REnvelopePoint::kFixedX);
    EXPECT_EQ(s.envelope.GetPoint(8).Flags & REnvelopePoint::kFixedX, 0);
    EXPECT_EQ(s.notices.points, (std::vector<int32_t>{-1}));
    // The menu ends with 1 (not in a loop here: the value is stored and the window closed).
    EXPECT_EQ(menu->ModalResult, 1);
    EXPECT_EQ(s.targets.size(), 9u);
}

// A command that replaced the points leaves stale targets: handlers skip them, and the preset
// manager's load refills them.
// A handler meeting a foreign exception (here from the layer it edits through) reports it under
// its own name and lets nothing escape (the step sequencer's did, before it opened its editor).
TEST(EnvelopeGraphMenuTest, AThrowingHandlerIsReportedUnderItsName)
{
    // Static, because the reporter below is a lambda without captures and could not reach an
    // ordinary local variable.
    static std::vector<std::string> reports;
    const RDiagnosticReport saved = SetDiagnosticReport([](const char* text) { reports.emplace_back(text); });
    // Throws from GetEnvelope while armed. It has to stay disarmed while it is attached and while
    // a menu is built, as only the handler is meant to meet the exception.
    struct ThrowingLayer : REnvelopeGraphLayer {
        REnvelope* GetEnvelope() override
        {
            if (armed)
                throw std::runtime_error("layer failed");
            return REnvelopeGraphLayer::GetEnvelope();
        }
        bool armed = false;
    };
    MenuScreen s;
    s.Points({{0, 0}, {0.2, 0.5}, {0.6, -0.5}, {1, 0}});
    ThrowingLayer layer;
    layer.SetEnvelope(&s.envelope, false);
    s.editor->AddLayer(&layer, false);
    layer.UpdateMapping(*s.editor);
    s.targets = {0, 1, 2, 3};
    using Handler = void (REnvelopeGraphMenu::*)(const RControlPayload&);
    const std::pair<Handler, const char*> handlers[] = {
        {&REnvelopeGraphMenu::OnDistribute, "OnDistribute"},
        {&REnvelopeGraphMenu::OnRandomize, "OnRandomize"},
        {&REnvelopeGraphMenu::OnInvertX, "OnInvertX"},
        {&REnvelopeGraphMenu::OnInvertY, "OnInvertY"},
        {&REnvelopeGraphMenu::OnLockChange, "OnLockChange"},
        {&REnvelopeGraphMenu::OnClearCurvature, "OnClearCurvature"},
        {&REnvelopeGraphMenu::OnClearSmoothing, "OnClearSmoothing"},
        {&REnvelopeGraphMenu::OnStepSequencer, "OnStepSequencer"},
    };
    for (const auto& [handler, name] : handlers) {
        SCOPED_TRACE(name);
        // A new menu for each handler, so that whatever an interrupted command left behind cannot
        // affect the next.
        auto menu = std::make_unique<REnvelopeGraphMenu>(s.editor, &layer, RPoint{200, 150}, &s.targets, true);
        reports.clear();
        layer.armed = true;
        try {
            ((*menu).*handler)(RControlPayload());
        } catch (const std::exception&) {
            ADD_FAILURE() << "the exception left the handler";
        }
        // Disarmed before the menu is destroyed at the end of the iteration.
        layer.armed = false;
        // Compares the whole list, so a handler that reported twice, or under another's name,
        // fails too.
        EXPECT_EQ(reports, std::vector<std::string>{std::string("SYSTEM EXCEPTION! REnvelopeGraphMenu::") + name});
    }
    // The layer is a local declared after the screen and is destroyed before it, so the editor
    // must let go of it here.
    s.editor->RemoveLayer(&layer);
    // Puts back the reporter that was in place before the test, for the tests that follow.
    SetDiagnosticReport(saved);
}

TEST(EnvelopeGraphMenuTest, StaleTargetsAreSkipped)
{
    MenuScreen s;
    s.Points({{0, 0}, {0.5, 0.5}, {1, 1}});
    auto menu = s.Open({0, 1, 2});
    // Leaves one point for three targets: 1 and 2 are now out of range, and each command below
    // must work with target 0 alone.
    s.Points({{0, 0}});
    menu->OnInvertY();
    menu->OnDistribute();
    menu->RunCommand(REnvelopeGraphMenu::kClearPointsCommand);
    EXPECT_EQ(s.envelope.GetPointCount(), 0);
    // The clearing collected the targets again, and from an empty envelope that gives an empty
    // list.
    EXPECT_TRUE(s.targets.empty());
}

}  // namespace

// ---- The data tools from the menu, their windows answered by the test

namespace {

// At namespace scope, so that the hook lambdas can write to them without capturing anything.
std::string lastError, lastInformation;

// Redirects the error and information dialogs into the two strings for as long as it lives, so no
// dialog waits for an answer. Its destructor installs default hooks, not the previous ones, so two
// of these must not be nested.
struct RHooked {
    RHooked()
    {
        lastError.clear();
        lastInformation.clear();
        GetDialogHooks().error = [](RControl*, const RString& text) { lastError = text.ToUTF8String(); };
        GetDialogHooks().information = [](RControl*, RControl* page, const RString&) {
            // The message is taken from the static control on the page, not from the string
            // argument; a page of another kind yields an empty text.
            auto* text = dynamic_cast<RStatic*>(page);
            lastInformation = text && text->content ? text->content->GetText().ToUTF8String() : "";
        };
    }
    ~RHooked() { GetDialogHooks() = RDialogHooks(); }
};

// Chooses a file of the sandbox in a file selection window; 2 for any other window.
int32_t ChooseFile(RControl* window, const std::filesystem::path& file)
{
    auto* selector = dynamic_cast<RFileSelectorWindow*>(window);
    if (!selector)
        return 2;
    // The folder comes first, since the file name is then chosen within it.
    selector->SetFolder(RString(file.parent_path().string().c_str()), true);
    // When saving, the file need not exist yet, so its name is typed into the field; when opening,
    // it is selected by name.
    if (selector->flags & RFileSelectorWindow::kSaveMode)
        selector->fileNameField->SetText(RString(file.filename().string().c_str()));
    else
        selector->SelectFileName(RString(file.filename().string().c_str()), true);
    return 1;
}

TEST(EnvelopeGraphMenuToolsTest, CsvExportAndImportGoThroughTheFileWindow)
{
    RHooked hooks;
    MenuScreen s;
    s.Points({{0, -1.0}, {0.25, 0.5}, {1, 1.0}});
    auto menu = s.Open({1});
    const std::filesystem::path file = s.sandbox.Path("points.csv");
    RString key;
    s.service.answer = [&](RControl* window) {
        if (auto* selector = dynamic_cast<RFileSelectorWindow*>(window))
            key = selector->Id;
        return ChooseFile(window, file);
    };
    menu->OnExportCSV();
    EXPECT_EQ(key.ToUTF8String(), "File_ImportCSV");
    // One line per point with six decimals, a semicolon between X and Y, and CRLF endings. All
    // three points are written although only point 1 is a target.
    EXPECT_EQ(RTest::ReadWholeFile(file), "0.000000;-1.000000\r\n0.250000;0.500000\r\n1.000000;1.000000\r\n");
    EXPECT_TRUE(lastError.empty()) << lastError;

    // Import, replacing: the same points come back, one notice, the count reported, the targets
    // collected again (every point now).
    std::ofstream(file, std::ios::binary) << "0.1;0.2\n0.6;-0.4\n0.9;0.3";
    s.notices.points.clear();
    // The file just written differs from an export: it has plain LF endings, one-digit decimals
    // and no line end after the last row, and the import must take it nonetheless. The temporary
    // stream was closed at the end of its statement, so the content is on disk by now.
    menu->OnImportCSV();
    ASSERT_EQ(s.envelope.GetPointCount(), 3);
    EXPECT_EQ(s.envelope.GetPoint(1).Y, -0.4);
    EXPECT_EQ(s.notices.points, (std::vector<int32_t>{-1}));
    EXPECT_EQ(lastInformation, "3 points have been imported.");
    EXPECT_EQ(s.targets, (std::vector<int32_t>{0, 1, 2}));

    // A file that cannot be opened: its message reaches the error dialog, the points stay.
    std::filesystem::remove(file);
    // Emptied first, because the failed import must not report a count and the earlier success
    // text would hide that.
    lastInformation.clear();
    menu->OnImportCSV();
    EXPECT_FALSE(lastError.empty());
    EXPECT_TRUE(lastInformation.empty());
    EXPECT_EQ(s.envelope.GetPointCount(), 3);
    // Cancelling changes nothing and shows nothing.
    lastError.clear();
    // From here on the file window is answered with 2, the result of a cancelled dialog.
    s.service.answer = [](RControl*) { return 2; };
    menu->OnImportCSV();
    EXPECT_TRUE(lastError.empty());
    EXPECT_EQ(s.envelope.GetPointCount(), 3);
}

TEST(EnvelopeGraphMenuToolsTest, TheExpressionWindowRebuildsOnEveryChange)
{
    MenuScreen s;
    s.Points({{0, 0}, {1, 0}});
    // Narrows the range to 0 to 1, so that the expression x gives Y values that need no
    // conversion.
    s.envelope.MinY = 0.0;
    auto menu = s.Open({0, 1});
    bool opened = false;
    s.service.answer = [&](RControl* window) {
        auto* expression = dynamic_cast<RGraphExpressionWindow*>(window);
        // Any window but the expected one is cancelled; opened then stays false and the test fails
        // below.
        if (!expression)
            return 2;
        opened = true;
        EXPECT_TRUE(expression->Id == RString("GraphExpression"));
        EXPECT_EQ(expression->CaptionText.ToUTF8String(), "Expression evaluator");
        EXPECT_EQ(expression->Count, 16);
        EXPECT_EQ(expression->CountValue.minimum, 2);
        EXPECT_EQ(expression->CountValue.maximum, 256);
        EXPECT_TRUE(expression->editor->GetText().IsEmpty());
        EXPECT_EQ(expression->cancelButton, nullptr);
        // An unparsable text changes nothing; then x over 16 points, then 2 points.
        expression->editor->SetText(RString("x +* ("));
        // The text does not parse, so the two original points must still be there.
        expression->Generate();
        EXPECT_EQ(s.envelope.GetPointCount(), 2);
        expression->editor->SetText(RString("x"));
        expression->Generate();
        EXPECT_EQ(s.envelope.GetPointCount(), 16);
        // Goes through the bound value rather than the field, as the control in the window would.
        // The two points that result sit at the ends of the range, so the last has Y = 1.
        expression->CountValue.SetValue(2);
        expression->Generate();
        return 1;
    };
    menu->OnExpressionEvaluator();
    EXPECT_TRUE(opened);
    ASSERT_EQ(s.envelope.GetPointCount(), 2);
    EXPECT_EQ(s.envelope.GetPoint(1).Y, 1.0);
    EXPECT_EQ(s.targets, (std::vector<int32_t>{0, 1}));
}

// Drives the analyzer window directly, without the menu or a modal loop: load a file, take the
// sample, then move a marker and change the detail, watching the number of points each time.
TEST(EnvelopeGraphMenuToolsTest, TheAnalyzerWindowFollowsItsSampleAndMarkers)
{
    R_REQUIRE_TOOL("sox");
    MenuScreen s;
    const std::string file = s.sandbox.Path("tone.wav").string();
    // Two seconds of a 200 Hz tone, mono at 48 kHz. The fade has no fade-in and a fade-out as long
    // as the tone, so the level drops from start to end.
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "1", file, "synth", "2", "sine", "200",
                              "fade", "q", "0", "2", "2"})
                  .exitCode,
              0);
    RSampleLevelAnalyzerWindow window(s.owner.get(), &s.layer);
    EXPECT_TRUE(window.Id == RString("SampleLevelAnalyzer"));
    EXPECT_EQ(window.CaptionText.ToUTF8String(), "Convert audio level into graph");
    EXPECT_TRUE(window.LoadButton->Id == RString("File"));
    EXPECT_EQ(window.LoadButton->HelpText.ToUTF8String(),
              "<name>Load file</name> button lets you select an audio file to analyse.");
    EXPECT_EQ(window.DetailButton->HelpText.ToUTF8String(),
              "<name>Detail</name> controls how the time interval represented by one point. Lower this value to "
              "create more points hence more accurate curve at the expense of higher CPU requirements when using "
              "the graph. Too many points may also produce too erratic results. Increase this value to get a "
              "smoother graph.");
    EXPECT_EQ(window.Graph->HelpText.ToUTF8String(),
              "<name>Sample graph</name> shows the analyzed sample and contains a position marks which control "
              "the portion of the audio to be analyzed.");
    // There is nothing to mark yet: the graph stays disabled until a sample has been taken.
    EXPECT_FALSE(window.Graph->IsEnabledFlag());
    EXPECT_EQ(window.DetailValue.minimum, 0.0001);
    EXPECT_EQ(window.Detail, 0.01);
    window.Sample.LoadFile(RString(file.c_str()));
    // LoadFile only fills the sample; this call carries it into the window, enabling the graph,
    // setting the axis and the end marker's limit to the 2 s length and running the first
    // analysis.
    window.TakeSample();
    EXPECT_TRUE(window.Graph->IsEnabledFlag());
    EXPECT_EQ(window.Graph->XRange[1], 2.0);
    EXPECT_EQ(window.EndMarker.Maximum, 2.0);
    EXPECT_EQ(window.SampleLayer.GetSample(), &window.Sample);
    // One point for each 0.01 s: 100 points cover one second, not the full length of the file.
    EXPECT_EQ(s.envelope.GetPointCount(), 100);
    // A fade-out over 2 s: the first second falls from the top.
    EXPECT_GT(s.envelope.GetPoint(0).Y, s.envelope.GetPoint(99).Y);
    // A marker moved re-runs the analysis; the markers stay when another file is taken.
    window.EndTime = 0.5;
    // The new end time is stored before the marker's event is raised, because the analysis run by
    // the event works from it: 0.5 s / 0.01 s = 50 points.
    RValueMarkerPayload moved;
    moved.marker = &window.EndMarker;
    window.EndMarker.Changed.ExecuteImmediately(moved);
    EXPECT_EQ(s.envelope.GetPointCount(), 50);
    window.Detail = 0.05;
    // Assigning Detail does not start an analysis by itself here, so it is called explicitly: 0.5
    // s / 0.05 s = 10 points.
    window.Analyse();
    EXPECT_EQ(s.envelope.GetPointCount(), 10);
    window.TakeSample();
    EXPECT_EQ(window.EndTime, 0.5);
}

}  // namespace
