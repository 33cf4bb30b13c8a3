#include "os/linux/sdl_backend.h"

#include <cstring>

#include "platform/keyboard.h"
#include "platform/text_encoding.h"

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
    if (text == nullptr) return {};
    std::string out(std::strlen(text) + 1, '\0');  // a byte a character at the most
    out.resize(platform::utf8ToWindows1252(text, out.data(), out.size(), 0));
    return out;
}

std::string windows1252ToUtf8(const char* text) {
    if (text == nullptr) return {};
    std::string out(3 * std::strlen(text) + 1, '\0');  // three bytes a character at the most
    out.resize(platform::windows1252ToUtf8(text, out.data(), out.size()));
    return out;
}

}  // namespace sdlbackend
