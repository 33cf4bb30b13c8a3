// Apart from the rest of the back-end: SDL's window-manager header brings
// Xlib's names (Window, Cursor, None...) into the global namespace.
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/linux/sdl_backend.h"
#include "platform/text_encoding.h"

namespace sdlbackend {

int displayDescriptor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}

bool keyReportOf(const SDL_SysWMmsg& message, atkadapter::KeyReport& key) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (message.subsystem != SDL_SYSWM_X11) return false;
    XEvent event = message.msg.x11.event;
    if (event.type != KeyPress && event.type != KeyRelease) return false;
    KeySym keysym = NoSymbol;
    char typed[8] = {};
    const int count = XLookupString(&event.xkey, typed, sizeof typed - 1, &keysym, nullptr);
    key.pressed = event.type == KeyPress;
    key.state = event.xkey.state;
    key.keysym = static_cast<uint32_t>(keysym);
    key.keycode = static_cast<uint16_t>(event.xkey.keycode);
    key.time = static_cast<uint32_t>(event.xkey.time);
    nameKey(key, typed, count);
    return true;
#else
    (void)message;
    (void)key;
    return false;
#endif
}

void nameKey(atkadapter::KeyReport& key, const char* typed, int count) {
    std::memset(key.text, 0, sizeof key.text);
    // As GTK reports a key: a visible character as itself (Latin-1 from
    // Xlib, here in UTF-8), any other key by its symbol's name.
    const auto first = count == 1 ? static_cast<unsigned char>(typed[0]) : 0;
    if (first > 0x20 && first != 0x7F && !(first >= 0x80 && first < 0xA0)) {
        platform::encodeUtf8(first, key.text);  // Latin-1 is Unicode's first 256
        return;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    // A key bound to a Unicode symbol (a letter beyond Latin-1: €, Ж) is
    // that letter. Xlib would name such a symbol ("U20AC") in memory it
    // never frees, a leak at every press.
    constexpr uint32_t UnicodeKeysyms = 0x01000000;
    if ((key.keysym & 0xFF000000) == UnicodeKeysyms) {
        const uint32_t code = key.keysym & 0x00FFFFFF;
        if (code >= 0xA0 && platform::encodeUtf8(code, key.text) != 0) return;
        std::snprintf(key.text, sizeof key.text, (code & 0xFF0000) != 0 ? "U%06X" : "U%04X", code);
        return;
    }
    // Whole or not at all: a reader that matches names takes a cut one
    // for another key.
    const char* name = key.keysym != NoSymbol ? XKeysymToString(key.keysym) : nullptr;
    if (name != nullptr && std::strlen(name) < sizeof key.text) std::memcpy(key.text, name, std::strlen(name) + 1);
#endif
}

}  // namespace sdlbackend
