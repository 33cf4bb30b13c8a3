#include "os/shared/key_characters.h"

#include "platform/keyboard.h"

namespace backend {

bool characterOfKey(const platform::Message& message, platform::Message& character) {
    if (message.id != platform::MsgKeyDown) return false;
    switch (message.wParam) {
    case VkBack:
    case VkTab:
    case VkReturn:
    case VkEscape:
        character = platform::Message{message.window, platform::MsgChar, message.wParam, message.lParam};
        return true;
    default:
        return false;
    }
}

}  // namespace backend
