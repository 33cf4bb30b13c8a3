// The medium's Linux program names no desktop library at load time, so it
// starts where only glibc is installed. Its calls into them go through
// trampolines made at build time (cmake/library_trampolines.sh), whose slots
// return 0 until the symbol's group is loaded here: by soname with dlopen,
// the whole group or nothing.
#pragma once

namespace libraryloader {

// The trampoline generator's groups, in its order.
enum class LibraryGroup : int {
    ScreenReader = 0,  // GLib, GObject, ATK and the AT-SPI bridge
    X11 = 1,           // the X client libraries SDL's X11 driver calls
    Wayland = 2,       // the Wayland client libraries and xkbcommon, for SDL's Wayland driver
    Libdecor = 3,      // the window frames SDL's Wayland driver draws where the compositor draws none
};

// Loads the group once and tells whether its every symbol was found; if
// not, its calls keep returning 0 (an X display that cannot be opened, a
// bridge that is not started).
bool loadLibraryGroup(LibraryGroup group);

}  // namespace libraryloader
