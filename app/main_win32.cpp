// Program entry on Windows: WinMain's command line is the line the program
// was started with, without the program's own name, as the runtime keeps it.
#include <windows.h>

#include "app/unattended.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    return startSetup(instance, commandLine);
}
