// Standard streams on Windows. A console takes its characters as UTF-16
// through WriteConsoleW, so a folder named in any script shows as it is
// whatever the system code page; a redirected stream (a file, a pipe) gets
// the UTF-8 bytes the program wrote.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "os/windows/win32_utf16.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The console behind the stream, or nullptr when it goes elsewhere.
HANDLE consoleOf(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) return nullptr;
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0 ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

}  // namespace

void writeText(std::FILE* stream, const char* text) {
    const HANDLE console = consoleOf(stream);
    const std::size_t units = std::strlen(text) + 1;  // never more units than bytes
    auto* wideText = console != nullptr ? static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t))) : nullptr;
    if (wideText == nullptr || !wide::fromUtf8(text, wideText, units)) {
        std::free(wideText);
        std::fputs(text, stream);
        return;
    }
    std::fflush(stream);  // what the runtime still holds goes first
    DWORD written = 0;
    WriteConsoleW(console, wideText, static_cast<DWORD>(std::wcslen(wideText)), &written, nullptr);
    std::free(wideText);
}

}  // namespace platform
