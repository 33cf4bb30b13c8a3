// Where os/oleacc_win32.cpp, at this folder's top until the screen-reader
// adapters move into their system's folders, finds the DLL search: delete
// this file with that move.
#pragma once

#include "os/windows/win32_dll_search.h"
