// The planted-DLL test's control: a program that imports every planted DLL
// (planted_dlls.h) by name. Started beside them, with Wine's loader told to
// prefer DLLs on disk as Windows does, it loads each from its own folder, so
// each leaves its marker: the planting works.
#include "tests/desktop/planted_dlls.h"

#define PLANTED_DECLARE(name) extern "C" __declspec(dllimport) int planted_##name();
PLANTED_DLLS(PLANTED_DECLARE)

#define PLANTED_ONE(name) +1
constexpr int PlantedCount = 0 PLANTED_DLLS(PLANTED_ONE);

int main() {
    int loaded = 0;
#define PLANTED_CALL(name) loaded += planted_##name();
    PLANTED_DLLS(PLANTED_CALL)
    return loaded == PlantedCount ? 0 : 1;
}
