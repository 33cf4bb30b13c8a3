// A DLL an attacker lays beside a setup program, built once per name
// (PLANTED_NAME): when any process loads it, it leaves a marker file beside
// itself, "<its path>.loaded", holding the path of the program that loaded
// it, and otherwise does nothing. It imports KERNEL32 alone.
#include <windows.h>

#define PLANTED_JOIN(a, b) a##b
#define PLANTED_EXPORT(name) PLANTED_JOIN(planted_, name)

// What the control program (planted_import.cpp) imports by name.
extern "C" __declspec(dllexport) int PLANTED_EXPORT(PLANTED_NAME)() { return 1; }

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char marker[MAX_PATH + 16];
    const DWORD length = GetModuleFileNameA(self, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    lstrcpyA(marker + length, ".loaded");
    char program[MAX_PATH];
    const DWORD programLength = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const HANDLE file = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    DWORD written = 0;
    WriteFile(file, program, programLength, &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
    return TRUE;
}
