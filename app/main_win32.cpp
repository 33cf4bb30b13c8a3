// Program entry on Windows: the command line is the line the program was
// started with, without the program's own name, read wide (GetCommandLineW)
// and handed to the program as UTF-8: a folder named in any script arrives
// whole, never best-fitted into the system code page, and its quotes and
// backslashes are characters, never the second byte of a double-byte letter.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app/unattended.h"
#include "os/windows/win32_dll_search.h"
#include "os/windows/win32_utf16.h"

namespace {

// Whether a standard stream already goes somewhere: a file, a pipe or a
// console the program was given.
bool streamGiven(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A GUI program starts without a console, so the lines of an unattended
// install and the usage text would go nowhere: they go to the console of
// the command prompt that started the program, where there is one, unless
// they are redirected already.
void writeToParentConsole() {
    const bool outputGiven = streamGiven(STD_OUTPUT_HANDLE);
    const bool errorGiven = streamGiven(STD_ERROR_HANDLE);
    if (outputGiven && errorGiven) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return;
    if (!outputGiven) std::freopen("CONOUT$", "w", stdout);
    if (!errorGiven) std::freopen("CONOUT$", "w", stderr);
}

// The arguments of the program's command line as UTF-8; "" when there is
// no memory for them. Kept for the program's whole run.
const char* commandLineAsUtf8() {
    const wchar_t* arguments = wide::afterProgramName(GetCommandLineW());
    if (arguments == nullptr) return "";
    const std::size_t size = 3 * std::wcslen(arguments) + 1;  // at most three bytes a unit
    char* line = static_cast<char*>(std::malloc(size));
    if (line == nullptr || !wide::toUtf8(arguments, line, size)) return "";
    return line;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    dllsearch::narrowDllSearch();  // before anything can load a DLL by name
    const char* commandLine = commandLineAsUtf8();
    const StartMode mode = readCommandLine(commandLine).mode;
    if (mode == StartMode::Unattended || mode == StartMode::Usage || mode == StartMode::BadFolder)
        writeToParentConsole();
    return startSetup(instance, commandLine);
}
