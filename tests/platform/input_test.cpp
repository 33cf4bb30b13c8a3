// The keyboard and mouse devices and what the window procedure latches.
#include <gtest/gtest.h>

#include <vector>

#include "app/zeio.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "tests/support/exit_status.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace {

// Calls the window procedure directly, with no window and no queue, so the message has taken
// effect in keyboardState or mouseState when this returns.
void send(uint32_t id, uintptr_t wParam = 0, intptr_t lParam = 0) {
    windowProc(nullptr, id, wParam, lParam);
}

TEST(Keyboard, MapKeyTable) {
    struct Case {
        int32_t virtualKey;
        KeyCommand command;
    };
    // Codes without a command must give KeyNone, and that includes 0, which readKey reports when
    // no key is waiting, and negative values. The 121 entry checks that the function keys stop at
    // 120.
    const Case cases[] = {
        {37, KeyLeft},   {39, KeyRight},  {8, KeyBackspace}, {46, KeyDelete}, {27, KeyEscape},
        {13, KeyEnter},  {9, KeyTab},     {45, KeyInsert},   {107, KeyPlus},  {109, KeyMinus},
        {112, KeyF1},    {116, KeyF5},    {120, KeyF9},      {121, KeyNone},  {38, KeyNone},
        {40, KeyNone},   {36, KeyNone},   {35, KeyNone},     {65, KeyNone},   {48, KeyNone},
        {187, KeyNone},  {189, KeyNone},  {16, KeyNone},     {0, KeyNone},    {-1, KeyNone},
    };
    for (const Case& c : cases) EXPECT_EQ(KEYBOARD::mapKey(c.virtualKey), c.command) << c.virtualKey;
}

TEST(Keyboard, ReadKeyReportsTheLatestKeyAndCharacterThenClears) {
    KEYBOARD keyboard;
    // Both start at 1 so that the zeroes below prove readKey writes its outputs even when it
    // returns false.
    uint8_t ch = 1;
    int32_t key = 1;
    EXPECT_FALSE(keyboard.readKey(ch, key));
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(key, 0);

    // Two keys within one frame: only the second survives.
    send(platform::MsgKeyDown, 65);
    send(platform::MsgChar, 'a');
    send(platform::MsgKeyDown, 66);
    send(platform::MsgChar, 'b');
    EXPECT_TRUE(keyboard.readKey(ch, key));
    EXPECT_EQ(key, 66);
    EXPECT_EQ(ch, 'b');
    EXPECT_FALSE(keyboard.readKey(ch, key));

    // A key without a character.
    send(platform::MsgKeyDown, 46);
    // No character message follows this key, so a ch of 0 also shows that the earlier read cleared
    // the 'b'.
    EXPECT_TRUE(keyboard.readKey(ch, key));
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(key, 46);

    // Shift alone.
    send(platform::MsgKeyDown, 16);
    EXPECT_TRUE(keyboard.readKey(ch, key));
    EXPECT_EQ(KEYBOARD::mapKey(key), KeyNone);

    // Codes 128 to 255 arrive whole, as the Windows-1252 byte they are (é);
    // only the low byte of the message counts.
    send(platform::MsgChar, 0x1E9);
    // No key message came first: a character alone is enough for readKey to return true.
    EXPECT_TRUE(keyboard.readKey(ch, key));
    EXPECT_EQ(ch, 0xE9);
}

TEST(Keyboard, ShiftIsReadAsItWasWhenTheKeyWentDown) {
    KEYBOARD keyboard;
    uint8_t ch = 0;
    int32_t key = 0;
    bool shifted = false;

    // Shift+Tab typed quickly: everything arrives before the frame reads it.
    send(platform::MsgKeyDown, 16);
    send(platform::MsgKeyDown, 9);
    send(platform::MsgChar, 9);
    send(platform::MsgKeyUp, 9);
    send(platform::MsgKeyUp, 16);
    // Shift is already up when this read happens. The result is still true because the state was
    // latched with Tab's key press, and neither release replaced the latched key 9.
    EXPECT_TRUE(keyboard.readKey(ch, key, shifted));
    EXPECT_EQ(key, 9);
    EXPECT_EQ(ch, 9);
    EXPECT_TRUE(shifted);

    // Shift is up again.
    send(platform::MsgKeyDown, 9);
    EXPECT_TRUE(keyboard.readKey(ch, key, shifted));
    EXPECT_FALSE(shifted);

    // Another key's release leaves Shift held; a release latches nothing.
    send(platform::MsgKeyDown, 16);
    EXPECT_TRUE(keyboard.readKey(ch, key, shifted));
    EXPECT_EQ(key, 16);
    EXPECT_TRUE(shifted);
    send(platform::MsgKeyUp, 65);
    EXPECT_FALSE(keyboard.readKey(ch, key, shifted));
    // With no key waiting, shifted is reported as false although Shift is still held. It describes
    // the latched key, not the keyboard, and the next key press shows the held state again.
    EXPECT_FALSE(shifted);
    send(platform::MsgKeyDown, 65);
    EXPECT_TRUE(keyboard.readKey(ch, key, shifted));
    EXPECT_TRUE(shifted);

    // Clearing the latches forgets the key with its Shift.
    send(platform::MsgKeyDown, 9);
    // Clearing drops the waiting key and its latched Shift but must leave shiftHeld alone: the key
    // is still physically down, and only its release or a loss of the keyboard ends that.
    keyboard.clearKeys();
    EXPECT_FALSE(keyboard.readKey(ch, key, shifted));
    EXPECT_FALSE(shifted);
    EXPECT_TRUE(keyboardState.shiftHeld);
    send(platform::MsgKeyUp, 16);
    EXPECT_FALSE(keyboardState.shiftHeld);
}

TEST(Keyboard, TranslationAddsControlCharacters) {
    KEYBOARD keyboard;
    struct Case {
        int32_t key;
        uint8_t ch;
    };
    for (const Case c : {Case{8, 8}, Case{9, 9}, Case{13, 13}, Case{27, 27}, Case{46, 0}, Case{112, 0}}) {
        const platform::Message down{nullptr, platform::MsgKeyDown, static_cast<uintptr_t>(c.key), 0};
        // Follows the order of a message loop: translate, which queues a character for keys that
        // have one, then dispatch the key press, then drain the queue. Escape (27) brings a
        // character 27, while 46 brings none and must read as 0.
        platform::translateMessage(down);
        windowProc(nullptr, down.id, down.wParam, down.lParam);
        platform::Message next;
        while (platform::peekMessage() && platform::takeMessage(next))
            windowProc(nullptr, next.id, next.wParam, next.lParam);
        // Starts at 0xFF, which no case expects, so a 0 must have been written by readKey.
        uint8_t ch = 0xFF;
        int32_t key = 0;
        EXPECT_TRUE(keyboard.readKey(ch, key));
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(ch, c.ch) << c.key;
    }
}

TEST(Keyboard, ShiftIsForgottenWhenTheKeyboardGoesElsewhere) {
    // Shift's release may come while another window has the keyboard, and
    // then never reaches this one.
    struct Case {
        const char* name;
        uint32_t message;
        uintptr_t wParam;
        bool shiftStaysHeld;
    };
    // The activation state is in the low half of wParam and the minimised flag in the high half.
    // The third case, 0x00010000 combined with ActivateInactive, would keep Shift held if the
    // whole value were compared.
    const Case cases[] = {
        {"focus lost", platform::MsgKillFocus, 0, false},
        {"deactivated", platform::MsgActivate, platform::ActivateInactive, false},
        {"deactivated while minimised", platform::MsgActivate, 0x00010000u | platform::ActivateInactive, false},
        {"activated", platform::MsgActivate, 1, true},
        {"activated by a click", platform::MsgActivate, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KEYBOARD keyboard;
        send(platform::MsgKeyDown, 16);
        send(c.message, c.wParam);
        EXPECT_EQ(keyboardState.shiftHeld, c.shiftStaysHeld);
        uint8_t ch = 0;
        int32_t key = 0;
        bool shifted = false;
        // Takes away whatever the Shift press left latched, so that the next read can only report
        // Tab. The result does not matter here.
        keyboard.readKey(ch, key, shifted);
        send(platform::MsgKeyDown, 9);
        EXPECT_TRUE(keyboard.readKey(ch, key, shifted));
        EXPECT_EQ(key, 9);
        EXPECT_EQ(shifted, c.shiftStaysHeld);
        // Where Shift stayed held, this release keeps it from carrying over into the next case,
        // since keyboardState outlives the KEYBOARD object.
        send(platform::MsgKeyUp, 16);
    }
}

TEST(WindowProc, KeyReleasesAndFocusChangesGoOnToTheSystem) {
    // Noted by the keyboard, then handed to the default window procedure like
    // every message the program does not answer itself; key presses and
    // characters are the program's own.
    send(platform::MsgKeyDown, 16);
    send(platform::MsgChar, 'a');
    send(platform::MsgKeyUp, 16);
    send(platform::MsgActivate, platform::ActivateInactive);
    send(platform::MsgKillFocus);
    send(platform::MsgMouseMove, 0, platform::packPoint(1, 2));
    // Three of the six messages go on, in the order they were sent. The Shift press, the character
    // and the mouse move must not appear.
    const std::vector<uint32_t> expected{platform::MsgKeyUp, platform::MsgActivate, platform::MsgKillFocus};
    EXPECT_EQ(headless::defaultProcedureMessages(), expected);
}

TEST(Keyboard, LatchesWorkWithoutDevices) {
    // No KEYBOARD or MOUSE is constructed here: the window procedure writes to the global states
    // itself, so messages may arrive before the devices exist. The x of -5 checks that packed
    // coordinates are read back as signed.
    send(platform::MsgKeyDown, 27);
    send(platform::MsgMouseMove, 0, platform::packPoint(-5, 300));
    send(platform::MsgLeftButtonDown);
    EXPECT_EQ(keyboardState.lastKey, 27);
    EXPECT_EQ(mouseState.x, -5);
    EXPECT_EQ(mouseState.y, 300);
    EXPECT_TRUE(mouseState.leftButton);
}

TEST(Mouse, PositionAndButtonFollowTheMessages) {
    MOUSE mouse;
    // The starting values differ from the expected ones, so the checks show that the getters wrote
    // them.
    int16_t x = 1, y = 1;
    bool down = true;
    mouse.getPosition(x, y);
    mouse.getLeftButton(down);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(down);

    send(platform::MsgMouseMove, 0, platform::packPoint(443, 310));
    send(platform::MsgLeftButtonDown);
    mouse.getPosition(x, y);
    mouse.getLeftButton(down);
    EXPECT_EQ(x, 443);
    EXPECT_EQ(y, 310);
    EXPECT_TRUE(down);
    send(platform::MsgLeftButtonUp);
    mouse.getLeftButton(down);
    EXPECT_FALSE(down);

    send(platform::MsgLeftButtonDown);
    // No button release is sent: clearButtons alone must make the press disappear.
    mouse.clearButtons();
    mouse.getLeftButton(down);
    EXPECT_FALSE(down);
}

// The inner block matters: the MOUSE is destroyed at its closing brace, and the checks after it
// look at what the destructor put back.
TEST(Mouse, CursorStartsBusyAndRestoresTheSavedOneAtTheEnd) {
    {
        MOUSE mouse;
        EXPECT_EQ(mouse.mode, CursorBusy);
        EXPECT_EQ(headless::cursorName(headless::currentCursor()), "ball");
        EXPECT_EQ(headless::cursorDisplayCount(), 0);  // hidden and shown again

        mouse.setCursorMode(CursorNormal);
        EXPECT_EQ(headless::cursorName(headless::currentCursor()), "arrow");
        // The cursor's name would be the same after a needless second set, so the number of shape
        // changes is compared instead.
        const int changes = headless::cursorShapeChanges();
        mouse.setCursorMode(CursorNormal);  // already selected: nothing at all
        EXPECT_EQ(headless::cursorShapeChanges(), changes);
        EXPECT_EQ(headless::cursorDisplayCount(), 0);

        mouse.setCursorMode(CursorHand);
        EXPECT_EQ(headless::cursorName(headless::currentCursor()), "hand");
        // A mode outside the known ones is accepted and shows no cursor.
        mouse.setCursorMode(7);
        EXPECT_EQ(headless::cursorName(headless::currentCursor()), "none");

        // A pointer move puts the mode's shape back when another shows.
        mouse.setCursorMode(CursorNormal);
        // Changes the cursor without going through the MOUSE, so its mode is still CursorNormal
        // while nothing is shown. The next move must notice the difference and bring the arrow
        // back.
        platform::setCursor(nullptr);
        send(platform::MsgMouseMove, 0, platform::packPoint(1, 1));
        EXPECT_EQ(headless::cursorName(headless::currentCursor()), "arrow");
        const int settled = headless::cursorShapeChanges();
        // The right shape is already showing, so this move must not set it again; otherwise every
        // pointer move would cost a cursor change.
        send(platform::MsgMouseMove, 0, platform::packPoint(2, 2));
        EXPECT_EQ(headless::cursorShapeChanges(), settled);
    }
    // The cursor that was showing before the MOUSE was constructed is back, and mouseState no
    // longer refers to one of the device's cursors.
    EXPECT_EQ(headless::cursorName(headless::currentCursor()), "outside");
    EXPECT_EQ(mouseState.current, nullptr);
}

TEST(Mouse, SystemCursorsStandInForMissingResources) {
    // Must come before the MOUSE, whose constructor fills in the three cursors. The hand falls
    // back to the system arrow, not to a system hand.
    headless::setCursorResourcesAvailable(false);
    MOUSE mouse;
    EXPECT_EQ(headless::cursorName(mouseState.busyCursor), "system-wait");
    EXPECT_EQ(headless::cursorName(mouseState.normalCursor), "system-arrow");
    EXPECT_EQ(headless::cursorName(mouseState.handCursor), "system-arrow");
}

TEST(SingletonDeathTest, SecondDeviceEndsTheProcess) {
    // The block runs in a child process, so the exit does not end the test run and neither device
    // is left behind in it. The pattern is matched against the child's standard error.
    EXPECT_EXIT(
        {
            MOUSE first;
            MOUSE second;
        },
        testing::ExitedWithCode(ExitStatusOfMinusOne), "Error: Second MOUSE class declared\\.");
    EXPECT_EXIT(
        {
            KEYBOARD first;
            KEYBOARD second;
        },
        testing::ExitedWithCode(ExitStatusOfMinusOne), "Error: Second KEYBOARD class declared\\.");
}

}  // namespace
