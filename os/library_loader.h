// Where os/atk_libraries_loaded.cpp, at this folder's top until the
// screen-reader adapters move into their system's folders, finds the medium
// program's library loader: delete this file with that move.
#pragma once

#include "os/linux/medium/medium_library_loader.h"
