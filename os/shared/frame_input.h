// The input rule the desktop back-ends share (SDL on an X server, Win32).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace backend {

// The input one frame has taken. The program keeps one key, one character
// and one state of the left button a frame, the last one of each; the
// system hands over at once whatever arrived while a frame ran, several keys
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

}  // namespace backend
