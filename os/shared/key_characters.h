// translateMessage's rule for the back-ends whose system has no such call
// (SDL, headless): the keys whose characters no typed text brings.
#pragma once

#include "platform/platform.h"

namespace backend {

// The character message a key-down gives: Backspace, Tab, Enter and Escape
// type their own virtual-key codes (8, 9, 13, 27) as characters. False for
// any other key and any other message. The back-end queues the character
// ahead of everything already waiting, so that it follows its key at once.
bool characterOfKey(const platform::Message& message, platform::Message& character);

}  // namespace backend
