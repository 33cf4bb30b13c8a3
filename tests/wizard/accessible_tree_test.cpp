// What a screen reader finds in the window: the accessible tree of every page
// in every offered language (names, roles, states, values, bounds), the
// events its changes give, a whole install through the buttons' default
// actions alone, and the headless back-end's record of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/zeio.h"
#include "os/headless/headless_backend.h"
#include "platform/accessibility.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "render/fonts.h"
#include "tests/support/app_fixture.h"
#include "tests/support/back_buffer.h"
#ifndef _WIN32
#include "tests/support/headless_process.h"
#endif
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/language_tables.h"

namespace {

using platform::AccessibleEvent;
using platform::AccessibleEventKind;
using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::AccessibleTree;
// Tests join these flags with | and compare a node's states for equality, so a flag that is
// missing and a flag that is there unasked both fail.
constexpr uint32_t Focusable = platform::AccessibleFocusable;
constexpr uint32_t Focused = platform::AccessibleFocused;
constexpr uint32_t Unavailable = platform::AccessibleUnavailable;

// Every text a page shows, in UTF-8, in LanguageIndex order.
struct PageTexts {
    const char* installIn;
    const char* back;
    const char* next;
    const char* finish;
    const char* exit;
    const char* title;
    const char* versionLabel;
    const char* installing;
    const char* completed;
    // The two hints are texts of different pages: this one closes the folder page, the next one
    // the ready page. The two texts after them stand together on the source error page.
    const char* continueHint;
    const char* installHint;
    const char* sourceMissing;
    const char* corrupt;
    const char* folderIntro;
    const char* folderError;
};

// A row's index is the value a test puts in app->language, and the loops stop at LanguageCount, so
// a build with fewer languages reads just the leading rows. The rows must keep their order. The
// literals are compared as UTF-8 bytes, so the file has to stay in that encoding.
const PageTexts Texts[7] = {
    {"Install in English", "< Back", "Next >", "Finish", "Exit", "Fieldvane 00/01 Demo", "Version to install:",
     "Installing...", "Installation completed", "Click 'Next' to continue", "Click 'Next' to install",
     "Unable to find a source file", "The demo file is corrupt",
     "The Fieldvane 00/01 Demo will be installed to the folder below. You may change the folder if you wish.",
     "Unable to create folder, please re-enter and try again"},
    {"Instalar en Español", "< Volver", "Siguiente >", "Terminar", "Salir", "Demo del Fieldvane 00/01",
     "Versión a instalar:", "Instalando...", "Instalación completa", "Pulsa 'Siguiente' para continuar",
     "Pulsa 'Siguiente' para instalar", "No se encuentra un fichero de origen", "El archivo de la demo está dañado",
     "La demo del Fieldvane 00/01 se instalará en la carpeta indicada abajo. Puedes cambiar dicha carpeta si lo "
     "deseas.",
     "No se puede crear la carpeta, por favor, vuelve a entrar e inténtalo de nuevo"},
    {"Installation en Français", "< Retour", "Suite >", "Finir", "Quitter", "Fieldvane 00/01 Demo",
     "Version à installer:", "Installation...", "Installation réussie", "Cliquez sur 'Suite' pour continuer",
     "Cliquez sur 'Suite' pour installer", "Impossible de trouver un fichier source",
     "Le fichier de la version démo est corrompu",
     "La version démo de Fieldvane 00/01 va être installée dans le dossier ci-dessous. Vous pouvez changer le nom "
     "du dossier à votre guise.",
     "Création du dossier impossible... veuillez vérifier le nom et réessayer"},
    {"Installa in Italiano", "< Indietro", "Avanti >", "Fine", "Esci", "Fieldvane 00/01 Demo",
     "Versione da installare:", "Installazione in corso...", "Installazione completata",
     "Premi 'Avanti' per continuare", "Premi 'Avanti' per procedere con l'installazione",
     "Impossibile trovare il file di aggiornamento", "Il file di installazione del demo è alterato",
     "Il Demo di Fieldvane 00/01 sarà installato nella cartella sottostante. Se desideri puoi cambiare la cartella "
     "d'installazione.",
     "Impossibile creare la cartella, prova di nuovo"},
    {"Installer på norsk", "< Tilbake", "Neste >", "Avslutt", "Avslutt", "Fieldvane 00/01 Demo",
     "Versjon som installeres:", "Installerer...", "Installering komplett", "Klikk 'Neste' for å fortsette",
     "Klikk 'Neste' for å installere", "Klarer ikke å finne kilde filen", "Demo filen er ødelagt",
     "Fieldvane 00/01 Demoen vil bli installert i katalogen nedenfor. Hvis ønskelig kan du endre katalog",
     "Klarer ikke å opprette katalogen, vennligst prøv igjen"},
    {"Instalação em Português", "< Atrás", "Seguinte >", "Terminar", "Sair", "Fieldvane 00/01 - Demonstração",
     "Versão a instalar:", "Instalando...", "Instalação terminada", "Escolha 'Seguinte' para continuar",
     "Escolha 'Seguinte' para instalar", "Incapaz de encontrar um ficheiro de instalação",
     "O ficheiro de demonstração está corrompido",
     "A Demonstração do Fieldvane 00/01 será instalada na pasta indicada. Pode mudar a pasta se desejar.",
     "Incapaz de criar pasta: por favor reescreva e tente novamente"},
    {"Installera på svenska", "< Bakåt", "Nästa >", "Avsluta", "Avsluta", "Fieldvane 00/01 Demo",
     "Version som skall installeras:", "Installerar...", "Installation färdig",
     "Klicka på 'Nästa' för att fortsätta", "Klicka 'Nästa' för att börja installationen", "Kan ej hitta källfil",
     "Demo filen är skadad",
     "Fieldvane 00/01 Demo kommer att installeras i nedanstående mapp. Du kan byta mapp om du vill placera spelet "
     "någon annanstans.",
     "Kan ej skapa mapp, skriv in namnet igen och försök på nytt"},
};

// One Windows-1252 byte grows to at most three bytes of UTF-8 (0x80, the euro sign, gives E2 82
// AC), so three times AccessibleTextSize holds any text of that field size with its terminator. A
// longer text would be cut at a whole character.
std::string utf8(const char* windows1252) {
    char out[platform::AccessibleTextSize * 3];
    platform::windows1252ToUtf8(windows1252, out, sizeof out);
    return out;
}

// The page geometry at 640 by 480, from the title block's fonts.
struct Geometry {
    // The initialisers run each time a Geometry is made, and fontHeight needs loaded fonts. They
    // also run in the order of declaration, and the later members are computed from the earlier
    // ones, so the order here must stay.
    int titleHeight = fontHeight(5) + fontHeight(2);
    int panelWidth = 426;
    // Centres the panel: (640 - 426) / 2 = 107. The texts and boxes expected at x 117 stand 10
    // pixels inside it.
    int panelX = 107;
    // Two thirds of the height under the title block, in whole pixels. With a title block of 60
    // this is 2 * 420 / 3 = 280, which puts panelY at 100 and buttonRowY at 360.
    int panelHeight = (2 * (480 - titleHeight)) / 3;
    int panelY = (480 - panelHeight) / 2;
    int buttonRowY = panelY + panelHeight - 20;
};

// A widget box: x to x + width and y to y + height, both included.
platform::Rect box(int x, int y, int width, int height) { return {x, y, x + width + 1, y + height + 1}; }
// The same rectangle as box(540, 440, 80, 20): the right edge is 540 + 80 + 1 = 621 and the bottom
// 440 + 20 + 1 = 461. The corner Exit button is expected here on each page that draws it.
const platform::Rect ExitBox{540, 440, 621, 461};

void expectBounds(const platform::Rect& bounds, const platform::Rect& expected) {
    EXPECT_EQ(bounds.left, expected.left);
    EXPECT_EQ(bounds.top, expected.top);
    EXPECT_EQ(bounds.right, expected.right);
    EXPECT_EQ(bounds.bottom, expected.bottom);
}

// The expected box starts at the given corner and takes its size from the font. The width is
// measured on the node's own Windows-1252 bytes and not on the UTF-8 name, in which an accented
// letter is more than one byte. A plain text has no state and the value -1, which stands for no
// value.
void expectText(const AccessibleNode& node, const std::string& name, int x, int y, int font) {
    SCOPED_TRACE("text \"" + name + "\"");
    EXPECT_EQ(node.role, AccessibleRole::StaticText);
    EXPECT_EQ(utf8(node.name), name);
    EXPECT_EQ(node.states, 0u);
    EXPECT_EQ(node.value, -1);
    expectBounds(node.bounds, {x, y, x + textWidth(font, node.name), y + fontHeight(font)});
}

// The states are compared as a whole, so a caller that passes Focusable alone also checks that the
// button does not have the focus and is not unavailable.
void expectButton(const AccessibleNode& node, const std::string& name, const platform::Rect& bounds,
                  uint32_t states) {
    SCOPED_TRACE("button \"" + name + "\"");
    EXPECT_EQ(node.role, AccessibleRole::PushButton);
    EXPECT_EQ(utf8(node.name), name);
    EXPECT_EQ(node.states, states);
    EXPECT_EQ(node.value, -1);
    EXPECT_STREQ(node.text, "");
    expectBounds(node.bounds, bounds);
}

// Wrapped lines, 17 pixels apart from `y`: together the text, cut at spaces.
// Returns the node after the last line.
int expectWrapped(const AccessibleTree& tree, int first, const std::string& text, int x, int y) {
    // Where the lines break depends on the font and the language, so the test does not fix it. It
    // gathers the lines and compares their sum, which holds for any number of lines.
    std::string joined;
    int i = first;
    // The length check ends the loop once the whole text is gathered. Without it the folder page's
    // hint, a static text as well, would be taken for one more line of the introduction.
    while (i < tree.count && tree.nodes[i].role == AccessibleRole::StaticText && joined.size() < text.size()) {
        // The node's own name is passed as the expected one, so this call checks the role, the
        // states and the place of the line. The words are checked by the comparison after the
        // loop.
        expectText(tree.nodes[i], utf8(tree.nodes[i].name), x, y, 1);
        // The space at which a line was broken is in neither line, so one is put back between
        // them: "to the" and "folder below" give "to the folder below".
        joined += (joined.empty() ? "" : " ") + utf8(tree.nodes[i].name);
        y += 17;
        ++i;
    }
    EXPECT_EQ(joined, text);
    return i;
}

// Gives the lowest index, or -1 when no button has the name. That matters on the error pages,
// where two buttons are called Exit: the one in the panel comes before the one in the corner, so
// it is the one found.
int findButton(const AccessibleTree& tree, const std::string& name, int from = 0) {
    for (int i = from; i < tree.count; ++i)
        if (tree.nodes[i].role == AccessibleRole::PushButton && utf8(tree.nodes[i].name) == name) return i;
    return -1;
}

// Gives the first node with the role, or -1. The tests use it for the text box and the progress
// bar, of which a page has one at most.
int findRole(const AccessibleTree& tree, AccessibleRole role) {
    for (int i = 0; i < tree.count; ++i)
        if (tree.nodes[i].role == role) return i;
    return -1;
}

// The events a change gives, as (kind, node) pairs.
using Events = std::vector<std::pair<AccessibleEventKind, int>>;
// Keeps kind and node and drops the fields from, at, removed and inserted; a test that needs those
// calls compareAccessibleTrees itself. The list keeps the order of the events, so comparing two
// lists checks the order too.
Events eventsBetween(const AccessibleTree& before, const AccessibleTree& after) {
    AccessibleEvent events[platform::MaxAccessibleEvents];
    const int count = platform::compareAccessibleTrees(before, after, events);
    Events list;
    for (int i = 0; i < count; ++i) list.emplace_back(events[i].kind, events[i].node);
    return list;
}

// ---------------------------------------------------------------- every page, in place

class PageTree : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        // An ASSERT that fails in the base class leaves just the base's SetUp, so the failure has
        // to be asked for here before the fonts are used.
        if (HasFatalFailure()) return;
        g = Geometry{};  // the fonts are loaded now
    }

    // The language is set before the page is shown, because the page's texts are made in it. This
    // function hides the base's show, hence the qualified call. Showing a page gives it a new
    // pageSerial, even when it is the page already shown.
    AccessibleTree show(int16_t page, int32_t language) {
        app->language = language;
        PageFixture::show(page);
        return headless::accessibleTree();
    }

    // One turn of the frame loop, the back-end's look included.
    void frame() {
        // A false result from runFrame means that the program has ended. The ASSERT then leaves
        // frame() but not the test that called it, so a test that expects the end calls runFrame
        // directly.
        ASSERT_TRUE(runFrame());
        platform::accessibilityFrame();
    }

    // The window, the title block, and every node inside the window.
    void expectFrame(const AccessibleTree& tree, int16_t page, int32_t language) {
        // The title and the version line are nodes 0 and 1 whatever the page, so a page's own
        // nodes start at index 2. The page tests count from there.
        EXPECT_EQ(utf8(tree.windowName), Texts[language].title);
        EXPECT_EQ(tree.windowWidth, 640);
        EXPECT_EQ(tree.windowHeight, 480);
        EXPECT_EQ(tree.page, page);
        // Guards the two reads below. When it fails it leaves this function alone and the calling
        // test goes on, which is why the tests assert the exact count again before they index
        // further nodes.
        ASSERT_GE(tree.count, 2);
        expectText(tree.nodes[0], Texts[language].title, 10, 0, 5);
        expectText(tree.nodes[1], "Version 3.81 (ENG)", 10, fontHeight(5), 2);
        for (int i = 0; i < tree.count; ++i) {
            const platform::Rect& b = tree.nodes[i].bounds;
            // Right and bottom are one past the last pixel, so they may equal 640 and 480. The
            // strict comparisons between the edges reject an empty box, which a reader could not
            // point at.
            EXPECT_TRUE(0 <= b.left && b.left < b.right && b.right <= 640 && 0 <= b.top && b.top < b.bottom &&
                        b.bottom <= 480)
                << "node " << i << " at " << b.left << "," << b.top << "," << b.right << "," << b.bottom;
        }
    }

    // Constructed together with the fixture, before SetUp has run, and replaced there. Its numbers
    // are valid from the end of SetUp on.
    Geometry g;
};

TEST_F(PageTree, FolderPageInEveryLanguage) {
    for (int32_t language = 0; language < LanguageCount; ++language) {
        SCOPED_TRACE(language);
        const PageTexts& t = Texts[language];
        const AccessibleTree tree = show(FolderPage, language);
        expectFrame(tree, FolderPage, language);
        EXPECT_EQ(tree.pageStart, 2);
        const int hint = expectWrapped(tree, 2, t.folderIntro, 117, g.panelY + 10);
        // The introduction starts at node 2, so the index after its last line less 2 is the number
        // of its lines. The places and indices of all that follows depend on it.
        const int lines = hint - 2;
        // After the introduction come four nodes: the hint, the text box, Next and Exit, at hint
        // to hint + 3.
        ASSERT_EQ(tree.count, hint + 4);
        // One empty line separates the hint from the introduction. With two lines, at 10 and 27
        // pixels into the panel, 44 stays empty and the hint stands at 10 + 17 * 3 = 61.
        expectText(tree.nodes[hint], t.continueHint, 117, g.panelY + 10 + 17 * (lines + 1), 1);

        const AccessibleNode& textBox = tree.nodes[hint + 1];
        EXPECT_EQ(textBox.role, AccessibleRole::EditableText);
        EXPECT_STREQ(textBox.text, "c:\\fv00demo");  // without the caret bar
        // Labelled by the introduction's lines, not by the hint after the empty line.
        EXPECT_EQ(textBox.labelFirst, 2);
        EXPECT_EQ(textBox.labelCount, lines);
        EXPECT_EQ(textBox.states, Focusable | Focused);
        expectBounds(textBox.bounds, box(117, (480 - g.titleHeight) / 2 + 40, 406, 25));
        expectButton(tree.nodes[hint + 2], t.next, box(443, g.buttonRowY, 80, 20), Focusable);
        expectButton(tree.nodes[hint + 3], t.exit, ExitBox, Focusable);
    }
}

TEST_F(PageTree, ReadyPageInEveryLanguage) {
    for (int32_t language = 0; language < LanguageCount; ++language) {
        SCOPED_TRACE(language);
        const PageTexts& t = Texts[language];
        const AccessibleTree tree = show(ReadyPage, language);
        expectFrame(tree, ReadyPage, language);
        // Two nodes of the title block, three texts and three buttons. The version text occurs
        // twice, as node 1 in the title block and as node 3 in the panel.
        ASSERT_EQ(tree.count, 8);
        EXPECT_EQ(tree.pageStart, 2);
        expectText(tree.nodes[2], t.versionLabel, 124, g.panelY + 15, 1);
        expectText(tree.nodes[3], "Version 3.81 (ENG)", 137, g.panelY + 32, 1);
        // Three lines of 17 pixels below the label, 15 + 51 = 66, so the line at 49 stays empty
        // between the version and the hint.
        expectText(tree.nodes[4], t.installHint, 124, g.panelY + 66, 1);
        // The same boxes as box(353, ...) and box(443, ...) give with a size of 80 by 20, written
        // out with their edges: 353 + 81 = 434 and 443 + 81 = 524.
        expectButton(tree.nodes[5], t.back, {353, g.buttonRowY, 434, g.buttonRowY + 21}, Focusable);
        expectButton(tree.nodes[6], t.next, {443, g.buttonRowY, 524, g.buttonRowY + 21}, Focusable | Focused);
        expectButton(tree.nodes[7], t.exit, ExitBox, Focusable);
    }
}

TEST_F(PageTree, InstallingPageInEveryLanguage) {
    for (int32_t language = 0; language < LanguageCount; ++language) {
        SCOPED_TRACE(language);
        // The same application object serves all languages of the loop, and the bar's value
        // follows this progress. Clearing it keeps the expected 0 independent of what ran before.
        app->progress = 0;
        const AccessibleTree tree = show(InstallingPage, language);
        expectFrame(tree, InstallingPage, language);
        ASSERT_EQ(tree.count, 5);
        const int boxY = (480 - g.titleHeight) / 2;
        expectText(tree.nodes[2], Texts[language].installing, 107, boxY - 40, 2);
        const AccessibleNode& bar = tree.nodes[3];
        EXPECT_EQ(bar.role, AccessibleRole::ProgressBar);
        EXPECT_EQ(bar.value, 0);
        EXPECT_EQ(bar.states, 0u);
        expectBounds(bar.bounds, box(117, boxY + 10, 406, 20));  // the trough the bar fills
        expectButton(tree.nodes[4], Texts[language].exit, ExitBox, Focusable);  // no focus on this page
    }
}

TEST_F(PageTree, CompletedPageInEveryLanguage) {
    for (int32_t language = 0; language < LanguageCount; ++language) {
        SCOPED_TRACE(language);
        const PageTexts& t = Texts[language];
        const AccessibleTree tree = show(CompletedPage, language);
        expectFrame(tree, CompletedPage, language);
        // Two nodes of the title block, one text and three buttons. Back counts as a node although
        // it cannot be used, so a reader still finds it where it is drawn.
        ASSERT_EQ(tree.count, 6);
        expectText(tree.nodes[2], t.completed, 124, g.panelY + 15, 1);
        // Drawn as a button, but it never answers.
        expectButton(tree.nodes[3], t.back, box(353, g.buttonRowY, 80, 20), Unavailable);
        expectButton(tree.nodes[4], t.finish, box(443, g.buttonRowY, 80, 20), Focusable | Focused);
        expectButton(tree.nodes[5], t.exit, ExitBox, Focusable);
    }
}

TEST_F(PageTree, SourceErrorPageInEveryLanguage) {
    for (int32_t language = 0; language < LanguageCount; ++language) {
        SCOPED_TRACE(language);
        const PageTexts& t = Texts[language];
        const AccessibleTree tree = show(SourceErrorPage, language);
        expectFrame(tree, SourceErrorPage, language);
        ASSERT_EQ(tree.count, 7);
        expectText(tree.nodes[2], t.sourceMissing, 124, g.panelY + 15, 1);
        expectText(tree.nodes[3], t.corrupt, 124, g.panelY + 32, 1);
        // Unavailable stands alone here, without Focusable: a button that does not answer must not
        // be offered as a stop for the focus. On the folder error page Back does answer and is
        // Focusable.
        expectButton(tree.nodes[4], t.back, box(353, g.buttonRowY, 80, 20), Unavailable);
        // This page has two buttons with the same name, told apart by their place and by the
        // focus, which the one in the panel has.
        expectButton(tree.nodes[5], t.exit, box(443, g.buttonRowY, 80, 20), Focusable | Focused);
        expectButton(tree.nodes[6], t.exit, ExitBox, Focusable);
    }
}

TEST_F(PageTree, FolderErrorPageInEveryLanguage) {
    for (int32_t language = 0; language < LanguageCount; ++language) {
        SCOPED_TRACE(language);
        const PageTexts& t = Texts[language];
        const AccessibleTree tree = show(FolderErrorPage, language);
        expectFrame(tree, FolderErrorPage, language);
        // The message takes a different number of lines from language to language, so the index
        // returned here is the base for the three buttons. No other text follows it, so the lines
        // end where the buttons begin.
        const int buttons = expectWrapped(tree, 2, t.folderError, 124, g.panelY + 15);
        ASSERT_EQ(tree.count, buttons + 3);
        expectButton(tree.nodes[buttons], t.back, box(353, g.buttonRowY, 80, 20), Focusable);
        expectButton(tree.nodes[buttons + 1], t.exit, box(443, g.buttonRowY, 80, 20), Focusable | Focused);
        expectButton(tree.nodes[buttons + 2], t.exit, ExitBox, Focusable);
    }
}

// What a reader hears of each page: its announcement (the page's own texts,
// as one paragraph), the window's description (the version line under the
// title), and the text box's name (the folder page's introduction, not the
// hint after it) and caret.
TEST_F(PageTree, EachPageAnnouncesItsOwnTextsInEveryLanguage) {
    for (int32_t language = 0; language < LanguageCount; ++language) {
        const PageTexts& t = Texts[language];
        // The lines of a page are joined by single spaces, also across the empty line that
        // separates a hint on the screen. A page whose texts came in another order would be read
        // in that order and fail here.
        const struct {
            int16_t page;
            std::string announcement;
        } cases[] = {
            {FolderPage, std::string(t.folderIntro) + " " + t.continueHint},
            {ReadyPage, std::string(t.versionLabel) + " Version 3.81 (ENG) " + t.installHint},
            {InstallingPage, t.installing},
            {CompletedPage, t.completed},
            {SourceErrorPage, std::string(t.sourceMissing) + " " + t.corrupt},
            {FolderErrorPage, t.folderError},
            {LanguagePage, ""},  // only buttons
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(language) + " page " + std::to_string(c.page));
            const AccessibleTree tree = show(c.page, language);
            EXPECT_EQ(utf8(tree.announcement), c.announcement);
            EXPECT_EQ(utf8(tree.windowDescription), "Version 3.81 (ENG)");
            // The announcement stands where the page's texts are drawn.
            platform::Rect area{640, 480, 0, 0};
            // The area starts inside out, so the first box replaces all four edges: min(640, 117)
            // is 117 and max(0, 400) is 400. Each further box can only widen it. Starting at
            // pageStart keeps the title block out.
            for (int i = tree.pageStart; i < tree.count; ++i) {
                if (tree.nodes[i].role != AccessibleRole::StaticText) continue;
                const platform::Rect& b = tree.nodes[i].bounds;
                area = {std::min(area.left, b.left), std::min(area.top, b.top), std::max(area.right, b.right),
                        std::max(area.bottom, b.bottom)};
            }
            // Without texts the loop leaves the area inside out. An empty announcement is expected
            // to cover the whole window instead.
            if (c.announcement.empty()) area = {0, 0, 640, 480};
            expectBounds(tree.announcementBounds, area);
            for (int i = 0; i < tree.count; ++i) {
                const AccessibleNode& node = tree.nodes[i];
                // The text box is the one node whose heard name differs from its own name, and the
                // one with a caret. The caret counts characters: three for the drive and its
                // backslash and eight for the folder name make 11.
                if (node.role == AccessibleRole::EditableText) {
                    EXPECT_EQ(utf8(node.heardName), t.folderIntro);
                    EXPECT_EQ(node.caret, 11);  // after "c:\fv00demo", where typing goes
                } else {
                    EXPECT_STREQ(node.heardName, node.name) << i;
                    EXPECT_EQ(node.caret, -1) << i;
                }
            }
        }
    }
}

// The heard texts are whole lines: a paragraph longer than the field keeps
// the lines that fit, never part of one.
TEST_F(PageTree, AnAnnouncementKeepsWholeLines) {
    // The page is shown once and the widget's text is then changed in place. The tree is read
    // without showing the page again, since a new layout would bring back the real text.
    show(FolderPage, English);
    Widget* line = nullptr;
    for (Widget* widget : app->widgets)
        if (widget != nullptr && widget->kind == Label && widget->text[0] != '\0') {
            line = widget;
            break;
        }
    ASSERT_NE(line, nullptr);
    // The first line as long as a widget's text may be: with the lines after
    // it the page's texts exceed the field.
    std::memset(line->text, 'w', sizeof line->text - 1);
    line->text[sizeof line->text - 1] = '\0';
    const AccessibleTree tree = headless::accessibleTree();
    const std::string first = utf8(tree.nodes[tree.pageStart].name);
    // Shows that the long text arrived uncut and that the first text node is the changed widget.
    // The letter w is one byte in both encodings, so the sizes can be compared.
    ASSERT_EQ(first.size(), static_cast<std::size_t>(platform::AccessibleTextSize - 1));
    std::string expected;
    for (int i = tree.pageStart; i < tree.count; ++i) {
        if (tree.nodes[i].role != AccessibleRole::StaticText) continue;
        // Builds the expected text line by line. With a field of 10 bytes, "aaaa" and "bbbb" fit
        // as "aaaa bbbb", 9 characters and the terminator; a further " c" would make 11, so it
        // stops.
        const std::string next = (expected.empty() ? "" : expected + " ") + utf8(tree.nodes[i].name);
        // Stops at the first line that does not fit instead of passing over it, so that a shorter
        // line further on is not heard out of its context. Equality counts as too long, because
        // the terminator needs a byte.
        if (next.size() >= static_cast<std::size_t>(platform::AccessibleLinesSize)) break;
        expected = next;
    }
    EXPECT_LT(expected.size(), static_cast<std::size_t>(platform::AccessibleLinesSize));
    // At least a second line must have been taken, or the test would not tell a field filled line
    // by line from one that holds the first line alone.
    EXPECT_GT(expected.size(), first.size());
    EXPECT_EQ(utf8(tree.announcement), expected);
}

TEST_F(PageTree, LanguagePageShowsItsButtonsOrNothingWhenItAnswersItself) {
    const AccessibleTree tree = show(LanguagePage, English);
    expectFrame(tree, LanguagePage, English);
    // Which branch runs depends on how many languages the build offers. With one there is nothing
    // to choose, and the title block is all that the tree holds.
    if (LanguageCount == 1) {
        // The one button clicks itself before anything of the page is drawn.
        EXPECT_EQ(tree.count, 2);
        EXPECT_EQ(findRole(tree, AccessibleRole::PushButton), -1);
        return;
    }
    ASSERT_EQ(tree.count, 2 + LanguageCount + 1);
    const int rowHeight = fontHeight(2);
    int widest = 0;
    // All buttons share the width of the longest label, measured in font 2 on the raw names, so a
    // language with a longer label moves the whole column.
    for (int i = 0; i < LanguageCount; ++i) widest = std::max(widest, textWidth(2, tree.nodes[2 + i].name));
    // Ten pixels are added on either side of the widest label, and the column is centred: a label
    // of 140 gives a width of 160 and x = 240.
    const int x = (640 - (widest + 20)) / 2;
    // The rows are centred in the space under the title block and then raised by 15. With rows of
    // 20, seven languages and a title block of 60 this is (480 - 140 - 60) / 2 + 60 - 15 = 185.
    const int firstY = (480 - rowHeight * LanguageCount - g.titleHeight) / 2 + g.titleHeight - 15;
    // The rows are rowHeight apart and the boxes are rowHeight - 2 high with both edges included,
    // so one free pixel remains between two neighbours.
    for (int i = 0; i < LanguageCount; ++i)
        expectButton(tree.nodes[2 + i], Texts[i].installIn, box(x, firstY + i * rowHeight, widest + 20, rowHeight - 2),
                     Focusable);  // nothing has the focus before the first Tab
    expectButton(tree.nodes[2 + LanguageCount], Texts[English].exit, ExitBox, Focusable);
}

TEST_F(PageTree, FocusFollowsTabAndShiftTab) {
    struct Case {
        const char* name;
        int16_t page;
        std::vector<const char*> forward;  // the focused button after each Tab; "" the text box
    };
    // Each list is one full round, so its last entry is the node that has the focus when the page
    // is shown. The ready page starts on Next and goes to Exit, Back and Next again. On the
    // completed page Back is passed over because it is unavailable. On the folder error page the
    // first Exit is the one in the corner and the last the one in the panel.
    const Case cases[] = {
        {"folder", FolderPage, {"Next >", "Exit", ""}},
        {"ready", ReadyPage, {"Exit", "< Back", "Next >"}},
        {"completed", CompletedPage, {"Exit", "Finish"}},
        {"folder error", FolderErrorPage, {"Exit", "< Back", "Exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccessibleTree before = show(c.page, English);
        // An unfocused page gives "none", so that it cannot be taken for the text box, which gives
        // the empty string. More than one focused node is reported as a failure on the way.
        auto focusedName = [](const AccessibleTree& tree) -> std::string {
            int focused = -1;
            for (int i = 0; i < tree.count; ++i)
                if (tree.nodes[i].states & Focused) {
                    EXPECT_EQ(focused, -1) << "two focused nodes";
                    focused = i;
                }
            if (focused < 0) return "none";
            return tree.nodes[focused].role == AccessibleRole::EditableText ? "" : utf8(tree.nodes[focused].name);
        };
        std::vector<std::string> seen;
        for (size_t k = 0; k < c.forward.size(); ++k) {
            headless::postKey(VkTab);
            frame();
            const AccessibleTree after = headless::accessibleTree();
            seen.push_back(focusedName(after));
            int focused = -1;
            for (int i = 0; i < after.count; ++i)
                if (after.nodes[i].states & Focused) focused = i;
            // One Tab must give this one event and no other. A frame that also changed a name, a
            // value or the nodes would make a reader speak more than the new focus.
            EXPECT_EQ(eventsBetween(before, after),
                      (Events{{AccessibleEventKind::FocusChanged, focused}}));
            // Moves the base of the comparison on, so that each turn sees the effect of one Tab
            // and not of all Tabs so far.
            before = after;
        }
        EXPECT_EQ(seen, std::vector<std::string>(c.forward.begin(), c.forward.end()));
        // And back: Shift+Tab retraces the stops.
        std::vector<std::string> back;
        for (size_t k = 0; k < c.forward.size(); ++k) {
            // Shift goes down before the Tab and up after it, all within one frame. The direction
            // therefore has to come from the order of the messages, because Shift is up again when
            // the frame's input has been read.
            headless::postKey(VkShift);
            headless::postKey(VkTab);
            headless::postKeyUp(VkTab);
            headless::postKeyUp(VkShift);
            frame();
            back.push_back(focusedName(headless::accessibleTree()));
        }
        // The way back skips the last stop, where the focus is now, and ends on it. For the ready
        // page, forward Exit, Back, Next becomes Back, Exit, Next.
        std::vector<std::string> expected(c.forward.rbegin() + 1, c.forward.rend());
        expected.push_back(c.forward.back());
        EXPECT_EQ(back, expected);
    }
}

TEST_F(PageTree, TypingChangesTheFolderValueAndNothingElse) {
    const AccessibleTree start = show(FolderPage, English);
    const int textBox = findRole(start, AccessibleRole::EditableText);
    ASSERT_GE(textBox, 0);
    AccessibleTree before = start;
    // Two letters and a Backspace, so the value ends one letter longer than it began: the x stays
    // and the y goes.
    for (const char* step : {"x", "y", "\b"}) {
        if (step[0] == '\b')
            headless::postKey(VkBack);
        else
            headless::postKey(VkA + (step[0] - 'a'), static_cast<uint8_t>(step[0]));
        frame();
        const AccessibleTree after = headless::accessibleTree();
        // The focus, the states and the nodes must stay as they are while the user types; the
        // value is the single change, on the same node each time.
        EXPECT_EQ(eventsBetween(before, after),
                  (Events{{AccessibleEventKind::ValueChanged, textBox}}));
        before = after;
    }
    EXPECT_STREQ(before.nodes[textBox].text, "c:\\fv00demox");
    EXPECT_EQ(before.nodes[textBox].states, Focusable | Focused);
    // The tree's text and the folder the program will install to must agree, or a reader would
    // hear another path than the one used.
    EXPECT_EQ(std::string(app->destPath), "c:\\fv00demox");
}

// Within a page: a node that becomes unavailable, nodes made anew from a
// changed role on (or coming and going at the end), the focus on a node
// made anew, and the text box's change as the characters that went and came.
TEST_F(PageTree, WithinAPageTheComparisonTellsStatesReplacedNodesAndTextChanges) {
    const AccessibleTree ready = show(ReadyPage, English);
    const int back = findButton(ready, "< Back");
    const int next = findButton(ready, "Next >");
    ASSERT_GE(back, 0);
    ASSERT_EQ(ready.nodes[next].states, Focusable | Focused);

    // The trees below are copies edited by hand. The comparison looks at nothing but the two
    // trees, so cases can be tried that no page produces.
    AccessibleTree inert = ready;
    inert.nodes[back].states = Unavailable;
    EXPECT_EQ(eventsBetween(ready, inert), (Events{{AccessibleEventKind::StateChanged, back}}));

    // The version line's role changes: it and every node after it are new
    // ones, the focused Next among them, though the focus stays at its index.
    AccessibleTree changed = ready;
    changed.nodes[3].role = AccessibleRole::ProgressBar;
    // The focus event comes first, before the replacement. The name change at 3 stands for the
    // node that now opens the replaced range.
    Events expected{{AccessibleEventKind::FocusChanged, next}, {AccessibleEventKind::ChildrenReplaced, 3},
                    {AccessibleEventKind::NameChanged, 3}};
    EXPECT_EQ(eventsBetween(ready, changed), expected);
    AccessibleEvent events[platform::MaxAccessibleEvents];
    ASSERT_EQ(platform::compareAccessibleTrees(ready, changed, events), 3);
    // The focus is on the same index before and after, so from and node are equal here. The event
    // is needed all the same, because the node behind that index is a new one.
    EXPECT_EQ(events[0].from, next);

    // The last node goes, then comes back.
    AccessibleTree shorter = ready;
    // A node that goes gives the replacement alone, since nothing is left at its index to be
    // named. A node that comes also gives a name change at that index.
    --shorter.count;
    EXPECT_EQ(eventsBetween(ready, shorter), (Events{{AccessibleEventKind::ChildrenReplaced, ready.count - 1}}));
    EXPECT_EQ(eventsBetween(shorter, ready), (Events{{AccessibleEventKind::ChildrenReplaced, ready.count - 1},
                                                     {AccessibleEventKind::NameChanged, ready.count - 1}}));

    // Moving the focus names the node that had it.
    AccessibleTree tabbed = ready;
    tabbed.nodes[next].states = Focusable;
    tabbed.nodes[back].states = Focusable | Focused;
    ASSERT_EQ(platform::compareAccessibleTrees(ready, tabbed, events), 1);
    EXPECT_EQ(events[0].kind, AccessibleEventKind::FocusChanged);
    EXPECT_EQ(events[0].node, back);
    EXPECT_EQ(events[0].from, next);

    const AccessibleTree folder = show(FolderPage, English);
    const int box = findRole(folder, AccessibleRole::EditableText);
    ASSERT_GE(box, 0);
    struct Case {
        const char* was;
        const char* now;
        // Positions and counts are in characters of the text: at is where the change begins,
        // removed how many of the old characters went, inserted how many new ones came.
        int at, removed, inserted;
    };
    const Case cases[] = {
        {"c:\\fv00demo", "c:\\fv00demox", 11, 0, 1},   // typed at the end
        {"c:\\fv00demox", "c:\\fv00demo", 11, 1, 0},   // Backspace
        {"c:\\fv00demo", "c:\\fv01demo", 6, 1, 1},     // one character for another
        {"c:\\fv00demo", "c:\\fv0demo", 6, 1, 0},      // of two alike, the last one goes
        {"c:\\", "d:\\games", 0, 3, 8},
        {"c:\\\x81", "c:\\\x8D", 4, 0, 0},         // both read as U+FFFD: nothing to tell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.was) + " to " + c.now);
        AccessibleTree was = folder, now = folder;
        std::strcpy(was.nodes[box].text, c.was);
        std::strcpy(now.nodes[box].text, c.now);
        // The last case still counts as one event, because the stored bytes differ; it merely has
        // nothing removed and nothing inserted.
        ASSERT_EQ(platform::compareAccessibleTrees(was, now, events), 1);
        EXPECT_EQ(events[0].kind, AccessibleEventKind::ValueChanged);
        EXPECT_EQ(events[0].node, box);
        EXPECT_EQ(events[0].at, c.at);
        EXPECT_EQ(events[0].removed, c.removed);
        EXPECT_EQ(events[0].inserted, c.inserted);
    }
}

TEST_F(PageTree, PressingWhatHasNoActionReturnsFalseAndChangesNothing) {
    const AccessibleTree tree = show(CompletedPage, English);
    const int back = findButton(tree, "< Back");
    ASSERT_GE(back, 0);
    ASSERT_EQ(tree.nodes[back].states, Unavailable);
    // The stride is in bytes and a pixel has two, so half the stride is the length of a row in
    // pixels. With a stride of 1280 the copy holds 640 * 480 pixels.
    const std::vector<uint16_t> pixels(frameBuffer.pixels,
                                       frameBuffer.pixels + static_cast<size_t>(frameBuffer.stride / 2) * 480);
    // Cleared first so that the check after the presses shows whether one of them asked for work;
    // left over from showing the page, the flag would say nothing.
    runtime.workPending = false;
    // An unavailable button, the two title texts, the page's own text, the index just past the
    // last node, a negative index and the first index beyond the node array. Each must be refused
    // without reading a node that is not there.
    for (int index : {back, 0, 1, 2, tree.count, -1, platform::MaxAccessibleNodes})
        EXPECT_FALSE(platform::pressAccessibleNode(tree.pageSerial, index)) << index;
    EXPECT_FALSE(runtime.workPending);
    for (const Widget* widget : app->widgets)
        if (widget != nullptr) {
            EXPECT_EQ(widget->forceClick, 0);
        }
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), frameBuffer.pixels));
    // A refused press could still have left something to be carried out later, so one frame runs
    // before the page, the quit flag and the shell requests are looked at.
    frame();
    EXPECT_EQ(app->state, CompletedPage);
    EXPECT_FALSE(app->quit);
    EXPECT_TRUE(headless::shellRequests().empty());

    // The folder text box has no default action either.
    const AccessibleTree folder = show(FolderPage, English);
    EXPECT_FALSE(platform::pressAccessibleNode(folder.pageSerial, findRole(folder, AccessibleRole::EditableText)));
    frame();
    EXPECT_EQ(app->state, FolderPage);
}

TEST_F(PageTree, DescribingDrawsNothing) {
    show(ReadyPage, English);
    // Brings the window up to date, so that a pending presentation afterwards could come from
    // nothing but the describing. The ASSERT further down holds this premise.
    frame();  // presented: nothing dirty
    const std::vector<uint16_t> pixels(frameBuffer.pixels,
                                       frameBuffer.pixels + static_cast<size_t>(frameBuffer.stride / 2) * 480);
    ASSERT_FALSE(presentPending());
    for (int i = 0; i < 3; ++i) (void)headless::accessibleTree();
    EXPECT_FALSE(presentPending());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), frameBuffer.pixels));
    // The tree calls Next focused, yet the mark for the focus has not been shown to the user.
    // Reading the tree must not turn that mark on or move the focus.
    EXPECT_EQ(app->focusSlot, RightButtonSlot);
    EXPECT_FALSE(app->focusShown);
}

TEST_F(PageTree, APressAnswersInTheNextFrameAsAClickEvenAfterARepaint) {
    const AccessibleTree ready = show(ReadyPage, English);
    const int next = findButton(ready, "Next >");
    ASSERT_GE(next, 0);
    // The press is merely noted and the result says that it was accepted. The page changes when
    // the frame handles it, as it would for a click of the mouse.
    EXPECT_TRUE(platform::pressAccessibleNode(ready.pageSerial, next));
    EXPECT_EQ(app->state, ReadyPage);  // nothing happens before the frame
    // The repaint is queued between the press and the frame, so the noted press has to outlive a
    // new layout of the same page.
    headless::postPaint();              // lays the page out anew first
    frame();
    EXPECT_EQ(app->state, InstallingPage);
    const AccessibleTree installing = headless::accessibleTree();
    EXPECT_EQ(eventsBetween(ready, installing),
              (Events{{AccessibleEventKind::PageChanged, 2}}));  // "Installing...", no focus

    // The install's bar announces each step.
    const int bar = findRole(installing, AccessibleRole::ProgressBar);
    ASSERT_GE(bar, 0);
    AccessibleTree before = installing;
    frame();  // step 0: the sources are checked (and missing here)
    const AccessibleTree error = headless::accessibleTree();
    EXPECT_EQ(error.page, SourceErrorPage);
    // Both Exit buttons carry this name; the lower index is the one in the panel, which has the
    // focus on this page. That is why the same index is expected in the focus event.
    const int exit = findButton(error, "Exit");
    EXPECT_EQ(eventsBetween(before, error), (Events{{AccessibleEventKind::PageChanged, 2},
                                                                          {AccessibleEventKind::FocusChanged, exit}}));
    // Exit (the right-hand one) ends the program.
    EXPECT_TRUE(platform::pressAccessibleNode(error.pageSerial, exit));
    // Calls runFrame itself, because frame() asserts that the program goes on and here it must
    // end.
    EXPECT_FALSE(runFrame());
}

// A request on a button of a page that is gone: the button now at its index
// (same index, another page) is not pressed. In English the folder page's
// Next and the ready page's share an index; other pairs reach Exit or Finish.
TEST_F(PageTree, APressOnAPageThatIsGoneDoesNothing) {
    struct Case {
        int16_t from;
        const char* button;
        int16_t to;
        const char* nowThere;  // the button the old index names on the new page
    };
    // The indices meet by the number of texts before the buttons. In English the introduction
    // takes nodes 2 and 3, the hint is 4 and the text box 5, so Next is 6, as on the ready page.
    // Back of the ready page is 5, as is Exit of the completed page; Exit of the installing page
    // is 4, as is Finish.
    const Case cases[] = {
        {FolderPage, "Next >", ReadyPage, "Next >"},      // would start the install
        {ReadyPage, "< Back", CompletedPage, "Exit"},      // would end the program
        {InstallingPage, "Exit", CompletedPage, "Finish"}, // would open the readme and end
        {FolderPage, "Next >", FolderPage, "Next >"},      // the same page shown again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " of page " + std::to_string(c.from) + " on page " + std::to_string(c.to));
        const AccessibleTree before = show(c.from, English);
        const int index = findButton(before, c.button);
        ASSERT_GE(index, 0);
        const AccessibleTree after = show(c.to, English);
        // The fault this guards against: the old index is a button here too.
        ASSERT_LT(index, after.count);
        ASSERT_EQ(after.nodes[index].role, AccessibleRole::PushButton);
        ASSERT_EQ(utf8(after.nodes[index].name), c.nowThere);
        ASSERT_EQ(after.nodes[index].states & Unavailable, 0u);
        // The serial marks one showing of a page, not the kind of page: it differs even in the
        // last case, where the same page is shown twice.
        EXPECT_NE(after.pageSerial, before.pageSerial);

        runtime.workPending = false;
        EXPECT_FALSE(platform::pressAccessibleNode(before.pageSerial, index));
        EXPECT_FALSE(runtime.workPending);
        for (const Widget* widget : app->widgets)
            if (widget != nullptr) {
                EXPECT_EQ(widget->forceClick, 0);
            }
        frame();
        EXPECT_EQ(app->state, c.to);
        EXPECT_FALSE(app->quit);
        EXPECT_TRUE(headless::shellRequests().empty());
        // The same index asked of the page shown now is that button.
        EXPECT_TRUE(platform::pressAccessibleNode(after.pageSerial, index));
    }
}

// Through the pages as a reader goes: Next pressed twice, the second time
// after the page changed, stays on the ready page; after Back the folder
// page is shown anew, and a press kept from its first showing does nothing.
TEST_F(PageTree, PressingNextTwiceGoesOnePageOn) {
    const AccessibleTree folder = show(FolderPage, English);
    const int next = findButton(folder, "Next >");
    ASSERT_GE(next, 0);
    EXPECT_TRUE(platform::pressAccessibleNode(folder.pageSerial, next));
    frame();
    const AccessibleTree ready = headless::accessibleTree();
    ASSERT_EQ(ready.page, ReadyPage);
    // Both pages have Next at the same index, so the index cannot tell the second press from a
    // valid one; the serial must.
    ASSERT_EQ(findButton(ready, "Next >"), next);  // the index the second press names
    EXPECT_FALSE(platform::pressAccessibleNode(folder.pageSerial, next));
    frame();
    EXPECT_EQ(app->state, ReadyPage);

    EXPECT_TRUE(platform::pressAccessibleNode(ready.pageSerial, findButton(ready, "< Back")));
    frame();
    const AccessibleTree again = headless::accessibleTree();
    ASSERT_EQ(again.page, FolderPage);
    // Only the first event matters here: a reader has to learn of the new page before anything on
    // it.
    EXPECT_EQ(eventsBetween(ready, again).front().first, AccessibleEventKind::PageChanged);
    // The folder page is back and the index fits, but this press belongs to its first showing. The
    // press with the serial just read, a few lines on, is the one that counts.
    EXPECT_FALSE(platform::pressAccessibleNode(folder.pageSerial, next));
    frame();
    EXPECT_EQ(app->state, FolderPage);
    EXPECT_TRUE(platform::pressAccessibleNode(again.pageSerial, next));
    frame();
    EXPECT_EQ(app->state, ReadyPage);
}

TEST_F(PageTree, WithoutTheApplicationThereIsNothingToDescribeOrPress) {
    EXPECT_NE(platform::accessibilityProvider(), nullptr);
    const AccessibleTree ready = show(ReadyPage, English);
    const int next = findButton(ready, "Next >");
    ASSERT_GE(next, 0);
    // The index and the serial of a page that was really shown are kept, so that the press at the
    // end is refused for want of an application and not for a bad request. The pointer is cleared
    // because its object is gone.
    destroyApplication(app);
    app = nullptr;
    EXPECT_EQ(platform::accessibilityProvider(), nullptr);
    AccessibleTree tree;
    // A false result must come with an empty tree, so that a caller that looks at the count alone
    // finds no nodes.
    EXPECT_FALSE(platform::describeAccessibleTree(tree));
    EXPECT_EQ(tree.count, 0);
    EXPECT_FALSE(platform::pressAccessibleNode(ready.pageSerial, next));
}

// ---------------------------------------------------------------- whole runs

class AccessibleRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder must exist before the sources are made in it. These tests run the whole
        // program and therefore do not use the page fixture, which has an application of its own.
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }
    ScratchFolder folder;
};

TEST_F(AccessibleRun, AWholeInstallThroughDefaultActionsAlone) {
    // Switched on before the run, so that the record read at the end starts with the first page.
    headless::watchAccessibility(true);
    std::vector<int16_t> pages;
    std::vector<int32_t> barValues;
    long overran = 0;
    headless::onFrame([&](long frame) {
        // A run that gets stuck is closed after 500 frames, and the number kept here then fails
        // the test, which would otherwise wait without end.
        if (frame > 500) {
            overran = frame;
            headless::postClose();
            return;
        }
        const AccessibleTree tree = headless::accessibleTree();
        // A page is noted when it differs from the one before, so many frames on one page give one
        // entry, while a return to an earlier page would show as another.
        if (pages.empty() || pages.back() != tree.page) pages.push_back(static_cast<int16_t>(tree.page));
        const int bar = findRole(tree, AccessibleRole::ProgressBar);
        if (bar >= 0) barValues.push_back(tree.nodes[bar].value);
        const char* press = nullptr;
        switch (tree.page) {
        case LanguagePage: press = "Install in English"; break;
        case FolderPage:
        case ReadyPage: press = "Next >"; break;
        case CompletedPage: press = "Finish"; break;
        default: break;
        }
        // Pages without an entry above, such as the installing page, are left to run. With a
        // single language the language page has no such button, and the -1 skips the press.
        const int button = press != nullptr ? findButton(tree, press) : -1;
        if (button >= 0) {
            EXPECT_TRUE(platform::pressAccessibleNode(tree.pageSerial, button));
        }
    });
    EXPECT_EQ(runProgram(nullptr, ""), 0);
    // The callback refers to local variables of this test, so it is taken away before they go out
    // of scope.
    headless::onFrame(nullptr);
    EXPECT_EQ(overran, 0);

    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("fv00demo"), problem)) << problem;
    // Finish opens the readme once; nothing else in the run may ask the shell for anything.
    ASSERT_EQ(headless::shellRequests().size(), 1u);
    EXPECT_EQ(headless::shellRequests()[0].path, "c:\\fv00demo\\readme.txt");
    // Frames in which no page was shown yet carry the page -1 and are left out. With several
    // languages the first entry is then the language page, which the next line drops so that one
    // expected list serves all builds.
    pages.erase(std::remove(pages.begin(), pages.end(), -1), pages.end());
    if (LanguageCount > 1) pages.erase(pages.begin());
    EXPECT_EQ(pages, (std::vector<int16_t>{FolderPage, ReadyPage, InstallingPage, CompletedPage}));

    // The bar: each step widens it by a thirtieth, up to 100.
    std::vector<int32_t> distinct;
    // Only neighbours that are equal are merged, so a value that went back and came again would
    // appear twice and fail the comparison.
    std::unique_copy(barValues.begin(), barValues.end(), std::back_inserter(distinct));
    std::vector<int32_t> expected;
    // Rounded down to whole numbers: 0, 3, 6, 10, 13 and so on to 30 * 100 / 30 = 100, 31 values
    // in all.
    for (int k = 0; k <= 30; ++k) expected.push_back(k * 100 / 30);
    EXPECT_EQ(distinct, expected);

    // What a listener heard: the pages, each announced by its first text of
    // its own, and the bar's value after every step.
    std::vector<std::string> announced;
    int barChanges = 0;
    for (const headless::RecordedAccessibleEvent& e : headless::accessibleEvents()) {
        // A page change without a node has nothing to announce and is left out. The record carries
        // the node as it was at the event, so its name can be read after the program has ended.
        if (e.kind == AccessibleEventKind::PageChanged && e.node >= 0) announced.push_back(utf8(e.at.name));
        if (e.kind == AccessibleEventKind::ValueChanged && e.at.role == AccessibleRole::ProgressBar) {
            ++barChanges;
            EXPECT_GT(e.at.value, 0);
        }
    }
    std::vector<std::string> pageStarts = {"Installing...", "Installation completed"};
    // The language page has no text, so its first button is what was announced. It is dropped to
    // make the indices below the same in each build.
    if (!announced.empty() && announced.front() == "Install in English") announced.erase(announced.begin());
    ASSERT_GE(announced.size(), 4u);
    // Compares the first 14 characters and no more, because the end of the line depends on where
    // the font makes it break.
    EXPECT_EQ(announced[0].substr(0, 14), "The Fieldvane ");  // the folder page's first line
    EXPECT_EQ(announced[1], "Version to install:");
    EXPECT_EQ(std::vector<std::string>(announced.begin() + 2, announced.end()), pageStarts);
    // The 31 values of the bar have 30 steps between them. The first value, 0, comes with the page
    // and is no change.
    EXPECT_EQ(barChanges, 30);
}

TEST_F(AccessibleRun, TreesAreSavedAsJsonWhenTheyChangeAndAScriptPressesByName) {
    const std::string trees = folder.makeFolder("trees");
    const std::string script = folder.root() + "/script.txt";
    std::string text = "wait 2\n";
    if (LanguageCount > 1) text += "press Install in English\nwait 2\n";
    // Key 9 is the Tab, which moves the focus from the text box to Next and gives a saved tree of
    // its own. The Exit at the end is pressed on the ready page, so nothing is installed and no
    // readme is opened.
    text += "key 9\nwait 2\npress Next >\nwait 2\npress Exit\n";
    ASSERT_TRUE(scratch::writeText(script, text));
    scratch::setEnvironment("FVSETUP_HEADLESS_INPUT", script.c_str());
    scratch::setEnvironment("FVSETUP_HEADLESS_ACCESSIBILITY", trees.c_str());
    long overran = 0;
    headless::onFrame([&](long frame) {
        if (frame > 300) {
            overran = frame;
            headless::postClose();
        }
    });
    EXPECT_EQ(runProgram(nullptr, ""), 0);
    headless::onFrame(nullptr);
    EXPECT_EQ(overran, 0);
    EXPECT_TRUE(headless::shellRequests().empty());
    // The variables belong to the test process, so they are removed for the tests that run after
    // this one.
    scratch::setEnvironment("FVSETUP_HEADLESS_INPUT", nullptr);
    scratch::setEnvironment("FVSETUP_HEADLESS_ACCESSIBILITY", nullptr);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(trees)) names.push_back(entry.path().filename().string());
    // The directory gives its entries in no fixed order. The numbers in the names have five digits
    // with leading zeros, so the order of the names is the order in which the trees were saved.
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 3u);
    std::vector<std::string> contents;
    for (const std::string& name : names) {
        EXPECT_EQ(name.size(), std::string("tree-00000.json").size()) << name;
        EXPECT_EQ(name.substr(0, 5), "tree-");
        std::ifstream in(trees + "/" + name, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Gives the first saved tree with the text, or -1. For a page number that is the moment the
    // page appeared, before any key changed it.
    auto findFile = [&](const std::string& needle) {
        for (size_t i = 0; i < contents.size(); ++i)
            if (contents[i].find(needle) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    // The comma belongs to the search: without it the number 8 would also match a longer number
    // that begins with 8.
    const int folderPage = findFile("\"page\": 8,");
    ASSERT_GE(folderPage, 0);
    const std::string& first = contents[folderPage];
    EXPECT_NE(first.find("\"window\": {\"name\": \"Fieldvane 00/01 Demo\", \"width\": 640, \"height\": 480}"),
              std::string::npos);
    EXPECT_NE(first.find("{\"role\": \"editable text\", \"name\": \"\", \"states\": [\"focusable\", \"focused\"]"),
              std::string::npos);
    // The file holds the backslash doubled, as JSON asks, and the C++ literal doubles each of
    // those again.
    EXPECT_NE(first.find("\"text\": \"c:\\\\fv00demo\"}"), std::string::npos) << first;
    EXPECT_NE(first.find("{\"kind\": \"page changed\", \"node\": 2}"), std::string::npos) << first;
    // The Tab: the focus moves to Next, announced in the next file.
    ASSERT_LT(folderPage + 1, static_cast<int>(contents.size()));
    EXPECT_NE(contents[folderPage + 1].find("\"events\": [{\"kind\": \"focus changed\""), std::string::npos)
        << contents[folderPage + 1];
    // "press Next >" reached the ready page.
    EXPECT_GE(findFile("\"page\": 2,"), 0);
}

#ifndef _WIN32
// The headless program run as a process (on POSIX hosts), its trees saved
// as JSON through a whole install: each page announces its own texts, the
// window is described by the version line, and the text box is named by the
// introduction with the caret after the folder.
TEST(HeadlessAnnouncements, EveryPageOfAnInstallAnnouncesItsOwnTexts) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(demo::makeSourceFolder(folder));
    const std::string trees = folder.makeFolder("trees");
    std::string script = "wait 2\n";
    if (LanguageCount > 1) script += "press Install in English\nwait 2\n";
    // The wait of 200 leaves the install time to finish before Finish is pressed. Were the program
    // still running at the last line, its exit code would be 99 and not the 0 expected below.
    script += "press Next >\nwait 2\npress Next >\nwait 200\npress Finish\nwait 2\nexit 99\n";
    // Set in this process for the child to inherit, and removed as soon as the child has ended.
    scratch::setEnvironment("FVSETUP_HEADLESS_ACCESSIBILITY", trees.c_str());
    const ProcessResult run = runHeadless(folder, {}, script);
    scratch::setEnvironment("FVSETUP_HEADLESS_ACCESSIBILITY", nullptr);
    EXPECT_EQ(run.exitCode, 0);

    const PageTexts& t = Texts[English];
    std::map<int, std::string> expected = {
        {FolderPage, std::string(t.folderIntro) + " " + t.continueHint},
        {ReadyPage, std::string(t.versionLabel) + " Version 3.81 (ENG) " + t.installHint},
        {InstallingPage, t.installing},
        {CompletedPage, t.completed},
    };
    // A set, because the installing page is saved again with each step of the bar: equal
    // announcements fall together, and one that differs stays as a second entry and fails the
    // comparison.
    std::map<int, std::set<std::string>> heard;  // by page, every announcement saved
    std::string folderPage;
    // The page may be negative, as it is before the first page is shown. The announcement is
    // matched without quotes or backslashes, which is enough for the English texts with their
    // single quotes.
    const std::regex page("\"page\": (-?[0-9]+),"), announcement("\"announcement\": \"([^\"\\\\]*)\"");
    for (const auto& entry : std::filesystem::directory_iterator(trees)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::smatch number, text;
        ASSERT_TRUE(std::regex_search(json, number, page)) << json;
        ASSERT_TRUE(std::regex_search(json, text, announcement)) << json;
        const int shown = std::stoi(number[1]);
        heard[shown].insert(text[1]);
        // Before a page is shown the version line need not be there, so the window's description
        // is asked for from page 0 on.
        if (shown >= 0) {
            EXPECT_NE(json.find("\"windowDescription\": \"Version 3.81 (ENG)\""), std::string::npos) << json;
        }
        // Any tree of the folder page will do, since the script types nothing and the text and the
        // caret stay the same. The order in which the files come therefore does not matter.
        if (shown == FolderPage) folderPage = json;
    }
    for (const auto& [shown, announced] : expected) {
        SCOPED_TRACE(shown);
        // A page that was not saved at all gets an empty set from the lookup and fails here as
        // well.
        EXPECT_EQ(heard[shown], std::set<std::string>{announced});
    }
    // The text box has no name of its own in the tree; the introduction that labels it is written
    // as heardName, with the lines joined into one text.
    EXPECT_NE(folderPage.find("{\"role\": \"editable text\", \"name\": \"\", "), std::string::npos) << folderPage;
    EXPECT_NE(folderPage.find(", \"heardName\": \"" + std::string(t.folderIntro) +
                              "\", \"caret\": 11, \"text\": \"c:\\\\fv00demo\"}"),
              std::string::npos)
        << folderPage;
}
#endif

TEST(AccessibleJson, TextsAreUtf8AndEscaped) {
    AccessibleTree tree;
    // One letter and one sign outside ASCII, a quote and a backslash, so that conversion and
    // escaping are both needed in one text. The node's name below adds a tab, a control character
    // that JSON allows only as an escape.
    std::strcpy(tree.windowName, "Caf\xE9 \"1\" \\ \x80");
    tree.page = 5;
    tree.count = 1;
    tree.nodes[0].role = AccessibleRole::ProgressBar;
    tree.nodes[0].value = 40;
    tree.nodes[0].bounds = {1, 2, 3, 4};
    std::strcpy(tree.nodes[0].name, "tab\there");
    // The list is passed with its length, 1, and the frame number, 17, which must come back in the
    // text.
    const AccessibleEvent events[] = {{AccessibleEventKind::ValueChanged, 0}};
    const std::string json = headless::accessibleTreeJson(tree, events, 1, 17);
    EXPECT_NE(json.find("\"frame\": 17"), std::string::npos);
    EXPECT_NE(json.find("\"name\": \"Caf\xC3\xA9 \\\"1\\\" \\\\ \xE2\x82\xAC\""), std::string::npos) << json;
    // The whole object is compared, so the order of the fields is fixed too, and a bar must carry
    // a value but no caret and no text.
    EXPECT_NE(json.find("{\"role\": \"progress bar\", \"name\": \"tab\\u0009here\", \"states\": [], \"bounds\": [1, 2, "
                        "3, 4], \"value\": 40}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"events\": [{\"kind\": \"value changed\", \"node\": 0}]"), std::string::npos) << json;
}

// ---------------------------------------------------------------- Windows-1252 to UTF-8

TEST(Windows1252ToUtf8, EveryKindOfByte) {
    struct Case {
        uint8_t byte;
        std::string utf8;
    };
    // ASCII stays one byte, five bytes have no meaning and become U+FFFD, and the rest of 0x80 to
    // 0x9F goes by a table. From 0xA0 on the byte is the code point: 0xE9 gives 0xC0 + (0xE9 >> 6)
    // = C3 and 0x80 + (0xE9 & 0x3F) = A9.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xE2\x82\xAC"},  // euro sign
        {0x81, "\xEF\xBF\xBD"},  // undefined: the replacement character
        {0x8D, "\xEF\xBF\xBD"},
        {0x8F, "\xEF\xBF\xBD"},
        {0x90, "\xEF\xBF\xBD"},
        {0x9D, "\xEF\xBF\xBD"},
        {0x8A, "\xC5\xA0"},      // S with caron
        {0x92, "\xE2\x80\x99"},  // right single quotation mark
        {0x9F, "\xC5\xB8"},      // Y with diaeresis
        {0xA0, "\xC2\xA0"},
        {0xE9, "\xC3\xA9"},
        {0xFF, "\xC3\xBF"},
    };
    for (const Case& c : cases) {
        const char text[2] = {static_cast<char>(c.byte), 0};
        char out[8];
        // The result is the number of bytes written without the terminator: 3 for the euro sign, 2
        // for 0xE9.
        EXPECT_EQ(platform::windows1252ToUtf8(text, out, sizeof out), c.utf8.size()) << int(c.byte);
        EXPECT_EQ(std::string(out), c.utf8) << int(c.byte);
    }
}

TEST(Windows1252ToUtf8, CutsOnlyAtAWholeCharacter) {
    const char* text = "A\xE9\x80";  // 1 + 2 + 3 bytes of UTF-8
    struct Case {
        std::size_t size;
        std::string out;
    };
    // The terminator counts towards the size. With 3, the A takes one byte and the next letter
    // would need two more and the terminator, 4 in all, so it is left out. With 6 the euro sign
    // would end at byte 6 with no room for the terminator; with 7 it fits.
    const Case cases[] = {{1, ""}, {2, "A"}, {3, "A"}, {4, "A\xC3\xA9"}, {6, "A\xC3\xA9"}, {7, "A\xC3\xA9\xE2\x82\xAC"}};
    for (const Case& c : cases) {
        char out[8];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(platform::windows1252ToUtf8(text, out, c.size), c.out.size()) << c.size;
        EXPECT_EQ(std::string(out), c.out) << c.size;
        // The buffer is filled with # beforehand, so the byte just past the allowed size shows
        // whether it was touched. The sizes must stay below 8, or this would read past the buffer.
        EXPECT_EQ(out[c.size], '#') << "wrote past " << c.size;
    }
    char untouched = '#';
    // With no room at all not even the terminator may be written, and the result is 0.
    EXPECT_EQ(platform::windows1252ToUtf8(text, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

}  // namespace
