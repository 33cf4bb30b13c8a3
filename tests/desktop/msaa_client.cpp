// A screen reader's view of the running fvsetup.exe, for the Wine desktop
// test (wine_accessibility_test.cpp): finds the program's window, asks it
// for its client object through Active Accessibility, as an assistive
// technology in another process does, and prints what it finds.
//
//   msaa_client tree          the client object and each child, one line each
//   msaa_client press ID [N]  the default action of child ID, then the
//                             WinEvents the program sends, until N page
//                             changes (default 1) are announced or the
//                             window is gone
//   msaa_client again ID      as press ID, then once the page change is
//                             announced the default action of the same child
//                             id on the same client object again, as a
//                             reader that acts twice; its answer is the
//                             second "pressed" line
//   msaa_client poll NAME [S] asks for the client object (WM_GETOBJECT), its
//                             children (AccessibleChildren) and their names
//                             over and over until a child named NAME appears
//                             (at most S seconds, default 120)
//   msaa_client poll NAME S ID  the default action of child ID first, then
//                             as above: the poll starts the moment the
//                             action is answered
//
// Lines are tab-separated, texts in UTF-8:
//   client <TAB> role <TAB> state <TAB> name <TAB> left top width height <TAB> screen client rectangle
//   pressed <TAB> child id <TAB> the HRESULT accDoDefaultAction gave
//   child <TAB> id <TAB> role <TAB> state <TAB> name <TAB> value <TAB> default action <TAB> left top width height <TAB> hit
//   focus <TAB> the child get_accFocus gives (0 the client itself, -1 none)
//   order <TAB> child ids from NAVDIR_FIRSTCHILD on by NAVDIR_NEXT
//   reverse <TAB> child ids from NAVDIR_LASTCHILD on by NAVDIR_PREVIOUS
//   event <TAB> event <TAB> child id <TAB> role <TAB> name <TAB> value
//   poll <TAB> rounds <TAB> the slowest single answer in milliseconds after
//   the first round; first <TAB> the slowest of the first round;
//   hung <TAB> rounds whose WM_NULL SendMessageTimeout (SMTO_ABORTIFHUNG,
//   100 ms) gave up <TAB> rounds IsHungAppWindow said hung <TAB> the
//   slowest WM_NULL in milliseconds (every round, the first too)
//   (the event's object as read when the event arrives)
// (role and state in decimal; hit is the child accHitTest finds at the
// child's centre). Exit code 0 when everything asked for answered.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string utf8(BSTR text) {
    if (text == nullptr) return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

VARIANT childId(LONG id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

using TextGetter = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, BSTR*);

std::string text(IAccessible* object, TextGetter getter, LONG id) {
    BSTR value = nullptr;
    std::string out;
    if ((object->*getter)(childId(id), &value) == S_OK) out = utf8(value);
    SysFreeString(value);
    return out;
}

long number(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*getter)(VARIANT, VARIANT*), LONG id) {
    VARIANT value;
    VariantInit(&value);
    if ((object->*getter)(childId(id), &value) != S_OK || value.vt != VT_I4) return -1;
    return value.lVal;
}

std::string location(IAccessible* object, LONG id, RECT& box) {
    LONG x = 0, y = 0, w = 0, h = 0;
    if (object->accLocation(&x, &y, &w, &h, childId(id)) != S_OK) return "none";
    box = RECT{x, y, x + w, y + h};
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h);
}

// The program's window (class "main"), waited for up to 20 seconds.
HWND findProgram() {
    for (int i = 0; i < 200; ++i) {
        if (HWND window = FindWindowA("main", nullptr)) return window;
        Sleep(100);
    }
    return nullptr;
}

IAccessible* clientObject(HWND window) {
    IAccessible* object = nullptr;
    if (AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&object)) != S_OK)
        return nullptr;
    return object;
}

// The child ids met walking from `first` (from the client) by `step`.
std::string walk(IAccessible* object, LONG first, LONG step) {
    std::string ids;
    VARIANT at;
    VariantInit(&at);
    HRESULT result = object->accNavigate(first, childId(CHILDID_SELF), &at);
    for (int guard = 0; result == S_OK && at.vt == VT_I4 && guard < 64; ++guard) {
        ids += (ids.empty() ? "" : " ") + std::to_string(at.lVal);
        result = object->accNavigate(step, childId(at.lVal), &at);
    }
    return ids;
}

int printTree(HWND window, IAccessible* object) {
    RECT ignored;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT area{};
    GetClientRect(window, &area);
    std::printf("client\t%ld\t%ld\t%s\t%s\t%ld %ld %ld %ld\n", number(object, &IAccessible::get_accRole, CHILDID_SELF),
                number(object, &IAccessible::get_accState, CHILDID_SELF),
                text(object, &IAccessible::get_accName, CHILDID_SELF).c_str(),
                location(object, CHILDID_SELF, ignored).c_str(), origin.x, origin.y, area.right, area.bottom);
    LONG count = 0;
    if (object->get_accChildCount(&count) != S_OK) return 1;
    // AccessibleChildren gives the children as a screen reader walks them.
    VARIANT children[64];
    LONG got = 0;
    if (count > 64 || AccessibleChildren(object, 0, count, children, &got) != S_OK || got != count) return 1;
    for (LONG i = 0; i < got; ++i) {
        if (children[i].vt != VT_I4) return 1;  // simple elements only
        const LONG id = children[i].lVal;
        RECT box{};
        const std::string where = location(object, id, box);
        VARIANT hit;
        VariantInit(&hit);
        object->accHitTest((box.left + box.right) / 2, (box.top + box.bottom) / 2, &hit);
        std::printf("child\t%ld\t%ld\t%ld\t%s\t%s\t%s\t%s\t%ld\n", id, number(object, &IAccessible::get_accRole, id),
                    number(object, &IAccessible::get_accState, id),
                    text(object, &IAccessible::get_accName, id).c_str(),
                    text(object, &IAccessible::get_accValue, id).c_str(),
                    text(object, &IAccessible::get_accDefaultAction, id).c_str(), where.c_str(),
                    hit.vt == VT_I4 ? hit.lVal : -1);
    }
    VARIANT focus;
    VariantInit(&focus);
    object->get_accFocus(&focus);
    std::printf("focus\t%ld\n", focus.vt == VT_I4 ? focus.lVal : -1);
    std::printf("order\t%s\n", walk(object, NAVDIR_FIRSTCHILD, NAVDIR_NEXT).c_str());
    std::printf("reverse\t%s\n", walk(object, NAVDIR_LASTCHILD, NAVDIR_PREVIOUS).c_str());
    return 0;
}

int pagesAnnounced = 0;

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    IAccessible* source = nullptr;
    VARIANT sourceChild;
    VariantInit(&sourceChild);
    std::string name, value;
    long role = -1;
    if (AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child), &source,
                                  &sourceChild) == S_OK) {
        role = number(source, &IAccessible::get_accRole, sourceChild.lVal);
        name = text(source, &IAccessible::get_accName, sourceChild.lVal);
        value = text(source, &IAccessible::get_accValue, sourceChild.lVal);
        source->Release();
    }
    std::printf("event\t%lu\t%ld\t%ld\t%s\t%s\n", event, child, role, name.c_str(), value.c_str());
    std::fflush(stdout);
    if (event == EVENT_SYSTEM_ALERT) ++pagesAnnounced;
}

HRESULT press(IAccessible* object, LONG id) {
    const HRESULT pressed = object->accDoDefaultAction(childId(id));
    std::printf("pressed\t%ld\t0x%08lx\n", id, static_cast<unsigned long>(pressed));
    std::fflush(stdout);
    return pressed;
}

int press(HWND window, IAccessible* object, LONG id, int pages) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, onEvent, process, 0, WINEVENT_OUTOFCONTEXT);
    const HRESULT pressed = press(object, id);
    // The events come as messages to this thread.
    const DWORD until = GetTickCount() + 20000;
    while (pressed == S_OK && pagesAnnounced < pages && GetTickCount() < until && IsWindow(window)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    if (hook != nullptr) UnhookWinEvent(hook);
    return pressed == S_OK ? 0 : 1;
}

// Milliseconds on a clock finer than the tick count's 10-16 ms.
double now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int poll(HWND window, const std::string& wanted, double seconds) {
    long rounds = 0;
    double worst = 0, first = 0, worstNull = 0;
    long unanswered = 0, hung = 0;
    bool seen = false;
    const double until = now() + 1000 * seconds;
    while (!seen && now() < until && IsWindow(window)) {
        // The first round also sets up this process's side of the calls
        // (the marshalling of the object): it tells nothing of the window.
        if (++rounds == 2) first = worst, worst = 0;
        // What Windows asks before it shows a window as "Not Responding".
        double start = now();
        DWORD_PTR ignored = 0;
        if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 100, &ignored) == 0) ++unanswered;
        const double null = now() - start;
        worstNull = null > worstNull ? null : worstNull;
        if (IsHungAppWindow(window)) ++hung;
        start = now();
        IAccessible* object = clientObject(window);  // WM_GETOBJECT, answered by the program's thread
        double took = now() - start;
        worst = took > worst ? took : worst;
        if (object == nullptr) continue;
        LONG count = 0;
        start = now();
        const HRESULT counted = object->get_accChildCount(&count);
        VARIANT children[64];
        LONG got = 0;
        const bool listed = counted == S_OK && count <= 64 && AccessibleChildren(object, 0, count, children, &got) == S_OK;
        took = now() - start;
        worst = took > worst ? took : worst;
        for (LONG i = 0; listed && i < got; ++i) {
            if (children[i].vt != VT_I4) continue;
            start = now();
            const std::string name = text(object, &IAccessible::get_accName, children[i].lVal);
            took = now() - start;
            worst = took > worst ? took : worst;
            seen = seen || name == wanted;
        }
        object->Release();
    }
    std::printf("poll\t%ld\t%.1f\n", rounds, worst);
    std::printf("first\t%.1f\n", first);
    std::printf("hung\t%ld\t%ld\t%.1f\n", unanswered, hung, worstNull);
    return seen ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: msaa_client tree | press ID [PAGES] | again ID | poll NAME [SECONDS [ID]]\n");
        return 2;
    }
    CoInitialize(nullptr);
    const HWND window = findProgram();
    if (window == nullptr) {
        std::fprintf(stderr, "no window of class main\n");
        return 1;
    }
    IAccessible* object = clientObject(window);
    if (object == nullptr) {
        std::fprintf(stderr, "AccessibleObjectFromWindow gave no client object\n");
        return 1;
    }
    int status = 2;
    if (std::strcmp(argv[1], "tree") == 0) status = printTree(window, object);
    if (std::strcmp(argv[1], "press") == 0 && argc >= 3)
        status = press(window, object, std::atol(argv[2]), argc > 3 ? std::atoi(argv[3]) : 1);
    if (std::strcmp(argv[1], "again") == 0 && argc >= 3) {
        status = press(window, object, std::atol(argv[2]), 1);
        if (pagesAnnounced < 1) status = 1;  // no page change to act after
        if (status == 0) press(object, std::atol(argv[2]));
    }
    if (std::strcmp(argv[1], "poll") == 0 && argc >= 3) {
        if (argc > 4 && press(object, std::atol(argv[4])) != S_OK) return 1;
        status = poll(window, argv[2], argc > 3 ? std::atof(argv[3]) : 120);
    }
    object->Release();
    std::fflush(stdout);
    CoUninitialize();
    return status;
}
