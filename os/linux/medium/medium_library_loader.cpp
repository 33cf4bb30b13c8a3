#include "os/linux/medium/medium_library_loader.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

// The tables the generated trampolines define.
extern "C" {
extern void* fv_library_slots[];
extern const char* const fv_library_symbol_names[];
extern const unsigned char fv_library_symbol_groups[];
extern const char* const fv_library_group_sonames[];  // space-separated, in load order
extern const int fv_library_symbol_count;
extern const int fv_library_group_count;
}

// Two of Xlib's calls, which SDL makes too: through the X11 group's slots.
struct _XDisplay;
using Display = _XDisplay;
extern "C" {
Display* XOpenDisplay(const char* name);
int XCloseDisplay(Display* display);
}

namespace libraryloader {

namespace {

constexpr int MaxGroups = 8;
constexpr int MaxLibrariesInGroup = 16;

enum class State : char { Untried, Loaded, Missing };
State groupStates[MaxGroups] = {};

// Opens every library of the group; false, with none left open, when one is
// missing.
bool openGroup(int group, void* (&handles)[MaxLibrariesInGroup], int& count) {
    count = 0;
    const char* next = fv_library_group_sonames[group];
    while (*next != 0) {
        const char* end = std::strchr(next, ' ');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - next) : std::strlen(next);
        char soname[128];
        void* handle = nullptr;
        if (length < sizeof soname && count < MaxLibrariesInGroup) {
            std::memcpy(soname, next, length);
            soname[length] = 0;
            handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        }
        if (handle == nullptr) {
            while (count > 0) dlclose(handles[--count]);
            return false;
        }
        handles[count++] = handle;
        next += length;
        while (*next == ' ') ++next;
    }
    return true;
}

void* findSymbol(const char* name, void* const* handles, int count) {
    for (int i = 0; i < count; ++i)
        if (void* address = dlsym(handles[i], name)) return address;
    return nullptr;
}

bool loadGroup(int group) {
    void* handles[MaxLibrariesInGroup];
    int count = 0;
    if (!openGroup(group, handles, count)) return false;
    // Every address first: the slots change only when all were found, so a
    // group is never half there.
    void* found[2048];
    int foundCount = 0;
    for (int symbol = 0; symbol < fv_library_symbol_count; ++symbol) {
        if (fv_library_symbol_groups[symbol] != group) continue;
        void* address = foundCount < static_cast<int>(std::size(found))
                            ? findSymbol(fv_library_symbol_names[symbol], handles, count)
                            : nullptr;
        if (address == nullptr) {
            while (count > 0) dlclose(handles[--count]);
            return false;
        }
        found[foundCount++] = address;
    }
    foundCount = 0;
    for (int symbol = 0; symbol < fv_library_symbol_count; ++symbol)
        if (fv_library_symbol_groups[symbol] == group) fv_library_slots[symbol] = found[foundCount++];
    return true;  // the libraries stay loaded for the life of the program
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != 0;
}

// Whether SDL would find an X display: the X11 group is there and the
// display named answers (Xlib's calls go through the group's slots).
bool xDisplayAnswers() {
    if (!isSet("DISPLAY")) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

// The Wayland libraries are wanted where SDL is to take its Wayland driver:
// when the user names it, or when there is a Wayland display and no X
// display that answers (XWayland's included: there SDL takes X11).
bool waylandWanted(bool x11Loaded) {
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver != nullptr && *driver != 0)
        return strcasestr(driver, "wayland") != nullptr;
    return isSet("WAYLAND_DISPLAY") && !(x11Loaded && xDisplayAnswers());
}

// SDL's video drivers call into their groups before anything of the program
// runs that could ask for them, so they are loaded at start, as the
// libraries a program names would be: X11 always, Wayland where it is
// wanted, and libdecor where it is there. Without libdecor SDL is told not
// to reach for it, and uses the compositor's frame or none.
[[gnu::constructor]] void loadVideoAtStart() {
    const bool x11 = loadLibraryGroup(LibraryGroup::X11);
    if (!waylandWanted(x11) || !loadLibraryGroup(LibraryGroup::Wayland)) return;
    if (!loadLibraryGroup(LibraryGroup::Libdecor)) setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 0);
}

}  // namespace

bool loadLibraryGroup(LibraryGroup which) {
    const int group = static_cast<int>(which);
    if (group < 0 || group >= fv_library_group_count || group >= MaxGroups) return false;
    if (groupStates[group] == State::Untried) groupStates[group] = loadGroup(group) ? State::Loaded : State::Missing;
    return groupStates[group] == State::Loaded;
}

}  // namespace libraryloader
