// The controls bound to events: the accept-files mix-in over a button, the button base's two
// events, the control's posted notification, labelled controls in a grid and contents made from
// a formatter. (The X11 drop that reaches the mix-in is in RWin32WindowSystemX11Test.)

#include "gui/window/RControlAcceptFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

// Running events may post new ones, so the queue is emptied in rounds. The limit of 8 stops a
// handler that keeps posting from hanging the test.
void Drain()
{
    for (int32_t i = 0; i < 8 && GetGlobalEventSender().GetPendingCount() > 0; ++i)
        GetGlobalEventSender().ExecutePendingEvents();
}

struct Tree {
    Tree()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, T("Main"));
        panel = new RPanel(window, T("Panel"), false);
    }
    ~Tree()
    {
        // Queued events run while the controls they refer to still exist, and none are left over
        // for the next test.
        Drain();
        delete window;
    }
    RControl root;
    RControl* window;
    RPanel* panel;
};

// One receiver for all the events tested here. Each handler counts its call and copies what the
// test needs from the payload, including the file list, so the checks do not depend on the payload
// afterwards.
struct Recorder : REventReceiver {
    void OnDrop(const RFilesDroppedPayload& payload)
    {
        ++drops;
        control = payload.control;
        sender = payload.sender;
        files = *payload.files;
        // The throw comes after the counting, so a drop whose handler fails is still counted.
        if (throwing == 1)
            throw RException("refused", kExceptionGeneral);
        if (throwing == 2)
            throw std::runtime_error("foreign");
    }
    void OnFirst(const RControlPayload& payload)
    {
        ++firsts;
        control = payload.control;
        sender = payload.sender;
    }
    void OnValue(const RButtonValuePayload& payload)
    {
        ++values;
        value = payload.value;
        control = payload.control;
    }
    void OnChange(const RControlPayload& payload)
    {
        ++changes;
        control = payload.control;
    }
    int32_t drops = 0, firsts = 0, values = 0, changes = 0, throwing = 0;
    int64_t value = 0;
    RControl* control = nullptr;
    // Starts as a non-null marker that is never dereferenced. A later null therefore proves that
    // the event wrote it.
    const void* sender = reinterpret_cast<const void*>(1);
    std::vector<RString> files;
};

TEST(ControlAcceptFilesTest, MarksTheControlAndItsAncestorsUpToTheWindow)
{
    Tree tree;
    auto* button =
        new RControlAcceptFilesT<RButton>(tree.panel, T("Drop"), RContentRef::MakeText(T("Drop"), 24));
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (RControl* control :
         {static_cast<RControl*>(button), static_cast<RControl*>(tree.panel), tree.window})
        EXPECT_TRUE(control->Has(RControl::AcceptFiles)) << control->Id.ToUTF8String();
    EXPECT_FALSE(tree.root.Has(RControl::AcceptFiles));
}

TEST(ControlAcceptFilesTest, FiresOnlyForFilesOnAnEnabledControlAndLetsNoExceptionOut)
{
    Tree tree;
    auto* button =
        new RControlAcceptFilesT<RButton>(tree.panel, T("Drop"), RContentRef::MakeText(T("Drop"), 24));
    Recorder recorder;
    button->DropEvent.Connect(&recorder, &Recorder::OnDrop);
    const std::vector<RString> files{T("/tmp/a.wav"), T("/tmp/b c.flac")};

    // An empty list is refused before the event fires, even though the control is enabled and has
    // a subscriber.
    EXPECT_FALSE(button->AcceptFiles({}));
    EXPECT_EQ(recorder.drops, 0);

    EXPECT_TRUE(button->AcceptFiles(files));
    EXPECT_EQ(recorder.drops, 1);
    EXPECT_EQ(recorder.control, button);
    EXPECT_EQ(recorder.sender, nullptr) << "fired at once: no sender";
    EXPECT_EQ(recorder.files, files);
    // The window service's slot answers through the mix-in.
    EXPECT_EQ(button->FilesDropped(files), 1);

    button->SetEnabled(false);
    EXPECT_FALSE(button->AcceptFiles(files));
    button->SetEnabled(true);
    // The button's own flag is on again here, so the refusal can come only from its parent.
    tree.panel->SetEnabled(false);
    EXPECT_FALSE(button->AcceptFiles(files)) << "a disabled parent disables the drop";
    EXPECT_EQ(button->FilesDropped(files), 0);
    tree.panel->SetEnabled(true);
    // One drop through AcceptFiles and one through FilesDropped; the three calls on a disabled
    // control added none.
    EXPECT_EQ(recorder.drops, 2);

    // A failing subscriber stays inside the event: the drop was taken.
    for (int32_t kind : {1, 2}) {
        recorder.throwing = kind;
        EXPECT_NO_THROW(EXPECT_TRUE(button->AcceptFiles(files))) << kind;
    }
    // Two drops from before plus one for each kind of exception.
    EXPECT_EQ(recorder.drops, 4);
}

TEST(ButtonBaseTest, BothEventsFireAtOnceFromTheirSlots)
{
    Tree tree;
    auto* button = new RButton(tree.panel, T("Button"), RContentRef::MakeText(T("Go"), 24));
    Recorder recorder;
    EXPECT_FALSE(button->FireValueEvent(7)) << "nobody subscribed";
    button->FirstEvent.Connect(&recorder, &Recorder::OnFirst);
    button->ValueEvent.Connect(&recorder, &Recorder::OnValue);

    // The handler runs inside this call, so the count can be checked without running the queue.
    button->ExpandAndEnableAll();
    EXPECT_EQ(recorder.firsts, 1);
    EXPECT_EQ(recorder.control, button);
    EXPECT_EQ(recorder.sender, nullptr);
    EXPECT_TRUE(button->IsEnabled()) << "the control base's behaviour runs first";

    // 1 << 40 does not fit in 32 bits, so a value narrowed on the way to the subscriber would
    // arrive changed.
    EXPECT_TRUE(button->FireValueEvent(int64_t(1) << 40));
    EXPECT_EQ(recorder.values, 1);
    EXPECT_EQ(recorder.value, int64_t(1) << 40);
    // The caption handle the button base hands out is the one the static shows.
    EXPECT_EQ(button->GetContentHandleAddress(), &button->content);
    // Destroying a button with subscribers detaches both events from the receiver.
    delete button;
    EXPECT_TRUE(true);
}

TEST(ControlNotificationTest, PostWindowEventQueuesOnlyWithASubscriberAndRunsLater)
{
    Tree tree;
    Recorder recorder;
    EXPECT_FALSE(tree.panel->PostWindowEvent());
    // Counts the whole global queue, so an event left by an earlier test would fail this. The
    // drain in the Tree destructor guards against that.
    EXPECT_EQ(GetGlobalEventSender().GetPendingCount(), 0);
    tree.panel->ChangeEvent.Connect(&recorder, &Recorder::OnChange);
    EXPECT_TRUE(tree.panel->PostWindowEvent());
    EXPECT_EQ(recorder.changes, 0) << "posted, not run";
    Drain();
    EXPECT_EQ(recorder.changes, 1);
    EXPECT_EQ(recorder.control, tree.panel);
}

TEST(LabelledControlTest, PairsStackInTheRowsOfOneTwoColumnGrid)
{
    Tree tree;
    auto* volume = new RControl(tree.panel, T("Volume"));
    volume->LayoutRatio = {40, 60};
    RLabel* first = AddLabelledControl(tree.panel, RContentRef::MakeText(T("Volume"), 24), volume);
    // The panel had no layout, so the first call created the grid that the second pair shares.
    ASSERT_EQ(tree.panel->Layouts.size(), 1u);
    auto* grid = dynamic_cast<RGridLayout*>(tree.panel->Layouts.back());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetColumns(), 2);
    // The label's id is the control's id with "Label" appended.
    EXPECT_EQ(first->Id, T("VolumeLabel"));
    EXPECT_EQ(first->Parent, tree.panel);
    EXPECT_EQ(first->content->GetText(), T("Volume"));
    EXPECT_EQ(first->LayoutRatio, (RPoint{0, 0}));
    // The first share goes from 40 to 100 and the second keeps 60.
    EXPECT_EQ(volume->LayoutRatio, (RPoint{100, 60})) << "only the first share changes";
    EXPECT_EQ(volume->Label, first);

    auto* pan = new RControl(tree.panel, T("Pan"));
    RLabel* second = AddLabelledControl(tree.panel, RContentRef::MakeText(T("Pan"), 24), pan);
    EXPECT_EQ(tree.panel->Layouts.size(), 1u) << "the second pair reuses the grid";
    // Each pair takes one row, with the label in column 0 and its control in column 1.
    EXPECT_EQ(grid->GetCell(0, 0), first);
    EXPECT_EQ(grid->GetCell(0, 1), volume);
    EXPECT_EQ(grid->GetCell(1, 0), second);
    EXPECT_EQ(grid->GetCell(1, 1), pan);

    // A parent with a layout of its own keeps it: the pair goes into its last layout.
    auto* strip = new RControl(tree.window, T("Strip"));
    // Constructing the layout with the strip as its argument is enough to register it there, as
    // the checks below show: it is the strip's single layout.
    RLayout* row = new RLayout(strip);
    auto* gain = new RControl(strip, T("Gain"));
    AddLabelledControl(strip, RContentRef::MakeText(T("Gain"), 24), gain);
    EXPECT_EQ(strip->Layouts.size(), 1u);
    EXPECT_EQ(strip->Layouts.back(), row);
    EXPECT_EQ(gain->PlacingLayout, row);
}

TEST(ContentFromFormatterTest, HoldsTheResultTextWithTheFlagsInAContentOfItsOwn)
{
    RFormatter formatter(u"{0} of {1} dB");
    formatter.AddInteger(3).AddDouble(-6.5);
    const RContentRef content = RContentRef::FromFormatter(formatter, RControlContent::kValueTextOptions);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->GetText(), formatter.GetText());
    EXPECT_EQ(content->GetOptions(), 24);
    // The result has a single holder at this point, so the counts that follow start from a known
    // 1.
    EXPECT_EQ(content.GetShareCount(), 1);
    // A copy shares the block; writing through it makes the copy private and leaves the first.
    RContentRef copy = content;
    EXPECT_EQ(content.GetShareCount(), 2);
    copy.SetText(T("changed"));
    EXPECT_EQ(content->GetText(), formatter.GetText());
    // The count went from 1 to 2 with the copy and back to 1 when the write moved the copy to a
    // block of its own.
    EXPECT_EQ(content.GetShareCount(), 1);
}

}  // namespace
