#include "app/installer_app.h"

#include <cstring>
#include <new>

#include "files/data_file.h"
#include "files/package.h"
#include "platform/graphics.h"
#include "wizard/accessible_tree.h"
#include "wizard/install_steps.h"
#include "wizard/install_worker.h"
#include "wizard/language_tables.h"

namespace {

// Objects owned by the application come from the runtime's allocator, so
// that every "no memory" path can be taken.
template <typename T>
T* createObject() {
    void* block = platform::allocateMemory(sizeof(T));
    return block ? new (block) T() : nullptr;
}

template <typename T>
void destroyObject(T* object) {
    if (object == nullptr) return;
    object->~T();
    platform::freeMemory(object);
}

// How long the program's end lets a call of the install's worker finish, so
// that the worker removes a partial entry it made itself. The window is
// already gone: the user sees the answer at once.
constexpr uint32_t AbandonGraceMilliseconds = 10;

}  // namespace

InstallerApp::InstallerApp() {
    BaseDirectory baseDirectory;

    for (Widget*& slot : widgets) slot = nullptr;
    quit = false;
    language = 0;
    state = LanguagePage;
    drawnState = -1;
    progress = 0;

    const char* line = commandLine();
    if (line != nullptr && std::strstr(line, "-pack") != nullptr) {
        if (packFiles())
            showMessage("Setup", "Packed files successfully !");
        else
            showMessage("Setup", "Unable to pack files");
        quit = true;
    }

    mouse = createObject<MOUSE>();
    if (mouse == nullptr) {
        showMessage("Error", "Unable to create mouse");
        quit = true;
    } else {
        mouse->setCursorMode(CursorNormal);
    }

    keyboard = createObject<KEYBOARD>();
    if (keyboard == nullptr) {
        showMessage("Error", "Unable to create keyboard");
        quit = true;
    }

    if (openGraphics(640, 480, WindowTitleText[language], baseDirectory) != ResultDone) {
        showMessage("Error", "Unable to open graphics");
        quit = true;
    } else {
        // Screen readers may ask what the window shows from now on.
        accessible::offer(this);
    }

    std::strcpy(destPath, DefaultDestPath);
}

InstallerApp::~InstallerApp() {
    accessible::offer(nullptr);
    for (int slot = 0; slot < WidgetSlotCount; ++slot) setSlot(slot, nullptr);
    closeGraphics();
    destroyObject(mouse);
    mouse = nullptr;
    destroyObject(keyboard);
    keyboard = nullptr;
    // The window is gone before any file is touched. Ended in the middle of
    // an entry: its partial file goes, the files already whole stay (closed,
    // their flush not waited for). While the worker still has a piece the
    // files are its own; destroyApplication leaves them to it.
    if (!install::pieceUnderWay()) {
        install::abandonEntry(extraction, extractionTarget);
        install::closeInstalledFiles(ledger);
    }
}

void InstallerApp::setSlot(int slot, Widget* widget) {
    freeWidget(widgets[slot]);
    widgets[slot] = widget;
}

void InstallerApp::freeWidget(Widget* widget) { platform::freeMemory(widget); }

ZEIO* createApplication() {
    void* block = platform::allocateMemory(sizeof(InstallerApp));
    if (block == nullptr) return nullptr;
    return new (block) InstallerApp();
}

void destroyApplication(ZEIO* application) {
    auto* app = static_cast<InstallerApp*>(application);
    if (app == nullptr) return;
    app->~InstallerApp();
    // The program ends without waiting for a disk. A piece still under way
    // works on the application's install state: if the worker's call does
    // not return within a moment, the process ends at once, that state
    // left to it, and nothing waits for the call.
    // Nor for the sources' check: it reads what the process holds until it ends.
    if (install::abandonPiece(AbandonGraceMilliseconds) || install::sourceCheckUnderWay()) platform::endProcessNow(0);
    platform::freeMemory(app);
}
