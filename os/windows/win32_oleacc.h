// OLEACC, the screen readers' interface, loaded when a screen reader first
// asks, by its full path in the system folder (os/windows/win32_dll_search.h): the
// program does not import it, so no OLEACC.dll beside the program is ever
// loaded in its place.
#pragma once

#include <windows.h>
#include <oleacc.h>

namespace oleacc {

struct Functions {
    LRESULT(WINAPI* lresultFromObject)(REFIID riid, WPARAM wParam, LPUNKNOWN object);
    HRESULT(WINAPI* createStdAccessibleObject)(HWND window, LONG objectId, REFIID riid, void** object);
};

// The two functions the MSAA adapter calls, loaded on the first call; null
// when OLEACC or either function cannot be had (the program then answers no
// screen reader, as when none asks).
const Functions* functions();

}  // namespace oleacc
