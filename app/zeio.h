// The runtime: the one application object, the frame loop and the
// process-wide state the entry point keeps.
#pragma once

#include "platform/platform.h"

// The abstract application. At most one exists; constructing a second ends
// the process with exit code -1. No virtual destructor: the application is
// always destroyed through its own type.
class ZEIO {
public:
    virtual void redraw() = 0;
    virtual bool update() = 0;

    void pumpFrame();
    const char* commandLine() const;

protected:
    ZEIO();
    ~ZEIO();
};

struct RuntimeState {
    ZEIO* current = nullptr;
    bool running = false;
    bool closeRequested = false;
    // Set by the application's update when the next frame has work that
    // needs no message (an install step, a forced click, the widgets of a
    // page just laid out): the loop then goes on without waiting.
    bool workPending = false;
    // Whether the last pumpFrame copied anything to the window.
    bool framePresented = false;
    const char* commandLine = nullptr;
    platform::InstanceHandle instance = nullptr;
};
extern RuntimeState runtime;

void showMessage(const char* caption, const char* text);

// Supplied by the application.
ZEIO* createApplication();
void destroyApplication(ZEIO* application);

// The entry point: keeps the command line (without the program's name) and
// the instance handle, runs the frame loop, returns the exit code.
int runProgram(platform::InstanceHandle instance, const char* commandLine);
