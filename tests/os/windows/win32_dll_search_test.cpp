// Where the Windows program's DLLs come from (os/windows/win32_dll_search.h):
// the search narrowed to the system folder where the loader offers it, else
// the DLLs that system DLLs load on demand loaded from the system folder
// first. The loader's entry points are handed in, so that each Windows
// version's case runs here, under Wine, whatever Wine's KERNEL32 offers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>

#include "os/windows/win32_dll_search.h"

namespace {

// The names that must never be taken from the program's folder.
const wchar_t* const OnDemandNames[] = {L"uxtheme.dll", L"dwmapi.dll",  L"version.dll", L"cryptbase.dll",
                                        L"userenv.dll", L"setupapi.dll", L"apphelp.dll", L"propsys.dll",
                                        L"profapi.dll", L"ntmarta.dll", L"clbcatq.dll", L"oleacc.dll"};

constexpr DWORD SearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// What the stand-in entries were called with.
int defaultCalls = 0;
DWORD defaultFlags = 0;
BOOL defaultResult = TRUE;
int directoryCalls = 0;
std::wstring directoryGiven;

BOOL WINAPI recordDefault(DWORD flags) {
    ++defaultCalls;
    defaultFlags = flags;
    return defaultResult;
}

BOOL WINAPI recordDirectory(const wchar_t* folder) {
    ++directoryCalls;
    directoryGiven = folder != nullptr ? folder : L"(null)";
    return TRUE;
}

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

std::wstring systemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Every on-demand DLL the system folder holds is loaded, from there.
void expectPreloadedFromTheSystemFolder() {
    int present = 0;
    for (const wchar_t* name : OnDemandNames) {
        SCOPED_TRACE(narrow(name));
        const std::wstring path = systemFolder() + L"\\" + name;
        const HMODULE module = GetModuleHandleW(name);
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // not on this system
        ++present;
        ASSERT_NE(module, nullptr);
        wchar_t loaded[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, loaded, MAX_PATH);
        EXPECT_EQ(narrow(lower(std::wstring(loaded, length))), narrow(lower(path)));
    }
    EXPECT_GT(present, 0) << "the system folder holds none of them";
}

TEST(DllSearch, EveryOnDemandDllIsListed) {
    for (const wchar_t* name : OnDemandNames) {
        bool listed = false;
        for (int i = 0; i < dllsearch::OnDemandSystemDllCount; ++i)
            listed = listed || lower(dllsearch::OnDemandSystemDlls[i]) == name;
        EXPECT_TRUE(listed) << narrow(name);
    }
}

TEST(DllSearch, WhereTheLoaderOffersItOnlyTheSystemFolderIsSearched) {
    dllsearch::LoaderEntries entries;
    entries.setDefaultDllDirectories = recordDefault;
    entries.setDllDirectory = recordDirectory;
    EXPECT_EQ(dllsearch::narrowDllSearch(entries), dllsearch::Narrowing::SystemFolderOnly);
    EXPECT_EQ(defaultCalls, 1);
    EXPECT_EQ(defaultFlags, SearchSystem32);
    EXPECT_EQ(directoryCalls, 0);
    // Nothing is loaded beforehand: the narrowed search needs no help.
    EXPECT_EQ(GetModuleHandleW(L"propsys.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"setupapi.dll"), nullptr);
}

// Each way the narrowing can fall short: the entry missing (XP, Vista and 7
// without the update), or refusing.
struct FallbackCase {
    const char* name;
    bool haveDefault;
    BOOL defaultAnswer;
    bool haveDirectory;
    dllsearch::Narrowing expected;
};
const FallbackCase FallbackCases[] = {
    {"NoSetDefaultDllDirectories", false, TRUE, true, dllsearch::Narrowing::PreloadedWithoutCurrentFolder},
    {"SetDefaultDllDirectoriesRefuses", true, FALSE, true, dllsearch::Narrowing::PreloadedWithoutCurrentFolder},
    {"NeitherEntry", false, TRUE, false, dllsearch::Narrowing::PreloadedOnly},
};

class DllSearchFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(DllSearchFallback, TheOnDemandDllsAreLoadedFromTheSystemFolderFirst) {
    const FallbackCase& c = GetParam();
    dllsearch::LoaderEntries entries;
    defaultResult = c.defaultAnswer;
    if (c.haveDefault) entries.setDefaultDllDirectories = recordDefault;
    if (c.haveDirectory) entries.setDllDirectory = recordDirectory;
    EXPECT_EQ(dllsearch::narrowDllSearch(entries), c.expected);
    // The current folder leaves the search where the entry exists.
    EXPECT_EQ(directoryCalls, c.haveDirectory ? 1 : 0);
    if (c.haveDirectory) {
        EXPECT_EQ(narrow(directoryGiven), "");
    }
    expectPreloadedFromTheSystemFolder();
}

INSTANTIATE_TEST_SUITE_P(Cases, DllSearchFallback, ::testing::ValuesIn(FallbackCases),
                         [](const ::testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

TEST(DllSearch, ASystemDllIsLoadedByItsFullPathInTheSystemFolder) {
    const HMODULE module = dllsearch::loadSystemDll(L"oleacc.dll");
    ASSERT_NE(module, nullptr);
    wchar_t loaded[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, loaded, MAX_PATH);
    EXPECT_EQ(narrow(lower(std::wstring(loaded, length))), narrow(lower(systemFolder() + L"\\oleacc.dll")));
    EXPECT_NE(GetProcAddress(module, "LresultFromObject"), nullptr);
}

}  // namespace
