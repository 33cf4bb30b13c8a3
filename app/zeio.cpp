/*
 * Registers the one application in the process-wide runtime state and, once per frame, drains the
 * waiting messages before showing what was drawn.
 */
#include "app/zeio.h"

#include "platform/graphics.h"

RuntimeState runtime;

ZEIO::ZEIO() {
    if (runtime.current != nullptr) {
        showMessage("Error", "Second ZEIO class declared.");
        platform::exitProcess(-1);
    }
    runtime.current = this;
}

ZEIO::~ZEIO() {
    closeGraphics();
    if (runtime.current == this) runtime.current = nullptr;
}

void ZEIO::pumpFrame() {
    platform::Message message;
    while (platform::peekMessage()) {
        if (!platform::takeMessage(message)) break;
        // A quit message is dropped undispatched; the frame loop ends through closeRequested or an
        // update() that returns false.
        if (message.id == platform::MsgQuit) continue;
        platform::translateMessage(message);
        platform::dispatchMessage(message);
    }
    // Taken before present() runs, since the entry loop may sleep only after a frame that had
    // nothing to show.
    runtime.framePresented = presentPending();
    present();
}

const char* ZEIO::commandLine() const { return runtime.commandLine; }

void showMessage(const char* caption, const char* text) { platform::messageBox(caption, text); }
