// The keyboard device: the last key and the last character, latched by the
// window procedure and read once per frame.
#pragma once

#include <cstdint>

enum KeyCommand : int32_t {
    KeyNone = 0,
    KeyLeft,
    KeyRight,
    KeyBackspace,
    KeyDelete,
    KeyEscape,
    KeyEnter,
    KeyTab,
    KeyInsert,
    KeyPlus,
    KeyMinus,
    KeyF1,
    KeyF2,
    KeyF3,
    KeyF4,
    KeyF5,
    KeyF6,
    KeyF7,
    KeyF8,
    KeyF9,
};

// Virtual-key codes, as the desktop API numbers them.
enum VirtualKey : int32_t {
    VkBack = 8,
    VkTab = 9,
    VkReturn = 13,
    VkShift = 16,
    VkControl = 17,
    VkMenu = 18,
    VkPause = 19,
    VkCapital = 20,
    VkEscape = 27,
    VkSpace = 32,
    VkPrior = 33,
    VkNext = 34,
    VkEnd = 35,
    VkHome = 36,
    VkLeft = 37,
    VkUp = 38,
    VkRight = 39,
    VkDown = 40,
    VkInsert = 45,
    VkDelete = 46,
    Vk0 = 48,  // to Vk0 + 9
    VkA = 65,  // to VkA + 25
    VkNumpad0 = 96,
    VkMultiply = 106,
    VkAdd = 107,
    VkSubtract = 109,
    VkDecimal = 110,
    VkDivide = 111,
    VkF1 = 112,  // to VkF1 + 23
    VkNumLock = 144,
    VkScroll = 145,
    VkOem1 = 186,  // ;:
    VkOemPlus = 187,
    VkOemComma = 188,
    VkOemMinus = 189,
    VkOemPeriod = 190,
    VkOem2 = 191,  // /?
    VkOem3 = 192,  // `~
    VkOem4 = 219,  // [{
    VkOem5 = 220,  // \|
    VkOem6 = 221,  // ]}
    VkOem7 = 222,  // '"
};

class KEYBOARD {
public:
    KEYBOARD();
    ~KEYBOARD();
    KEYBOARD(const KEYBOARD&) = delete;
    KEYBOARD& operator=(const KEYBOARD&) = delete;

    // The last character, a whole Windows-1252 byte (0 none), and the last
    // key; true when either is there. Clears both.
    bool readKey(uint8_t& ch, int32_t& key);
    // As above, and whether Shift was held when that key went down.
    bool readKey(uint8_t& ch, int32_t& key, bool& shifted);
    // As above, and whether that key-down was an auto-repeat of a held key.
    bool readKey(uint8_t& ch, int32_t& key, bool& shifted, bool& repeated);
    void clearKeys();
    static KeyCommand mapKey(int32_t virtualKey);
};

struct KeyboardState {
    KEYBOARD* current = nullptr;
    uint8_t lastChar = 0;  // a Windows-1252 byte
    int32_t lastKey = 0;
    // Shift between its key-down and key-up messages, and its state when
    // lastKey went down: a Shift+Tab whose keys all arrive within one frame
    // still reads as shifted.
    bool shiftHeld = false;
    bool lastKeyShifted = false;
    // lastKey came from the auto-repeat of a held key, not a new press.
    bool lastKeyRepeated = false;
};
extern KeyboardState keyboardState;
