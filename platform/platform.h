// The operating-system layer. The core (app/, render/, files/, wizard/ and the
// window, device and presentation code in platform/) reaches the window
// manager, the bitmap copy, the shell, memory and the file services only
// through the functions declared here. Their arguments, order and results are
// those of the classic desktop API the program was designed for, so that a
// back-end on that API is a thin pass-through.
//
// A back-end provides every function below. The back-ends live in os/, one
// folder a system, apart from the runtime's own window, device and
// presentation code here:
//   os/headless/headless_backend.cpp  messages posted by tests, a window
//                                     surface in memory, message boxes,
//                                     cursors and shell requests recorded;
//   os/linux/sdl_backend.cpp          a real window on SDL2 (X11);
//   os/windows/win32_backend.cpp      a real window on Win32.
// File services (paths in drive-letter form) and the text written to the
// standard streams live in a host of their own: os/linux/posix_host.cpp,
// shared by the headless and SDL back-ends on POSIX systems, and
// os/windows/win32_host.cpp on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

struct Window;
struct Cursor;
struct DeviceContextData;
using WindowHandle = Window*;
using CursorHandle = const Cursor*;
using DeviceContext = DeviceContextData*;
using InstanceHandle = void*;

// ---------------------------------------------------------------- messages

// Message identifiers, numbered as the desktop API numbers them.
enum MessageId : uint32_t {
    MsgSize = 0x0005,           // wParam: SizeType; lParam: width | height << 16
    MsgActivate = 0x0006,       // low word of wParam: ActivateInactive when the window is no longer active
    MsgKillFocus = 0x0008,      // the window has lost the keyboard
    MsgPaint = 0x000F,
    MsgClose = 0x0010,
    MsgQuit = 0x0012,
    MsgGetMinMaxInfo = 0x0024,  // lParam: MinMaxInfo*
    MsgKeyDown = 0x0100,        // wParam: virtual-key code; lParam: KeyWasDown for an auto-repeat
    MsgKeyUp = 0x0101,          // wParam: virtual-key code of a released key (Shift+Tab is told by it)
    MsgChar = 0x0102,           // wParam: Windows-1252 byte
    MsgMouseMove = 0x0200,      // lParam: x | y << 16, client coordinates
    MsgLeftButtonDown = 0x0201,
    MsgLeftButtonUp = 0x0202,
};

// Bit 30 of a key message's lParam: the key was already down, so a key-down
// with it is the keyboard's auto-repeat of a held key.
constexpr intptr_t KeyWasDown = intptr_t{1} << 30;

enum SizeType : uintptr_t { SizeRestored = 0, SizeMinimized = 1, SizeMaximized = 2 };
enum : uint16_t { ActivateInactive = 0 };

struct Message {
    WindowHandle window = nullptr;
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

using WindowProcedure = intptr_t (*)(WindowHandle, uint32_t id, uintptr_t wParam, intptr_t lParam);

constexpr intptr_t packPoint(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(x))) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
constexpr uint16_t lowWord(intptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t highWord(intptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }

// Looks at the queue without removing anything; true when a message waits.
// This is where a back-end collects the system's pending events. A back-end
// may answer false while messages wait, to keep them for the next frame: the
// SDL back-end spreads input the system handed over in one batch over frames.
bool peekMessage();
// Removes the oldest waiting message; false when the queue is empty.
bool takeMessage(Message& message);
// Key presses that produce characters also queue the character messages,
// Backspace, Tab, Enter and Escape included (8, 9, 13, 27).
void translateMessage(const Message& message);
// Calls the window procedure of the message's window; 0 if it has none.
intptr_t dispatchMessage(const Message& message);
// What the system does with a message the program does not handle.
intptr_t defaultWindowProcedure(WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam);
// Appends a message to the queue (tests, and back-ends translating events).
void postMessage(WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam);
// Sleeps until a message may be waiting, or timeoutMilliseconds have passed,
// whichever comes first; returns at once when a message is already waiting.
// What the wait takes from the system is kept for the next peekMessage, so
// nothing is lost or reordered. The frame loop calls it only when a frame
// could change nothing without a message, so that the program costs no
// processor time while the user reads; a back-end may always return at once
// (the loop then runs as if it never waited), and may return early. On the
// desktop API: MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT,
// MWMO_INPUTAVAILABLE), which also wakes for input already queued.
void waitMessage(uint32_t timeoutMilliseconds);

// ---------------------------------------------------------------- windows

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Point {
    int32_t x = 0, y = 0;
};
struct MinMaxInfo {
    Point reserved, maxSize, maxPosition, minTrackSize, maxTrackSize;
};

// Window styles and class styles that the program uses.
enum : uint32_t {
    StyleCaption = 0x00C00000,
    StyleSystemMenu = 0x00080000,
    StyleMinimizeBox = 0x00020000,
    ClassHorizontalRedraw = 0x0002,
    ClassVerticalRedraw = 0x0001,
};

enum ShowCommand : int { ShowHide = 0, ShowNormal = 1, ShowShow = 5 };

enum Metric : int { MetricCaptionHeight = 4, MetricDialogFrameWidth = 7, MetricDialogFrameHeight = 8 };

struct WindowClass {
    const char* name = nullptr;
    uint32_t style = 0;
    WindowProcedure procedure = nullptr;
    int iconResource = 0;  // 0: none
};

bool registerWindowClass(InstanceHandle instance, const WindowClass& windowClass);
// Outer size and position in screen coordinates; nullptr on failure.
WindowHandle createWindow(const char* className, const char* title, uint32_t style, int x, int y,
                          int outerWidth, int outerHeight, InstanceHandle instance);
void showWindow(WindowHandle window, ShowCommand command);
void destroyWindow(WindowHandle window);
bool getClientRect(WindowHandle window, Rect& rect);
// The desktop area not covered by task bars, in screen coordinates.
Rect getWorkArea();
int getSystemMetric(Metric metric);
void invalidateClient(WindowHandle window, bool erase);
void setWindowText(WindowHandle window, const char* text);
void beginPaint(WindowHandle window);
void endPaint(WindowHandle window);

// ---------------------------------------------------------------- bitmap copy

// A device-independent bitmap header: 40 bytes, as the copy expects it.
struct BitmapHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows run top to bottom
    uint16_t planes = 1;
    uint16_t bitCount = 16;
    uint32_t compression = 0;  // 0: plain RGB; at 16 bits per pixel the 5-5-5 layout
    uint32_t imageSize = 0;
    int32_t xPixelsPerMetre = 0;
    int32_t yPixelsPerMetre = 0;
    uint32_t coloursUsed = 0;
    uint32_t coloursImportant = 0;
};
static_assert(sizeof(BitmapHeader) == 40, "bitmap header is 40 bytes");

enum : int { MapModeText = 1, StretchColourOnColour = 3, DibRgbColours = 0 };
constexpr uint32_t RopSourceCopy = 0x00CC0020;

DeviceContext getDeviceContext(WindowHandle window);
void releaseDeviceContext(WindowHandle window, DeviceContext context);
int setMapMode(DeviceContext context, int mode);
int setStretchMode(DeviceContext context, int mode);
// Copies a rectangle of a bitmap to the window. As on the original API, the
// source y of a top-down bitmap is counted from the image's bottom edge: the
// source rows are those from |height| - sourceY - sourceHeight downwards.
// Returns the number of rows copied, 0 on failure.
int stretchBits(DeviceContext context, int destX, int destY, int destWidth, int destHeight, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, const void* bits, const BitmapHeader& header,
                int usage, uint32_t rasterOperation);

// ---------------------------------------------------------------- dialogs, cursors, shell

// A modal box with an OK button and no owner window.
void messageBox(const char* caption, const char* text);

enum SystemCursor : int { SystemCursorArrow = 32512, SystemCursorWait = 32514 };
// nullptr when the program has no such resource.
CursorHandle loadCursorResource(InstanceHandle instance, int resource);
CursorHandle loadSystemCursor(SystemCursor which);
CursorHandle getCursor();
// Returns the cursor that was showing before.
CursorHandle setCursor(CursorHandle cursor);
// Raises (true) or lowers (false) the display count; returns the new count.
int showCursor(bool show);

// Opens a document with the desktop's default program, without waiting.
void shellOpen(const char* verb, const char* path, int showCommand);

// ---------------------------------------------------------------- memory, process

// The runtime's allocator; nullptr when memory cannot be obtained.
void* allocateMemory(std::size_t size);
void freeMemory(void* block);
[[noreturn]] void exitProcess(int code);

// ---------------------------------------------------------------- standard streams

// Writes UTF-8 text to standard output or standard error (`stream` is stdout
// or stderr). A console shows it in its own characters (on Windows through
// the console's wide call, whatever the system code page); a file or a pipe
// gets the UTF-8 bytes as they are.
void writeText(std::FILE* stream, const char* text);

// ---------------------------------------------------------------- file services
// Paths are in the drive-letter form ("c:\fv00demo\data"), "\" or "/" between
// parts. On POSIX a drive table maps each letter to a host folder.
// Paths, the current directory and the command line are UTF-8: the folder
// typed into the text box (Windows-1252) is converted before it gets here.
// On Windows the services hand them to the system's wide (UTF-16) calls;
// on POSIX the bytes are the file system's. Window titles, class names and
// message boxes take the program's own Windows-1252 texts.

enum : int { ErrorNoEntry = 2, ErrorIo = 5, ErrorAccess = 13, ErrorExists = 17, ErrorNoSpace = 28 };
enum : int { OpenReadOnly = 0, OpenWriteOnly = 1 };
enum : int { ModeRead = 0x0100, ModeWrite = 0x0080 };

// A buffered stream with the standard library's mode strings ("rb", "wb", ...).
// As with openDescriptor, the open itself never waits: a named pipe without
// a writer opens at once for reading and then reads as empty.
std::FILE* openFile(const char* path, const char* mode);
// The current directory in drive-letter form; false when it cannot be told or
// does not fit.
bool currentDirectory(char* buffer, std::size_t size);
// A buffer of CurrentDirectorySize bytes holds every current directory the
// systems report. Windows: the wide call's answer, up to
// WideCurrentDirectoryUnits - 1 UTF-16 units, at most three bytes of UTF-8 a
// unit (a character beyond the BMP is two units and four bytes). POSIX: a host
// path of up to HostCurrentDirectoryBytes (PATH_MAX, terminator included),
// two bytes longer at most in drive-letter form ("/x" on drive Z: is "Z:\x").
constexpr std::size_t WideCurrentDirectoryUnits = 1024;
constexpr std::size_t HostCurrentDirectoryBytes = 4096;
constexpr std::size_t CurrentDirectorySize = (WideCurrentDirectoryUnits - 1) * 3 + 1 > HostCurrentDirectoryBytes + 2
                                                 ? (WideCurrentDirectoryUnits - 1) * 3 + 1
                                                 : HostCurrentDirectoryBytes + 2;
// The program's own file, in drive-letter form (Windows: GetModuleFileNameW;
// Linux: /proc/self/exe); false when it cannot be told or does not fit a
// buffer of CurrentDirectorySize bytes.
bool programFile(char* buffer, std::size_t size);
// Descriptor-level open; -1 on failure with lastError() telling why. An
// existing folder fails with ErrorAccess, as does a file the user may not
// open that way (a read-only file with OpenWriteOnly). The open itself never
// waits: a named pipe without a writer opens at once for reading.
int openDescriptor(const char* path, int flags);
int closeDescriptor(int descriptor);
int lastError();
// 0 on success, -1 on failure, as the runtime's calls report it. changeMode
// and removeFile act on a symbolic link itself, never on its target.
int changeMode(const char* path, int mode);
int removeFile(const char* path);
// Replaces an existing target (the package is swapped in this way).
int renameFile(const char* from, const char* to);
int makeDirectory(const char* path);
// The path a host program would use for this path; false when it cannot be
// mapped or does not fit.
bool hostPath(const char* path, char* buffer, std::size_t size);

// Copies bytes from one open stream to another inside the system, without
// passing them through the program's memory (copy_file_range on Linux), as
// far as the system offers that for these two files.
enum CopyRangeResult : int {
    CopyRangeDone = 0,         // the bytes asked for were copied
    CopyRangeNotOffered = 1,   // not offered here, or stopped: the caller copies the rest itself
    CopyRangeWriteFailed = 2,  // the destination is full or refuses more (disk full, quota, file size)
    CopyRangeReadFailed = 3,   // the source stream can't be put back where the copy stopped
};
// Copies `count` bytes, or with a negative count everything up to the end of
// the source, from the current position of `from` to the current position
// of `to`. Either stream may have been used before (buffered data of `to` is
// flushed first). On return both streams stand after the bytes copied, and
// `copied` tells how many that were, whatever the result.
// CopyRangeNotOffered is the answer wherever the system has no such copy
// (other file systems, an old kernel, a system without the call: a back-end
// may always answer it with nothing copied), and also when the source ends
// before `count` bytes or a read or write fails in a way the caller's own
// copy loop will meet and tell apart: the caller goes on from where the
// streams stand with its buffered loop, which finds the same end or fault.
int copyStreamRange(std::FILE* from, std::FILE* to, int64_t count, int64_t& copied);


// ---------------------------------------------------------------- durability
// What the program reports as done is on stable storage first: a file's data
// is flushed before the program says it is written, and a folder after the
// entries made, renamed or removed in it. A flush that fails is a failed
// write (-1, lastError() telling why: ErrorIo, ErrorNoSpace, ...).

// Hands the stream's buffered bytes to the system and starts writing the
// file's data to the disk without waiting for it (Linux: sync_file_range
// with SYNC_FILE_RANGE_WRITE), so that the flush at the end waits for less.
// 0, or -1 when the buffered bytes cannot be handed over. Where the system
// has no such call it only hands them over.
int startWriteBack(std::FILE* file);
// Waits until the `count` bytes of the file's data from `offset` are
// written to the disk (Linux: sync_file_range with SYNC_FILE_RANGE_WAIT_BEFORE,
// _WRITE and _WAIT_AFTER), so that the wait for a large file can be taken a
// piece a frame. Not a flush: flushFile must still follow. Where the system
// can wait only for a whole file (Windows) it waits for the whole file
// (FlushFileBuffers). -1 when writing the range failed.
int waitWriteBack(std::FILE* file, int64_t offset, int64_t count);
// Flushes the stream's buffer and waits until the file's data, and what is
// needed to read it back, is on stable storage (Linux: fdatasync; Windows:
// FlushFileBuffers, before the file is closed). 0 or -1.
int flushFile(std::FILE* file);
// Waits until the folder's entries are on stable storage (Linux: fsync of
// the folder). A file system that offers no such flush for folders counts
// as flushed. 0 or -1.
int flushFolder(const char* path);
// The bytes the user may still write on the file system that holds the
// folder `path` (Windows asks it of a folder, not of a file), and the unit space is allocated in (a file
// takes whole units). False when the system cannot tell.
bool freeSpace(const char* path, uint64_t& bytes, uint64_t& unitBytes);
// The space that removing the file at `path` gives back: the bytes a
// regular file takes on its disk (Linux: its allocated blocks; Windows: its
// size on the disk, before rounding to whole units). False for anything else,
// which frees nothing: no file, a folder, a link (removing it leaves its
// target), or a file with other names.
bool fileSpace(const char* path, uint64_t& bytes);

// ---------------------------------------------------------------- the worker thread
// While a window is open its thread never waits for a disk: the install's
// file work runs on one worker thread, a piece at a time, handed over and
// back through signals (os/linux/posix_host.cpp: POSIX threads;
// os/windows/win32_host.cpp: CreateThread and events, which Windows XP has).

// An auto-reset event: raised by one thread, taken by the one that waits.
struct Signal;
constexpr uint32_t WaitForever = 0xFFFFFFFFu;
// nullptr when the system cannot make one.
Signal* createSignal();
void raiseSignal(Signal* signal);
// True once the signal is raised (taking it), false when timeoutMilliseconds
// passed first; WaitForever waits without bound.
bool waitSignal(Signal* signal, uint32_t timeoutMilliseconds);
// Starts body(argument) on a thread of its own that nobody joins: the
// program may end while it is still inside a call. False when it can't.
bool startThread(void (*body)(void* argument), void* argument);

// Ends the process at once with `code`: no stream is flushed and nothing
// waits for another thread, which may be inside a call that waits for a disk
// (and may hold a stream's lock). For a program whose window is already gone.
[[noreturn]] void endProcessNow(int code);

// Called from any thread: makes a waitMessage under way (or the next one)
// return at once, so that the window's thread takes a worker's result as
// soon as it is there.
void wakeMessageWait();
// How long a frame waits for the worker's piece before it goes on without
// it (the window answering meanwhile): a short bound on a desktop, so that
// a disk that keeps up finishes each piece within its frame. The headless
// back-end waits without bound, so that its frames stay the same whatever
// the machine's load.
uint32_t workerWaitMilliseconds();

}  // namespace platform
