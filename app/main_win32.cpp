// Program entry on Windows: WinMain's command line is the line the program
// was started with, without the program's own name, as the runtime keeps it.
#include <windows.h>

#include <cstdio>

#include "app/unattended.h"
#include "os/dll_search_win32.h"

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

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    dllsearch::narrowDllSearch();  // before anything can load a DLL by name
    const StartMode mode = readCommandLine(commandLine).mode;
    if (mode == StartMode::Unattended || mode == StartMode::Usage || mode == StartMode::BadFolder)
        writeToParentConsole();
    return startSetup(instance, commandLine);
}
