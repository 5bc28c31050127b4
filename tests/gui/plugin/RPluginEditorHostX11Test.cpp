// The key translation of the VST editors under Xvfb: a host's key (character, virtual key) goes
// to an editor window whose modifier state comes from the X server, with Shift held by a
// synthetic X key event (xdotool), and the framework events that reach the window are recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/plugin/RPluginEditorHost.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace {

// Feeds a table of host keys through ProcessVSTKeyDown and compares both its answer and the events
// it causes with the expected ones. For each row the test first brings the server's Shift key to
// the wanted state, then clears the recorder and makes the call. The events land in
// RKeyRecorder::HandleEvent and are compared in order, right after the call returns. The last test
// needs no display: it covers the null window and the bare virtual-key translation.
struct REvent {
    int32_t type;
    int32_t value;  // the key code, or the character
    bool operator==(const REvent&) const = default;
};

// Used for failure messages only; an unshifted 'a' pressed reads "char 97; down 65; ".
std::string ToText(const std::vector<REvent>& events)
{
    std::string text;
    for (const REvent& e : events)
        text += (e.type == kCharacter ? "char "
                 : e.type == kKeyDown ? "down "
                                      : "up ") +
                std::to_string(e.value) + "; ";
    return text;
}

// The editor window: takes every key and character and records it.
class RKeyRecorder : public RControl {
public:
    using RControl::RControl;
    // Other event types go to the base class unrecorded, so showing the window adds nothing to the
    // list.
    int32_t HandleEvent(RControlEvent& event) override
    {
        if (event.type == kKeyDown || event.type == kKeyUp)
            events.push_back({event.type, event.key});
        else if (event.type == kCharacter)
            events.push_back({event.type, event.character});
        else
            return RControl::HandleEvent(event);
        return 1;
    }
    std::vector<REvent> events;
};

struct RKeyCase {
    int32_t character;
    int32_t virtualKey;
    bool shift;
    bool down;
    bool handled;
    std::vector<REvent> events;
};

// A letter's case follows the server's Shift, not the host's character: 'A' without Shift arrives
// as 'a', while the key code is 65 either way. A shifted digit gives its symbol and no key-down.
// Rows that are not handled must leave the list empty.
const RKeyCase kKeyCases[] = {
    {'1', 0, true, true, true, {{kCharacter, '!'}}},
    {'1', 0, false, true, true, {{kCharacter, '1'}, {kKeyDown, 49}}},
    {'2', 0, true, true, true, {{kCharacter, '@'}}},
    {'0', 0, true, true, true, {{kCharacter, ')'}}},
    {'9', 0, true, true, true, {{kCharacter, '('}}},
    {'a', 0, true, true, true, {{kCharacter, 'A'}, {kKeyDown, 65}}},
    {'a', 0, false, true, true, {{kCharacter, 'a'}, {kKeyDown, 65}}},
    {'A', 0, false, true, true, {{kCharacter, 'a'}, {kKeyDown, 65}}},
    {'a', 0, false, false, true, {{kKeyUp, 65}}},
    {'.', 0, false, true, true, {{kCharacter, '.'}}},
    {13, 0, false, true, true, {{kKeyDown, 13}}},
    {8, 0, false, false, true, {{kKeyUp, 8}}},
    {0, 16, false, true, true, {{kKeyDown, 34}}},  // page down
    {0, 8, false, true, true, {{kKeyDown, 34}}},   // next
    {0, 4, false, true, true, {{kKeyDown, 13}}},   // return
    {0, 19, false, true, true, {{kKeyDown, 13}}},  // enter
    {0, 1, false, true, true, {{kKeyDown, 8}}},
    {0, 23, false, false, true, {{kKeyUp, 47}}},
    {0, 7, false, true, true, {{kCharacter, 32}}},  // space: the character alone
    {0, 3, false, true, false, {}},                 // clear
    {0, 20, false, true, false, {}},                // snapshot
    {0, 24, false, true, false, {}},                // the number pad
    {0, 40, false, true, false, {}},                // a function key
    {0, 0, false, true, false, {}},
};

struct PluginEditorKeysX11 : RTest::RX11WindowTest {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        Attach();
        CreateWindow(std::make_unique<RKeyRecorder>(&root, RString("Editor")), style, "Keys", {40, 40},
                     {200, 120});
        Show();
    }
    void TearDown() override
    {
        // The key is held in the X server, not in the window, so a test that stops early at an
        // ASSERT would otherwise leave Shift down.
        RTest::RunTool({"xdotool", "keyup", "shift"});
        RTest::RX11WindowTest::TearDown();
    }
    RKeyRecorder& Recorder() { return static_cast<RKeyRecorder&>(*window); }

    RStyle style;
};

}  // namespace

TEST_F(PluginEditorKeysX11, HostKeysBecomeTheFrameworkEventsWithShiftFromTheServer)
{
    bool shiftHeld = false;
    for (const RKeyCase& c : kKeyCases) {
        SCOPED_TRACE(testing::Message() << "character " << c.character << ", virtual key " << c.virtualKey
                                        << (c.shift ? ", Shift" : "") << (c.down ? ", down" : ", up"));
        // xdotool runs only when the state changes: the first rows need Shift down, up, down again
        // for four rows, then up for the rest.
        if (c.shift != shiftHeld) {
            XDoTool({c.shift ? "keydown" : "keyup", "shift"});
            shiftHeld = c.shift;
        }
        // Without the right modifier state the expected events mean nothing, so a mismatch ends
        // the test here.
        ASSERT_EQ((window->GetMouseKeyState() & kKeyShift) != 0, c.shift);
        Recorder().events.clear();
        EXPECT_EQ(ProcessVSTKeyDown(c.character, c.virtualKey, window.get(), c.down), c.handled);
        EXPECT_EQ(Recorder().events, c.events) << ToText(Recorder().events);
    }
}

TEST(PluginEditorKeys, WithoutAWindowNothingIsHandled)
{
    // The same key is handled when there is a window, so the null pointer alone decides the
    // answer.
    EXPECT_FALSE(ProcessVSTKeyDown('a', 0, nullptr, true));
    // The translation does yield a key code for space, although ProcessVSTKeyDown delivers that
    // key as a character only.
    EXPECT_EQ(TranslateVSTVirtualKey(7), kSpaceKey);
    EXPECT_EQ(TranslateVSTVirtualKey(22), 46);
    EXPECT_EQ(TranslateVSTVirtualKey(17), 0);
}
