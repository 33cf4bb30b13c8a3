#include "os/oleacc_win32.h"

#include "os/dll_search_win32.h"

namespace oleacc {

namespace {

template <typename Function>
Function entryOf(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

const Functions* functions() {
    // Loaded once and kept for the process: the objects handed to screen
    // readers live in it.
    static bool tried = false;
    static Functions loaded{};
    static bool available = false;
    if (!tried) {
        tried = true;
        if (const HMODULE module = dllsearch::loadSystemDll(L"oleacc.dll")) {
            loaded.lresultFromObject = entryOf<decltype(loaded.lresultFromObject)>(module, "LresultFromObject");
            loaded.createStdAccessibleObject =
                entryOf<decltype(loaded.createStdAccessibleObject)>(module, "CreateStdAccessibleObject");
            available = loaded.lresultFromObject != nullptr && loaded.createStdAccessibleObject != nullptr;
        }
    }
    return available ? &loaded : nullptr;
}

}  // namespace oleacc
