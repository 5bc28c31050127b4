/*
 * Runs a control's change event by hand and checks what reaches its subscribers, then uses that
 * call to send a secondary window's edit through a generator editor. The editor's handler brings
 * the pending settings into effect, or leaves that to the parameters, and then repaints and fires
 * its own change event. Listeners count the calls along this chain.
 */
#include "plugin/modulators/RGeneratorEditing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RException.h"
#include "dsp/generator/RSignalGenerator.h"

namespace {

// Each handler counts before it throws, so a call that failed can still be told from one that
// never came.
class RChangeListener : public REventReceiver {
public:
    void OnChange(const RControlPayload& payload)
    {
        ++count;
        lastControl = payload.control;
        lastSender = payload.sender;
    }
    void Throw(const RControlPayload&)
    {
        ++count;
        throw RException("refused");
    }
    void ThrowForeign(const RControlPayload&)
    {
        ++count;
        throw std::runtime_error("foreign");
    }
    int count = 0;
    // These start at a non-null address that is never dereferenced, so a later null shows that the
    // handler stored it.
    RControl* lastControl = reinterpret_cast<RControl*>(1);
    REventSender* lastSender = reinterpret_cast<REventSender*>(1);
};

std::vector<std::string> reports;
void RecordReport(const char* text)
{
    reports.emplace_back(text);
}

TEST(RGeneratorEditingTest, ExecuteOnChangeRunsEverySubscriberAtOnce)
{
    RControl control;
    EXPECT_EQ(ExecuteOnChange(control), 0);  // nobody listens

    RChangeListener failing, foreign, listening;
    control.ChangeEvent.Connect(&failing, &RChangeListener::Throw);
    EXPECT_EQ(ExecuteOnChange(control), 0);  // the only subscriber failed
    control.ChangeEvent.Connect(&foreign, &RChangeListener::ThrowForeign);
    control.ChangeEvent.Connect(&listening, &RChangeListener::OnChange);
    reports.clear();
    const RDiagnosticReport previous = SetDiagnosticReport(&RecordReport);
    // One subscriber that returns normally is enough for a non-zero result, even though the two
    // others throw.
    EXPECT_NE(ExecuteOnChange(control), 0);
    // The report hook is shared, so the previous one goes back before later tests run.
    SetDiagnosticReport(previous);
    // One call from each of the two runs made while it was connected: throwing did not disconnect
    // it.
    EXPECT_EQ(failing.count, 2);
    EXPECT_EQ(foreign.count, 1);
    EXPECT_EQ(listening.count, 1);
    // Run at once (no sender), naming the control.
    EXPECT_EQ(listening.lastControl, &control);
    EXPECT_EQ(listening.lastSender, nullptr);
    EXPECT_EQ(reports.size(), 1u);  // the foreign exception, reported by the event's own guard
}

class RCountingEditor : public RGeneratorEditorBase {
public:
    void Invalidate() override { ++invalidations; }
    int invalidations = 0;
};

// Whether the active settings and the table follow the pending settings before the handler
// returns, for each kind of generator.
TEST(RGeneratorEditingTest, SecondaryWindowEditsApplyAtOnceUnlessParametersCarryThem)
{
    const struct {
        const char* name;
        bool owned, assignable, appliedAtOnce;
    } cases[] = {
        {"free-standing", false, true, true},
        {"owned, not assignable", true, false, true},
        {"owned and assignable", true, true, false},
    };
    // Only whether Owner is null matters to these cases, so the address of a plain int will do.
    int ownerTag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RSignalGenerator generator;
        generator.Update();
        generator.Owner = c.owned ? &ownerTag : nullptr;
        generator.Assignable = c.assignable;
        // Both flags start opposite to what the waiting case expects below, so each check proves
        // that the handler wrote the flag.
        generator.Changed = false;
        generator.SampleChanged = true;
        const std::vector<float> before(generator.GetTable(),
                                        generator.GetTable() + RSignalGenerator::kTableLength);

        RCountingEditor editor;
        editor.Generator = &generator;
        RChangeListener listener;
        RControl secondary;
        secondary.ChangeEvent.Connect(static_cast<RGeneratorEditorBase*>(&editor),
                                      &RGeneratorEditorBase::OnSecondaryWindowChanged);
        editor.ChangeEvent.Connect(&listener, &RChangeListener::OnChange);

        generator.PendingSettings.ShapeValue = 2.0;  // the window's edit
        EXPECT_NE(ExecuteOnChange(secondary), 0);

        // 5.0 is the reset value, which stays active while the edit waits for the parameters.
        EXPECT_EQ(generator.ActiveSettings.ShapeValue, c.appliedAtOnce ? 2.0 : 5.0);
        const bool tableChanged =
            std::memcmp(before.data(), generator.GetTable(), before.size() * sizeof(float)) != 0;
        EXPECT_EQ(tableChanged, c.appliedAtOnce);
        if (!c.appliedAtOnce) {
            EXPECT_TRUE(generator.Changed);
            EXPECT_FALSE(generator.SampleChanged);  // no re-analysis
        }
        EXPECT_EQ(editor.invalidations, 1);
        EXPECT_EQ(listener.count, 1);
    }
}

TEST(RGeneratorEditingTest, EditorWithoutGeneratorStillRepaintsAndAnnounces)
{
    RCountingEditor editor;
    RChangeListener listener;
    editor.ChangeEvent.Connect(&listener, &RChangeListener::OnChange);
    editor.OnSecondaryWindowChanged(RControlPayload());
    EXPECT_EQ(editor.invalidations, 1);
    EXPECT_EQ(listener.count, 1);
}

}  // namespace
