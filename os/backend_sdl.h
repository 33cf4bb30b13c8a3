// The translation tables and the input rules of the SDL2 back-end, kept
// apart from the event loop so that they can be checked without a display,
// and its one look at the X11 connection beneath SDL.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace sdlbackend {

// The virtual-key code of a key as the original platform numbers it; 0 for a
// key that has none. Letters follow the keyboard layout (the keycode), every
// other key its position (the scancode); the numeric keypad gives digits only
// while Num Lock is on and the navigation keys otherwise.
int32_t virtualKeyFor(SDL_Scancode scancode, SDL_Keycode keycode, bool numLockOn);

// Windows-1252 bytes of UTF-8 text; characters that have no such byte, and
// malformed sequences, are dropped.
std::string utf8ToWindows1252(const char* text);
// UTF-8 of Windows-1252 text, for the titles and message boxes SDL shows.
std::string windows1252ToUtf8(const char* text);

// The input one frame has taken. The program keeps one key, one character
// and one state of the left button a frame, the last one of each; the X
// server hands over at once whatever arrived while a frame ran, several keys
// typed or a whole click among it. Such a batch is spread over the frames
// one input at a time, as it would have come without the wait: a message
// that would replace input the frame has already taken, or a paint (which
// forgets the frame's keys and button), waits for the next frame. A single
// key (its key-down, its character, its key-up) stays in one frame.
class FrameInput {
public:
    // True when the message is to wait for the next frame.
    bool waitsForNextFrame(uint32_t id) const;
    // Notes a message handed to the program in this frame.
    void take(uint32_t id);
    // A new frame: nothing taken yet.
    void clear() { *this = FrameInput{}; }

private:
    bool key_ = false;
    bool character_ = false;
    bool button_ = false;
};

// The descriptor of the X11 display connection the window's events come
// over; -1 when SDL runs on another system or cannot tell.
int displayDescriptor(SDL_Window* window);

}  // namespace sdlbackend
