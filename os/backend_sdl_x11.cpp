// Apart from the rest of the back-end: SDL's window-manager header brings
// Xlib's names (Window, Cursor, None...) into the global namespace.
#include <SDL_syswm.h>

#include "os/backend_sdl.h"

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

}  // namespace sdlbackend
