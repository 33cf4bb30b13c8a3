// The back-end's one look at the Wayland connection beneath SDL, apart from
// the rest like the X11 part: SDL's window-manager header names Wayland's
// types only where its Wayland driver is built.
#include <SDL_syswm.h>

#include "os/linux/sdl_backend.h"

#if defined(SDL_VIDEO_DRIVER_WAYLAND)
extern "C" int wl_display_get_fd(struct wl_display* display);
#endif

namespace sdlbackend {

int waylandDescriptor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND &&
        info.info.wl.display != nullptr)
        return wl_display_get_fd(info.info.wl.display);
#else
    (void)window;
#endif
    return -1;
}

}  // namespace sdlbackend
