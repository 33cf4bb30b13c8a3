#include "app/zeio.h"

int runProgram(platform::InstanceHandle instance, const char* commandLine) {
    runtime.commandLine = commandLine;
    runtime.instance = instance;
    ZEIO* application = createApplication();
    runtime.running = true;
    if (runtime.current != nullptr && runtime.current->update()) {
        // The loop never waits: one install step per frame.
        while (!runtime.closeRequested) {
            runtime.current->pumpFrame();
            if (!runtime.current->update()) break;
        }
    }
    runtime.running = false;
    destroyApplication(application);
    return 0;
}
