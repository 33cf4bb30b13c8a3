// The application on the headless back-end, as the entry point makes it:
// constructed through createApplication in a scratch folder (the current
// directory) that holds the seven fonts the build generated.
//
//   class MyTest : public AppFixture {};
//   TEST_F(MyTest, Something) {
//       headless::setWorkArea(...);      // anything that must come first
//       startApp();
//       app->state = ReadyPage;
//       app->redraw();
//       EXPECT_EQ(pixelAt(0, 0), 31);   // tests/support/back_buffer.h
//   }
//
// Header only: the fixture needs FV_BUILD_DIR, which only the test programs
// are compiled with.
#pragma once

#include <gtest/gtest.h>

#include "app/installer_app.h"
#include "app/zeio.h"
#include "platform/graphics.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"

#ifdef FV_GENERATED_FONT_DIR
class AppFixture : public ::testing::Test {
protected:
    // The fonts come from the build's `fonts` target.
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, folder.work()))
            << "no fonts in " FV_GENERATED_FONT_DIR "; build the target `fonts`";
    }

    void TearDown() override {
        runtime.running = false;
        if (app != nullptr) destroyApplication(app);
        app = nullptr;
    }

    // Constructs the application and marks the runtime running, as the entry
    // point does after construction. Call once per test, after any headless
    // steering that must come first (work area, failing allocations).
    // nullptr when the application object itself could not be allocated.
    InstallerApp* startApp() {
        app = static_cast<InstallerApp*>(createApplication());
        runtime.running = true;
        return app;
    }

    // One frame of the loop: dispatch the waiting messages and present, then
    // update. Returns update()'s result.
    bool runFrame() {
        app->pumpFrame();
        return app->update();
    }

    ScratchFolder folder;
    InstallerApp* app = nullptr;
};

// The application started and its graphics ready, for tests that put up one
// page after another and look at what it draws.
class PageFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(startApp(), nullptr);
        ASSERT_TRUE(graphicsReady());
    }

    // Lays the page out afresh and draws it.
    void show(int16_t page) {
        app->state = page;
        app->drawnState = -1;
        app->redraw();
    }
};
#endif
