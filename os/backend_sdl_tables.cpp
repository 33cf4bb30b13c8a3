#include "os/backend_sdl.h"


#include "platform/keyboard.h"

namespace sdlbackend {

namespace {

struct ScancodeKey {
    SDL_Scancode scancode;
    int32_t virtualKey;
};

// Keys by position. Letters are handled apart (see virtualKeyFor).
constexpr ScancodeKey PositionKeys[] = {
    {SDL_SCANCODE_1, Vk0 + 1},
    {SDL_SCANCODE_2, Vk0 + 2},
    {SDL_SCANCODE_3, Vk0 + 3},
    {SDL_SCANCODE_4, Vk0 + 4},
    {SDL_SCANCODE_5, Vk0 + 5},
    {SDL_SCANCODE_6, Vk0 + 6},
    {SDL_SCANCODE_7, Vk0 + 7},
    {SDL_SCANCODE_8, Vk0 + 8},
    {SDL_SCANCODE_9, Vk0 + 9},
    {SDL_SCANCODE_0, Vk0},
    {SDL_SCANCODE_RETURN, VkReturn},
    {SDL_SCANCODE_ESCAPE, VkEscape},
    {SDL_SCANCODE_BACKSPACE, VkBack},
    {SDL_SCANCODE_TAB, VkTab},
    {SDL_SCANCODE_SPACE, VkSpace},
    {SDL_SCANCODE_MINUS, VkOemMinus},
    {SDL_SCANCODE_EQUALS, VkOemPlus},
    {SDL_SCANCODE_LEFTBRACKET, VkOem4},
    {SDL_SCANCODE_RIGHTBRACKET, VkOem6},
    {SDL_SCANCODE_BACKSLASH, VkOem5},
    {SDL_SCANCODE_SEMICOLON, VkOem1},
    {SDL_SCANCODE_APOSTROPHE, VkOem7},
    {SDL_SCANCODE_GRAVE, VkOem3},
    {SDL_SCANCODE_COMMA, VkOemComma},
    {SDL_SCANCODE_PERIOD, VkOemPeriod},
    {SDL_SCANCODE_SLASH, VkOem2},
    {SDL_SCANCODE_CAPSLOCK, VkCapital},
    {SDL_SCANCODE_F1, VkF1},
    {SDL_SCANCODE_F2, VkF1 + 1},
    {SDL_SCANCODE_F3, VkF1 + 2},
    {SDL_SCANCODE_F4, VkF1 + 3},
    {SDL_SCANCODE_F5, VkF1 + 4},
    {SDL_SCANCODE_F6, VkF1 + 5},
    {SDL_SCANCODE_F7, VkF1 + 6},
    {SDL_SCANCODE_F8, VkF1 + 7},
    {SDL_SCANCODE_F9, VkF1 + 8},
    {SDL_SCANCODE_F10, VkF1 + 9},
    {SDL_SCANCODE_F11, VkF1 + 10},
    {SDL_SCANCODE_F12, VkF1 + 11},
    {SDL_SCANCODE_F13, VkF1 + 12},
    {SDL_SCANCODE_F14, VkF1 + 13},
    {SDL_SCANCODE_F15, VkF1 + 14},
    {SDL_SCANCODE_F16, VkF1 + 15},
    {SDL_SCANCODE_F17, VkF1 + 16},
    {SDL_SCANCODE_F18, VkF1 + 17},
    {SDL_SCANCODE_F19, VkF1 + 18},
    {SDL_SCANCODE_F20, VkF1 + 19},
    {SDL_SCANCODE_F21, VkF1 + 20},
    {SDL_SCANCODE_F22, VkF1 + 21},
    {SDL_SCANCODE_F23, VkF1 + 22},
    {SDL_SCANCODE_F24, VkF1 + 23},
    {SDL_SCANCODE_SCROLLLOCK, VkScroll},
    {SDL_SCANCODE_PAUSE, VkPause},
    {SDL_SCANCODE_INSERT, VkInsert},
    {SDL_SCANCODE_HOME, VkHome},
    {SDL_SCANCODE_PAGEUP, VkPrior},
    {SDL_SCANCODE_DELETE, VkDelete},
    {SDL_SCANCODE_END, VkEnd},
    {SDL_SCANCODE_PAGEDOWN, VkNext},
    {SDL_SCANCODE_RIGHT, VkRight},
    {SDL_SCANCODE_LEFT, VkLeft},
    {SDL_SCANCODE_DOWN, VkDown},
    {SDL_SCANCODE_UP, VkUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, VkNumLock},
    {SDL_SCANCODE_KP_DIVIDE, VkDivide},
    {SDL_SCANCODE_KP_MULTIPLY, VkMultiply},
    {SDL_SCANCODE_KP_MINUS, VkSubtract},
    {SDL_SCANCODE_KP_PLUS, VkAdd},
    {SDL_SCANCODE_KP_ENTER, VkReturn},
    {SDL_SCANCODE_LCTRL, VkControl},
    {SDL_SCANCODE_RCTRL, VkControl},
    {SDL_SCANCODE_LSHIFT, VkShift},
    {SDL_SCANCODE_RSHIFT, VkShift},
    {SDL_SCANCODE_LALT, VkMenu},
    {SDL_SCANCODE_RALT, VkMenu},
};

constexpr int32_t VkClear = 12;  // keypad 5 without Num Lock

struct KeypadKey {
    SDL_Scancode scancode;
    int32_t withNumLock;
    int32_t withoutNumLock;
};

constexpr KeypadKey KeypadKeys[] = {
    {SDL_SCANCODE_KP_0, VkNumpad0, VkInsert},     {SDL_SCANCODE_KP_1, VkNumpad0 + 1, VkEnd},
    {SDL_SCANCODE_KP_2, VkNumpad0 + 2, VkDown},   {SDL_SCANCODE_KP_3, VkNumpad0 + 3, VkNext},
    {SDL_SCANCODE_KP_4, VkNumpad0 + 4, VkLeft},   {SDL_SCANCODE_KP_5, VkNumpad0 + 5, VkClear},
    {SDL_SCANCODE_KP_6, VkNumpad0 + 6, VkRight},  {SDL_SCANCODE_KP_7, VkNumpad0 + 7, VkHome},
    {SDL_SCANCODE_KP_8, VkNumpad0 + 8, VkUp},     {SDL_SCANCODE_KP_9, VkNumpad0 + 9, VkPrior},
    {SDL_SCANCODE_KP_PERIOD, VkDecimal, VkDelete},
};

// Unicode of the Windows-1252 bytes 0x80 to 0x9F. The five bytes the code
// page leaves undefined stand for the C1 control of the same number, as the
// original platform's conversion does, so that every byte has a character.
constexpr uint16_t HighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

uint32_t unicodeOf(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return HighControlRange[byte - 0x80];
    return byte;
}

// The byte for a code point; -1 when Windows-1252 has none.
int byteFor(uint32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i)
        if (HighControlRange[i] == codePoint) return 0x80 + i;
    return -1;
}

void appendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

int32_t virtualKeyFor(SDL_Scancode scancode, SDL_Keycode keycode, bool numLockOn) {
    if (keycode >= SDLK_a && keycode <= SDLK_z) return VkA + (keycode - SDLK_a);
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return VkA + (scancode - SDL_SCANCODE_A);
    for (const ScancodeKey& key : PositionKeys)
        if (key.scancode == scancode) return key.virtualKey;
    for (const KeypadKey& key : KeypadKeys)
        if (key.scancode == scancode) return numLockOn ? key.withNumLock : key.withoutNumLock;
    return 0;
}

std::string utf8ToWindows1252(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char lead = *p++;
        int continuation = 0;
        uint32_t codePoint = 0;
        uint32_t smallest = 0;  // overlong forms are malformed
        if (lead < 0x80) {
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            continuation = 1;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            continuation = 2;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            continuation = 3;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            continue;  // a stray continuation byte or an invalid lead
        }
        bool complete = true;
        for (int i = 0; i < continuation; ++i) {
            if ((*p & 0xC0) != 0x80) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (*p++ & 0x3F);
        }
        if (!complete || codePoint < smallest) continue;
        const int byte = byteFor(codePoint);
        if (byte >= 0) out += static_cast<char>(byte);
    }
    return out;
}

std::string windows1252ToUtf8(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) appendUtf8(out, unicodeOf(*p));
    return out;
}

}  // namespace sdlbackend
