// Whether the screen-reader side's libraries (ATK, the AT-SPI bridge, GLib
// and GObject) can be called. The program for the tests links them, so they
// always can; the medium's program loads them on this first question and
// says false where one is missing, and then the bridge is not started.
#pragma once

namespace atkadapter {

bool librariesLoaded();

}  // namespace atkadapter
