#include "os/shared/frame_input.h"

namespace backend {

bool FrameInput::waitsForNextFrame(uint32_t id) const {
    switch (id) {
    case platform::MsgKeyDown:
        return key_ || character_;
    case platform::MsgChar:
        return character_;
    case platform::MsgLeftButtonDown:
    case platform::MsgLeftButtonUp:
        return button_;
    case platform::MsgPaint:
        return key_ || character_ || button_;
    default:
        return false;
    }
}

void FrameInput::take(uint32_t id) {
    switch (id) {
    case platform::MsgKeyDown:
        key_ = true;
        break;
    case platform::MsgChar:
        character_ = true;
        break;
    case platform::MsgLeftButtonDown:
    case platform::MsgLeftButtonUp:
        button_ = true;
        break;
    default:
        break;
    }
}

}  // namespace backend
