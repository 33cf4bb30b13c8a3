// What the desktop tests of the Windows program (fvsetup.exe under Wine)
// share: the Windows build named by FVSETUP_WINDOWS_BUILD (a build folder of
// scripts/build-windows holding fvsetup.exe and wine-run, whose Wine prefix
// is made already; scripts/test-windows sets all this up), a private desktop
// with Wine's environment for that build, and the programs run there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/x_session.h"

namespace desktop {

// The folder FVSETUP_WINDOWS_BUILD names; "" when it is not set.
std::string windowsBuild();

// Held by a test fixture: Wine on a private desktop. The fixture's SetUp
// calls openWine (and returns when it skipped or failed), its TearDown
// closeWine, which ends Wine's server (and so every program it ran) before
// the X server goes, and then undoes what the test did to the prefix's
// drives.
class WineDesktop {
protected:
    // Skips the test without a Windows build or Xvfb, fails it when the
    // build has no fvsetup.exe or no Wine prefix; else starts an X server
    // with this screen and sets the environment for the build's Wine.
    void openWine(const std::string& screen = "1024x768x24");
    // Ends the program, then Wine's server once every program has ended;
    // then removes the drives mapDrive made and restores drive C:.
    void closeWine();
    void waitForWineServer();

    // Another Wine prefix in place of the build's own (`prefix`).
    void usePrefix(const std::string& folder);
    // The drive `letter` ("m:") of the prefix as the host folder `folder`,
    // made if missing, until closeWine; a mapping an interrupted run left
    // goes first. Returns `folder`.
    std::string mapDrive(const std::string& letter, const std::string& folder);
    // Whatever comes into the root of drive C: from now on goes again in
    // closeWine.
    void restoreDriveCAtClose();
    // The prefix's drive C: on the host.
    std::filesystem::path driveC() const { return prefix + "/drive_c"; }

    // A Wine tool or a Windows program, run by the build's wine-run to its end.
    CommandResult wine(const std::vector<std::string>& arguments);
    // The build's fvsetup.exe started in `folder`, as `program`.
    void start(const std::string& folder, const std::vector<std::string>& arguments = {});
    // .txt files open in `viewer` (a host program that notes what it is
    // asked to open); false when Wine's registry did not take it.
    bool openTextFilesWith(const std::string& viewer);

    // Waits until the window shows `wanted` (in the 5 bits a channel has in
    // the back buffer); "" then, or where the last picture still differs.
    std::string showsPicture(unsigned long window, const Image& wanted);

    std::string build;
    std::string prefix;  // the Wine prefix in use
    std::unique_ptr<XSession> session;
    Environment environment;
    std::unique_ptr<Child> program;  // ends before the session

private:
    std::vector<std::string> mappedDrives_;
    std::optional<std::vector<std::filesystem::path>> driveCBefore_;
};

}  // namespace desktop
