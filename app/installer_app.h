// The installer's application object: the wizard's state and its two frame
// operations, redraw (lay out and paint the page) and update (one frame of
// input and install work).
#pragma once

#include <cstdint>

#include "app/zeio.h"
#include "files/package.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "wizard/install_ledger.h"
#include "wizard/pages.h"
#include "wizard/widgets.h"

constexpr int DestPathSize = 200;
constexpr const char* DefaultDestPath = "c:\\fv00demo";

class InstallerApp final : public ZEIO {
public:
    InstallerApp();
    ~InstallerApp();
    InstallerApp(const InstallerApp&) = delete;
    InstallerApp& operator=(const InstallerApp&) = delete;

    void redraw() override;  // wizard/redraw.cpp
    bool update() override;  // wizard/update.cpp

    // Widgets (wizard/widgets.cpp).
    Widget* createWidget(int16_t x, int16_t y, int16_t width, int16_t height, const char* text, int16_t kind,
                         int32_t target, uint16_t textColour);
    void drawWidget(const Widget* widget);
    bool pollWidget(Widget* widget);
    void wrapText(int16_t& slot, int16_t x, int16_t& y, int16_t width, const char* text);
    // Releases the widget in a slot and stores another (or none).
    void setSlot(int slot, Widget* widget);
    void freeWidget(Widget* widget);

    // Keyboard focus (wizard/focus.cpp).
    // Tab (forward) and Shift+Tab: the next or previous stop of the page in
    // reading order; from then on the focus ring is drawn.
    void moveFocus(bool forward);
    // Where the focus starts on a page: the text box on the folder page, the
    // right-hand button (the one Enter presses) on pages that have one.
    void resetFocus();
    // The widget Enter and Space press once the ring is shown; none when the
    // focus is on the text box or on nothing.
    Widget* focusedButton();
    void drawFocusRing(const Widget* widget);
    // The slots whose widgets `select` takes, in reading order (top to
    // bottom, then left to right) into `slots`; returns how many.
    int slotsInReadingOrder(bool (*select)(const Widget*), int (&slots)[WidgetSlotCount]) const;

    // Install sequence (wizard/install.cpp).
    void installStep();
    bool createFolderPath(const char* path);
    // The folder page's Next: the folder is made by the install's worker
    // (wizard/update.cpp); takeFolderMade shows the ready or the
    // folder-error page once it is back, and is false until then.
    void startMakingFolder();
    bool takeFolderMade();
    // The sources' check against their checksums, on the worker from the
    // language's choice on (wizard/update.cpp); takeSourcesChecked is true
    // once no check is under way (its verdict kept below), waiting for it up
    // to the time given (the frame's wait for the worker by default).
    void startCheckingSources();
    bool takeSourcesChecked(uint32_t timeoutMilliseconds = platform::workerWaitMilliseconds());

    int16_t state = 0;
    int16_t drawnState = -1;
    uint32_t pageSerial = 0;  // the showing of the page laid out (wizard/redraw.cpp); 0 none yet
    int16_t progress = 0;
    // The entry being copied, while a large one takes several frames, and
    // where its file is (removed if the program ends before it is whole).
    EntryExtraction extraction;
    char extractionTarget[install::PathSize] = {};
    // The files installed so far, kept open for the flush of the final step,
    // and the folders made in this run.
    install::InstallLedger ledger;
    bool makingFolder = false;  // the worker is making the folder page's folder
    // The sources' check's verdict, for the language it was made in; taken
    // by the install's first step.
    bool sourcesChecked = false;
    int32_t sourcesCheckedLanguage = 0;
    bool sourcesFailed = false;  // a source is missing, cut short or changed
    int16_t boxX = 0;
    int16_t boxY = 0;
    int16_t boxWidth = 0;
    char destPath[DestPathSize] = {};
    MOUSE* mouse = nullptr;
    KEYBOARD* keyboard = nullptr;
    bool quit = false;
    int32_t language = 0;
    Widget* widgets[WidgetSlotCount] = {};
    int16_t focusSlot = -1;    // the focused widget's slot; -1 none
    bool focusShown = false;   // Tab has been pressed in this run
};
