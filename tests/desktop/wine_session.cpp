/*
 * Runs the Windows program and Wine tools for a test on a private X server, all with one
 * `environment`. openWine fills that environment first, then later calls add to it and every child
 * is started with it. `prefix` is the other shared state: the drive methods work on its files from
 * the host, and closeWine undoes their changes once Wine has ended.
 */
#include "tests/desktop/wine_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace desktop {

namespace fs = std::filesystem;

std::string windowsBuild() {
    // getenv gives null for an unset variable, from which no std::string may be made.
    const char* folder = std::getenv("FVSETUP_WINDOWS_BUILD");
    return folder != nullptr ? folder : "";
}

void WineDesktop::openWine(const std::string& screen) {
    build = windowsBuild();
    if (build.empty()) GTEST_SKIP() << "no Windows build named (FVSETUP_WINDOWS_BUILD; scripts/test-windows)";
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(fs::exists(build + "/fvsetup.exe")) << build;
    ASSERT_TRUE(fs::exists(build + "/wineprefix/system.reg")) << "the Wine prefix is not made";
    session = std::make_unique<XSession>(screen);
    ASSERT_EQ(session->failure(), "");
    // Replaces the whole environment, so variables set before openWine are lost; a test sets its
    // own afterwards.
    environment = session->environment();
    usePrefix(build + "/wineprefix");
    environment.set("WINEDEBUG", "-all");
}

void WineDesktop::closeWine() {
    program.reset();
    waitForWineServer();  // every program Wine ran has ended
    std::error_code ignored;
    // Takes away the link alone; the host folder behind it keeps its files.
    for (const std::string& link : mappedDrives_) fs::remove(link, ignored);
    mappedDrives_.clear();
    if (driveCBefore_) {
        // Entries are matched by full path, prefix included, so `prefix` must be the same here as
        // when restoreDriveCAtClose listed them.
        for (const auto& entry : fs::directory_iterator(driveC(), ignored))
            if (std::find(driveCBefore_->begin(), driveCBefore_->end(), entry.path()) == driveCBefore_->end())
                fs::remove_all(entry, ignored);
        driveCBefore_.reset();
    }
}

void WineDesktop::usePrefix(const std::string& folder) {
    prefix = folder;
    environment.set("WINEPREFIX", folder);
}

std::string WineDesktop::mapDrive(const std::string& letter, const std::string& folder) {
    fs::create_directories(folder);
    const std::string link = prefix + "/dosdevices/" + letter;
    // create_symlink fails on a name that exists.
    fs::remove(link);  // a mapping an interrupted run left
    fs::create_symlink(folder, link);
    mappedDrives_.push_back(link);
    return folder;
}

void WineDesktop::restoreDriveCAtClose() {
    driveCBefore_.emplace();
    for (const auto& entry : fs::directory_iterator(driveC())) driveCBefore_->push_back(entry.path());
}

// WINEPREFIX in `environment` picks the server waited for.
void WineDesktop::waitForWineServer() { runCommand({"/usr/lib/wine/wineserver", "-w"}, environment); }

CommandResult WineDesktop::wine(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{build + "/wine-run"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command, environment);
}

void WineDesktop::start(const std::string& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{build + "/wine-run", build + "/fvsetup.exe"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The new Child is made before the old one is released, so wait for the earlier program to end
    // before a second start.
    program = std::make_unique<Child>(command, environment, folder);
}

bool WineDesktop::openTextFilesWith(const std::string& viewer) {
    // "/tmp/viewer" becomes "Z:\tmp\viewer".
    std::string path = "Z:" + viewer;
    std::replace(path.begin(), path.end(), '/', '\\');
    return wine({"reg", "add", "HKLM\\Software\\Classes\\.txt", "/ve", "/d", "txtfile", "/f"}).exitCode == 0 &&
           wine({"reg", "add", "HKLM\\Software\\Classes\\txtfile\\shell\\open\\command", "/ve", "/d",
                 path + " \"%1\"", "/f"})
                   .exitCode == 0;
}

std::string WineDesktop::showsPicture(unsigned long window, const Image& wanted) {
    std::optional<Image> shot;
    eventually([&] {
        shot = session->screenshot(window);
        return shot.has_value() && differenceAt5Bits(*shot, wanted).empty();
    });
    // `shot` holds the last try, so after a timeout the text describes that picture.
    return shot ? differenceAt5Bits(*shot, wanted) : std::string("no screenshot");
}

}  // namespace desktop
