#include "platform/keyboard.h"

#include "app/zeio.h"

KeyboardState keyboardState;

KEYBOARD::KEYBOARD() {
    if (keyboardState.current != nullptr) {
        showMessage("Error", "Second KEYBOARD class declared.");
        platform::exitProcess(-1);
    }
    keyboardState.current = this;
}

KEYBOARD::~KEYBOARD() {
    if (keyboardState.current == this) keyboardState.current = nullptr;
}

bool KEYBOARD::readKey(uint8_t& ch, int32_t& key) {
    bool shifted = false;
    return readKey(ch, key, shifted);
}

bool KEYBOARD::readKey(uint8_t& ch, int32_t& key, bool& shifted) {
    bool repeated = false;
    return readKey(ch, key, shifted, repeated);
}

bool KEYBOARD::readKey(uint8_t& ch, int32_t& key, bool& shifted, bool& repeated) {
    ch = keyboardState.lastChar;
    key = keyboardState.lastKey;
    shifted = keyboardState.lastKeyShifted;
    repeated = keyboardState.lastKeyRepeated;
    clearKeys();
    return ch != 0 || key != 0;
}

void KEYBOARD::clearKeys() {
    keyboardState.lastChar = 0;
    keyboardState.lastKey = 0;
    keyboardState.lastKeyShifted = false;
    keyboardState.lastKeyRepeated = false;
}

KeyCommand KEYBOARD::mapKey(int32_t virtualKey) {
    switch (virtualKey) {
    case VkLeft: return KeyLeft;
    case VkRight: return KeyRight;
    case VkBack: return KeyBackspace;
    case VkDelete: return KeyDelete;
    case VkEscape: return KeyEscape;
    case VkReturn: return KeyEnter;
    case VkTab: return KeyTab;
    case VkInsert: return KeyInsert;
    case VkAdd: return KeyPlus;
    case VkSubtract: return KeyMinus;
    default: break;
    }
    if (virtualKey >= VkF1 && virtualKey <= VkF1 + 8) return static_cast<KeyCommand>(KeyF1 + (virtualKey - VkF1));
    return KeyNone;
}
