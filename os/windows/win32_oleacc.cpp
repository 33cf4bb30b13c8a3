#include "os/windows/win32_oleacc.h"

#include "os/windows/win32_dll_search.h"

namespace oleacc {

const Functions* functions() {
    // Loaded once and never freed: the objects it makes for screen readers
    // live in it.
    static bool tried = false;
    static Functions loaded{};
    static bool available = false;
    if (!tried) {
        tried = true;
        if (const HMODULE module = dllsearch::loadSystemDll(L"oleacc.dll")) {
            loaded.lresultFromObject =
                dllsearch::entryOf<decltype(loaded.lresultFromObject)>(module, "LresultFromObject");
            loaded.createStdAccessibleObject =
                dllsearch::entryOf<decltype(loaded.createStdAccessibleObject)>(module, "CreateStdAccessibleObject");
            available = loaded.lresultFromObject != nullptr && loaded.createStdAccessibleObject != nullptr;
        }
    }
    return available ? &loaded : nullptr;
}

}  // namespace oleacc
