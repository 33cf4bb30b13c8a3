// The translation tables of the SDL2 back-end, kept
// apart from the event loop so that they can be checked without a display,
// and its one look at the X11 or Wayland connection beneath SDL.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "os/linux/atk/atk_adapter.h"
#include "platform/platform.h"

struct SDL_SysWMmsg;

namespace sdlbackend {

// The virtual-key code of a key as the original platform numbers it; 0 for a
// key that has none. Letters follow the keyboard layout (the keycode), every
// other key its position (the scancode); the numeric keypad gives digits only
// while Num Lock is on and the navigation keys otherwise.
int32_t virtualKeyFor(SDL_Scancode scancode, SDL_Keycode keycode, bool numLockOn);

// Windows-1252 bytes of UTF-8 text (platform/text_encoding.h's table);
// characters that have no such byte, and malformed sequences, are dropped.
std::string utf8ToWindows1252(const char* text);
// UTF-8 of Windows-1252 text, for the titles and message boxes SDL shows; a
// byte the code page leaves undefined is U+FFFD.
std::string windows1252ToUtf8(const char* text);

// The descriptor of the X11 display connection the window's events come
// over; -1 when SDL runs on another system or cannot tell.
int displayDescriptor(SDL_Window* window);

// The descriptor of the Wayland display connection the window's events come
// over; -1 when SDL runs on another system or cannot tell.
int waylandDescriptor(SDL_Window* window);

// The key of an X11 key event SDL passes on (SDL_SYSWMEVENT), as the
// readers' key listeners take it; false for any other event.
bool keyReportOf(const SDL_SysWMmsg& message, atkadapter::KeyReport& key);

// Fills `key.text` for the key `key.keysym`, of which Xlib's XLookupString
// typed the `count` bytes `typed`: the character typed when it is one
// visible character, else the symbol's whole name ("ISO_Level3_Shift");
// empty for a symbol X has no name for.
void nameKey(atkadapter::KeyReport& key, const char* typed, int count);

}  // namespace sdlbackend
