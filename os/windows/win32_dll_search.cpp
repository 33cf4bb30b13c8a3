#include "os/windows/win32_dll_search.h"

#include <cwchar>

namespace dllsearch {

namespace {

// The build stays at the XP level of the API, whose headers leave out what
// later versions added.
constexpr DWORD LoadLibrarySearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr DWORD LoadWithAlteredSearchPath = 0x00000008;  // LOAD_WITH_ALTERED_SEARCH_PATH

}  // namespace

// Microsoft documents no list of the DLLs its own DLLs load on demand by a
// bare name, and leaves it to the program to narrow the search. These are
// the names setup programs have been found to load from their own folder on
// Windows (UXTHEME for visual styles and DWMAPI for the compositor when a
// window is made; the others behind the security, profile, shell and COM
// services; OLEACC for screen readers, which os/windows/win32_oleacc.cpp loads
// itself). One the system folder lacks (CRYPTBASE before Vista) is loaded
// by nothing on that system.
// Checked under Wine 8 (WINEDEBUG=+loaddll): beyond its imports and theirs,
// the program loads the display driver and UXTHEME when its window is made
// and OLEACC when a screen reader asks, and nothing else through a whole
// install and Finish; Wine's USER32 imports VERSION at start, as Windows'
// does not.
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
