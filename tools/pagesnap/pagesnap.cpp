// pagesnap: renders the wizard's pages on the headless back-end and writes
// each back buffer as a PNG.
//
//   pagesnap OUTPUT_FOLDER                  English: <page>.png
//   pagesnap --all-languages OUTPUT_FOLDER  every language: <page>-<lang>.png
//
// Run it in a folder holding the seven font files, as the program itself
// is. The language page is written only by a build that offers several
// languages (FVSETUP_ALL_LANGUAGES); with one language it shows nothing but
// the background. The installing page shows a progress bar twelve thirtieths
// along. folder-focus.png is the folder page after one Tab, its focus ring on
// Next.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/installer_app.h"
#include "app/zeio.h"
#include "platform/graphics.h"
#include "os/headless/headless_png_file.h"
#include "render/primitives.h"
#include "wizard/language_tables.h"

namespace {

struct PageName {
    int16_t page;
    const char* name;
};

constexpr PageName Pages[] = {
    {LanguagePage, "language"},   {FolderPage, "folder"},           {ReadyPage, "ready"},
    {InstallingPage, "installing"}, {CompletedPage, "completed"},   {SourceErrorPage, "source-error"},
    {FolderErrorPage, "folder-error"},
};

constexpr const char* LanguageCodes[LanguageTableSize] = {"eng", "esp", "fra", "ita", "nor", "por", "sve"};

constexpr int16_t ShownProgress = 12;

// The bar as the install sequence draws it after some steps.
void drawProgressBar(const InstallerApp& app, int16_t progress) {
    const auto right = static_cast<int16_t>(app.boxX + 10 + progress * (app.boxWidth - 20) / 30);
    drawRect(static_cast<int16_t>(app.boxX + 10), static_cast<int16_t>(app.boxY + 10), right,
             static_cast<int16_t>(app.boxY + 30), Fill, BlueColour, 0);
}

bool writeBackBuffer(const std::string& path) {
    return writePng555(path, frameBuffer.pixels, frameBuffer.width, frameBuffer.height, frameBuffer.stride / 2);
}

bool snap(InstallerApp& app, int16_t page, int language, const std::string& path) {
    app.language = language;
    app.state = page;
    app.drawnState = -1;  // a page change, so every slot is laid out anew
    app.redraw();
    if (page == InstallingPage) drawProgressBar(app, ShownProgress);
    if (!writeBackBuffer(path)) {
        std::fprintf(stderr, "pagesnap: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool allLanguages = false;
    std::string folder;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-languages") == 0)
            allLanguages = true;
        else if (folder.empty())
            folder = argv[i];
        else
            usable = false;
    }
    if (!usable || folder.empty()) {
        std::fprintf(stderr, "usage: pagesnap [--all-languages] OUTPUT_FOLDER\n");
        return 2;
    }

    auto* app = static_cast<InstallerApp*>(createApplication());
    if (app == nullptr || app->quit || !graphicsReady()) {
        std::fprintf(stderr, "pagesnap: the application did not start (are the fonts in this folder?)\n");
        if (app != nullptr) destroyApplication(app);
        return 1;
    }

    bool ok = true;
    const int languages = allLanguages ? LanguageTableSize : 1;
    for (const PageName& page : Pages) {
        // The language page comes before any language is chosen.
        if (page.page == LanguagePage) {
            if (LanguageCount > 1) ok = snap(*app, page.page, English, folder + "/" + page.name + ".png") && ok;
            continue;
        }
        for (int language = 0; language < languages; ++language) {
            const std::string name =
                allLanguages ? std::string(page.name) + "-" + LanguageCodes[language] : std::string(page.name);
            ok = snap(*app, page.page, language, folder + "/" + name + ".png") && ok;
        }
    }

    // The folder page after one Tab: the focus ring on Next.
    {
        app->language = English;
        app->state = FolderPage;
        app->drawnState = -1;
        app->redraw();
        app->moveFocus(true);
        const std::string path = folder + "/folder-focus.png";
        if (writeBackBuffer(path)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "pagesnap: cannot write %s\n", path.c_str());
            ok = false;
        }
    }

    destroyApplication(app);
    return ok ? 0 : 1;
}
