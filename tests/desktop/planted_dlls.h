// The DLLs a planted-DLL test lays beside fvsetup.exe, one line each: every
// DLL that Windows' own DLLs load on demand by name, which a setup's folder
// must never supply (os/windows/win32_dll_search.cpp). planted_dll.cpp is
// built once per name; planted_import.cpp imports them all.
#pragma once

#define PLANTED_DLLS(X) \
    X(uxtheme)          \
    X(dwmapi)           \
    X(version)          \
    X(cryptbase)        \
    X(userenv)          \
    X(setupapi)         \
    X(apphelp)          \
    X(propsys)          \
    X(profapi)          \
    X(ntmarta)          \
    X(clbcatq)          \
    X(oleacc)
