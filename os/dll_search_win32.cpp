#include "os/dll_search_win32.h"

#include <cwchar>

namespace dllsearch {

namespace {

// The build stays at the XP level of the API, whose headers leave out what
// later versions added.
constexpr DWORD LoadLibrarySearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr DWORD LoadWithAlteredSearchPath = 0x00000008;  // LOAD_WITH_ALTERED_SEARCH_PATH

template <typename Function>
Function entryOf(HMODULE module, const char* name) {
    // GetProcAddress gives every entry as one pointer type.
    return module == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// Microsoft documents no list of the DLLs its DLLs load on demand; this one
// is what they are known to load while a window is made, drawn and read by
// a screen reader, and a setup's folder is searched for:
//   uxtheme   visual styles, loaded by USER32 and COMCTL32 for a window's frame
//   dwmapi    the desktop compositor, loaded by USER32 and UXTHEME (Vista on)
//   version   file versions, loaded by SHELL32 and the compatibility layers
//   cryptbase, userenv, profapi, ntmarta   loaded by ADVAPI32 for the
//             user's profile, security descriptors and random numbers
//   setupapi, propsys, clbcatq   loaded by SHELL32 and OLE32 when
//             ShellExecute looks up a file's handler (the readme at Finish)
//   apphelp   the compatibility database, loaded at a program's start
//   oleacc    the screen readers' interface (os/oleacc_win32.cpp loads it
//             itself by its full path; listed for the DLLs that load it)
// Under Wine 8 (WINEDEBUG=+loaddll) the wizard's window, a screen reader's
// WM_GETOBJECT and Finish load uxtheme, version and oleacc of these, and
// imm32 and the others below, which Windows lists as known DLLs.
const wchar_t* const OnDemandSystemDlls[] = {
    L"uxtheme.dll",  L"dwmapi.dll",  L"version.dll", L"cryptbase.dll", L"userenv.dll", L"setupapi.dll",
    L"apphelp.dll",  L"propsys.dll", L"profapi.dll", L"ntmarta.dll",   L"clbcatq.dll", L"oleacc.dll",
};
const int OnDemandSystemDllCount = sizeof OnDemandSystemDlls / sizeof OnDemandSystemDlls[0];

LoaderEntries systemLoaderEntries() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    LoaderEntries entries;
    entries.setDefaultDllDirectories =
        entryOf<decltype(entries.setDefaultDllDirectories)>(kernel, "SetDefaultDllDirectories");
    entries.setDllDirectory = entryOf<decltype(entries.setDllDirectory)>(kernel, "SetDllDirectoryW");
    return entries;
}

Narrowing narrowDllSearch(const LoaderEntries& entries) {
    if (entries.setDefaultDllDirectories != nullptr && entries.setDefaultDllDirectories(LoadLibrarySearchSystem32))
        return Narrowing::SystemFolderOnly;
    // Without it the program's own folder stays first in the search: the
    // DLLs that would be searched for are loaded from the system folder now.
    const bool currentFolderLeftOut = entries.setDllDirectory != nullptr && entries.setDllDirectory(L"");
    for (int i = 0; i < OnDemandSystemDllCount; ++i) loadSystemDll(OnDemandSystemDlls[i]);
    return currentFolderLeftOut ? Narrowing::PreloadedWithoutCurrentFolder : Narrowing::PreloadedOnly;
}

HMODULE loadSystemDll(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const UINT folderLength = GetSystemDirectoryW(path, MAX_PATH);
    const std::size_t nameLength = std::wcslen(name);
    if (folderLength == 0 || folderLength + 1 + nameLength >= MAX_PATH) return nullptr;
    path[folderLength] = L'\\';
    std::wmemcpy(path + folderLength + 1, name, nameLength + 1);
    // Its dependencies: from the system folder alone where the loader takes
    // the search flags, else from its own folder (the system folder) first.
    const bool searchFlags = systemLoaderEntries().setDefaultDllDirectories != nullptr;
    return LoadLibraryExW(path, nullptr, searchFlags ? LoadLibrarySearchSystem32 : LoadWithAlteredSearchPath);
}

}  // namespace dllsearch
