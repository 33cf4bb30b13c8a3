#include "app/zeio.h"

#include "platform/accessibility.h"
#include "platform/graphics.h"

namespace {

// The longest the loop sleeps: should anything change without a message
// after all, it still shows within this time.
constexpr uint32_t IdleWaitMilliseconds = 100;

// A frame after which nothing can change until a message comes: it showed
// nothing, drew nothing still to be shown, and left no work for the next.
bool frameWasIdle() { return !runtime.framePresented && !presentPending() && !runtime.workPending; }

}  // namespace

int runProgram(platform::InstanceHandle instance, const char* commandLine) {
    runtime.commandLine = commandLine;
    runtime.instance = instance;
    ZEIO* application = createApplication();
    runtime.running = true;
    if (runtime.current != nullptr && runtime.current->update()) {
        platform::accessibilityFrame();
        // While anything is under way the loop never waits: one install step
        // per frame. Only when nothing could change without a message does it
        // sleep until one comes, instead of spinning through empty frames.
        while (!runtime.closeRequested) {
            if (frameWasIdle()) platform::waitMessage(IdleWaitMilliseconds);
            runtime.current->pumpFrame();
            if (!runtime.current->update()) break;
            platform::accessibilityFrame();
        }
    }
    runtime.running = false;
    destroyApplication(application);
    return 0;
}
