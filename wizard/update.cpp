#include <cstdio>
#include <cstring>

#include "app/installer_app.h"
#include "platform/graphics.h"
#include "platform/text_encoding.h"
#include "render/fonts.h"
#include "wizard/install_steps.h"
#include "wizard/install_worker.h"
#include "wizard/language_tables.h"

namespace {

// The folder text takes every character the fonts draw: Windows-1252's
// printable ones. Control characters, DEL and the five bytes the code page
// leaves out are no letters.
bool isTypable(uint8_t ch) { return ch >= 0x20 && ch != 0x7F && platform::windows1252ToUnicode(ch) != 0xFFFD; }

}  // namespace

void InstallerApp::startMakingFolder() {
    install::Piece piece;
    piece.kind = install::PieceKind::MakeFolder;
    const install::Utf8Folder folder(destPath);
    std::memcpy(piece.folder, folder.text, sizeof piece.folder);
    piece.ledger = &ledger;
    install::handOver(piece);
    makingFolder = true;
}

bool InstallerApp::takeFolderMade() {
    install::PieceResult result;
    if (!install::takeBack(platform::workerWaitMilliseconds(), result)) return false;
    makingFolder = false;
    state = result.folderExists ? ReadyPage : FolderErrorPage;
    return true;
}

void InstallerApp::startCheckingSources() {
    if (install::sourceCheckUnderWay()) return;
    sourcesChecked = false;
    sourcesCheckedLanguage = language;
    install::startSourceCheck(language);
    takeSourcesChecked(platform::workerWaitMilliseconds());
}

bool InstallerApp::takeSourcesChecked(uint32_t timeoutMilliseconds) {
    if (!install::sourceCheckUnderWay()) return true;
    install::Fault fault = install::Fault::None;
    if (!install::takeSourceCheck(timeoutMilliseconds, fault)) return false;
    sourcesChecked = true;
    sourcesFailed = fault != install::Fault::None;
    return true;
}

bool InstallerApp::update() {
    if (!graphicsReady()) return false;
    const int16_t pageBefore = state;

    uint8_t ch = 0;
    int32_t key = 0;
    bool shifted = false;
    bool repeated = false;
    if (keyboard != nullptr && keyboard->readKey(ch, key, shifted, repeated)) {
        const KeyCommand command = KEYBOARD::mapKey(key);
        // Until the first Tab the focus is not shown and Enter keeps to the
        // right-hand button; afterwards Enter and Space press the focused
        // button, and the folder text takes keys only while it has the focus.
        Widget* focused = focusShown ? focusedButton() : nullptr;
        // A held key presses a button once: its auto-repeats never press one
        // and never count as Enter or Escape (held Enter would otherwise walk
        // through the ready page and the install on its own). Tab, Backspace
        // and typed letters repeat as usual.
        const bool presses = command == KeyEnter || command == KeyEscape || (key == VkSpace && focused != nullptr);
        const bool ignored = repeated && presses;
        if (command == KeyEscape && !ignored) quit = true;

        const bool enterPresses = state == ReadyPage || state == CompletedPage || state == SourceErrorPage ||
                                  state == FolderPage || state == FolderErrorPage;
        if (ignored) {
            // Nothing: the key was pressed once already.
        } else if (command == KeyTab) {
            moveFocus(!shifted);
        } else if (focusShown && (command == KeyEnter || (key == VkSpace && focused != nullptr))) {
            // The focused button answers in this frame's widget pass.
            if (focused != nullptr) focused->forceClick = 1;
        } else if (enterPresses && command == KeyEnter) {
            // The right-hand button answers Enter in this frame's widget pass.
            if (widgets[RightButtonSlot] != nullptr) widgets[RightButtonSlot]->forceClick = 1;
        } else if (state == FolderPage && (!focusShown || focusSlot == FolderTextBoxSlot)) {
            const size_t length = std::strlen(destPath);
            if (command == KeyBackspace) {
                if (length > 0) destPath[length - 1] = '\0';
            } else if (isTypable(ch) && length < DestPathSize - 1) {
                // The text must fit its box.
                destPath[length] = static_cast<char>(ch);
                destPath[length + 1] = '\0';
                if (textWidth(WidgetFont, destPath) > boxWidth) destPath[length] = '\0';
            }
            redraw();
        }
    }

    if (state == InstallingPage) installStep();
    if (makingFolder && takeFolderMade()) redraw();
    // The check's verdict is taken as soon as the worker hands it back.
    if (install::sourceCheckUnderWay()) takeSourcesChecked(0);

    for (int slot = 0; slot < WidgetSlotCount; ++slot) {
        Widget* widget = widgets[slot];
        if (!pollWidget(widget)) continue;
        switch (widget->kind) {
        case LanguageButton:
            language = widget->target;
            setWindowTitle(WindowTitleText[language]);
            state = FolderPage;
            redraw();
            // The sources are checked against their checksums while the
            // pages wait for the user.
            startCheckingSources();
            break;
        case PageButton:
            if (widget->target == ReadyPage) {
                // Made by the worker (a slow or dead network drive keeps it
                // waiting); a second Next while it works changes nothing.
                if (!makingFolder) startMakingFolder();
                if (!takeFolderMade()) break;
            } else {
                state = static_cast<int16_t>(widget->target);
                // Every visit of the installing page runs the whole sequence,
                // checks included, into the folder chosen now.
                if (state == InstallingPage) progress = 0;
            }
            redraw();
            break;
        case QuitButton:
            if (state == CompletedPage) {
                // The shell takes the path as the file services do, in UTF-8.
                const install::Utf8Folder folder(destPath);
                char readme[install::PathSize];
                const int n = std::snprintf(readme, sizeof readme, "%s\\readme.txt", folder.text);
                if (n > 0 && n < install::PathSize && install::pathFits(readme))
                    platform::shellOpen("open", readme, platform::ShowNormal);
            }
            quit = true;
            break;
        default: break;
        }
    }

    // What the next frame does without any message: the install's next
    // step, a click forced by a page, and after a page change the widgets
    // that have not yet looked at the mouse.
    bool forcedClick = false;
    for (const Widget* widget : widgets)
        if (widget != nullptr && widget->forceClick) forcedClick = true;
    // While the worker has the frame's piece the next frame may wait for a
    // message: the worker ends that wait when it hands the piece back.
    runtime.workPending =
        (state == InstallingPage && !install::pieceUnderWay()) || state != pageBefore || forcedClick;

    return !quit;
}
