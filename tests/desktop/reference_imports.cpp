// The planted-DLL test's reference: a program that imports exactly the DLLs
// fvsetup.exe imports (KERNEL32, USER32, GDI32, SHELL32, OLEAUT32, msvcrt)
// and does nothing else. A planted DLL it loads is loaded by Wine's own
// DLLs, whatever the program does (Wine 8's USER32 imports VERSION, which
// Windows' does not), so it says nothing about fvsetup.exe.
#include <windows.h>
#include <oleauto.h>
#include <shellapi.h>

#include <cstdio>

int main() {
    // One harmless call into each DLL, so that each stays imported.
    int argumentCount = 0;
    LPWSTR* arguments = CommandLineToArgvW(L"reference", &argumentCount);  // SHELL32
    LocalFree(arguments);
    SysFreeString(nullptr);                                               // OLEAUT32
    const bool desktop = GetSystemMetrics(SM_CXSCREEN) >= 0;             // USER32
    const bool brush = GetStockObject(WHITE_BRUSH) != nullptr;           // GDI32
    std::printf("%d %d %d\n", argumentCount, desktop ? 1 : 0, brush ? 1 : 0);  // msvcrt
    return 0;
}
