/*
 * Answers through the medium's library loader.
 */
#include "os/linux/atk/atk_libraries.h"
#include "os/linux/medium/medium_library_loader.h"

namespace atkadapter {

// False is final: frame() sets adapter.tried before asking.
bool librariesLoaded() { return libraryloader::loadLibraryGroup(libraryloader::LibraryGroup::ScreenReader); }

}  // namespace atkadapter
