// A window of the Win32 back-end, made and captioned through the platform
// layer as the program makes its own, for the code-page tests under Wine
// (wine_code_page_test.cpp). It prints, one line each, in UTF-8:
//   acp N              the system code page (GetACP)
//   caption TEXT       the Portuguese caption of the seven-language build, set
//                      with setWindowText and read back with GetWindowTextW
//   char XX            each character the program's procedure is handed
//                      (MsgChar), as its Windows-1252 byte in hex
// and ends when the window is closed.
#include <windows.h>

#include <cstdio>

#include "os/windows/win32_utf16.h"
#include "platform/platform.h"
#include "wizard/language_tables.h"

namespace {

bool closed = false;

intptr_t procedure(platform::WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    if (id == platform::MsgChar) {
        std::printf("char %02x\n", static_cast<unsigned>(wParam));
        std::fflush(stdout);
        return 0;
    }
    if (id == platform::MsgClose) {
        closed = true;
        return 0;
    }
    return platform::defaultWindowProcedure(window, id, wParam, lParam);
}

}  // namespace

int main() {
    const platform::InstanceHandle instance = GetModuleHandleW(nullptr);
    platform::WindowClass windowClass;
    windowClass.name = "FieldvaneCaptionProbe";
    windowClass.procedure = procedure;
    if (!platform::registerWindowClass(instance, windowClass)) return 2;
    const platform::WindowHandle window =
        platform::createWindow(windowClass.name, "probe", platform::StyleCaption | platform::StyleSystemMenu, 40, 40,
                               400, 200, instance);
    if (window == nullptr) return 2;
    platform::showWindow(window, platform::ShowShow);
    platform::setWindowText(window, WindowTitleText[Portuguese]);

    wchar_t caption[256] = {};
    GetWindowTextW(reinterpret_cast<HWND>(window), caption, 256);
    char captionUtf8[1024];
    if (!wide::toUtf8(caption, captionUtf8, sizeof captionUtf8)) return 2;
    std::printf("acp %u\ncaption %s\n", GetACP(), captionUtf8);
    std::fflush(stdout);

    while (!closed) {
        platform::waitMessage(100);
        platform::Message message;
        while (platform::peekMessage() && platform::takeMessage(message)) {
            platform::translateMessage(message);
            platform::dispatchMessage(message);
        }
    }
    platform::destroyWindow(window);
    return 0;
}
