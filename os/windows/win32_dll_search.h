// Where the Windows program's DLLs come from: only the system folder.
//
// A setup program is started from wherever the user's browser saved it, and
// anything may lie beside it there. Windows looks for a DLL named without a
// path in the program's own folder first, so the program imports statically
// only DLLs that Windows always takes from the system folder (KERNEL32,
// USER32, GDI32, SHELL32, OLEAUT32, msvcrt; scripts/test-windows checks the
// import table), loads every other DLL by its full path in the system folder
// (loadSystemDll), and narrows the search that Windows' own DLLs make when
// they load a DLL on demand (narrowDllSearch, first thing in WinMain).
#pragma once

#include <windows.h>

namespace dllsearch {

// The loader's entry points that not every Windows version has, found at
// run time: SetDefaultDllDirectories (Windows 8 on; Vista and 7 with update
// KB2533623) and SetDllDirectoryW (XP SP1 on). Null where missing.
struct LoaderEntries {
    BOOL(WINAPI* setDefaultDllDirectories)(DWORD directoryFlags) = nullptr;
    BOOL(WINAPI* setDllDirectory)(const wchar_t* folder) = nullptr;
};

// This system's entries, from KERNEL32.
LoaderEntries systemLoaderEntries();

// How far the search could be narrowed.
enum class Narrowing {
    // Every DLL named without a path is searched in the system folder alone.
    SystemFolderOnly,
    // The current folder left out of the search, the on-demand DLLs loaded
    // from the system folder.
    PreloadedWithoutCurrentFolder,
    // (XP before SP1) The on-demand DLLs loaded from the system folder.
    PreloadedOnly,
};

// The DLLs that Windows' own DLLs load on demand by bare name, loaded
// beforehand from the system folder where the search cannot be narrowed:
// once loaded, a later load by the same name takes the loaded module and
// searches nothing.
extern const wchar_t* const OnDemandSystemDlls[];
extern const int OnDemandSystemDllCount;

// Narrows the DLL search with what `entries` offers (see Narrowing).
Narrowing narrowDllSearch(const LoaderEntries& entries);

// WinMain's first call: narrows the search with this system's entries.
inline Narrowing narrowDllSearch() { return narrowDllSearch(systemLoaderEntries()); }

// The entry `name` of `module` as the function type it has; null where
// either is missing.
template <typename Function>
Function entryOf(HMODULE module, const char* name) {
    // GetProcAddress gives every entry as one pointer type.
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// `name` (a file name such as L"oleacc.dll") loaded from the system folder
// by its full path, its own dependencies searched there first; null when it
// cannot be loaded. Never searches the program's folder for `name`.
HMODULE loadSystemDll(const wchar_t* name);

}  // namespace dllsearch
