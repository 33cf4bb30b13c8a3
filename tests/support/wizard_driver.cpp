#include "tests/support/wizard_driver.h"

#include <algorithm>
#include <filesystem>

#include "app/zeio.h"
#include "files/package.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "render/fonts.h"
#include "wizard/language_tables.h"
#include "tests/support/font_fixture.h"

InstallerApp& currentApp() { return *static_cast<InstallerApp*>(runtime.current); }

WizardDriver::WizardDriver() {
    if (LanguageCount > 1) waitFor(LanguagePage).click(1 + English);
}

WizardDriver& WizardDriver::add(Action action, bool isWait) {
    steps_.push_back({std::move(action), isWait});
    return *this;
}

WizardDriver& WizardDriver::waitFor(int16_t page) {
    return add([page](InstallerApp& app) { return app.state == page; }, true);
}

WizardDriver& WizardDriver::click(int slot) {
    add([slot](InstallerApp& app) {
        const Widget* w = app.widgets[slot];
        if (w == nullptr) return false;
        headless::postPress(w->x + w->width / 2, w->y + w->height / 2);
        return true;
    });
    return release();
}

WizardDriver& WizardDriver::pressAt(int x, int y) {
    return add([x, y](InstallerApp&) {
        headless::postPress(x, y);
        return true;
    });
}

WizardDriver& WizardDriver::release() {
    return add([](InstallerApp&) {
        headless::postLeftButton(false);
        return true;
    });
}

WizardDriver& WizardDriver::key(int32_t virtualKey, uint8_t character) {
    return add([virtualKey, character](InstallerApp&) {
        headless::postKey(virtualKey, character);
        return true;
    });
}

WizardDriver& WizardDriver::repeat(int32_t virtualKey, uint8_t character) {
    return add([virtualKey, character](InstallerApp&) {
        headless::postRepeatedKey(virtualKey, character);
        return true;
    });
}

WizardDriver& WizardDriver::shiftTab() {
    return add([](InstallerApp&) {
        headless::postKey(VkShift);
        headless::postKey(VkTab);
        headless::postKeyUp(VkTab);
        headless::postKeyUp(VkShift);
        return true;
    });
}

WizardDriver& WizardDriver::type(const std::string& text) {
    for (char c : text) {
        const auto ch = static_cast<uint8_t>(c);
        int32_t vk = ch;
        if (ch >= 'a' && ch <= 'z') vk = ch - 'a' + VkA;
        if (ch == '\\') vk = VkOem5;
        if (ch == ':') vk = VkOem1;
        if (ch == '.') vk = VkOemPeriod;
        if (ch == '_' || ch == '-') vk = VkOemMinus;
        key(vk, ch);
    }
    return *this;
}

WizardDriver& WizardDriver::close() {
    return add([](InstallerApp&) {
        headless::postClose();
        return true;
    });
}

WizardDriver& WizardDriver::then(std::function<void(InstallerApp&)> action) {
    return add([action](InstallerApp& app) {
        action(app);
        return true;
    });
}

int WizardDriver::run(const char* commandLine, long frameLimit) {
    headless::onFrame([this, frameLimit](long frame) {
        frames = frame;
        if (runtime.current == nullptr) return;
        InstallerApp& app = currentApp();
        if (everyFrame) everyFrame(app, frame);
        if (frame > frameLimit) {
            overran = true;
            headless::postClose();
            return;
        }
        // A finished wait lets the next action run in the same frame; any
        // other action ends the driver's work for this frame.
        while (next_ < steps_.size() && steps_[next_].action(app)) {
            if (!steps_[next_++].isWait) break;
        }
    });
    const int code = runProgram(nullptr, commandLine);
    headless::onFrame(nullptr);
    return code;
}

namespace demo {

scratch::Bytes looseFile(int entry) {
    // Sizes that cross the 64 KiB copy block in every way, and small ones.
    static const std::size_t sizes[] = {70000, 0, 1, 65535, 65536, 65537, 131072, 3, 200000, 12};
    const std::size_t size = sizes[entry % 10] + static_cast<std::size_t>(entry) * 37;
    return scratch::randomBytes(size, 1000u + static_cast<uint32_t>(entry));
}

bool makeSourceFolder(const ScratchFolder& folder, bool keepLooseFiles) {
    if (!fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, folder.work())) return false;
    for (int entry = 0; entry < FileTableSize; ++entry) {
        if (isReadmeEntry(entry)) continue;
        const std::string name = FileTable[entry].name;
        // The font entries are the fonts the wizard itself draws with.
        if (std::find_if(FontFiles, FontFiles + FontCount, [&](const char* f) { return name == f; }) !=
            FontFiles + FontCount)
            continue;
        if (!scratch::writeFile(folder.inWork(name), looseFile(entry))) return false;
    }
    if (!scratch::writeText(folder.inWork("readme_eng.txt"), ReadmeText)) return false;
    if (!packFiles()) return false;
    if (!keepLooseFiles) {
        for (int entry = 0; entry < FileTableSize; ++entry) {
            const std::string name = FileTable[entry].name;
            if (!isReadmeEntry(entry) && name.find(".fnt") == std::string::npos)
                std::filesystem::remove(folder.inWork(name));
        }
    }
    return true;
}

bool installedCorrectly(const std::string& hostFolder, std::string& problem) {
    const std::string source = std::filesystem::current_path().string() + "/";
    for (int entry = 0; entry < FileTableSize; ++entry) {
        std::string sub = FileTable[entry].subfolder;
        std::replace(sub.begin(), sub.end(), '\\', '/');
        const std::string installed = hostFolder + sub + FileTable[entry].name;
        const std::string from = source + (isReadmeEntry(entry) ? "readme_eng.txt" : FileTable[entry].name);
        bool okInstalled = false, okSource = false;
        const scratch::Bytes a = scratch::readFile(installed, &okInstalled);
        const scratch::Bytes b = scratch::readFile(from, &okSource);
        if (!okInstalled) {
            problem = "missing " + installed;
            return false;
        }
        if (!okSource) {
            problem = "no source " + from;
            return false;
        }
        if (a != b) {
            problem = "differs: " + installed;
            return false;
        }
    }
    return true;
}

std::vector<std::pair<std::string, scratch::Bytes>> snapshot(const std::string& hostFolder) {
    std::vector<std::pair<std::string, scratch::Bytes>> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(hostFolder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string path = it->path().string();
        if (it->is_symlink()) files.push_back({path + " -> " + std::filesystem::read_symlink(it->path()).string(), {}});
        else if (it->is_regular_file()) files.push_back({path, scratch::readFile(path)});
        else if (it->is_directory()) files.push_back({path + "/", {}});
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace demo
