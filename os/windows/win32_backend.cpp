// The Windows back-end of the platform layer: every function is the Win32
// call it is named after, with the program's own arguments.
//
// Supports:
//  [x] Window classes (RegisterClassW, icon from the module's resources with
//      the system's application icon as fallback, no class cursor, no
//      background brush) and windows (CreateWindowExW, ShowWindow,
//      DestroyWindow, GetClientRect, SetWindowTextW, InvalidateRect).
//  [x] Wide (UTF-16) calls wherever text crosses: the program's own
//      Windows-1252 texts (class name, caption, message boxes) are converted
//      with the Windows-1252 table, never through the system code page, so
//      they show the same on every system; paths are UTF-8
//      (os/windows/win32_utf16.h).
//  [x] The work area (SystemParametersInfoA SPI_GETWORKAREA) and the
//      system metrics (GetSystemMetrics).
//  [x] Messages: PeekMessageW without and with removal, TranslateMessage,
//      DispatchMessageW, DefWindowProcW, PostMessageW; the window procedure
//      of a class is the program's own, called through a trampoline with the
//      system's calling convention. Paint with BeginPaint/EndPaint. Key-up
//      messages reach the window as the system sends them. A character
//      (WM_CHAR, a UTF-16 unit) reaches the program as its Windows-1252
//      byte; one that code page lacks, and either half of a surrogate pair,
//      is dropped.
//  [x] Waiting for the next message with a timeout:
//      MsgWaitForMultipleObjectsEx, which also wakes for input already queued.
//  [x] Built against the Windows XP API level: every call and flag exists
//      on XP and later.
//  [x] The first window is shown as the program was started (the system
//      puts the start-up show command in place of the program's first
//      SW_SHOW): minimised, it has no client area until restored.
//  [x] Bitmap copy: GetDC, SetMapMode, SetStretchBltMode, StretchDIBits
//      with the 40-byte header as given, ReleaseDC.
//  [x] MessageBoxW with no owner; cursors with LoadCursorA (the module's
//      resources 101-103, IDC_ARROW and IDC_WAIT), GetCursor, SetCursor,
//      ShowCursor; ShellExecuteW, the viewer started in the document's
//      folder.
//  [x] Memory from the C runtime's heap; ExitProcess.
//  [x] Whole-number scaling on dense screens (os/shared/display_scale.h): the
//      scale comes from the screen's DPI (GetDeviceCaps LOGPIXELSX, real
//      because the manifest declares the program DPI-aware) and the work
//      area, or from FVSETUP_SCALE. The window's client area is N times the
//      picture; the program keeps seeing back-buffer pixels (work area,
//      client rect, size messages, pointer positions divided by N, the size
//      limits it pins multiplied back), and StretchDIBits copies to N times
//      the destination rectangle. At scale 1 every call is the plain one.
//  [x] Screen readers: WM_GETOBJECT for the client area is answered with the
//      page's accessible tree as an IAccessible (os/windows/win32_msaa.h)
//      before the program's procedure sees it, once the application
//      describes itself; the events follow after every frame.
// Missing:
//  [ ] Anything the program does not call: other messages reach the
//      system's default procedure untouched.
//
// The layer's opaque handles are the system's handles: a WindowHandle is an
// HWND, a CursorHandle an HCURSOR, a DeviceContext an HDC, an InstanceHandle
// an HINSTANCE. The layout records (MinMaxInfo, BitmapHeader) are the
// system's records, checked below.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "os/shared/display_scale.h"
#include "os/shared/frame_input.h"
#include "os/windows/win32_msaa.h"
#include "os/windows/win32_utf16.h"
#include "platform/accessibility.h"
#include "platform/platform.h"
#include "platform/text_encoding.h"

using namespace platform;

static_assert(sizeof(BitmapHeader) == sizeof(BITMAPINFOHEADER));
static_assert(offsetof(BitmapHeader, height) == offsetof(BITMAPINFOHEADER, biHeight));
static_assert(offsetof(BitmapHeader, bitCount) == offsetof(BITMAPINFOHEADER, biBitCount));
static_assert(offsetof(BitmapHeader, coloursImportant) == offsetof(BITMAPINFOHEADER, biClrImportant));
static_assert(sizeof(MinMaxInfo) == sizeof(MINMAXINFO));
static_assert(offsetof(MinMaxInfo, maxTrackSize) == offsetof(MINMAXINFO, ptMaxTrackSize));
static_assert(sizeof(Rect) == sizeof(RECT));
static_assert(MsgSize == WM_SIZE && MsgPaint == WM_PAINT && MsgClose == WM_CLOSE && MsgQuit == WM_QUIT);
static_assert(MsgGetMinMaxInfo == WM_GETMINMAXINFO && MsgKeyDown == WM_KEYDOWN && MsgChar == WM_CHAR);
static_assert(MsgKeyUp == WM_KEYUP);
static_assert(MsgMouseMove == WM_MOUSEMOVE && MsgLeftButtonDown == WM_LBUTTONDOWN && MsgLeftButtonUp == WM_LBUTTONUP);
static_assert(SizeRestored == SIZE_RESTORED && SizeMinimized == SIZE_MINIMIZED && SizeMaximized == SIZE_MAXIMIZED);
static_assert(StyleCaption == WS_CAPTION && StyleSystemMenu == WS_SYSMENU && StyleMinimizeBox == WS_MINIMIZEBOX);
static_assert(ClassHorizontalRedraw == CS_HREDRAW && ClassVerticalRedraw == CS_VREDRAW);
static_assert(ShowHide == SW_HIDE && ShowNormal == SW_SHOWNORMAL && ShowShow == SW_SHOW);
static_assert(MetricCaptionHeight == SM_CYCAPTION && MetricDialogFrameWidth == SM_CXDLGFRAME &&
              MetricDialogFrameHeight == SM_CYDLGFRAME);
static_assert(MapModeText == MM_TEXT && StretchColourOnColour == COLORONCOLOR && DibRgbColours == DIB_RGB_COLORS);
static_assert(RopSourceCopy == SRCCOPY);
static_assert(SystemCursorArrow == 32512 && SystemCursorWait == 32514);
static_assert(MsgActivate == WM_ACTIVATE && MsgKillFocus == WM_KILLFOCUS && ActivateInactive == WA_INACTIVE);
// The wait's wake mask holds only flags every version from XP on accepts:
// Windows 7 refuses the whole wait for Windows 8's pointer and touch flags,
// and the loop would then never sleep.
static_assert(QS_ALLINPUT == 0x04FF, "built for the XP API level");

namespace {

HWND toWindow(WindowHandle window) { return reinterpret_cast<HWND>(window); }
WindowHandle fromWindow(HWND window) { return reinterpret_cast<WindowHandle>(window); }
HINSTANCE toInstance(InstanceHandle instance) { return static_cast<HINSTANCE>(instance); }
HDC toContext(DeviceContext context) { return reinterpret_cast<HDC>(context); }
HCURSOR toCursor(CursorHandle cursor) { return reinterpret_cast<HCURSOR>(const_cast<Cursor*>(cursor)); }
CursorHandle fromCursor(HCURSOR cursor) { return reinterpret_cast<CursorHandle>(cursor); }

// Screen pixels per back-buffer pixel; 0 until the first need.
int chosenScale = 0;

// What the frame and caption add to the client size, across and down.
int chromeWidth() { return 2 * GetSystemMetrics(SM_CXDLGFRAME); }
int chromeHeight() { return GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME); }

int scale() {
    if (chosenScale != 0) return chosenScale;
    char requested[8] = {};
    const DWORD length = GetEnvironmentVariableA("FVSETUP_SCALE", requested, sizeof requested);
    const bool isSet = length > 0 && length < sizeof requested;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    float dpi = 0;
    if (HDC screen = GetDC(nullptr)) {
        dpi = static_cast<float>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    chosenScale = display::chooseScale(isSet ? requested : nullptr, dpi, work.right - work.left,
                                       work.bottom - work.top, chromeWidth(), chromeHeight());
    return chosenScale;
}

// A screen length or position in back-buffer pixels, rounded down (also left
// of or above the window).
int toBuffer(int screen) {
    const int n = scale();
    return screen >= 0 ? screen / n : -((-screen + n - 1) / n);
}

// An outer window size the program gives in back-buffer pixels (the picture
// plus the frame and caption it measured) as the screen size whose client
// part is N times larger; the frame and caption keep their size.
int outerWidthOnScreen(int outer) { return display::outerOnScreen(outer, chromeWidth(), scale()); }
int outerHeightOnScreen(int outer) { return display::outerOnScreen(outer, chromeHeight(), scale()); }

// The screen position of a window of that outer size (all in back-buffer
// pixels): one the program centres on the work area is centred exactly.
POINT positionOnScreen(int x, int y, int outerWidth, int outerHeight) {
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const Rect seen{toBuffer(work.left), toBuffer(work.top), toBuffer(work.right), toBuffer(work.bottom)};
    return POINT{display::positionOnScreen(x, outerWidth, chromeWidth(), work.right - work.left,
                                           seen.right - seen.left, scale()),
                 display::positionOnScreen(y, outerHeight, chromeHeight(), work.bottom - work.top,
                                           seen.bottom - seen.top, scale())};
}

LPARAM pointToBuffer(LPARAM point) {
    const int x = toBuffer(static_cast<short>(LOWORD(point)));
    const int y = toBuffer(static_cast<short>(HIWORD(point)));
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// A message as the program sees it: sizes and client positions in
// back-buffer pixels.
LPARAM parameterToBuffer(UINT id, LPARAM lParam) {
    switch (id) {
    case WM_SIZE:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        return pointToBuffer(lParam);
    default:
        return lParam;
    }
}

// The size limits the program pinned, in back-buffer pixels, on the screen.
void limitsToScreen(MINMAXINFO& info) {
    info.ptMaxPosition =
        positionOnScreen(info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxSize.x, info.ptMaxSize.y);
    info.ptMaxSize = POINT{outerWidthOnScreen(info.ptMaxSize.x), outerHeightOnScreen(info.ptMaxSize.y)};
    info.ptMinTrackSize = POINT{outerWidthOnScreen(info.ptMinTrackSize.x), outerHeightOnScreen(info.ptMinTrackSize.y)};
    info.ptMaxTrackSize = POINT{outerWidthOnScreen(info.ptMaxTrackSize.x), outerHeightOnScreen(info.ptMaxTrackSize.y)};
}

// The program's window procedures by class atom. The system calls the
// trampoline, which finds the procedure of the window's class.
struct ClassProcedure {
    ATOM atom;
    WindowProcedure procedure;
};
ClassProcedure classProcedures[8];
int classCount = 0;

LRESULT CALLBACK trampoline(HWND window, UINT id, WPARAM wParam, LPARAM lParam) {
    const ATOM atom = static_cast<ATOM>(GetClassLongPtrW(window, GCW_ATOM));
    for (int i = 0; i < classCount; ++i) {
        if (classProcedures[i].atom != atom) continue;
        const WindowProcedure procedure = classProcedures[i].procedure;
        LRESULT answer = 0;
        if (id == WM_GETOBJECT && msaa::answerGetObject(window, wParam, lParam, scale(), answer)) return answer;
        if (id == WM_CHAR) {
            // Surrogates and characters Windows-1252 lacks have no byte.
            const int byte = unicodeToWindows1252(static_cast<uint16_t>(wParam));
            if (byte < 0) return 0;
            wParam = static_cast<WPARAM>(byte);
        }
        if (scale() == 1) return procedure(fromWindow(window), id, wParam, lParam);
        const LRESULT result = procedure(fromWindow(window), id, wParam, parameterToBuffer(id, lParam));
        if (id == WM_GETMINMAXINFO && lParam != 0) limitsToScreen(*reinterpret_cast<MINMAXINFO*>(lParam));
        return result;
    }
    return DefWindowProcW(window, id, wParam, lParam);
}

// The message last taken from the queue: translation and dispatch hand the
// system the record it gave, time and pointer position included.
MSG lastTaken;
// The input this frame has taken (one key, one character, one button change).
backend::FrameInput frameInput;

MSG systemMessage(const Message& message) {
    MSG msg = lastTaken;
    if (msg.hwnd != toWindow(message.window) || msg.message != message.id ||
        msg.wParam != static_cast<WPARAM>(message.wParam) || msg.lParam != static_cast<LPARAM>(message.lParam)) {
        msg = MSG{};
        msg.hwnd = toWindow(message.window);
        msg.message = message.id;
        msg.wParam = message.wParam;
        msg.lParam = message.lParam;
        msg.time = GetMessageTime();
    }
    return msg;
}

// One paint at a time: the program never paints from inside a paint.
PAINTSTRUCT paint;

// The program's own texts (Windows-1252) as the wide calls take them; a
// caption or a box's text longer than this is cut.
constexpr std::size_t WideTextSize = 1024;
struct WideText {
    explicit WideText(const char* text) { wide::fromWindows1252(text, this->text, WideTextSize); }
    wchar_t text[WideTextSize];
};

}  // namespace

namespace platform {

// ---------------------------------------------------------------- messages

// The queue counts as empty, and the frame ends, before a message that would
// replace input the frame has already taken: keys typed faster than frames
// are drawn reach the program one a frame, none lost.
bool peekMessage() {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) == 0 || frameInput.waitsForNextFrame(msg.message)) {
        frameInput.clear();
        return false;
    }
    return true;
}

// Raised by the install's worker when it hands a piece back, so that a wait
// for messages ends then; made by the window's thread before any worker
// starts (an auto-reset event: the wait that ends by it lowers it).
std::atomic<HANDLE> workerWake{nullptr};
HANDLE wakeEvent() {
    HANDLE event = workerWake.load();
    if (event != nullptr) return event;
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE expected = nullptr;
    if (event != nullptr && !workerWake.compare_exchange_strong(expected, event)) {
        CloseHandle(event);
        event = expected;
    }
    return event;
}

// How long a frame waits for the install's worker: a disk that keeps up
// finishes the demo's every piece in far less.
constexpr uint32_t WorkerFrameWaitMilliseconds = 20;

void waitMessage(uint32_t timeoutMilliseconds) {
    HANDLE event = wakeEvent();
    MsgWaitForMultipleObjectsEx(event != nullptr ? 1 : 0, event != nullptr ? &event : nullptr, timeoutMilliseconds,
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void wakeMessageWait() {
    HANDLE event = workerWake.load();
    if (event != nullptr) SetEvent(event);
}

uint32_t workerWaitMilliseconds() { return WorkerFrameWaitMilliseconds; }

bool takeMessage(Message& message) {
    if (PeekMessageW(&lastTaken, nullptr, 0, 0, PM_REMOVE) == 0) return false;
    frameInput.take(lastTaken.message);
    message.window = fromWindow(lastTaken.hwnd);
    message.id = lastTaken.message;
    message.wParam = lastTaken.wParam;
    message.lParam = lastTaken.lParam;
    return true;
}

void translateMessage(const Message& message) {
    const MSG msg = systemMessage(message);
    TranslateMessage(&msg);
}

intptr_t dispatchMessage(const Message& message) {
    const MSG msg = systemMessage(message);
    return DispatchMessageW(&msg);
}

intptr_t defaultWindowProcedure(WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    return DefWindowProcW(toWindow(window), id, wParam, lParam);
}

void postMessage(WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    PostMessageW(toWindow(window), id, wParam, lParam);
}

// ---------------------------------------------------------------- windows

bool registerWindowClass(InstanceHandle instance, const WindowClass& windowClass) {
    if (classCount == static_cast<int>(sizeof classProcedures / sizeof classProcedures[0])) return false;
    WNDCLASSW system{};
    system.style = windowClass.style;
    system.lpfnWndProc = trampoline;
    system.hInstance = toInstance(instance);
    if (windowClass.iconResource != 0) {
        system.hIcon = LoadIconA(toInstance(instance), MAKEINTRESOURCEA(windowClass.iconResource));
        if (system.hIcon == nullptr) system.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    }
    system.hCursor = nullptr;
    system.hbrBackground = nullptr;
    system.lpszMenuName = nullptr;
    const WideText name(windowClass.name);
    system.lpszClassName = name.text;
    const ATOM atom = RegisterClassW(&system);
    if (atom == 0) return false;
    classProcedures[classCount++] = ClassProcedure{atom, windowClass.procedure};
    return true;
}

WindowHandle createWindow(const char* className, const char* title, uint32_t style, int x, int y, int outerWidth,
                          int outerHeight, InstanceHandle instance) {
    if (scale() > 1) {
        const POINT position = positionOnScreen(x, y, outerWidth, outerHeight);
        x = position.x;
        y = position.y;
        outerWidth = outerWidthOnScreen(outerWidth);
        outerHeight = outerHeightOnScreen(outerHeight);
    }
    const WideText wideClass(className), wideTitle(title);
    wakeEvent();  // before any worker can look for it
    return fromWindow(CreateWindowExW(0, wideClass.text, wideTitle.text, style, x, y, outerWidth, outerHeight, nullptr,
                                      nullptr, toInstance(instance), nullptr));
}

void showWindow(WindowHandle window, ShowCommand command) { ShowWindow(toWindow(window), command); }

void destroyWindow(WindowHandle window) { DestroyWindow(toWindow(window)); }

bool getClientRect(WindowHandle window, Rect& rect) {
    if (GetClientRect(toWindow(window), reinterpret_cast<RECT*>(&rect)) == 0) return false;
    if (scale() > 1) rect = Rect{toBuffer(rect.left), toBuffer(rect.top), toBuffer(rect.right), toBuffer(rect.bottom)};
    return true;
}

Rect getWorkArea() {
    Rect area;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    if (scale() > 1)
        area = Rect{toBuffer(area.left), toBuffer(area.top), toBuffer(area.right), toBuffer(area.bottom)};
    return area;
}

int getSystemMetric(Metric metric) { return GetSystemMetrics(metric); }

void invalidateClient(WindowHandle window, bool erase) { InvalidateRect(toWindow(window), nullptr, erase); }

void setWindowText(WindowHandle window, const char* text) { SetWindowTextW(toWindow(window), WideText(text).text); }

void beginPaint(WindowHandle window) { BeginPaint(toWindow(window), &paint); }

void endPaint(WindowHandle window) { EndPaint(toWindow(window), &paint); }

// ---------------------------------------------------------------- bitmap copy

DeviceContext getDeviceContext(WindowHandle window) {
    return reinterpret_cast<DeviceContext>(GetDC(toWindow(window)));
}

void releaseDeviceContext(WindowHandle window, DeviceContext context) {
    ReleaseDC(toWindow(window), toContext(context));
}

int setMapMode(DeviceContext context, int mode) { return SetMapMode(toContext(context), mode); }

int setStretchMode(DeviceContext context, int mode) { return SetStretchBltMode(toContext(context), mode); }

int stretchBits(DeviceContext context, int destX, int destY, int destWidth, int destHeight, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, const void* bits, const BitmapHeader& header, int usage,
                uint32_t rasterOperation) {
    // A 16-bit plain-RGB bitmap has no colour table: the header is the
    // whole BITMAPINFO the call reads.
    if (scale() > 1) {
        destX *= scale();
        destY *= scale();
        destWidth *= scale();
        destHeight *= scale();
    }
    return StretchDIBits(toContext(context), destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth,
                         sourceHeight, bits, reinterpret_cast<const BITMAPINFO*>(&header), static_cast<UINT>(usage),
                         rasterOperation);
}

// ---------------------------------------------------------------- dialogs, cursors, shell

void messageBox(const char* caption, const char* text) {
    MessageBoxW(nullptr, WideText(text).text, WideText(caption).text, MB_OK);
}

CursorHandle loadCursorResource(InstanceHandle instance, int resource) {
    return fromCursor(LoadCursorA(toInstance(instance), MAKEINTRESOURCEA(resource)));
}

CursorHandle loadSystemCursor(SystemCursor which) {
    return fromCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(static_cast<int>(which))));
}

CursorHandle getCursor() { return fromCursor(GetCursor()); }

CursorHandle setCursor(CursorHandle cursor) { return fromCursor(SetCursor(toCursor(cursor))); }

int showCursor(bool show) { return ShowCursor(show ? TRUE : FALSE); }

void shellOpen(const char* verb, const char* path, int showCommand) {
    // The path is UTF-8; a document that cannot be named is not opened.
    constexpr std::size_t Size = 1024;
    wchar_t widePath[Size], folder[Size];
    if (!wide::fromUtf8(path, widePath, Size)) return;
    // The viewer starts in the document's folder, not in the setup's: the
    // path up to its last separator ("c:\" for a file in a drive's root).
    std::size_t folderLength = 0;
    for (std::size_t i = 0; widePath[i] != 0; ++i)
        if (widePath[i] == L'\\' || widePath[i] == L'/') folderLength = i > 0 && widePath[i - 1] == L':' ? i + 1 : i;
    for (std::size_t i = 0; i < folderLength; ++i) folder[i] = widePath[i];
    folder[folderLength] = 0;
    ShellExecuteW(nullptr, WideText(verb).text, widePath, nullptr, folderLength > 0 ? folder : nullptr, showCommand);
}

// ---------------------------------------------------------------- memory, process

void* allocateMemory(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

void freeMemory(void* block) { std::free(block); }

void accessibilityFrame() { msaa::sendEvents(); }

void exitProcess(int code) {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
