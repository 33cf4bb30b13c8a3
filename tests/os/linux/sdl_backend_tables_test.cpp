// The SDL back-end's translation tables, message queue, cursor records and
// the compiled-in images: everything that needs no display.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "os/linux/sdl_backend.h"
#include "platform/platform.h"
#include "resources/resources.h"

namespace {

// Checks the back-end's conversions against tables of expected values, then its message queue, its
// cursors and the built-in images, none of which needs a window. Keys and texts run row by row
// through a conversion function, and the row's name is printed on failure. The queue tests post
// messages and take them back, with translateMessage adding characters in between. Queue and
// cursor state belong to the whole process, so each queue test leaves the queue empty for the
// next, and the cursor tests count on the starting state. The image tests read the pixel art
// directly, without making a cursor from it.
struct KeyCase {
    const char* name;
    SDL_Scancode scancode;
    // What the key types in the current layout, while scancode is its place on the keyboard; the
    // two differ on layouts other than the US one.
    SDL_Keycode keycode;
    // Matters for the keypad's digits and point: keypad 0 gives 96 with the lock on and 45, the
    // code of Insert, with it off.
    bool numLock;
    int32_t virtualKey;
};

// A letter typed by the layout goes before the key's place: the key at Q that types a gives 65. If
// the layout gives no letter or digit, the place decides: the same key typing '@' gives 81, and
// the key at 2 typing é gives 50. A key without a code gives 0.
constexpr KeyCase KeyCases[] = {
    {"letter", SDL_SCANCODE_A, SDLK_a, false, 65},
    {"last letter", SDL_SCANCODE_Z, SDLK_z, false, 90},
    {"letter by layout", SDL_SCANCODE_Q, SDLK_a, false, 65},  // AZERTY's A sits where Q is
    {"letter key typing a non-letter", SDL_SCANCODE_Q, '@', false, 81},
    {"digit", SDL_SCANCODE_1, SDLK_1, false, 49},
    {"digit zero", SDL_SCANCODE_0, SDLK_0, false, 48},
    {"digit by position", SDL_SCANCODE_2, 0xE9, false, 50},  // AZERTY's é key
    {"backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false, 8},
    {"tab", SDL_SCANCODE_TAB, SDLK_TAB, false, 9},
    {"enter", SDL_SCANCODE_RETURN, SDLK_RETURN, false, 13},
    {"keypad enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, 13},
    {"escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 27},
    {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, false, 32},
    {"page up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, false, 33},
    {"page down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, 34},
    {"end", SDL_SCANCODE_END, SDLK_END, false, 35},
    {"home", SDL_SCANCODE_HOME, SDLK_HOME, false, 36},
    {"left", SDL_SCANCODE_LEFT, SDLK_LEFT, false, 37},
    {"up", SDL_SCANCODE_UP, SDLK_UP, false, 38},
    {"right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, false, 39},
    {"down", SDL_SCANCODE_DOWN, SDLK_DOWN, false, 40},
    {"insert", SDL_SCANCODE_INSERT, SDLK_INSERT, false, 45},
    {"delete", SDL_SCANCODE_DELETE, SDLK_DELETE, false, 46},
    {"left shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, 16},
    {"right shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false, 16},
    {"control", SDL_SCANCODE_RCTRL, SDLK_RCTRL, false, 17},
    {"alt", SDL_SCANCODE_LALT, SDLK_LALT, false, 18},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, false, 112},
    {"F9", SDL_SCANCODE_F9, SDLK_F9, false, 120},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, false, 123},
    {"F13", SDL_SCANCODE_F13, SDLK_F13, false, 124},
    {"F24", SDL_SCANCODE_F24, SDLK_F24, false, 135},
    {"keypad 0 with num lock", SDL_SCANCODE_KP_0, SDLK_KP_0, true, 96},
    {"keypad 9 with num lock", SDL_SCANCODE_KP_9, SDLK_KP_9, true, 105},
    {"keypad 4 without num lock", SDL_SCANCODE_KP_4, SDLK_KP_4, false, 37},
    {"keypad 0 without num lock", SDL_SCANCODE_KP_0, SDLK_KP_0, false, 45},
    {"keypad point with num lock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, true, 110},
    {"keypad point without num lock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, 46},
    {"keypad multiply", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, false, 106},
    {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, false, 107},
    {"keypad minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, false, 109},
    {"keypad divide", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, false, 111},
    {"semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, false, 186},
    {"equals", SDL_SCANCODE_EQUALS, SDLK_EQUALS, false, 187},
    {"comma", SDL_SCANCODE_COMMA, SDLK_COMMA, false, 188},
    {"minus", SDL_SCANCODE_MINUS, SDLK_MINUS, false, 189},
    {"period", SDL_SCANCODE_PERIOD, SDLK_PERIOD, false, 190},
    {"slash", SDL_SCANCODE_SLASH, SDLK_SLASH, false, 191},
    {"grave", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false, 192},
    {"left bracket", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, false, 219},
    {"backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, false, 220},
    {"right bracket", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, false, 221},
    {"apostrophe", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, false, 222},
    {"a key with no code", SDL_SCANCODE_MUTE, SDLK_MUTE, false, 0},
    {"unknown", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, false, 0},
};

TEST(VirtualKeys, FollowTheTable) {
    for (const KeyCase& key : KeyCases)
        EXPECT_EQ(sdlbackend::virtualKeyFor(key.scancode, key.keycode, key.numLock), key.virtualKey) << key.name;
}

struct TextCase {
    const char* name;
    const char* utf8;
    const char* windows1252;
};

// Some literals are cut in two, as in "\xAD" "b", because a hex escape takes in every hex digit
// that follows and would swallow the b. Malformed input loses only its bad bytes: after the lone
// \xC3 the A survives. The overlong pair \xC0\xAF would work out as 0x2F, a slash, and must not be
// let through as one.
constexpr TextCase TextCases[] = {
    {"ascii", "Fv 00/01", "Fv 00/01"},
    {"latin-1 letters", "\xC3\xA9\xC3\xB1\xC3\xBF", "\xE9\xF1\xFF"},
    {"no-break space", "\xC2\xA0", "\xA0"},
    {"euro sign", "\xE2\x82\xAC", "\x80"},
    {"ellipsis", "\xE2\x80\xA6", "\x85"},
    {"y with diaeresis", "\xC5\xB8", "\x9F"},
    {"character outside the code page dropped", "a\xE4\xB8\xAD" "b", "ab"},
    {"four-byte character dropped", "\xF0\x9F\x98\x80!", "!"},
    {"C1 control without a byte of its own", "\xC2\x80", ""},
    // The five bytes Windows-1252 leaves undefined are no characters: their
    // C1 controls, and the replacement character they read as, type nothing.
    {"C1 controls of the undefined bytes dropped", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", ""},
    {"replacement character dropped", "a\xEF\xBF\xBD" "b", "ab"},
    {"stray continuation byte dropped", "\x80x", "x"},
    {"truncated sequence dropped", "\xC3" "A", "A"},
    {"overlong form dropped", "\xC0\xAF" "z", "z"},
};

TEST(TextConversion, Utf8BecomesWindows1252) {
    for (const TextCase& text : TextCases)
        EXPECT_EQ(sdlbackend::utf8ToWindows1252(text.utf8), std::string(text.windows1252)) << text.name;
}

// States the rule apart from the back-end, so that the expected results do not come from the code
// being tested.
bool undefinedInWindows1252(int byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Every byte the code page defines comes back as itself; an undefined one is
// shown as U+FFFD, which has no byte, and comes back as nothing.
TEST(TextConversion, EveryDefinedWindows1252ByteSurvivesTheRoundTrip) {
    // Starts at 1, since a byte 0 would end the string. The counter is an int because a char could
    // not count up to 255 where it is signed.
    for (int byte = 1; byte < 256; ++byte) {
        const char text[2] = {static_cast<char>(byte), 0};
        const std::string expected = undefinedInWindows1252(byte) ? "" : text;
        EXPECT_EQ(sdlbackend::utf8ToWindows1252(sdlbackend::windows1252ToUtf8(text).c_str()), expected)
            << "byte " << byte;
    }
}

// The row where Windows-1252 differs from Latin-1, byte by byte, both ways.
TEST(TextConversion, TheCodePagesRow80To9FIsItsOwn) {
    // Indexed by byte - 0x80: byte 0x85 takes entry 5, U+2026, the ellipsis. The five U+FFFD
    // entries are the bytes that undefinedInWindows1252 names.
    const char* const utf8OfRow[32] = {
        "\u20AC", "\uFFFD", "\u201A", "\u0192", "\u201E", "\u2026", "\u2020", "\u2021",  // 80-87
        "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "\uFFFD", "\u017D", "\uFFFD",  // 88-8F
        "\uFFFD", "\u2018", "\u2019", "\u201C", "\u201D", "\u2022", "\u2013", "\u2014",  // 90-97
        "\u02DC", "\u2122", "\u0161", "\u203A", "\u0153", "\uFFFD", "\u017E", "\u0178",  // 98-9F
    };
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        const char text[2] = {static_cast<char>(byte), 0};
        const char* utf8 = utf8OfRow[byte - 0x80];
        EXPECT_EQ(sdlbackend::windows1252ToUtf8(text), utf8) << "byte " << byte;
        // An undefined byte shows as U+FFFD on the way out and gives an empty text on the way
        // back, so the two directions are not mirror images there.
        EXPECT_EQ(sdlbackend::utf8ToWindows1252(utf8), undefinedInWindows1252(byte) ? "" : text) << "byte " << byte;
    }
}

TEST(TextConversion, TitlesBecomeUtf8) {
    // Byte 0xE7 keeps its value as a character and becomes two bytes: 0xC0 + (0xE7 >> 6) = 0xC3
    // and 0x80 + (0xE7 & 0x3F) = 0xA7. Byte 0x80 has to go through the table instead and becomes
    // the three bytes of the euro sign.
    EXPECT_EQ(sdlbackend::windows1252ToUtf8("Demonstra\xE7\xE3o \x80"), "Demonstra\xC3\xA7\xC3\xA3o \xE2\x82\xAC");
    // A missing title is allowed and counts as an empty one.
    EXPECT_EQ(sdlbackend::windows1252ToUtf8(nullptr), "");
}

// ---------------------------------------------------------------- queue

TEST(MessageQueue, KeepsPostingOrder) {
    using namespace platform;
    postMessage(nullptr, MsgKeyDown, 65, 0);
    postMessage(nullptr, MsgChar, 97, 0);
    postMessage(nullptr, MsgClose, 0, 0);
    // Peeking only looks: all three messages must still be there to be taken afterwards.
    ASSERT_TRUE(peekMessage());
    Message message;
    for (uint32_t expected : {uint32_t{MsgKeyDown}, uint32_t{MsgChar}, uint32_t{MsgClose}}) {
        ASSERT_TRUE(takeMessage(message));
        EXPECT_EQ(message.id, expected);
    }
    EXPECT_FALSE(peekMessage());
    EXPECT_FALSE(takeMessage(message));
}

TEST(MessageQueue, ControlKeysGetTheirCharacterNext) {
    using namespace platform;
    // Backspace, Tab, Enter and Escape, whose key codes are also their character codes, so the
    // character's wParam equals the key.
    for (uintptr_t key : {8u, 9u, 13u, 27u}) {
        postMessage(nullptr, MsgKeyDown, key, 0);
        postMessage(nullptr, MsgMouseMove, 0, packPoint(1, 2));  // queued behind the key
        Message message;
        ASSERT_TRUE(takeMessage(message));
        // The character must go to the front of the queue. Added at the end, it would come after
        // the mouse move already waiting, and so be parted from its key.
        translateMessage(message);
        ASSERT_TRUE(takeMessage(message));
        EXPECT_EQ(message.id, MsgChar) << "key " << key;
        EXPECT_EQ(message.wParam, key);
        ASSERT_TRUE(takeMessage(message));
        EXPECT_EQ(message.id, MsgMouseMove);
    }
}

TEST(MessageQueue, OtherKeysGetNoCharacterFromTranslation) {
    using namespace platform;
    // Printable keys get theirs from the typed text; Delete and the arrows none.
    for (uintptr_t key : {65u, 46u, 37u, 32u, 16u}) {
        // This message is translated without having been posted, so whatever peekMessage finds
        // could come only from the translation.
        const Message keyDown{nullptr, MsgKeyDown, key, 0};
        translateMessage(keyDown);
        EXPECT_FALSE(peekMessage()) << "key " << key;
    }
    // Only a key-down is translated. If a character 13 were translated too, it would bring forth
    // another one each time it was taken.
    translateMessage(Message{nullptr, MsgChar, 13, 0});
    EXPECT_FALSE(peekMessage());
}

// The messages of each frame as the frame loop takes them: every message
// while one waits, each key translated.
std::vector<std::vector<uint32_t>> framesOfQueue() {
    using namespace platform;
    std::vector<std::vector<uint32_t>> frames;
    // peekMessage can say no while messages are still waiting, because the frame has had its
    // share; the next round then starts a new frame. A round that yields nothing means the queue
    // is empty and ends the loop.
    for (bool taken = true; taken;) {
        std::vector<uint32_t> frame;
        Message message;
        while (peekMessage() && takeMessage(message)) {
            // Translated before the next peek, as in the frame loop, so a character made here can
            // still be taken in the same frame as its key.
            translateMessage(message);
            frame.push_back(message.id);
        }
        taken = !frame.empty();
        if (taken) frames.push_back(frame);
    }
    return frames;
}

// What arrived in one batch reaches the program over several frames: a
// frame holds one key-down with its character, one character, one change
// of the left button, and no paint after any of them.
TEST(MessageQueue, ABatchOfInputIsTakenOneKeyAndOneButtonChangeAFrame) {
    using namespace platform;
    struct Posted {
        uint32_t id;
        uintptr_t wParam;
    };
    // Characters are posted here only for printable keys. Those of Tab and Backspace are left out,
    // since translateMessage adds them while the frames are taken.
    const Posted batch[] = {
        {MsgKeyDown, 65}, {MsgChar, 'a'},  {MsgKeyUp, 65},         // a
        {MsgKeyDown, 66}, {MsgChar, 'b'},  {MsgKeyUp, 66},         // b
        {MsgKeyDown, 16}, {MsgKeyDown, 9}, {MsgKeyUp, 9}, {MsgKeyUp, 16},  // Shift+Tab
        {MsgKeyDown, 8},  {MsgKeyUp, 8},                           // Backspace: 8 comes by translation
        {MsgChar, 'c'},                                            // text without its key
        {MsgLeftButtonDown, 1}, {MsgMouseMove, 1}, {MsgLeftButtonUp, 0},  // a click
        {MsgPaint, 0}, {MsgKeyDown, 68}, {MsgChar, 'd'}, {MsgClose, 0},
    };
    for (const Posted& posted : batch) postMessage(nullptr, posted.id, posted.wParam, 0);
    // Shift stands alone in the third frame because Tab is a second key-down and has to wait.
    // Tab's frame then holds its translated character and both key-ups. The character c opens a
    // new frame, as the one before already had Backspace's. The button's release waits for the
    // frame after its press, and the paint for the one after that, where it comes first and so may
    // be followed by input.
    const std::vector<std::vector<uint32_t>> expected = {
        {MsgKeyDown, MsgChar, MsgKeyUp},
        {MsgKeyDown, MsgChar, MsgKeyUp},
        {MsgKeyDown},
        {MsgKeyDown, MsgChar, MsgKeyUp, MsgKeyUp},
        {MsgKeyDown, MsgChar, MsgKeyUp},
        {MsgChar, MsgLeftButtonDown, MsgMouseMove},
        {MsgLeftButtonUp},
        {MsgPaint, MsgKeyDown, MsgChar, MsgClose},
    };
    EXPECT_EQ(framesOfQueue(), expected);
}

TEST(MessageQueue, MessagesForNoWindowAreNotDispatched) {
    using namespace platform;
    // Without a window there is no procedure to call, so both functions give 0. The null data of
    // MsgGetMinMaxInfo must not be touched either.
    EXPECT_EQ(dispatchMessage(Message{nullptr, MsgPaint, 0, 0}), 0);
    EXPECT_EQ(defaultWindowProcedure(nullptr, MsgGetMinMaxInfo, 0, 0), 0);
}

// ---------------------------------------------------------------- cursors

TEST(Cursors, ProgramCursorsAndSystemCursorsAreDistinct) {
    using namespace platform;
    std::set<CursorHandle> handles;
    for (int resource : {101, 102, 103}) {
        CursorHandle cursor = loadCursorResource(nullptr, resource);
        ASSERT_NE(cursor, nullptr) << resource;
        // Loading the same number twice must give the same handle, so callers may compare handles
        // to see which cursor is set.
        EXPECT_EQ(loadCursorResource(nullptr, resource), cursor) << "shared, as loaded twice";
        handles.insert(cursor);
    }
    handles.insert(loadSystemCursor(SystemCursorArrow));
    handles.insert(loadSystemCursor(SystemCursorWait));
    // Three program cursors and two system cursors; a smaller set would mean that two of them
    // share a handle.
    EXPECT_EQ(handles.size(), 5u);
    EXPECT_EQ(handles.count(nullptr), 0u);
    // Number 100 does have an image, as the image tests show, so a cursor must be refused by its
    // kind and not just because nothing is found.
    EXPECT_EQ(loadCursorResource(nullptr, 100), nullptr) << "the icon is no cursor";
    EXPECT_EQ(loadCursorResource(nullptr, 104), nullptr);
}

TEST(Cursors, SetReturnsTheOneShowingBefore) {
    using namespace platform;
    // The test assumes that the arrow is showing at the start, and it puts this handle back at the
    // end for whatever runs next.
    CursorHandle outside = getCursor();
    EXPECT_EQ(outside, loadSystemCursor(SystemCursorArrow));
    CursorHandle hand = loadCursorResource(nullptr, 103);
    EXPECT_EQ(setCursor(hand), outside);
    EXPECT_EQ(getCursor(), hand);
    EXPECT_EQ(setCursor(outside), hand);
}

TEST(Cursors, DisplayCountGoesBothWays) {
    using namespace platform;
    // The calls return the count after the change, and the first -1 requires a count of 0
    // beforehand. It goes below zero and above it without being held at either, so hiding twice
    // takes two calls to undo.
    EXPECT_EQ(showCursor(false), -1);
    EXPECT_EQ(showCursor(false), -2);
    EXPECT_EQ(showCursor(true), -1);
    EXPECT_EQ(showCursor(true), 0);
    EXPECT_EQ(showCursor(true), 1);
}

// ---------------------------------------------------------------- images

TEST(Images, EveryImageIsComplete) {
    for (int resource : {100, 101, 102, 103}) {
        const resources::PixelArt* art = resources::findPixelArt(resource);
        ASSERT_NE(art, nullptr) << resource;
        EXPECT_EQ(art->resource, resource);
        EXPECT_EQ(art->width, 32);
        EXPECT_EQ(art->height, 32);
        EXPECT_EQ(art->hotSpotX, 0);
        EXPECT_EQ(art->hotSpotY, 0);
        // A set keeps each symbol once, so a size equal to paletteSize proves that no symbol
        // stands for two colours.
        std::set<char> palette;
        for (int i = 0; i < art->paletteSize; ++i) palette.insert(art->palette[i].symbol);
        EXPECT_EQ(palette.size(), static_cast<std::size_t>(art->paletteSize)) << "symbols repeat in " << resource;
        for (int y = 0; y < art->height; ++y) {
            // An ASSERT because the loop below indexes the row up to width; a short row would be
            // read past its end.
            ASSERT_EQ(std::string(art->rows[y]).size(), static_cast<std::size_t>(art->width))
                << "row " << y << " of " << resource;
            for (int x = 0; x < art->width; ++x)
                EXPECT_EQ(palette.count(art->rows[y][x]), 1u) << "pixel " << x << "," << y << " of " << resource;
        }
    }
    EXPECT_EQ(resources::findPixelArt(104), nullptr);
}

// Opaque colours in use; the transparent background is not one of them.
std::set<uint32_t> coloursOf(const resources::PixelArt& art) {
    std::set<uint32_t> colours;
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x) {
            const uint32_t argb = resources::pixelArgb(art, x, y);
            // The top byte is the opacity. A pixel with 0 there is background and is not counted,
            // whatever the other bytes hold.
            if ((argb >> 24) != 0) colours.insert(argb);
        }
    return colours;
}

// Arrow and hand have exactly two colours. The ball needs more than two, and neither it nor the
// icon may go beyond sixteen.
TEST(Images, ColourCountsAreThoseOfTheirKind) {
    EXPECT_EQ(coloursOf(resources::ArrowCursorArt).size(), 2u);
    EXPECT_EQ(coloursOf(resources::HandCursorArt).size(), 2u);
    EXPECT_LE(coloursOf(resources::BallCursorArt).size(), 16u);
    EXPECT_GT(coloursOf(resources::BallCursorArt).size(), 2u);
    EXPECT_LE(coloursOf(resources::IconArt).size(), 16u);
}

TEST(Images, ArrowPointsFromItsHotSpot) {
    // The hot spot is pixel 0,0, so the tip of the arrow must be visible there, while the opposite
    // corner is background.
    EXPECT_NE(resources::pixelArgb(resources::ArrowCursorArt, 0, 0) >> 24, 0u);
    EXPECT_EQ(resources::pixelArgb(resources::ArrowCursorArt, 31, 31) >> 24, 0u);
    // A position outside the image gives a fully transparent 0 and no read outside the rows.
    EXPECT_EQ(resources::pixelArgb(resources::ArrowCursorArt, -1, 0), 0u) << "outside the image";
}

}  // namespace
